#pragma once
// The family steps that fill the UI set "kiv/base", one per widget family, each taking the set being
// built and handing it back. A step is a list of registrations kept in the library's fixed order:
// the order in which scripts and the registry meet the names.

#include "kiv-core/element/component/registry.h"

#include <span>
#include <string_view>

namespace kiv_base::parts {

using kiv_core::element::component::Registry;

// One thing a family step adds to the set: a component, named by its full type name, or a module
// or hook, named by what it registers.
struct Registration {
    std::string_view name;
    void (*add)(Registry& set);
};

// The core family: the controls, in the library's order.
std::span<const Registration> core_registrations();
Registry core(Registry set);

// The menus: the context menu, the menu, its items, separators and submenus.
std::span<const Registration> menu_registrations();
Registry menu(Registry set);

// The overlays: the popups, in the library's order.
std::span<const Registration> overlays_registrations();
Registry overlays(Registry set);

// The list pickers' first family: the Select.
std::span<const Registration> select_registrations();
Registry select(Registry set);
// The command palette.
std::span<const Registration> command_registrations();
Registry command(Registry set);
// The combobox.
std::span<const Registration> combobox_registrations();
Registry combobox(Registry set);

// The toasts: the toast, the stack and the script class of their queue.
std::span<const Registration> toast_registrations();
Registry toast(Registry set);

// The pickers: the calendar, the date picker and the time field, in this order.
std::span<const Registration> pickers_registrations();
Registry pickers(Registry set);

// The colour picker: `ColorPicker`, then its area, slider, field, swatch and eye dropper.
std::span<const Registration> color_picker_registrations();
Registry color_picker(Registry set);

// The emoji picker.
std::span<const Registration> emoji_picker_registrations();
Registry emoji_picker(Registry set);

// The carousel family: `Carousel` and its parts, in the library's order.
std::span<const Registration> carousel_registrations();
Registry carousel(Registry set);

// The tree.
std::span<const Registration> tree_registrations();
Registry tree(Registry set);

// The value fields: the number input, then the one-time-code input.
std::span<const Registration> fields_registrations();
Registry fields(Registry set);

// The text view: `TextView` and the script module "TextView".
std::span<const Registration> text_view_registrations();
Registry text_view(Registry set);
// The code editor.
std::span<const Registration> editor_registrations();
Registry editor(Registry set);
// The diff view.
std::span<const Registration> diff_registrations();
Registry diff(Registry set);
// The rich-text editor: `RichEditor`.
std::span<const Registration> rich_editor_registrations();
Registry rich_editor(Registry set);
// The virtualised data table.
std::span<const Registration> data_table_registrations();
Registry data_table(Registry set);

// The table parts: the table, its row groups, rows, cells and caption.
std::span<const Registration> table_registrations();
Registry table(Registry set);

// The dock area.
std::span<const Registration> dock_registrations();
Registry dock(Registry set);

// The resizable panels: the group, then the panel.
std::span<const Registration> resizable_registrations();
Registry resizable(Registry set);

// The plot frame: the UI set "kiv/base/plot" (the plot, its appear scope, its grid, its axis and its labels),
// added as a sub-set.
std::span<const Registration> plot_registrations();
Registry plot(Registry set);

// The terminal.
std::span<const Registration> term_registrations();
Registry term(Registry set);

// A family step under its name, with what it registers.
struct Family {
    std::string_view name;
    Registry (*step)(Registry set);
    std::span<const Registration> (*registrations)();
};

// The family steps in the order `kiv_base::registry` runs them, the order in which the set meets
// their names: core, menu, overlays, select, command, combobox, toast, pickers, color_picker,
// emoji_picker, carousel, tree, fields, text_view, editor, diff, rich_editor, data_table, table,
// dock, resizable, plot, term.
std::span<const Family> families();

}  // namespace kiv_base::parts
