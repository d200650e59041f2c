#pragma once
// Opaque one-colour fills of upright rectangles, written straight into the pixels of the image a
// drawing context draws on, each pixel left as cairo's own fill of each rectangle in turn leaves it:
// a chart of many thousand thin bars costs cairo a whole fill each (most of it the scan converter's
// setup), where a rectangle's coverage is only its overlap with each pixel. The fills are taken in
// batches: anything else drawn on the context must first `flush` what was taken.

#include "kiv-host/canvas/canvas.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_platform_macos::canvas {

class RectFills {
public:
    explicit RectFills(kiv_host::canvas::Canvas2D& context) : m_context(context) {}
    RectFills(const RectFills&) = delete;
    RectFills& operator=(const RectFills&) = delete;

    // Takes the fill of the rectangle between the corners (x0, y0) and (x1, y1), in the context's
    // current coordinates, in an opaque colour (0xAARRGGBB with alpha 255) laid over what is there.
    // False when this context's pixels cannot be written so (a turned transform, a clip that is not
    // whole pixels, a layer, a coordinate out of cairo's range): the caller fills it with cairo.
    bool add(double x0, double y0, double x1, double y1, uint32_t argb);
    // Writes the rectangles taken since the last flush, in order; the context may change after it.
    void flush() {
        if (!m_boxes.empty()) write();
        m_ready.reset();
    }

private:
    // A rectangle in the image's pixels in cairo's fixed point (1/256 of a pixel), min edges first.
    struct Box {
        int32_t x0, y0, x1, y1;
        uint32_t argb;
    };
    struct Clip {
        int x0, y0, x1, y1;
    };
    // Whether the context can take rectangles now, with the clip they are written through.
    bool ready();
    void write();

    kiv_host::canvas::Canvas2D& m_context;
    std::vector<Box> m_boxes;
    std::vector<Clip> m_clips;
    // The pixels of a batch of thin rectangles, column by column.
    std::vector<uint32_t> m_columns;
    std::optional<bool> m_ready;
    // The image's device offset, in whole pixels: boxes and clips are kept in the image's pixels.
    int32_t m_dx = 0, m_dy = 0;
};

}  // namespace kiv_platform_macos::canvas
