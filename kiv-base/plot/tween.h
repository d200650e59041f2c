#pragma once
// The domain tween of one linear axis: when the axis's domain changes, the marks keep drawing
// with the new map and move through `p × scale + offset`, two animated nodes that carry them from
// where the shown domain puts a value to where the new one does, without work on the engine thread.

#include "kiv-base/plot/axis/scale.h"

#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/animated/timing.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"

#include <optional>
#include <utility>

namespace kiv_base::plot::tween {

struct Tween {
    kiv_core::element::reactive::Signal<bool> moving;
    // Start and span of the domain shown when the running tween began: the unit of the numbers below.
    kiv_core::element::reactive::Stored<std::pair<double, double>> base;
    kiv_core::element::reactive::Stored<std::optional<scale::Linear>> last;
    // Every shown start and width (in units of `base`) the running tweens may have reached: the
    // box around where each began and where each goes; {0} × {1} at rest.
    struct Reach {
        double start_lo = 0, start_hi = 0, width_lo = 1, width_hi = 1;
        bool operator==(const Reach&) const = default;
    };
    kiv_core::element::reactive::Stored<Reach> reach;
    kiv_core::element::animated::AnimatedValue shown_start, shown_end;
    kiv_core::element::animated::AnimatedValue target_start, target_span;
    kiv_core::element::animated::AnimatedValue range_start, range_span;
    // target_span / (shown_end − shown_start), and the matching offset; (1, 0) at rest.
    kiv_core::element::animated::AnimatedNode scale, offset;
    // Where the completion tasks run: the owner current when the tween was made.
    kiv_core::element::reactive::Owner owner;

    // At rest, under the current owner.
    static Tween make();

    // Follows a new axis map (only a linear one takes part) with the `update` timing: a changed
    // domain over the same pixel range animates; anything else jumps. A domain whose new ends in
    // units of the shown one fall outside 32-bit floats jumps too, and so does one whose transform
    // would leave them starting from anything the running tween may show now.
    void follow(const scale::AxisMap& map,
                const std::optional<kiv_core::element::animated::Timing>& timing) const;
    // Back to rest (identity transform) if moving.
    void rest() const;
};

}  // namespace kiv_base::plot::tween
