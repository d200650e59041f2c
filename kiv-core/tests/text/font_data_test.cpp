#include "kiv-core/text/text_engine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

using namespace kiv_core::text;

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}
void put16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }

// A WOFF 1.0 header with a directory of (packed, plain) lengths and no table data.
Bytes woff1_directory(std::vector<std::pair<uint32_t, uint32_t>> tables) {
    Bytes b(44 + 20 * tables.size(), 0);
    b[0] = 'w', b[1] = 'O', b[2] = 'F', b[3] = 'F';
    put16(b, 12, uint32_t(tables.size()));
    for (size_t i = 0; i < tables.size(); ++i) {
        put32(b, 44 + 20 * i + 8, tables[i].first);
        put32(b, 44 + 20 * i + 12, tables[i].second);
    }
    return b;
}

Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Packs a plain font into WOFF 1.0, compressing every table.
Bytes to_woff1(const Bytes& font) {
    auto be16 = [&](size_t at) { return uint32_t(font[at] << 8 | font[at + 1]); };
    auto be32 = [&](size_t at) {
        return uint32_t(font[at]) << 24 | uint32_t(font[at + 1]) << 16 | uint32_t(font[at + 2]) << 8 | font[at + 3];
    };
    uint32_t count = be16(4);
    Bytes out(44 + 20 * count, 0);
    out[0] = 'w', out[1] = 'O', out[2] = 'F', out[3] = 'F';
    put32(out, 4, be32(0));
    put16(out, 12, count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t rec = 12 + 16 * i;
        uint32_t offset = be32(rec + 8), length = be32(rec + 12);
        uLongf packed_len = compressBound(length);
        Bytes packed(packed_len);
        compress(packed.data(), &packed_len, font.data() + offset, length);
        size_t at = out.size();
        bool use_packed = packed_len < length;
        const uint8_t* src = use_packed ? packed.data() : font.data() + offset;
        uint32_t stored = use_packed ? uint32_t(packed_len) : length;
        out.insert(out.end(), src, src + stored);
        out.resize((out.size() + 3) & ~size_t(3), 0);
        size_t e = 44 + 20 * i;
        put32(out, e, be32(rec));
        put32(out, e + 4, uint32_t(at));
        put32(out, e + 8, stored);
        put32(out, e + 12, length);
        put32(out, e + 16, be32(rec + 4));
    }
    return out;
}

constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace

TEST(FontData, PlainDataPassesThrough) {
    Bytes plain = {0, 1, 0, 0, 9, 9};
    EXPECT_EQ(*font_data(plain), plain);
    Bytes odd = {'w', 'O', 'F', 'X', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(*font_data(odd), odd);
    EXPECT_EQ(font_family(odd).error(), "not a font: unknown magic");
}

TEST(FontData, WoffTableLargerPackedIsRefusedBeforeInflating) {
    auto result = font_data(woff1_directory({{10, 20}, {30, 20}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the WOFF font's table 1 is larger compressed (30 bytes) than it is (20)");
}

TEST(FontData, WoffTablesOverTheLimitAreRefused) {
    auto result = font_data(woff1_directory({{1, 100000000}, {1, 40000000}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the WOFF font's tables declare 140000000 bytes, more than a font may hold (134217728)");
}

TEST(FontData, TruncatedWoffDirectoryIsLeftToTheDecoder) {
    Bytes b = woff1_directory({{30, 20}});
    b.resize(50);  // the entry with the bad lengths is cut off
    auto result = font_data(b);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the WOFF font does not decompress: GenericError");
}

TEST(FontData, Woff2DeclaringMoreThanTheLimitIsRefusedBeforeDecoding) {
    Bytes b(48, 0);
    b[0] = 'w', b[1] = 'O', b[2] = 'F', b[3] = '2';
    put32(b, 8, 48);
    put16(b, 12, 1);
    put32(b, 16, 0x40000000);  // a gigabyte of font from 48 bytes
    auto result = font_data(b);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the WOFF font's tables declare 1073741824 bytes, more than a font may hold (134217728)");
}

TEST(FontData, BrokenWoff2DoesNotDecompress) {
    Bytes b(48, 0);
    b[0] = 'w', b[1] = 'O', b[2] = 'F', b[3] = '2';
    put32(b, 16, 1000);
    EXPECT_EQ(font_data(b).error(), "the WOFF font does not decompress: GenericError");
}

TEST(FontFamily, ReadsTheFamilyOfPlainAndWoffFonts) {
    Bytes font = read_file(DEJAVU);
    if (font.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(*font_family(font), "DejaVu Sans");
    Bytes woff = to_woff1(font);
    auto unpacked = font_data(woff);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(*font_family(woff), "DejaVu Sans");
}

TEST(FontFamily, OnlyUnicodeAndWindowsRecordsCount) {
    // A minimal font: one "name" table with a single Macintosh family record.
    Bytes name(6 + 12 + 4, 0);
    put16(name, 2, 1);
    put16(name, 4, 18);
    put16(name, 6, 1);       // platform: Macintosh
    put16(name, 6 + 6, 1);   // name ID 1
    put16(name, 6 + 8, 4);   // length
    name[18] = 'A', name[19] = 'b', name[20] = 'c', name[21] = 'd';
    Bytes font(12 + 16, 0);
    put32(font, 0, 0x00010000);
    put16(font, 4, 1);
    put32(font, 12, 0x6E616D65);
    put32(font, 12 + 8, uint32_t(font.size()));
    put32(font, 12 + 12, uint32_t(name.size()));
    font.insert(font.end(), name.begin(), name.end());
    EXPECT_EQ(font_family(font).error(), "the font has no family name");
    put16(font, 28 + 6, 3);  // now Windows, encoding 0: UTF-16BE "\u4162\u6364"
    EXPECT_TRUE(font_family(font));
}
