#include "hostile_images_support.h"

#include <gif_lib.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstring>
#include <malloc.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <webp/encode.h>

namespace kiv_platform_macos::testing::hostile {

namespace {

void hostile_be32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
// `v` little-endian in `bytes` bytes; the bytes past its four are zero.
void hostile_le(Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(i < 4 ? uint8_t(v >> (8 * i)) : uint8_t(0));
}

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    hostile_be32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    hostile_be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

Bytes png_ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, bool interlaced) {
    Bytes d;
    hostile_be32(d, w);
    hostile_be32(d, h);
    d.insert(d.end(), {depth, colour, 0, 0, uint8_t(interlaced ? 1 : 0)});
    return d;
}

// The bytes of a PNG's filtered rows (a filter byte each) for bits-per-pixel `bits`, all zero: the
// seven interlaced passes' rows when interlaced.
uint64_t png_raw_size(uint32_t side, uint32_t bits, bool interlaced) {
    auto row = [&](uint64_t columns) { return 1 + (columns * bits + 7) / 8; };
    if (!interlaced) return side * row(side);
    static constexpr uint32_t X0[7] = {0, 4, 0, 2, 0, 1, 0}, DX[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr uint32_t Y0[7] = {0, 0, 4, 0, 2, 0, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        const uint64_t columns = side > X0[p] ? (side - X0[p] + DX[p] - 1) / DX[p] : 0;
        const uint64_t rows = side > Y0[p] ? (side - Y0[p] + DY[p] - 1) / DY[p] : 0;
        if (columns && rows) total += rows * row(columns);
    }
    return total;
}

// A zlib stream of `size` zero bytes.
Bytes zeros_deflated(uint64_t size) {
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<uint8_t> chunk(1 << 20, 0);
    Bytes out;
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const uInt n = uInt(std::min<uint64_t>(left, chunk.size()));
        z.next_in = const_cast<Bytef*>(chunk.data());
        z.avail_in = n;
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

Bytes png_zeros(uint32_t side, uint8_t depth, uint8_t colour, bool interlaced, const Bytes& palette) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_chunk(out, "IHDR", png_ihdr(side, side, depth, colour, interlaced));
    if (!palette.empty()) png_chunk(out, "PLTE", palette);
    const uint32_t channels = colour == 6 ? 4 : colour == 2 ? 3 : colour == 4 ? 2 : 1;
    png_chunk(out, "IDAT", zeros_deflated(png_raw_size(side, depth * channels, interlaced)));
    png_chunk(out, "IEND", {});
    return out;
}

int hostile_gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

void webp_riff_chunk(Bytes& out, const char* tag, const Bytes& data) {
    out.insert(out.end(), tag, tag + 4);
    hostile_le(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

Bytes webp_riff(const Bytes& body) {
    Bytes out = {'R', 'I', 'F', 'F'};
    hostile_le(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

Bytes jpeg_declaring(uint32_t w, uint32_t h, int orientation) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(16 * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(mem, mem + size);
    std::free(mem);
    // The frame header's height and width.
    for (size_t at = 2; at + 9 < out.size(); ++at) {
        if (out[at] == 0xFF && out[at + 1] == 0xC0) {
            out[at + 5] = uint8_t(h >> 8), out[at + 6] = uint8_t(h);
            out[at + 7] = uint8_t(w >> 8), out[at + 8] = uint8_t(w);
            break;
        }
    }
    if (orientation) {
        // APP1 "Exif" with a big-endian TIFF holding one IFD entry: Orientation (SHORT).
        Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
        tiff.insert(tiff.end(), {0, uint8_t(orientation), 0, 0, 0, 0, 0, 0});
        Bytes app1 = {0xFF, 0xE1, 0, uint8_t(2 + 6 + tiff.size())};
        app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        out.insert(out.begin() + 2, app1.begin(), app1.end());
    }
    return out;
}

Bytes png_one_bit(uint32_t side, bool interlaced) { return png_zeros(side, 1, 0, interlaced, {}); }

Bytes png_rgba(uint32_t side) { return png_zeros(side, 8, 6, false, {}); }

Bytes png_palette(uint32_t side, bool interlaced) { return png_zeros(side, 8, 3, interlaced, {40, 120, 200}); }

Bytes png_header_only(uint32_t w, uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_chunk(out, "IHDR", png_ihdr(w, h, 8, 6, false));
    return out;
}

namespace {

// A GIF of a w×h screen and `frames` frames of fw×fh at its origin, each one colour, red and blue in
// turn, shown 40 ms each.
Bytes gif_of(uint32_t w, uint32_t h, int frames, uint32_t fw, uint32_t fh) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, hostile_gif_write, &error);
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, int(w), int(h), 1, 0, map);
    std::vector<GifPixelType> line(fw);
    for (int k = 0; k < frames; ++k) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 4, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, int(fw), int(fh), false, nullptr);
        std::fill(line.begin(), line.end(), GifPixelType(k % 2));
        for (uint32_t y = 0; y < fh; ++y) EGifPutLine(gif, line.data(), int(fw));
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace

Bytes gif_tiny_frames(uint32_t w, uint32_t h, int frames) { return gif_of(w, h, frames, 1, 1); }

Bytes gif_whole_frames(uint32_t side, int frames) {
    // Encoded once: the screen and three frames, red, blue and red; the second and third are repeated.
    const Bytes one = gif_of(side, side, 1, side, side), two = gif_of(side, side, 2, side, side),
                three = gif_of(side, side, 3, side, side);
    const Bytes blue(two.begin() + std::ptrdiff_t(one.size() - 1), two.end() - 1);
    const Bytes red(three.begin() + std::ptrdiff_t(two.size() - 1), three.end() - 1);
    Bytes out(one.begin(), one.end() - 1);
    for (int k = 1; k < frames; ++k) out.insert(out.end(), k % 2 ? blue.begin() : red.begin(), k % 2 ? blue.end() : red.end());
    out.push_back(';');
    return out;
}

Bytes webp_declaring(uint32_t w, uint32_t h) {
    Bytes vp8l = {0x2F};
    hostile_le(vp8l, (w - 1) | (h - 1) << 14, 4);
    vp8l.insert(vp8l.end(), 10, 0x55);
    Bytes body = {'W', 'E', 'B', 'P'};
    webp_riff_chunk(body, "VP8L", vp8l);
    return webp_riff(body);
}

Bytes webp_animated(uint32_t w, uint32_t h, int frames) {
    const uint8_t pixel[4] = {0, 200, 0, 255};
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(pixel, 1, 1, 4, &encoded);
    const Bytes image_chunk(encoded + 12, encoded + size);  // past "RIFF", its size and "WEBP"
    WebPFree(encoded);
    Bytes vp8x;
    hostile_le(vp8x, 0x02, 4);  // animated
    hostile_le(vp8x, w - 1, 3);
    hostile_le(vp8x, h - 1, 3);
    Bytes anim;
    hostile_le(anim, 0, 4);  // background
    hostile_le(anim, 0, 2);  // loops forever
    Bytes anmf;
    hostile_le(anmf, 0, 12);    // at the origin, 1×1
    hostile_le(anmf, 100, 3);  // ms
    anmf.push_back(0);
    anmf.insert(anmf.end(), image_chunk.begin(), image_chunk.end());
    Bytes body = {'W', 'E', 'B', 'P'};
    webp_riff_chunk(body, "VP8X", vp8x);
    webp_riff_chunk(body, "ANIM", anim);
    for (int k = 0; k < frames; ++k) webp_riff_chunk(body, "ANMF", anmf);
    return webp_riff(body);
}

const std::vector<HostileCase>& cases() {
    static const std::vector<HostileCase> all = [] {
        std::vector<HostileCase> c;
        c.push_back({"JPEG declaring 16384×16384, turned a quarter", jpeg_declaring(16384, 16384, 6), 1000, 16384,
                     16384, BUDGET, "", 1, 1});
        c.push_back({"JPEG declaring 4000×3000, turned a quarter", jpeg_declaring(4000, 3000, 6), 1000, 3000, 4000, "",
                     "", 1, 1});
        c.push_back({"1-bit PNG of 16384×16384", png_one_bit(16384, false), 40000, 16384, 16384, BUDGET, "", 1, 1});
        c.push_back({"interlaced 1-bit PNG of 16384×16384", png_one_bit(16384, true), 40000, 16384, 16384, BUDGET, "",
                     1, 1});
        c.push_back({"RGBA PNG of 8192×8192", png_rgba(8192), 300000, 8192, 8192, BUDGET, "", 1, 1});
        c.push_back({"interlaced palette PNG of 5000×5000", png_palette(5000, true), 40000, 5000, 5000, "", "", 1, 1});
        c.push_back({"GIF of 10,000 frames on 1000×1000", gif_tiny_frames(1000, 1000, 10000), 300000, 1000, 1000, "",
                     "", 33, 600});
        c.push_back({"GIF of 10,000 whole frames of 1000×1000", gif_whole_frames(1000, 10000), 20000000, 1000, 1000,
                     "", "", 33, 600});
        c.push_back({"GIF screen of 16384×16384", gif_tiny_frames(16384, 16384, 1), 100, 16384, 16384, BUDGET, "", 1,
                     1});
        c.push_back({"WebP declaring 16384×16384", webp_declaring(16384, 16384), 100, 16384, 16384, BUDGET,
                     "cannot decode the image", 1, 1});
        // libwebp composes on whole screens of its own, each larger than the working limit.
        c.push_back({"animated WebP of 16384×16384", webp_animated(16384, 16384, 2), 200, 16384, 16384, BUDGET,
                     "the image does not fit in the image memory budget: composing an animation of 16384×16384 pixels",
                     1, 1});
        c.push_back({"PNG header claiming 60000×60000", png_header_only(60000, 60000), 40, 60000, 60000, TOO_LARGE,
                     TOO_LARGE, 1, 1});
        return c;
    }();
    return all;
}

namespace {

Bytes svg_text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `count` copies of an element, each one pixel of a 1000-pixel-wide grid.
std::string svg_grid(size_t count, const char* open, const char* close) {
    std::string body;
    for (size_t i = 0; i < count; ++i)
        body += std::string(open) + "<rect x='" + std::to_string(i % 1000) + "' y='" + std::to_string(i / 1000) +
                "' width='1' height='1' fill='#08f'/>" + close;
    return body;
}

}  // namespace

const std::vector<HostileSvg>& svg_cases() {
    static const std::vector<HostileSvg> table = [] {
        const std::string ns = "<svg xmlns='http://www.w3.org/2000/svg' ";
        std::vector<HostileSvg> t;
        t.push_back({"an 8192-pixel blur over a document of 8192 x 8192",
                     svg_text(ns + "width='8192' height='8192'><filter id='b'><feGaussianBlur stdDeviation='8192'/>"
                                   "</filter><rect width='8192' height='8192' fill='#08f' filter='url(#b)'/></svg>"),
                     0});
        t.push_back({"100,000 rectangles", svg_text(ns + "width='1000' height='100'>" + svg_grid(100000, "", "") + "</svg>"), 0});
        t.push_back({"100,000 opacity groups",
                     svg_text(ns + "width='1000' height='100'>" + svg_grid(100000, "<g opacity='0.5'>", "</g>") + "</svg>"), 0});
        t.push_back({"20,000 opacity groups over 2000 x 2000",
                     svg_text(ns + "width='2000' height='2000'>" + svg_grid(20000, "<g opacity='0.5'>", "</g>") + "</svg>"), 0});
        return t;
    }();
    return table;
}

namespace {

uint64_t peak_of(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

std::vector<long> svg_helpers() {
    std::vector<long> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (long pid = 0; children >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "kiv-svg-helper") found.push_back(pid);
        }
    }
    return found;
}

}  // namespace

uint64_t svg_helper_peak(const std::function<void()>& work) {
    uint64_t peak = 0;
    std::thread run([&] {
        work();
        // The thread's helper lives as long as the thread: its children are that helper.
        std::ifstream children("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/children");
        long pid = 0;
        if (children >> pid) peak = peak_of(pid);
    });
    run.join();
    return peak;
}

void reset_svg_helper_peaks() {
    for (long pid : svg_helpers()) std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

uint64_t svg_helpers_peak() {
    uint64_t peak = 0;
    for (long pid : svg_helpers()) peak = std::max(peak, peak_of(pid));
    return peak;
}

void reset_peak() {
    // Freed memory goes back to the system first, so that a decode reusing it shows in the peak.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

uint64_t status_bytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stoull(line.substr(n + 1)) * 1024;
    return 0;
}

bool peak_resettable() {
    {
        std::vector<uint8_t> spike(64 << 20, 1);
        volatile uint8_t keep = spike[spike.size() / 2];
        (void)keep;
    }
    reset_peak();
    return status_bytes("VmHWM:") < status_bytes("VmRSS:") + (32 << 20);
}

}  // namespace kiv_platform_macos::testing::hostile
