#include "kiv-core/geometry/folds.h"

#include "kiv-core/css/number.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::geometry {
namespace {

std::string one_decimal(float v) { return css::format_f32(std::round(v * 10.0f) / 10.0f); }

}  // namespace

std::string column_track(std::optional<float> live_width, std::optional<float> stored_width, float min_width) {
    std::optional<float> width = live_width ? live_width : stored_width;
    if (!width) return "minmax(" + one_decimal(min_width) + "px,1fr)";
    return one_decimal(std::max(*width, min_width)) + "px";
}

std::vector<std::pair<Bounds<Points>, std::pair<uint32_t, uint32_t>>> reading_order(
    const std::vector<std::pair<Bounds<Points>, std::pair<uint32_t, uint32_t>>>& entries) {
    std::vector<std::pair<Bounds<Points>, std::pair<uint32_t, uint32_t>>> out;
    for (const auto& e : entries) {
        if (e.second.first < e.second.second) out.push_back(e);
    }
    return out;
}

}  // namespace kiv_core::geometry
