#include "kiv-base/lib/registry.h"

#include "kiv-base/lib/parts.h"
#include "kiv-base/scrollbar/view_scrollbar.h"

#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

namespace kiv_base {
namespace {

TEST(BaseRegistry, IsTheKivBaseSetWithItsRuntimeValuesInOrder) {
    const auto set = registry();
    ASSERT_TRUE(set.ui_specifier().has_value());
    EXPECT_EQ(*set.ui_specifier(), "kiv/base");
    EXPECT_EQ(set.native_value_names(),
              (std::vector<std::string>{"NavStack", "NavPage", "Dialog", "createNavStack", "Input"}));
    // The runtime values are names a script imports, not components the set can make.
    for (const std::string& name : set.native_value_names()) {
        EXPECT_FALSE(set.make(name).has_value()) << name;
    }
}

// The families join the set in the library's fixed order, the terminal last; the set holds what each
// registers.
TEST(BaseRegistry, TheFamiliesJoinInTheLibrarysOrderTheTerminalLast) {
    using Step = kiv_core::element::component::Registry (*)(kiv_core::element::component::Registry);
    const std::pair<std::string, Step> order[] = {
        {"core", &parts::core},
        {"menu", &parts::menu},
        {"overlays", &parts::overlays},
        {"select", &parts::select},
        {"command", &parts::command},
        {"combobox", &parts::combobox},
        {"toast", &parts::toast},
        {"pickers", &parts::pickers},
        {"color_picker", &parts::color_picker},
        {"emoji_picker", &parts::emoji_picker},
        {"carousel", &parts::carousel},
        {"tree", &parts::tree},
        {"fields", &parts::fields},
        {"text_view", &parts::text_view},
        {"editor", &parts::editor},
        {"diff", &parts::diff},
        {"rich_editor", &parts::rich_editor},
        {"data_table", &parts::data_table},
        {"table", &parts::table},
        {"dock", &parts::dock},
        {"resizable", &parts::resizable},
        {"plot", &parts::plot},
        {"term", &parts::term},
    };
    const auto families = parts::families();
    ASSERT_EQ(families.size(), std::size(order));
    for (size_t i = 0; i < families.size(); ++i) {
        EXPECT_EQ(families[i].name, order[i].first) << i;
        EXPECT_EQ(families[i].step, order[i].second) << order[i].first;
    }
    const parts::Family& last = families.back();
    ASSERT_EQ(last.registrations().size(), 1u);
    EXPECT_EQ(last.registrations()[0].name, "kiv_base::term::Terminal");

    // Each family's components are in the set; the chart family's in its sub-set.
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Family& family : families) {
        if (family.name == "plot") continue;
        for (const parts::Registration& r : family.registrations()) {
            if (r.name.find("::") == std::string_view::npos) continue;
            auto made = set.make(r.name);
            ASSERT_TRUE(made) << family.name << ": " << r.name;
            made->second->cleanup();
        }
    }
}

// The controls built so far, in the library's order; each family built later takes its place among
// them. Every component registration is a component of the set under its registered name, and
// nothing else is; the scrollbar brings its script module and the built-in scrollbar hook right
// after its component, and the module "AlertDialog" closes the family.
TEST(BaseRegistry, TheCoreFamilyRegistersItsControlsInTheLibrarysOrder) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::core_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Accordion", "AccordionItem", "AccordionHeader", "AccordionTrigger",
                                               "AccordionPanel", "Avatar", "AvatarGroup", "Button", "Link", "Checkbox",
                                               "Collapsible", "Pagination", "Radio", "RadioGroup", "Slider", "Scrollbar",
                                               "Scrollbar", "built_in", "Switch", "Progress", "Tab", "Tabs", "Toggle",
                                               "ToggleGroup", "Toolbar", "ToolbarGroup", "ToolbarSeparator",
                                               "AlertDialog"}));
    // The registrations that are no components: the two modules and the hook.
    const std::vector<std::string> others{"Scrollbar", "built_in", "AlertDialog"};
    std::vector<std::string> seen_others;

    const auto set = registry();
    EXPECT_EQ(set.component_count(), names.size() - others.size() + parts::menu_registrations().size() +
                                         parts::overlays_registrations().size() +
                                         parts::select_registrations().size() +
                                         parts::command_registrations().size() +
                                         parts::combobox_registrations().size() +
                                         // the toasts' step: two components and the queue's class
                                         parts::toast_registrations().size() - 1 +
                                         parts::pickers_registrations().size() +
                                         parts::color_picker_registrations().size() +
                                         parts::emoji_picker_registrations().size() +
                                         parts::carousel_registrations().size() + parts::tree_registrations().size() +
                                         parts::data_table_registrations().size() +
                                         parts::table_registrations().size() +
                                         parts::dock_registrations().size() +
                                         parts::resizable_registrations().size() +
                                         parts::fields_registrations().size() +
                                         parts::term_registrations().size() +
                                         parts::editor_registrations().size() +
                                         parts::diff_registrations().size() +
                                         // the rich editor's step: the component and its script surface
                                         parts::rich_editor_registrations().size() - 1 +
                                         // the text view's step: the component and its module
                                         parts::text_view_registrations().size() - 1);
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::core_registrations()) {
        if (r.name.find("::") == std::string_view::npos) {
            seen_others.emplace_back(r.name);
            continue;
        }
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        EXPECT_EQ(made->first->type_name, r.name);
        EXPECT_FALSE(made->first->reactive_children) << r.name;
        EXPECT_EQ(made->second->name(), r.name);
        made->second->cleanup();
    }
    EXPECT_EQ(seen_others, others);
    EXPECT_FALSE(set.make("AlertDialog"));
    EXPECT_EQ(set.scrollbars_hook(), &scrollbar::built_in);
    // The built-in bar's wrapper is made only by the hook: no registry registers it.
    EXPECT_FALSE(set.make("kiv_base::scrollbar::ViewScrollbar"));

    // The modules are no components. Scripts call the alert dialog's one function, "show", which
    // answers with a promise.
    const auto modules = set.module_specs();
    std::vector<std::string> module_names;
    for (const auto& spec : modules) module_names.emplace_back(spec->name);
    std::sort(module_names.begin(), module_names.end());
    EXPECT_EQ(module_names, (std::vector<std::string>{"AlertDialog", "RichEditorApi", "RichExtensionApi", "RichTableApi",
                                                      "Scrollbar", "TextView"}));
    const auto alert =
        std::find_if(modules.begin(), modules.end(), [](const auto& spec) { return spec->name == "AlertDialog"; });
    ASSERT_NE(alert, modules.end());
    EXPECT_FALSE((*alert)->flat);
    ASSERT_EQ((*alert)->functions.size(), 1u);
    const auto& show = (*alert)->functions[0];
    EXPECT_EQ(show.name, "show");
    EXPECT_EQ(show.args, (std::vector<kiv_core::element::module::ResolvedArg>{{"options", "", false}}));
    EXPECT_TRUE(show.returns_promise());

    // The step adds to the set it is given.
    const auto alone = parts::core(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), names.size() - others.size());
    EXPECT_EQ(alone.module_count(), 2u);
    EXPECT_TRUE(alone.native_value_names().empty());
}

// The menus follow the core family: the context menu, the menu, its items and separators, and the
// submenu. The three with panels place their children only once the panel exists.
TEST(BaseRegistry, TheMenusRegisterInTheLibrarysOrder) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::menu_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"ContextMenu", "Menu", "MenuItem", "MenuSeparator", "Submenu"}));
    const std::vector<std::string> deferred{"ContextMenu", "Menu", "Submenu"};

    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::menu_registrations()) {
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        EXPECT_EQ(made->first->type_name, r.name);
        EXPECT_EQ(made->first->reactive_children,
                  std::find(deferred.begin(), deferred.end(), display_name(r.name)) != deferred.end())
            << r.name;
        EXPECT_EQ(made->second->name(), r.name);
        made->second->cleanup();
    }
    const auto alone = parts::menu(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), names.size());
}

// The overlays built so far, after the core family; the popups with a panel place their children
// only once it exists, the tooltip at once.
TEST(BaseRegistry, TheOverlaysRegisterTheirPopupsInTheLibrarysOrder) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::overlays_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Popover", "HoverCard", "Sheet", "Tooltip"}));
    const std::vector<std::string> deferred = {"Popover", "HoverCard", "Sheet"};

    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::overlays_registrations()) {
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        EXPECT_EQ(made->first->type_name, r.name);
        EXPECT_EQ(made->first->reactive_children,
                  std::find(deferred.begin(), deferred.end(), display_name(r.name)) != deferred.end())
            << r.name;
        EXPECT_EQ(made->second->name(), r.name);
        made->second->cleanup();
    }

    const auto alone = parts::overlays(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), names.size());
}

// The Select follows the overlays; its popup content is made when the popup opens, not from
// children.
TEST(BaseRegistry, TheSelectFamilyRegistersTheSelect) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::select_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Select"}));

    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::select_registrations()) {
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        EXPECT_EQ(made->first->type_name, r.name);
        EXPECT_FALSE(made->first->reactive_children) << r.name;
        EXPECT_EQ(made->first->props.size(), 37u);
        EXPECT_EQ(made->first->events.size(), 5u);
        made->second->cleanup();
    }
    const auto alone = parts::select(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), names.size());
}

// The command palette has its step after the overlays: one component with its three methods.
TEST(BaseRegistry, TheCommandPaletteRegistersItsComponentWithItsMethods) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::command_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Command"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::command::Command");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->name, "Command");
    EXPECT_FALSE(made->first->reactive_children);
    std::vector<std::string> methods;
    for (const auto& m : made->first->methods) methods.push_back(m.name);
    EXPECT_EQ(methods, (std::vector<std::string>{"focus", "highlight", "matchedCount"}));
    EXPECT_EQ(made->second->name(), "kiv_base::command::Command");
    made->second->cleanup();
    const auto alone = parts::command(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), 1u);
    EXPECT_EQ(alone.module_count(), 0u);
}

// The combobox has its step after the command palette: one component, its 42 props and seven
// events, no methods, no children.
TEST(BaseRegistry, TheComboboxRegistersItsComponent) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::combobox_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Combobox"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::combobox::Combobox");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->name, "Combobox");
    EXPECT_FALSE(made->first->reactive_children);
    EXPECT_EQ(made->first->props.size(), 42u);
    EXPECT_EQ(made->first->events.size(), 7u);
    EXPECT_TRUE(made->first->methods.empty());
    EXPECT_EQ(made->second->name(), "kiv_base::combobox::Combobox");
    made->second->cleanup();
    const auto alone = parts::combobox(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), 1u);
}

// The pickers have their step after the toasts: the calendar (its 20 props and one event, no
// methods, no children), the date picker (62 props, five events, no methods), then the time field.
TEST(BaseRegistry, ThePickersRegisterTheCalendar) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::pickers_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Calendar", "DatePicker", "TimeField"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::calendar::Calendar");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->name, "Calendar");
    EXPECT_FALSE(made->first->reactive_children);
    ASSERT_EQ(made->first->props.size(), 20u);
    EXPECT_EQ(made->first->props.front().name, "value");
    EXPECT_EQ(made->first->props.back().name, "renderItem");
    ASSERT_EQ(made->first->events.size(), 1u);
    EXPECT_EQ(made->first->events.front().name, "change");
    EXPECT_TRUE(made->first->methods.empty());
    made->second->cleanup();
    auto picker = set.make("kiv_base::date_picker::DatePicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->first->name, "DatePicker");
    EXPECT_FALSE(picker->first->reactive_children);
    ASSERT_EQ(picker->first->props.size(), 62u);
    EXPECT_EQ(picker->first->props.front().name, "value");
    EXPECT_EQ(picker->first->props.back().name, "trigger");
    std::vector<std::string> events;
    for (const auto& e : picker->first->events) events.push_back(e.name);
    EXPECT_EQ(events, (std::vector<std::string>{"change", "openChange", "open", "close", "cancel"}));
    EXPECT_TRUE(picker->first->methods.empty());
    picker->second->cleanup();
    const auto alone = parts::pickers(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), 3u);
}

// The carousel family follows the core family, its root first, then the track and slides, the
// controls and the pagination with its dots; none of them takes reactive children.
TEST(BaseRegistry, TheCarouselFamilyRegistersItsPartsInTheLibrarysOrder) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::carousel_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Carousel", "CarouselContent", "CarouselItem", "CarouselPrevious",
                                               "CarouselNext", "CarouselPagination", "CarouselPaginationItem"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const parts::Registration& r : parts::carousel_registrations()) {
        auto made = set.make(r.name);
        ASSERT_TRUE(made) << r.name;
        EXPECT_EQ(made->first->name, display_name(r.name));
        EXPECT_EQ(made->first->type_name, r.name);
        EXPECT_EQ(made->second->name(), r.name);
        made->second->cleanup();
    }
    const auto alone = parts::carousel(kiv_core::element::component::Registry::ui_set("kiv/base"));
    EXPECT_EQ(alone.component_count(), names.size());
    EXPECT_EQ(alone.module_count(), 0u);
}

// The rich editor's step, after the editor's: the component with its 18 props, 5 events and 8
// methods, in their order.
TEST(BaseRegistry, TheRichEditorStepRegistersTheRichEditor) {
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::rich_editor_registrations()) names.emplace_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kiv_base::rich_editor::view::RichEditor", "RichEditorApi"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::rich_editor::view::RichEditor");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->name, "RichEditor");
    std::vector<std::string> props, events, methods;
    for (const auto& p : made->first->props) props.emplace_back(p.name);
    for (const auto& e : made->first->events) events.emplace_back(e.name);
    for (const auto& m : made->first->methods) methods.emplace_back(m.name);
    EXPECT_EQ(props, (std::vector<std::string>{"editor", "schema", "content", "plugins", "editable", "placeholder",
                                               "placeholders", "showOnlyWhenEditable", "showOnlyCurrent",
                                               "includeChildren", "focusMode", "autoFocus", "classes", "styles",
                                               "accessibilityLabel", "bubbleMenu", "bubbleMenuPlacement",
                                               "bubbleMenuOffset"}));
    EXPECT_EQ(events, (std::vector<std::string>{"change", "selectionChange", "pasteFiles", "focus", "blur"}));
    EXPECT_EQ(methods, (std::vector<std::string>{"focus", "blur", "docJson", "stateJson", "selection", "setDocJson",
                                                 "insertText", "setSelection"}));
    made->second->cleanup();
}

// The editor's step, between the text view's and the diff's: the component alone, made with its
// 36 props, 17 events and 39 methods in their table's order.
TEST(BaseRegistry, TheEditorStepRegistersTheEditor) {
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::editor_registrations()) names.emplace_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kiv_base::editor::Editor"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::editor::Editor");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->name, "Editor");
    EXPECT_EQ(made->first->props.size(), 36u);
    EXPECT_EQ(made->first->events.size(), 17u);
    std::vector<std::string> methods;
    for (const auto& m : made->first->methods) methods.push_back(m.name);
    EXPECT_EQ(methods, (std::vector<std::string>{
                           "focus",          "blur",           "value",           "setValue",
                           "edit",           "insert",         "selections",      "setSelections",
                           "run",            "replace",        "replaceAll",      "fold",
                           "unfold",         "scrollToLine",   "canUndo",         "canRedo",
                           "caretBounds",    "rangeBounds",    "scrollOffset",    "setScrollOffset",
                           "visibleRange",   "selectedText",   "offsetToPosition", "positionToOffset",
                           "revealPosition", "goToLine",       "foldRecursive",   "unfoldRecursive",
                           "foldLevel",      "foldRange",      "folds",           "setFolds",
                           "showCompletions", "presentCompletions", "hideCompletions", "presentInlineCompletion",
                           "hideInlineCompletion", "presentDefinitionLink", "hideDefinitionLink",
                       }));
    made->second->cleanup();
}

// The diff view's step, after the editor's: the component alone, listed as "DiffView" with its 23
// props, 7 events and 22 methods.
TEST(BaseRegistry, TheDiffStepRegistersTheDiffView) {
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::diff_registrations()) names.emplace_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kiv_base::diff::DiffView"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::diff::DiffView");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->name, "DiffView");
    EXPECT_EQ(made->first->props.size(), 23u);
    EXPECT_EQ(made->first->events.size(), 7u);
    EXPECT_EQ(made->first->methods.size(), 22u);
    made->second->cleanup();
}

// The text view's step: the component, then its module of the same name with its three functions.
TEST(BaseRegistry, TheTextViewStepRegistersTheComponentAndItsModule) {
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::text_view_registrations()) names.emplace_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kiv_base::text_view::view::TextView", "TextView"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::text_view::view::TextView");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->name, "TextView");
    made->second->cleanup();
    const auto modules = set.module_specs();
    const auto module =
        std::find_if(modules.begin(), modules.end(), [](const auto& spec) { return spec->name == "TextView"; });
    ASSERT_NE(module, modules.end());
    std::vector<std::string> functions;
    for (const auto& f : (*module)->functions) functions.emplace_back(f.name);
    EXPECT_EQ(functions, (std::vector<std::string>{"parse", "parseHtml", "plainText"}));
}

TEST(BaseRegistry, TheDataTableStepRegistersTheDataTableBeforeTheTableParts) {
    using kiv_core::element::component::display_name;
    ASSERT_EQ(parts::data_table_registrations().size(), 1u);
    EXPECT_EQ(display_name(parts::data_table_registrations()[0].name), "DataTable");
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    auto made = set.make(parts::data_table_registrations()[0].name);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->first->type_name, "kiv_base::data_table::DataTable");
    made->second->cleanup();
}

// The table parts and the resizable panels come after the controls, each family in its own order;
// only the panel group waits for its view before its children are made (the panels find the group
// through it).
TEST(BaseRegistry, TheTableAndResizableFamiliesFollowTheControls) {
    using kiv_core::element::component::display_name;
    using kiv_core::element::component::Registry;
    auto names_of = [](std::span<const parts::Registration> rs) {
        std::vector<std::string> out;
        for (const parts::Registration& r : rs) out.push_back(display_name(r.name));
        return out;
    };
    EXPECT_EQ(names_of(parts::table_registrations()),
              (std::vector<std::string>{"Table", "TableHeader", "TableBody", "TableFooter", "TableRow", "TableHead",
                                        "TableCell", "TableCaption"}));
    EXPECT_EQ(names_of(parts::resizable_registrations()),
              (std::vector<std::string>{"ResizablePanelGroup", "ResizablePanel"}));

    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (auto family : {parts::table_registrations(), parts::resizable_registrations()})
        for (const parts::Registration& r : family) {
            auto made = set.make(r.name);
            ASSERT_TRUE(made) << r.name;
            EXPECT_EQ(made->first->type_name, r.name);
            EXPECT_EQ(made->first->reactive_children, display_name(r.name) == "ResizablePanelGroup") << r.name;
            EXPECT_TRUE(made->first->takes_children()) << r.name;
            made->second->cleanup();
        }
    // The stand-alone resize handle is for native callers only.
    EXPECT_FALSE(set.make("ResizeHandle"));

    const auto alone = parts::resizable(parts::table(Registry::ui_set("kiv/base")));
    EXPECT_EQ(alone.component_count(), 10u);
}

// An application's own set that exports one of the library's names clashes with it when merged.
TEST(BaseRegistry, ASecondSetExportingTheLibrarysNamesClashesWhenMerged) {
    using kiv_core::element::component::Registry;
    std::vector<Registry> sets;
    sets.push_back(registry());
    sets.push_back(parts::core(Registry::ui_set("app/own")));
    try {
        Registry::merged(sets);
        ADD_FAILURE() << "merged without a clash";
    } catch (const kiv_core::Fatal& clash) {
        const std::string message = clash.what();
        EXPECT_NE(message.find("is registered twice, by two UI sets"), std::string::npos) << message;
    }
}

// A UI theme set on a core reaches the library's theme reader through the merged sets, unless a set
// merged before it brings its own reader.
TEST(BaseRegistry, ThemesAreReadByTheLibraryUnlessAnEarlierSetReadsThem) {
    using kiv_core::element::component::Registry;
    std::vector<Registry> sets;
    sets.push_back(registry());
    const Registry merged = Registry::merged(sets);
    const auto standard = merged.tokens(std::nullopt);
    ASSERT_TRUE(standard.has_value() && standard->has_value());
    const auto dusk = merged.tokens(R"({"cssVars":{"theme":{"card":"#202040"}}})");
    ASSERT_TRUE(dusk.has_value() && dusk->has_value()) << (dusk && !*dusk ? dusk->error() : "");
    EXPECT_NE((*dusk)->first.color("card"), (*standard)->first.color("card"));
    const auto broken = merged.tokens("{not json");
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(broken->has_value());

    std::vector<Registry> earlier;
    earlier.push_back(Registry::ui_set("app/own").with_tokens(
        [](std::optional<std::string_view>) -> kiv_core::element::component::TokensResult {
            return tl::unexpected(std::string("own reader"));
        }));
    earlier.push_back(registry());
    const auto own = Registry::merged(earlier).tokens(std::nullopt);
    ASSERT_TRUE(own.has_value());
    ASSERT_FALSE(own->has_value());
    EXPECT_EQ(own->error(), "own reader");
}

// The toasts' step follows the combobox's: the toast, the stack, then the class scripts keep their
// queue in, which the set lists among its classes.
TEST(BaseRegistry, TheToastStepRegistersTheToastTheStackAndTheQueuesClass) {
    using kiv_core::element::component::display_name;
    std::vector<std::string> names;
    for (const parts::Registration& r : parts::toast_registrations()) names.push_back(display_name(r.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Toast", "ToastStack", "ToastManager"}));
    const auto set = registry();
    kiv_core::element::reactive::Runtime runtime;
    kiv_core::element::reactive::Entered entered{runtime.enter()};
    for (const char* type : {"kiv_base::toast::root::Toast", "kiv_base::toast::stack::ToastStack"}) {
        auto made = set.make(type);
        ASSERT_TRUE(made) << type;
        EXPECT_EQ(made->first->type_name, type);
        made->second->cleanup();
    }
    std::vector<std::string> classes;
    for (const auto& c : set.class_specs()) classes.emplace_back(c->name);
    EXPECT_NE(std::find(classes.begin(), classes.end(), "ToastManager"), classes.end());
}

}  // namespace
}  // namespace kiv_base
