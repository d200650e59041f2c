// WebP through libwebp, in premultiplied pixels in the byte order of our images. A still picture decodes
// straight into its image, so that a file too short for the size it claims costs little more than its
// header; an animation goes through libwebp's animation decoder, which composes every frame on a canvas
// of its own.

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <cstring>

namespace kiv_platform_macos::image::formats {

using kiv_host::canvas::Image;

static_assert(std::endian::native == std::endian::little, "premultiplied BGRA bytes are an ARGB32 word here");

std::optional<Header> probe_webp(std::span<const uint8_t> bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
    Header h;
    h.width = uint32_t(std::max(features.width, 0));
    h.height = uint32_t(std::max(features.height, 0));
    h.frames = features.has_animation ? 0 : 1;
    if (features.has_animation) {
        WebPData data{bytes.data(), bytes.size()};
        if (WebPDemuxer* demux = WebPDemux(&data)) {
            h.width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
            h.height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
            h.frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
            WebPDemuxDelete(demux);
        }
    }
    return h;
}

namespace {

// Wanted smaller, a still is scaled by the decoder as it decodes, so only the small picture is held.
tl::expected<std::vector<Frame>, std::string> read_still_webp(std::span<const uint8_t> bytes, uint32_t width,
                                                              uint32_t height, uint32_t longest) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return tl::unexpected(std::string("cannot decode the image"));
    if (const Size fit = fit_longest(width, height, longest); fit.width != width || fit.height != height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = int(fit.width);
        config.options.scaled_height = int(fit.height);
        width = fit.width;
        height = fit.height;
    }
    auto image = std::make_shared<Image>(int(width), int(height));
    if (uint32_t(image->width()) != width || uint32_t(image->height()) != height)
        return tl::unexpected(std::string("cannot decode the image"));
    image->flush();
    config.options.use_threads = 0;
    config.output.colorspace = MODE_bgrA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(image->row(0));
    config.output.u.RGBA.stride = image->stride();
    config.output.u.RGBA.size = size_t(image->stride()) * height;
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return tl::unexpected(std::string("cannot decode the image"));
    image->mark_dirty();
    return std::vector<Frame>{{image, std::nullopt}};
}

}  // namespace

tl::expected<std::vector<Frame>, std::string> read_webp(std::span<const uint8_t> bytes, uint32_t max_frames,
                                                        uint32_t longest) {
    auto header = probe_webp(bytes);
    if (!header) return tl::unexpected(std::string("cannot decode the image"));
    if (auto e = too_large(header->width, header->height)) return tl::unexpected(*e);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK && !features.has_animation)
        return read_still_webp(bytes, header->width, header->height, longest);
    // Every frame kept is a whole canvas: the count is checked before the decoder makes its canvases.
    const Size kept = fit_longest(header->width, header->height, longest);
    if (auto e = frames_too_large(std::min(header->frames, max_frames), kept.width, kept.height))
        return tl::unexpected(*e);
    // libwebp composes every frame on whole canvases of its own (this one and the last), and each is
    // copied out of them: a canvas beyond the working limit is not made.
    if (auto e = screen_over_budget(header->width, header->height, 3)) return tl::unexpected(*e);
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return tl::unexpected(std::string("cannot decode the image"));
    options.color_mode = MODE_bgrA;
    options.use_threads = 0;
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return tl::unexpected(std::string("cannot decode the image"));
    WebPAnimInfo info;
    std::vector<Frame> out;
    if (WebPAnimDecoderGetInfo(decoder, &info) && !too_large(info.canvas_width, info.canvas_height) &&
        !screen_over_budget(info.canvas_width, info.canvas_height, 3)) {
        const uint32_t W = info.canvas_width, H = info.canvas_height;
        auto screen = std::make_shared<Image>(int(W), int(H));
        int previous = 0;
        while (uint32_t(screen->width()) == W && out.size() < max_frames && WebPAnimDecoderHasMoreFrames(decoder)) {
            uint8_t* pixels = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
            screen->flush();
            for (uint32_t y = 0; y < H; ++y) std::memcpy(screen->row(int(y)), pixels + size_t(y) * W * 4, size_t(W) * 4);
            screen->mark_dirty();
            auto image = scaled(*screen, kept);
            if (!image) break;
            out.push_back({image, info.frame_count > 1 ? std::optional<double>((timestamp - previous) / 1000.0)
                                                       : std::nullopt});
            previous = timestamp;
        }
    }
    WebPAnimDecoderDelete(decoder);
    if (out.empty()) return tl::unexpected(std::string("cannot decode the image"));
    return out;
}

}  // namespace kiv_platform_macos::image::formats
