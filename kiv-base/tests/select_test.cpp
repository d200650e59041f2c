// The Select on the widget stage: the events an owner hears for presses, keys, rows, dismissals and
// clearing, with the value and the open flag left to the Select or controlled; where focus goes
// when the popup closes; type-ahead on the closed trigger; a search field filtering the rows; the
// character-cell trigger; and pictures of the open popup.

#include "kiv-base/select/select.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/views/render_places.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::select {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;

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

// The page's switches, set on the engine thread: whether the Select shows yet (so an environment
// change comes first).
struct Shown {
    bool on = false;
};

struct Sel {
    SelectItems items = GROCERIES;
    std::optional<const char*> default_value;
    bool searchable = false;
    bool cleanable = false;
    bool disabled = false;
    bool trigger = true;
    bool empty_slot = false;
    std::optional<const char*> placeholder;
    std::optional<const char*> list_class;
    // Script renderers of this instance for the items and the group headers.
    std::optional<uint32_t> script_renderers;
    Owner value_owner = Owner::None;
    Owner open_owner = Owner::None;
    // Built only once the page's switch is on.
    bool deferred = false;
    std::shared_ptr<std::optional<Signal<SelectValue>>> value =
        std::make_shared<std::optional<Signal<SelectValue>>>();
    std::shared_ptr<std::optional<Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<Signal<std::optional<bool>>>>();

    builder::ElNode select(const Notes& notes) const {
        SelectProps props = SelectProps::initial();
        props.items = Prop<SelectItems>(items);
        if (default_value) props.default_value = ClassProp(SharedString(*default_value));
        if (placeholder) props.placeholder = ClassProp(SharedString(*placeholder));
        props.searchable = Prop<bool>(searchable);
        props.cleanable = Prop<bool>(cleanable);
        props.disabled = Prop<bool>(disabled);
        props.search_placeholder = ClassProp(SharedString("Search"));
        props.search_test_id = ClassProp(SharedString("search"));
        props.search_class = ClassProp(SharedString("h-7 mx-1 mt-1 px-2 border border-[#94a3b8] rounded-md"));
        props.popup_class = ClassProp(SharedString("bg-white border border-[#94a3b8] rounded-md py-1"));
        props.item_class =
            ClassProp(SharedString("h-7 px-3 justify-center text-[#0f172a] focus:bg-[#dbeafe] "
                                   "selected:font-bold disabled:text-[#94a3b8]"));
        props.group_class = ClassProp(SharedString("h-6 px-2 justify-center text-xs text-[#64748b]"));
        props.clear_button_class = ClassProp(SharedString("w-6 h-8 bg-[#fecaca]"));
        props.clear_button_accessibility_label = ClassProp(SharedString("Clear"));
        props.accessibility_label = ClassProp(SharedString("Grocery"));
        if (list_class) props.list_class = ClassProp(SharedString(*list_class));
        if (script_renderers) {
            props.render_item = Prop<std::optional<Renderer<SelectEntry>>>(
                Renderer<SelectEntry>{nullptr, *script_renderers, "renderItem"});
            props.render_group = Prop<std::optional<Renderer<SelectGroup>>>(
                Renderer<SelectGroup>{nullptr, *script_renderers, "renderGroup"});
        }
        if (value_owner != Owner::None) {
            auto cell = Signal<SelectValue>::new_(SelectValue::null());
            *value = cell;
            props.value = Prop<SelectValue>(reactive::reactive_of<SelectValue>(cell));
        }
        if (open_owner != Owner::None) {
            auto cell = Signal<std::optional<bool>>::new_(false);
            *open = cell;
            props.open = Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(cell));
        }
        const auto value_cell = *value;
        const auto open_cell = *open;
        const bool value_accepts = value_owner == Owner::Accepts;
        const bool open_accepts = open_owner == Owner::Accepts;
        builder::ElNode element =
            ComponentElement<Select>(std::move(props))
                .on_event(builder::Listener<SelectEvent>::of_event(
                    [notes, value_cell, open_cell, value_accepts, open_accepts](const SelectEvent& e) {
                        if (e.kind == SelectEvent::Kind::Change) {
                            notes.add(fmt::format("change {}", e.value ? e.value->str() : "null"));
                            if (value_accepts)
                                (*value_cell).set(e.value ? SelectValue::of(*e.value) : SelectValue::null());
                            return;
                        }
                        if (e.kind == SelectEvent::Kind::OpenChange) {
                            notes.add(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                            if (open_accepts) (*open_cell).set(e.open);
                            return;
                        }
                        notes.add(std::string(e.name()));
                    }))
                .into_element();
        if (trigger) {
            builder::ElNode slot;
            slot.kind = builder::kind::Named{"trigger"};
            slot.children.push_back(
                builder::View()
                    .test_id("trigger")
                    .app_class(SharedString("w-40 h-8 bg-[#334155] rounded-md focus:bg-[#475569]"))
                    .into_element());
            element.children.push_back(std::move(slot));
        }
        if (cleanable) {
            builder::ElNode slot;
            slot.kind = builder::kind::Named{"clearButton"};
            slot.children.push_back(
                builder::View().test_id("clear").app_class(SharedString("w-6 h-8")).into_element());
            element.children.push_back(std::move(slot));
        }
        if (empty_slot) {
            builder::ElNode slot;
            slot.kind = builder::kind::Named{"empty"};
            slot.children.push_back(builder::Text("Nothing found").test_id("empty").into_element());
            element.children.push_back(std::move(slot));
        }
        return element;
    }

    builder::ElNode build(const Notes& notes) const {
        builder::View page = builder::View().app_class(SharedString("flex-row gap-8 items-start"));
        if (deferred) {
            const Sel copy = *this;
            const auto show = kiv_core::element::ambient::global<Shown>();
            std::move(page).child(kiv_core::element::flow::when(
                [show] { return show.get().on; }, [copy, notes] { return copy.select(notes); }));
        } else {
            std::move(page).child(select(notes));
        }
        return std::move(page).child(builder::View().test_id("outside").focusable(true).app_class(
            SharedString("w-10 h-8 bg-[#e2e8f0] focus:bg-[#f59e0b]")));
    }
};

// A cell the list keeps for later rows: hidden, or parked far above the window.
bool parked(const WidgetView& v) { return v.hidden || v.frame.y < -10000; }

// The item row with this title.
std::optional<WidgetView> row(const kiv_base::testing::UserStage& stage, std::string_view title) {
    for (const WidgetView& v : stage.views())
        if (!parked(v) && v.access.role == kiv_core::ops::AccessibilityRole::Option && v.access.label &&
            v.access.label->view() == title)
            return v;
    return std::nullopt;
}

// The titles of the shown rows, "#" for a header, the highlighted one in brackets.
std::string rows(const kiv_base::testing::UserStage& stage) {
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

bool click_row(kiv_base::testing::UserStage& stage, std::string_view title) {
    const auto v = row(stage, title);
    if (!v) return false;
    const float x = float(v->frame.x + v->frame.width / 2), y = float(v->frame.y + v->frame.height / 2);
    return stage.press(x, y) && stage.release(x, y);
}

bool focused(const kiv_base::testing::UserStage& stage, std::string_view id) {
    const auto v = stage.view(id);
    return v && (v->states & state::FOCUSED);
}

std::optional<std::string> trigger_value(const kiv_base::testing::UserStage& stage) {
    const auto t = stage.view("trigger");
    if (!t || !t->access.value || !t->access.value->text) return std::nullopt;
    return t->access.value->text->str();
}

TEST(SelectOnStage, APressOpensWithTheChosenItemHighlightedAndARowChoosesAndCloses) {
    Sel sel;
    sel.default_value = "cherry";
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(trigger_value(stage), "Cherry") << stage.listing();
    const auto closed = stage.view("trigger");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->access.role, kiv_core::ops::AccessibilityRole::Combobox);
    EXPECT_EQ(closed->access.state.expanded, std::optional<bool>(false));
    EXPECT_TRUE(closed->access.state.has_popup);

    ASSERT_TRUE(stage.click("trigger"));
    EXPECT_EQ(rows(stage), "# Apple Banana [Cherry] # Carrot Leek") << stage.listing();
    EXPECT_EQ(stage.view("trigger")->access.state.expanded, std::optional<bool>(true));
    const auto cherry = row(stage, "Cherry");
    ASSERT_TRUE(cherry);
    EXPECT_TRUE(cherry->access.state.selected);
    EXPECT_TRUE(row(stage, "Banana")->access.state.disabled);
    EXPECT_EQ(cherry->frame.width + 2, closed->frame.width)
        << "the popup, border included, is as wide as the trigger";

    ASSERT_TRUE(click_row(stage, "Banana"));
    EXPECT_EQ(rows(stage), "# Apple Banana [Cherry] # Carrot Leek") << "a disabled row chooses nothing";
    ASSERT_TRUE(click_row(stage, "Leek"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open", "change leek",
                                                       "openChange false select", "close"}));
    EXPECT_EQ(rows(stage), "") << "closed";
    EXPECT_EQ(trigger_value(stage), "Leek");
    EXPECT_TRUE(focused(stage, "trigger")) << "focus comes back to the trigger";
}

// One step of the user or the owner.
enum class Step : uint8_t {
    Trigger,
    RowLeek,
    RowApple,
    Escape,
    Outside,
    Tab,
    BackTab,
    Down,
    Up,
    Enter,
    Space,
    OwnerOpens,
    OwnerCloses
};

void take(WidgetStage& stage, const Sel& sel, Step step) {
    switch (step) {
    case Step::Trigger: ASSERT_TRUE(stage.click("trigger")); return;
    case Step::RowLeek: ASSERT_TRUE(click_row(stage, "Leek")) << stage.listing(); return;
    case Step::RowApple: ASSERT_TRUE(click_row(stage, "Apple")) << stage.listing(); return;
    case Step::Escape: ASSERT_TRUE(stage.key(key::ESCAPE)); return;
    case Step::Outside: ASSERT_TRUE(stage.click("outside")); return;
    case Step::Tab: ASSERT_TRUE(stage.tab()); return;
    case Step::BackTab: ASSERT_TRUE(stage.tab(true)); return;
    case Step::Down: ASSERT_TRUE(stage.key(key::DOWN)); return;
    case Step::Up: ASSERT_TRUE(stage.key(key::UP)); return;
    case Step::Enter: ASSERT_TRUE(stage.key(key::RETURN)); return;
    case Step::Space: ASSERT_TRUE(stage.key(key::SPACE)); return;
    case Step::OwnerOpens: ASSERT_TRUE(stage.change([&] { (*sel.open)->set(true); })); return;
    case Step::OwnerCloses: ASSERT_TRUE(stage.change([&] { (*sel.open)->set(false); })); return;
    }
}

struct EventOrder {
    const char* what;
    Owner value_owner;
    Owner open_owner;
    std::optional<const char*> default_value;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    // The trigger's accessibility value at the end, and whether the popup shows.
    std::optional<std::string> value_after;
    bool open_after;
};

TEST(SelectOnStage, OwnersHearTheEventsOfEveryWayOfChoosingAndClosingInOrder) {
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
         std::nullopt,
         {S::Trigger, S::RowLeek},
         then({"change leek", "openChange false select", "close"}),
         "Leek",
         false},
        {"own value: the chosen row again closes without a change",
         Owner::None,
         Owner::None,
         "apple",
         {S::Trigger, S::RowApple},
         then({"openChange false select", "close"}),
         "Apple",
         false},
        {"own value: a second press closes",
         Owner::None,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::Trigger},
         then({"openChange false triggerPress", "close"}),
         std::nullopt,
         false},
        {"own value: escape cancels",
         Owner::None,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::Escape},
         then({"cancel", "openChange false cancel", "close"}),
         std::nullopt,
         false},
        {"own value: a press outside cancels",
         Owner::None,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::Outside},
         then({"cancel", "openChange false pressOutside", "close"}),
         std::nullopt,
         false},
        {"own value: tab leaves",
         Owner::None,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::Tab},
         then({"openChange false focus", "close"}),
         std::nullopt,
         false},
        {"own value: keys walk and enter chooses",
         Owner::None,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::Down, S::Down, S::Enter},
         then({"change cherry", "openChange false select", "close"}),
         "Cherry",
         false},
        {"own value: up wraps to the last, space chooses",
         Owner::None,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::Up, S::Space},
         then({"change leek", "openChange false select", "close"}),
         "Leek",
         false},
        {"a controlled value that accepts",
         Owner::Accepts,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::RowLeek},
         then({"change leek", "openChange false select", "close"}),
         "Leek",
         false},
        {"a controlled value that ignores keeps showing its own",
         Owner::Ignores,
         Owner::None,
         std::nullopt,
         {S::Trigger, S::RowLeek},
         then({"change leek", "openChange false select", "close"}),
         std::nullopt,
         false},
        {"a controlled open flag that accepts",
         Owner::None,
         Owner::Accepts,
         std::nullopt,
         {S::Trigger, S::RowLeek},
         then({"change leek", "openChange false select", "close"}),
         "Leek",
         false},
        {"a controlled open flag that ignores: nothing opens",
         Owner::None,
         Owner::Ignores,
         std::nullopt,
         {S::Trigger, S::Trigger},
         {"openChange true triggerPress", "openChange true triggerPress"},
         std::nullopt,
         false},
        {"a controlled open flag that ignores stays open after a choice",
         Owner::None,
         Owner::Ignores,
         std::nullopt,
         {S::OwnerOpens, S::RowLeek},
         {"open", "change leek", "openChange false select"},
         "Leek",
         true},
    };
    for (const EventOrder& c : cases) {
        SCOPED_TRACE(c.what);
        Sel sel;
        sel.value_owner = c.value_owner;
        sel.open_owner = c.open_owner;
        sel.default_value = c.default_value;
        WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        for (const Step step : c.steps) take(stage, sel, step);
        EXPECT_EQ(stage.notes(), c.notes);
        EXPECT_EQ(trigger_value(stage), c.value_after);
        EXPECT_EQ(row(stage, "Leek").has_value(), c.open_after) << stage.listing();
    }
}

struct FocusReturn {
    const char* what;
    std::vector<Step> steps;
    // The reason the owner hears, or none when the close was the owner's own.
    std::optional<const char*> reason;
    // Where the focus is once the popup has gone.
    std::optional<const char*> focus;
    Owner open_owner = Owner::None;
};

// The search field holds the focus while the popup is open; when the popup goes, the focus comes
// back to the trigger unless the user sent it elsewhere (a press outside, Tab or Shift-Tab). A close the
// owner made (no reason recorded) brings it back too.
TEST(SelectOnStage, TheFocusReturnsToTheTriggerAfterEveryCloseButAPressOutsideOrTab) {
    using S = Step;
    const FocusReturn cases[] = {
        {"a row chooses", {S::RowLeek}, "openChange false select", "trigger"},
        {"enter chooses", {S::Down, S::Enter}, "openChange false select", "trigger"},
        {"the trigger again", {S::Trigger}, "openChange false triggerPress", "trigger"},
        {"escape in the search field", {S::Escape}, "openChange false cancel", "trigger"},
        {"a press outside", {S::Outside}, "openChange false pressOutside", "outside"},
        {"tab", {S::Tab}, "openChange false focus", std::nullopt},
        {"shift-tab: the focus goes back past the trigger",
         {S::BackTab},
         "openChange false focus",
         "outside"},
        {"the owner closes", {S::OwnerCloses}, std::nullopt, "trigger", Owner::Accepts},
    };
    for (const FocusReturn& c : cases) {
        SCOPED_TRACE(c.what);
        Sel sel;
        sel.searchable = true;
        sel.open_owner = c.open_owner;
        WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 320});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.click("trigger"));
        ASSERT_TRUE(focused(stage, "search")) << "the field has the focus while open";
        stage.clear_notes();
        for (const Step step : c.steps) take(stage, sel, step);
        const auto notes = stage.notes();
        if (c.reason) {
            EXPECT_NE(std::find(notes.begin(), notes.end(), *c.reason), notes.end())
                << ::testing::PrintToString(notes);
        } else {
            EXPECT_EQ(notes, std::vector<std::string>{"close"}) << "no request of the Select's";
        }
        EXPECT_EQ(rows(stage), "") << "closed";
        if (c.focus) {
            EXPECT_EQ(focused(stage, "trigger"), std::string_view(*c.focus) == "trigger") << stage.listing();
        }
        if (c.focus && std::string_view(*c.focus) == "outside") {
            EXPECT_TRUE(focused(stage, "outside"));
        }
        if (!c.focus) {
            // From the field, the last key stop, Tab goes round to the first.
            EXPECT_FALSE(focused(stage, "search"));
        }
    }
}

// With the open flag controlled, the way a key asked for the popup waits with the request: the
// popup opens towards that key's end when the owner opens it, now or later. A press on the trigger
// in between asks again, with the plain way: the popup then opens with nothing highlighted.
TEST(SelectOnStage, AControlledOpenFlagKeepsTheOpeningKeysWayUntilTheOwnerOpens) {
    struct Case {
        const char* what;
        Owner owner;
        uint16_t key;
        bool press_before_owner;
        const char* rows;
    };
    const Case cases[] = {
        {"accepted at once: down", Owner::Accepts, key::DOWN, false, "# [Apple] Banana Cherry # Carrot Leek"},
        {"accepted at once: up", Owner::Accepts, key::UP, false, "# Apple Banana Cherry # Carrot [Leek]"},
        {"opened later by the owner: up", Owner::Ignores, key::UP, false,
         "# Apple Banana Cherry # Carrot [Leek]"},
        {"opened later by the owner: down", Owner::Ignores, key::DOWN, false,
         "# [Apple] Banana Cherry # Carrot Leek"},
        {"a press while the request waits: no highlight", Owner::Ignores, key::UP, true,
         "# Apple Banana Cherry # Carrot Leek"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sel sel;
        sel.open_owner = c.owner;
        WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(stage.key(c.key));
        if (c.owner == Owner::Ignores) {
            EXPECT_EQ(rows(stage), "") << "nothing opens until the owner says so";
            if (c.press_before_owner) take(stage, sel, Step::Trigger);
            take(stage, sel, Step::OwnerOpens);
        }
        EXPECT_EQ(rows(stage), c.rows);
        std::vector<std::string> notes = {"openChange true triggerPress", "open"};
        if (c.press_before_owner) notes.insert(notes.begin(), "openChange true triggerPress");
        EXPECT_EQ(stage.notes(), notes);
    }
}

// With a screen reader running, a list without a search field takes the reader along with its
// highlight: each row the keys highlight takes the reader's focus. Without a reader no row does.
TEST(SelectOnStage, WithAScreenReaderTheHighlightedRowTakesTheReadersFocus) {
    for (const bool reader : {true, false}) {
        SCOPED_TRACE(reader ? "a screen reader" : "no screen reader");
        Sel sel;
        WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.app().on_engine([reader](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
            environment.screen_reader = reader;
            core.comps().runtime.set_environment(environment);
        }));
        ASSERT_TRUE(stage.click("trigger"));
        const auto reader_focus = [&](std::string_view title) {
            const auto v = row(stage, title);
            if (!v) return false;
            const auto& posted = stage.app().host().headless_ax().notifications();
            return std::any_of(posted.begin(), posted.end(), [&](const auto& p) {
                return p.node == v->id && p.what == kiv_host::window::AxNotification::LayoutChanged;
            });
        };
        ASSERT_TRUE(stage.key(key::DOWN));
        EXPECT_EQ(rows(stage), "# [Apple] Banana Cherry # Carrot Leek");
        EXPECT_EQ(reader_focus("Apple"), reader);
        EXPECT_FALSE(reader_focus("Cherry"));
        ASSERT_TRUE(stage.key(key::DOWN));
        EXPECT_EQ(reader_focus("Cherry"), reader);
        EXPECT_FALSE(reader_focus("Leek"));
    }
}

// A long list builds only the rows it shows. The row the reader is to follow may not be built yet
// when the highlight lands on it: the request waits until the list has scrolled the row in and
// built it, and that row then takes the reader's focus.
TEST(SelectOnStage, TheReadersFocusWaitsForARowTheListHasNotBuiltYet) {
    Sel sel;
    sel.items.clear();
    for (int i = 0; i < 40; ++i)
        sel.items.push_back(
            option(fmt::format("v{}", i).c_str(), fmt::format("Item {}", i).c_str(), std::nullopt));
    sel.list_class = "max-h-40";
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.screen_reader = true;
        core.comps().runtime.set_environment(environment);
    }));
    ASSERT_TRUE(stage.click("trigger"));
    EXPECT_FALSE(row(stage, "Item 39")) << "the last row is not built while the top shows";
    const auto reader_focus_on = [&](std::string_view title) {
        const auto v = row(stage, title);
        if (!v) return false;
        const auto& posted = stage.app().host().headless_ax().notifications();
        return std::any_of(posted.begin(), posted.end(), [&](const auto& p) {
            return p.node == v->id && p.what == kiv_host::window::AxNotification::LayoutChanged;
        });
    };
    ASSERT_TRUE(stage.key(key::END));
    const auto last = row(stage, "Item 39");
    ASSERT_TRUE(last) << "the list scrolled the highlighted row in\n" << stage.listing();
    EXPECT_TRUE(last->states & state::FOCUSED);
    EXPECT_TRUE(reader_focus_on("Item 39"));
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_TRUE(reader_focus_on("Item 38")) << "a built row takes it at once";
}

// The place of each row a script renderer draws, as the engine keeps it: "item:" with the item's
// position in the whole list, "group:" with the position of its run's first item, whatever the
// search leaves of the list, and the value the script is handed.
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

TEST(SelectOnStage, ScriptRenderersDrawEachRowAtAPlaceKeyedByWhatItShows) {
    Sel sel;
    sel.searchable = true;
    sel.script_renderers = 41;
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(render_places(stage).empty()) << "closed: no rows";
    ASSERT_TRUE(stage.click("trigger"));
    EXPECT_EQ(render_places(stage), (std::vector<std::string>{
                                        "41 renderGroup group:0 Fruit",
                                        "41 renderGroup group:3 Vegetables",
                                        "41 renderItem item:0 apple/0",
                                        "41 renderItem item:1 banana/1",
                                        "41 renderItem item:2 cherry/2",
                                        "41 renderItem item:3 carrot/3",
                                        "41 renderItem item:4 leek/4",
                                    }));
    ASSERT_TRUE(stage.type("le"));
    EXPECT_EQ(render_places(stage), (std::vector<std::string>{
                                        "41 renderGroup group:0 Fruit",
                                        "41 renderGroup group:3 Vegetables",
                                        "41 renderItem item:0 apple/0",
                                        "41 renderItem item:4 leek/4",
                                    }))
        << "the search keeps each row's key";
}

TEST(SelectOnStage, ThePointerHighlightsEnabledRowsOnly) {
    Sel sel;
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    EXPECT_EQ(rows(stage), "# Apple Banana Cherry # Carrot Leek") << "a press opens with nothing highlighted";
    const auto hover_row = [&](std::string_view title) {
        const auto v = row(stage, title);
        return v &&
               stage.hover(float(v->frame.x + v->frame.width / 2), float(v->frame.y + v->frame.height / 2));
    };
    ASSERT_TRUE(hover_row("Carrot"));
    EXPECT_EQ(rows(stage), "# Apple Banana Cherry # [Carrot] Leek");
    ASSERT_TRUE(hover_row("Banana"));
    EXPECT_EQ(rows(stage), "# Apple Banana Cherry # [Carrot] Leek") << "a disabled row takes no highlight";
    ASSERT_TRUE(hover_row("Apple"));
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(rows(stage), "# Apple Banana [Cherry] # Carrot Leek")
        << "the keys go on from the pointer's row";
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open"}));
}

struct KeyOpening {
    const char* what;
    std::optional<const char*> default_value;
    uint16_t key;
    const char* rows;
};

// The select's keys on both hosts: on the desktop through the X server into its Qt window.
class SelectKeysOnHosts : public ::testing::TestWithParam<kiv_base::testing::Host> {};

TEST_P(SelectKeysOnHosts, KeysOnTheFocusedTriggerOpenTowardsTheirEnd) {
    const KeyOpening cases[] = {
        {"down: the first enabled item", std::nullopt, key::DOWN, "# [Apple] Banana Cherry # Carrot Leek"},
        {"enter: the first", std::nullopt, key::RETURN, "# [Apple] Banana Cherry # Carrot Leek"},
        {"space: the first", std::nullopt, key::SPACE, "# [Apple] Banana Cherry # Carrot Leek"},
        {"up: the last", std::nullopt, key::UP, "# Apple Banana Cherry # Carrot [Leek]"},
        {"up with a chosen item: the chosen one", "carrot", key::UP, "# Apple Banana Cherry # [Carrot] Leek"},
        {"a chosen item that is disabled falls back", "banana", key::UP,
         "# Apple Banana Cherry # Carrot [Leek]"},
    };
    for (const KeyOpening& c : cases) {
        Sel sel;
        sel.default_value = c.default_value;
        auto made = kiv_base::testing::make_stage(GetParam(), [&](const Notes& n) { return sel.build(n); },
                                                  {.width = 320, .height = 280});
        if (!made) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
        auto& stage = *made;
        SCOPED_TRACE(fmt::format("{} on the {} host", c.what, stage.host()));
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        ASSERT_TRUE(focused(stage, "trigger")) << stage.listing();
        ASSERT_TRUE(stage.key(c.key));
        EXPECT_EQ(rows(stage), c.rows);
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open"}));
    }
}

TEST_P(SelectKeysOnHosts, LettersOnTheClosedTriggerChooseWithoutOpening) {
    Sel sel;
    auto made = kiv_base::testing::make_stage(GetParam(), [&](const Notes& n) { return sel.build(n); },
                                              {.width = 320, .height = 280});
    if (!made) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    auto& stage = *made;
    SCOPED_TRACE(stage.host());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::C));
    EXPECT_EQ(trigger_value(stage), "Cherry");
    ASSERT_TRUE(stage.key(key::C));
    EXPECT_EQ(trigger_value(stage), "Carrot") << "the same letter again: the next title with it";
    ASSERT_TRUE(stage.key(key::B));
    EXPECT_EQ(trigger_value(stage), "Carrot") << "\"ccb\" matches nothing; Banana is disabled anyway";
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"change cherry", "change carrot"}));
    EXPECT_EQ(rows(stage), "") << "the popup never opened";
}

INSTANTIATE_TEST_SUITE_P(Hosts, SelectKeysOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

TEST(SelectOnStage, TheClearButtonRemovesTheChoiceAndLeavesThePopupAlone) {
    Sel sel;
    sel.cleanable = true;
    sel.default_value = "leek";
    sel.placeholder = "Pick one";
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    const auto clear = stage.view("clear");
    ASSERT_TRUE(clear) << stage.listing();
    ASSERT_TRUE(stage.click("clear"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"change null"}));
    EXPECT_EQ(trigger_value(stage), "Pick one") << "the placeholder stands in";
    EXPECT_FALSE(stage.view("clear")) << "nothing chosen: no clear button";
    EXPECT_EQ(rows(stage), "");
}

TEST(SelectOnStage, ADisabledSelectNeitherOpensNorTakesFocus) {
    Sel sel;
    sel.disabled = true;
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 280});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    EXPECT_TRUE(stage.notes().empty());
    EXPECT_TRUE(stage.view("trigger")->access.state.disabled);
    ASSERT_TRUE(stage.tab());
    EXPECT_FALSE(focused(stage, "trigger"));
}

TEST(SelectOnStage, TheSearchFieldFiltersTheRowsAndEnterChoosesTheFirstMatch) {
    Sel sel;
    sel.searchable = true;
    sel.empty_slot = true;
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 320});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.view("search")) << stage.listing();
    EXPECT_TRUE(focused(stage, "search")) << stage.listing();
    ASSERT_TRUE(stage.type("e"));
    // The search drops a row from each group: every row left keeps its kind, the "Vegetables"
    // header included, and each draws as that kind.
    EXPECT_EQ(rows(stage), "# [Apple] Cherry # Leek") << stage.listing();
    auto filtered = stage.matches("select_filtered");
    EXPECT_TRUE(filtered) << filtered.message;
    ASSERT_TRUE(stage.type("ez"));
    EXPECT_EQ(rows(stage), "");
    EXPECT_TRUE(stage.view("empty")) << "the empty slot shows while no row does";
    ASSERT_TRUE(stage.key(key::DELETE));
    EXPECT_EQ(rows(stage), "# [Leek]");
    EXPECT_FALSE(stage.view("empty"));
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open", "change leek",
                                                       "openChange false select", "close"}));
    ASSERT_TRUE(stage.click("trigger"));
    EXPECT_EQ(rows(stage), "# Apple Banana Cherry # Carrot [Leek]") << "the query is empty again";
}

TEST(SelectPictures, AnOpenSelectWithGroupsADisabledAHighlightedAndAChosenItemAndASearchField) {
    Sel sel;
    sel.searchable = true;
    sel.default_value = "carrot";
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 240, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.type("a"));
    EXPECT_EQ(rows(stage), "# [Apple] Banana # Carrot") << "the query moved the highlight to the first match";
    auto match = stage.matches("select_open");
    EXPECT_TRUE(match) << match.message;
}

TEST(SelectPictures, TheEmptyStateShowsTheEmptySlotUnderTheSearchField) {
    Sel sel;
    sel.searchable = true;
    sel.empty_slot = true;
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 240, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.type("z"));
    ASSERT_TRUE(stage.view("empty")) << stage.listing();
    auto match = stage.matches("select_empty");
    EXPECT_TRUE(match) << match.message;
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

// Away from a desktop the popup is a bottom sheet: a row chooses on the completed press, not when
// the pointer goes down, and a press on the backdrop dismisses it.
TEST(SelectOnStage, OnASheetARowChoosesOnTheCompletedPressAndTheBackdropDismisses) {
    Sel sel;
    sel.deferred = true;
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 320, .height = 480});
    ASSERT_TRUE(stage.started());
    to_phone(stage);
    ASSERT_TRUE(stage.click("trigger"));
    const auto leek = row(stage, "Leek");
    ASSERT_TRUE(leek) << stage.listing();
    const float x = float(leek->frame.x + leek->frame.width / 2),
                y = float(leek->frame.y + leek->frame.height / 2);
    ASSERT_TRUE(stage.press(x, y));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open"}))
        << "the pointer going down chooses nothing";
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open", "change leek",
                                                       "openChange false select", "close"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.press(300, 20) && stage.release(300, 20));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open", "cancel",
                                                       "openChange false backdropPress", "close"}));
}

TEST(SelectPictures, InCellsTheSelectDrawsItsTriggerWithMarksAndItsRowsWithChecks) {
    Sel sel;
    sel.trigger = false;
    sel.deferred = true;
    sel.cleanable = true;
    sel.default_value = "cherry";
    WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 240, .height = 260});
    ASSERT_TRUE(stage.started());
    to_cells(stage);
    const auto views = stage.views();
    const auto drawn = std::find_if(views.begin(), views.end(), [](const WidgetView& v) {
        return v.access.role == kiv_core::ops::AccessibilityRole::Combobox;
    });
    ASSERT_NE(drawn, views.end()) << stage.listing();
    EXPECT_NE(stage.listing().find("Cherry"), std::string::npos) << stage.listing();
    EXPECT_NE(stage.listing().find("\u00D7"), std::string::npos) << "the clear mark\n" << stage.listing();
    EXPECT_NE(stage.listing().find("\u25BE"), std::string::npos) << "the arrow mark\n" << stage.listing();
    const float x = float(drawn->frame.x + 8), y = float(drawn->frame.y + drawn->frame.height / 2);
    ASSERT_TRUE(stage.press(x, y) && stage.release(x, y));
    EXPECT_EQ(rows(stage), "# Apple Banana [Cherry] # Carrot Leek") << stage.listing();
    EXPECT_NE(stage.listing().find("\u2713"), std::string::npos) << "the chosen row's check\n"
                                                                 << stage.listing();
    auto match = stage.matches("select_terminal");
    EXPECT_TRUE(match) << match.message;
}

// The height of the text a row shows (its first text inside it).
std::optional<double> title_height(const WidgetStage& stage, std::string_view title) {
    const std::vector<WidgetView> views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        const WidgetView& v = views[i];
        if (parked(v) || v.access.role != kiv_core::ops::AccessibilityRole::Option || !v.access.label ||
            v.access.label->view() != title)
            continue;
        for (size_t j = i + 1; j < views.size() && views[j].depth > v.depth; ++j)
            if (!views[j].text.empty()) return views[j].frame.height;
    }
    return std::nullopt;
}

// A title of 100,000 characters and a long group name keep to their one line in every form of the
// popup, so no row's text runs into the next; in cells the highlighted row shows in the accent and
// a disabled one muted.
TEST(SelectPictures, LongTitlesKeepToTheirRowInEveryForm) {
    static const std::string long_title(100'000, 'W');
    static const std::string long_group = "Group " + std::string(300, 'g');
    struct FormCase {
        const char* name;
        void (*to)(WidgetStage&);
        const char* picture;
    };
    const FormCase forms[] = {
        {"desktop", [](WidgetStage& stage) {
             ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<Shown>().set({true}); }));
         }, nullptr},
        {"cells", to_cells, "select_terminal_long_titles"},
        {"sheet", to_phone, nullptr},
    };
    for (const FormCase& form : forms) {
        SCOPED_TRACE(form.name);
        Sel sel;
        sel.deferred = true;
        sel.items = {option("apple", "Apple", "Fruit"), option("long", long_title.c_str(), "Fruit"),
                     option("banana", "Banana", "Fruit", true), option("leek", "Leek", long_group.c_str())};
        WidgetStage stage([&](const Notes& n) { return sel.build(n); }, {.width = 240, .height = 300});
        ASSERT_TRUE(stage.started());
        form.to(stage);
        ASSERT_TRUE(stage.click("trigger"));
        const auto one_line = title_height(stage, "Apple");
        ASSERT_TRUE(one_line && *one_line > 0) << stage.listing();
        EXPECT_EQ(title_height(stage, long_title), one_line);
        const auto apple = row(stage, "Apple"), long_row = row(stage, long_title), banana = row(stage, "Banana");
        ASSERT_TRUE(apple && long_row && banana);
        EXPECT_EQ(long_row->frame.height, apple->frame.height);
        EXPECT_GE(banana->frame.y, long_row->frame.y + long_row->frame.height);
        const std::vector<WidgetView> views = stage.views();
        for (const WidgetView& v : views)
            if (v.text == long_group) {
                EXPECT_LE(v.frame.height, *one_line) << "the group name keeps to one line";
            }
        if (!form.picture) continue;
        ASSERT_TRUE(stage.hover(float(apple->frame.x + 4), float(apple->frame.y + apple->frame.height / 2)));
        auto match = stage.matches(form.picture);
        EXPECT_TRUE(match) << match.message;
    }
}

}  // namespace
}  // namespace kiv_base::select
