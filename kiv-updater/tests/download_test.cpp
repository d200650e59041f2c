#include "kiv-updater/download.h"
#include "kiv-package/tests/package_maker.h"

#include <gtest/gtest.h>

namespace kiv_updater {
namespace {

using kiv_package::testing::bytes_of;

std::string digest_of(std::string_view text) { return hex(kiv_package::keys::sha256(bytes_of(text))); }

// Feeds `chunks` and finishes; the first failure's text, or "ok".
std::string run(Download download, const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) {
        auto received = download.update(bytes_of(chunk));
        if (!received) return received.error().text();
    }
    auto finished = std::move(download).finish();
    return finished ? "ok" : finished.error().text();
}

TEST(UpdaterDownloadCheck, LengthAndDigestAreChecked) {
    std::string body = "0123456789";
    std::string digest = digest_of(body);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    struct Row {
        std::string name;
        std::string sha;
        std::optional<uint64_t> size;
        uint64_t limit;
        std::vector<std::string> chunks;
        std::string result;
    } rows[] = {
        {"exact size", digest, 10, ARCHIVE_LIMIT, {"01234", "56789"}, "ok"},
        {"upper-case digest", upper, 10, ARCHIVE_LIMIT, {body}, "ok"},
        {"no size", digest, std::nullopt, ARCHIVE_LIMIT, {"0", "123456789"}, "ok"},
        {"digest with spaces",
         " " + digest,
         10,
         ARCHIVE_LIMIT,
         {body},
         fmt::format("update download: SHA-256 {}, the manifest says  {}", digest, digest)},
        {"prefixed digest",
         "sha256:" + digest,
         10,
         ARCHIVE_LIMIT,
         {body},
         fmt::format("update download: SHA-256 {}, the manifest says sha256:{}", digest, digest)},
        {"one byte over in one chunk",
         digest,
         9,
         ARCHIVE_LIMIT,
         {body},
         "update download: more than the 9 bytes the manifest says"},
        {"one byte over in the last chunk",
         digest,
         9,
         ARCHIVE_LIMIT,
         {"012345678", "9"},
         "update download: more than the 9 bytes the manifest says"},
        {"short", digest, 11, ARCHIVE_LIMIT, {body}, "update download: 10 bytes, the manifest says 11"},
        {"short with a wrong digest too",
         "00",
         11,
         ARCHIVE_LIMIT,
         {body},
         "update download: 10 bytes, the manifest says 11"},
        {"past the cap without a size",
         digest,
         std::nullopt,
         9,
         {"01234", "56789"},
         "update download: more than the 9 bytes allowed"},
        {"past the cap under a larger size",
         digest,
         20,
         9,
         {body},
         "update download: more than the 9 bytes allowed"},
        {"empty with size 0", digest_of(""), 0, ARCHIVE_LIMIT, {}, "ok"},
        {"empty with no size", digest_of(""), std::nullopt, ARCHIVE_LIMIT, {""}, "ok"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run(Download(row.sha, row.size, row.limit), row.chunks), row.result) << row.name;
    }
}

TEST(UpdaterDownloadCheck, ReceivedCountsEveryChunk) {
    Download download(digest_of("abc"), std::nullopt, PACKAGE_LIMIT);
    EXPECT_EQ(*download.update(bytes_of("ab")), 2u);
    EXPECT_EQ(*download.update(bytes_of("")), 2u);
    EXPECT_EQ(*download.update(bytes_of("c")), 3u);
    EXPECT_TRUE(std::move(download).finish());
    EXPECT_EQ(hex(std::vector<uint8_t>{0, 1, 0xab}), "0001ab");
}

}  // namespace
}  // namespace kiv_updater
