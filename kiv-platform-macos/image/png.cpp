// PNG through libpng's simplified reader, or its row reader for a still wanted much smaller. Debian's
// libpng knows nothing of APNG, so animated files are taken apart here: each frame's data becomes a
// small PNG of its own (the file's header chunks with the frame's size), decoded alone and composed
// onto the canvas as the frame control says.

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>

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

// A still PNG read a row at a time through libpng and gathered toward the size wanted as the rows
// come (`step` pixels each way into one), interlaced passes included: it never holds more than one row
// of the file beside the small picture (and, interlaced, the sums of that picture). libpng reports
// errors by a long jump, so everything the read touches lives here, outside the frame that sets the
// jump.
struct ShrinkingRead {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    uint32_t step = 1;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> row;      // one row of the file, straight colour
    std::vector<uint32_t> argb;    // the same row premultiplied
    std::optional<Gather> gather;
    std::optional<std::string> refused;

    ~ShrinkingRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

void read_bytes(png_structp png, png_bytep into, size_t count) {
    auto* read = static_cast<ShrinkingRead*>(png_get_io_ptr(png));
    if (count > read->bytes.size() - read->at) png_error(png, "the file is cut short");
    std::memcpy(into, read->bytes.data() + read->at, count);
    read->at += count;
}

[[noreturn]] void stop_reading(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// One 8-bit pixel of `channels` channels (grey, grey and alpha, RGB or RGBA), premultiplied into an
// ARGB32 word.
inline uint32_t png_argb(const uint8_t* p, uint32_t channels) {
    uint32_t r, g, b, a;
    switch (channels) {
    case 1: r = g = b = p[0], a = 255; break;
    case 2: r = g = b = p[0], a = p[1]; break;
    case 3: r = p[0], g = p[1], b = p[2], a = 255; break;
    default: r = p[0], g = p[1], b = p[2], a = p[3]; break;
    }
    if (a == 255) return 0xFF000000u | r << 16 | g << 8 | b;
    if (a == 0) return 0;
    auto pm = [&](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | pm(r) << 16 | pm(g) << 8 | pm(b);
}

// Reads the next row of the file (`count` pixels at columns x0, x0 + dx, … of source row y) and hands
// the gather the pixels it counts, premultiplied; the rest are read and not looked at.
void gather_png_row(ShrinkingRead& r, uint32_t channels, uint32_t y, uint32_t x0, uint32_t dx, uint32_t count) {
    png_read_row(r.png, r.row.data(), nullptr);
    Gather& g = *r.gather;
    if (!g.wants_row(y)) return;
    const uint8_t* row = r.row.data();
    uint32_t* out = r.argb.data();
    const auto& only = g.sampled_columns();
    if (only.empty()) {
        for (uint32_t i = 0; i < count; ++i) out[i] = png_argb(row + size_t(i) * channels, channels);
    } else {
        const uint32_t end = x0 + (count - 1) * dx;
        for (auto it = std::lower_bound(only.begin(), only.end(), x0); it != only.end() && *it <= end; ++it) {
            if ((*it - x0) % dx != 0) continue;
            const uint32_t i = (*it - x0) / dx;
            out[i] = png_argb(row + size_t(i) * channels, channels);
        }
    }
    g.put(y, out, x0, dx, count);
}

// False when libpng stopped on an error.
bool run_shrinking_read(ShrinkingRead& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, read_bytes);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (auto e = too_large(width, height)) {
        r.refused = *e;
        return true;
    }
    // What the simplified reader makes of any PNG, 8-bit straight colour in sRGB, but in the file's own
    // channels (grey stays grey, no alpha is added): each pixel that counts is widened here, so a row
    // costs libpng only its own bytes. Interlaced files are read pass by pass, each pass's rows holding
    // only that pass's pixels.
    png_set_expand(r.png);
    png_set_scale_16(r.png);
    png_set_alpha_mode(r.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_read_update_info(r.png, r.info);
    const uint32_t channels = png_get_channels(r.png, r.info);
    if (png_get_bit_depth(r.png, r.info) != 8 || channels < 1 || channels > 4 ||
        png_get_rowbytes(r.png, r.info) != size_t(width) * channels)
        png_error(r.png, "unexpected row layout");
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    r.gather.emplace(width, height, r.step, 1, interlaced && r.step > 1);
    if (!r.gather->ready()) png_error(r.png, "out of memory");
    r.row.resize(size_t(width) * channels);
    r.argb.resize(width);
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y) gather_png_row(r, channels, y, 0, 1, width);
        return true;
    }
    // libpng skips the passes that hold no pixel of a small picture; so does this.
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
        if (columns == 0 || rows == 0) continue;
        const uint32_t x0 = PNG_PASS_START_COL(pass), dx = 1u << PNG_PASS_COL_SHIFT(pass);
        for (uint32_t i = 0; i < rows; ++i) gather_png_row(r, channels, PNG_ROW_FROM_PASS_ROW(i, pass), x0, dx, columns);
    }
    return true;
}

// The still picture gathered by `step`.
tl::expected<std::shared_ptr<Image>, std::string> read_shrinking(std::span<const uint8_t> bytes, uint32_t step) {
    ShrinkingRead r;
    r.bytes = bytes;
    r.step = step;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_reading, ignore_warning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) return tl::unexpected(std::string("cannot decode the image"));
    if (!run_shrinking_read(r)) return tl::unexpected(std::string("cannot decode the image"));
    if (r.refused) return tl::unexpected(*r.refused);
    return r.gather->finish();
}

struct FrameControl {
    uint32_t width = 0, height = 0, x = 0, y = 0;
    uint16_t delay_num = 0, delay_den = 0;
    uint8_t dispose = 0, blend = 0;
    std::vector<uint8_t> data;  // the frame's compressed image data
};

// The part of the screen (as drawn, in the grid's pixels) a frame covers.
struct ApngRegion {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    static ApngRegion of(const FrameControl& fc, const Grid& grid) {
        return {grid.column_from(fc.x), grid.row_from(fc.y), grid.column_from(fc.x + fc.width),
                grid.row_from(fc.y + fc.height)};
    }
};

// Puts a frame's straight RGBA pixels onto the premultiplied screen: replacing, or over what is there;
// each drawn pixel takes the frame's pixel under its centre.
void compose(Image& canvas, const std::vector<uint8_t>& rgba, const FrameControl& fc, const Grid& grid) {
    const ApngRegion r = ApngRegion::of(fc, grid);
    for (uint32_t y = r.y0; y < r.y1; ++y) {
        uint32_t* row = canvas.row(int(y));
        const uint8_t* line = rgba.data() + size_t(grid.ys[y] - fc.y) * fc.width * 4;
        for (uint32_t x = r.x0; x < r.x1; ++x) {
            const uint8_t* src = line + size_t(grid.xs[x] - fc.x) * 4;
            const uint32_t rgba_px = uint32_t(src[0]) << 24 | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 8 | src[3];
            const uint32_t p = kiv_host::canvas::premultiply_rgba(rgba_px);
            uint32_t& d = row[x];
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

// A frame's region of the screen: cleared, or kept and put back, so that disposing of a frame costs its
// own area rather than the screen's.
void clear_region(Image& canvas, const ApngRegion& r) {
    for (uint32_t y = r.y0; y < r.y1; ++y) std::fill(canvas.row(int(y)) + r.x0, canvas.row(int(y)) + r.x1, 0u);
}

void save_region(const Image& canvas, const ApngRegion& r, std::vector<uint32_t>& out) {
    const size_t w = r.x1 - r.x0;
    out.resize(w * (r.y1 - r.y0));
    for (uint32_t y = r.y0; y < r.y1; ++y) std::copy_n(canvas.row(int(y)) + r.x0, w, out.data() + (y - r.y0) * w);
}

void restore_region(Image& canvas, const ApngRegion& r, const std::vector<uint32_t>& saved) {
    const size_t w = r.x1 - r.x0;
    for (uint32_t y = r.y0; y < r.y1; ++y) std::copy_n(saved.data() + (y - r.y0) * w, w, canvas.row(int(y)) + r.x0);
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

tl::expected<std::vector<Frame>, std::string> read_png(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                       uint32_t longest) {
    const auto list = chunks(bytes);
    const Chunk* ihdr = nullptr;
    bool animated = false;
    for (const Chunk& c : list) {
        if (c.type == tag("IHDR") && c.data.size() == 13 && !ihdr) ihdr = &c;
        if (c.type == tag("acTL")) animated = true;
    }
    auto whole = [&]() -> tl::expected<std::vector<Frame>, std::string> {
        // Wanted at half its size or less, or too large to hold twice over: gathered as it is read, to at
        // least the longest side wanted.
        const uint32_t iw = ihdr ? be32(ihdr->data.data()) : 0, ih = ihdr ? be32(ihdr->data.data() + 4) : 0;
        const uint32_t step = gather_step(std::max(iw, ih), longest);
        if (ihdr && (step >= 2 || uint64_t(iw) * ih * 4 > working_limit())) {
            auto shrunk = read_shrinking(bytes, step);
            if (!shrunk) return tl::unexpected(shrunk.error());
            return std::vector<Frame>{{std::move(*shrunk), std::nullopt}};
        }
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
    const Size kept = fit_longest(W, H, longest);
    if (auto e = frames_too_large(count, kept.width, kept.height)) return tl::unexpected(*e);

    // One screen, composed at the size the frames are kept at (or a few times that) and copied out, at
    // the kept size, once a frame; the rest of a frame's work covers its own region. A frame whose own
    // pixels would not fit beside the frames kept ends the animation.
    const Size work = working_screen(W, H, longest);
    const Grid grid = Grid::of(W, H, work.width, work.height);
    auto canvas = std::make_shared<Image>(int(work.width), int(work.height));
    if (uint32_t(canvas->width()) != work.width || uint32_t(canvas->height()) != work.height)
        return tl::unexpected(std::string("cannot decode the image"));
    canvas->flush();
    std::vector<Frame> out;
    std::vector<uint32_t> saved;  // what the last frame's region held before it, when it puts that back
    ApngRegion last;
    uint8_t last_dispose = 0;
    for (size_t i = 0; i < count; ++i) {
        FrameControl& fc = frames[i];
        if (uint64_t(fc.width) * fc.height * 4 > working_limit()) break;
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
        canvas->flush();
        if (last_dispose == 1) clear_region(*canvas, last);
        if (last_dispose == 2) restore_region(*canvas, last, saved);
        const ApngRegion region = ApngRegion::of(fc, grid);
        uint8_t dispose = fc.dispose;
        if (dispose == 2 && out.empty()) dispose = 1;
        if (dispose == 2) save_region(*canvas, region, saved);
        compose(*canvas, *rgba, fc, grid);
        canvas->mark_dirty();
        auto frame = scaled(*canvas, kept);
        if (!frame) break;
        const double den = fc.delay_den == 0 ? 100.0 : double(fc.delay_den);
        out.push_back({std::move(frame), double(fc.delay_num) / den});
        last = region;
        last_dispose = dispose;
        fc.data.clear();
        fc.data.shrink_to_fit();
    }
    // Not even the first frame could be composed (it alone is larger than the working limit): the
    // default image stands for the animation, gathered as a still is.
    if (out.empty()) return whole();
    return out;
}

}  // namespace kiv_platform_macos::image::formats
