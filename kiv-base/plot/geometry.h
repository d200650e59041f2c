#pragma once
// The rules that turn a plot's props, its laid-out size and what its marks registered into the
// geometry every mark and plot component draws with: the inset pair, the category and row axes,
// the category lists, the three axis maps, the aligned domains of the two value axes and the row
// positions. The plot's memos call these with what they read; each is pure.

#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/values.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace kiv_base::plot::geometry {

using scale::AxisMap;
using scale::Domain;

// Room labels need around the plotting area: above and below it, and left and right of it.
struct Insets {
    float top = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    bool operator==(const Insets&) const = default;
};

// The larger of each component over all requests; a NaN never wins.
Insets inset_pair(std::span<const Insets> requests);

// Where a request for room is counted from.
enum class InsetKind : uint8_t {
    // Past the ends of the value ranges, inside the plotting area: a vertical axis's end labels and
    // a mark's labels. Counted from the plotting area's edges, so they keep off the labels of an
    // axis beyond those edges.
    Inside,
    // Outside the plotting area: an axis's labels. The plotting area (and the axes at its edges)
    // moves in by the largest of these.
    Outside,
};

struct InsetRequest {
    InsetKind kind = InsetKind::Inside;
    Insets insets;
};

// The room the requests together leave: `area` is where the plotting area's edges stand (the
// largest outside requests), `range` where the ends of the value ranges do (the area's edges and
// the largest inside request on each side beyond them).
struct Room {
    Insets area;
    Insets range;
    bool operator==(const Room&) const = default;
};
Room room_of(std::span<const InsetRequest> requests);

// The axis that carries band categories: x for a band x scale, else y for a band y scale.
std::optional<Axis> category_axis(const std::optional<scale::Scale>& x_scale,
                                  const std::optional<scale::Scale>& y_scale);
// The axis rows are laid out along.
Axis row_axis(std::optional<Axis> category_axis);

// A band scale's own categories, else those the cell marks give; none for other scales.
Shared<SharedString> categories_of(const std::optional<scale::Scale>& scale,
                                   const Shared<SharedString>& from_cells);

// What the x map reads, each only as far as its rule needs: the x values' extent and the series
// extent are asked for lazily.
struct XInputs {
    float width = 0.0f;
    size_t rows = 0;
    const std::optional<scale::Scale>* x_scale = nullptr;
    const std::optional<scale::Scale>* y_scale = nullptr;
    Shared<SharedString> categories;
    // The x axis runs from `left` to the width less `right`.
    Insets insets;
    std::function<std::optional<Domain>()> x_values_extent;
    std::function<std::optional<Domain>()> series_extent;
};
AxisMap x_map(const XInputs& in);

struct YInputs {
    float height = 0.0f;
    // A linear map runs between these ends; a point or band map over `area`.
    Insets insets;
    Insets area;
    size_t rows = 0;
    const std::optional<scale::Scale>* y_scale = nullptr;
    Shared<SharedString> categories;
    std::optional<scale::Aligned> aligned;
    std::function<std::optional<Domain>()> series_extent;
};
AxisMap y_map(const YInputs& in);

struct Y2Inputs {
    float height = 0.0f;
    Insets insets;
    const std::optional<scale::LinearScale>* y2_scale = nullptr;
    std::optional<scale::Aligned> aligned;
    std::function<std::optional<Domain>()> series_extent;
};
AxisMap y2_map(const Y2Inputs& in);

// The tick count of aligned value axes: a tick about every 32 points, 2 to 10.
size_t aligned_count(float height, Insets insets);

// Whether both value axes may be aligned: alignment on, automatic domains, a linear (or absent) y
// scale.
bool may_align(bool align_ticks, const std::optional<scale::Scale>& y_scale,
               const std::optional<scale::LinearScale>& y2_scale);

// How row positions run: all finite and never decreasing, never increasing, or neither.
enum class RowOrder : uint8_t { Ascending, Descending, Unordered };
RowOrder order_of(std::span<const float> positions);

// The row nearest to a coordinate over the row positions: non-finite entries skipped, the lower
// index on equal distance; none without a finite entry. Ordered positions (as `order_of` found
// them, once per change of the positions) are bisected, others scanned.
std::optional<size_t> nearest_row(std::span<const float> positions, float at, RowOrder order);
inline std::optional<size_t> nearest_row(std::span<const float> positions, float at) {
    return nearest_row(positions, at, order_of(positions));
}

}  // namespace kiv_base::plot::geometry
