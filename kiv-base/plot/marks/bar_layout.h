#pragma once
// The shared band layout of a plot's bars: unstacked bars stand side by side in slots of each band,
// bars of one stack (per value scale and stack name) share a slot and pile up in registration order
// on one running total per row.

#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv_base::plot::bar {

// Where one entry's bars go.
struct BarPlace {
    uint64_t id = 0;
    size_t slot = 0;
    std::optional<double> base;               // the constant base of the bar or its pile
    Shared<std::pair<double, double>> spans;  // [from, to] per row; [NaN, NaN] when not drawn
    Shared<double> bases;                     // the base per row; NaN where unknown

    // Smallest and largest finite number among the span ends, the bases and the constant base.
    std::optional<scale::Domain> extent() const;
    // Bit for bit: NaN entries equal the same NaN.
    bool operator==(const BarPlace& o) const;
};

struct BarLayout {
    std::vector<BarPlace> places;  // one per entry, in entry order
    size_t slots = 0;
    bool operator==(const BarLayout&) const = default;
};

// What the layout reads of one registered bar.
struct BarRead {
    uint64_t id = 0;
    Shared<double> values;  // none counts as no rows
    Shared<double> bases;   // per row, when the base is a field or a function
    std::optional<SharedString> stack;
    ValueScale scale = ValueScale::Y;
    std::optional<double> base;  // present when the base is a number
};

BarLayout lay_out(std::span<const BarRead> entries);

// One bar mark's registration with its plot; registries compare by id.
struct BarEntry {
    uint64_t id = 0;
    kiv_core::element::reactive::Signal<Shared<double>> values;
    kiv_core::element::reactive::Signal<Shared<double>> bases;
    kiv_core::element::reactive::Memo<std::optional<SharedString>> stack;
    kiv_core::element::reactive::Memo<ValueScale> scale;
    // The base when it is a number; none for a field name or a function of a row.
    kiv_core::element::reactive::Memo<std::optional<double>> base;
    bool operator==(const BarEntry& o) const { return id == o.id; }
};

// The shared layout of every registered bar, recomputed when an entry or what it reads changes.
kiv_core::element::reactive::Memo<std::shared_ptr<const BarLayout>> layout(
    kiv_core::element::reactive::Signal<std::vector<BarEntry>> entries);

}  // namespace kiv_base::plot::bar
