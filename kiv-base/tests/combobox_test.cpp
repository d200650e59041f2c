// The Combobox on the widget stage: its keys on the focused input and in the open list, the
// events an owner hears for every way of choosing, typing and closing with the value, the open flag
// and the query left to it or controlled, typing while closed and past the shown title, the clear
// button, presses on desktop and touch hosts, the character-cell form, and its pictures.

#include "kiv-base/combobox/combobox.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/views/render_places.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::combobox {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::select::SelectEntry;
using kiv_base::select::SelectGroup;
using kiv_base::select::SelectItem;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::reactive::Signal;

constexpr uint32_t MOD = kiv_host::window::modifier::CONTROL;

SelectItem option(const char* value, const char* title, std::optional<const char*> group,
                  bool disabled = false) {
    SelectItem i{SharedString(value), SharedString(title), disabled, std::nullopt};
    if (group) i.group = SharedString(*group);
    return i;
}

const SelectItems GROCERIES = {
    option("apple", "Apple", "Fruit"),    option("banana", "Banana", "Fruit", true),
    option("cherry", "Cherry", "Fruit"),  option("carrot", "Carrot", "Vegetables"),
    option("leek", "Leek", "Vegetables"),
};

enum class Owner : uint8_t { None, Accepts, Ignores };

// The page's switch, set on the engine thread: whether the Combobox shows yet (so an environment
// change comes first).
struct Shown {
    bool on = false;
};

std::string joined(const Values& values) {
    std::string out;
    for (const SharedString& v : values) out += (out.empty() ? "" : ",") + v.str();
    return out;
}

struct Combo {
    SelectItems items = GROCERIES;
    bool multiple = false;
    bool default_open = false;
    Values default_value;
    std::optional<const char*> default_query;
    bool cleanable = false;
    bool disabled = false;
    bool trigger_button = true;
    bool prefix = false;
    bool empty_slot = true;
    bool footer = false;
    Owner value_owner = Owner::None;
    Owner open_owner = Owner::None;
    Owner query_owner = Owner::None;
    bool deferred = false;
    // Script renderers of this instance for the items and the group headers.
    std::optional<uint32_t> script_renderers;
    std::shared_ptr<std::optional<Signal<std::optional<Values>>>> value =
        std::make_shared<std::optional<Signal<std::optional<Values>>>>();
    std::shared_ptr<std::optional<Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<Signal<std::optional<bool>>>>();
    std::shared_ptr<std::optional<Signal<std::optional<SharedString>>>> query =
        std::make_shared<std::optional<Signal<std::optional<SharedString>>>>();

    static builder::ElNode slot(const char* name, builder::ElNode child) {
        builder::ElNode s;
        s.kind = builder::kind::Named{name};
        s.children.push_back(std::move(child));
        return s;
    }

    builder::ElNode combobox(const Notes& notes) const {
        ComboboxProps props = ComboboxProps::initial();
        props.items = Prop<SelectItems>(items);
        props.multiple = Prop<bool>(multiple);
        props.default_value = Prop<Values>(default_value);
        props.default_open = Prop<bool>(default_open);
        if (default_query) props.default_query = ClassProp(SharedString(*default_query));
        props.cleanable = Prop<bool>(cleanable);
        props.disabled = Prop<bool>(disabled);
        props.placeholder = ClassProp(SharedString("Pick a grocery"));
        props.input_test_id = ClassProp(SharedString("input"));
        props.accessibility_label = ClassProp(SharedString("Grocery"));
        props.input_class = ClassProp(SharedString("w-40 h-8 px-2 border border-[#94a3b8] rounded-md"));
        props.popup_class = ClassProp(SharedString("bg-white border border-[#94a3b8] rounded-md py-1"));
        props.item_class =
            ClassProp(SharedString("h-7 px-3 justify-center text-[#0f172a] focus:bg-[#dbeafe] "
                                   "selected:font-bold disabled:text-[#94a3b8]"));
        props.group_class = ClassProp(SharedString("h-6 px-2 justify-center text-xs text-[#64748b]"));
        props.footer_class = ClassProp(SharedString("px-3 py-1 border-t border-[#e2e8f0]"));
        props.clear_button_class = ClassProp(SharedString("w-6 h-8 bg-[#fecaca]"));
        props.clear_button_accessibility_label = ClassProp(SharedString("Clear"));
        if (script_renderers) {
            props.render_item = Prop<std::optional<Renderer<SelectEntry>>>(
                Renderer<SelectEntry>{nullptr, *script_renderers, "renderItem"});
            props.render_group = Prop<std::optional<Renderer<SelectGroup>>>(
                Renderer<SelectGroup>{nullptr, *script_renderers, "renderGroup"});
        }
        if (value_owner != Owner::None) {
            auto cell = Signal<std::optional<Values>>::new_(Values{});
            *value = cell;
            props.value = Prop<std::optional<Values>>(reactive::reactive_of<std::optional<Values>>(cell));
        }
        if (open_owner != Owner::None) {
            auto cell = Signal<std::optional<bool>>::new_(false);
            *open = cell;
            props.open = Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(cell));
        }
        if (query_owner != Owner::None) {
            auto cell = Signal<std::optional<SharedString>>::new_(SharedString());
            *query = cell;
            props.query = ClassProp(reactive::reactive_of<std::optional<SharedString>>(cell));
        }
        const auto value_cell = *value;
        const auto open_cell = *open;
        const auto query_cell = *query;
        const bool value_accepts = value_owner == Owner::Accepts;
        const bool open_accepts = open_owner == Owner::Accepts;
        const bool query_accepts = query_owner == Owner::Accepts;
        builder::ElNode element =
            ComponentElement<Combobox>(std::move(props))
                .on_event(builder::Listener<ComboboxEvent>::of_event([=](const ComboboxEvent& e) {
                    switch (e.kind) {
                    case ComboboxEvent::Kind::Change:
                        notes.add("change " + joined(e.values));
                        if (value_accepts) (*value_cell).set(e.values);
                        return;
                    case ComboboxEvent::Kind::Confirm: notes.add("confirm " + joined(e.values)); return;
                    case ComboboxEvent::Kind::QueryChange:
                        notes.add("queryChange '" + e.query + "'");
                        if (query_accepts) (*query_cell).set(SharedString(e.query));
                        return;
                    case ComboboxEvent::Kind::OpenChange:
                        notes.add(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                        if (open_accepts) (*open_cell).set(e.open);
                        return;
                    default: notes.add(std::string(e.name()));
                    }
                }))
                .into_element();
        if (trigger_button)
            element.children.push_back(
                slot("triggerButton", builder::View()
                                          .test_id("toggle")
                                          .app_class(SharedString("w-8 h-8 bg-[#334155] rounded-md"))
                                          .into_element()));
        if (cleanable)
            element.children.push_back(
                slot("clearButton",
                     builder::View().test_id("clear").app_class(SharedString("w-6 h-8")).into_element()));
        if (prefix)
            element.children.push_back(
                slot("prefix",
                     builder::Text("Find").test_id("prefix").app_class(SharedString("px-1")).into_element()));
        if (empty_slot)
            element.children.push_back(slot("empty", builder::Text("Nothing found")
                                                         .test_id("empty")
                                                         .app_class(SharedString("px-3 py-1"))
                                                         .into_element()));
        if (footer)
            element.children.push_back(slot(
                "footer", builder::Text("Type to filter").app_class(SharedString("text-xs")).into_element()));
        return element;
    }

    builder::ElNode build(const Notes& notes) const {
        builder::View page = builder::View().app_class(SharedString("flex-row gap-8 items-start"));
        if (deferred) {
            const Combo copy = *this;
            const auto show = kiv_core::element::ambient::global<Shown>();
            std::move(page).child(kiv_core::element::flow::when(
                [show] { return show.get().on; }, [copy, notes] { return copy.combobox(notes); }));
        } else {
            std::move(page).child(combobox(notes));
        }
        return std::move(page).child(builder::View().test_id("outside").focusable(true).app_class(
            SharedString("w-10 h-8 bg-[#e2e8f0] focus:bg-[#f59e0b]")));
    }
};

// Cells the list keeps for later rows wait far above the window.
bool parked(const WidgetView& v) { return v.hidden || v.frame.y < -10000; }

std::optional<WidgetView> row(const WidgetStage& stage, std::string_view title) {
    for (const WidgetView& v : stage.views())
        if (!parked(v) && v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label &&
            v.access.label->view() == title)
            return v;
    return std::nullopt;
}

// The titles of the shown rows, "#" for a header, the highlighted one in brackets.
std::string rows(const WidgetStage& stage) {
    std::string out;
    // The list keeps its cells in the order it made them: the rows read from the top.
    std::vector<WidgetView> views = stage.views();
    std::stable_sort(views.begin(), views.end(),
                     [](const WidgetView& a, const WidgetView& b) { return a.frame.y < b.frame.y; });
    for (const WidgetView& v : views) {
        if (parked(v)) continue;
        if (v.access.role == kiv_core::ops::AccessibilityRole::Header) {
            out += (out.empty() ? "" : " ") + std::string("#");
            continue;
        }
        if (v.access.role != kiv_core::ops::AccessibilityRole::Option) continue;
        const std::string title = v.access.label ? v.access.label->str() : "?";
        out += (out.empty() ? "" : " ") + ((v.states & state::FOCUSED) ? "[" + title + "]" : title);
    }
    return out;
}

bool click_row(WidgetStage& stage, std::string_view title) {
    const auto v = row(stage, title);
    if (!v) return false;
    const float x = float(v->frame.x + v->frame.width / 2), y = float(v->frame.y + v->frame.height / 2);
    return stage.press(x, y) && stage.release(x, y);
}

kiv_host::headless::HeadlessEditor* editor_of(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

// Types into the focused input on the keyboard (ASCII only), then settles.
bool type(WidgetStage& stage, const std::u16string& text) {
    return stage.type(std::string(text.begin(), text.end()));
}

// Selects the whole text and types over it.
bool retype(WidgetStage& stage, const std::u16string& text) {
    auto* editor = editor_of(stage);
    if (!editor) return false;
    editor->set_selection({0, uint32_t(editor->text().size())});
    return type(stage, text);
}

bool backspace(WidgetStage& stage) { return stage.key(key::DELETE); }

std::string input_text(WidgetStage& stage) {
    auto* editor = editor_of(stage);
    if (!editor) return "(no editor)";
    std::string out;
    for (const char16_t c : editor->text()) out += c < 0x80 ? char(c) : '?';
    return out;
}

bool focused(const WidgetStage& stage, std::string_view id) {
    const auto v = stage.view(id);
    return v && (v->states & state::FOCUSED);
}

std::optional<std::string> input_value(const WidgetStage& stage) {
    const auto t = stage.view("input");
    if (!t || !t->access.value || !t->access.value->text) return std::nullopt;
    return t->access.value->text->str();
}

Values values(std::initializer_list<const char*> list) {
    Values out;
    for (const char* v : list) out.emplace_back(v);
    return out;
}

std::vector<std::string> take(WidgetStage& stage) {
    auto notes = stage.notes();
    stage.clear_notes();
    return notes;
}

TEST(ComboboxOnStage, TheTriggerOpensAndARowChoosesClosesAndConfirms) {
    Combo combo;
    combo.default_value = values({"cherry"});
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(input_text(stage), "Cherry");
    const auto closed = stage.view("input");
    ASSERT_TRUE(closed) << stage.listing();
    EXPECT_EQ(closed->access.role, kiv_core::ops::AccessibilityRole::Combobox);
    EXPECT_EQ(closed->access.state.expanded, std::optional<bool>(false));
    EXPECT_TRUE(closed->access.state.has_popup);
    EXPECT_EQ(input_value(stage), "Cherry");

    ASSERT_TRUE(stage.click("toggle"));
    EXPECT_EQ(rows(stage), "# Apple Banana [Cherry] # Carrot Leek") << stage.listing();
    EXPECT_EQ(stage.view("input")->access.state.expanded, std::optional<bool>(true));
    EXPECT_TRUE(row(stage, "Cherry")->access.state.selected);
    ASSERT_TRUE(click_row(stage, "Banana"));
    EXPECT_EQ(rows(stage), "# Apple Banana [Cherry] # Carrot Leek") << "a disabled row chooses nothing";
    ASSERT_TRUE(click_row(stage, "Leek"));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"openChange true triggerPress", "open", "change leek",
                                                     "openChange false select", "confirm leek", "close"}));
    EXPECT_EQ(rows(stage), "");
    EXPECT_EQ(input_text(stage), "Leek");
    EXPECT_EQ(input_value(stage), "Leek");
    EXPECT_TRUE(focused(stage, "input")) << "the focus comes back to the input";
}

// One step of the user or the owner.
enum class Step : uint8_t {
    Focus,
    Toggle,
    RowLeek,
    RowApple,
    Down,
    Up,
    Enter,
    ModEnter,
    Home,
    Escape,
    Tab,
    Outside,
    TypeC,
    TypeZ,
    OwnerOpens,
};

void take_step(WidgetStage& stage, const Combo& combo, Step step) {
    switch (step) {
    case Step::Focus: ASSERT_TRUE(stage.tab()); return;
    case Step::Toggle: ASSERT_TRUE(stage.click("toggle")); return;
    case Step::RowLeek: ASSERT_TRUE(click_row(stage, "Leek")) << stage.listing(); return;
    case Step::RowApple: ASSERT_TRUE(click_row(stage, "Apple")) << stage.listing(); return;
    case Step::Down: ASSERT_TRUE(stage.key(key::DOWN)); return;
    case Step::Up: ASSERT_TRUE(stage.key(key::UP)); return;
    case Step::Enter: ASSERT_TRUE(stage.key(key::RETURN)); return;
    case Step::ModEnter: ASSERT_TRUE(stage.key(key::RETURN, MOD)); return;
    case Step::Home: ASSERT_TRUE(stage.key(key::HOME)); return;
    case Step::Escape: ASSERT_TRUE(stage.key(key::ESCAPE)); return;
    case Step::Tab: ASSERT_TRUE(stage.tab()); return;
    case Step::Outside: ASSERT_TRUE(stage.click("outside")); return;
    case Step::TypeC: ASSERT_TRUE(type(stage, u"c")); return;
    case Step::TypeZ: ASSERT_TRUE(type(stage, u"z")); return;
    case Step::OwnerOpens: ASSERT_TRUE(stage.change([&] { (*combo.open)->set(true); })); return;
    }
}

struct KeyCase {
    const char* what;
    Values default_value;
    bool multiple;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    // The rows at the end ("" when closed), the input's text and the view with the focus.
    const char* rows;
    const char* text;
    const char* focus;
};

TEST(ComboboxOnStage, KeysOnTheFocusedInputAndInTheOpenList) {
    using S = Step;
    const std::vector<std::string> opened = {"openChange true triggerPress", "open"};
    const auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = opened;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const KeyCase cases[] = {
        {"down opens on the first enabled item",
         {},
         false,
         {S::Focus, S::Down},
         opened,
         "# [Apple] Banana Cherry # Carrot Leek",
         "",
         "input"},
        {"up opens on the last",
         {},
         false,
         {S::Focus, S::Up},
         opened,
         "# Apple Banana Cherry # Carrot [Leek]",
         "",
         "input"},
        {"up opens on the chosen item",
         values({"carrot"}),
         false,
         {S::Focus, S::Up},
         opened,
         "# Apple Banana Cherry # [Carrot] Leek",
         "Carrot",
         "input"},
        {"a disabled chosen item falls back to the end",
         values({"banana"}),
         false,
         {S::Focus, S::Down},
         opened,
         "# [Apple] Banana Cherry # Carrot Leek",
         "Banana",
         "input"},
        {"down walks past the disabled item and enter chooses",
         {},
         false,
         {S::Focus, S::Down, S::Down, S::Enter},
         then({"change cherry", "openChange false select", "confirm cherry", "close"}),
         "",
         "Cherry",
         "input"},
        {"up wraps to the last",
         {},
         false,
         {S::Focus, S::Down, S::Up},
         opened,
         "# Apple Banana Cherry # Carrot [Leek]",
         "",
         "input"},
        {"home stays with the text field",
         {},
         false,
         {S::Focus, S::Up, S::Home},
         opened,
         "# Apple Banana Cherry # Carrot [Leek]",
         "",
         "input"},
        {"enter on the chosen item closes without a change",
         values({"apple"}),
         false,
         {S::Focus, S::Down, S::Enter},
         then({"openChange false select", "confirm apple", "close"}),
         "",
         "Apple",
         "input"},
        {"mod+enter closes with the reason select",
         values({"leek"}),
         false,
         {S::Focus, S::Down, S::ModEnter},
         then({"openChange false select", "confirm leek", "close"}),
         "",
         "Leek",
         "input"},
        {"mod+enter does nothing while closed", {}, false, {S::Focus, S::ModEnter}, {}, "", "", "input"},
        {"escape cancels and the focus stays",
         {},
         false,
         {S::Focus, S::Down, S::Escape},
         then({"cancel", "openChange false cancel", "confirm ", "close"}),
         "",
         "",
         "input"},
        {"tab closes and moves the focus on",
         {},
         false,
         {S::Focus, S::Down, S::Tab},
         then({"openChange false focus", "confirm ", "close"}),
         "",
         "",
         nullptr},
        {"in multiple mode enter toggles and the list stays open",
         values({"leek"}),
         true,
         {S::Focus, S::Down, S::Enter, S::Up, S::Enter},
         then({"change ", "change carrot"}),
         "# Apple Banana Cherry # [Carrot] Leek",
         "",
         "input"},
        {"in multiple mode mod+enter confirms the final value",
         {},
         true,
         {S::Focus, S::Down, S::Enter, S::Down, S::Enter, S::ModEnter},
         then({"change apple", "change apple,cherry", "openChange false select", "confirm apple,cherry",
               "close"}),
         "",
         "",
         "input"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Combo combo;
        combo.default_value = c.default_value;
        combo.multiple = c.multiple;
        WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        for (const Step step : c.steps) take_step(stage, combo, step);
        EXPECT_EQ(take(stage), c.notes);
        EXPECT_EQ(rows(stage), c.rows);
        EXPECT_EQ(input_text(stage), c.text);
        if (c.focus) {
            EXPECT_TRUE(focused(stage, c.focus)) << stage.listing();
        }
    }
}

struct EventOrder {
    const char* what;
    Owner value_owner;
    Owner open_owner;
    Values default_value;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    // The input's text at the end, whether the popup shows and the view with the focus (none when
    // nothing took it).
    const char* text;
    bool open_after;
    const char* focus;
};

TEST(ComboboxOnStage, OwnersHearTheEventsOfEveryWayOfChoosingAndClosingInOrder) {
    using S = Step;
    const std::vector<std::string> opened = {"openChange true triggerPress", "open"};
    const auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = opened;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const EventOrder cases[] = {
        {"own value: a row chooses",
         Owner::None,
         Owner::None,
         {},
         {S::Toggle, S::RowLeek},
         then({"change leek", "openChange false select", "confirm leek", "close"}),
         "Leek",
         false,
         "input"},
        {"own value: the chosen row again closes without a change",
         Owner::None,
         Owner::None,
         values({"apple"}),
         {S::Toggle, S::RowApple},
         then({"openChange false select", "confirm apple", "close"}),
         "Apple",
         false,
         "input"},
        {"own value: the trigger button toggles and focuses the input",
         Owner::None,
         Owner::None,
         {},
         {S::Toggle, S::Toggle},
         then({"openChange false triggerPress", "confirm ", "close"}),
         "",
         false,
         "input"},
        {"own value: a press outside cancels and keeps the focus away",
         Owner::None,
         Owner::None,
         values({"leek"}),
         {S::Toggle, S::Outside},
         then({"cancel", "openChange false pressOutside", "confirm leek", "close"}),
         "Leek",
         false,
         "outside"},
        {"a controlled value that accepts",
         Owner::Accepts,
         Owner::None,
         {},
         {S::Toggle, S::RowLeek},
         then({"change leek", "openChange false select", "confirm leek", "close"}),
         "Leek",
         false,
         "input"},
        {"a controlled value that ignores keeps its title; the next choice is compared with the last",
         Owner::Ignores,
         Owner::None,
         {},
         {S::Toggle, S::RowLeek, S::Toggle, S::RowLeek, S::Toggle, S::RowApple},
         then({"change leek", "openChange false select", "confirm leek", "close",
               "openChange true triggerPress", "open", "openChange false select", "confirm leek", "close",
               "openChange true triggerPress", "open", "change apple", "openChange false select",
               "confirm apple", "close"}),
         "",
         false,
         "input"},
        {"a controlled open flag that accepts",
         Owner::None,
         Owner::Accepts,
         {},
         {S::Toggle, S::RowLeek},
         then({"change leek", "openChange false select", "confirm leek", "close"}),
         "Leek",
         false,
         "input"},
        {"a controlled open flag that ignores: nothing opens",
         Owner::None,
         Owner::Ignores,
         {},
         {S::Toggle, S::Toggle},
         {"openChange true triggerPress", "openChange true triggerPress"},
         "",
         false,
         "input"},
        {"a controlled open flag that ignores: typing waits for the next opening",
         Owner::None,
         Owner::Ignores,
         {},
         {S::Focus, S::TypeC, S::OwnerOpens},
         {"openChange true inputChange", "queryChange 'c'", "open"},
         "c",
         true,
         nullptr},
        {"a controlled open flag that ignores stays open after a choice",
         Owner::None,
         Owner::Ignores,
         {},
         {S::OwnerOpens, S::RowLeek},
         {"open", "change leek", "openChange false select"},
         "Leek",
         true,
         nullptr},
    };
    for (const EventOrder& c : cases) {
        SCOPED_TRACE(c.what);
        Combo combo;
        combo.value_owner = c.value_owner;
        combo.open_owner = c.open_owner;
        combo.default_value = c.default_value;
        WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        for (const Step step : c.steps) take_step(stage, combo, step);
        EXPECT_EQ(take(stage), c.notes);
        EXPECT_EQ(input_text(stage), c.text);
        EXPECT_EQ(!rows(stage).empty(), c.open_after) << stage.listing();
        if (c.focus) {
            EXPECT_TRUE(focused(stage, c.focus)) << stage.listing();
        }
    }
}

TEST(ComboboxOnStage, TypingWhileClosedOpensFilteredAndEachEditNarrowsTheList) {
    Combo combo;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(type(stage, u"c"));
    EXPECT_EQ(take(stage),
              (std::vector<std::string>{"openChange true inputChange", "queryChange 'c'", "open"}));
    EXPECT_EQ(rows(stage), "# [Cherry] # Carrot") << "filtered, the first enabled row highlighted";
    EXPECT_EQ(input_text(stage), "c");
    ASSERT_TRUE(type(stage, u"a"));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"queryChange 'ca'"}));
    EXPECT_EQ(rows(stage), "# [Carrot]") << stage.listing();
    ASSERT_TRUE(type(stage, u"z"));
    EXPECT_EQ(rows(stage), "");
    EXPECT_TRUE(stage.view("empty")) << "the empty slot shows while no row does";
    ASSERT_TRUE(stage.key(key::RETURN));
    ASSERT_TRUE(backspace(stage));
    EXPECT_EQ(rows(stage), "# [Carrot]") << "Backspace edits the text and the list widens again";
    EXPECT_FALSE(stage.view("empty"));
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"queryChange 'caz'", "queryChange 'ca'", "change carrot",
                                                     "openChange false select", "confirm carrot", "close"}));
    EXPECT_EQ(input_text(stage), "Carrot");
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(rows(stage), "# Apple Banana Cherry # [Carrot] Leek") << "the query is empty again";
}

TEST(ComboboxOnStage, TextThatMatchesNothingIsNeverKept) {
    Combo combo;
    combo.default_value = values({"leek"});
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("toggle"));
    ASSERT_TRUE(type(stage, u"zz"));
    EXPECT_EQ(input_text(stage), "zz");
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"openChange true triggerPress", "open",
                                                     "queryChange 'z'", "queryChange 'zz'", "cancel",
                                                     "openChange false cancel", "confirm leek", "close"}));
    EXPECT_EQ(input_text(stage), "Leek") << "the chosen title again";
    EXPECT_EQ(input_value(stage), "Leek");
}

// The shown title is selected when the input takes the focus, so typing replaces it; typed after
// it instead, the title is not part of the query.
TEST(ComboboxOnStage, TypingReplacesTheSelectedTitleOrGoesOnPastIt) {
    Combo combo;
    combo.default_value = values({"apple"});
    {
        WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        const auto* editor = editor_of(stage);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->selection().start, 0u);
        EXPECT_EQ(editor->selection().length, 5u) << "the whole title is selected";
        ASSERT_TRUE(type(stage, u"p"));
        EXPECT_EQ(take(stage),
                  (std::vector<std::string>{"openChange true inputChange", "queryChange 'p'", "open"}));
        EXPECT_EQ(input_text(stage), "p");
        EXPECT_EQ(rows(stage), "# [Apple]");
    }
    {
        WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        auto* editor = editor_of(stage);
        ASSERT_TRUE(editor);
        editor->set_selection({5, 0});
        ASSERT_TRUE(type(stage, u"l"));
        EXPECT_EQ(take(stage),
                  (std::vector<std::string>{"openChange true inputChange", "queryChange 'l'", "open"}));
        EXPECT_EQ(input_text(stage), "l") << "the input shows the query";
        EXPECT_EQ(rows(stage), "# [Apple] # Leek");
    }
}

TEST(ComboboxOnStage, AControlledQueryIsTheOwnersToSet) {
    for (const Owner owner : {Owner::Accepts, Owner::Ignores}) {
        SCOPED_TRACE(owner == Owner::Accepts ? "accepts" : "ignores");
        Combo combo;
        combo.query_owner = owner;
        WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.click("toggle"));
        ASSERT_TRUE(type(stage, u"l"));
        EXPECT_EQ(take(stage),
                  (std::vector<std::string>{"openChange true triggerPress", "open", "queryChange 'l'"}));
        if (owner == Owner::Accepts) {
            EXPECT_EQ(rows(stage), "# [Apple] # Leek");
            EXPECT_EQ(input_text(stage), "l");
        } else {
            EXPECT_EQ(rows(stage), "# Apple Banana Cherry # Carrot Leek") << "the owner's query stays";
        }
    }
}

TEST(ComboboxOnStage, InMultipleModeTheInputShowsTheQueryAndChoosingTwiceRemoves) {
    Combo combo;
    combo.multiple = true;
    combo.default_query = "e";
    combo.cleanable = true;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(input_text(stage), "") << "the list's own query starts empty";
    EXPECT_FALSE(stage.view("clear")) << "nothing chosen: no clear button";
    ASSERT_TRUE(stage.click("toggle"));
    EXPECT_EQ(rows(stage), "# Apple Cherry # Leek");
    ASSERT_TRUE(click_row(stage, "Leek"));
    ASSERT_TRUE(click_row(stage, "Apple"));
    ASSERT_TRUE(click_row(stage, "Leek"));
    ASSERT_TRUE(retype(stage, u"ch"));
    EXPECT_EQ(input_text(stage), "ch");
    EXPECT_EQ(input_value(stage), "Apple");
    EXPECT_TRUE(row(stage, "Cherry")) << "still open";
    ASSERT_TRUE(click_row(stage, "Cherry"));
    EXPECT_EQ(input_value(stage), "Apple, Cherry");
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(take(stage), (std::vector<std::string>{
                               "openChange true triggerPress", "open", "change leek", "change leek,apple",
                               "change apple", "queryChange 'c'", "queryChange 'ch'", "change apple,cherry",
                               "cancel", "openChange false cancel", "confirm apple,cherry", "close"}));
    EXPECT_EQ(input_text(stage), "e") << "the default query again";
    ASSERT_TRUE(stage.click("clear"));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"change "}));
    EXPECT_EQ(rows(stage), "") << "the clear button leaves the popup alone";
    EXPECT_TRUE(focused(stage, "input"));
    EXPECT_FALSE(stage.view("clear"));
}

// Made open, the Combobox runs its opening at once and asks nobody: the owner hears only that the
// popup has appeared.
TEST(ComboboxOnStage, ACreatedOpenComboboxOpensOnItsChosenItemWithoutAsking) {
    Combo combo;
    combo.default_open = true;
    combo.default_value = values({"carrot"});
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(take(stage), std::vector<std::string>{"open"});
    EXPECT_EQ(rows(stage), "# Apple Banana Cherry # [Carrot] Leek");
    EXPECT_EQ(stage.view("input")->access.state.expanded, std::optional<bool>(true));
}

TEST(ComboboxOnStage, TheClearButtonEmptiesTheValueFocusesTheInputAndLeavesThePopupAlone) {
    Combo combo;
    combo.cleanable = true;
    combo.default_value = values({"leek"});
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto clear = stage.view("clear");
    ASSERT_TRUE(clear) << stage.listing();
    EXPECT_FALSE(focused(stage, "input"));
    ASSERT_TRUE(stage.click("clear"));
    EXPECT_EQ(take(stage), std::vector<std::string>{"change "});
    EXPECT_EQ(input_text(stage), "");
    EXPECT_EQ(input_value(stage), std::nullopt);
    EXPECT_TRUE(focused(stage, "input"));
    EXPECT_FALSE(stage.view("clear")) << "nothing chosen: no clear button";
    EXPECT_EQ(rows(stage), "");
}

TEST(ComboboxOnStage, ADisabledComboboxOpensByNoPathButTypingWaits) {
    Combo combo;
    combo.disabled = true;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("toggle"));
    ASSERT_TRUE(stage.click("toggle"));
    ASSERT_TRUE(stage.click("input"));
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_TRUE(take(stage).empty());
    EXPECT_TRUE(stage.view("input")->access.state.disabled);
    EXPECT_EQ(rows(stage), "");
    auto* editor = editor_of(stage);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->editable()) << "read-only";
}

void to_cells(WidgetStage& stage) {
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<Shown>().set({true}); }));
}

void to_phone(WidgetStage& stage) {
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.os = kiv_core::platform::OsKind::Android;
        environment.idiom = kiv_core::platform::Idiom::Phone;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<Shown>().set({true}); }));
}

// On a desktop focus alone opens nothing and each press toggles; on a touch device the focus opens
// the popup and the press that came with it does not close it again.
TEST(ComboboxOnStage, OnATouchDeviceFocusOpensAndItsPressDoesNotClose) {
    Combo combo;
    combo.deferred = true;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 480});
    ASSERT_TRUE(stage.started());
    to_phone(stage);
    ASSERT_TRUE(stage.click("input"));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"openChange true triggerPress", "open"}))
        << "the focus opens; the press that came with it does not close";
    EXPECT_NE(rows(stage), "") << stage.listing();

    Combo desk;
    WidgetStage desktop([&](const Notes& n) { return desk.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(desktop.started());
    ASSERT_TRUE(desktop.tab());
    EXPECT_TRUE(focused(desktop, "input"));
    EXPECT_TRUE(take(desktop).empty()) << "focus alone opens nothing on a desktop";
}

// A click on the input reaches its editor (the focus, the caret) and the input's own press, which
// toggles the popup each time; the text typed meanwhile stays.
TEST(ComboboxOnStage, OnADesktopEachPressOnTheInputTogglesThePopup) {
    Combo combo;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("input"));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"openChange true triggerPress", "open"}));
    EXPECT_TRUE(focused(stage, "input"));
    EXPECT_EQ(rows(stage), "# Apple Banana Cherry # Carrot Leek") << stage.listing();
    ASSERT_TRUE(type(stage, u"c"));
    EXPECT_EQ(take(stage), std::vector<std::string>{"queryChange 'c'"});
    ASSERT_TRUE(stage.click("input"));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"openChange false triggerPress", "confirm ", "close"}));
    EXPECT_EQ(rows(stage), "");
    EXPECT_TRUE(focused(stage, "input"));
    ASSERT_TRUE(stage.click("input"));
    EXPECT_EQ(take(stage), (std::vector<std::string>{"openChange true triggerPress", "open"}));
    EXPECT_NE(rows(stage), "");
}

// The place of each row a script renderer draws, as the engine keeps it: "item:" with the item's
// position in the whole list, "group:" with the position of its run's first item, whatever the
// filter leaves of the list, and the value the script is handed.
std::vector<std::string> render_places(WidgetStage& stage) {
    std::vector<uint32_t> shown;
    for (const WidgetView& v : stage.views())
        if (!parked(v)) shown.push_back(v.id);
    std::vector<std::string> out;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        for (const auto& [id, place] : core.comps().renders.places) {
            if (!place || std::find(shown.begin(), shown.end(), id) == shown.end()) continue;
            std::string line = fmt::format("{} {} {}", place->owner, place->name, place->key.view());
            if (const auto* entry = dynamic_cast<const SelectEntry*>(place->value.get()))
                line += fmt::format(" {}/{}", entry->value.view(), entry->index);
            if (const auto* group = dynamic_cast<const SelectGroup*>(place->value.get()))
                line += fmt::format(" {}", group->title.view());
            out.push_back(line);
        }
    });
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ComboboxOnStage, ScriptRenderersDrawEachRowAtAPlaceKeyedByWhatItShows) {
    Combo combo;
    combo.script_renderers = 77;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(render_places(stage).empty()) << "closed: no rows";
    ASSERT_TRUE(stage.click("toggle"));
    EXPECT_EQ(render_places(stage), (std::vector<std::string>{
                                        "77 renderGroup group:0 Fruit",
                                        "77 renderGroup group:3 Vegetables",
                                        "77 renderItem item:0 apple/0",
                                        "77 renderItem item:1 banana/1",
                                        "77 renderItem item:2 cherry/2",
                                        "77 renderItem item:3 carrot/3",
                                        "77 renderItem item:4 leek/4",
                                    }));
    ASSERT_TRUE(type(stage, u"r"));
    EXPECT_EQ(render_places(stage), (std::vector<std::string>{
                                        "77 renderGroup group:0 Fruit",
                                        "77 renderGroup group:3 Vegetables",
                                        "77 renderItem item:2 cherry/2",
                                        "77 renderItem item:3 carrot/3",
                                    }))
        << "the filter keeps each row's key";
}

TEST(ComboboxPictures, ClosedWithAChosenTitleAPrefixAClearButtonAndATrigger) {
    Combo combo;
    combo.default_value = values({"cherry"});
    combo.cleanable = true;
    combo.prefix = true;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 64});
    ASSERT_TRUE(stage.started());
    auto match = stage.matches("combobox_closed");
    EXPECT_TRUE(match) << match.message;
}

TEST(ComboboxPictures, AFilteringComboboxWithGroupsADisabledAHighlightedAndAChosenItem) {
    Combo combo;
    combo.default_value = values({"apple"});
    combo.footer = true;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 260});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("toggle"));
    ASSERT_TRUE(type(stage, u"a"));
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(rows(stage), "# Apple Banana # [Carrot]") << stage.listing();
    auto match = stage.matches("combobox_open");
    EXPECT_TRUE(match) << match.message;
}

TEST(ComboboxPictures, TheEmptyStateShowsTheEmptySlotAndTheFooter) {
    Combo combo;
    combo.footer = true;
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("toggle"));
    ASSERT_TRUE(type(stage, u"xyz"));
    ASSERT_TRUE(stage.view("empty")) << stage.listing();
    auto match = stage.matches("combobox_empty");
    EXPECT_TRUE(match) << match.message;
}

TEST(ComboboxPictures, InCellsTheInputGrowsBetweenItsGapsAndTheMarksLightWithTheFocus) {
    Combo combo;
    combo.deferred = true;
    combo.cleanable = true;
    combo.prefix = true;
    combo.default_value = values({"cherry"});
    WidgetStage stage([&](const Notes& n) { return combo.build(n); }, {.width = 320, .height = 260});
    ASSERT_TRUE(stage.started());
    to_cells(stage);
    const std::string listing = stage.listing();
    EXPECT_NE(listing.find("\u00D7"), std::string::npos) << "the clear mark\n" << listing;
    EXPECT_NE(listing.find("\u25BE"), std::string::npos) << "the arrow mark\n" << listing;
    EXPECT_FALSE(stage.view("toggle")) << "no trigger slot in cells";
    EXPECT_FALSE(stage.view("clear")) << "no clear slot in cells";
    const auto input = stage.view("input");
    const auto prefix = stage.view("prefix");
    ASSERT_TRUE(input && prefix) << listing;
    EXPECT_NEAR(input->frame.x, prefix->frame.x + prefix->frame.width + 8, 0.01)
        << "a gap of 8 after the prefix";
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(rows(stage), "# Apple Banana [Cherry] # Carrot Leek") << stage.listing();
    EXPECT_NE(stage.listing().find("\u2713"), std::string::npos) << "the chosen row's check";
    auto match = stage.matches("combobox_terminal");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base::combobox
