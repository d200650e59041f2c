#pragma once
// Image bytes held in memory: the one value in which encoded image bytes travel through the system
// (what the loader reads, what the disk cache returns, what pictures are decoded from, what scripts
// and blobs hand over as file or image content), optionally with decoded RGBA pixels. Immutable and
// shared: copies share the bytes and the pixels, never copy them, and the counts are atomic so the
// bytes may be handed to other threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_core::image {

class ImageData {
public:
    // Decoded pixels: four bytes per pixel (red, green, blue, alpha not premultiplied), row after row.
    struct Pixels {
        uint32_t width = 0, height = 0;
        std::span<const uint8_t> rgba;
    };

    // Empty data.
    ImageData() = default;
    // Takes the vector over; nothing is copied.
    static ImageData from(std::vector<uint8_t> bytes) {
        auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        const std::span<const uint8_t> view(owned->data(), owned->size());
        return ImageData(std::move(owned), view);
    }
    // Bytes another owner keeps: `view` stays valid while `owner` lives, and is never written to.
    static ImageData shared(std::shared_ptr<const void> owner, std::span<const uint8_t> view) {
        return ImageData(std::move(owner), view);
    }
    // Decoded pixels in rows of 4 × width bytes; the encoded bytes stay empty.
    static ImageData rgba(std::vector<uint8_t> pixels, uint32_t width, uint32_t height) {
        ImageData d;
        d.m_rgba = std::make_shared<const Rgba>(Rgba{std::move(pixels), width, height});
        return d;
    }

    std::span<const uint8_t> bytes() const { return m_view; }
    size_t size() const { return m_view.size(); }
    bool empty() const { return m_view.empty(); }
    // Whether two values share the same bytes (not merely equal bytes).
    bool same_bytes(const ImageData& other) const { return m_owner == other.m_owner && m_view.data() == other.m_view.data(); }
    // The pixels, when the data carries decoded pixels.
    std::optional<Pixels> rgba() const {
        if (!m_rgba) return std::nullopt;
        return Pixels{m_rgba->width, m_rgba->height, {m_rgba->pixels.data(), m_rgba->pixels.size()}};
    }
    // "ImageData(<w>x<h> RGBA)" or "ImageData(<n> bytes)".
    std::string debug() const {
        if (m_rgba) return "ImageData(" + std::to_string(m_rgba->width) + "x" + std::to_string(m_rgba->height) + " RGBA)";
        return "ImageData(" + std::to_string(size()) + " bytes)";
    }

private:
    struct Rgba {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
    };
    ImageData(std::shared_ptr<const void> owner, std::span<const uint8_t> view)
        : m_owner(std::move(owner)), m_view(view) {}

    std::shared_ptr<const void> m_owner;
    std::span<const uint8_t> m_view;
    std::shared_ptr<const Rgba> m_rgba;
};

}  // namespace kiv_core::image
