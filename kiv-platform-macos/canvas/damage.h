#pragma once
// The conservative bounds scan over a canvas drawing's operations: run with the slots an animation
// changed, it gives the area those changes can repaint (before and after); run with an overlay
// split, it gives what the animated tail paints. Both only ever err on the large side.

#include "kiv-core/canvas/bounds.h"
#include "kiv-core/canvas/damage.h"
#include "kiv-platform-macos/canvas/replay.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv_platform_macos::canvas {

using kiv_core::canvas::Bounds;
using kiv_core::canvas::Damage;
using kiv_core::canvas::PathBounds;

// Which arguments a scan treats as changed, and which painting operations it counts.
struct DependsRule {
    // Slots whose values changed: an argument reading one of them depends.
    std::span<const uint16_t> changed;
    // Set for an overlay scan: nothing depends, and exactly the painting operations at or after this
    // index count.
    std::optional<size_t> painted_after;

    static DependsRule on(std::span<const uint16_t> changed) { return {changed, std::nullopt}; }
    static DependsRule after(size_t split) { return {{}, split}; }
    bool depends(const Num& n) const;
};

struct DamageScan {
    // The union of what the counted operations paint; `everything` when that cannot be bounded.
    struct Result {
        bool everything = false;
        Bounds bounds;
    };
    // `painted`, when given, is set in the same walk to the union of what every operation paints,
    // as `DependsRule::after(0)` would give it; it is left empty when the scan stops early.
    static Result scan(const std::vector<CanvasOp>& ops, const Slots& slots, const DependsRule& rule,
                       std::vector<kiv_core::canvas::damage::State>& stack, std::optional<Result>* painted = nullptr);
    // The redraw a result asks for: grown by 2 points and rounded out to whole points.
    static Damage damage(const Result& result);
};

// Adds a path operation, mapped by the transform, to the bounds of the path being built.
void add_path_bounds(PathBounds& bounds, const PathOp& op, const kiv_core::canvas::Affine2& t, const Slots& slots);
// Whether any number of a path operation depends.
bool path_op_dep(const PathOp& op, const DependsRule& rule);
// How far a stroke reaches beyond its path under the state's transform and line settings.
float stroke_margin(const kiv_core::canvas::damage::State& state);

}  // namespace kiv_platform_macos::canvas
