#pragma once
// The file the image disk cache keeps for one URL: the magic "KIVIMG1\n", the header length, a text
// header of tab-separated lines (the URL, the end of freshness, whether the copy may be served stale,
// the response's cache headers), the body length, a CRC-32 over header text and body, and the body as
// received. Defective files read as no entry at all; what to do with them is the cache's business.

#include "kiv-core/image/freshness.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::image::entry {

// The eight bytes every entry starts with.
inline constexpr std::string_view MAGIC = "KIVIMG1\n";
// Readers refuse header texts longer than this.
inline constexpr uint32_t MAX_HEADER = 65536;
// Magic and header length before the header text; body length and checksum after it.
inline constexpr size_t PREFIX = 12;
inline constexpr size_t FRAME = 24;

struct Meta {
    std::string url;
    CacheHeaders headers;
    uint64_t fresh = 0;
    bool strict = false;
    bool operator==(const Meta&) const = default;
};

// The entry's file name: the first 16 bytes of the URL's SHA-256 in lower-case hexadecimal.
std::string file_name(std::string_view url);

// Appends "key\tvalue\n"; nothing when the value holds a tab or a line feed.
void encode_header(std::string& out, std::string_view key, std::string_view value);
// The header text of an entry: url, fresh, strict, then the present slots among Cache-Control,
// Expires, ETag, Last-Modified, Vary and Pragma (Date and Age are never written).
std::string write_header(const Meta& meta);
// The whole file: magic, header length, header, body length, checksum, body.
std::vector<uint8_t> frame(std::string_view header, std::span<const uint8_t> body);

// The header text after a valid 12-byte prefix, read from the start of `bytes` (which may stop there):
// none when short, of another magic or over the header limit.
std::optional<std::string_view> read_header(std::span<const uint8_t> bytes);
// The record a header text holds, or none when it is not valid UTF-8, has a line without a tab, a bad
// `fresh` number or misses a `url`, `fresh` or `strict` line.
std::optional<Meta> decode_header(std::string_view text);

struct Entry {
    Meta meta;
    std::span<const uint8_t> body;  // inside the bytes read
};
// A whole file checked: prefix and header, exact length, checksum, header record.
std::optional<Entry> read(std::span<const uint8_t> file);

}  // namespace kiv_core::image::entry
