#pragma once
// Per-row utility classes a mark adds to what it draws for each row: one class text for every row,
// a script function of (row, index) answered asynchronously, or a native function of the index.
// `row_classes` turns the mark's rows and its class prop into one class text per row.

#include "kiv-core/element/callback.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/rows/rows.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace kiv_base::plot {

using kiv_core::element::SharedString;

class RowClass {
public:
    struct Classes {
        SharedString text;
    };
    struct Script {
        kiv_core::element::callback::Callback<std::tuple<kiv_core::element::rows::RowRef, uint32_t>,
                                              SharedString>
            function;
    };
    struct Native {
        std::shared_ptr<const std::function<SharedString(size_t)>> function;
    };
    using Kind = std::variant<Classes, Script, Native>;

    Kind kind;

    static RowClass classes(SharedString text) { return RowClass{Classes{std::move(text)}}; }
    static RowClass native(std::function<SharedString(size_t)> f) {
        return RowClass{Native{std::make_shared<const std::function<SharedString(size_t)>>(std::move(f))}};
    }
    // A string, or a script function of (row, index).
    static kiv_core::element::value::Decoded<RowClass> read(kiv_core::element::JsIn value);

    // Texts by their bytes, native functions by identity; a script function equals nothing, not
    // even itself, so setting one always recomputes.
    bool operator==(const RowClass& o) const;
};

// One class text per row, in row order; none: no row takes classes from it.
using RowClasses = std::shared_ptr<const std::vector<SharedString>>;

// The classes of every row, following the rows and the class prop; a script function's answers
// are awaited in row order (a failed answer gives its row no classes) and applied only while no
// newer rows or prop arrived. Call while building a mark: its effect and task live with the mark.
// Both accessors are read tracked.
kiv_core::element::reactive::Signal<RowClasses> row_classes(
    std::function<kiv_core::element::rows::Rows()> rows, std::function<std::optional<RowClass>()> classes);

}  // namespace kiv_base::plot

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::plot::RowClass> {
    static Decoded<kiv_base::plot::RowClass> from_js(JsIn v) { return kiv_base::plot::RowClass::read(v); }
};
template <>
struct JsValue<std::optional<kiv_base::plot::RowClass>> {
    static Decoded<std::optional<kiv_base::plot::RowClass>> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
