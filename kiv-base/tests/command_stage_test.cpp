// The command palette on the application stage: typing into its search field, the keys it binds
// while the focus is inside it (and only then), Escape clearing then cancelling, the order of the
// events its owner hears, the pointer over its rows, and its pictures: grouped rows with separators,
// shortcuts and a checked item, the empty state and the character-cell form.

#include "kiv-base/command/command.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/views/render_places.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::command::stage_tests {
namespace {

using namespace kiv_base::command;

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;

CommandItem item(const char* id, const char* label, std::optional<const char*> group = std::nullopt,
                 std::optional<const char*> shortcut = std::nullopt, bool checked = false,
                 bool disabled = false) {
    CommandItem i;
    i.id = SharedString(id);
    i.label = SharedString(label);
    if (group) i.group = SharedString(*group);
    if (shortcut) i.shortcut = SharedString(*shortcut);
    i.checked = checked;
    i.disabled = disabled;
    return i;
}

std::vector<CommandItem> menu() {
    return {item("new", "New file", "File", "mod+n"),
            item("open", "Open file", "File", "mod+o"),
            item("save", "Save", "File", "mod+s", false, true),
            item("wrap", "Word wrap", "View", std::nullopt, true),
            item("zoom", "Zoom in", "View", "mod+shift+k"),
            item("about", "About")};
}

struct Pal {
    std::vector<CommandItem> items = menu();
    bool searchable = true;
    bool auto_focus = true;
    bool renderer = true;
    // Script renderers of this instance for the items and the group headers, in place of the
    // native item renderer.
    std::optional<uint32_t> script_renderers;
    std::optional<const char*> default_query;
    bool empty_slot = true;
    // A focusable box beside the palette.
    bool outside = false;
    const char* list_class = "max-h-52";

    ElNode palette(const Notes& notes) const {
        CommandProps props = CommandProps::initial();
        props.items = Prop<std::vector<CommandItem>>(items);
        props.searchable = Prop<bool>(searchable);
        props.auto_focus = Prop<bool>(auto_focus);
        if (default_query)
            props.default_query = Prop<std::optional<SharedString>>(SharedString(*default_query));
        props.placeholder = Prop<std::optional<SharedString>>(SharedString("Type a command"));
        props.search_bar_class =
            Prop<std::optional<SharedString>>(SharedString("px-2 py-1 border-b border-[#cbd5e1]"));
        props.search_class = Prop<std::optional<SharedString>>(SharedString("h-6 text-sm"));
        props.item_class = Prop<std::optional<SharedString>>(SharedString(
            "px-2 h-6 justify-center text-sm focus:bg-[#dbeafe] checked:font-bold disabled:text-[#94a3b8]"));
        props.group_class =
            Prop<std::optional<SharedString>>(SharedString("px-2 pt-1 text-xs text-[#64748b]"));
        props.separator_class = Prop<std::optional<SharedString>>(SharedString("h-px my-1 bg-[#e2e8f0]"));
        props.list_class = Prop<std::optional<SharedString>>(SharedString(list_class));
        if (script_renderers) {
            props.render_item =
                Prop<std::optional<ItemRenderer>>(ItemRenderer::script(*script_renderers, "renderItem"));
            props.render_group =
                Prop<std::optional<GroupRenderer>>(GroupRenderer::script(*script_renderers, "renderGroup"));
        } else if (renderer)
            props.render_item = Prop<std::optional<ItemRenderer>>(ItemRenderer::of([](const CommandEntry& e) {
                return builder::View()
                    .flex_row()
                    .child(builder::View()
                               .app_class(SharedString("w-4"))
                               .child(builder::Text(SharedString(e.checked ? "✓" : "")).into_element())
                               .into_element())
                    .child(builder::Text(e.label).into_element())
                    .child(builder::View().app_class(SharedString("grow")).into_element())
                    .child(builder::Text(e.shortcut_label.value_or(SharedString()))
                               .app_class(SharedString("text-xs text-[#64748b]"))
                               .into_element())
                    .into_element();
            }));
        ElNode element =
            ComponentElement<Command>(std::move(props))
                .on_event(builder::Listener<CommandEvent>::of_event([notes](const CommandEvent& e) {
                    std::string line(e.name());
                    if (e.kind == CommandEvent::Kind::QueryChange)
                        line += " '" + e.query + "'";
                    else if (e.kind != CommandEvent::Kind::Cancel)
                        line += " " + (e.id ? e.id->str() : "none");
                    notes.add(line);
                }))
                .into_element();
        if (empty_slot) {
            ElNode empty;
            empty.kind = builder::kind::Named{"empty"};
            empty.children.push_back(builder::Text(SharedString("No commands"))
                                         .test_id("empty")
                                         .app_class(SharedString("p-2 text-sm text-[#64748b]"))
                                         .into_element());
            element.children.push_back(std::move(empty));
        }
        return element;
    }

    ElNode build(const Notes& notes) const {
        auto page =
            builder::View()
                .app_class(SharedString("flex-row gap-4"))
                .child(builder::View()
                           .app_class(SharedString("w-64 border border-[#cbd5e1] rounded-md bg-white"))
                           .child(palette(notes)));
        if (!outside) return std::move(page).into_element();
        return std::move(page)
            .child(builder::View().test_id("outside").focusable(true).app_class(
                SharedString("w-8 h-8 bg-[#e2e8f0]")))
            .into_element();
    }
};

kiv_host::headless::HeadlessEditor* editor_of(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

// Types into the focused search field on the keyboard (ASCII only), then lets everything settle.
void type(WidgetStage& stage, const char16_t* text) {
    const std::u16string typed(text);
    ASSERT_TRUE(stage.type(std::string(typed.begin(), typed.end())));
}

std::vector<std::string> take(WidgetStage& stage) {
    auto notes = stage.notes();
    stage.clear_notes();
    return notes;
}

struct KeyCase {
    uint16_t code;
    std::vector<std::string> notes;
};

TEST(CommandStage, TheListKeysWalkTheEnabledItemsFromTheSearchField) {
    WidgetStage stage([](const Notes& notes) { return Pal{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(take(stage), std::vector<std::string>{"highlightChange new"});
    // Items: new, open, save (disabled), wrap, zoom, about.
    const KeyCase cases[] = {
        {key::DOWN, {"highlightChange open"}},
        {key::DOWN, {"highlightChange wrap"}},
        {key::UP, {"highlightChange open"}},
        {key::UP, {"highlightChange new"}},
        {key::UP, {"highlightChange about"}},  // wraps
        {key::DOWN, {"highlightChange new"}},
        {key::PAGE_DOWN, {"highlightChange about"}},  // no range yet... or a page
        {key::PAGE_UP, {"highlightChange new"}},
        {key::HOME, {}},  // the field keeps Home and End
        {key::END, {}},
        {key::RETURN, {"select new"}},
        {key::SPACE, {}},  // types a space
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(stage.key(c.code));
        EXPECT_EQ(take(stage), c.notes) << "key " << c.code;
    }
}

// The search field would also submit on Enter; the key binding has chosen already, so one Enter
// is one "select". A submit of its own (the binding not in place) still chooses.
TEST(CommandStage, OneEnterInTheSearchFieldIsOneSelect) {
    WidgetStage stage([](const Notes& notes) { return Pal{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    take(stage);
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(take(stage), std::vector<std::string>{"select new"});
    auto* editor = editor_of(stage);
    ASSERT_TRUE(editor);
    editor->command("insertNewline:");
    ASSERT_TRUE(stage.app().settle());
    EXPECT_TRUE(take(stage).empty()) << "the same press's submit chooses nothing";
    editor->command("insertNewline:");
    ASSERT_TRUE(stage.app().settle());
    EXPECT_EQ(take(stage), std::vector<std::string>{"select new"});
}

TEST(CommandStage, TypingFiltersAndEscapeClearsThenCancels) {
    WidgetStage stage([](const Notes& notes) { return Pal{}.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    take(stage);
    type(stage, u"z");
    // The field's change writes the query at once, so the highlight has followed it by the time
    // the owner hears of the new text.
    EXPECT_EQ(take(stage), (std::vector<std::string>{"highlightChange zoom", "queryChange 'z'"}));
    type(stage, u"q");
    EXPECT_EQ(take(stage), (std::vector<std::string>{"highlightChange none", "queryChange 'zq'"}));
    EXPECT_TRUE(stage.view("empty")) << stage.listing();
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_TRUE(take(stage).empty()) << "nothing highlighted, nothing chosen";
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"queryChange ''", "highlightChange new"}));
    EXPECT_FALSE(stage.view("empty"));
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(take(stage), std::vector<std::string>{"cancel"});
    // A query of one space is still something to clear.
    type(stage, u" ");
    EXPECT_EQ(take(stage), (std::vector<std::string>{"queryChange ' '"}));
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"queryChange ''"}));
}

TEST(CommandStage, NoKeyActsWhileTheFocusIsOutsideThePalette) {
    Pal pal;
    pal.auto_focus = false;
    pal.outside = true;
    pal.list_class = "";
    WidgetStage stage([pal](const Notes& notes) { return pal.build(notes); }, {.width = 360, .height = 320});
    ASSERT_TRUE(stage.started());
    take(stage);
    for (uint16_t code : {key::DOWN, key::RETURN, key::ESCAPE}) {
        ASSERT_TRUE(stage.key(code));
        EXPECT_TRUE(take(stage).empty()) << code;
    }
    ASSERT_TRUE(stage.click("outside"));
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_TRUE(take(stage).empty());
}

TEST(CommandStage, WithoutASearchFieldTheFocusedPaletteTakesHomeEndSpaceAndTypeahead) {
    Pal pal;
    pal.searchable = false;
    pal.default_query = "zoom";
    WidgetStage stage([pal](const Notes& notes) { return pal.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(take(stage), std::vector<std::string>{"highlightChange new"}) << "the query filters nothing";
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_TRUE(take(stage).empty()) << "not focused yet";
    ASSERT_TRUE(stage.tab());
    const KeyCase cases[] = {
        {key::END, {"highlightChange about"}}, {key::HOME, {"highlightChange new"}},
        {key::SPACE, {"select new"}},          {key::Z, {"highlightChange zoom"}},
        {key::W, {"highlightChange wrap"}},    {key::ESCAPE, {"cancel"}},
    };
    for (const auto& c : cases) {
        // Each key after a pause: a new word for type-ahead.
        ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(1100)));
        ASSERT_TRUE(stage.key(c.code));
        EXPECT_EQ(take(stage), c.notes) << "key " << c.code;
    }
}

TEST(CommandStage, ThePointerHighlightsQuietlyAndAPressChoosesAtPressIn) {
    Pal pal;
    pal.renderer = false;
    pal.list_class = "";
    WidgetStage stage([pal](const Notes& notes) { return pal.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    take(stage);
    const auto views = stage.views();
    const auto find = [&](std::string_view text) -> std::optional<kiv_base::testing::WidgetView> {
        for (const auto& v : views)
            if (v.text == text) return v;
        return std::nullopt;
    };
    const auto open = find("Open file");
    const auto save = find("Save");
    ASSERT_TRUE(open && save) << stage.listing();
    const float ox = float(open->frame.x + 4), oy = float(open->frame.y + open->frame.height / 2);
    ASSERT_TRUE(stage.hover(ox, oy));
    EXPECT_EQ(take(stage), std::vector<std::string>{"highlightChange open"});
    ASSERT_TRUE(stage.hover(float(save->frame.x + 4), float(save->frame.y + save->frame.height / 2)));
    EXPECT_TRUE(take(stage).empty()) << "a disabled item takes no highlight";
    ASSERT_TRUE(stage.press(float(save->frame.x + 4), float(save->frame.y + save->frame.height / 2)));
    ASSERT_TRUE(stage.release(float(save->frame.x + 4), float(save->frame.y + save->frame.height / 2)));
    EXPECT_TRUE(take(stage).empty()) << "nor a choice";
    ASSERT_TRUE(stage.press(ox, oy));
    EXPECT_EQ(take(stage), std::vector<std::string>{"select open"}) << "chosen at press-in on a desktop";
    ASSERT_TRUE(stage.release(ox, oy));
    EXPECT_TRUE(take(stage).empty()) << "and not again at the release";
}

// Calls the palette's "focus" method on the engine thread, as a script call would reach it.
bool call_focus(WidgetStage& stage) {
    bool called = false;
    const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != Command::TYPE_NAME) continue;
            called = reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<CommandApi>()) return false;
                api.shared<CommandApi>().focus();
                return true;
            });
        }
    });
    return ran && called && stage.app().settle();
}

// The one view that has the keyboard focus: "field" for the search field, "root" for a view
// holding the list.
std::string focused(const WidgetStage& stage) {
    for (const auto& v : stage.views()) {
        if (!(v.states & kiv_core::classes::state::FOCUSED)) continue;
        if (v.access.role == kiv_core::ops::AccessibilityRole::Option) continue;
        return v.text.empty() && v.frame.height < 40 ? "field" : "root";
    }
    return "none";
}

TEST(CommandStage, FocusGoesToTheSearchFieldOrWithoutOneToThePalette) {
    for (const bool searchable : {true, false}) {
        Pal pal;
        pal.auto_focus = false;
        pal.searchable = searchable;
        WidgetStage stage([pal](const Notes& notes) { return pal.build(notes); },
                          {.width = 320, .height = 320});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(focused(stage), "none") << stage.listing();
        ASSERT_TRUE(call_focus(stage));
        EXPECT_EQ(focused(stage), searchable ? "field" : "root") << stage.listing();
        take(stage);
        // The keys now act.
        ASSERT_TRUE(stage.key(key::DOWN));
        EXPECT_EQ(take(stage), std::vector<std::string>{"highlightChange open"}) << searchable;
    }
}

// The place of each row a script renderer draws, as the engine keeps it: "item:" with the item's
// id, "group:" with the position of its run's first item in the whole list, and what the script
// is handed.
std::vector<std::string> render_places(WidgetStage& stage) {
    std::vector<uint32_t> shown;
    for (const auto& v : stage.views())
        if (!v.hidden) shown.push_back(v.id);
    std::vector<std::string> out;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        for (const auto& [id, place] : core.comps().renders.places) {
            if (!place || std::find(shown.begin(), shown.end(), id) == shown.end()) continue;
            std::string line = std::to_string(place->owner) + " " + std::string(place->name) + " " +
                               std::string(place->key.view());
            if (const auto* entry = dynamic_cast<const CommandEntry*>(place->value.get()))
                line += " " + entry->label.str() +
                        (entry->shortcut_label ? " " + entry->shortcut_label->str() : "");
            if (const auto* group = dynamic_cast<const CommandGroup*>(place->value.get()))
                line += " " + group->heading.str();
            out.push_back(line);
        }
    });
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CommandStage, ScriptRenderersDrawEachRowAtAPlaceKeyedByWhatItShows) {
    Pal pal;
    pal.script_renderers = 23;
    WidgetStage stage([pal](const Notes& notes) { return pal.build(notes); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    const std::vector<std::string> all = render_places(stage);
    ASSERT_EQ(all.size(), 8u) << ::testing::PrintToString(all);
    EXPECT_EQ(all[0], "23 renderGroup group:0 File");
    EXPECT_EQ(all[1], "23 renderGroup group:3 View");
    EXPECT_EQ(all[2], "23 renderItem item:about About");
    EXPECT_EQ(all[3].rfind("23 renderItem item:new New file ", 0), 0u)
        << "with its shortcut's label: " << all[3];
    type(stage, u"file");
    EXPECT_EQ(render_places(stage).size(), 3u) << ::testing::PrintToString(render_places(stage));
    const auto narrowed = render_places(stage);
    EXPECT_EQ(narrowed[0], "23 renderGroup group:0 File");
    EXPECT_EQ(narrowed[1].rfind("23 renderItem item:new New file", 0), 0u);
    EXPECT_EQ(narrowed[2].rfind("23 renderItem item:open Open file", 0), 0u)
        << "the filter keeps each row's key";
}

TEST(CommandPictures, GroupsSeparatorsShortcutsAndACheckedItem) {
    WidgetStage stage([](const Notes& notes) { return Pal{}.build(notes); }, {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.key(key::DOWN));
    auto match = stage.matches("command_palette");
    EXPECT_TRUE(match) << match.message;
    type(stage, u"xyz");
    match = stage.matches("command_empty");
    EXPECT_TRUE(match) << match.message;
}

struct ShowTerminalPalette {
    bool on = false;
};

TEST(CommandPictures, TheCharacterCellForm) {
    WidgetStage stage(
        [](const Notes& notes) {
            const auto show = kiv_core::element::ambient::global<ShowTerminalPalette>();
            Pal pal;
            pal.auto_focus = false;
            return builder::View()
                .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                     [pal, notes] { return pal.build(notes); }))
                .into_element();
        },
        {.width = 300, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<ShowTerminalPalette>().set({true}); }));
    auto match = stage.matches("command_terminal");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base::command::stage_tests
