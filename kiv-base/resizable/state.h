#pragma once
// The sizes of a row of panels that share one length, and the redistribution a resize at one handle
// makes: the panel before the handle takes the size asked of it, within its limits, and the panels
// around it pay for it or receive what it gives up, each down to its own minimum. Fixed panels keep
// their size when the shared length changes and are passed over by all but the handle's neighbours.

#include "kiv-core/geometry/shapes.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace kiv_base::resizable::state {

using kiv_core::geometry::Axis;

inline constexpr float DEFAULT_MIN = 100.0f;
inline constexpr float NO_MAX = std::numeric_limits<float>::max();

struct ResizablePanelState {
    // The size last committed for the panel.
    std::optional<float> size;
    // The size its owner asked for last.
    std::optional<float> requested;
    float min = DEFAULT_MIN;
    float max = NO_MAX;
    // `requested` changed and has not yet reached the sizes.
    bool changed = false;
    bool fixed = false;
    bool operator==(const ResizablePanelState&) const = default;
};

struct ResizableState {
    std::optional<size_t> active_handle;
    std::vector<ResizablePanelState> panels;
    // One per panel, always as many as `panels`.
    std::vector<float> sizes;
    // The length the panels share; 0 until set.
    float container_size = 0;
    Axis axis = Axis::Horizontal;

    // Grows or cuts the rows to `count` (new rows at 100 points) and fits them to the container.
    void sync_panels_count(Axis axis, size_t count);
    // Asks the panel before `handle` to become `size`, taking the room from its neighbours or
    // giving it to them.
    void resize_panel_at_handle(size_t handle, float size);
    // Scales the flexible panels so that all of them fill the container; fixed ones keep their size.
    void adjust_to_container_size();
};

}  // namespace kiv_base::resizable::state
