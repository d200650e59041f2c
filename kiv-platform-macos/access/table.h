#pragma once
// Tables for assistive technology: the node tree only has plain node views, so rows, cells, columns and
// header cells are found from the nodes' roles (grid or table, row, cell, columnheader). Columns have
// no view: the module makes a column element per index, cached on the table's view.

#include "kiv-platform-macos/access/element.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::ops {
enum class AccessibilityRole : uint8_t;
}

namespace kiv_platform_macos::access {

using ViewList = std::vector<std::shared_ptr<view::KivView>>;
using RolePredicate = std::function<bool(kiv_core::ops::AccessibilityRole)>;

struct Column final : Synthetic {
    std::weak_ptr<view::NativeView> table;
    size_t index = 0;

    // For each row, its cell at this column when the row has that many.
    ViewList cells() const;
    uint64_t element_id() const override;
    std::string_view role() const override { return "AXColumn"; }
    view::KivView* parent() const override;
    std::vector<Element> children() const override;
    std::string value() const override { return {}; }
    // The first header cell of the column.
    std::shared_ptr<view::KivView> header() const;
    // The union of the cells' frames.
    kiv_host::geometry::Rect frame() const override;
};

namespace descendants {
// Appends the node views below `view` that the predicate accepts and that are elements, not looking
// inside hidden views, controls or other table structure.
void gather(view::KivView& view, const RolePredicate& accepts, ViewList& out);
}  // namespace descendants

bool is_table(const view::KivView& view);
ViewList rows(view::KivView& table);
ViewList cells(view::KivView& row);

size_t column_count(view::KivView& table);
// The table's columns (only those with a shown cell, with `visible_only`); none when not a table.
std::optional<std::vector<std::shared_ptr<Column>>> columns(view::KivView& table, bool visible_only);
std::shared_ptr<view::KivView> cell(view::KivView& table, size_t column, size_t row);
std::optional<ViewList> visible_cells(view::KivView& view);
std::shared_ptr<view::KivView> header(view::KivView& table);
std::optional<ViewList> headers(view::KivView& view);
std::optional<size_t> row_index(view::KivView& row);

// A cell's place: location and length, NOT_FOUND and 0 when it has none.
inline constexpr uint64_t NOT_FOUND = uint64_t(std::numeric_limits<int64_t>::max());
struct Range {
    uint64_t location = NOT_FOUND;
    uint64_t length = 0;
    bool operator==(const Range&) const = default;
};
Range range(view::KivView& cell, bool column);

// Whether the view answers a table getter (by the getter's name); none when the view decides as usual.
std::optional<bool> allows(const view::KivView& view, std::string_view selector);

}  // namespace kiv_platform_macos::access
