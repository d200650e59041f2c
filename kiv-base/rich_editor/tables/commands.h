#pragma once
// The table commands: inserting and deleting tables, rows and columns; merging and splitting
// cells; header rows, columns and cells; cell attributes; moving between cells; repairing tables;
// cell selections; moving rows and columns; column widths and row heights. Each acts on the table
// around the selection (or the table at a given position) and reports false, changing nothing,
// when it does not apply. Also the table editing plugin, the table keys and the named commands of
// the registry.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/tables/cell_selection.h"

#include <optional>
#include <string>

namespace kiv_base::rich_editor::tables {

// Resolves a selection between two positions: a cell selection when they lie in different cells
// of one table; repairs tables that a change left broken (cells missing, overlapping or spanning
// past the last row).
class TableEditing final : public state::PluginSpec {
public:
    state::PluginKey key() const override;
    std::optional<Selection> create_selection_between(const state::EditorView* view, const ResolvedPos& anchor,
                                                      const ResolvedPos& head) const override;
    std::optional<state::Transaction> append_transaction(std::span<const state::Transaction> transactions,
                                                         const state::EditorState& old_state,
                                                         const state::EditorState& new_state) const override;
};
std::shared_ptr<const TableEditing> table_editing();

namespace commands {

using rich_editor::commands::CommandFn;

// Tables inserted by command are at most this many rows and columns.
inline constexpr size_t kMaxInsertedRows = 1000;
inline constexpr size_t kMaxInsertedCols = 1000;

CommandFn insert_table(size_t rows = 3, size_t cols = 3, bool with_header_row = true);
CommandFn add_column_before();
CommandFn add_column_after();
CommandFn delete_column();
CommandFn add_row_before();
CommandFn add_row_after();
CommandFn delete_row();
CommandFn delete_table();
// Merges the cells of a cell selection of more than one cell into its top-left cell.
CommandFn merge_cells();
// Splits the selected cell that spans more than one slot into cells of one slot each.
CommandFn split_cell();
CommandFn merge_or_split();
CommandFn toggle_header_column();
CommandFn toggle_header_row();
CommandFn toggle_header_cell();
// Sets an attribute the cell types declare on every selected cell.
CommandFn set_cell_attribute(std::string name, Json value);
CommandFn go_to_next_cell();
CommandFn go_to_previous_cell();
CommandFn fix_tables();
CommandFn set_cell_selection(size_t anchor_cell, std::optional<size_t> head_cell = std::nullopt);
// `table`: the position before the table; none: the table around the selection.
CommandFn move_table_row(std::optional<size_t> table, size_t from, size_t to, bool select = true);
CommandFn move_table_column(std::optional<size_t> table, size_t from, size_t to, bool select = true);
// A width or height of none clears it.
CommandFn set_column_width(std::optional<size_t> table, size_t col, std::optional<double> width);
CommandFn set_row_height(std::optional<size_t> table, size_t row, std::optional<double> height);
// Clears the cells of a cell selection.
CommandFn delete_cell_selection();

// Tab (the next cell, or a new row after the last), Shift-Tab, and Backspace and Delete (with and
// without Mod) over a cell selection.
extensions::keymap::Bindings table_keymap();

// A required whole number of the arguments: absent or null gives "{} needs `{}`" (command, key); a
// value that is not a JSON number at least 0 without fraction "`{}` is a whole number, got {}".
rich_editor::commands::registry::ArgResult<size_t> required(std::string_view command, const Json& args,
                                                            std::string_view key);

// Registers the 23 table commands by name with factories reading their JSON arguments.
void register_commands(rich_editor::commands::registry::CommandRegistry& registry);
inline void table_command_factories(rich_editor::commands::registry::CommandRegistry& registry) {
    register_commands(registry);
}

}  // namespace commands

}  // namespace kiv_base::rich_editor::tables
