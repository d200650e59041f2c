#pragma once
// What a treemap draws: one spot per laid-out node, with the key its cell is matched by when the
// chart moves from one layout to the next, and the interpolation between two poses (matched cells
// move and mix their colours, entering ones grow from their centres, leaving ones shrink into
// theirs).

#include "kiv-base/plot/treemap/layout.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/color/color.h"

#include <cstddef>
#include <optional>

namespace kiv_base::plot::treemap::pose {

struct Spot {
    SharedString key;         // the row's id, or its index in decimal without ids
    SharedString class_name;  // the row's leaf or group class
    size_t row = 0;
    layout::Rect rect;
    size_t depth = 0;
    size_t slot = 0;          // the position in `Layout::tops` of the top-level node above
    size_t first = 0, last = 0;
    std::optional<kiv_core::color::Hsla> color;
    float band = 0;
    bool group = false;
    bool operator==(const Spot&) const = default;

    // A copy with the rectangle scaled by `t` about its centre.
    Spot scaled(float t) const;
};

// The per-row lists the spots read; an absent list is none.
struct SpotSources {
    Shared<SharedString> ids;
    Shared<std::optional<kiv_core::color::Hsla>> colors;
    Shared<std::optional<kiv_core::color::Hsla>> shades;
    Shared<SharedString> leaf_classes;
    Shared<SharedString> group_classes;
};

struct TreemapPose {
    Shared<Spot> spots = share<Spot>({});
    bool operator==(const TreemapPose& o) const { return same_values(spots, o.spots); }

    // One spot per node of the layout, in node order.
    static TreemapPose of(const layout::Layout& layout, const SpotSources& sources);
    // The pose at progress `t` from `from` to `to`: `to`'s spots, then those of `from` that leave.
    static TreemapPose lerp(const TreemapPose& from, const TreemapPose& to, float t);
};

inline TreemapPose lerp(const TreemapPose& from, const TreemapPose& to, float t) {
    return TreemapPose::lerp(from, to, t);
}

}  // namespace kiv_base::plot::treemap::pose
