#include "kiv-engine/shader/frame.h"

#include <algorithm>

namespace kiv_engine::shader {

std::vector<std::span<const uint8_t>> Frame::rows() const {
    std::vector<std::span<const uint8_t>> out;
    const size_t stride = std::max<size_t>(bytes_per_row, 1);
    const size_t tight = size_t(width) * 4;
    for (size_t start = 0; start < pixels.size() && out.size() < height; start += stride) {
        const size_t chunk = std::min(stride, pixels.size() - start);
        out.emplace_back(pixels.data() + start, std::min(chunk, tight));
    }
    return out;
}

std::vector<uint8_t> Frame::packed() const {
    std::vector<uint8_t> out;
    out.reserve(size_t(width) * 4 * height);
    for (auto row : rows()) out.insert(out.end(), row.begin(), row.end());
    return out;
}

}  // namespace kiv_engine::shader
