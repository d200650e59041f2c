// PNG through libpng's simplified reader. Debian's libpng knows nothing of APNG, so animated files are
// taken apart here: each frame's data becomes a small PNG of its own (the file's header chunks with the
// frame's size), decoded alone and composed onto the canvas as the frame control says.

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kiv_platform_macos::image::formats {

using kiv_host::canvas::Image;

namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

struct Chunk {
    uint32_t type = 0;
    std::span<const uint8_t> data;
};

constexpr uint32_t tag(const char (&n)[5]) {
    return uint32_t(uint8_t(n[0])) << 24 | uint32_t(uint8_t(n[1])) << 16 | uint32_t(uint8_t(n[2])) << 8 | uint8_t(n[3]);
}

// The file's chunks, up to IEND or the first one cut short.
std::vector<Chunk> chunks(std::span<const uint8_t> bytes) {
    std::vector<Chunk> out;
    size_t at = sizeof SIGNATURE;
    while (at + 12 <= bytes.size()) {
        const uint32_t length = be32(&bytes[at]);
        if (length > bytes.size() - at - 12) break;
        Chunk c{be32(&bytes[at + 4]), bytes.subspan(at + 8, length)};
        out.push_back(c);
        at += 12 + size_t(length);
        if (c.type == tag("IEND")) break;
    }
    return out;
}

void put_chunk(std::vector<uint8_t>& out, uint32_t type, std::span<const uint8_t> data) {
    put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    put32(out, type);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Straight RGBA pixels of a whole PNG file, or an error.
tl::expected<std::vector<uint8_t>, std::string> decode_whole(std::span<const uint8_t> bytes, uint32_t& w, uint32_t& h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return tl::unexpected(std::string("cannot decode the image"));
    if (auto error = too_large(image.width, image.height)) {
        png_image_free(&image);
        return tl::unexpected(*error);
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return tl::unexpected(std::string("cannot decode the image"));
    }
    w = image.width;
    h = image.height;
    return pixels;
}

struct FrameControl {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delay_num = 0, delay_den = 0;
    uint8_t dispose = 0, blend = 0;
    std::vector<uint8_t> data;  // the frame's compressed image data
};

// Puts a frame's straight RGBA pixels onto the premultiplied canvas: replacing, or over what is there.
void compose(Image& canvas, const std::vector<uint8_t>& rgba, const FrameControl& fc) {
    for (uint32_t y = 0; y < fc.height; ++y) {
        uint32_t* row = canvas.row(int(fc.y + y));
        const uint8_t* src = rgba.data() + size_t(y) * fc.width * 4;
        for (uint32_t x = 0; x < fc.width; ++x, src += 4) {
            const uint32_t rgba_px = uint32_t(src[0]) << 24 | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 8 | src[3];
            const uint32_t p = kiv_host::canvas::premultiply_rgba(rgba_px);
            uint32_t& d = row[fc.x + x];
            if (fc.blend == 0) {
                d = p;
                continue;
            }
            const uint32_t a = p >> 24;
            if (a == 255) {
                d = p;
            } else if (a != 0) {
                uint32_t out = 0;
                for (int s = 0; s < 32; s += 8) {
                    uint32_t cs = (p >> s) & 255, cd = (d >> s) & 255;
                    out |= std::min<uint32_t>(cs + (cd * (255 - a) + 127) / 255, 255) << s;
                }
                d = out;
            }
        }
    }
}

// A frame's region of the canvas (which holds it whole): cleared, or kept and put back, so that disposing
// of a frame costs its own area rather than the canvas's.
void clear_region(Image& canvas, const FrameControl& fc) {
    for (uint32_t y = 0; y < fc.height; ++y) std::fill_n(canvas.row(int(fc.y + y)) + fc.x, fc.width, 0u);
}

void save_region(const Image& canvas, const FrameControl& fc, std::vector<uint32_t>& out) {
    out.resize(size_t(fc.width) * fc.height);
    for (uint32_t y = 0; y < fc.height; ++y)
        std::copy_n(canvas.row(int(fc.y + y)) + fc.x, fc.width, out.data() + size_t(y) * fc.width);
}

void restore_region(Image& canvas, const FrameControl& fc, const std::vector<uint32_t>& saved) {
    for (uint32_t y = 0; y < fc.height; ++y)
        std::copy_n(saved.data() + size_t(y) * fc.width, fc.width, canvas.row(int(fc.y + y)) + fc.x);
}

}  // namespace

std::optional<Header> probe_png(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data(), SIGNATURE, 8) != 0) return std::nullopt;
    if (be32(&bytes[12]) != tag("IHDR")) return std::nullopt;
    Header h;
    h.width = be32(&bytes[16]);
    h.height = be32(&bytes[20]);
    for (const Chunk& c : chunks(bytes)) {
        if (c.type == tag("acTL") && c.data.size() >= 8) h.frames = be32(c.data.data());
        if (c.type == tag("IDAT")) break;
    }
    return h;
}

tl::expected<std::vector<Frame>, std::string> read_png(std::span<const uint8_t> bytes, uint32_t max_frames) {
    const auto list = chunks(bytes);
    const Chunk* ihdr = nullptr;
    bool animated = false;
    for (const Chunk& c : list) {
        if (c.type == tag("IHDR") && c.data.size() == 13 && !ihdr) ihdr = &c;
        if (c.type == tag("acTL")) animated = true;
    }
    auto whole = [&]() -> tl::expected<std::vector<Frame>, std::string> {
        uint32_t w = 0, h = 0;
        auto pixels = decode_whole(bytes, w, h);
        if (!pixels) return tl::unexpected(pixels.error());
        auto image = from_straight_rgba(pixels->data(), w, h, size_t(w) * 4);
        if (!image) return tl::unexpected(std::string("cannot make a CGImage"));
        return std::vector<Frame>{{image, std::nullopt}};
    };
    if (!animated || max_frames <= 1 || !ihdr) return whole();

    const uint32_t W = be32(ihdr->data.data()), H = be32(ihdr->data.data() + 4);
    if (auto error = too_large(W, H)) return tl::unexpected(*error);
    // Chunks every frame's own PNG repeats: those between the header and the image data.
    std::vector<const Chunk*> shared;
    std::vector<FrameControl> frames;
    bool seen_data = false;
    for (const Chunk& c : list) {
        if (c.type == tag("IDAT") || c.type == tag("fdAT")) seen_data = true;
        if (!seen_data && c.type != tag("IHDR") && c.type != tag("acTL") && c.type != tag("fcTL") &&
            c.type != tag("IEND"))
            shared.push_back(&c);
        if (c.type == tag("fcTL")) {
            if (c.data.size() < 26) break;
            const uint8_t* d = c.data.data();
            FrameControl fc{be32(d + 4), be32(d + 8), be32(d + 12), be32(d + 16), be16(d + 20), be16(d + 22),
                            d[24], d[25], {}};
            frames.push_back(std::move(fc));
        } else if (c.type == tag("IDAT") && !frames.empty() && frames.size() == 1) {
            // Image data after the first frame control belongs to that frame (the default image).
            frames.back().data.insert(frames.back().data.end(), c.data.begin(), c.data.end());
        } else if (c.type == tag("fdAT") && !frames.empty() && c.data.size() >= 4) {
            frames.back().data.insert(frames.back().data.end(), c.data.begin() + 4, c.data.end());
        }
    }
    if (frames.empty()) return whole();
    // The animation ends at the first frame outside the canvas or without data.
    auto placed = [&](const FrameControl& fc) {
        return fc.width != 0 && fc.height != 0 && fc.x <= W && fc.y <= H && fc.width <= W - fc.x &&
               fc.height <= H - fc.y && !fc.data.empty();
    };
    size_t count = 0;
    while (count < frames.size() && count < max_frames && placed(frames[count])) ++count;
    // Every frame kept is a whole canvas: the count is checked before the canvas is made.
    if (auto e = frames_too_large(count, W, H)) return tl::unexpected(*e);

    // Each frame kept is the canvas it was drawn on: the first a clear one, each later one a copy of the
    // last with that frame disposed of. So the whole canvas is copied once a frame after the first, and
    // the rest of a frame's work covers its own region.
    std::vector<Frame> out;
    std::vector<uint32_t> saved;  // what the last frame's region held before it, when it puts that back
    const FrameControl* last = nullptr;
    uint8_t last_dispose = 0;
    for (size_t i = 0; i < count; ++i) {
        FrameControl& fc = frames[i];
        std::vector<uint8_t> file(SIGNATURE, SIGNATURE + 8);
        std::vector<uint8_t> header(ihdr->data.begin(), ihdr->data.end());
        for (int k = 0; k < 4; ++k) {
            header[k] = uint8_t(fc.width >> (24 - 8 * k));
            header[4 + k] = uint8_t(fc.height >> (24 - 8 * k));
        }
        put_chunk(file, tag("IHDR"), header);
        for (const Chunk* c : shared) put_chunk(file, c->type, c->data);
        put_chunk(file, tag("IDAT"), fc.data);
        put_chunk(file, tag("IEND"), {});
        uint32_t w = 0, h = 0;
        auto rgba = decode_whole(file, w, h);
        if (!rgba || w != fc.width || h != fc.height) break;
        auto canvas = out.empty() ? std::make_shared<Image>(int(W), int(H)) : out.back().image->copy();
        if (uint32_t(canvas->width()) != W) break;  // out of memory
        canvas->flush();
        if (last_dispose == 1) clear_region(*canvas, *last);
        if (last_dispose == 2) restore_region(*canvas, *last, saved);
        uint8_t dispose = fc.dispose;
        if (dispose == 2 && out.empty()) dispose = 1;
        if (dispose == 2) save_region(*canvas, fc, saved);
        compose(*canvas, *rgba, fc);
        canvas->mark_dirty();
        const double den = fc.delay_den == 0 ? 100.0 : double(fc.delay_den);
        out.push_back({std::move(canvas), double(fc.delay_num) / den});
        last = &fc;
        last_dispose = dispose;
        fc.data.clear();
        fc.data.shrink_to_fit();
    }
    if (out.empty()) return tl::unexpected(std::string("cannot decode the image"));
    return out;
}

}  // namespace kiv_platform_macos::image::formats
