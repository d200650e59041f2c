#pragma once
// The script module "RichTableApi": one function per table command of the command registry. None
// touches an editor: each returns a named command value carrying the command's arguments, which a
// script runs, chains or binds like any other command value. The option records follow the strict
// rules of the other option records, with some fields required ("`{}` is missing").

#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/value.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kiv_core::element::component {
class Registry;
}

namespace kiv_base::rich_editor::js::tables {

struct RichInsertTableOptions {
    std::optional<size_t> rows;
    std::optional<size_t> cols;
    std::optional<bool> with_header_row;
};
struct RichCellSelectionOptions {
    size_t anchor_cell = 0;
    std::optional<size_t> head_cell;
};
struct RichMoveTableOptions {
    size_t from = 0;
    size_t to = 0;
    std::optional<bool> select;
    std::optional<size_t> table;
};
struct RichColumnWidthOptions {
    size_t col = 0;
    std::optional<double> width;
    std::optional<size_t> table;
};
struct RichRowHeightOptions {
    size_t row = 0;
    std::optional<double> height;
    std::optional<size_t> table;
};

// The command values, {"command": "command", "name": …, "args": …}; a value not given is null.
commands::RichCommand insert_table(std::optional<RichInsertTableOptions> options);
commands::RichCommand set_cell_attribute(std::string name, model::Json value);
commands::RichCommand set_cell_selection(const RichCellSelectionOptions& options);
commands::RichCommand move_args(std::string_view name, const RichMoveTableOptions& options);
commands::RichCommand set_column_width(const RichColumnWidthOptions& options);
commands::RichCommand set_row_height(const RichRowHeightOptions& options);

struct RichTableApi {
    static constexpr std::string_view NAME = "RichTableApi";
    static constexpr std::string_view TYPE_PATH = "kiv_base::rich_editor::js::tables::RichTableApi";
    static constexpr std::string_view DOC = "Command values for the editor's table editing.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const kiv_core::element::module::Function FUNCTIONS[23];
    static constexpr std::span<const kiv_core::element::module::Constant> CONSTANTS{};
};

// Registers the module "RichTableApi".
void register_module(kiv_core::element::component::Registry& registry);

}  // namespace kiv_base::rich_editor::js::tables

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::tables::RichInsertTableOptions> {
    static Decoded<kiv_base::rich_editor::js::tables::RichInsertTableOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::tables::RichCellSelectionOptions> {
    static Decoded<kiv_base::rich_editor::js::tables::RichCellSelectionOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::tables::RichMoveTableOptions> {
    static Decoded<kiv_base::rich_editor::js::tables::RichMoveTableOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::tables::RichColumnWidthOptions> {
    static Decoded<kiv_base::rich_editor::js::tables::RichColumnWidthOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::tables::RichRowHeightOptions> {
    static Decoded<kiv_base::rich_editor::js::tables::RichRowHeightOptions> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
