// Decoding large pictures: 6000×4000 PNG, JPEG and WebP stills and a 100-frame 1000×1000 GIF, each
// for a 300-pixel-wide box (a thumbnail) and at full size, through the platform's decode function as
// image views reach it; and a 16-pixel SVG icon drawn at 48 pixels. Each case reports its time and
// `peak_bytes`: how far the resident set rose above where it stood before the decode (the kernel's
// high-water mark, reset before each run), and `picture_bytes`, what the decoded picture holds.
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/image/decode.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace image = kiv_platform_macos::image;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t W = 6000, H = 4000;

// A smooth picture with some detail, so that the encoders do real work.
std::vector<uint8_t> pixels(uint32_t w, uint32_t h, uint32_t seed = 0) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t((x + seed) * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x ^ y) + seed);
            p[3] = 255;
        }
    return px;
}

Bytes png_file() {
    kiv_host::canvas::Image img{int(W), int(H)};
    kiv_host::canvas::Canvas2D c(img);
    c.set_fill_color({0.2, 0.5, 0.8, 1});
    c.fill_rect({0, 0, double(W), double(H)});
    c.set_fill_color({0.9, 0.3, 0.1, 1});
    for (int i = 0; i < 200; ++i) c.fill_rect({double(i * 29), double(i * 19), 300, 120});
    img.flush();
    auto png = *img.encode_png();
    return {png.begin(), png.end()};
}

Bytes jpeg_file() {
    const auto px = pixels(W, H);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = W;
    cinfo.image_height = H;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < H) {
        JSAMPROW row = const_cast<JSAMPROW>(&px[size_t(cinfo.next_scanline) * W * 4]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

Bytes webp_file() {
    const auto px = pixels(W, H);
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGBA(px.data(), int(W), int(H), int(W) * 4, 80, &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

Bytes gif_file_with(int frames, int side, bool flat) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i / 2)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(gif, side, side, 8, 0, map);
    std::vector<GifByteType> line(static_cast<size_t>(side));
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 4;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, side, side, false, nullptr);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) line[size_t(x)] = GifByteType(flat ? (f * 37) & 255 : (x / 8 + y / 8 + f) & 255);
            EGifPutLine(gif, line.data(), side);
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

Bytes gif_file(int frames, int side) { return gif_file_with(frames, side, false); }

// A long animation as a few bytes a frame: every frame one colour over the whole screen, so each is
// LZW-compressed to about 1.7 kB while it still has a million pixels to decode. The frames are encoded
// once and repeated.
Bytes long_animation(int frames, int side) {
    const Bytes one = gif_file_with(1, side, true), two = gif_file_with(2, side, true);
    const Bytes frame(two.begin() + std::ptrdiff_t(one.size() - 1), two.end() - 1);
    Bytes out(one.begin(), one.end() - 1);
    out.reserve(out.size() + frame.size() * size_t(frames));
    for (int f = 1; f < frames; ++f) out.insert(out.end(), frame.begin(), frame.end());
    out.push_back(';');
    return out;
}

const Bytes& file_of(int kind) {
    static const Bytes files[] = {png_file(), jpeg_file(), webp_file(), gif_file(100, 1000)};
    return files[kind];
}

uint64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stoull(line.substr(n + 1));
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// kind: 0 PNG, 1 JPEG, 2 WebP, 3 GIF; longest: 0 for full size.
void Decode(benchmark::State& state) {
    const Bytes& file = file_of(int(state.range(0)));
    const auto longest = uint32_t(state.range(1));
    const auto data = image::ImageData::from(file);
    uint64_t peak = 0, picture = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        const uint64_t before = status_kib("VmRSS:");
        state.ResumeTiming();
        auto decoded = image::decode(data, {longest, false});
        state.PauseTiming();
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            break;
        }
        peak = std::max(peak, (status_kib("VmHWM:") - std::min(before, status_kib("VmHWM:"))) * 1024);
        picture = decoded->cost;
        decoded = tl::unexpected(std::string());
        state.ResumeTiming();
    }
    state.counters["peak_bytes"] = double(peak);
    state.counters["picture_bytes"] = double(picture);
}

// The wanted longest side for a 300-pixel-wide box: 6000×4000 gives 300×200; the GIF is square.
// A 64-pixel thumbnail of a 10,000-frame animation of 1000×1000 (about 17 MB): the picture keeps the
// first 600 frames.
void LongAnimationThumbnail(benchmark::State& state) {
    static const Bytes file = long_animation(10000, 1000);
    const auto data = image::ImageData::from(file);
    size_t frames = 0;
    for (auto _ : state) {
        auto decoded = image::decode(data, {64, false});
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            break;
        }
        frames = decoded->picture.frame_count();
    }
    state.counters["file_bytes"] = double(file.size());
    state.counters["frames"] = double(frames);
}
BENCHMARK(LongAnimationThumbnail)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(Decode)
    ->ArgsProduct({{0, 1, 2}, {300, 0}})
    ->Args({3, 300})
    ->Args({3, 0})
    ->ArgNames({"format", "longest"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void SvgIcon(benchmark::State& state) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                            "<circle cx='8' cy='8' r='6' fill='#36c'/><path d='M4 8h8M8 4v8' stroke='white'/></svg>";
    const auto data = image::ImageData::from({svg.begin(), svg.end()});
    for (auto _ : state) {
        auto decoded = image::decode(data, {48, true});
        if (!decoded) state.SkipWithError(decoded.error().c_str());
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(SvgIcon)->Unit(benchmark::kMillisecond);

}  // namespace
