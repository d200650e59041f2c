// The data table component: its controller, its element tree and its method table. Each method
// decodes its arguments in order, then runs on the table's controller; bad rows and keys for
// scrolling and widths are warnings, not errors of the call.

#include "kiv-base/data_table/data_table.h"

#include "kiv-base/data_table/api.h"
#include "kiv-base/data_table/controller.h"
#include "kiv-base/data_table/view.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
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
namespace call = kiv_core::element::call;
namespace reactive = kiv_core::element::reactive;
using component::MethodArgDecl;
using component::MethodOp;
using component::MethodResult;
using component::method_op;
using kiv_core::element::Thrown;
using kiv_core::element::class_::arg;
using kiv_core::element::js::JsHost;
using DtCall = tl::expected<MethodOp, Thrown>;

std::string dt_api_number(component::TsTypes&) { return "number"; }
std::string dt_api_boolean(component::TsTypes&) { return "boolean"; }
std::string dt_api_string(component::TsTypes&) { return "string"; }
std::string dt_api_numbers(component::TsTypes&) { return "number[]"; }
std::string dt_api_target(component::TsTypes&) { return "{ row?: number; column?: number } | null"; }
std::string dt_api_range(component::TsTypes&) { return "{ start: number; end: number }"; }
std::string dt_api_dump(component::TsTypes&) {
    return "{ headers: string[]; rows: string[][] }";
}

constexpr MethodArgDecl DT_API_SCROLL_ROW[] = {{"row", &dt_api_number, false}, {"animated", &dt_api_boolean, true}};
constexpr MethodArgDecl DT_API_SCROLL_COLUMN[] = {{"key", &dt_api_string, false},
                                                  {"animated", &dt_api_boolean, true}};
constexpr MethodArgDecl DT_API_SELECT[] = {{"selection", &dt_api_target, true}};
constexpr MethodArgDecl DT_API_SET_WIDTH[] = {{"key", &dt_api_string, false}, {"width", &dt_api_number, false}};
constexpr MethodArgDecl DT_API_KEY[] = {{"key", &dt_api_string, false}};
constexpr MethodArgDecl DT_API_DUMP[] = {{"start", &dt_api_number, true}, {"end", &dt_api_number, true}};

// A body that answers nothing.
template <class F>
MethodOp dt_api_do(F body) {
    return method_op<DataTableApi>([body = std::move(body)](DataTableApi& api) -> MethodResult {
        body(*api.handles);
        return call::to_js_nothing();
    });
}

// A body whose result encodes itself.
template <class F>
MethodOp dt_api_answer(F body) {
    return method_op<DataTableApi>([body = std::move(body)](DataTableApi& api) -> MethodResult {
        return call::to_js_box(body(*api.handles));
    });
}

DtCall dt_api_scroll_to_row(const JsHost& host) {
    auto row = arg<uint32_t>(host, 0, "scrollToRow", "row");
    if (!row) return tl::make_unexpected(std::move(row.error()));
    auto animated = arg<std::optional<bool>>(host, 1, "scrollToRow", "animated");
    if (!animated) return tl::make_unexpected(std::move(animated.error()));
    return dt_api_do([row = *row, animated = animated->value_or(false)](const DataTableHandles& h) {
        if (const auto to = h.dt.row_scroll_target(row, animated)) h.scroller.scroll_to(0, to->second, animated);
    });
}

DtCall dt_api_scroll_to_column(const JsHost& host) {
    auto key = arg<std::string>(host, 0, "scrollToColumn", "key");
    if (!key) return tl::make_unexpected(std::move(key.error()));
    auto animated = arg<std::optional<bool>>(host, 1, "scrollToColumn", "animated");
    if (!animated) return tl::make_unexpected(std::move(animated.error()));
    return dt_api_do([key = std::move(*key), animated = animated->value_or(false)](const DataTableHandles& h) {
        if (const auto to = h.dt.column_scroll_target(key, animated))
            h.horizontal_scroller.scroll_to(to->first, 0, animated);
    });
}

DtCall dt_api_selection(const JsHost&) {
    return dt_api_answer([](const DataTableHandles& h) -> std::optional<DataTableTarget> {
        const Selected s = h.dt.selected();
        if (s.kind == Selected::Kind::None) return std::nullopt;
        return DataTableTarget::of(s);
    });
}

DtCall dt_api_select(const JsHost& host) {
    auto asked = arg<std::optional<DataTableSelection>>(host, 0, "select", "selection");
    if (!asked) return tl::make_unexpected(std::move(asked.error()));
    return dt_api_do([asked = std::move(*asked)](const DataTableHandles& h) { h.dt.select(asked, false); });
}

DataTableRange dt_api_range_of(axis::Range r) {
    DataTableRange out;
    out.start = uint32_t(std::min<uint64_t>(r.first, UINT32_MAX));
    out.end = uint32_t(std::min<uint64_t>(r.end, UINT32_MAX));
    return out;
}

DtCall dt_api_visible_rows(const JsHost&) {
    return dt_api_answer([](const DataTableHandles& h) {
        return dt_api_range_of(reactive::untracked([&] { return h.dt.visible_rows(); }));
    });
}

DtCall dt_api_visible_columns(const JsHost&) {
    return dt_api_answer([](const DataTableHandles& h) {
        return dt_api_range_of(reactive::untracked([&] { return h.dt.visible_cols(); }));
    });
}

DtCall dt_api_column_widths(const JsHost&) {
    return dt_api_answer([](const DataTableHandles& h) {
        const std::vector<float> widths = h.dt.column_widths();
        return std::vector<double>(widths.begin(), widths.end());
    });
}

DtCall dt_api_set_column_width(const JsHost& host) {
    auto key = arg<std::string>(host, 0, "setColumnWidth", "key");
    if (!key) return tl::make_unexpected(std::move(key.error()));
    auto width = arg<kiv_core::geometry::Points>(host, 1, "setColumnWidth", "width");
    if (!width) return tl::make_unexpected(std::move(width.error()));
    return dt_api_do([key = std::move(*key), width = width->value](const DataTableHandles& h) {
        h.dt.set_column_width(key, false, width);
    });
}

DtCall dt_api_fit_column(const JsHost& host) {
    auto key = arg<std::string>(host, 0, "fitColumn", "key");
    if (!key) return tl::make_unexpected(std::move(key.error()));
    return method_op<DataTableApi>([key = std::move(*key)](DataTableApi& api) -> MethodResult {
        const auto fitted = api.handles->dt.fit_column(key);
        if (!fitted) return tl::make_unexpected(Thrown(fitted.error()));
        return call::to_js_box(double(*fitted));
    });
}

DtCall dt_api_dump_rows(const JsHost& host) {
    auto start = arg<std::optional<uint32_t>>(host, 0, "dump", "start");
    if (!start) return tl::make_unexpected(std::move(start.error()));
    auto end = arg<std::optional<uint32_t>>(host, 1, "dump", "end");
    if (!end) return tl::make_unexpected(std::move(end.error()));
    return method_op<DataTableApi>([start = *start, end = *end](DataTableApi& api) -> MethodResult {
        auto dumped = api.handles->dt.dump(start, end);
        if (!dumped) return tl::make_unexpected(Thrown(dumped.error()));
        return call::to_js_box(std::move(*dumped));
    });
}

DtCall dt_api_copy(const JsHost&) {
    return dt_api_do([](const DataTableHandles& h) { h.dt.copy_selection(); });
}

DtCall dt_api_focus(const JsHost&) {
    return dt_api_do([](const DataTableHandles& h) { h.root.focus(); });
}

DtCall dt_api_menu_target(const JsHost&) {
    return dt_api_answer([](const DataTableHandles& h) { return h.dt.menu_target(); });
}

DtCall dt_api_clear_menu_target(const JsHost&) {
    return dt_api_do([](const DataTableHandles& h) { h.dt.set_menu_target(std::nullopt); });
}

DtCall dt_api_blur(const JsHost&) {
    return dt_api_do([](const DataTableHandles& h) { h.root.blur(); });
}

}  // namespace

const component::Method DataTableApi::METHODS[15] = {
    {"scrollToRow", "", DT_API_SCROLL_ROW, nullptr, &dt_api_scroll_to_row, nullptr},
    {"scrollToColumn", "", DT_API_SCROLL_COLUMN, nullptr, &dt_api_scroll_to_column, nullptr},
    {"selection", "", {}, nullptr, &dt_api_selection, &dt_api_target},
    {"select", "", DT_API_SELECT, nullptr, &dt_api_select, nullptr},
    {"visibleRows", "", {}, nullptr, &dt_api_visible_rows, &dt_api_range},
    {"visibleColumns", "", {}, nullptr, &dt_api_visible_columns, &dt_api_range},
    {"columnWidths", "", {}, nullptr, &dt_api_column_widths, &dt_api_numbers},
    {"setColumnWidth", "", DT_API_SET_WIDTH, nullptr, &dt_api_set_column_width, nullptr},
    {"fitColumn", "", DT_API_KEY, nullptr, &dt_api_fit_column, &dt_api_number},
    {"dump", "", DT_API_DUMP, nullptr, &dt_api_dump_rows, &dt_api_dump},
    {"copy", "", {}, nullptr, &dt_api_copy, nullptr},
    {"focus", "", {}, nullptr, &dt_api_focus, nullptr},
    {"menuTarget", "", {}, nullptr, &dt_api_menu_target, &dt_api_target},
    {"clearMenuTarget", "", {}, nullptr, &dt_api_clear_menu_target, nullptr},
    {"blur", "", {}, nullptr, &dt_api_blur, nullptr},
};

}  // namespace kiv_base::data_table
