#pragma once
// What a cell mark registers with its plot: the category names it puts on each axis and its
// values; the plot takes band categories and a value extent from them.

#include "kiv-base/plot/scale.h"
#include "kiv-base/plot/series.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv_base::plot::cell {

struct CellEntry {
    uint64_t id = 0;
    kiv_core::element::reactive::Signal<Shared<SharedString>> x;
    kiv_core::element::reactive::Signal<Shared<SharedString>> y;
    kiv_core::element::reactive::Signal<Shared<double>> values;
    bool operator==(const CellEntry& o) const { return id == o.id; }
};

// The smallest and largest finite value over every live entry's values.
std::optional<scale::Domain> cell_extent(std::span<const CellEntry> entries);

// Each row text's index in the band domain: the first equal entry (found through a hash of the
// domain, so a hundred thousand rows over a thousand categories stay one pass), none when no entry
// is equal; none for the whole list without texts or a domain.
std::optional<std::vector<std::optional<uint32_t>>> indices(const Shared<SharedString>& texts,
                                                            const Shared<SharedString>& domain);

// A cell's rectangle: in fractions of the plot for a spot, in points once placed.
struct CellRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    bool operator==(const CellRect&) const = default;
};

struct PlacedCell {
    CellRect rect;
    uint32_t row = 0;
    bool operator==(const PlacedCell&) const = default;
};

// Where band `index` of `count` lies over [start, start + extent], its drawn width capped by `max`:
// (position, width); none when the index is not below the count.
std::optional<std::pair<float, float>> band_span(size_t index, size_t count, float start, float extent, float inner,
                                                 float outer, std::optional<float> max, bool reverse);

// The row of the placed cell nearest to `at` (0 inside its rectangle) within `radius`, the first
// on ties; none when no cell is that close.
std::optional<uint32_t> cell_at(std::span<const PlacedCell> cells, Point at, float radius);

// Whether a colour is dark: its OKLab lightness below 0.65 (single precision).
bool is_dark(const scale::Hsla& color);

}  // namespace kiv_base::plot::cell

namespace kiv_base::plot {

// The category names the cell marks give an axis: every non-empty name not yet collected, in
// registration order; none when no entry gives a list, and none for the secondary y axis.
Shared<SharedString> band_categories(std::span<const cell::CellEntry> entries, Axis axis);

}  // namespace kiv_base::plot
