// Font files as applications register them: WOFF unpacking with checks made before anything is
// inflated, and the family name read from the naming table.

#include "kiv-core/text/text_engine.h"

#include <fmt/core.h>
#include <woff2/decode.h>
#include <woff2/output.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kiv_core::text {
namespace {

uint16_t be16(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }
uint32_t be32(std::span<const uint8_t> d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | uint32_t(d[at + 3]);
}
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

tl::unexpected<std::string> does_not_decompress() {
    return tl::unexpected(std::string("the WOFF font does not decompress: GenericError"));
}

tl::unexpected<std::string> too_large(uint64_t declared) {
    return tl::unexpected(fmt::format("the WOFF font's tables declare {} bytes, more than a font may hold ({})",
                                      declared, MAX_FONT_BYTES));
}

// The checks every WOFF 1.0 directory passes before a byte is inflated: no table may be larger packed
// than unpacked (a sign of a crafted file), and the tables together must fit the font limit.
std::optional<std::string> check_woff1_directory(std::span<const uint8_t> d) {
    if (d.size() < 14) return std::nullopt;
    uint16_t count = be16(d, 12);
    if (count == 0) return std::nullopt;
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (d.size() < 60 + 20 * i) break;  // a truncated directory is the decoder's to report
        size_t entry = 44 + 20 * i;
        uint32_t packed = be32(d, entry + 8);
        uint32_t plain = be32(d, entry + 12);
        if (packed > plain) {
            return fmt::format("the WOFF font's table {} is larger compressed ({} bytes) than it is ({})", i,
                               packed, plain);
        }
        total += plain;
    }
    if (total > MAX_FONT_BYTES) return too_large(total).value();
    return std::nullopt;
}

tl::expected<std::vector<uint8_t>, std::string> decode_woff1(std::span<const uint8_t> d) {
    if (d.size() < 44) return does_not_decompress();
    uint32_t flavor = be32(d, 4);
    uint16_t count = be16(d, 12);
    if (count == 0 || d.size() < 44 + size_t(count) * 20) return does_not_decompress();
    struct Table {
        uint32_t tag, offset, packed, plain, checksum;
    };
    std::vector<Table> tables;
    for (size_t i = 0; i < count; ++i) {
        size_t e = 44 + 20 * i;
        tables.push_back({be32(d, e), be32(d, e + 4), be32(d, e + 8), be32(d, e + 12), be32(d, e + 16)});
        const Table& t = tables.back();
        if (uint64_t(t.offset) + t.packed > d.size()) return does_not_decompress();
    }
    uint16_t entry_selector = 0;
    while ((2u << entry_selector) <= count) ++entry_selector;
    uint16_t search_range = uint16_t(16u << entry_selector);
    size_t header = 12 + 16 * size_t(count);
    std::vector<uint8_t> out(header, 0);
    put32(out, 0, flavor);
    put16(out, 4, count);
    put16(out, 6, search_range);
    put16(out, 8, entry_selector);
    put16(out, 10, uint32_t(count) * 16 - search_range);
    for (size_t i = 0; i < count; ++i) {
        const Table& t = tables[i];
        size_t at = out.size();
        out.resize(at + t.plain);
        if (t.packed == t.plain) {
            std::memcpy(out.data() + at, d.data() + t.offset, t.plain);
        } else {
            uLongf length = t.plain;
            int rc = uncompress(out.data() + at, &length, d.data() + t.offset, t.packed);
            if (rc != Z_OK || length != t.plain) return does_not_decompress();
        }
        out.resize((out.size() + 3) & ~size_t(3), 0);
        size_t rec = 12 + 16 * i;
        put32(out, rec, t.tag);
        put32(out, rec + 4, t.checksum);
        put32(out, rec + 8, uint32_t(at));
        put32(out, rec + 12, t.plain);
    }
    return out;
}

tl::expected<std::vector<uint8_t>, std::string> decode_woff2(std::span<const uint8_t> d) {
    // Checked before decoding, as WOFF 1.0 is: the declared size of the unpacked font, both as the
    // header states it and as the decoder computes it, must fit the font limit.
    if (d.size() >= 20) {
        uint64_t declared = be32(d, 16);
        if (declared > MAX_FONT_BYTES) return too_large(declared);
    }
    size_t final_size = woff2::ComputeWOFF2FinalSize(d.data(), d.size());
    if (final_size > MAX_FONT_BYTES) return too_large(final_size);
    std::string buffer;
    woff2::WOFF2StringOut out(&buffer);
    out.SetMaxSize(MAX_FONT_BYTES);
    if (!woff2::ConvertWOFF2ToTTF(d.data(), d.size(), &out)) return does_not_decompress();
    buffer.resize(out.Size());
    return std::vector<uint8_t>(buffer.begin(), buffer.end());
}

std::optional<std::string> decode_utf16be(std::span<const uint8_t> d) {
    if (d.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < d.size(); i += 2) {
        char32_t c = be16(d, i);
        if (c >= 0xDC00 && c < 0xE000) return std::nullopt;
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 3 >= d.size()) return std::nullopt;
            char32_t low = be16(d, i + 2);
            if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

tl::expected<std::vector<uint8_t>, std::string> font_data(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 'w' || bytes[1] != 'O' || bytes[2] != 'F') {
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    if (bytes[3] == '2') return decode_woff2(bytes);
    if (bytes[3] == 'F') {
        if (auto problem = check_woff1_directory(bytes)) return tl::unexpected(*problem);
        return decode_woff1(bytes);
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

tl::expected<std::string, std::string> font_family(std::span<const uint8_t> bytes) {
    auto plain = font_data(bytes);
    if (!plain) return tl::unexpected(plain.error());
    std::span<const uint8_t> d(*plain);
    auto malformed = [] { return tl::unexpected(std::string("not a font: malformed font")); };
    if (d.size() < 12) return malformed();
    uint32_t magic = be32(d, 0);
    size_t face = 0;
    if (magic == 0x74746366) {  // "ttcf": the first face of the collection
        if (d.size() < 16 || be32(d, 8) == 0) return malformed();
        face = be32(d, 12);
        if (face + 12 > d.size()) return malformed();
        magic = be32(d, face);
    }
    if (magic != 0x00010000 && magic != 0x4F54544F && magic != 0x74727565) {
        return tl::unexpected(std::string("not a font: unknown magic"));
    }
    uint16_t tables = be16(d, face + 4);
    if (face + 12 + size_t(tables) * 16 > d.size()) return malformed();
    std::optional<std::span<const uint8_t>> name;
    for (size_t i = 0; i < tables; ++i) {
        size_t rec = face + 12 + 16 * i;
        if (be32(d, rec) == 0x6E616D65) {  // "name"
            uint32_t offset = be32(d, rec + 8), length = be32(d, rec + 12);
            if (uint64_t(offset) + length > d.size()) return malformed();
            name = d.subspan(offset, length);
        }
    }
    if (!name || name->size() < 6) return tl::unexpected(std::string("the font has no family name"));
    std::span<const uint8_t> n = *name;
    uint16_t count = be16(n, 2);
    uint16_t strings = be16(n, 4);
    for (uint16_t wanted : {uint16_t(16), uint16_t(1)}) {
        for (size_t i = 0; i < count; ++i) {
            size_t rec = 6 + 12 * i;
            if (rec + 12 > n.size()) break;
            uint16_t platform = be16(n, rec), encoding = be16(n, rec + 2), id = be16(n, rec + 6);
            if (id != wanted) continue;
            if (!(platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1)))) continue;
            size_t length = be16(n, rec + 8), offset = size_t(strings) + be16(n, rec + 10);
            if (offset + length > n.size()) continue;
            if (auto text = decode_utf16be(n.subspan(offset, length))) return *text;
        }
    }
    return tl::unexpected(std::string("the font has no family name"));
}

}  // namespace kiv_core::text
