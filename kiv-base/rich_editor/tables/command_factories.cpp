// The table commands by name: factories that read each command's JSON arguments.

#include "kiv-base/rich_editor/tables/commands.h"

#include "kiv-core/element/json.h"

#include <cmath>

namespace kiv_base::rich_editor::tables::commands {

using rich_editor::commands::registry::ArgError;
using rich_editor::commands::registry::ArgResult;
using rich_editor::commands::registry::CommandRegistry;
using rich_editor::commands::registry::MakeResult;

namespace {

const Json* factory_member(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto found = args.find(std::string(key));
    if (found == args.end() || found->is_null()) return nullptr;
    return &*found;
}

ArgResult<size_t> factory_whole(std::string_view key, const Json& value) {
    const auto bad = [&] {
        return ArgError{"`" + std::string(key) + "` is a whole number, got " + kiv_core::element::json_text(value)};
    };
    if (value.is_number_unsigned()) return static_cast<size_t>(value.get<uint64_t>());
    if (value.is_number_integer()) {
        const int64_t n = value.get<int64_t>();
        if (n < 0) return bad();
        return static_cast<size_t>(n);
    }
    if (value.is_number_float()) {
        const double n = value.get<double>();
        if (!std::isfinite(n) || n < 0 || std::floor(n) != n) return bad();
        // Whole numbers beyond any position read as the largest.
        if (n >= 1.8e19) return SIZE_MAX;
        return static_cast<size_t>(n);
    }
    return bad();
}

// An optional whole number: absent or null is none.
ArgResult<std::optional<size_t>> factory_opt_whole(const Json& args, std::string_view key) {
    const Json* value = factory_member(args, key);
    if (!value) return std::optional<size_t>();
    auto read = factory_whole(key, *value);
    if (!read) return read.error();
    return std::optional<size_t>(read.value());
}

// A length in points, at least 0; absent or null is none.
ArgResult<std::optional<double>> factory_length(const Json& args, std::string_view key) {
    const Json* value = factory_member(args, key);
    if (!value) return std::optional<double>();
    if (value->is_number()) {
        const double n = value->get<double>();
        if (std::isfinite(n) && n >= 0) return std::optional<double>(n);
    }
    return ArgError{"`" + std::string(key) + "` is a length in points, got " + kiv_core::element::json_text(*value)};
}

bool factory_bool(const Json& args, std::string_view key, bool fallback) {
    const Json* value = factory_member(args, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace

ArgResult<size_t> required(std::string_view command, const Json& args, std::string_view key) {
    const Json* value = factory_member(args, key);
    if (!value) return ArgError{std::string(command) + " needs `" + std::string(key) + "`"};
    return factory_whole(key, *value);
}

void register_commands(CommandRegistry& registry) {
    const auto fixed = [&](const char* name, CommandFn command) {
        registry.register_fn(name, [command](const Json&, const Schema&) -> MakeResult { return command; });
    };
    registry.register_fn("insertTable", [](const Json& args, const Schema&) -> MakeResult {
        auto rows = factory_opt_whole(args, "rows");
        if (!rows) return rows.error().text;
        auto cols = factory_opt_whole(args, "cols");
        if (!cols) return cols.error().text;
        return insert_table(rows.value().value_or(3), cols.value().value_or(3), factory_bool(args, "withHeaderRow", true));
    });
    fixed("addColumnBefore", add_column_before());
    fixed("addColumnAfter", add_column_after());
    fixed("deleteColumn", delete_column());
    fixed("addRowBefore", add_row_before());
    fixed("addRowAfter", add_row_after());
    fixed("deleteRow", delete_row());
    fixed("deleteTable", delete_table());
    fixed("mergeCells", merge_cells());
    fixed("splitCell", split_cell());
    fixed("mergeOrSplit", merge_or_split());
    fixed("toggleHeaderColumn", toggle_header_column());
    fixed("toggleHeaderRow", toggle_header_row());
    fixed("toggleHeaderCell", toggle_header_cell());
    registry.register_fn("setCellAttribute", [](const Json& args, const Schema&) -> MakeResult {
        const Json* name = factory_member(args, "name");
        if (!name || !name->is_string()) return std::string("setCellAttribute needs a string `name`");
        const Json* value = factory_member(args, "value");
        return set_cell_attribute(name->get<std::string>(), value ? *value : Json());
    });
    fixed("goToNextCell", go_to_next_cell());
    fixed("goToPreviousCell", go_to_previous_cell());
    fixed("fixTables", fix_tables());
    registry.register_fn("setCellSelection", [](const Json& args, const Schema&) -> MakeResult {
        auto anchor = required("setCellSelection", args, "anchorCell");
        if (!anchor) return anchor.error().text;
        auto head = factory_opt_whole(args, "headCell");
        if (!head) return head.error().text;
        return set_cell_selection(anchor.value(), head.value());
    });
    for (const char* name : {"moveTableRow", "moveTableColumn"}) {
        const bool columns = std::string_view(name) == "moveTableColumn";
        registry.register_fn(name, [name, columns](const Json& args, const Schema&) -> MakeResult {
            auto from = required(name, args, "from");
            if (!from) return from.error().text;
            auto to = required(name, args, "to");
            if (!to) return to.error().text;
            auto table = factory_opt_whole(args, "table");
            if (!table) return table.error().text;
            const bool select = factory_bool(args, "select", true);
            return columns ? move_table_column(table.value(), from.value(), to.value(), select)
                           : move_table_row(table.value(), from.value(), to.value(), select);
        });
    }
    registry.register_fn("setColumnWidth", [](const Json& args, const Schema&) -> MakeResult {
        auto col = required("setColumnWidth", args, "col");
        if (!col) return col.error().text;
        auto width = factory_length(args, "width");
        if (!width) return width.error().text;
        auto table = factory_opt_whole(args, "table");
        if (!table) return table.error().text;
        return set_column_width(table.value(), col.value(), width.value());
    });
    registry.register_fn("setRowHeight", [](const Json& args, const Schema&) -> MakeResult {
        auto row = required("setRowHeight", args, "row");
        if (!row) return row.error().text;
        auto height = factory_length(args, "height");
        if (!height) return height.error().text;
        auto table = factory_opt_whole(args, "table");
        if (!table) return table.error().text;
        return set_row_height(table.value(), row.value(), height.value());
    });
}

}  // namespace kiv_base::rich_editor::tables::commands
