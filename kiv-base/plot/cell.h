#pragma once
// What a cell mark registers with its plot: the category names it puts on each axis and its
// values; the plot takes band categories and a value extent from them.

#include "kiv-base/plot/scale.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <optional>
#include <span>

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

}  // namespace kiv_base::plot::cell

namespace kiv_base::plot {

// The category names the cell marks give an axis: every non-empty name not yet collected, in
// registration order; none when no entry gives a list, and none for the secondary y axis.
Shared<SharedString> band_categories(std::span<const cell::CellEntry> entries, Axis axis);

}  // namespace kiv_base::plot
