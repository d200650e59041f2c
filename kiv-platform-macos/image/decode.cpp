#include "kiv-platform-macos/image/decode.h"

#include "kiv-core/log/log.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/image/svg.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kiv_platform_macos::image {

using kiv_host::canvas::Image;
namespace f = formats;

std::optional<std::string> too_large(uint64_t width, uint64_t height) {
    if (width <= MAX_SIDE && height <= MAX_SIDE && width * height <= MAX_PIXELS) return std::nullopt;
    return fmt::format("the image is too large: {}×{} pixels (at most {} a side and {} in all)", width, height, MAX_SIDE,
                       MAX_PIXELS);
}

namespace formats {

Format sniff(std::span<const uint8_t> b) {
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return Format::Png;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
    if (b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
        return Format::Gif;
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return Format::WebP;
    return Format::Unknown;
}

std::optional<Header> probe(Format format, std::span<const uint8_t> bytes) {
    switch (format) {
    case Format::Png: return probe_png(bytes);
    case Format::Jpeg: return probe_jpeg(bytes);
    case Format::Gif: return probe_gif(bytes);
    case Format::WebP: return probe_webp(bytes);
    default: return std::nullopt;
    }
}

tl::expected<std::vector<Frame>, std::string> read(Format format, std::span<const uint8_t> bytes, uint32_t max_frames,
                                                   uint32_t longest) {
    switch (format) {
    case Format::Png: return read_png(bytes, max_frames, longest);
    case Format::Jpeg: return read_jpeg(bytes, longest);
    case Format::Gif: return read_gif(bytes, max_frames, longest);
    case Format::WebP: return read_webp(bytes, max_frames, longest);
    default: return tl::unexpected(std::string("not an image ImageIO can read"));
    }
}

std::optional<std::string> frames_too_large(uint64_t frames, uint32_t width, uint32_t height) {
    const uint64_t screen = uint64_t(width) * height;
    if (frames <= 1 || screen == 0 || frames <= MAX_PIXELS / screen) return std::nullopt;
    return fmt::format("the animation is too large: {} frames of {}×{} pixels (at most {} pixels in all frames)",
                       frames, width, height, MAX_PIXELS);
}

Size fit_longest(uint32_t width, uint32_t height, uint32_t longest) {
    const uint32_t side = std::max(width, height);
    if (longest == 0 || side <= longest) return {width, height};
    const double k = double(longest) / side;
    return {std::max(1u, uint32_t(std::lround(width * k))), std::max(1u, uint32_t(std::lround(height * k)))};
}

std::shared_ptr<Image> from_straight_rgba(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride) {
    auto image = std::make_shared<Image>(int(width), int(height));
    if (uint32_t(image->width()) != width || uint32_t(image->height()) != height) return nullptr;
    image->flush();
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t* row = image->row(int(y));
        const uint8_t* p = pixels + size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            const uint32_t a = p[3];
            auto pm = [&](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
        }
    }
    image->mark_dirty();
    return image;
}

}  // namespace formats

std::shared_ptr<Image> rgba_image(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
    if (uint64_t(width) * height * 4 > pixels.size() || too_large(width, height)) return nullptr;
    auto image = std::make_shared<Image>(int(width), int(height));
    image->flush();
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t* row = image->row(int(y));
        const uint8_t* p = pixels.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x, p += 4)
            row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    image->mark_dirty();
    return image;
}

SourceSize source_size(std::span<const uint8_t> bytes) {
    auto header = f::probe(f::sniff(bytes), bytes);
    if (!header) return {};
    if (header->orientation >= 5 && header->orientation <= 8) return {header->height, header->width};
    return {header->width, header->height};
}

namespace {

Picture single(std::shared_ptr<Image> frame, Natural natural, double duration) {
    Picture p;
    p.frames = std::make_shared<const std::vector<kiv_host::canvas::ImageRef>>(
        std::vector<kiv_host::canvas::ImageRef>{std::move(frame)});
    p.times = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 1.0});
    p.duration = duration;
    p.natural = natural;
    return p;
}

Decoded finish(Picture picture) {
    Decoded d;
    d.natural = picture.natural;
    d.cost = Picture::cost(picture);
    d.picture = std::move(picture);
    return d;
}

// The image drawn at `size`: the picture's own size fitted to the longest side wanted, worked out from
// the picture rather than from what a reader returned, which may already be smaller than the picture.
std::shared_ptr<Image> shrink(const std::shared_ptr<Image>& image, f::Size size) {
    const auto [nw, nh] = size;
    if (int(nw) >= image->width() && int(nh) >= image->height()) return image;
    auto out = std::make_shared<Image>(int(nw), int(nh));
    kiv_host::canvas::Canvas2D c(*out);
    c.set_composite(kiv_host::canvas::Composite::Copy);
    c.draw_image(*image, {0, 0, double(nw), double(nh)});
    out->flush();
    return out;
}

// How many frames of an animation fit in the image memory budget, each charged as a frame of
// width × height pixels is: at most `count`. Worked out before any pixel buffer exists, since a few
// bytes can declare hundreds of large frames.
uint32_t frames_within(uint32_t count, uint32_t width, uint32_t height, uint64_t limit) {
    const uint64_t frame = f::frames_cost(width, height, 1);
    if (count <= 1 || frame == 0) return count;
    const uint64_t fit = std::max<uint64_t>(limit / frame, 1);
    if (fit >= count) return count;
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        kiv_core::log::info("kiv::image", "an animation of {}×{} pixels keeps its first {} of {} frames in the image "
                                          "memory budget of {} bytes",
                            width, height, fit, count, limit);
    return uint32_t(fit);
}

// A frame's delay in hundredths of a second: anything under 0.02 s (or none) shows for 0.1 s.
uint32_t hundredths(std::optional<double> delay) {
    if (!delay || !(*delay >= 0.02)) return 10;
    return uint32_t(std::min(std::round(*delay * 100), 4294967295.0));
}

}  // namespace

tl::expected<Decoded, std::string> decode(const ImageData& data, const Target& target) {
    if (const auto pixels = data.rgba()) {
        if (auto e = too_large(pixels->width, pixels->height)) return tl::unexpected(*e);
        if (auto e = f::over_budget(pixels->width, pixels->height)) return tl::unexpected(*e);
        if (uint64_t(pixels->width) * pixels->height * 4 > pixels->rgba.size())
            return tl::unexpected(std::string("cannot make a CGImage"));
        auto image = f::from_straight_rgba(pixels->rgba.data(), pixels->width, pixels->height, size_t(pixels->width) * 4);
        if (!image) return tl::unexpected(std::string("cannot make a CGImage"));
        return finish(single(image, Natural::pixels(pixels->width, pixels->height), 0));
    }
    const std::span<const uint8_t> bytes = data.bytes();
    if (svg::sniff(bytes)) {
        auto raster = svg::rasterize(bytes, target.longest);
        if (!raster) return tl::unexpected(raster.error());
        return finish(single(raster->image, Natural::svg(raster->width, raster->height), 0));
    }
    const f::Format format = f::sniff(bytes);
    auto header = f::probe(format, bytes);
    if (format == f::Format::Unknown || !header) return tl::unexpected(std::string("not an image ImageIO can read"));
    // Refused before any pixel is decoded: sizes past the limits, and pictures whose kept size would
    // cost more of the image memory budget than there is.
    if (auto e = too_large(header->width, header->height)) return tl::unexpected(*e);
    SourceSize size = source_size(bytes);
    const f::Size kept = f::fit_longest(size.width, size.height, target.longest);
    if (auto e = f::over_budget(kept.width, kept.height)) return tl::unexpected(*e);

    uint32_t count = 1;
    if (!target.still) count = header->frames == 0 ? MAX_FRAMES : std::min(header->frames, MAX_FRAMES);
    count = frames_within(count, kept.width, kept.height, f::budget_limit());
    auto frames = f::read(format, bytes, std::max(count, 1u), target.longest);
    if (!frames) return tl::unexpected(frames.error());
    if (frames->empty()) return tl::unexpected(std::string("cannot decode the image"));

    std::vector<kiv_host::canvas::ImageRef> images;
    std::vector<uint32_t> delays;
    for (auto& frame : *frames) {
        auto image = frame.image;
        const uint32_t w = size.width ? size.width : uint32_t(image->width());
        const uint32_t h = size.height ? size.height : uint32_t(image->height());
        images.push_back(target.longest ? shrink(image, f::fit_longest(w, h, target.longest)) : image);
        delays.push_back(count > 1 ? hundredths(frame.delay) : 1);
    }
    if (size.width == 0 || size.height == 0) size = {uint32_t(images[0]->width()), uint32_t(images[0]->height())};
    uint64_t total = 0;
    for (uint32_t d : delays) total += d;
    std::vector<double> times;
    uint64_t before = 0;
    for (uint32_t d : delays) {
        times.push_back(total > 0 ? double(before) / double(total) : 0.0);
        before += d;
    }
    times.push_back(1.0);
    Picture p;
    p.frames = std::make_shared<const std::vector<kiv_host::canvas::ImageRef>>(std::move(images));
    p.times = std::make_shared<const std::vector<double>>(std::move(times));
    p.duration = double(total) / 100.0;
    p.natural = Natural::pixels(size.width, size.height);
    return finish(std::move(p));
}

}  // namespace kiv_platform_macos::image
