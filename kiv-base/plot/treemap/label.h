#pragma once
// The treemap's labels: where a cell's label box sits while the cells move (never larger than the
// cell it comes from or the one it goes to, sliding from the old place to the new), and whether a
// name and a value text fit in it.

#include "kiv-base/plot/treemap/pose.h"

#include <optional>

namespace kiv_base::plot::treemap::label {

// A label's region: a leaf's rectangle, a group's header band.
struct Region {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Region&) const = default;
};

Region region_of(const pose::Spot& spot);

// The label box over the target region: its top left, the smaller width and height of the two
// regions (0 when negative or not a number), and the offset of the previous region's top left
// from the target's, which the box is translated by, times one minus the pose's progress.
struct LabelBox {
    float left = 0, top = 0, width = 0, height = 0;
    float dx = 0, dy = 0;
    bool operator==(const LabelBox&) const = default;
};

// Without a previous region the target's is used: no offset, the target's size.
LabelBox box_of(const Region& target, const std::optional<Region>& previous);

// The name text of height `text_height` fits a container of `width` by `height`: a positive text
// height within the container's (half a point spare) and a width of at least twice the text's
// height (a width that is not a number passes).
bool name_fits(float text_height, float width, float height);

// The value text of `value_width` by `value_height` fits under a fitting name.
bool value_fits(float text_height, float value_width, float value_height, float width, float height);

}  // namespace kiv_base::plot::treemap::label
