// The editor view's arithmetic.

#include "kiv-base/editor/view/geometry.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::editor::view {

uint32_t digit_count(uint64_t n) {
    uint32_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

float number_column_width(bool line_numbers, float digit_width, uint64_t lines) {
    if (!line_numbers) return 0.0f;
    const uint32_t digits = std::max<uint32_t>(2, digit_count(std::max<uint64_t>(lines, 1)));
    const float w = std::ceil(digit_width * static_cast<float>(digits));
    return std::isfinite(w) && w > 0 ? w : 0.0f;
}

bool gutter_shown(bool line_numbers, bool folding, float marks_width) {
    return line_numbers || folding || (!std::isnan(marks_width) && marks_width > 0);
}

std::optional<size_t> line_number_hit(float x, float y, float marks_width, float number_width, bool line_numbers,
                                      float row_height, size_t row_count) {
    const float in_numbers = x - marks_width;
    if (!(in_numbers >= 0)) return std::nullopt;
    if (!line_numbers) return std::nullopt;
    if (!(in_numbers < number_width)) return std::nullopt;
    double row = std::floor(static_cast<double>(y) / static_cast<double>(row_height));
    if (!(row >= 0)) row = 0;  // negative or not a number
    if (row >= static_cast<double>(row_count)) return std::nullopt;
    return static_cast<size_t>(row);
}

float round_points(float x) { return std::round(x); }

FoldMarkerSizes fold_marker_sizes(float fold_width) {
    FoldMarkerSizes s;
    s.box = round_points(0.7f * fold_width);
    s.chevron = round_points(0.3f * fold_width);
    s.shift = round_points(s.chevron * 1.4142135f * 0.25f);
    return s;
}

namespace {

float editor_geometry_clamp(float v, float low, float high, float fallback) {
    if (std::isnan(v)) return fallback;
    return std::clamp(v, low, high);
}

}  // namespace

float scroll_beyond_height(BeyondKind kind, uint32_t rows, bool sized, float viewport_height, float row_height) {
    if (sized) return 0.0f;
    switch (kind) {
        case BeyondKind::Off: return 0.0f;
        case BeyondKind::Viewport: {
            const float e = viewport_height - row_height;
            return std::isnan(e) ? 0.0f : std::max(e, 0.0f);
        }
        case BeyondKind::Rows: break;
    }
    return row_height * static_cast<float>(std::min(rows, SCROLL_BEYOND_MAX_ROWS));
}

float content_height(size_t row_count, float row_height, float extra) {
    const float rows = static_cast<float>(static_cast<double>(row_count) * static_cast<double>(row_height));
    return std::max(rows, row_height) + extra;
}

float used_font_size(float points) { return editor_geometry_clamp(points, 1.0f, 512.0f, 13.0f); }
float used_line_height(float points) { return editor_geometry_clamp(points, 1.0f, 1024.0f, 20.0f); }
float used_gutter_decorations_width(float points) { return editor_geometry_clamp(points, 0.0f, 256.0f, 3.0f); }
uint32_t used_tab_size(uint32_t columns) { return std::clamp<uint32_t>(columns, 1, 16); }
double used_inline_completion_delay(double ms) { return std::isnan(ms) || ms < 0 ? 0.0 : ms; }

RulerPlace ruler_place_in(float track, float content, float row_height, size_t start, size_t end) {
    const double n = end > start ? static_cast<double>(end - start) : 0.0;
    double largest = 1.0;
    for (const float v : {content, track})
        if (!std::isnan(v)) largest = std::max(largest, static_cast<double>(v));
    const double scale = static_cast<double>(track) / largest;
    const double height = std::max(static_cast<double>(row_height) * n * scale, 6.0);
    double top = static_cast<double>(row_height) * static_cast<double>(start) * scale;
    top = std::min(top, std::max(static_cast<double>(track) - height, 0.0));
    return {static_cast<float>(top), static_cast<float>(height)};
}

RulerLane ruler_lane(std::optional<uint8_t> lane) {
    switch (lane.value_or(1)) {
        case 0: return {0.0f, 1.0f / 3.0f};
        case 2: return {2.0f / 3.0f, 1.0f / 3.0f};
        case 3: return {0.0f, 1.0f};
        default: return {1.0f / 3.0f, 1.0f / 3.0f};
    }
}

}  // namespace kiv_base::editor::view
