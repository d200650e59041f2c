// The popover: its props and events as scripts see them, and the popover running on the widget
// stage: the events an owner sees for presses on the trigger, the escape key and presses outside
// (left alone, controlled by an owner that accepts, controlled by one that ignores "openChange"),
// where focus goes when it closes, its trigger in a toolbar's ring, and its entry and exit looks.

#include "kiv-base/popover/popover.h"
#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/roving_stage.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/toggle/toggle.h"
#include "kiv-base/toolbar/toolbar.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/choices.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::popover {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::reactive::Signal;
using kiv_core::time::Duration;

// Who holds the open flag.
enum class Owner : uint8_t { None, Accepts, Ignores };

// One popover under a trigger "trigger" (a box) with a focusable box "inside" in its panel, and a
// focusable box "outside" beside it. The owner notes every event but "position" (noted apart).
struct Pop {
    Owner owner = Owner::None;
    bool close_on_escape = true;
    bool close_on_outside = true;
    float offset = 0;
    const char* panel_class = "w-24 h-12 p-2 bg-[#dbeafe] border border-[#1d4ed8] rounded-md";
    std::optional<const char*> starting_class;
    std::optional<const char*> ending_class;
    std::shared_ptr<std::optional<Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<Signal<std::optional<bool>>>>();
    std::shared_ptr<std::vector<std::string>> positions = std::make_shared<std::vector<std::string>>();

    builder::ElNode popover(const Notes& notes) const {
        PopoverProps props = PopoverProps::initial();
        if (owner != Owner::None) {
            auto flag = Signal<std::optional<bool>>::new_(false);
            *open = flag;
            props.open = Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(flag));
        }
        props.close_on_escape = Prop<bool>(close_on_escape);
        props.close_on_press_outside = Prop<bool>(close_on_outside);
        props.offset = Prop<kiv_core::geometry::Points>(kiv_core::geometry::Points(offset));
        props.popup_class = Prop<std::optional<SharedString>>(SharedString(panel_class));
        if (starting_class) props.popup_starting_class = Prop<std::optional<SharedString>>(SharedString(*starting_class));
        if (ending_class) props.popup_ending_class = Prop<std::optional<SharedString>>(SharedString(*ending_class));
        const auto flag = *open;
        const bool accepts = owner == Owner::Accepts;
        const auto places = positions;
        builder::ElNode element =
            ComponentElement<Popover>(std::move(props))
                .on_event(builder::Listener<PopoverEvent>::of_event([notes, flag, accepts, places](const PopoverEvent& e) {
                    if (e.kind == PopoverEvent::Kind::Position) {
                        places->push_back(std::string(kiv_core::ops::keyword_name(e.placement)));
                        return;
                    }
                    if (e.kind == PopoverEvent::Kind::OpenChange) {
                        notes.add(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                        if (accepts) flag->set(e.open);
                        return;
                    }
                    notes.add(std::string(e.name()));
                }))
                .into_element();
        builder::ElNode trigger;
        trigger.kind = builder::kind::Named{"trigger"};
        trigger.children.push_back(builder::View()
                                       .test_id("trigger")
                                       .focusable(true)
                                       .app_class(SharedString("w-16 h-8 bg-[#334155] rounded-md focus:bg-[#f59e0b]"))
                                       .into_element());
        element.children.push_back(std::move(trigger));
        element.children.push_back(builder::View()
                                       .test_id("inside")
                                       .focusable(true)
                                       .app_class(SharedString("w-8 h-6 bg-[#1d4ed8] focus:bg-[#f59e0b]"))
                                       .into_element());
        return element;
    }

    builder::ElNode build(const Notes& notes) const {
        return builder::View()
            .app_class(SharedString("flex-row gap-24"))
            .child(popover(notes))
            .child(builder::View()
                       .test_id("outside")
                       .focusable(true)
                       .app_class(SharedString("w-10 h-8 bg-[#e2e8f0] focus:bg-[#f59e0b]")));
    }
};

bool shown(const WidgetStage& stage, std::string_view id) { return stage.view(id).has_value(); }

bool focused(const WidgetStage& stage, std::string_view id) {
    const auto v = stage.view(id);
    return v && (v->states & state::FOCUSED);
}

// --- the records scripts see ---

TEST(PopoverRecords, PropsComeInTableOrderDecodeAndRestoreTheirDefaults) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& row : PopoverProps::spec(types)) rows.push_back(row.name + "|" + row.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"open|boolean", "defaultOpen|boolean", "placement|Placement",
                                              "align|Align", "offset|number", "margin|number", "closeOnEscape|boolean",
                                              "closeOnPressOutside|boolean", "popupClass|string", "popupStyle|Style",
                                              "popupStartingClass|string", "popupStartingStyle|Style",
                                              "popupEndingClass|string", "popupEndingStyle|Style", "trigger|JSX.Element",
                                              "children|JSX.Element"}));
    const auto spec = PopoverProps::spec(types);
    ScriptValues js;
    EXPECT_EQ(js.decoded<std::optional<bool>>(spec[0], "null"), std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_EQ(js.decoded<std::optional<bool>>(spec[0], "true"), std::optional<std::optional<bool>>(true));
    EXPECT_EQ(js.decoded<Placement>(spec[2], R"("left")"), Placement::Left);
    EXPECT_EQ(js.decoded<Align>(spec[3], R"("end")"), Align::End);
    // A side or an alignment by any other name is refused with the names there are.
    const std::string side = js.refusal(spec[2], R"("middle")");
    EXPECT_NE(side.find(R"("top" | "bottom" | "left" | "right")"), std::string::npos) << side;
    const std::string along = js.refusal(spec[3], R"("centre")");
    EXPECT_NE(along.find(R"("start" | "center" | "end")"), std::string::npos) << along;

    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    PopoverProps props = PopoverProps::initial();
    using kiv_core::element::call::AnyValue;
    ASSERT_TRUE(props.set("placement", AnyValue::of(Placement::Top)));
    ASSERT_TRUE(props.set("closeOnEscape", AnyValue::of(false)));
    ASSERT_TRUE(props.set("offset", AnyValue::of(kiv_core::geometry::Points(6))));
    EXPECT_EQ(props.placement.get_untracked(), Placement::Top);
    EXPECT_FALSE(props.close_on_escape.get_untracked());
    for (const char* name : {"placement", "closeOnEscape", "offset"}) ASSERT_TRUE(props.set(name, std::nullopt));
    EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom);
    EXPECT_TRUE(props.close_on_escape.get_untracked());
    EXPECT_EQ(props.offset.get_untracked(), kiv_core::geometry::Points(0));
    // Offsets and margins are lengths in points: scripts give numbers, native callers points.
    EXPECT_EQ(js.decoded<kiv_core::geometry::Points>(spec[4], "6.5"), kiv_core::geometry::Points(6.5f));
    EXPECT_EQ(js.decoded<kiv_core::geometry::Points>(spec[5], "-2"), kiv_core::geometry::Points(-2));
    EXPECT_NE(js.refusal(spec[4], R"("6px")"), "(decoded)");
    EXPECT_FALSE(props.set("margin", AnyValue::of(6.0f))) << "a plain float is no length";
    EXPECT_EQ(props.margin.get_untracked(), kiv_core::geometry::Points(0));
    for (const char* unknown : {"trigger", "children", "onOpenChange", "side"}) {
        auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    auto wrong = props.set("defaultOpen", AnyValue::of(3.0f));
    EXPECT_FALSE(wrong);
    EXPECT_FALSE(props.default_open.get_untracked());
    EXPECT_FALSE(props.set_slot("children", builder::Slot{"children"}));
    EXPECT_TRUE(props.set_slot("trigger", builder::Slot{"trigger"}));
    EXPECT_EQ(props.trigger.get_untracked(), builder::Slot{"trigger"});
}

TEST(PopoverRecords, EventsCarryTheirScriptData) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& e : PopoverEvent::spec(types)) rows.push_back(e.name + "|" + e.param + "|" + e.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"openChange|event|", "open|value|void", "close|value|void",
                                              "cancel|value|void", "position|event|"}));
    ScriptValues js;
    EXPECT_EQ(js.data(PopoverEvent::open_change(false, OpenChangeReason::PressOutside)),
              R"({"open":false,"reason":"pressOutside"})");
    PopoverEvent placed(PopoverEvent::Kind::Position);
    placed.placement = Placement::Top;
    using kiv_core::geometry::Points;
    placed.bounds = {{Points(4), Points(8)}, {Points(96), Points(48)}};
    placed.available = {Points(320), Points(16)};
    EXPECT_EQ(js.data(placed), R"({"placement":"top","bounds":{"origin":{"x":4.0,"y":8.0},)"
                               R"("size":{"width":96.0,"height":48.0}},"available":{"width":320.0,"height":16.0}})");
    for (const auto kind : {PopoverEvent::Kind::Open, PopoverEvent::Kind::Close, PopoverEvent::Kind::Cancel}) {
        const PopoverEvent bare(kind);
        EXPECT_EQ(js.data(bare), "undefined") << bare.name();
    }
}

// --- on the stage ---

// One step of the user or the owner.
enum class Step : uint8_t {
    Trigger,     // a click on the trigger
    Escape,      // the escape key
    Outside,     // a click on the box beside the popover
    OwnerOpens,  // the owner sets "open" to true
    OwnerCloses, // the owner sets "open" to false
};

void take(WidgetStage& stage, const Pop& pop, Step step) {
    switch (step) {
        case Step::Trigger: ASSERT_TRUE(stage.click("trigger")); return;
        case Step::Escape: ASSERT_TRUE(stage.key(key::ESCAPE)); return;
        case Step::Outside: ASSERT_TRUE(stage.click("outside")); return;
        case Step::OwnerOpens: ASSERT_TRUE(stage.change([&] { (*pop.open)->set(true); })); return;
        case Step::OwnerCloses: ASSERT_TRUE(stage.change([&] { (*pop.open)->set(false); })); return;
    }
}

struct EventOrder {
    const char* what;
    Owner owner;
    bool close_on_escape;
    bool close_on_outside;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    bool open_after;
};

TEST(PopoverOnStage, OwnersSeeTheEventsOfPressesEscapeAndPressesOutsideInOrder) {
    using S = Step;
    const std::vector<std::string> opened = {"openChange true triggerPress", "open"};
    auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = opened;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const EventOrder cases[] = {
        {"left alone: a press opens, the next closes", Owner::None, true, true, {S::Trigger, S::Trigger},
         then({"openChange false triggerPress", "close"}), false},
        {"left alone: escape", Owner::None, true, true, {S::Trigger, S::Escape},
         then({"cancel", "openChange false cancel", "close"}), false},
        {"left alone: a press outside", Owner::None, true, true, {S::Trigger, S::Outside},
         then({"cancel", "openChange false pressOutside", "close"}), false},
        {"left alone, escape may not close: cancel only", Owner::None, false, true, {S::Trigger, S::Escape},
         then({"cancel"}), true},
        {"left alone, presses outside may not close: cancel only", Owner::None, true, false, {S::Trigger, S::Outside},
         then({"cancel"}), true},
        {"closed: escape and presses outside say nothing", Owner::None, true, true, {S::Escape, S::Outside}, {}, false},
        {"an owner that accepts: a press opens, the next closes", Owner::Accepts, true, true, {S::Trigger, S::Trigger},
         then({"openChange false triggerPress", "close"}), false},
        {"an owner that accepts: escape", Owner::Accepts, true, true, {S::Trigger, S::Escape},
         then({"cancel", "openChange false cancel", "close"}), false},
        {"an owner that accepts: a press outside", Owner::Accepts, true, true, {S::Trigger, S::Outside},
         then({"cancel", "openChange false pressOutside", "close"}), false},
        {"an owner that accepts opens and closes it itself: no openChange", Owner::Accepts, true, true,
         {S::OwnerOpens, S::OwnerCloses}, {"open", "close"}, false},
        // Each press asks again once the host has answered the one before.
        {"an owner that ignores: every press asks, nothing opens", Owner::Ignores, true, true, {S::Trigger, S::Trigger},
         {"openChange true triggerPress", "openChange true triggerPress"}, false},
        {"an owner that ignores: it stays open through escape, a press outside and the trigger", Owner::Ignores, true,
         true, {S::OwnerOpens, S::Escape, S::Outside, S::Trigger},
         {"open", "cancel", "openChange false cancel", "cancel", "openChange false pressOutside",
          "openChange false triggerPress"},
         true},
    };
    for (const EventOrder& c : cases) {
        SCOPED_TRACE(c.what);
        Pop pop;
        pop.owner = c.owner;
        pop.close_on_escape = c.close_on_escape;
        pop.close_on_outside = c.close_on_outside;
        WidgetStage stage([&](const Notes& notes) { return pop.build(notes); }, {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started());
        for (const Step step : c.steps) take(stage, pop, step);
        EXPECT_EQ(stage.notes(), c.notes);
        EXPECT_EQ(shown(stage, "inside"), c.open_after) << stage.listing();
        const auto trigger = stage.view("trigger");
        ASSERT_TRUE(trigger);
        EXPECT_TRUE(trigger->access.state.has_popup);
        EXPECT_EQ(trigger->access.state.expanded, std::optional<bool>(c.open_after));
    }
}

TEST(PopoverOnStage, ItOpensAgainWithItsContentAndReportsWhereTheEnginePlacedIt) {
    Pop pop;
    WidgetStage stage([&](const Notes& notes) { return pop.build(notes); }, {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    EXPECT_FALSE(shown(stage, "inside"));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(stage.click("trigger"));
        const auto inside = stage.view("inside");
        ASSERT_TRUE(inside) << round << "\n" << stage.listing();
        const auto trigger = stage.view("trigger");
        // Below the trigger, centred on it.
        EXPECT_EQ(inside->frame.y, trigger->frame.y + trigger->frame.height + 9) << stage.listing();
        ASSERT_TRUE(stage.key(key::ESCAPE));
        EXPECT_FALSE(shown(stage, "inside"));
    }
    EXPECT_EQ(*pop.positions, (std::vector<std::string>{"bottom", "bottom", "bottom"}));
}

TEST(PopoverOnStage, AnOffsetInPointsPutsThePanelThatFarFromTheTrigger) {
    for (const float offset : {0.0f, 12.0f}) {
        SCOPED_TRACE(offset);
        Pop pop;
        pop.offset = offset;
        WidgetStage stage([&](const Notes& notes) { return pop.build(notes); }, {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.click("trigger"));
        const auto inside = stage.view("inside");
        const auto trigger = stage.view("trigger");
        ASSERT_TRUE(inside && trigger) << stage.listing();
        // The panel's padding and border put its content 9 points below the panel's edge.
        EXPECT_EQ(inside->frame.y, trigger->frame.y + trigger->frame.height + offset + 9) << stage.listing();
    }
}

struct FocusReturn {
    const char* what;
    Owner owner;
    bool close_on_outside;
    std::vector<Step> before;  // after the trigger opened it
    const char* focus_in;      // the view clicked to hold focus, or none
    std::vector<Step> closing;
    const char* focused_after;
};

TEST(PopoverOnStage, FocusGoesBackToTheTriggerUnlessAPressOutsideClosedIt) {
    using S = Step;
    const FocusReturn cases[] = {
        {"escape with focus inside: back to the trigger", Owner::None, true, {}, "inside", {S::Escape}, "trigger"},
        {"the trigger with focus inside: the trigger", Owner::None, true, {}, "inside", {S::Trigger}, "trigger"},
        {"the owner closes with focus inside: back to the trigger", Owner::Accepts, true, {}, "inside",
         {S::OwnerCloses}, "trigger"},
        {"a press outside with focus inside: where the press put it", Owner::None, true, {}, "inside", {S::Outside},
         "outside"},
        {"escape with focus outside the panel: it stays there", Owner::None, false, {S::Outside}, nullptr,
         {S::Escape}, "outside"},
    };
    for (const FocusReturn& c : cases) {
        SCOPED_TRACE(c.what);
        Pop pop;
        pop.owner = c.owner;
        pop.close_on_outside = c.close_on_outside;
        WidgetStage stage([&](const Notes& notes) { return pop.build(notes); }, {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started());
        take(stage, pop, Step::Trigger);
        for (const Step step : c.before) take(stage, pop, step);
        if (c.focus_in) {
            ASSERT_TRUE(stage.click(c.focus_in));
            ASSERT_TRUE(focused(stage, c.focus_in)) << stage.listing();
        }
        for (const Step step : c.closing) take(stage, pop, step);
        EXPECT_FALSE(shown(stage, "inside"));
        EXPECT_TRUE(focused(stage, c.focused_after)) << stage.listing();
    }
}


// A toolbar of a toggle "a", a popover whose trigger is "p" and a toggle "c"; the popover's panel
// holds a toggle "in", which would join the bar if the panel did not leave it.
builder::ElNode toolbar_with_popover(const Notes& notes) {
    auto toggle = [&](const char* id) {
        builder::ElNode element =
            ComponentElement<toggle::Toggle>(toggle::ToggleProps::initial())
                .on_event(builder::into_listener<toggle::ToggleEvent>(
                    [notes, id](const toggle::ToggleEvent& e) { notes.add(std::string(id) + " " + std::string(e.name())); }))
                .into_element();
        element.children.push_back(builder::View()
                                       .test_id(id)
                                       .app_class(SharedString("w-8 h-8 rounded-md border-2 border-[#334155]"))
                                       .into_element());
        return element;
    };
    PopoverProps props = PopoverProps::initial();
    props.popup_class = Prop<std::optional<SharedString>>(SharedString("p-2 flex-row gap-2 bg-[#dbeafe]"));
    builder::ElNode popover = ComponentElement<Popover>(std::move(props))
                                  .on_event(builder::Listener<PopoverEvent>::of_event([notes](const PopoverEvent& e) {
                                      if (e.kind != PopoverEvent::Kind::Position) notes.add(std::string(e.name()));
                                  }))
                                  .into_element();
    builder::ElNode trigger;
    trigger.kind = builder::kind::Named{"trigger"};
    trigger.children.push_back(builder::View()
                                   .test_id("p")
                                   .app_class(SharedString("w-8 h-8 rounded-md bg-[#334155]"))
                                   .into_element());
    popover.children.push_back(std::move(trigger));
    popover.children.push_back(toggle("in"));
    toolbar::ToolbarProps bar = toolbar::ToolbarProps::initial();
    builder::ElNode element = ComponentElement<toolbar::Toolbar>(std::move(bar)).into_element();
    element.children.push_back(toggle("a"));
    element.children.push_back(std::move(popover));
    element.children.push_back(toggle("c"));
    return element;
}

// The view that takes focus for the content with that test id: the content itself when it is
// focusable, else its holder.
std::string focused_of(WidgetStage& stage, std::initializer_list<const char*> ids) {
    const auto views = stage.views();
    for (const char* id : ids)
        for (size_t i = 0; i < views.size(); ++i) {
            if (views[i].test_id != std::string_view(id)) continue;
            if (views[i].states & state::FOCUSED) return id;
            for (size_t j = i; j-- > 0;)
                if (views[j].depth < views[i].depth) {
                    if (views[j].states & state::FOCUSED) return id;
                    break;
                }
        }
    return "";
}

TEST(PopoverOnStage, ItsTriggerIsAMemberOfAToolbarsRingAndItsPanelIsNot) {
    WidgetStage stage([](const Notes& notes) { return toolbar_with_popover(notes); }, {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    const auto ids = {"a", "p", "c", "in"};
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_of(stage, ids), "a") << stage.listing();
    const std::pair<uint16_t, const char*> closed_walk[] = {{key::RIGHT, "p"}, {key::RIGHT, "c"}, {key::RIGHT, "a"},
                                                            {key::LEFT, "c"}};
    for (const auto& [code, expected] : closed_walk) {
        ASSERT_TRUE(stage.key(code));
        EXPECT_EQ(focused_of(stage, ids), expected) << code;
    }
    // A click on a member that is not the bar's stop opens the panel but leaves focus where it is.
    ASSERT_TRUE(stage.click("p"));
    ASSERT_TRUE(shown(stage, "in"));
    EXPECT_EQ(focused_of(stage, ids), "c");
    ASSERT_TRUE(stage.key(key::LEFT));
    EXPECT_EQ(focused_of(stage, ids), "p");
    // Open, the ring is still the three members: the toggle in the panel is never walked to.
    const std::pair<uint16_t, const char*> open_walk[] = {{key::RIGHT, "c"}, {key::RIGHT, "a"}, {key::RIGHT, "p"},
                                                          {key::LEFT, "a"}, {key::END, "c"}, {key::HOME, "a"},
                                                          {key::LEFT, "c"}};
    for (const auto& [code, expected] : open_walk) {
        ASSERT_TRUE(stage.key(code));
        EXPECT_EQ(focused_of(stage, ids), expected) << code;
    }
    EXPECT_TRUE(shown(stage, "in"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange", "open"})) << "arrows press nothing";
}

// The panel enters from a red background towards its own blue one, and leaves half faded.
TEST(PopoverPictures, ThePanelInItsStartingAndEndingLooks) {
    Pop pop;
    pop.panel_class = "w-24 h-12 p-2 bg-[#dbeafe] border border-[#1d4ed8] rounded-md transition-all duration-300";
    pop.starting_class = "bg-[#fca5a5]";
    pop.ending_class = "opacity-50";
    WidgetStage stage([&](const Notes& notes) { return pop.build(notes); }, {.width = 200, .height = 120});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click("trigger"));
    ASSERT_TRUE(stage.leave());
    auto match = stage.matches("popover_starting");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    match = stage.matches("popover_open");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.key(key::ESCAPE));
    // While it leaves the panel shows its exit look.
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(150)));
    EXPECT_TRUE(shown(stage, "inside"));
    match = stage.matches("popover_ending");
    EXPECT_TRUE(match) << match.message;
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true triggerPress", "open", "cancel",
                                                       "openChange false cancel"}));
    // Gone once its 300 ms transition has run, and only then reported closed.
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(200)));
    EXPECT_FALSE(shown(stage, "inside"));
    EXPECT_EQ(stage.notes().back(), "close");
}


// Away from a desktop: a phone, its host played by the test. An invisible backdrop under the panel
// takes the press outside while the popover may close by it, and lets presses through otherwise.
struct Phone {
    std::shared_ptr<std::optional<roving::ElementRef>> trigger = std::make_shared<std::optional<roving::ElementRef>>();
    std::shared_ptr<std::vector<std::string>> said = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<testing::RovingStage> stage;

    explicit Phone(bool close_on_outside) {
        auto ref = trigger;
        auto notes = said;
        stage = std::make_unique<testing::RovingStage>(
            [ref, notes, close_on_outside] {
                *ref = kiv_core::element::ambient::element_ref();
                PopoverProps props = PopoverProps::initial();
                props.close_on_press_outside = Prop<bool>(close_on_outside);
                props.popup_class = Prop<std::optional<SharedString>>(SharedString("w-24 h-12"));
                builder::ElNode element =
                    ComponentElement<Popover>(std::move(props))
                        .on_event(builder::Listener<PopoverEvent>::of_event([notes](const PopoverEvent& e) {
                            if (e.kind == PopoverEvent::Kind::OpenChange)
                                notes->push_back(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                            else if (e.kind != PopoverEvent::Kind::Position)
                                notes->push_back(std::string(e.name()));
                        }))
                        .into_element();
                builder::ElNode slot;
                slot.kind = builder::kind::Named{"trigger"};
                slot.children.push_back(roving::member(builder::View().w(40).h(20), **ref, std::nullopt).into_element());
                element.children.push_back(std::move(slot));
                element.children.push_back(builder::View().w(20).h(20).into_element());
                return element;
            },
            [](kiv_core::platform::Environment& env) {
                env.os = kiv_core::platform::OsKind::Ios;
                env.idiom = kiv_core::platform::Idiom::Phone;
            });
    }
    void press(uint32_t node) {
        stage->harness().core.component_event(node, kiv_core::ops::EventKind::Press, {});
        answer();
    }
    void answer() {
        std::vector<kiv_core::core::JsEvent> events;
        stage->harness().core.take_events(events);
        stage->commit();
    }
    // The open overlays, bottom first.
    std::vector<uint32_t> overlays() {
        std::vector<uint32_t> out;
        auto& core = stage->harness().core;
        for (const auto k : core.settling.overlays.open)
            if (core.contains(k)) out.push_back(core.node(k).id);
        return out;
    }
};

TEST(PopoverAwayFromADesktop, ABackdropTakesThePressOutside) {
    Phone phone(true);
    const uint32_t trigger = phone.stage->node(**phone.trigger);
    ASSERT_NE(trigger, 0u);
    phone.press(trigger);
    const auto open = phone.overlays();
    ASSERT_EQ(open.size(), 2u) << "the backdrop, then the panel above it";
    const auto* backdrop = phone.stage->props(open[0]);
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->pointer_events, uint8_t(kiv_core::props::PointerEvents::Auto));
    EXPECT_EQ(backdrop->focusable, std::optional<bool>(false));
    EXPECT_EQ(*phone.said, (std::vector<std::string>{"openChange true triggerPress", "open"}));
    phone.press(open[0]);
    EXPECT_EQ(*phone.said, (std::vector<std::string>{"openChange true triggerPress", "open", "cancel",
                                                     "openChange false pressOutside", "close"}));
    EXPECT_TRUE(phone.overlays().empty());
}

TEST(PopoverAwayFromADesktop, WhenPressesOutsideMayNotCloseTheBackdropLetsThemThrough) {
    Phone phone(false);
    phone.press(phone.stage->node(**phone.trigger));
    const auto open = phone.overlays();
    ASSERT_EQ(open.size(), 2u);
    const auto* backdrop = phone.stage->props(open[0]);
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->pointer_events, uint8_t(kiv_core::props::PointerEvents::None));
}
}  // namespace
}  // namespace kiv_base::popover
