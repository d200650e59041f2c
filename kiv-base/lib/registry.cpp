#include "kiv-base/lib/registry.h"

#include "kiv-base/accordion/accordion.h"
#include "kiv-base/alert_dialog/alert_dialog.h"
#include "kiv-base/avatar/avatar.h"
#include "kiv-base/button/button.h"
#include "kiv-base/calendar/calendar.h"
#include "kiv-base/carousel/carousel.h"
#include "kiv-base/checkbox/checkbox.h"
#include "kiv-base/collapsible/collapsible.h"
#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/combobox/combobox.h"
#include "kiv-base/command/command.h"
#include "kiv-base/data_table/data_table.h"
#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/hover_card/hover_card.h"
#include "kiv-base/lib/parts.h"
#include "kiv-base/link/link.h"
#include "kiv-base/menu/context_menu.h"
#include "kiv-base/menu/item.h"
#include "kiv-base/menu/menu.h"
#include "kiv-base/menu/submenu.h"
#include "kiv-base/number_input/number_input.h"
#include "kiv-base/otp_input/otp_input.h"
#include "kiv-base/pagination/pagination.h"
#include "kiv-base/plot/appear_scope.h"
#include "kiv-base/plot/axis/axis.h"
#include "kiv-base/plot/axis/grid.h"
#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/label.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-base/plot/sankey/sankey.h"
#include "kiv-base/plot/treemap/treemap.h"
#include "kiv-base/popover/popover.h"
#include "kiv-base/progress/progress.h"
#include "kiv-base/radio/radio.h"
#include "kiv-base/resizable/panel.h"
#include "kiv-base/rich_editor/js/js.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/scrollbar/scrollbar.h"
#include "kiv-base/scrollbar/theme.h"
#include "kiv-base/scrollbar/view_scrollbar.h"
#include "kiv-base/select/select.h"
#include "kiv-base/sheet/sheet.h"
#include "kiv-base/slider/slider.h"
#include "kiv-base/switch/switch.h"
#include "kiv-base/table/table.h"
#include "kiv-base/tabs/tabs.h"
#include "kiv-base/term/term.h"
#include "kiv-base/text_view/view.h"
#include "kiv-base/theme/theme.h"
#include "kiv-base/time_field/time_field.h"
#include "kiv-base/toast/js.h"
#include "kiv-base/toast/root.h"
#include "kiv-base/toast/stack.h"
#include "kiv-base/toggle/toggle.h"
#include "kiv-base/toolbar/toolbar.h"
#include "kiv-base/tooltip/tooltip.h"
#include "kiv-base/tree/tree.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace kiv_base {

namespace parts {

namespace {

// Whether a component draws rows of data: its description then says so, and a script's arrays
// reach it decoded (the component model's row-data flag).
enum class RowData : bool { Off, On };

template <typename C, RowData rows>
void add_component(Registry& set) {
    using namespace kiv_core::element::component;
    set.register_erased(std::make_shared<const ComponentSpec>(ComponentSpec::build(
                            C::TYPE_NAME, "", &C::Props::spec, &C::Event::spec, methods_of<C>(),
                            reactive_children_of<C>(), rows == RowData::On)),
                        &make_instance<C>, typeid(C));
}

// The registration of component type C under its full type name.
template <typename C, RowData rows = RowData::Off>
constexpr Registration component() {
    return Registration{C::TYPE_NAME, &add_component<C, rows>};
}

// The engine asks the hook for the built-in bars of scroll views that bring a scrollbar object.
void add_scrollbar_hook(Registry& set) { set = std::move(set).with_scrollbars(&scrollbar::built_in); }

template <typename M>
void add_module(Registry& set) {
    set.register_module(std::string(M::NAME), std::string(M::TYPE_PATH), &kiv_core::element::module::ModuleSpec::of<M>);
}

// The registration of the script module M under its name.
template <typename M>
constexpr Registration script_module() {
    return Registration{M::NAME, &add_module<M>};
}

template <typename T>
void add_script_class(Registry& set) {
    set.add_class(T::DEF);
}

// The registration of the script class T under its name.
template <typename T>
constexpr Registration script_class(std::string_view name) {
    return Registration{name, &add_script_class<T>};
}

Registry run(Registry set, std::span<const Registration> registrations) {
    for (const Registration& r : registrations) r.add(set);
    return set;
}

// The controls each take their place in this list as they are built; the comments hold the places
// of those still to come.
constexpr Registration CORE[] = {
    component<accordion::Accordion>(),
    component<accordion::AccordionItem>(),
    component<accordion::AccordionHeader>(),
    component<accordion::AccordionTrigger>(),
    component<accordion::AccordionPanel>(),
    component<avatar::Avatar>(),
    component<avatar::AvatarGroup>(),
    component<button::Button>(),
    component<link::Link>(),
    component<checkbox::Checkbox>(),
    component<collapsible::Collapsible>(),
    component<pagination::Pagination>(),
    component<radio::Radio>(),
    component<radio::RadioGroup>(),
    component<slider::Slider>(),
    component<scrollbar::Scrollbar>(),
    script_module<scrollbar::ScrollbarModule>(),
    Registration{"built_in", &add_scrollbar_hook},
    component<switch_::Switch>(),
    component<progress::Progress>(),
    component<tabs::Tab>(),
    component<tabs::Tabs>(),
    component<toggle::Toggle>(),
    component<toggle::ToggleGroup>(),
    component<toolbar::Toolbar>(),
    component<toolbar::ToolbarGroup>(),
    component<toolbar::ToolbarSeparator>(),
    script_module<alert_dialog::AlertDialog>(),
};

// The value fields: the number input, then the one-time-code input.
constexpr Registration FIELDS[] = {
    component<number_input::NumberInput>(),
    component<otp_input::OtpInput>(),
};

// The text view, then its script module.
constexpr Registration TEXT_VIEW[] = {
    component<text_view::view::TextView>(),
    script_module<text_view::view::TextViewModule>(),
};

// The code editor.
constexpr Registration EDITOR[] = {
    component<editor::Editor>(),
};

// The diff view.
constexpr Registration DIFF[] = {
    component<diff::DiffView>(),
};

// The rich editor's script surface (its modules and classes), right after its component.
void add_rich_editor_script(Registry& set) { set = rich_editor::js::register_(std::move(set)); }

constexpr Registration RICH_EDITOR[] = {
    component<rich_editor::view::RichEditor>(),
    Registration{"RichEditorApi", &add_rich_editor_script},
};

constexpr Registration DATA_TABLE[] = {
    component<data_table::DataTable, RowData::On>(),
};

constexpr Registration TABLE[] = {
    component<table::Table>(),
    component<table::TableHeader>(),
    component<table::TableBody>(),
    component<table::TableFooter>(),
    component<table::TableRow>(),
    component<table::TableHead>(),
    component<table::TableCell>(),
    component<table::TableCaption>(),
};

constexpr Registration DOCK[] = {
    component<dock::DockArea>(),
};

constexpr Registration RESIZABLE[] = {
    component<resizable::panel::ResizablePanelGroup>(),
    component<resizable::panel::ResizablePanel>(),
};

// The plot's set, in its order: the plot, its appear scope, the grid, the polar marks, the axis,
// the labels, the flow and hierarchy charts.
constexpr Registration PLOT[] = {
    component<plot::Plot, RowData::On>(),
    component<plot::appear::PlotAppearScope>(),
    component<plot::line::Line, RowData::On>(),
    component<plot::area::Area, RowData::On>(),
    component<plot::bar::Bar, RowData::On>(),
    component<plot::rule::Rule, RowData::On>(),
    component<plot::dot::Dot, RowData::On>(),
    component<plot::cell::Cell, RowData::On>(),
    component<plot::grid::Grid>(),
    component<plot::pie::Pie, RowData::On>(),
    component<plot::pie::Arc>(),
    component<plot::radial_line::RadialLine, RowData::On>(),
    component<plot::radial_line::RadialGrid>(),
    component<plot::axis::PlotAxis>(),
    component<plot::label::PlotLabel>(),
    component<plot::sankey::Sankey, RowData::On>(),
    component<plot::treemap::Treemap, RowData::On>(),
};

// The terminal.
constexpr Registration TERM[] = {
    component<kiv_base::term::Terminal>(),
};

// The menus; the three with panels place their items once the panel exists.
constexpr Registration MENU[] = {
    component<menu::ContextMenu>(), component<menu::Menu>(),    component<menu::MenuItem>(),
    component<menu::MenuSeparator>(), component<menu::Submenu>(),
};

// The overlays; the popover, the hover card and the sheet place their children once their panel
// exists.
constexpr Registration OVERLAYS[] = {
    component<popover::Popover>(),
    component<hover_card::HoverCard>(),
    component<sheet::Sheet>(),
    component<tooltip::Tooltip>(),
};

// The single-choice list picker.
constexpr Registration SELECT[] = {
    component<select::Select>(),
};

// The command palette.
constexpr Registration COMMAND[] = {
    component<command::Command>(),
};

// The text input with a filtered list of choices.
constexpr Registration COMBOBOX[] = {
    component<combobox::Combobox>(),
};

// The toasts, then the class scripts keep their queue in.
constexpr Registration TOAST[] = {
    component<toast::Toast>(),
    component<toast::ToastStack>(),
    script_class<toast::js::ToastManager>("ToastManager"),
};

// The pickers; the calendar and the date picker take their places before the time field.
constexpr Registration PICKERS[] = {
    component<calendar::Calendar>(),
    component<date_picker::DatePicker>(),
    component<time_field::TimeField>(),
};

// The colour picker: the root, then its parts.
constexpr Registration COLOR_PICKER[] = {
    component<color_picker::ColorPicker>(),  component<color_picker::ColorArea>(),
    component<color_picker::ColorSlider>(),  component<color_picker::ColorField>(),
    component<color_picker::ColorSwatch>(),  component<color_picker::ColorEyeDropper>(),
};

// The emoji picker.
constexpr Registration EMOJI_PICKER[] = {
    component<emoji_picker::EmojiPicker>(),
};

// The carousel family: the root, its track and slides, its controls, its pagination and dots.
constexpr Registration CAROUSEL[] = {
    component<carousel::Carousel>(),           component<carousel::CarouselContent>(),
    component<carousel::CarouselItem>(),       component<carousel::CarouselPrevious>(),
    component<carousel::CarouselNext>(),       component<carousel::CarouselPagination>(),
    component<carousel::CarouselPaginationItem>(),
};

// The expandable hierarchical list.
constexpr Registration TREE[] = {
    component<tree::Tree>(),
};

}  // namespace

std::span<const Registration> core_registrations() { return CORE; }

Registry core(Registry set) { return run(std::move(set), CORE); }

std::span<const Registration> menu_registrations() { return MENU; }

Registry menu(Registry set) { return run(std::move(set), MENU); }

std::span<const Registration> overlays_registrations() { return OVERLAYS; }

Registry overlays(Registry set) { return run(std::move(set), OVERLAYS); }

std::span<const Registration> select_registrations() { return SELECT; }

Registry select(Registry set) { return run(std::move(set), SELECT); }

std::span<const Registration> command_registrations() { return COMMAND; }

Registry command(Registry set) { return run(std::move(set), COMMAND); }

std::span<const Registration> combobox_registrations() { return COMBOBOX; }

Registry combobox(Registry set) { return run(std::move(set), COMBOBOX); }

std::span<const Registration> toast_registrations() { return TOAST; }

Registry toast(Registry set) { return run(std::move(set), TOAST); }

std::span<const Registration> pickers_registrations() { return PICKERS; }

Registry pickers(Registry set) { return run(std::move(set), PICKERS); }

std::span<const Registration> color_picker_registrations() { return COLOR_PICKER; }

Registry color_picker(Registry set) { return run(std::move(set), COLOR_PICKER); }

std::span<const Registration> emoji_picker_registrations() { return EMOJI_PICKER; }

Registry emoji_picker(Registry set) { return run(std::move(set), EMOJI_PICKER); }

std::span<const Registration> carousel_registrations() { return CAROUSEL; }

Registry carousel(Registry set) { return run(std::move(set), CAROUSEL); }

std::span<const Registration> tree_registrations() { return TREE; }

Registry tree(Registry set) { return run(std::move(set), TREE); }

std::span<const Registration> fields_registrations() { return FIELDS; }

Registry fields(Registry set) { return run(std::move(set), FIELDS); }

std::span<const Registration> text_view_registrations() { return TEXT_VIEW; }

Registry text_view(Registry set) { return run(std::move(set), TEXT_VIEW); }

std::span<const Registration> editor_registrations() { return EDITOR; }
std::span<const Registration> rich_editor_registrations() { return RICH_EDITOR; }

Registry editor(Registry set) { return run(std::move(set), EDITOR); }

std::span<const Registration> diff_registrations() { return DIFF; }

Registry diff(Registry set) { return run(std::move(set), DIFF); }
Registry rich_editor(Registry set) { return run(std::move(set), RICH_EDITOR); }
std::span<const Registration> data_table_registrations() { return DATA_TABLE; }
Registry data_table(Registry set) { return run(std::move(set), DATA_TABLE); }

std::span<const Registration> table_registrations() { return TABLE; }

Registry table(Registry set) { return run(std::move(set), TABLE); }

std::span<const Registration> dock_registrations() { return DOCK; }

Registry dock(Registry set) { return run(std::move(set), DOCK); }

std::span<const Registration> resizable_registrations() { return RESIZABLE; }

Registry resizable(Registry set) { return run(std::move(set), RESIZABLE); }

std::span<const Registration> plot_registrations() { return PLOT; }

Registry plot(Registry set) {
    return std::move(set).submodule(run(Registry::ui_set("kiv/base/plot"), PLOT));
}

std::span<const Registration> term_registrations() { return TERM; }

Registry term(Registry set) { return run(std::move(set), TERM); }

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
