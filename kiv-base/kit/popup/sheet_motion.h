#pragma once
// The slide of a sheet from an edge of the window: its elements are present while it is shown or
// sliding; on opening it sits off screen by the window's size until its first layout, then slides
// in by its own size over 280 ms (ease-out); on closing it slides out over 200 ms (ease-in) and goes.
// The translation and the backdrop's opacity are nodes of the core's animation graph, so a frame
// runs no component code. Completion callbacks act only while the generation is the one they
// started with.

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace kiv_base::popup {

using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::animated::AnimatedValue;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::ops::Placement;
using SheetSize = kiv_core::geometry::Size<kiv_core::geometry::Points>;

struct SheetMotion {
    Signal<bool> present;
    Signal<bool> settled;
    // Where the sheet sits when hidden, relative to where it sits when shown.
    Stored<std::pair<float, float>> offset;
    Stored<Placement> side;
    Stored<bool> awaiting_layout;
    Stored<std::optional<SheetSize>> size;
    Stored<bool> leaving;
    // Set by the owner after `make`: an opening takes the last laid-out size and comes in at once.
    Stored<bool> reuse_size;
    Stored<uint64_t> generation;
    // 0 hidden, 1 shown: the backdrop's opacity.
    AnimatedValue progress;
    AnimatedNode offset_x_node;
    AnimatedNode offset_y_node;
    // The finger's offset along the sheet's axis.
    AnimatedValue drag;
    AnimatedValue distance_x;
    AnimatedValue distance_y;

    // Follows `show_fn` and `side_fn` (tracked) from now on.
    static SheetMotion make(std::function<bool()> show_fn, std::function<Placement()> side_fn);

    void follow(bool show, Placement side) const;
    void come_in() const;
    // The sheet's element was laid out at this size.
    void laid_out(float width, float height) const;
    // Whether the sheet counts as there for the opening and closing reports: settled, or present
    // while sliding out.
    bool there() const;
};

// Where a sheet of that size sits hidden for a side: above, below, left of or right of its place.
std::pair<float, float> hidden_offset(Placement side, float width, float height);

}  // namespace kiv_base::popup
