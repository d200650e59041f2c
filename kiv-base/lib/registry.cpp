#include "kiv-base/lib/registry.h"

#include "kiv-base/lib/registering.h"
#include "kiv-base/theme/theme.h"

#include <string>
#include <vector>

namespace kiv_base {

namespace parts {

// The family lists live in registry_*.cpp, each with its own controls' headers.
Registry registering::run(Registry set, std::span<const Registration> registrations) {
    for (const Registration& r : registrations) r.add(set);
    return set;
}

namespace {

// Each family adds its step at its place when it is built.
constexpr Family FAMILIES[] = {
    {"core", &core, &core_registrations},
    {"menu", &menu, &menu_registrations},
    {"overlays", &overlays, &overlays_registrations},
    {"select", &select, &select_registrations},
    {"command", &command, &command_registrations},
    {"combobox", &combobox, &combobox_registrations},
    {"toast", &toast, &toast_registrations},
    {"pickers", &pickers, &pickers_registrations},
    {"color_picker", &color_picker, &color_picker_registrations},
    {"emoji_picker", &emoji_picker, &emoji_picker_registrations},
    {"carousel", &carousel, &carousel_registrations},
    {"tree", &tree, &tree_registrations},
    {"fields", &fields, &fields_registrations},
    {"text_view", &text_view, &text_view_registrations},
    {"editor", &editor, &editor_registrations},
    {"diff", &diff, &diff_registrations},
    {"rich_editor", &rich_editor, &rich_editor_registrations},
    {"data_table", &data_table, &data_table_registrations},
    {"table", &table, &table_registrations},
    {"dock", &dock, &dock_registrations},
    {"resizable", &resizable, &resizable_registrations},
    {"plot", &plot, &plot_registrations},
    {"term", &term, &term_registrations},
};

}  // namespace

std::span<const Family> families() { return FAMILIES; }

}  // namespace parts

namespace {

// Names a script imports from the set whose values the script runtime supplies; they are not
// components of the set.
std::vector<std::string> runtime_values() {
    return {"NavStack", "NavPage", "Dialog", "createNavStack", "Input"};
}

}  // namespace

kiv_core::element::component::Registry registry() {
    using kiv_core::element::component::Registry;
    Registry set = Registry::ui_set(std::string(SPECIFIER));
    for (const parts::Family& family : parts::families()) set = family.step(std::move(set));
    return std::move(set).native_values(runtime_values()).with_tokens(&theme::read_tokens);
}

}  // namespace kiv_base
