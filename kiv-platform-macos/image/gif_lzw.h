// The pixel data of one GIF frame: its LZW codes read from the data sub-blocks and expanded row by row.
// A code's string is copied from where the same string was written before, so a frame costs about a
// copy of its pixels whatever its strings' lengths (a flat million-pixel frame compresses to a few
// thousand codes of up to four thousand pixels each, which a code-by-code walk pays for pixel by pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kiv_platform_macos::image::formats {

// Called with each row of colour indices as it completes, in the order the rows are stored (interlaced
// frames give their passes in turn); false stops the frame.
using GifRowSink = std::function<bool(uint32_t row, const uint8_t* indices)>;

// Decodes the frame of `width` × `height` pixels whose data starts at `at` in `bytes`: at the minimum
// code size byte, followed by the data sub-blocks and their terminator. Gives the offset just past the
// terminator, or nothing when the data breaks off, holds a code the table does not hold, ends (by its
// end code or by its sub-blocks) before every pixel is given, or the sink stops. Minimum code sizes
// outside 2..8 give nothing too. Rows handed on before it gives nothing are right: the codes they came
// from were sound.
// The decoder keeps its buffers from frame to frame.
class GifFrameDecoder {
public:
    std::optional<size_t> decode(std::span<const uint8_t> bytes, size_t at, uint32_t width, uint32_t height,
                                 const GifRowSink& sink);

private:
    std::vector<uint8_t> m_written, m_line;
};

}  // namespace kiv_platform_macos::image::formats
