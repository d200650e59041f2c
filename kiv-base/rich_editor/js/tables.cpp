#include "kiv-base/rich_editor/js/tables.h"

#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <algorithm>

#include <initializer_list>

namespace kiv_base::rich_editor::js::tables {

namespace {

using commands::RichCommand;
using commands::RichCommandName;
using kiv_core::element::value::Usize;

RichCommand table_value(std::string_view name, Json args) {
    RichCommand command;
    command.command = RichCommandName::Command;
    command.name = std::string(name);
    command.args = std::move(args);
    return command;
}

template <class T>
Json table_opt(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

RichCommand insert_table(std::optional<RichInsertTableOptions> options) {
    const RichInsertTableOptions given = options.value_or(RichInsertTableOptions{});
    Json args = Json::object();
    args["rows"] = table_opt(given.rows);
    args["cols"] = table_opt(given.cols);
    args["withHeaderRow"] = table_opt(given.with_header_row);
    return table_value("insertTable", std::move(args));
}

RichCommand set_cell_attribute(std::string name, Json value) {
    Json args = Json::object();
    args["name"] = std::move(name);
    args["value"] = std::move(value);
    return table_value("setCellAttribute", std::move(args));
}

RichCommand set_cell_selection(const RichCellSelectionOptions& options) {
    Json args = Json::object();
    args["anchorCell"] = options.anchor_cell;
    args["headCell"] = table_opt(options.head_cell);
    return table_value("setCellSelection", std::move(args));
}

RichCommand move_args(std::string_view name, const RichMoveTableOptions& options) {
    Json args = Json::object();
    args["from"] = options.from;
    args["to"] = options.to;
    args["select"] = table_opt(options.select);
    args["table"] = table_opt(options.table);
    return table_value(name, std::move(args));
}

RichCommand set_column_width(const RichColumnWidthOptions& options) {
    Json args = Json::object();
    args["col"] = options.col;
    args["width"] = options.width ? kiv_core::element::json_host::number_json(*options.width) : Json(nullptr);
    args["table"] = table_opt(options.table);
    return table_value("setColumnWidth", std::move(args));
}

RichCommand set_row_height(const RichRowHeightOptions& options) {
    Json args = Json::object();
    args["row"] = options.row;
    args["height"] = options.height ? kiv_core::element::json_host::number_json(*options.height) : Json(nullptr);
    args["table"] = table_opt(options.table);
    return table_value("setRowHeight", std::move(args));
}

namespace {

using module::ArgDecl;
using module::no_type;

constexpr ArgDecl TABLE_OPTIONS_OPT[] = {{"options", no_type, true}};
constexpr ArgDecl TABLE_OPTIONS_REQ[] = {{"options", no_type, false}};
constexpr ArgDecl TABLE_NAME_VALUE[] = {{"name", no_type, false}, {"value", no_type, false}};

tl::expected<JsRaw, Thrown> table_bare(const JsHost& h, std::string_view name) {
    return function<>(h, name, {}, [name] { return table_value(name, Json(nullptr)); });
}

template <class O, class F>
tl::expected<JsRaw, Thrown> table_with(const JsHost& h, std::string_view name, F make) {
    return function<O>(h, name, {"options"}, [make, name](O options) { return make(name, options); });
}

#define KIV_TABLE_BARE(name_) \
    module::Function { module::Sync{[](const JsHost& h) { return table_bare(h, name_); }}, name_, "", {}, nullptr, {}, nullptr, false }

}  // namespace

const module::Function RichTableApi::FUNCTIONS[23] = {
    {module::Sync{[](const JsHost& h) {
         return function<std::optional<RichInsertTableOptions>>(h, "insertTable", {"options"}, &insert_table);
     }},
     "insertTable", "", TABLE_OPTIONS_OPT, nullptr, {}, nullptr, false},
    KIV_TABLE_BARE("addColumnBefore"),
    KIV_TABLE_BARE("addColumnAfter"),
    KIV_TABLE_BARE("deleteColumn"),
    KIV_TABLE_BARE("addRowBefore"),
    KIV_TABLE_BARE("addRowAfter"),
    KIV_TABLE_BARE("deleteRow"),
    KIV_TABLE_BARE("deleteTable"),
    KIV_TABLE_BARE("mergeCells"),
    KIV_TABLE_BARE("splitCell"),
    KIV_TABLE_BARE("mergeOrSplit"),
    KIV_TABLE_BARE("toggleHeaderColumn"),
    KIV_TABLE_BARE("toggleHeaderRow"),
    KIV_TABLE_BARE("toggleHeaderCell"),
    {module::Sync{[](const JsHost& h) {
         return function<std::string, Json>(h, "setCellAttribute", {"name", "value"}, &set_cell_attribute);
     }},
     "setCellAttribute", "", TABLE_NAME_VALUE, nullptr, {}, nullptr, false},
    KIV_TABLE_BARE("goToNextCell"),
    KIV_TABLE_BARE("goToPreviousCell"),
    KIV_TABLE_BARE("fixTables"),
    {module::Sync{[](const JsHost& h) {
         return table_with<RichCellSelectionOptions>(
             h, "setCellSelection", [](std::string_view, const RichCellSelectionOptions& o) { return set_cell_selection(o); });
     }},
     "setCellSelection", "", TABLE_OPTIONS_REQ, nullptr, {}, nullptr, false},
    {module::Sync{[](const JsHost& h) { return table_with<RichMoveTableOptions>(h, "moveTableRow", &move_args); }},
     "moveTableRow", "", TABLE_OPTIONS_REQ, nullptr, {}, nullptr, false},
    {module::Sync{[](const JsHost& h) { return table_with<RichMoveTableOptions>(h, "moveTableColumn", &move_args); }},
     "moveTableColumn", "", TABLE_OPTIONS_REQ, nullptr, {}, nullptr, false},
    {module::Sync{[](const JsHost& h) {
         return table_with<RichColumnWidthOptions>(
             h, "setColumnWidth", [](std::string_view, const RichColumnWidthOptions& o) { return set_column_width(o); });
     }},
     "setColumnWidth", "", TABLE_OPTIONS_REQ, nullptr, {}, nullptr, false},
    {module::Sync{[](const JsHost& h) {
         return table_with<RichRowHeightOptions>(
             h, "setRowHeight", [](std::string_view, const RichRowHeightOptions& o) { return set_row_height(o); });
     }},
     "setRowHeight", "", TABLE_OPTIONS_REQ, nullptr, {}, nullptr, false},
};

#undef KIV_TABLE_BARE

void register_module(kiv_core::element::component::Registry& registry) {
    registry = std::move(registry).module<RichTableApi>();
}

}  // namespace kiv_base::rich_editor::js::tables

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::tables::RichCellSelectionOptions;
using kiv_base::rich_editor::js::tables::RichColumnWidthOptions;
using kiv_base::rich_editor::js::tables::RichInsertTableOptions;
using kiv_base::rich_editor::js::tables::RichMoveTableOptions;
using kiv_base::rich_editor::js::tables::RichRowHeightOptions;

namespace {

Decoded<bool> table_record(JsIn v, std::initializer_list<std::string_view> allowed) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    auto keys = v.keys();
    if (!keys) return tl::make_unexpected(PropError(std::move(keys.error())));
    for (const std::string& key : *keys)
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return tl::make_unexpected(PropError("unknown field `" + key + "`"));
    return true;
}

Decoded<std::optional<size_t>> table_whole(JsIn v, std::string_view key) {
    auto read = object_field<Usize>(v, key, false);
    if (!read) return tl::make_unexpected(std::move(read.error()));
    if (!*read) return std::optional<size_t>();
    return std::optional<size_t>((*read)->value);
}

Decoded<size_t> table_required(JsIn v, std::string_view key) {
    auto read = table_whole(v, key);
    if (!read) return tl::make_unexpected(std::move(read.error()));
    if (!*read) return tl::make_unexpected(missing_field(key));
    return **read;
}

}  // namespace

#define KIV_TABLE_READ(target, expr)                                      \
    do {                                                                  \
        auto read = (expr);                                               \
        if (!read) return tl::make_unexpected(std::move(read.error()));   \
        target = std::move(*read);                                        \
    } while (false)

Decoded<RichInsertTableOptions> JsValue<RichInsertTableOptions>::from_js(JsIn v) {
    KIV_TABLE_READ([[maybe_unused]] bool ok, table_record(v, {"rows", "cols", "withHeaderRow"}));
    RichInsertTableOptions o;
    KIV_TABLE_READ(o.rows, table_whole(v, "rows"));
    KIV_TABLE_READ(o.cols, table_whole(v, "cols"));
    KIV_TABLE_READ(o.with_header_row, (object_field<bool>(v, "withHeaderRow", false)));
    return o;
}

Decoded<RichCellSelectionOptions> JsValue<RichCellSelectionOptions>::from_js(JsIn v) {
    KIV_TABLE_READ([[maybe_unused]] bool ok, table_record(v, {"anchorCell", "headCell"}));
    RichCellSelectionOptions o;
    KIV_TABLE_READ(o.anchor_cell, table_required(v, "anchorCell"));
    KIV_TABLE_READ(o.head_cell, table_whole(v, "headCell"));
    return o;
}

Decoded<RichMoveTableOptions> JsValue<RichMoveTableOptions>::from_js(JsIn v) {
    KIV_TABLE_READ([[maybe_unused]] bool ok, table_record(v, {"from", "to", "select", "table"}));
    RichMoveTableOptions o;
    KIV_TABLE_READ(o.from, table_required(v, "from"));
    KIV_TABLE_READ(o.to, table_required(v, "to"));
    KIV_TABLE_READ(o.select, (object_field<bool>(v, "select", false)));
    KIV_TABLE_READ(o.table, table_whole(v, "table"));
    return o;
}

Decoded<RichColumnWidthOptions> JsValue<RichColumnWidthOptions>::from_js(JsIn v) {
    KIV_TABLE_READ([[maybe_unused]] bool ok, table_record(v, {"col", "width", "table"}));
    RichColumnWidthOptions o;
    KIV_TABLE_READ(o.col, table_required(v, "col"));
    KIV_TABLE_READ(o.width, (object_field<double>(v, "width", false)));
    KIV_TABLE_READ(o.table, table_whole(v, "table"));
    return o;
}

Decoded<RichRowHeightOptions> JsValue<RichRowHeightOptions>::from_js(JsIn v) {
    KIV_TABLE_READ([[maybe_unused]] bool ok, table_record(v, {"row", "height", "table"}));
    RichRowHeightOptions o;
    KIV_TABLE_READ(o.row, table_required(v, "row"));
    KIV_TABLE_READ(o.height, (object_field<double>(v, "height", false)));
    KIV_TABLE_READ(o.table, table_whole(v, "table"));
    return o;
}

#undef KIV_TABLE_READ

}  // namespace kiv_core::element::value
