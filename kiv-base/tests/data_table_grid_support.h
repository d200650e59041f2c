#pragma once
// A small stock table for the data table's stage tests, and how a reader finds its rows, cells and
// titles in what is mounted. Four columns, 480 points in all: "id" (70, sortable, at its end),
// "name" (140, sortable), "score" (110, at its end) and "note" (160); row n shows n, "Item n" and
// (n * 37) % 1000 / 10. The table is 360 points wide and `height` tall, at (16, 16) of the page;
// its events go to the stage's notes as readable lines.

#include "kiv-base/data_table/data_table.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::data_table::grid_support {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

inline DataTableColumn column(std::string key, std::string title, float width, bool sortable = false,
                              ColumnFixed fixed = ColumnFixed::None,
                              DataTableAlign align = DataTableAlign::Start) {
    DataTableColumn c;
    c.key = SharedString(key);
    c.title = SharedString(title);
    c.width = kiv_core::geometry::Points(width);
    c.sortable = sortable;
    c.fixed = fixed;
    c.align = align;
    return c;
}

inline DataTableColumns stock_columns(ColumnFixed first = ColumnFixed::None,
                                      ColumnFixed last = ColumnFixed::None) {
    return DataTableColumns{column("id", "ID", 70, true, first, DataTableAlign::End),
                            column("name", "Name", 140, true),
                            column("score", "Score", 110, false, ColumnFixed::None, DataTableAlign::End),
                            column("note", "Note", 160, false, last)};
}

inline data::DataTableRows stock_rows(size_t rows) {
    data::DataTableRows out(rows);
    // Made before any is held: making a column may move the others.
    for (const char* k : {"id", "name", "score"}) (void)out.named_column(k);
    auto& id = out.named_column("id");
    auto& name = out.named_column("name");
    auto& score = out.named_column("score");
    for (size_t i = 0; i < rows; ++i) {
        id[i] = data::Cell::number(double(i));
        name[i] = data::Cell::text_of(SharedString(fmt::format("Item {}", i)));
        score[i] = data::Cell::number(double((i * 37) % 1000) / 10.0);
    }
    return out;
}

inline std::string event_line(const DataTableEvent& e) {
    const auto opt = [](const std::optional<uint32_t>& v) {
        return v ? fmt::format("{}", *v) : std::string("-");
    };
    switch (e.kind) {
    case DataTableEvent::Kind::SortChange:
        return e.sort ? fmt::format("sortChange {} {}", e.sort->key.view(), direction_word(e.sort->direction))
                      : std::string("sortChange none");
    case DataTableEvent::Kind::SelectionChange:
        if (!e.target) return "selectionChange none";
        if (e.target->row && e.target->column)
            return fmt::format("selectionChange cell {} {}", *e.target->row, *e.target->column);
        return e.target->row ? fmt::format("selectionChange row {}", *e.target->row)
                             : fmt::format("selectionChange column {}", e.target->column.value_or(0));
    case DataTableEvent::Kind::RowPress:
        return fmt::format("rowPress {} {}{}{}{}", e.press.row, opt(e.press.column),
                           e.press.shift ? " shift" : "", e.press.control ? " control" : "",
                           e.press.platform ? " command" : "");
    case DataTableEvent::Kind::ContextMenu:
        return fmt::format("contextMenu {} {} at {},{}", opt(e.menu.row), opt(e.menu.column), e.menu.x.value,
                           e.menu.y.value);
    case DataTableEvent::Kind::VisibleRowsChange:
        return fmt::format("visibleRows {}-{}", e.range.start, e.range.end);
    case DataTableEvent::Kind::ColumnResize: return fmt::format("columnResize {} {}", e.key.view(), e.width.value);
    case DataTableEvent::Kind::ColumnMove: {
        std::string order;
        for (const SharedString& k : e.move.order) order += (order.empty() ? "" : ",") + k.str();
        return fmt::format("columnMove {} {} {} {}", e.move.key.view(), e.move.from, e.move.to, order);
    }
    default: return std::string(e.name());
    }
}

// The stock table; the owner writes a proposed sort back.
struct Grid {
    size_t rows = 40;
    float height = 240;
    // The table's size classes; none: 360 points wide and `height` tall.
    std::optional<std::string> size;
    DataTableColumns columns = stock_columns();
    bool stripe = false;
    // Anything else the table is given.
    std::function<void(DataTableProps&)> more;
    // Visible-range reports are noted only when asked for.
    bool note_visible = false;

    builder::ElNode element(const Notes& notes) const {
        const auto sort = reactive::Signal<std::optional<DataTableSort>>::new_(std::nullopt);
        DataTableProps props = DataTableProps::initial();
        props.columns = Prop<DataTableColumns>(columns);
        props.data = Prop<data::DataTableRows>(stock_rows(rows));
        props.sort =
            Prop<std::optional<DataTableSort>>(reactive::reactive_of<std::optional<DataTableSort>>(sort));
        props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Stock"));
        props.stripe = Prop<bool>(stripe);
        if (more) more(props);
        const bool visible = note_visible;
        return ComponentElement<DataTable>(std::move(props))
            .app_class(SharedString(size ? *size : fmt::format("w-[360px] h-[{}px]", height)))
            .on_event(
                builder::Listener<DataTableEvent>::of_event([notes, sort, visible](const DataTableEvent& e) {
                    if (e.kind == DataTableEvent::Kind::VisibleColumnsChange) return;
                    if (e.kind == DataTableEvent::Kind::VisibleRowsChange && !visible) return;
                    notes.add(event_line(e));
                    if (e.kind == DataTableEvent::Kind::SortChange) sort.set(e.sort);
                }))
            .into_element();
    }

    WidgetStage::Build build() const {
        const Grid self = *this;
        return [self](const Notes& notes) { return self.element(notes); };
    }
};

// The text a view shows, with its descendants'.
inline std::string text_at(const std::vector<WidgetView>& views, size_t i) {
    std::string text = views[i].text;
    for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
    return text;
}

inline bool is_cell(const WidgetView& v) {
    return !v.hidden && v.test_id == std::optional<std::string>("cell");
}

inline std::optional<WidgetView> find(const std::vector<WidgetView>& views, std::string_view id) {
    for (const WidgetView& v : views)
        if (v.test_id == std::optional<std::string>(id)) return v;
    return std::nullopt;
}

// The rows shown, by the digits of their "id" cell (under the title "head:id"), with the top of
// their cells. Rows belong to slots, so a row is told by what it shows.
inline std::map<uint64_t, double> shown_rows(const kiv_base::testing::UserStage& stage) {
    std::map<uint64_t, double> out;
    const auto views = stage.views();
    const auto head = find(views, "head:id");
    if (!head) return out;
    for (size_t i = 0; i < views.size(); ++i) {
        if (!is_cell(views[i]) || views[i].frame.x != head->frame.x) continue;
        std::string digits;
        for (const char ch : text_at(views, i))
            if (ch >= '0' && ch <= '9') digits += ch;
        if (!digits.empty()) out.emplace(std::stoull(digits), views[i].frame.y);
    }
    return out;
}

// The row whose cells start at the top of the body (the header is `header` points tall).
inline std::optional<uint64_t> top_row(const kiv_base::testing::UserStage& stage, double header = 32) {
    for (const auto& [row, y] : shown_rows(stage))
        if (y <= 16 + header && y + 1 > 16 + header) return row;
    return std::nullopt;
}

// The cell of a shown row under the title of `key`.
inline std::optional<WidgetView> cell_of(const WidgetStage& stage, uint64_t row, std::string_view key) {
    const auto rows = shown_rows(stage);
    const auto at = rows.find(row);
    if (at == rows.end()) return std::nullopt;
    const auto views = stage.views();
    const auto head = find(views, fmt::format("head:{}", key));
    if (!head) return std::nullopt;
    for (const WidgetView& v : views)
        if (is_cell(v) && v.frame.x == head->frame.x && v.frame.y == at->second) return v;
    return std::nullopt;
}

// The row-number cell that shows the number of `row` (one more than its index).
inline std::optional<WidgetView> row_number_of(const WidgetStage& stage, uint64_t row) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i)
        if (!views[i].hidden && views[i].test_id == std::optional<std::string>("rownum") &&
            text_at(views, i) == fmt::format("{}", row + 1))
            return views[i];
    return std::nullopt;
}

// A click of the left button at a point of the window with modifier keys held (the bits of
// `kiv_host::window::modifier`).
inline bool click_with(WidgetStage& stage, float x, float y, uint32_t modifiers) {
    if (!stage.hover(x, y)) return false;
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::LeftMouseDown;
    e.location = {x, y};
    e.click_count = 1;
    e.pressed_buttons = 1;
    e.modifier_flags = modifiers;
    if (!stage.app().send(e)) return false;
    e.type = kiv_host::window::EventType::LeftMouseUp;
    e.pressed_buttons = 0;
    return stage.app().send(e);
}

// A click of the right button at a point of the window: a context-menu request.
inline bool right_click(WidgetStage& stage, float x, float y) {
    if (!stage.hover(x, y)) return false;
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::RightMouseDown;
    e.button_number = 1;
    e.location = {x, y};
    e.click_count = 1;
    if (!stage.app().send(e)) return false;
    e.type = kiv_host::window::EventType::RightMouseUp;
    return stage.app().send(e);
}

// The clipboard's text, by type.
inline std::string clipboard(WidgetStage& stage) {
    std::string out;
    for (const std::string& type : stage.app().services().clipboard.types()) {
        const auto bytes = stage.app().services().clipboard.read(type);
        if (bytes) out += type + ": " + std::string(bytes->begin(), bytes->end());
    }
    return out;
}

}  // namespace kiv_base::data_table::grid_support
