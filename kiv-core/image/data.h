#pragma once
// Image bytes held in memory: the one value in which encoded image bytes travel through the system
// (what scripts and blobs hand over as file or image content). Immutable and shared: copies share
// the bytes, and the count is atomic so the bytes may be handed to other threads.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kiv_core::image {

class ImageData {
public:
    // Empty data.
    ImageData() = default;
    static ImageData from(std::vector<uint8_t> bytes) {
        ImageData d;
        d.m_bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return d;
    }
    std::span<const uint8_t> bytes() const {
        if (!m_bytes) return {};
        return {m_bytes->data(), m_bytes->size()};
    }
    size_t size() const { return m_bytes ? m_bytes->size() : 0; }
    bool empty() const { return size() == 0; }
    // Whether two values share the same bytes (not merely equal bytes).
    bool same_bytes(const ImageData& other) const { return m_bytes == other.m_bytes; }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
};

}  // namespace kiv_core::image
