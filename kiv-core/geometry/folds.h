#pragma once
// Small geometry folds the editors use to turn their measurements into element inputs.

#include "kiv-core/geometry/shapes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::geometry {

// A rich-text table column as a grid track: the live width while the column is being resized, else
// its stored width, raised to its minimum, as "{}px"; a column without a width is
// "minmax({min}px,1fr)". Widths are rounded to one decimal, halves away from zero.
std::string column_track(std::optional<float> live_width, std::optional<float> stored_width, float min_width);

// The (bounds, range) entries with a non-empty range, in order.
std::vector<std::pair<Bounds<Points>, std::pair<uint32_t, uint32_t>>> reading_order(
    const std::vector<std::pair<Bounds<Points>, std::pair<uint32_t, uint32_t>>>& entries);

}  // namespace kiv_core::geometry
