#include "kiv-core/image/memory.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/image/svg.h"
#include "image_support.h"

#include <gif_lib.h>
#include <png.h>

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstring>
#include <random>

namespace image = kiv_platform_macos::image;
namespace canvas = kiv_host::canvas;
using Bytes = std::vector<uint8_t>;
using namespace kiv_platform_macos::testing::png;
using kiv_platform_macos::testing::jpeg::jpeg_of;

namespace {

// ---- fixtures, made here so that each test shows what its file holds ----

std::shared_ptr<canvas::Image> solid(int w, int h, canvas::Color color) {
    auto img = std::make_shared<canvas::Image>(w, h);
    canvas::Canvas2D c(*img);
    c.set_fill_color(color);
    c.fill_rect({0, 0, double(w), double(h)});
    img->flush();
    return img;
}

Bytes png_of(const canvas::Image& img) { return *img.encode_png(); }

int write_gif(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// A GIF of `w`×`h` whose frames fill the screen with palette entry k % 2, each with its delay (cs).
Bytes gif_of(int w, int h, const std::vector<int>& delays, std::optional<std::pair<int, int>> frame_size = {}) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_gif, &error);
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 1, 0, map);
    auto [fw, fh] = frame_size.value_or(std::pair{w, h});
    std::vector<GifPixelType> line(static_cast<size_t>(fw));
    for (size_t k = 0; k < delays.size(); ++k) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, delays[k], NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, 0, 0, fw, fh, false, nullptr);
        std::fill(line.begin(), line.end(), GifPixelType(k % 2));
        for (int y = 0; y < fh; ++y) EGifPutLine(gif, line.data(), fw);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// A frame of its own size and place on a GIF's screen, drawn in one palette entry (0 red, 1 blue).
struct GifFrame {
    int x = 0, y = 0, w = 1, h = 1;
    int disposal = DISPOSAL_UNSPECIFIED;
    GifPixelType colour = 0;
};

Bytes gif_placed(int w, int h, const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_gif, &error);
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 1, 0, map);
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb{f.disposal, false, 10, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, false, nullptr);
        std::vector<GifPixelType> line(static_cast<size_t>(f.w), f.colour);
        for (int y = 0; y < f.h; ++y) EGifPutLine(gif, line.data(), f.w);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes webp_of(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 0;
        rgba[i + 1] = 200;
        rgba[i + 2] = 0;
        rgba[i + 3] = 255;
    }
    uint8_t* out = nullptr;
    size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

void put_le(Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void riff_chunk(Bytes& out, const char* tag, const Bytes& data) {
    out.insert(out.end(), tag, tag + 4);
    put_le(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

// An animated WebP of a `w`×`h` canvas whose `frames` frames are 1×1 pixels at its origin.
Bytes animated_webp_of(uint32_t w, uint32_t h, int frames) {
    const Bytes still = webp_of(1, 1);
    const Bytes image_chunk(still.begin() + 12, still.end());  // past "RIFF", its size and "WEBP"
    Bytes vp8x;
    put_le(vp8x, 0x02, 4);  // animated
    put_le(vp8x, w - 1, 3);
    put_le(vp8x, h - 1, 3);
    Bytes anim;
    put_le(anim, 0, 4);  // background
    put_le(anim, 0, 2);  // loops forever
    Bytes anmf;
    put_le(anmf, 0, 3);    // x / 2
    put_le(anmf, 0, 3);    // y / 2
    put_le(anmf, 0, 3);    // width - 1
    put_le(anmf, 0, 3);    // height - 1
    put_le(anmf, 100, 3);  // ms
    anmf.push_back(0);
    anmf.insert(anmf.end(), image_chunk.begin(), image_chunk.end());
    Bytes body = {'W', 'E', 'B', 'P'};
    riff_chunk(body, "VP8X", vp8x);
    riff_chunk(body, "ANIM", anim);
    for (int k = 0; k < frames; ++k) riff_chunk(body, "ANMF", anmf);
    Bytes out = {'R', 'I', 'F', 'F'};
    put_le(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A picture of `w`×`h` straight RGBA pixels: three bands (opaque red, clear, blue at half opacity)
// over the top half, a ramp of sixteen greys over the bottom half.
std::vector<uint8_t> banded(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            if (y >= h / 2) {
                const auto v = uint8_t(x * 15 / (w - 1) * 17);
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            } else if (x < w / 3) {
                p[0] = 255, p[3] = 255;
            } else if (x >= 2 * w / 3) {
                p[2] = 255, p[3] = 128;
            }
        }
    return px;
}

// `pixels` (straight RGBA) as a PNG of the given kind, written by libpng's own writer; interlaced when
// asked (the simplified writer has no interlacing, so that one goes through the row writer).
enum class PngKind { Rgba, Rgb, Grey, Rgba16, Palette, InterlacedRgba };

void append_png_bytes(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void flush_nothing(png_structp) {}

Bytes png_kind(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, PngKind kind) {
    Bytes out;
    if (kind == PngKind::InterlacedRgba) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_bytep> rows(h);
        for (uint32_t y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(rgba.data() + size_t(y) * w * 4);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    std::vector<uint8_t> pixels;
    std::vector<uint16_t> wide;
    const void* buffer = nullptr;
    std::vector<uint8_t> colours;
    switch (kind) {
    case PngKind::Rgb:
    case PngKind::Grey:
        image.format = kind == PngKind::Rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            if (kind == PngKind::Rgb) pixels.insert(pixels.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
            else pixels.push_back(uint8_t((rgba[i] + rgba[i + 1] + rgba[i + 2]) / 3));
        }
        buffer = pixels.data();
        break;
    case PngKind::Rgba16:
        // The simplified writer's 16-bit form is linear: a grey ramp then reads back lighter, so only
        // the opaque bands are compared for it.
        image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
        for (uint8_t v : rgba) wide.push_back(uint16_t(v * 257));
        buffer = wide.data();
        break;
    case PngKind::Palette:
        // A band picture has nineteen colours: they make the map.
        image.format = PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            size_t k = 0;
            while (k < colours.size() && std::memcmp(&colours[k], &rgba[i], 4) != 0) k += 4;
            if (k == colours.size()) colours.insert(colours.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 4);
            pixels.push_back(uint8_t(k / 4));
        }
        image.colormap_entries = uint32_t(colours.size() / 4);
        buffer = pixels.data();
        break;
    default:
        image.format = PNG_FORMAT_RGBA;
        buffer = rgba.data();
    }
    size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, buffer, 0, colours.empty() ? nullptr : colours.data());
    out.resize(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, buffer, 0,
                                          colours.empty() ? nullptr : colours.data()))
        << image.message;
    out.resize(size);
    return out;
}

image::Decoded decoded(const Bytes& bytes, image::Target target = {}) {
    auto d = image::decode(image::ImageData::from(bytes), target);
    EXPECT_TRUE(d) << (d ? "" : d.error());
    return d ? *d : image::Decoded{};
}

uint32_t argb(const image::Picture& p, size_t frame, int x, int y) {
    auto& img = (*p.frames)[frame];
    img->flush();
    return img->pixel(x, y);
}

std::string error_of(const Bytes& bytes, image::Target target = {}) {
    auto d = image::decode(image::ImageData::from(bytes), target);
    return d ? std::string("(decoded)") : d.error();
}

}  // namespace

TEST(Decode, RgbaPixelsArePremultipliedIntoOneStillFrame) {
    auto d = image::decode(image::ImageData::rgba({255, 0, 0, 128}, 1, 1), {});
    ASSERT_TRUE(d);
    EXPECT_EQ(argb(d->picture, 0, 0, 0), 0x80800000u);
    EXPECT_EQ(*d->picture.times, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(d->picture.duration, 0);
    EXPECT_EQ(d->natural, image::Natural::pixels(1, 1));
    EXPECT_EQ(d->cost, image::Picture::cost(d->picture));
    EXPECT_EQ(d->cost % (2 * image::page_size()), 0u);
}

TEST(Decode, AStillPngHasOneFrameOfOneHundredth) {
    auto d = decoded(png_of(*solid(6, 4, {0, 1, 0, 1})));
    EXPECT_EQ(d.picture.frame_count(), 1u);
    EXPECT_EQ(*d.picture.times, (std::vector<double>{0.0, 1.0}));
    EXPECT_DOUBLE_EQ(d.picture.duration, 0.01);
    EXPECT_EQ(d.natural, image::Natural::pixels(6, 4));
    EXPECT_EQ(argb(d.picture, 0, 3, 2), 0xFF00FF00u);
}

TEST(Decode, ApngFramesAreComposedWithTheirDelaysAndDisposal) {
    std::vector<ApngFrame> frames = {
        {raw(4, 4, 255, 0, 0), 0, 0, 5, 100, 0, 0},       // red screen, 0.05 s
        {raw(2, 2, 0, 0, 255), 2, 2, 0, 0, 1, 0},         // blue corner, no delay, cleared after
        {raw(2, 2, 0, 255, 0, 128), 0, 0, 3, 200, 0, 1},  // half green over red, 0.015 s
    };
    auto d = decoded(apng_of(4, 4, frames));
    ASSERT_EQ(d.picture.frame_count(), 3u);
    EXPECT_EQ(argb(d.picture, 1, 3, 3), 0xFF0000FFu);
    EXPECT_EQ(argb(d.picture, 1, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(argb(d.picture, 2, 3, 3), 0u);  // the blue corner was disposed to transparent
    const uint32_t over = argb(d.picture, 2, 0, 0);
    EXPECT_EQ(over >> 24, 255u);
    EXPECT_NEAR(int((over >> 16) & 255), 127, 2);
    EXPECT_NEAR(int((over >> 8) & 255), 128, 2);
    // 5, 10, 10 hundredths
    EXPECT_EQ(*d.picture.times, (std::vector<double>{0.0, 0.2, 0.6, 1.0}));
    EXPECT_DOUBLE_EQ(d.picture.duration, 0.25);
    auto still = decoded(apng_of(4, 4, frames), {0, true});
    EXPECT_EQ(still.picture.frame_count(), 1u);
}

TEST(Decode, GifDelaysUnderTwoHundredthsShowForATenth) {
    auto d = decoded(gif_of(3, 2, {5, 0, 1}));
    ASSERT_EQ(d.picture.frame_count(), 3u);
    EXPECT_EQ(*d.picture.times, (std::vector<double>{0.0, 0.2, 0.6, 1.0}));
    EXPECT_DOUBLE_EQ(d.picture.duration, 0.25);
    EXPECT_EQ(argb(d.picture, 0, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(argb(d.picture, 1, 2, 1), 0xFF0000FFu);
    EXPECT_EQ(decoded(gif_of(3, 2, {5, 0, 1}), {0, true}).picture.frame_count(), 1u);
}

TEST(Decode, DisposalPutsBackOnlyTheFramesOwnRectangle) {
    // On a 6×4 screen: all blue; a red 2×2 at (1, 1) put back to what was before it; a red dot at (4, 2)
    // cleared to transparent; a red dot at (5, 3).
    struct Format {
        const char* name;
        Bytes file;
    };
    const Format files[] = {
        {"gif", gif_placed(6, 4,
                           {{0, 0, 6, 4, DISPOSAL_UNSPECIFIED, 1},
                            {1, 1, 2, 2, DISPOSE_PREVIOUS, 0},
                            {4, 2, 1, 1, DISPOSE_BACKGROUND, 0},
                            {5, 3, 1, 1, DISPOSAL_UNSPECIFIED, 0}})},
        {"apng", apng_of(6, 4,
                         {{raw(6, 4, 0, 0, 255), 0, 0, 1, 10, 0, 0},
                          {raw(2, 2, 255, 0, 0), 1, 1, 1, 10, 2, 0},
                          {raw(1, 1, 255, 0, 0), 4, 2, 1, 10, 1, 0},
                          {raw(1, 1, 255, 0, 0), 5, 3, 1, 10, 0, 0}})},
    };
    constexpr uint32_t RED = 0xFFFF0000u, BLUE = 0xFF0000FFu;
    for (const Format& format : files) {
        SCOPED_TRACE(format.name);
        auto d = decoded(format.file);
        ASSERT_EQ(d.picture.frame_count(), 4u);
        EXPECT_EQ(argb(d.picture, 1, 1, 1), RED);
        EXPECT_EQ(argb(d.picture, 1, 2, 2), RED);
        EXPECT_EQ(argb(d.picture, 1, 3, 3), BLUE);
        EXPECT_EQ(argb(d.picture, 2, 1, 1), BLUE);
        EXPECT_EQ(argb(d.picture, 2, 2, 2), BLUE);
        EXPECT_EQ(argb(d.picture, 2, 4, 2), RED);
        EXPECT_EQ(argb(d.picture, 3, 4, 2), 0u);
        EXPECT_EQ(argb(d.picture, 3, 5, 3), RED);
        EXPECT_EQ(argb(d.picture, 3, 0, 0), BLUE);
    }
}

TEST(Decode, AnimationsWhoseScreensTogetherPassThePixelLimitAreRefusedBeforeDecoding) {
    // A few bytes each: two 1×1 frames on the largest screen allowed. At the natural size one such frame
    // alone is more than the image memory budget holds; for a thumbnail the GIF and the animated PNG are
    // composed at the kept size, while libwebp would compose on whole screens of its own.
    const std::string limit = std::to_string(kiv_core::image::memory::budget()->limit());
    const std::string over_budget = "the image does not fit in the image memory budget: 16384×16384 pixels take "
                                    "2147483648 bytes (at most " + limit + ")";
    const std::string screens = "the image does not fit in the image memory budget: composing an animation of "
                                "16384×16384 pixels takes 3221225472 bytes (at most " +
                                std::to_string(kiv_core::image::memory::budget()->limit() / 4) + ")";
    struct Format {
        const char* name;
        Bytes file;
        std::string thumbnail_error;
    };
    const Format files[] = {
        {"gif", gif_placed(16384, 16384, {{0, 0, 1, 1}, {0, 0, 1, 1}}), ""},
        {"apng", apng_of(16384, 16384, {{raw(1, 1, 255, 0, 0)}, {raw(1, 1, 0, 0, 255)}}), ""},
        {"webp", animated_webp_of(16384, 16384, 2), screens},
    };
    for (const Format& format : files) {
        SCOPED_TRACE(format.name);
        EXPECT_LT(format.file.size(), 200u);
        EXPECT_EQ(error_of(format.file), over_budget);
        if (!format.thumbnail_error.empty()) {
            EXPECT_EQ(error_of(format.file, {64, false}), format.thumbnail_error);
            continue;
        }
        const auto small = decoded(format.file, {64, false});
        ASSERT_EQ(small.picture.frame_count(), 2u);
        EXPECT_EQ(small.picture.first()->width(), 64);
        EXPECT_EQ(small.natural, image::Natural::pixels(16384, 16384));
    }
    // The limit on all frames' pixels, for frames of the size they are kept at: two frames of half the
    // largest screen fit, three do not.
    namespace formats = kiv_platform_macos::image::formats;
    EXPECT_FALSE(formats::frames_too_large(2, 16384, 8192));
    EXPECT_TRUE(formats::frames_too_large(3, 16384, 8192));
    EXPECT_FALSE(formats::frames_too_large(image::MAX_FRAMES, 100, 100));
}

TEST(Decode, TinyFilesClaimingSixtyThousandPixelsASideAreRefused) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", ihdr_of(60000, 60000));
    // Start of image, then a baseline frame header of three components.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0xEA, 0x60, 0xEA, 0x60, 3,  //
                  1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 0xFF, 0xD9};
    struct Format {
        const char* name;
        Bytes file;
    };
    const Format files[] = {
        {"png", png},
        {"jpeg", jpeg},
        {"gif", gif_placed(60000, 60000, {{0, 0, 1, 1}})},
        {"webp", animated_webp_of(60000, 60000, 1)},
    };
    const std::string refused = "the image is too large: 60000×60000 pixels";
    for (const Format& format : files) {
        SCOPED_TRACE(format.name);
        EXPECT_LT(format.file.size(), 100u);
        EXPECT_EQ(image::source_size(format.file), (image::SourceSize{60000, 60000}));
        for (image::Target target : {image::Target{0, false}, image::Target{64, true}})
            EXPECT_EQ(error_of(format.file, target).substr(0, refused.size()), refused);
    }
}

// Every frame of an animation is held whole until the picture is made: a long animation of large
// frames keeps only the frames whose cost (twice their bytes) fits in the image memory budget, however
// few bytes declare it.
TEST(Decode, LongAnimationsOfLargeFramesStopAtTheMemoryBudget) {
    const uint64_t limit = kiv_core::image::memory::budget()->limit();
    const uint32_t side = 2048;
    const uint64_t frame = uint64_t(side) * side * 4;
    const uint64_t fit = limit / (2 * frame);
    ASSERT_GT(fit, 1u);
    ASSERT_LT(fit, 40u);
    struct Format {
        const char* name;
        Bytes file;
    };
    std::vector<GifFrame> gif_frames(40, GifFrame{0, 0, 1, 1});
    // An animated PNG's first frame is its default image and covers the canvas.
    std::vector<ApngFrame> apng_frames(40, ApngFrame{raw(1, 1, 255, 0, 0)});
    apng_frames[0] = ApngFrame{raw(side, side, 0, 0, 255)};
    const Format files[] = {
        {"gif", gif_placed(side, side, gif_frames)},
        {"apng", apng_of(side, side, apng_frames)},
        {"webp", animated_webp_of(side, side, 40)},
    };
    for (const Format& format : files) {
        SCOPED_TRACE(format.name);
        auto d = decoded(format.file);
        EXPECT_EQ(d.picture.frame_count(), fit);
        EXPECT_LE(d.cost, limit);
        // A still of the same file is one frame.
        EXPECT_EQ(decoded(format.file, {0, true}).picture.frame_count(), 1u);
    }
}

// An animation wanted small is composed on a screen of about the size its frames are kept at: each kept
// frame shows what the whole frame shrunk shows, disposals included (a frame put back, a frame cleared).
TEST(Decode, AnimationsWantedSmallAreComposedAtTheSizeTheyAreKept) {
    const Bytes gif = gif_placed(400, 200,
                                 {{0, 0, 400, 200, DISPOSAL_UNSPECIFIED, 0},
                                  {0, 0, 200, 100, DISPOSE_PREVIOUS, 1},
                                  {300, 100, 100, 100, DISPOSE_BACKGROUND, 1},
                                  {0, 0, 1, 1, DISPOSAL_UNSPECIFIED, 0}});
    const auto whole = decoded(gif);
    ASSERT_EQ(whole.picture.frame_count(), 4u);
    for (uint32_t longest : {40u, 120u}) {
        SCOPED_TRACE(longest);
        const auto small = decoded(gif, {longest, false});
        ASSERT_EQ(small.picture.frame_count(), 4u);
        EXPECT_LE(small.cost, whole.cost / 8);
        for (size_t f = 0; f < 4; ++f) {
            SCOPED_TRACE(f);
            const auto& got = *(*small.picture.frames)[f];
            ASSERT_EQ(got.width(), int(longest));
            ASSERT_EQ(got.height(), int(longest / 2));
            const auto& full = *(*whole.picture.frames)[f];
            // The middle of each quarter of the screen, where every frame is one colour.
            for (auto [fx, fy] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 3}, std::pair{7, 3}}) {
                const uint32_t a = got.pixel(got.width() * fx / 8, got.height() * fy / 4);
                const uint32_t b = full.pixel(full.width() * fx / 8, full.height() * fy / 4);
                EXPECT_EQ(a, b) << fx << "," << fy << std::hex << " got " << a << " whole " << b;
            }
        }
    }
}

TEST(Decode, AnimationsStopAtSixHundredFrames) {
    auto d = decoded(gif_of(1, 1, std::vector<int>(1000, 2)));
    EXPECT_EQ(d.picture.frame_count(), image::MAX_FRAMES);
}

TEST(Decode, JpegDecodesAtTheTargetSizeAndKeepsItsNaturalSize) {
    auto d = decoded(jpeg_of(2000, 1500), {512, false});
    EXPECT_EQ(d.picture.first()->width(), 512);
    EXPECT_EQ(d.picture.first()->height(), 384);
    EXPECT_EQ(d.natural, image::Natural::pixels(2000, 1500));
    // Never larger than the source.
    auto small = decoded(jpeg_of(40, 30), {512, false});
    EXPECT_EQ(small.picture.first()->width(), 40);
}

// A still PNG or WebP wanted much smaller than it is decodes small as it is read (a PNG a row at a
// time, a WebP scaled by its decoder): the thumbnail has the size the shrink gives and the colours of
// the picture decoded whole and shrunk.
TEST(Decode, StillsWantedSmallAreShrunkAsTheyAreReadToThePictureTheWholeDecodeGives) {
    const uint32_t W = 601, H = 300;  // not a multiple of the step: the last column and row cover less
    const auto rgba = banded(W, H);
    struct Case {
        const char* name;
        Bytes file;
        bool ramp;  // whether the grey ramp reads as written
    };
    std::vector<Case> cases = {
        {"RGBA", png_kind(rgba, W, H, PngKind::Rgba), true},
        {"RGB", png_kind(rgba, W, H, PngKind::Rgb), true},
        {"grey", png_kind(rgba, W, H, PngKind::Grey), true},
        {"16-bit linear RGBA", png_kind(rgba, W, H, PngKind::Rgba16), false},
        {"palette with transparency", png_kind(rgba, W, H, PngKind::Palette), true},
        {"interlaced RGBA (decoded whole)", png_kind(rgba, W, H, PngKind::InterlacedRgba), true},
    };
    uint8_t* webp = nullptr;
    const size_t webp_size = WebPEncodeLosslessRGBA(rgba.data(), int(W), int(H), int(W) * 4, &webp);
    cases.push_back({"lossless WebP", Bytes(webp, webp + webp_size), true});
    WebPFree(webp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = decoded(c.file);
        ASSERT_EQ(whole.picture.first()->width(), int(W));
        // 100 and 150 average every pixel; 30 and 7 are past the step where a few spread pixels stand for
        // each.
        for (uint32_t longest : {100u, 150u, 30u, 7u}) {
            SCOPED_TRACE(longest);
            const auto small = decoded(c.file, {longest, true});
            EXPECT_EQ(small.natural, image::Natural::pixels(W, H));
            const auto fit = image::formats::fit_longest(W, H, longest);
            const auto& got = *small.picture.first();
            ASSERT_EQ(got.width(), int(fit.width));
            ASSERT_EQ(got.height(), int(fit.height));
            // The whole picture shrunk in one step, for comparison.
            canvas::Image expected(int(fit.width), int(fit.height));
            canvas::Canvas2D draw(expected);
            draw.set_composite(canvas::Composite::Copy);
            draw.draw_image(*whole.picture.first(), {0, 0, double(fit.width), double(fit.height)});
            expected.flush();
            got.flush();
            // Where the picture is one colour around a pixel (its edges are straight across or down), the
            // two agree to a step or two of each channel.
            const int reach = 2 * int(W / fit.width) + 4;
            const auto source = [&](int x, int y) {
                uint32_t v;
                std::memcpy(&v, &rgba[(size_t(std::clamp(y, 0, int(H) - 1)) * W + size_t(std::clamp(x, 0, int(W) - 1))) * 4], 4);
                return v;
            };
            const auto uniform = [&](int sx, int sy) {
                for (int d = -reach; d <= reach; ++d)
                    if (source(sx + d, sy) != source(sx, sy) || source(sx, sy + d) != source(sx, sy)) return false;
                return true;
            };
            int compared = 0;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x) {
                    const int sx = int((uint64_t(x) * 2 + 1) * W / (2 * fit.width));
                    const int sy = int((uint64_t(y) * 2 + 1) * H / (2 * fit.height));
                    if (!uniform(sx, sy) || (!c.ramp && sy >= int(H / 2))) continue;
                    ++compared;
                    const uint32_t a = got.pixel(x, y), b = expected.pixel(x, y);
                    for (int shift = 0; shift < 32; shift += 8)
                        ASSERT_NEAR(int((a >> shift) & 255), int((b >> shift) & 255), 3)
                            << x << "," << y << std::hex << " got " << a << " whole " << b;
                }
            // At 7 pixels wide no pixel stands in one colour: only the size is checked there.
            if (longest >= 100) {
                EXPECT_GT(compared, 0) << "no pixel stood in one colour";
            }
        }
    }
}

TEST(Decode, JpegOrientationTurnsThePictureUpright) {
    // Stored 30 wide, 40 high, red on the left; orientation 6 turns it a quarter clockwise: red on top.
    auto bytes = jpeg_of(30, 40, 6);
    EXPECT_EQ(image::source_size(bytes), (image::SourceSize{40, 30}));
    auto d = decoded(bytes);
    EXPECT_EQ(d.natural, image::Natural::pixels(40, 30));
    ASSERT_EQ(d.picture.first()->width(), 40);
    ASSERT_EQ(d.picture.first()->height(), 30);
    auto top = argb(d.picture, 0, 20, 2), bottom = argb(d.picture, 0, 20, 27);
    EXPECT_GT((top >> 16) & 255, 200u);
    EXPECT_GT(bottom & 255, 200u);
}

// The picture turned upright for an EXIF orientation, pixel by pixel.
static std::shared_ptr<canvas::Image> turned_by(const canvas::Image& image, uint8_t o) {
    const uint32_t w = uint32_t(image.width()), h = uint32_t(image.height());
    const bool swap = o >= 5 && o <= 8;
    auto out = std::make_shared<canvas::Image>(int(swap ? h : w), int(swap ? w : h));
    image.flush();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto p = image::formats::upright(o, w, h, x, y);
            out->set_pixel(int(p.x), int(p.y), image.pixel(int(x), int(y)));
        }
    return out;
}

// A turned JPEG is turned as its rows are copied out, at the natural size and in a thumbnail alike: each
// gives the unturned file's picture turned by the EXIF table (the halves of red and blue land where the
// turn puts them).
TEST(Decode, TurnedJpegsAreTurnedAsTheyAreReadAtEverySize) {
    const int W = 96, H = 64;
    const auto plain = decoded(jpeg_of(W, H, 1));
    for (uint8_t o = 1; o <= 8; ++o) {
        SCOPED_TRACE(int(o));
        const auto turned = turned_by(*plain.picture.first(), o);
        const Bytes file = jpeg_of(W, H, o);
        for (uint32_t longest : {0u, 48u, 24u}) {
            SCOPED_TRACE(longest);
            const auto d = decoded(file, {longest, true});
            const auto& got = *d.picture.first();
            const auto fit = image::formats::fit_longest(uint32_t(turned->width()), uint32_t(turned->height()), longest);
            ASSERT_EQ(got.width(), int(fit.width));
            ASSERT_EQ(got.height(), int(fit.height));
            // Sampled a quarter of the way in from each corner, away from the line between the halves.
            for (auto [fx, fy] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 3}, std::pair{3, 3}}) {
                const uint32_t a = got.pixel(got.width() * fx / 4, got.height() * fy / 4);
                const uint32_t b = turned->pixel(turned->width() * fx / 4, turned->height() * fy / 4);
                EXPECT_EQ((a >> 16 & 255) > 128, (b >> 16 & 255) > 128) << fx << "," << fy;
                EXPECT_EQ((a & 255) > 128, (b & 255) > 128) << fx << "," << fy;
            }
        }
    }
}

TEST(Decode, OrientationsMapPixelsAsTheExifTableSays) {
    // A 2×1 image: A at (0,0), B at (1,0); 5 to 8 make it 1×2.
    struct Case {
        uint8_t o;
        uint32_t ax, ay;  // where A lands
        uint32_t bx, by;  // where B lands
    } cases[] = {{1, 0, 0, 1, 0}, {2, 1, 0, 0, 0}, {3, 1, 0, 0, 0}, {4, 0, 0, 1, 0},
                 {5, 0, 0, 0, 1}, {6, 0, 0, 0, 1}, {7, 0, 1, 0, 0}, {8, 0, 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.o));
        const auto a = image::formats::upright(c.o, 2, 1, 0, 0), b = image::formats::upright(c.o, 2, 1, 1, 0);
        EXPECT_EQ(std::pair(a.x, a.y), std::pair(c.ax, c.ay));
        EXPECT_EQ(std::pair(b.x, b.y), std::pair(c.bx, c.by));
    }
}

TEST(Decode, WebpAndSvgDecode) {
    auto w = decoded(webp_of(5, 3));
    EXPECT_EQ(w.natural, image::Natural::pixels(5, 3));
    EXPECT_EQ(argb(w.picture, 0, 4, 2), 0xFF00C800u);

    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">
        <rect width="20" height="10" fill="#0000ff"/></svg>)";
    Bytes bytes(svg.begin(), svg.end());
    auto s = decoded(bytes, {40, false});
    EXPECT_EQ(s.natural, image::Natural::svg(20, 10));
    EXPECT_EQ(s.picture.first()->width(), 40);
    EXPECT_EQ(s.picture.first()->height(), 20);
    EXPECT_EQ(argb(s.picture, 0, 20, 10), 0xFF0000FFu);
}

TEST(Decode, TextIsNoImage) {
    std::string text = "just some words";
    EXPECT_EQ(error_of(Bytes(text.begin(), text.end())), "not an image ImageIO can read");
    EXPECT_EQ(error_of({}), "not an image ImageIO can read");
}

TEST(Decode, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    const std::string too_large = "the image is too large";
    // A PNG header declaring 100000 × 10 pixels, with no data behind it.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put32(ihdr, 100000);
    put32(ihdr, 10);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    EXPECT_EQ(error_of(png).substr(0, too_large.size()), too_large);
    // A GIF screen of 20000 × 20000: within 16 bits a side, far beyond the pixel budget.
    Bytes gif = gif_of(2, 2, {1});
    gif[6] = gif[8] = uint8_t(20000 & 255);
    gif[7] = gif[9] = uint8_t(20000 >> 8);
    EXPECT_EQ(error_of(gif).substr(0, too_large.size()), too_large);
    EXPECT_EQ(error_of(gif, {64, false}).substr(0, too_large.size()), too_large);
    auto rgba = image::decode(image::ImageData::rgba({}, 20000, 20000), {});
    ASSERT_FALSE(rgba);
    EXPECT_EQ(rgba.error().substr(0, too_large.size()), too_large);
    EXPECT_FALSE(image::too_large(16384, 16384));
    EXPECT_TRUE(image::too_large(16385, 1));
}

TEST(Decode, TruncatedAndDamagedFilesNeverCrash) {
    std::vector<Bytes> files = {
        png_of(*solid(8, 8, {1, 0, 0, 1})),
        png_kind(banded(40, 24), 40, 24, PngKind::Rgba),
        apng_of(4, 4, {{raw(4, 4, 255, 0, 0)}, {raw(2, 2, 0, 0, 255), 1, 1}}),
        jpeg_of(16, 16, 6),
        gif_of(4, 4, {3, 4}),
        webp_of(4, 4),
    };
    // Whatever comes back is a clear error or a usable picture.
    auto sound = [](const Bytes& bytes, image::Target target) {
        auto d = image::decode(image::ImageData::from(bytes), target);
        if (!d) return !d.error().empty();
        return d->picture.frame_count() >= 1 && d->picture.first()->width() > 0 &&
               d->picture.times->size() == d->picture.frame_count() + 1;
    };
    std::mt19937 random(24);
    for (const Bytes& file : files) {
        for (size_t n = 0; n < file.size(); ++n) {
            EXPECT_TRUE(sound(Bytes(file.begin(), file.begin() + long(n)), {})) << n;
            EXPECT_TRUE(sound(Bytes(file.begin(), file.begin() + long(n)), {8, true})) << n;
        }
        for (int round = 0; round < 200; ++round) {
            Bytes damaged = file;
            for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] = uint8_t(random());
            EXPECT_TRUE(sound(damaged, {}));
            EXPECT_TRUE(sound(damaged, {8, false}));
        }
    }
}

TEST(Decode, ApngFramesOutsideTheCanvasEndTheAnimation) {
    auto bytes = apng_of(4, 4, {{raw(4, 4, 255, 0, 0)}, {raw(3, 3, 0, 0, 255), 2, 2}});
    auto d = decoded(bytes);
    EXPECT_EQ(d.picture.frame_count(), 1u);
}

TEST(Decode, GifFramesLargerThanTheScreenAreCutToIt) {
    auto d = decoded(gif_of(2, 2, {1}, std::pair{6, 6}));
    ASSERT_EQ(d.picture.frame_count(), 1u);
    EXPECT_EQ(d.picture.first()->width(), 2);
}
