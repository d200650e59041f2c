// The data table component: its controller, its element tree and its method table, from the
// methods list. Each method runs on the table's controller; bad rows and keys for
// scrolling and widths are warnings, not errors of the call.

#include "kiv-base/data_table/data_table.h"

#include "kiv-base/data_table/api.h"
#include "kiv-base/data_table/controller.h"
#include "kiv-base/data_table/view.h"

#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv_base::data_table {

kiv_core::element::builder::ElNode DataTable::view(Props& props, uint32_t emitter) {
    const controller::Dt dt = controller::Dt::make(props, emitter);
    return view::render(dt);
}

namespace {

namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;

std::string dt_api_number(component::TsTypes&) { return "number"; }
std::string dt_api_boolean(component::TsTypes&) { return "boolean"; }
std::string dt_api_string(component::TsTypes&) { return "string"; }
std::string dt_api_numbers(component::TsTypes&) { return "number[]"; }
std::string dt_api_target(component::TsTypes&) { return "{ row?: number; column?: number } | null"; }
std::string dt_api_range(component::TsTypes&) { return "{ start: number; end: number }"; }
std::string dt_api_dump(component::TsTypes&) {
    return "{ headers: string[]; rows: string[][] }";
}

void dt_api_scroll_to_row(const DataTableApi& api, uint32_t row, std::optional<bool> animated) {
    const DataTableHandles& h = *api.handles;
    const bool smooth = animated.value_or(false);
    if (const auto to = h.dt.row_scroll_target(row, smooth)) h.scroller.scroll_to(0, to->second, smooth);
}

void dt_api_scroll_to_column(const DataTableApi& api, std::string key, std::optional<bool> animated) {
    const DataTableHandles& h = *api.handles;
    const bool smooth = animated.value_or(false);
    if (const auto to = h.dt.column_scroll_target(key, smooth))
        h.horizontal_scroller.scroll_to(to->first, 0, smooth);
}

std::optional<DataTableTarget> dt_api_selection(const DataTableApi& api) {
    const Selected s = api.handles->dt.selected();
    if (s.kind == Selected::Kind::None) return std::nullopt;
    return DataTableTarget::of(s);
}

void dt_api_select(const DataTableApi& api, std::optional<DataTableSelection> asked) {
    api.handles->dt.select(asked, false);
}

DataTableRange dt_api_range_of(axis::Range r) {
    DataTableRange out;
    out.start = uint32_t(std::min<uint64_t>(r.first, UINT32_MAX));
    out.end = uint32_t(std::min<uint64_t>(r.end, UINT32_MAX));
    return out;
}

DataTableRange dt_api_visible_rows(const DataTableApi& api) {
    return dt_api_range_of(reactive::untracked([&] { return api.handles->dt.visible_rows(); }));
}

DataTableRange dt_api_visible_columns(const DataTableApi& api) {
    return dt_api_range_of(reactive::untracked([&] { return api.handles->dt.visible_cols(); }));
}

std::vector<double> dt_api_column_widths(const DataTableApi& api) {
    const std::vector<float> widths = api.handles->dt.column_widths();
    return std::vector<double>(widths.begin(), widths.end());
}

void dt_api_set_column_width(const DataTableApi& api, std::string key, kiv_core::geometry::Points width) {
    api.handles->dt.set_column_width(key, false, width.value);
}

tl::expected<double, std::string> dt_api_fit_column(const DataTableApi& api, std::string key) {
    return api.handles->dt.fit_column(key).map([](float fitted) { return double(fitted); });
}

tl::expected<DataTableDump, std::string> dt_api_dump_rows(const DataTableApi& api,
                                                          std::optional<uint32_t> start,
                                                          std::optional<uint32_t> end) {
    return api.handles->dt.dump(start, end);
}

void dt_api_copy(const DataTableApi& api) { api.handles->dt.copy_selection(); }
void dt_api_focus(const DataTableApi& api) { api.handles->root.focus(); }
std::optional<DataTableTarget> dt_api_menu_target(const DataTableApi& api) {
    return api.handles->dt.menu_target();
}
void dt_api_clear_menu_target(const DataTableApi& api) { api.handles->dt.set_menu_target(std::nullopt); }
void dt_api_blur(const DataTableApi& api) { api.handles->root.blur(); }

}  // namespace

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_DATA_TABLE_METHODS(X)                                                                           \
    X("scrollToRow", dt_api_scroll_to_row, nullptr, ("row", &dt_api_number), ("animated", &dt_api_boolean)) \
    X("scrollToColumn", dt_api_scroll_to_column, nullptr, ("key", &dt_api_string),                          \
      ("animated", &dt_api_boolean))                                                                        \
    X("selection", dt_api_selection, &dt_api_target)                                                        \
    X("select", dt_api_select, nullptr, ("selection", &dt_api_target))                                      \
    X("visibleRows", dt_api_visible_rows, &dt_api_range)                                                    \
    X("visibleColumns", dt_api_visible_columns, &dt_api_range)                                              \
    X("columnWidths", dt_api_column_widths, &dt_api_numbers)                                                \
    X("setColumnWidth", dt_api_set_column_width, nullptr, ("key", &dt_api_string),                          \
      ("width", &dt_api_number))                                                                            \
    X("fitColumn", dt_api_fit_column, &dt_api_number, ("key", &dt_api_string))                              \
    X("dump", dt_api_dump_rows, &dt_api_dump, ("start", &dt_api_number), ("end", &dt_api_number))           \
    X("copy", dt_api_copy, nullptr)                                                                         \
    X("focus", dt_api_focus, nullptr)                                                                       \
    X("menuTarget", dt_api_menu_target, &dt_api_target)                                                     \
    X("clearMenuTarget", dt_api_clear_menu_target, nullptr)                                                 \
    X("blur", dt_api_blur, nullptr)

KIV_METHODS_DEFINE(DataTableApi, KIV_DATA_TABLE_METHODS)

}  // namespace kiv_base::data_table
