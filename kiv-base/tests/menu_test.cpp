// The menu on the widget stage: its records as scripts see them, the keys that open it and walk
// its items, the events an owner sees for each way of opening, choosing and dismissing, the pointer
// pointing items and switching menus of a toolbar, and the reason stamps of the menu context.

#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/menu/context.h"
#include "kiv-base/menu/context_menu.h"
#include "kiv-base/menu/item.h"
#include "kiv-base/menu/menu.h"
#include "kiv-base/menu/submenu.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/menu_stage.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/toolbar/toolbar.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/choices.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::menu {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::disabled_item;
using kiv_base::testing::focus_at;
using kiv_base::testing::appears;
using kiv_base::testing::item;
using kiv_base::testing::MenuNode;
using kiv_base::testing::MenuTree;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::separator;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::call::AnyValue;

// --- records ---

TEST(MenuRecords, PropsComeInTableOrderDecodeAndRestoreTheirDefaults) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& row : MenuProps::spec(types)) rows.push_back(row.name + "|" + row.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"open|boolean", "defaultOpen|boolean", "placement|Placement",
                                              "align|Align", "offset|number", "margin|number", "popupClass|string",
                                              "popupStyle|Style", "popupStartingClass|string",
                                              "popupStartingStyle|Style", "popupEndingClass|string",
                                              "popupEndingStyle|Style", "backdropClass|string",
                                              "backdropStyle|Style", "trigger|JSX.Element", "children|JSX.Element"}));
    rows.clear();
    for (const auto& row : ContextMenuProps::spec(types)) rows.push_back(row.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"open", "disabled", "offset", "margin", "popupClass", "popupStyle",
                                              "popupStartingClass", "popupStartingStyle", "popupEndingClass",
                                              "popupEndingStyle", "backdropClass", "backdropStyle", "trigger",
                                              "children"}));
    rows.clear();
    for (const auto& row : MenuItemProps::spec(types)) rows.push_back(row.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"disabled", "checked", "checkedStyle", "role", "closeOnSelect",
                                              "accessibilityLabel", "indicatorClass", "indicatorStyle", "indicator",
                                              "children"}));
    rows.clear();
    for (const auto& row : SubmenuProps::spec(types)) rows.push_back(row.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"disabled", "offset", "trigger", "back", "children"}));

    const auto spec = MenuProps::spec(types);
    ScriptValues js;
    const std::string side = js.refusal(spec[2], R"("middle")");
    EXPECT_NE(side.find(R"("top" | "bottom" | "left" | "right")"), std::string::npos) << side;
    EXPECT_EQ(js.decoded<Align>(spec[3], R"("end")"), Align::End);

    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    MenuProps props = MenuProps::initial();
    EXPECT_EQ(props.align.get_untracked(), Align::Start);
    ASSERT_TRUE(props.set("placement", AnyValue::of(Placement::Top)));
    ASSERT_TRUE(props.set("align", AnyValue::of(Align::End)));
    ASSERT_TRUE(props.set("placement", std::nullopt));
    ASSERT_TRUE(props.set("align", std::nullopt));
    EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom);
    EXPECT_EQ(props.align.get_untracked(), Align::Start);
    EXPECT_FALSE(props.set("placement", AnyValue::of(3.0f)));
    EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom);

    // Names each component does not have, its slots and children included.
    ContextMenuProps context = ContextMenuProps::initial();
    MenuItemProps row = MenuItemProps::initial();
    SubmenuProps sub = SubmenuProps::initial();
    component::NoProps separator_props;
    const struct {
        const char* component;
        std::function<tl::expected<bool, kiv_core::element::PropError>(const char*)> set;
        std::vector<const char*> names;
    } refusals[] = {
        {"Menu", [&](const char* n) { return props.set(n, AnyValue::of(true)); }, {"trigger", "children", "side"}},
        {"ContextMenu", [&](const char* n) { return context.set(n, AnyValue::of(true)); },
         {"placement", "align", "defaultOpen", "trigger"}},
        {"MenuItem", [&](const char* n) { return row.set(n, AnyValue::of(true)); }, {"indicator", "onSelect"}},
        {"Submenu", [&](const char* n) { return sub.set(n, AnyValue::of(true)); }, {"trigger", "back", "open"}},
        {"MenuSeparator", [&](const char* n) { return separator_props.set(n, AnyValue::of(true)); },
         {"disabled", "children"}},
    };
    for (const auto& r : refusals)
        for (const char* name : r.names) {
            auto refused = r.set(name);
            ASSERT_FALSE(refused) << r.component << " " << name;
            EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", name)) << r.component;
        }
    EXPECT_TRUE(row.set("closeOnSelect", AnyValue::of(false)));
    EXPECT_TRUE(row.set("closeOnSelect", std::nullopt));
    EXPECT_TRUE(row.close_on_select.get_untracked());
    EXPECT_FALSE(row.set_slot("trigger", builder::Slot{"trigger"}));
    EXPECT_TRUE(row.set_slot("indicator", builder::Slot{"indicator"}));
    EXPECT_TRUE(sub.set_slot("back", builder::Slot{"back"}));
    EXPECT_FALSE(sub.set_slot("indicator", builder::Slot{"indicator"}));
    EXPECT_FALSE(context.set_slot("children", builder::Slot{"children"}));
}

TEST(MenuRecords, EventsCarryTheirScriptData) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& e : MenuEvent::spec(types)) rows.push_back(e.name + "|" + e.param + "|" + e.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"openChange|event|", "open|value|void", "close|value|void",
                                              "cancel|value|void", "position|event|"}));
    ScriptValues js;
    EXPECT_EQ(js.data(MenuEvent::open_change(true, OpenChangeReason::ContextMenu)),
              R"({"open":true,"reason":"contextMenu"})");
    MenuEvent placed(MenuEvent::Kind::Position);
    placed.placement = Placement::Right;
    using kiv_core::geometry::Points;
    placed.bounds = {{Points(1), Points(2)}, {Points(3), Points(4)}};
    placed.available = {Points(5), Points(6)};
    EXPECT_EQ(js.data(placed), R"({"placement":"right","bounds":{"origin":{"x":1.0,"y":2.0},)"
                               R"("size":{"width":3.0,"height":4.0}},"available":{"width":5.0,"height":6.0}})");
    for (const auto kind : {MenuEvent::Kind::Open, MenuEvent::Kind::Close, MenuEvent::Kind::Cancel})
        EXPECT_EQ(js.data(MenuEvent(kind)), "undefined");
    EXPECT_EQ(js.data(SubmenuEvent(false, OpenChangeReason::Hover)), R"({"open":false,"reason":"hover"})");
    EXPECT_EQ(js.data(MenuItemEvent()), "undefined");
    rows.clear();
    for (const auto& e : MenuItemEvent::spec(types)) rows.push_back(e.name + "|" + e.param + "|" + e.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"select|value|void"}));
}

// The closing listeners are called newest first, leaving out the caller; every request counts.
TEST(MenuContextRecords, ClosingListenersAreCalledNewestFirstAndEveryStampCounts) {
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    const Why why = Why::make();
    std::vector<std::string> called;
    auto listener = [&](std::string name) {
        return std::make_shared<const std::function<void(bool)>>(
            [&called, name](bool closing) { called.push_back(name + (closing ? "" : "?")); });
    };
    why.add(1, listener("a"));
    why.add(2, listener("b"));
    why.add(1, listener("c"));
    why.report_closings(1);
    EXPECT_EQ(called, (std::vector<std::string>{"b"}));
    called.clear();
    why.report_closings(3);
    EXPECT_EQ(called, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(why.stamped.get().first, 0u);
    why.stamp(OpenChangeReason::Hover);
    why.stamp(OpenChangeReason::Hover);
    EXPECT_EQ(why.stamped.get(), (std::pair<uint64_t, OpenChangeReason>(2, OpenChangeReason::Hover)));
}

// --- the keyboard ---

const std::vector<MenuNode> ABCD = {item("A"), disabled_item("B"), item("C"), separator(), item("D")};

struct KeyWalk {
    const char* what;
    uint16_t opener;  // a key on the focused trigger, or 0 for a click on it
    std::vector<std::pair<uint16_t, const char*>> keys;
    const char* first;  // focused once the panel shows ("" for none)
};

// On both hosts: the keys of a keyboard through the X server into the menu's Qt window on the
// desktop.
class MenuKeysOnHosts : public ::testing::TestWithParam<kiv_base::testing::Host> {};

TEST_P(MenuKeysOnHosts, KeysOpenTheMenuAndWalkItsEnabledItemsWrappingAtTheEnds) {
    const KeyWalk cases[] = {
        {"down opens on the first item, down wraps past the disabled one", key::DOWN,
         {{key::DOWN, "C"}, {key::DOWN, "D"}, {key::DOWN, "A"}, {key::UP, "D"}, {key::UP, "C"}, {key::UP, "A"}},
         "A"},
        {"up opens on the last item", key::UP, {{key::UP, "C"}, {key::HOME, "A"}, {key::END, "D"}}, "D"},
        {"enter opens on the first item", key::RETURN, {{key::END, "D"}, {key::HOME, "A"}}, "A"},
        {"space opens on the first item", key::SPACE, {{key::DOWN, "C"}}, "A"},
        {"a click opens with nothing highlighted; down then takes the first", 0, {{key::DOWN, "A"}}, ""},
        {"a click, then up takes the last", 0, {{key::UP, "D"}, {key::DOWN, "A"}}, ""},
        {"a click, then end and home", 0, {{key::END, "D"}, {key::HOME, "A"}}, ""},
    };
    for (const KeyWalk& c : cases) {
        MenuTree tree;
        tree.items = ABCD;
        auto made = kiv_base::testing::make_stage(GetParam(), [&](const Notes& notes) { return tree.build(notes); },
                                                  {.width = 360, .height = 260});
        if (!made) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
        auto& stage = *made;
        SCOPED_TRACE(fmt::format("{} on the {} host", c.what, stage.host()));
        ASSERT_TRUE(stage.started());
        if (c.opener) {
            ASSERT_TRUE(stage.tab());
            ASSERT_EQ(focus_at(stage), "trigger");
            ASSERT_TRUE(stage.key(c.opener));
        } else {
            ASSERT_TRUE(stage.click("trigger"));
        }
        ASSERT_TRUE(appears(stage, "A")) << stage.listing();
        if (c.opener)
            EXPECT_EQ(focus_at(stage), c.first) << stage.listing();
        else
            EXPECT_EQ(focus_at(stage), "trigger") << "a click highlights nothing";
        for (const auto& [code, expected] : c.keys) {
            ASSERT_TRUE(stage.key(code));
            EXPECT_EQ(focus_at(stage), expected) << code << "\n" << stage.listing();
        }
        ASSERT_FALSE(stage.notes().empty());
        EXPECT_EQ(stage.notes().front(), "openChange true triggerPress");
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, MenuKeysOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

// Every item disabled: no key moves focus into the panel.
TEST(MenuKeyboard, ALevelOfDisabledItemsTakesNoFocus) {
    MenuTree tree;
    tree.items = {disabled_item("A"), disabled_item("B")};
    WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 360, .height = 200});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_TRUE(appears(stage, "A"));
    for (const uint16_t code : {key::DOWN, key::UP, key::HOME, key::END, key::PAGE_DOWN})
        ASSERT_TRUE(stage.key(code));
    EXPECT_NE(focus_at(stage), "A");
    EXPECT_NE(focus_at(stage), "B");
}

// --- events ---

enum class Step : uint8_t { Trigger, Escape, Outside, ChooseC, EnterOnC, OwnerOpens };

void take(WidgetStage& stage, const MenuTree& tree, Step step) {
    switch (step) {
        case Step::Trigger: ASSERT_TRUE(stage.click("trigger")); return;
        case Step::Escape: ASSERT_TRUE(stage.key(key::ESCAPE)); return;
        case Step::Outside: ASSERT_TRUE(stage.click("outside")); return;
        case Step::ChooseC: ASSERT_TRUE(stage.click("C")); return;
        case Step::EnterOnC:
            ASSERT_TRUE(stage.key(key::END));
            ASSERT_TRUE(stage.key(key::UP));
            ASSERT_TRUE(stage.key(key::RETURN));
            return;
        case Step::OwnerOpens: ASSERT_TRUE(stage.change([&] { (*tree.open)->set(true); })); return;
    }
}

struct EventOrder {
    const char* what;
    MenuTree::Owner owner;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    bool open_after;
    const char* focused_after;
};

TEST(MenuEvents, OwnersSeeEachWayOfOpeningChoosingAndDismissingInOrder) {
    using S = Step;
    using O = MenuTree::Owner;
    const std::vector<std::string> opened = {"openChange true triggerPress", "open"};
    auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = opened;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const EventOrder cases[] = {
        {"a press opens, the next closes", O::None, {S::Trigger, S::Trigger},
         then({"openChange false triggerPress", "close"}), false, "trigger"},
        {"escape: cancel first, focus back on the trigger", O::None, {S::Trigger, S::Escape},
         then({"cancel", "openChange false cancel", "close"}), false, "trigger"},
        {"a press outside: cancel first, focus stays where the press put it", O::None, {S::Trigger, S::Outside},
         then({"cancel", "openChange false pressOutside", "close"}), false, "outside"},
        {"a chosen item says select before the menu closes", O::None, {S::Trigger, S::ChooseC},
         then({"select C", "openChange false select", "close"}), false, "trigger"},
        {"enter on an item chooses it", O::None, {S::Trigger, S::EnterOnC},
         then({"select C", "openChange false select", "close"}), false, "trigger"},
        {"closed: escape and presses outside say nothing", O::None, {S::Escape, S::Outside}, {}, false, "outside"},
        {"an owner that accepts", O::Accepts, {S::Trigger, S::Escape},
         then({"cancel", "openChange false cancel", "close"}), false, "trigger"},
        {"an owner that ignores: every press asks, nothing opens", O::Ignores, {S::Trigger, S::Trigger},
         {"openChange true triggerPress", "openChange true triggerPress"}, false, "trigger"},
        {"an owner that ignores keeps it open through a choice", O::Ignores, {S::OwnerOpens, S::ChooseC},
         {"open", "select C", "openChange false select"}, true, "C"},
    };
    for (const EventOrder& c : cases) {
        SCOPED_TRACE(c.what);
        MenuTree tree;
        tree.owner = c.owner;
        tree.items = ABCD;
        WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 360, .height = 260});
        ASSERT_TRUE(stage.started());
        for (const Step step : c.steps) take(stage, tree, step);
        EXPECT_EQ(stage.notes(), c.notes);
        EXPECT_EQ(appears(stage, "A"), c.open_after) << stage.listing();
        const auto trigger = stage.view("trigger");
        ASSERT_TRUE(trigger);
        EXPECT_TRUE(trigger->access.state.has_popup);
        EXPECT_EQ(trigger->access.state.expanded, std::optional<bool>(c.open_after));
        EXPECT_EQ(focus_at(stage), c.focused_after) << stage.listing();
    }
}

// A key request of a controlled menu waits for the owner; a close of any reason drops it.
TEST(MenuEvents, AKeyRequestWaitsForTheOwnerAndACloseDropsIt) {
    MenuTree tree;
    tree.owner = MenuTree::Owner::Ignores;
    tree.items = ABCD;
    WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 360, .height = 260});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::RETURN));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress"}));
    EXPECT_FALSE(appears(stage, "A"));
    ASSERT_TRUE(stage.change([&] { (*tree.open)->set(true); }));
    EXPECT_EQ(focus_at(stage), "A") << stage.listing();
}

// --- the pointer ---

TEST(MenuPointer, AKeyAfterPointingContinuesFromThePointedItem) {
    MenuTree tree;
    tree.items = ABCD;
    WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 360, .height = 260});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_EQ(focus_at(stage), "A");
    ASSERT_TRUE(stage.hover("C"));
    EXPECT_EQ(focus_at(stage), "C") << "moving onto an item focuses it";
    ASSERT_TRUE(stage.key(key::DOWN));
    EXPECT_EQ(focus_at(stage), "D");
    // A disabled item is never pointed: the walk goes on from where focus is.
    ASSERT_TRUE(stage.hover("B"));
    EXPECT_EQ(focus_at(stage), "D");
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(focus_at(stage), "C");
    ASSERT_TRUE(stage.leave());
    EXPECT_EQ(focus_at(stage), "C") << "leaving an item that is not the pointed one changes nothing";
}

// The pointer walked over the rows of an open menu, each step from where the last left it: an item
// moved onto takes focus, a disabled one never does, and leaving the pointed item blurs it. Each
// row is entered straight from the one above, so a row's move comes in the same pointer event as
// the leave of the row it came from.
TEST(MenuPointer, ItemsTakeAndLoseFocusAsThePointerMovesOverThem) {
    MenuTree tree;
    tree.items = ABCD;
    WidgetStage stage([&](const Notes& notes) { return tree.build(notes); }, {.width = 360, .height = 260});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(appears(stage, "A")) << stage.listing();
    struct Step {
        const char* what;
        const char* to;  // a test id, or null for off the menu
        const char* focus;  // the item holding focus, "" for none
    };
    const Step steps[] = {
        {"onto an item", "A", "A"},
        {"onto a disabled item: the one left is blurred, none takes focus", "B", ""},
        {"onto the item below a disabled one", "C", "C"},
        {"off the menu: the pointed item is blurred", nullptr, ""},
        {"back onto an item", "D", "D"},
        {"onto a disabled item from below", "B", ""},
        {"onto the item above a disabled one", "A", "A"},
    };
    const auto item_focused = [&stage]() -> std::string {
        const std::string at = focus_at(stage);
        for (const MenuNode& n : ABCD)
            if (!n.id.empty() && n.id == at) return at;
        return "";
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.to ? stage.hover(step.to) : stage.leave());
        EXPECT_EQ(item_focused(), step.focus) << stage.listing();
        EXPECT_TRUE(appears(stage, "A")) << "the menu stays open";
    }
}

// A toolbar of two menus: once one is open, the pointer onto the other's trigger switches.
TEST(MenuPointer, MovingOntoAnotherMenuOfAToolbarSwitchesToIt) {
    auto build = [](const Notes& notes) {
        MenuTree first;
        first.items = {item("A1"), item("A2")};
        MenuTree second;
        second.items = {item("B1")};
        builder::ElNode bar = component::ComponentElement<toolbar::Toolbar>(toolbar::ToolbarProps::initial()).into_element();
        bar.children.push_back(first.menu(notes, "first"));
        bar.children.push_back(second.menu(notes, "second"));
        return bar;
    };
    WidgetStage stage(build, {.width = 360, .height = 260});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.hover("second"));
    EXPECT_TRUE(stage.notes().empty()) << "no menu of the bar is open";
    ASSERT_TRUE(stage.click("first"));
    ASSERT_TRUE(appears(stage, "A1"));
    stage.clear_notes();
    ASSERT_TRUE(stage.hover("second"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange false hover", "close", "openChange true hover",
                                                       "open"}))
        << stage.listing();
    EXPECT_TRUE(appears(stage, "B1"));
    EXPECT_FALSE(appears(stage, "A1"));
}

// In a vertical toolbar Up and Down stay with the bar, which moves focus between its members;
// Enter and Space still open. In a horizontal one Down opens the menu.
TEST(MenuKeyboard, ArrowsOnATriggerInAVerticalToolbarMoveAlongTheBar) {
    for (const bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        auto build = [vertical](const Notes& notes) {
            MenuTree first;
            first.items = {item("A1"), item("A2")};
            MenuTree second;
            second.items = {item("B1")};
            toolbar::ToolbarProps props = toolbar::ToolbarProps::initial();
            props.axis = Prop<kiv_core::geometry::Axis>(vertical ? kiv_core::geometry::Axis::Vertical
                                                                 : kiv_core::geometry::Axis::Horizontal);
            builder::ElNode bar = component::ComponentElement<toolbar::Toolbar>(std::move(props)).into_element();
            bar.children.push_back(first.menu(notes, "first"));
            bar.children.push_back(second.menu(notes, "second"));
            return bar;
        };
        WidgetStage stage(build, {.width = 360, .height = 260});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.tab());
        ASSERT_EQ(focus_at(stage), "first");
        ASSERT_TRUE(stage.key(key::DOWN));
        if (vertical) {
            EXPECT_TRUE(stage.notes().empty());
            EXPECT_EQ(focus_at(stage), "second");
            ASSERT_TRUE(stage.key(key::RETURN));
            EXPECT_EQ(focus_at(stage), "B1") << stage.listing();
        } else {
            EXPECT_EQ(stage.notes().front(), "openChange true triggerPress");
            EXPECT_EQ(focus_at(stage), "A1") << stage.listing();
        }
    }
}

// --- rows of a list ---

// How many rows the test list has built: a signal of the page's runtime.
struct MadeRows {
    size_t count = 3;
    bool operator==(const MadeRows&) const = default;
};

// A list for these tests only: it stands in its level for its six rows, builds the first
// `MadeRows` of them, gives each built row's content the row through `MenuRow`, and keeps the rows
// it built. Row 4 holds no item; the others hold an item "r<index>".
struct RowList {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base_tests::RowList";
    static builder::ElNode view(Props&, uint32_t) {
        const auto ctx = reactive::use_context<MenuContext>();
        auto rows = std::make_shared<Rows>(ctx->level, Prop<uint32_t>(6u), kiv_core::element::ambient::element_ref());
        ctx->items.add_list(rows, rows->list);
        const auto made = kiv_core::element::ambient::global<MadeRows>();
        auto list = builder::View();
        kiv_base::bind_ref(list.node(), rows->list);
        for (size_t i = 0; i < 6; ++i)
            list.node().children.push_back(kiv_core::element::flow::when(
                [made, i] { return made.get().count > i; },
                [rows, i]() -> kiv_core::element::flow::Elements {
                    rows->made.push_back(builder::Position::fixed(i, 6));
                    reactive::cleanup_boxed([rows, i] {
                        std::erase_if(rows->made, [i](const builder::Position& p) { return p.index() == i; });
                    });
                    kiv_core::element::flow::Elements out;
                    if (i == 4) {
                        out.push_back(builder::View().test_id("empty").app_class(SharedString("w-32 h-6")).into_element());
                        return out;
                    }
                    reactive::provide_context(MenuRow{rows, i});
                    MenuTree tree;
                    out.push_back(tree.node(item("r" + std::to_string(i)), Notes()));
                    return out;
                }).into_element());
        return std::move(list).into_element();
    }
};

TEST(MenuRows, WalksTakeTheRowsOfAListAndWaitForARowNotYetBuilt) {
    auto build = [](const Notes& notes) {
        MenuTree tree;
        tree.items = {item("A")};
        builder::ElNode menu_element = tree.menu(notes);
        menu_element.children.push_back(component::ComponentElement<RowList>(component::NoProps{}).into_element());
        menu_element.children.push_back(tree.node(item("Z"), notes));
        return menu_element;
    };
    WidgetStage stage(build, {.width = 360, .height = 400});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.key(key::DOWN));
    ASSERT_EQ(focus_at(stage), "A") << stage.listing();
    const std::pair<uint16_t, const char*> walk[] = {{key::DOWN, "r0"}, {key::DOWN, "r1"}, {key::DOWN, "r2"},
                                                     {key::UP, "r1"},   {key::END, "Z"},   {key::HOME, "A"}};
    for (const auto& [code, expected] : walk) {
        ASSERT_TRUE(stage.key(code));
        EXPECT_EQ(focus_at(stage), expected) << code << "\n" << stage.listing();
    }
    // Up from A wraps to Z, then to row 5, which is not built: the walk waits on it.
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(focus_at(stage), "Z");
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(focus_at(stage), "Z") << "the walk waits for row 5";
    ASSERT_TRUE(stage.change([] { kiv_core::element::ambient::global<MadeRows>().set({6}); }));
    EXPECT_EQ(focus_at(stage), "r5") << stage.listing();
    // Row 4 is built but holds no item: the walk passes it.
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(focus_at(stage), "r3");
}

}  // namespace
}  // namespace kiv_base::menu
