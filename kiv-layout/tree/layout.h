#pragma once
// The stored result of laying one box out, before any snapping to device pixels. Locations are
// relative to the parent's border box; sizes are border-box sizes.

#include "kiv-layout/geometry.h"

#include <cstdint>

namespace kiv_layout {

struct Layout {
    // Paint order among siblings (the child's position in its parent's list).
    uint32_t order = 0;
    Point<float> location;
    Size<float> size;
    // Room taken by scroll bars inside the border box (vertical bar width, horizontal bar height).
    Size<float> scrollbar_size;
    Rect<float> border;
    Rect<float> padding;
    Rect<float> margin;
    // Extents of the content measured from the box's own origin: `left`/`right` are the smallest and
    // largest x reached by the content (children's margin boxes and the padding), `top`/`bottom` the
    // same vertically. They exceed the size when content overflows.
    Rect<float> content_extents;

    bool operator==(const Layout&) const = default;

    float content_box_width() const {
        return size.width - padding.left - padding.right - border.left - border.right;
    }
    float content_box_height() const {
        return size.height - padding.top - padding.bottom - border.top - border.bottom;
    }
};

}  // namespace kiv_layout
