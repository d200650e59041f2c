#include "kiv-base/plot/treemap/label.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot::treemap::label {

namespace {

// A size of 0 or more; a negative one or one that is not a number is 0.
float treemap_label_size(float v) { return v > 0 ? v : 0.0f; }

}  // namespace

Region region_of(const pose::Spot& spot) {
    const auto& r = spot.rect;
    if (spot.group) return {r.x0, r.y0, r.x1, r.y0 + spot.band};
    return {r.x0, r.y0, r.x1, r.y1};
}

LabelBox box_of(const Region& target, const std::optional<Region>& previous) {
    const Region& from = previous ? *previous : target;
    LabelBox box;
    box.left = target.x0;
    box.top = target.y0;
    box.width = treemap_label_size(std::min(target.x1 - target.x0, from.x1 - from.x0));
    box.height = treemap_label_size(std::min(target.y1 - target.y0, from.y1 - from.y0));
    // std::min keeps its first argument when the other is not a number; a NaN either way is 0.
    if (std::isnan(target.x1 - target.x0) || std::isnan(from.x1 - from.x0)) box.width = 0;
    if (std::isnan(target.y1 - target.y0) || std::isnan(from.y1 - from.y0)) box.height = 0;
    if (previous) {
        // An offset that is not a finite number would move the label off any place: none then.
        box.dx = std::isfinite(from.x0 - target.x0) ? from.x0 - target.x0 : 0.0f;
        box.dy = std::isfinite(from.y0 - target.y0) ? from.y0 - target.y0 : 0.0f;
    }
    return box;
}

bool name_fits(float text_height, float width, float height) {
    if (!(text_height > 0) || !(text_height <= height + 0.5f)) return false;
    return std::isnan(width) || width >= 2 * text_height;
}

bool value_fits(float text_height, float value_width, float value_height, float width, float height) {
    if (!(value_height > 0) || !name_fits(text_height, width, height)) return false;
    return text_height + value_height <= height + 0.5f && (std::isnan(width) || value_width <= width + 0.5f);
}

}  // namespace kiv_base::plot::treemap::label
