#include "kiv-platform-macos/system/clipboard_images.h"

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/system/clipboard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace kiv_platform_macos::system {

namespace {

uint32_t clip_le16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t clip_le32(std::span<const uint8_t> b, size_t at) { return clip_le16(b, at) | clip_le16(b, at + 2) << 16; }

// Whether a picture of this size may be decoded at all.
bool clip_size_allowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && !image::too_large(width, height);
}

// The lowest set bit and the width of a channel mask, for BI_BITFIELDS.
struct ChannelMask {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit ChannelMask(uint32_t m) : mask(m) {
        if (!m) return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        max = m;
    }
    uint8_t of(uint32_t pixel) const {
        if (!mask || !max) return 0;
        return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

}  // namespace

std::optional<RgbaPixels> read_bmp(std::span<const uint8_t> b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    const uint32_t data_at = clip_le32(b, 10);
    const uint32_t header = clip_le32(b, 14);
    if (header < 40 || 14 + uint64_t(header) > b.size()) return std::nullopt;
    const int32_t width = int32_t(clip_le32(b, 18));
    const int32_t raw_height = int32_t(clip_le32(b, 22));
    const uint32_t bits = clip_le16(b, 28);
    const uint32_t compression = clip_le32(b, 30);
    if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return std::nullopt;
    const bool top_down = raw_height < 0;
    const uint32_t height = uint32_t(top_down ? -int64_t(raw_height) : raw_height);
    if (!clip_size_allowed(uint32_t(width), height)) return std::nullopt;
    if (bits != 8 && bits != 24 && bits != 32) return std::nullopt;
    if (compression != 0 && !(compression == 3 && bits == 32)) return std::nullopt;

    std::vector<uint8_t> palette;
    if (bits == 8) {
        uint32_t colours = clip_le32(b, 46);
        if (colours == 0 || colours > 256) colours = 256;
        const uint64_t at = 14 + uint64_t(header);
        if (at + uint64_t(colours) * 4 > b.size()) return std::nullopt;
        palette.assign(b.begin() + at, b.begin() + at + colours * 4);
    }
    // The channel masks: after the 40-byte header for BI_BITFIELDS, inside a larger header.
    ChannelMask red(0x00ff0000), green(0x0000ff00), blue(0x000000ff), alpha(0);
    if (compression == 3) {
        if (14 + 40 + 12 > b.size()) return std::nullopt;
        red = ChannelMask(clip_le32(b, 54));
        green = ChannelMask(clip_le32(b, 58));
        blue = ChannelMask(clip_le32(b, 62));
        if (header >= 56 && 14 + 56 <= b.size()) alpha = ChannelMask(clip_le32(b, 66));
    } else if (bits == 32 && header >= 56) {
        alpha = ChannelMask(0xff000000);
    }

    const uint64_t row_bytes = (uint64_t(width) * bits + 31) / 32 * 4;
    if (data_at > b.size() || row_bytes * height > b.size() - data_at) return std::nullopt;
    RgbaPixels out{uint32_t(width), height, {}};
    out.rgba.resize(size_t(width) * height * 4);
    bool any_alpha = false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = b.data() + data_at + row_bytes * (top_down ? y : height - 1 - y);
        uint8_t* px = out.rgba.data() + size_t(y) * width * 4;
        for (int32_t x = 0; x < width; ++x, px += 4) {
            if (bits == 8) {
                const size_t i = size_t(row[x]) * 4;
                if (i + 3 >= palette.size()) {
                    px[0] = px[1] = px[2] = 0;
                } else {
                    px[0] = palette[i + 2];
                    px[1] = palette[i + 1];
                    px[2] = palette[i];
                }
                px[3] = 255;
            } else if (bits == 24) {
                px[0] = row[x * 3 + 2];
                px[1] = row[x * 3 + 1];
                px[2] = row[x * 3];
                px[3] = 255;
            } else {
                const uint8_t* q = row + size_t(x) * 4;
                const uint32_t v = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
                px[0] = red.of(v);
                px[1] = green.of(v);
                px[2] = blue.of(v);
                px[3] = alpha.mask ? alpha.of(v) : 255;
                any_alpha = any_alpha || px[3] != 0;
            }
        }
    }
    // A 32-bit picture whose alpha is zero everywhere never meant it.
    if (bits == 32 && alpha.mask && !any_alpha)
        for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    return out;
}

namespace {

// A reader of one TIFF file's numbers in its byte order.
struct TiffBytes {
    std::span<const uint8_t> b;
    bool big = false;
    uint32_t u16(size_t at) const {
        return big ? uint32_t(b[at]) << 8 | b[at + 1] : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
    }
    uint32_t u32(size_t at) const { return big ? u16(at) << 16 | u16(at + 2) : u16(at) | u16(at + 2) << 16; }
};

constexpr size_t TIFF_MAX_ENTRIES = 4096;
constexpr size_t TIFF_MAX_STRIPS = 1u << 20;

}  // namespace

std::optional<RgbaPixels> read_tiff(std::span<const uint8_t> b) {
    if (b.size() < 8) return std::nullopt;
    TiffBytes t{b, false};
    if (b[0] == 'I' && b[1] == 'I')
        t.big = false;
    else if (b[0] == 'M' && b[1] == 'M')
        t.big = true;
    else
        return std::nullopt;
    if (t.u16(2) != 42) return std::nullopt;
    const uint32_t ifd = t.u32(4);
    if (ifd < 8 || uint64_t(ifd) + 2 > b.size()) return std::nullopt;
    const uint32_t count = t.u16(ifd);
    if (count > TIFF_MAX_ENTRIES || uint64_t(ifd) + 2 + uint64_t(count) * 12 > b.size()) return std::nullopt;

    // The values of each field: one number inline, or a list at an offset.
    std::map<uint32_t, std::vector<uint32_t>> fields;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + size_t(i) * 12;
        const uint32_t tag = t.u16(entry), type = t.u16(entry + 2), n = t.u32(entry + 4);
        const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : type == 1 ? 1 : 0;
        if (!size || n == 0 || n > TIFF_MAX_STRIPS) continue;
        const uint64_t total = uint64_t(size) * n;
        const size_t at = total <= 4 ? entry + 8 : t.u32(entry + 8);
        if (at + total > b.size()) return std::nullopt;
        std::vector<uint32_t> values(n);
        for (uint32_t k = 0; k < n; ++k)
            values[k] = size == 2 ? t.u16(at + k * 2) : size == 4 ? t.u32(at + k * 4) : b[at + k];
        fields[tag] = std::move(values);
    }
    auto one = [&](uint32_t tag, uint32_t fallback) {
        auto it = fields.find(tag);
        return it == fields.end() || it->second.empty() ? fallback : it->second[0];
    };
    const uint32_t width = one(256, 0), height = one(257, 0);
    const uint32_t compression = one(259, 1), photometric = one(262, 2), samples = one(277, 1);
    const uint32_t planar = one(284, 1), rows_per_strip = std::max<uint32_t>(1, one(278, height));
    if (!clip_size_allowed(width, height) || compression != 1 || planar != 1) return std::nullopt;
    if (photometric > 2 || samples < 1 || samples > 4) return std::nullopt;
    if (auto bits = fields.find(258); bits != fields.end())
        for (uint32_t v : bits->second)
            if (v != 8) return std::nullopt;
    const bool grey = photometric <= 1;
    if ((grey && samples > 2) || (!grey && samples < 3)) return std::nullopt;
    const bool has_alpha = grey ? samples == 2 : samples == 4;
    // ExtraSamples 1: alpha already multiplied into the colours.
    const bool associated = has_alpha && one(338, 2) == 1;
    auto offsets = fields.find(273), counts = fields.find(279);
    if (offsets == fields.end() || counts == fields.end() || offsets->second.size() != counts->second.size())
        return std::nullopt;

    const uint64_t row_bytes = uint64_t(width) * samples;
    // Uncompressed pixels lie inside the file: a size the file cannot hold is refused before anything
    // is allocated for it.
    if (row_bytes * height > b.size()) return std::nullopt;
    RgbaPixels out{width, height, {}};
    out.rgba.resize(size_t(width) * height * 4);
    uint32_t y = 0;
    for (size_t s = 0; s < offsets->second.size() && y < height; ++s) {
        const uint64_t at = offsets->second[s], size = counts->second[s];
        if (at + size > b.size()) return std::nullopt;
        const uint32_t rows = std::min<uint32_t>(rows_per_strip, height - y);
        if (size < row_bytes * rows) return std::nullopt;
        for (uint32_t r = 0; r < rows; ++r, ++y) {
            const uint8_t* in = b.data() + at + row_bytes * r;
            uint8_t* px = out.rgba.data() + size_t(y) * width * 4;
            for (uint32_t x = 0; x < width; ++x, px += 4, in += samples) {
                if (grey) {
                    const uint8_t v = photometric == 0 ? uint8_t(255 - in[0]) : in[0];
                    px[0] = px[1] = px[2] = v;
                    px[3] = has_alpha ? in[1] : 255;
                } else {
                    px[0] = in[0];
                    px[1] = in[1];
                    px[2] = in[2];
                    px[3] = has_alpha ? in[3] : 255;
                }
                if (associated && px[3] != 0 && px[3] != 255)
                    for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::min<uint32_t>(255, (px[c] * 255u + px[3] / 2) / px[3]));
            }
        }
    }
    if (y < height) return std::nullopt;
    return out;
}

std::vector<uint8_t> write_tiff(const RgbaPixels& p) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    const uint32_t pixels_size = uint32_t(p.rgba.size());
    // The header, the pixels as one strip, the bits-per-sample list, then the directory.
    const uint32_t bits_at = 8 + pixels_size;
    const uint32_t ifd_at = bits_at + 8;
    // Tag, type (3 short, 4 long), count, value or offset; in ascending tag order.
    const std::vector<std::array<uint32_t, 4>> entries = {
        {256, 4, 1, p.width},      {257, 4, 1, p.height}, {258, 3, 4, bits_at},
        {259, 3, 1, 1},            // no compression
        {262, 3, 1, 2},            // RGB
        {273, 4, 1, 8},            // where the strip starts
        {277, 3, 1, 4},            // samples per pixel
        {278, 4, 1, p.height},     {279, 4, 1, pixels_size},
        {284, 3, 1, 1},            // samples interleaved
        {338, 3, 1, 2}};           // unassociated alpha
    out.reserve(ifd_at + 2 + entries.size() * 12 + 4);
    out.insert(out.end(), {'I', 'I', 42, 0});
    u32(ifd_at);
    out.insert(out.end(), p.rgba.begin(), p.rgba.end());
    for (int i = 0; i < 4; ++i) u16(8);
    u16(uint32_t(entries.size()));
    for (const auto& [tag, type, count, value] : entries) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    }
    u32(0);
    return out;
}

std::optional<std::vector<uint8_t>> write_png(const RgbaPixels& p) {
    auto image = image::formats::from_straight_rgba(p.rgba.data(), p.width, p.height, size_t(p.width) * 4);
    if (!image) return std::nullopt;
    auto png = image->encode_png();
    if (!png) return std::nullopt;
    return std::move(*png);
}

std::optional<RgbaPixels> decode_clipboard_image(std::span<const uint8_t> bytes) {
    const auto type = sniff_image(bytes);
    if (type == "image/bmp") return read_bmp(bytes);
    if (type == "image/tiff") return read_tiff(bytes);
    namespace f = image::formats;
    const auto format = f::sniff(bytes);
    if (format == f::Format::Unknown) return std::nullopt;
    auto header = f::probe(format, bytes);
    if (!header || !clip_size_allowed(header->width, header->height)) return std::nullopt;
    auto frames = f::read(format, bytes, 1, 0);
    if (!frames || frames->empty() || !frames->front().image) return std::nullopt;
    const auto& image = *frames->front().image;
    image.flush();
    RgbaPixels out{uint32_t(image.width()), uint32_t(image.height()), {}};
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint32_t* row = image.row(int(y));
        uint8_t* px = out.rgba.data() + size_t(y) * out.width * 4;
        for (uint32_t x = 0; x < out.width; ++x, px += 4) {
            const uint32_t v = row[x], a = v >> 24;
            auto straight = [&](uint32_t c) { return a ? uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)) : uint8_t(0); };
            px[0] = straight((v >> 16) & 0xff);
            px[1] = straight((v >> 8) & 0xff);
            px[2] = straight(v & 0xff);
            px[3] = uint8_t(a);
        }
    }
    return out;
}

std::optional<std::vector<uint8_t>> to_png(std::span<const uint8_t> bytes) {
    const auto type = sniff_image(bytes);
    std::optional<RgbaPixels> pixels;
    if (type == "image/bmp") pixels = read_bmp(bytes);
    if (type == "image/tiff") pixels = read_tiff(bytes);
    if (!pixels) return std::nullopt;
    return write_png(*pixels);
}

std::optional<std::vector<uint8_t>> to_tiff(std::span<const uint8_t> bytes) {
    auto pixels = decode_clipboard_image(bytes);
    if (!pixels) return std::nullopt;
    return write_tiff(*pixels);
}

}  // namespace kiv_platform_macos::system
