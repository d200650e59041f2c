#pragma once
// A frame read back from the GPU into memory: 8-bit RGBA (or BGRA) pixels in rows padded to
// `bytes_per_row`, as the copy out of the texture left them.

#include <cstdint>
#include <span>
#include <vector>

namespace kiv_engine::shader {

struct Frame {
    std::vector<uint8_t> pixels;
    uint64_t number = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_row = 0;

    // The rows without their padding: the bytes cut into chunks of `bytes_per_row` (at least 1), the
    // first `height` chunks, each cut to width × 4 bytes.
    std::vector<std::span<const uint8_t>> rows() const;
    // The rows packed tightly one after another.
    std::vector<uint8_t> packed() const;
};

}  // namespace kiv_engine::shader
