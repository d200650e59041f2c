#include "kiv-core/image/entry.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace kiv_core::image {
namespace {

std::vector<uint8_t> octets(std::string_view s) { return {s.begin(), s.end()}; }

// A file of a header text and a body, framed by hand with `header_length` and `body_length` as written.
std::vector<uint8_t> hand_framed(std::string_view header, std::string_view body, uint32_t header_length,
                                 uint64_t body_length) {
    std::vector<uint8_t> out = octets(entry::MAGIC);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(header_length >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(body_length >> (8 * i)));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(header.data()), uInt(header.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> framed(std::string_view header, std::string_view body) {
    return hand_framed(header, body, uint32_t(header.size()), body.size());
}

TEST(CacheEntry, AWrittenEntryReadsBackWithItsHeadersAndBody) {
    entry::Meta meta;
    meta.url = "https://example.com/a.png";
    meta.fresh = 1704067260;
    meta.strict = true;
    meta.headers = CacheHeaders::from_pairs({{"Cache-Control", "max-age=60"},
                                             {"ETag", "\"v1\""},
                                             {"Date", "Mon, 01 Jan 2024 00:00:00 GMT"},
                                             {"Age", "3"},
                                             {"Vary", "bad\tvalue"},
                                             {"Pragma", "no-cache"}});
    const std::string header = entry::write_header(meta);
    EXPECT_EQ(header, "url\thttps://example.com/a.png\nfresh\t1704067260\nstrict\t1\ncache-control\tmax-age=60\n"
                      "etag\t\"v1\"\npragma\tno-cache\n");
    const auto body = octets("\x89PNG body");
    const auto file = entry::frame(header, body);
    EXPECT_EQ(file.size(), entry::FRAME + header.size() + body.size());
    auto read = entry::read(file);
    ASSERT_TRUE(read);
    // Date and Age are not kept, and a value with a tab was left out.
    meta.headers.date.reset();
    meta.headers.age.reset();
    meta.headers.vary.reset();
    EXPECT_EQ(read->meta, meta);
    EXPECT_EQ(std::vector<uint8_t>(read->body.begin(), read->body.end()), body);

    // A URL that cannot be written leaves a header that never reads.
    meta.url = "https://example.com/a\nb.png";
    EXPECT_FALSE(entry::read(entry::frame(entry::write_header(meta), body)));
}

TEST(CacheEntry, HeaderTextsDecodeByTheirRules) {
    struct Case {
        const char* name;
        std::string_view text;
        std::optional<entry::Meta> want;
    };
    const auto meta = [](std::string url, uint64_t fresh, bool strict, kiv_core::image::HeaderPairs pairs = {}) {
        return entry::Meta{std::move(url), CacheHeaders::from_pairs(pairs), fresh, strict};
    };
    const Case cases[] = {
        {"the least", "url\tu\nfresh\t15\nstrict\t0\n", meta("u", 15, false)},
        {"no final line feed", "url\tu\nfresh\t15\nstrict\t1", meta("u", 15, true)},
        {"carriage returns dropped", "url\tu\r\nfresh\t+15\r\nstrict\t1\r\n", meta("u", 15, true)},
        {"later lines win", "url\ta\nurl\tb\nfresh\t1\nfresh\t2\nstrict\t1\nstrict\tyes\n", meta("b", 2, false)},
        {"strict is exactly 1", "url\tu\nfresh\t0\nstrict\t01\n", meta("u", 0, false)},
        {"tabs stay in values", "url\ta\tb\nfresh\t0\nstrict\t0\n", meta("a\tb", 0, false)},
        {"headers in any case", "url\tu\nfresh\t0\nstrict\t0\nETag\ta\netag\tb\nCache-Control\tmax-age=1\nx-other\tz\n",
         meta("u", 0, false, {{"etag", "a"}, {"etag", "b"}, {"cache-control", "max-age=1"}})},
        {"the largest fresh", "url\tu\nfresh\t18446744073709551615\nstrict\t0\n", meta("u", UINT64_MAX, false)},
        {"fresh past 64 bits", "url\tu\nfresh\t18446744073709551616\nstrict\t0\n", std::nullopt},
        {"a negative fresh", "url\tu\nfresh\t-15\nstrict\t0\n", std::nullopt},
        {"an empty fresh", "url\tu\nfresh\t\nstrict\t0\n", std::nullopt},
        {"a decimal fresh", "url\tu\nfresh\t1.5\nstrict\t0\n", std::nullopt},
        {"no url", "fresh\t1\nstrict\t0\n", std::nullopt},
        {"no strict", "url\tu\nfresh\t1\n", std::nullopt},
        {"keys are lower case", "URL\tu\nfresh\t1\nstrict\t0\n", std::nullopt},
        {"a line without a tab", "url\tu\nfresh\t1\nstrict\t0\njunk\n", std::nullopt},
        {"an empty line", "url\tu\n\nfresh\t1\nstrict\t0\n", std::nullopt},
        {"invalid UTF-8", "url\tu\xff\nfresh\t1\nstrict\t0\n", std::nullopt},
        {"an overlong form", "url\t\xc0\xaf\nfresh\t1\nstrict\t0\n", std::nullopt},
        {"UTF-8 is fine", "url\thttps://b\xc3\xa4r.example/\xe2\x9c\x93\nfresh\t1\nstrict\t0\n",
         meta("https://b\xc3\xa4r.example/\xe2\x9c\x93", 1, false)},
    };
    for (const Case& c : cases) EXPECT_EQ(entry::decode_header(c.text), c.want) << c.name;
}

TEST(CacheEntry, DamagedFilesReadAsNoEntry) {
    const std::string header = "url\tu\nfresh\t1\nstrict\t0\n";
    const auto good = framed(header, "body");
    ASSERT_TRUE(entry::read(good));
    ASSERT_TRUE(entry::read(framed(header, "")));

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    auto longer = good;
    longer.push_back(0);
    auto shorter = good;
    shorter.pop_back();
    auto flipped = good;
    flipped.back() ^= 1;
    auto magic = good;
    magic[6] = '2';
    const Case cases[] = {
        {"empty", {}},
        {"a short prefix", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"another magic", magic},
        {"one byte longer", longer},
        {"one byte shorter", shorter},
        {"a changed body", flipped},
        {"a body length past the file", hand_framed(header, "body", uint32_t(header.size()), 5)},
        {"a body length that would overflow", hand_framed(header, "body", uint32_t(header.size()), UINT64_MAX - 3)},
        {"a header length past the file", hand_framed(header, "", 4000, 0)},
        {"a bad header", framed("url\tu\n", "body")},
    };
    for (const Case& c : cases) EXPECT_FALSE(entry::read(c.file)) << c.name;
}

TEST(CacheEntry, HeaderLengthsUpToTheLimitAreRead) {
    const std::string base = "url\tu\nfresh\t1\nstrict\t0\nx\t";
    for (const auto& [length, readable] : {std::pair{entry::MAX_HEADER, true}, std::pair{entry::MAX_HEADER + 1, false}}) {
        std::string header = base + std::string(length - base.size() - 1, 'a') + "\n";
        ASSERT_EQ(header.size(), length);
        const auto file = framed(header, "b");
        EXPECT_EQ(entry::read_header(file).has_value(), readable) << length;
        EXPECT_EQ(entry::read(file).has_value(), readable) << length;
    }
}

TEST(CacheEntry, FileNamesAreTheFirstHalfOfTheUrlsDigest) {
    // SHA-256("") begins e3b0c442 98fc1c14 9afbf4c8 996fb924.
    EXPECT_EQ(entry::file_name(""), "e3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(entry::file_name("abc"), "ba7816bf8f01cfea414140de5dae2223");
}

}  // namespace
}  // namespace kiv_core::image
