#include "kiv-core/platform/clipboard/clipboard.h"

#include "kiv-core/ops/payload.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <sys/mman.h>

namespace kiv_core::platform::clipboard {

namespace {

using ops::EventPayload;
using ops::PayloadValue;

// Each reader is called only where the caller has checked that its bytes are there.
uint32_t be16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
uint32_t le16(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
uint32_t le24(std::span<const uint8_t> b, size_t at) { return le16(b, at) | uint32_t(b[at + 2]) << 16; }
uint32_t le32(std::span<const uint8_t> b, size_t at) { return le24(b, at) | uint32_t(b[at + 3]) << 24; }
uint32_t be32(std::span<const uint8_t> b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

bool at(std::span<const uint8_t> b, size_t offset, std::string_view text) {
    if (offset > b.size() || b.size() - offset < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (b[offset + i] != uint8_t(text[i])) return false;
    return true;
}

// The absolute value of a little-endian i32, which for -2^31 is 2^31.
uint32_t le32_magnitude(std::span<const uint8_t> b, size_t offset) {
    const int64_t v = int32_t(le32(b, offset));
    return uint32_t(v < 0 ? -v : v);
}

bool start_of_frame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<std::pair<uint32_t, uint32_t>> jpeg_size(std::span<const uint8_t> b) {
    if (b.size() < 12) return std::nullopt;
    size_t offset = 2;
    for (;;) {
        if (b.size() - offset < 4 || b[offset] != 0xFF) return std::nullopt;
        const uint8_t marker = b[offset + 1];
        if (start_of_frame(marker)) {
            if (b.size() - offset < 9) return std::nullopt;
            return std::pair{be16(b, offset + 7), be16(b, offset + 5)};
        }
        const size_t next = offset + 2 + be16(b, offset + 2);
        if (next + 9 >= b.size()) return std::nullopt;
        offset = next;
    }
}

std::optional<std::pair<uint32_t, uint32_t>> webp_size(std::span<const uint8_t> b) {
    if (b.size() < 16 || !at(b, 12, "VP8")) return std::nullopt;
    switch (b[15]) {
    case 'X':
        if (b.size() < 30) return std::nullopt;
        return std::pair{1 + le24(b, 24), 1 + le24(b, 27)};
    case 'L': {
        if (b.size() < 25) return std::nullopt;
        const uint32_t v = le32(b, 21);
        return std::pair{(v & 0x3FFF) + 1, ((v >> 14) & 0x3FFF) + 1};
    }
    case ' ':
        if (b.size() < 30) return std::nullopt;
        return std::pair{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    default:
        return std::nullopt;
    }
}

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits of a base64 character of either alphabet, SKIP for white space and "=", BAD else.
constexpr uint8_t SKIP = 64;
constexpr uint8_t BAD = 65;
constexpr std::array<uint8_t, 256> DIGITS = [] {
    std::array<uint8_t, 256> t{};
    t.fill(BAD);
    for (uint8_t i = 0; i < 64; ++i) t[uint8_t(ALPHABET[i])] = i;
    t['-'] = 62;
    t['_'] = 63;
    for (char c : {'\t', '\n', '\f', '\r', ' ', '='}) t[uint8_t(c)] = SKIP;
    return t;
}();

// Base64 work goes through stack buffers of this many three-byte groups.
constexpr size_t BASE64_CHUNK_GROUPS = 1024;

// The two characters of every twelve-bit value.
constexpr std::array<std::array<char, 2>, 4096> BASE64_PAIRS = [] {
    std::array<std::array<char, 2>, 4096> t{};
    for (size_t v = 0; v < 4096; ++v) t[v] = {ALPHABET[v >> 6], ALPHABET[v & 63]};
    return t;
}();

// A result of many megabytes spends most of its time in the kernel's faults on fresh pages, one
// per 4 KiB; where the system offers huge pages, the whole 2 MiB pages inside the buffer take
// one fault each. Call before the buffer is first written.
void ask_huge_pages(const void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    const uintptr_t first = (uintptr_t(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t last = (uintptr_t(data) + size) & ~(HUGE_PAGE - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

ops::PayloadField field(const char* name, PayloadValue value) {
    return {element::SharedString::from_static(name), std::move(value)};
}

}  // namespace

std::optional<std::string_view> image_mime(std::span<const uint8_t> b) {
    if (at(b, 0, "\x89PNG")) return "image/png";
    if (at(b, 0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (at(b, 0, "GIF8")) return "image/gif";
    if (at(b, 0, "BM")) return "image/bmp";
    if (at(b, 0, "RIFF") && at(b, 8, "WEBP")) return "image/webp";
    if (at(b, 0, std::string_view("II*\0", 4)) || at(b, 0, std::string_view("MM\0*", 4))) return "image/tiff";
    return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> image_size(std::span<const uint8_t> b) {
    const auto mime = image_mime(b);
    if (!mime) return std::nullopt;
    if (*mime == "image/png") {
        if (b.size() < 24) return std::nullopt;
        return std::pair{be32(b, 16), be32(b, 20)};
    }
    if (*mime == "image/gif") {
        if (b.size() < 10) return std::nullopt;
        return std::pair{le16(b, 6), le16(b, 8)};
    }
    if (*mime == "image/bmp") {
        if (b.size() < 26) return std::nullopt;
        return std::pair{le32_magnitude(b, 18), le32_magnitude(b, 22)};
    }
    if (*mime == "image/webp") return webp_size(b);
    if (*mime == "image/jpeg") return jpeg_size(b);
    return std::nullopt;
}

std::optional<Image> Image::sniff(std::span<const uint8_t> bytes) {
    auto mime = image_mime(bytes);
    if (!mime) return std::nullopt;
    auto size = image_size(bytes);
    if (!size) return std::nullopt;
    return Image{bytes, *mime, size->first, size->second};
}

EventPayload files_answer(uint32_t id, const std::vector<std::string>& paths) {
    std::string joined;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) joined += '\n';
        joined += paths[i];
    }
    return EventPayload::fields({field("id", PayloadValue::number(id)), field("has", PayloadValue::boolean(!paths.empty())),
                                 field("files", PayloadValue::text(std::move(joined)))});
}

EventPayload image_answer(uint32_t id, bool has, const std::optional<Image>& image) {
    ops::PayloadFields fields = {field("id", PayloadValue::number(id)),
                                 field("has", PayloadValue::boolean(image ? true : has))};
    if (image) {
        if (image->bytes.size() > MAX_IMAGE_BYTES) {
            fields.push_back(field("tooLarge", PayloadValue::number(double(image->bytes.size()))));
        } else {
            fields.push_back(field("uri", PayloadValue::text(data_uri(image->mime, image->bytes))));
            fields.push_back(field("width", PayloadValue::number(image->width)));
            fields.push_back(field("height", PayloadValue::number(image->height)));
        }
    }
    return EventPayload::fields(std::move(fields));
}

std::string data_uri(std::string_view mime, std::span<const uint8_t> bytes) {
    constexpr std::string_view BASE64 = ";base64,";
    std::string out;
    out.reserve(5 + mime.size() + BASE64.size() + (bytes.size() + 2) / 3 * 4);
    ask_huge_pages(out.data(), out.capacity());
    out += "data:";
    out += mime;
    out += BASE64;
    // Whole groups go through a small buffer, so the result is written once rather than first
    // filled with zeros: twelve bits at a time become two characters from the pair table.
    std::array<char, BASE64_CHUNK_GROUPS * 4> chunk;
    const uint8_t* in = bytes.data();
    size_t groups = bytes.size() / 3;
    while (groups) {
        const size_t n = std::min(groups, BASE64_CHUNK_GROUPS);
        char* o = chunk.data();
        for (size_t g = 0; g < n; ++g, in += 3, o += 4) {
            const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
            std::memcpy(o, BASE64_PAIRS[v >> 12].data(), 2);
            std::memcpy(o + 2, BASE64_PAIRS[v & 0xFFF].data(), 2);
        }
        out.append(chunk.data(), n * 4);
        groups -= n;
    }
    if (const size_t left = bytes.size() % 3) {
        const uint32_t v = uint32_t(in[0]) << 16 | (left == 2 ? uint32_t(in[1]) << 8 : 0);
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += left == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<DecodedUri> decode_data_uri(std::string_view text) {
    constexpr std::string_view SCHEME = "data:";
    constexpr std::string_view BASE64 = ";base64";
    if (!text.starts_with(SCHEME)) return std::nullopt;
    const size_t comma = text.find(',', SCHEME.size());
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = text.substr(SCHEME.size(), comma - SCHEME.size());
    if (!header.ends_with(BASE64)) return std::nullopt;
    DecodedUri out;
    out.mime = std::string(header.substr(0, header.size() - BASE64.size()));
    const std::string_view payload = text.substr(comma + 1);
    out.bytes.reserve(payload.size() / 4 * 3 + 3);
    ask_huge_pages(out.bytes.data(), out.bytes.capacity());
    // Bytes gather in a small buffer and join the result a chunk at a time. Four digits in a row
    // at a byte boundary make three bytes at once; anything else goes a character at a time.
    std::array<uint8_t, BASE64_CHUNK_GROUPS * 3> chunk;
    size_t filled = 0;
    uint32_t bits = 0;
    int count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    const auto* const end = p + payload.size();
    while (p != end) {
        if (filled + 3 > chunk.size()) {
            out.bytes.insert(out.bytes.end(), chunk.data(), chunk.data() + filled);
            filled = 0;
        }
        if (count == 0 && end - p >= 4) {
            const uint32_t a = DIGITS[p[0]], b = DIGITS[p[1]], c = DIGITS[p[2]], d = DIGITS[p[3]];
            if ((a | b | c | d) < 64) {
                const uint32_t v = a << 18 | b << 12 | c << 6 | d;
                chunk[filled] = uint8_t(v >> 16);
                chunk[filled + 1] = uint8_t(v >> 8);
                chunk[filled + 2] = uint8_t(v);
                filled += 3;
                p += 4;
                continue;
            }
        }
        const uint8_t d = DIGITS[*p++];
        if (d == SKIP) continue;
        if (d == BAD) return std::nullopt;
        bits = (bits << 6 | d) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            chunk[filled++] = uint8_t(bits >> count);
        }
    }
    out.bytes.insert(out.bytes.end(), chunk.data(), chunk.data() + filled);
    return out;
}

}  // namespace kiv_core::platform::clipboard
