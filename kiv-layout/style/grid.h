#pragma once
// Grid values of the style record: track sizing functions, track templates with repetitions and line
// names, placements of items, and named template areas (CSS Grid Layout Level 1, sections 7 and 8).

#include <cstdint>
#include <string>
#include <vector>

namespace kiv_layout {

enum class MinTrackKind : uint8_t { Auto = 0, MinContent = 1, MaxContent = 2, Points = 3, Percent = 4 };

// The minimum of a track sizing function; `value` holds points or the fraction of a percentage.
struct MinTrackSize {
    MinTrackKind kind = MinTrackKind::Auto;
    float value = 0.0f;

    static constexpr MinTrackSize automatic() { return {MinTrackKind::Auto, 0.0f}; }
    static constexpr MinTrackSize min_content() { return {MinTrackKind::MinContent, 0.0f}; }
    static constexpr MinTrackSize max_content() { return {MinTrackKind::MaxContent, 0.0f}; }
    static constexpr MinTrackSize points(float v) { return {MinTrackKind::Points, v}; }
    static constexpr MinTrackSize percent(float fraction) { return {MinTrackKind::Percent, fraction}; }
    bool operator==(const MinTrackSize&) const = default;
};

enum class MaxTrackKind : uint8_t {
    Auto = 0,
    MinContent = 1,
    MaxContent = 2,
    Points = 3,
    Percent = 4,
    Fraction = 5,           // `value` fr
    FitContentPoints = 6,   // fit-content(`value` points)
    FitContentPercent = 7,  // fit-content(`value` as a fraction)
};

// The maximum of a track sizing function.
struct MaxTrackSize {
    MaxTrackKind kind = MaxTrackKind::Auto;
    float value = 0.0f;

    static constexpr MaxTrackSize automatic() { return {MaxTrackKind::Auto, 0.0f}; }
    static constexpr MaxTrackSize min_content() { return {MaxTrackKind::MinContent, 0.0f}; }
    static constexpr MaxTrackSize max_content() { return {MaxTrackKind::MaxContent, 0.0f}; }
    static constexpr MaxTrackSize points(float v) { return {MaxTrackKind::Points, v}; }
    static constexpr MaxTrackSize percent(float fraction) { return {MaxTrackKind::Percent, fraction}; }
    static constexpr MaxTrackSize fr(float factor) { return {MaxTrackKind::Fraction, factor}; }
    static constexpr MaxTrackSize fit_content_points(float v) { return {MaxTrackKind::FitContentPoints, v}; }
    static constexpr MaxTrackSize fit_content_percent(float fraction) {
        return {MaxTrackKind::FitContentPercent, fraction};
    }
    bool operator==(const MaxTrackSize&) const = default;
};

// A track sizing function: minmax(min, max). A plain `100px` is (100, 100), `1fr` is (auto, 1fr),
// `fit-content(x)` is (auto, fit-content(x)).
struct TrackSize {
    MinTrackSize min;
    MaxTrackSize max;

    static constexpr TrackSize points(float v) { return {MinTrackSize::points(v), MaxTrackSize::points(v)}; }
    static constexpr TrackSize percent(float f) {
        return {MinTrackSize::percent(f), MaxTrackSize::percent(f)};
    }
    static constexpr TrackSize fr(float factor) {
        return {MinTrackSize::automatic(), MaxTrackSize::fr(factor)};
    }
    static constexpr TrackSize automatic() { return {MinTrackSize::automatic(), MaxTrackSize::automatic()}; }
    static constexpr TrackSize min_content() {
        return {MinTrackSize::min_content(), MaxTrackSize::min_content()};
    }
    static constexpr TrackSize max_content() {
        return {MinTrackSize::max_content(), MaxTrackSize::max_content()};
    }
    static constexpr TrackSize minmax(MinTrackSize lo, MaxTrackSize hi) { return {lo, hi}; }
    bool operator==(const TrackSize&) const = default;
};

// Names of the grid lines in one gap between tracks.
using LineNames = std::vector<std::string>;

enum class RepeatKind : uint8_t { Count = 0, AutoFill = 1, AutoFit = 2 };

// repeat(count | auto-fill | auto-fit, tracks). `line_names` is empty (no names) or has one group per
// gap inside the repetition: tracks.size() + 1 groups.
struct GridRepeat {
    RepeatKind kind = RepeatKind::Count;
    uint16_t count = 1;  // used when `kind` is Count: 1..65535
    std::vector<TrackSize> tracks;
    std::vector<LineNames> line_names;
    bool operator==(const GridRepeat&) const = default;
};

// One entry of a track list: a single track or a repetition.
struct GridTemplateComponent {
    bool is_repeat = false;
    TrackSize track;    // when !is_repeat
    GridRepeat repeat;  // when is_repeat

    static GridTemplateComponent single(TrackSize t) { return {false, t, {}}; }
    static GridTemplateComponent repetition(GridRepeat r) { return {true, {}, std::move(r)}; }
    bool operator==(const GridTemplateComponent&) const = default;
};

// grid-template-columns / grid-template-rows. `line_names` is empty (no names anywhere) or has one
// group per gap: the group before the first component, then one after each (components + 1 groups).
struct GridTemplate {
    std::vector<GridTemplateComponent> tracks;
    std::vector<LineNames> line_names;

    bool empty() const { return tracks.empty(); }
    bool operator==(const GridTemplate&) const = default;
};

enum class GridPlacementKind : uint8_t { Auto = 0, Line = 1, NamedLine = 2, Span = 3, NamedSpan = 4 };

// grid-row-start and its siblings: auto, a line number (never 0; negative counts from the end), a
// named line (number 0 = the first line of that name), a span of tracks, or a span to a named line.
struct GridPlacement {
    GridPlacementKind kind = GridPlacementKind::Auto;
    int32_t number = 0;  // line number (signed 16-bit), span count (1..65535), or the nth named line
    std::string name;    // named variants only

    static GridPlacement automatic() { return {}; }
    static GridPlacement line(int32_t n) { return {GridPlacementKind::Line, n, {}}; }
    static GridPlacement named_line(std::string name, int32_t n = 0) {
        return {GridPlacementKind::NamedLine, n, std::move(name)};
    }
    static GridPlacement span(int32_t n) { return {GridPlacementKind::Span, n, {}}; }
    static GridPlacement named_span(std::string name, int32_t n = 1) {
        return {GridPlacementKind::NamedSpan, n, std::move(name)};
    }
    bool is_auto() const { return kind == GridPlacementKind::Auto; }
    bool is_span() const { return kind == GridPlacementKind::Span || kind == GridPlacementKind::NamedSpan; }
    bool operator==(const GridPlacement&) const = default;
};

// A named area of grid-template-areas, in 1-based line numbers; the end lines are exclusive.
// An area `a` also names the lines `a-start` and `a-end` in both axes.
struct GridTemplateArea {
    std::string name;
    uint16_t row_start = 1;
    uint16_t row_end = 2;
    uint16_t column_start = 1;
    uint16_t column_end = 2;
    bool operator==(const GridTemplateArea&) const = default;
};

}  // namespace kiv_layout
