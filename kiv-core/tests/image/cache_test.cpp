#include "kiv-core/image/cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>

namespace kiv_core::image::cache {
namespace {

namespace fs = std::filesystem;

class DiskCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kiv-image-cache-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        dir = root / "deep" / "images";
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string text(const tl::expected<ImageData, std::string>& r) {
        if (!r) return "error: " + r.error();
        return {r->bytes().begin(), r->bytes().end()};
    }
    static Outcome response(uint16_t status, std::string body, HeaderPairs headers = {}) {
        return Fetched{{body.begin(), body.end()}, CacheHeaders::from_pairs(headers), status};
    }
    static void age(const fs::path& path, int64_t seconds) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        const struct timespec times[2] = {{0, UTIME_OMIT}, {now - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    static void plant(const fs::path& path, size_t size) { std::ofstream(path, std::ios::binary) << std::string(size, 'x'); }
    static mode_t mode(const fs::path& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    fs::path root, dir;
};

const std::string CACHED_URL = "https://example.com/a.png";

TEST_F(DiskCacheTest, OpeningNeedsALimitAndSharesOneCachePerDirectoryAndLimit) {
    EXPECT_FALSE(DiskCache::open(dir, 0));
    EXPECT_FALSE(fs::exists(dir));
    auto a = DiskCache::open(dir, 1000);
    ASSERT_TRUE(a);
    // Two handles on one directory and limit see each other's entries; nothing is created before a store.
    auto b = DiskCache::open(dir, 1000);
    EXPECT_FALSE(fs::exists(dir));
    ASSERT_TRUE(a->complete(CACHED_URL, response(200, "png", {{"Cache-Control", "max-age=3600"}})));
    EXPECT_TRUE(std::holds_alternative<Fresh>(b->lookup(CACHED_URL)));
    EXPECT_EQ(a->path(CACHED_URL), dir / entry::file_name(CACHED_URL));
}

TEST_F(DiskCacheTest, AFreshEntryIsServedWithoutAskingAndIsPrivateToTheUser) {
    auto cache = *DiskCache::open(dir, 1 << 20);
    int asked = 0;
    auto fetch = [&](const HeaderPairs& extra) {
        ++asked;
        EXPECT_TRUE(extra.empty());
        return response(200, "bytes", {{"Cache-Control", "max-age=3600"}});
    };
    EXPECT_EQ(text(cache.load(CACHED_URL, fetch)), "bytes");
    EXPECT_EQ(text(cache.load(CACHED_URL, fetch)), "bytes");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(mode(dir), 0700u);
    EXPECT_EQ(mode(cache.path(CACHED_URL)), 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(DiskCacheTest, AStaleEntryIsRevalidatedAndA304KeepsItsBody) {
    auto cache = *DiskCache::open(dir, 1 << 20);
    ASSERT_TRUE(cache.complete(CACHED_URL, response(200, "old", {{"ETag", "\"v1\""},
                                                          {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"},
                                                          {"Cache-Control", "no-cache"}})));
    // Fresh only while now is before `fresh`: a lifetime of 0 revalidates at once.
    HeaderPairs sent;
    auto revalidated = cache.load(CACHED_URL, [&](const HeaderPairs& extra) {
        sent = extra;
        return response(304, "", {{"Cache-Control", "max-age=3600"}});
    });
    EXPECT_EQ(text(revalidated), "old");
    EXPECT_EQ(sent, (HeaderPairs{{"If-None-Match", "\"v1\""}, {"If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"}}));
    // The merged headers made it fresh again; the validators were kept.
    EXPECT_TRUE(std::holds_alternative<Fresh>(cache.lookup(CACHED_URL)));

    // A 304 whose headers forbid storing drops the entry but still answers with its body.
    ASSERT_TRUE(cache.complete(CACHED_URL, response(200, "v2", {{"Cache-Control", "max-age=0"}})));
    EXPECT_EQ(text(cache.complete(CACHED_URL, response(304, "", {{"Cache-Control", "no-store"}}))), "v2");
    EXPECT_FALSE(fs::exists(cache.path(CACHED_URL)));
    EXPECT_EQ(text(cache.complete(CACHED_URL, response(304, ""))), "error: HTTP 304 without a cached copy");
    // A stale entry without validators is fetched without conditions.
    ASSERT_TRUE(cache.complete(CACHED_URL, response(200, "v3", {{"Cache-Control", "max-age=0"}})));
    auto lookup = cache.lookup(CACHED_URL);
    ASSERT_TRUE(std::holds_alternative<Stale>(lookup));
    EXPECT_TRUE(std::get<Stale>(lookup).validators.headers().empty());
}

TEST_F(DiskCacheTest, OutcomesByStatus) {
    struct Case {
        const char* name;
        bool strict;
        Outcome outcome;
        std::string want;
        bool kept;
    };
    const Case cases[] = {
        {"a 204 changes nothing", false, response(204, "none"), "none", true},
        {"a 301 is refused and keeps the entry", false, response(301, ""), "error: redirect refused (HTTP 301)", true},
        {"a 404 drops the entry", false, response(404, ""), "error: HTTP 404", false},
        {"a 199 drops the entry", false, response(199, ""), "error: HTTP 199", false},
        {"a 503 serves the stale copy", false, response(503, ""), "stored", true},
        {"a 503 of a strict entry", true, response(503, ""), "error: HTTP 503", true},
        {"a network error serves the stale copy", false, tl::unexpected(std::string("timed out")), "stored", true},
        {"a network error of a strict entry", true, tl::unexpected(std::string("timed out")), "error: timed out", true},
        {"a body over an eighth of the limit", false, response(200, std::string(129, 'b')), std::string(129, 'b'), false},
        {"a body of an eighth of the limit", false, response(200, std::string(128, 'b')), std::string(128, 'b'), true},
    };
    for (const Case& c : cases) {
        auto cache = *DiskCache::open(dir, 1024);
        ASSERT_TRUE(cache.complete(CACHED_URL, response(200, "stored",
                                                 {{"Cache-Control", c.strict ? "max-age=0, must-revalidate" : "max-age=0"}})));
        EXPECT_EQ(text(cache.complete(CACHED_URL, c.outcome)), c.want) << c.name;
        EXPECT_EQ(fs::exists(cache.path(CACHED_URL)), c.kept) << c.name;
    }
    auto cache = *DiskCache::open(dir, 1024);
    EXPECT_EQ(text(cache.complete("https://example.com/none", response(503, ""))), "error: HTTP 503");
}

TEST_F(DiskCacheTest, DamagedEntriesAreDroppedAndForeignUrlsLeftAlone) {
    auto cache = *DiskCache::open(dir, 1 << 20);
    ASSERT_TRUE(cache.complete(CACHED_URL, response(200, "good", {{"Cache-Control", "max-age=3600"}})));
    const auto path = cache.path(CACHED_URL);
    std::vector<char> file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto put = [&](const std::vector<char>& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    };
    // A changed body is caught by the full read of a fresh hit; a changed magic by the header read.
    auto flipped = file;
    flipped.back() ^= 1;
    auto magic = file;
    magic[0] = 'X';
    for (const auto& damaged : {flipped, magic, std::vector<char>(file.begin(), file.begin() + 5), std::vector<char>{}}) {
        put(damaged);
        EXPECT_TRUE(std::holds_alternative<Miss>(cache.lookup(CACHED_URL)));
        EXPECT_FALSE(fs::exists(path));
    }
    // The entry of another CACHED_URL under the same name is a miss, but not deleted.
    auto other = entry::frame(entry::write_header({"https://other.example/", {}, UINT64_MAX, false}),
                              std::vector<uint8_t>{1, 2});
    put({other.begin(), other.end()});
    EXPECT_TRUE(std::holds_alternative<Miss>(cache.lookup(CACHED_URL)));
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(DiskCacheTest, TrimmingDropsTheOldestFilesToThreeQuartersOfTheLimit) {
    for (const uint64_t limit : {1000u, 1001u}) {
        fs::remove_all(root);
        fs::create_directories(dir);
        // Six planted files of 200 bytes, the first the oldest, and things that are no entries.
        for (int i = 0; i < 6; ++i) {
            plant(dir / ("entry" + std::to_string(i)), 200);
            age(dir / ("entry" + std::to_string(i)), 10000 - i * 100);
        }
        plant(dir / ".tmp-old", 5000);
        age(dir / ".tmp-old", 3601);
        plant(dir / ".tmp-new", 5000);
        age(dir / ".tmp-new", 10);
        fs::create_directory(dir / "sub");
        plant(root / "outside", 5000);
        fs::create_symlink(root / "outside", dir / "link");
        age(dir / "link", 20000);

        auto cache = *DiskCache::open(dir, limit);
        // The store that makes the first count: 1,200 planted bytes and the new entry.
        ASSERT_TRUE(cache.complete(CACHED_URL, response(200, "n", {{"Cache-Control", "max-age=60"}})));
        uint64_t left = 0;
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dir)) {
            names.push_back(item.path().filename().string());
            if (item.is_regular_file() && !item.is_symlink() && names.back()[0] != '.') left += item.file_size();
        }
        std::sort(names.begin(), names.end());
        const std::string newest = entry::file_name(CACHED_URL);
        std::vector<std::string> want = {".tmp-new", "entry3", "entry4", "entry5", "link", "sub", newest};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << limit;
        EXPECT_LE(left, 750u);
        EXPECT_TRUE(fs::exists(root / "outside"));
    }
}

}  // namespace
}  // namespace kiv_core::image::cache
