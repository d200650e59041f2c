#include "kiv-core/image/entry.h"

#include "kiv-core/text/unicode.h"

#include <sodium.h>
#include <zlib.h>

#include <cstring>

namespace kiv_core::image::entry {

namespace {

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t checksum(std::string_view header, std::span<const uint8_t> body) {
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(header.data()), header.size());
    crc = crc32_z(crc, body.data(), body.size());
    return uint32_t(crc);
}

}  // namespace

std::string file_name(std::string_view url) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(url.data()), url.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 16; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

void encode_header(std::string& out, std::string_view key, std::string_view value) {
    if (value.find_first_of("\t\n") != std::string_view::npos) return;
    out.append(key).append("\t").append(value).append("\n");
}

std::string write_header(const Meta& meta) {
    std::string out;
    encode_header(out, "url", meta.url);
    encode_header(out, "fresh", std::to_string(meta.fresh));
    encode_header(out, "strict", meta.strict ? "1" : "0");
    const std::pair<std::string_view, const std::optional<std::string>*> kept[] = {
        {"cache-control", &meta.headers.cache_control}, {"expires", &meta.headers.expires},
        {"etag", &meta.headers.etag},                   {"last-modified", &meta.headers.last_modified},
        {"vary", &meta.headers.vary},                   {"pragma", &meta.headers.pragma},
    };
    for (const auto& [key, value] : kept)
        if (*value) encode_header(out, key, **value);
    return out;
}

std::vector<uint8_t> frame(std::string_view header, std::span<const uint8_t> body) {
    std::vector<uint8_t> out(MAGIC.begin(), MAGIC.end());
    out.reserve(FRAME + header.size() + body.size());
    put_le(out, header.size(), 4);
    const auto* header_bytes = reinterpret_cast<const uint8_t*>(header.data());
    out.insert(out.end(), header_bytes, header_bytes + header.size());
    put_le(out, body.size(), 8);
    put_le(out, checksum(header, body), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<std::string_view> read_header(std::span<const uint8_t> bytes) {
    if (bytes.size() < PREFIX || std::memcmp(bytes.data(), MAGIC.data(), MAGIC.size()) != 0) return std::nullopt;
    const uint64_t length = get_le(bytes.data() + 8, 4);
    if (length > MAX_HEADER || bytes.size() - PREFIX < length) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + PREFIX), size_t(length));
}

std::optional<Meta> decode_header(std::string_view text) {
    if (!kiv_core::text::is_valid_utf8(text)) return std::nullopt;
    Meta meta;
    bool url = false, fresh = false, strict = false;
    HeaderPairs pairs;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "url") {
            meta.url = std::string(value);
            url = true;
        } else if (key == "fresh") {
            auto n = parse_u64(value);
            if (!n) return std::nullopt;
            meta.fresh = *n;
            fresh = true;
        } else if (key == "strict") {
            meta.strict = value == "1";
            strict = true;
        } else {
            pairs.emplace_back(key, value);
        }
    }
    if (!url || !fresh || !strict) return std::nullopt;
    meta.headers = CacheHeaders::from_pairs(pairs);
    return meta;
}

std::optional<Entry> read(std::span<const uint8_t> file) {
    auto header = read_header(file);
    if (!header) return std::nullopt;
    const size_t after = PREFIX + header->size();
    if (file.size() - after < 12) return std::nullopt;
    const uint64_t body_length = get_le(file.data() + after, 8);
    const auto stored = uint32_t(get_le(file.data() + after + 8, 4));
    // The file is exactly frame, header and body; the sum is compared without overflowing.
    const uint64_t framed = FRAME + header->size();
    if (file.size() < framed || file.size() - framed != body_length) return std::nullopt;
    const auto body = file.subspan(size_t(framed));
    if (checksum(*header, body) != stored) return std::nullopt;
    auto meta = decode_header(*header);
    if (!meta) return std::nullopt;
    return Entry{std::move(*meta), body};
}

}  // namespace kiv_core::image::entry
