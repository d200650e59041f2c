// The hover card: its props and events as scripts see them, and the card running on the widget
// stage: the events an owner sees as the pointer rests on the trigger, moves onto the card and
// leaves, as the escape key and presses outside close it (left alone, controlled by an owner that
// accepts, controlled by one that ignores "openChange"), its delays, where the engine places it,
// and its entry and exit looks. Away from a desktop a press on the trigger toggles it.

#include "kiv-base/hover_card/hover_card.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/roving_stage.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/choices.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::hover_card {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::reactive::Signal;
using kiv_core::time::Duration;

// --- the records scripts see ---

TEST(HoverCardRecords, PropsComeInTableOrderDecodeAndRestoreTheirDefaults) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& row : HoverCardProps::spec(types)) rows.push_back(row.name + "|" + row.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"open|boolean", "defaultOpen|boolean", "openDelay|number",
                                              "closeDelay|number", "placement|Placement", "align|Align",
                                              "offset|number", "margin|number", "popupClass|string", "popupStyle|Style",
                                              "popupStartingClass|string", "popupStartingStyle|Style",
                                              "popupEndingClass|string", "popupEndingStyle|Style", "trigger|JSX.Element",
                                              "children|JSX.Element"}));
    const auto spec = HoverCardProps::spec(types);
    ScriptValues js;
    EXPECT_EQ(js.decoded<double>(spec[2], "4294967296"), 4294967296.0);
    EXPECT_EQ(js.decoded<double>(spec[3], "-1"), -1.0);
    EXPECT_NE(js.refusal(spec[2], "true"), "(decoded)");
    EXPECT_EQ(js.decoded<std::optional<bool>>(spec[0], "null"), std::optional<std::optional<bool>>(std::optional<bool>()));
    // Offsets and margins are lengths in points: scripts give numbers, native callers points.
    EXPECT_EQ(js.decoded<kiv_core::geometry::Points>(spec[6], "6.5"), kiv_core::geometry::Points(6.5f));
    EXPECT_EQ(js.decoded<kiv_core::geometry::Points>(spec[7], "-2"), kiv_core::geometry::Points(-2));
    EXPECT_NE(js.refusal(spec[6], R"("6px")"), "(decoded)");

    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    HoverCardProps props = HoverCardProps::initial();
    EXPECT_EQ(props.open_delay.get_untracked(), 600.0);
    EXPECT_EQ(props.close_delay.get_untracked(), 300.0);
    EXPECT_EQ(props.placement.get_untracked(), Placement::Bottom);
    using kiv_core::element::call::AnyValue;
    ASSERT_TRUE(props.set("openDelay", AnyValue::of(0.0)));
    ASSERT_TRUE(props.set("closeDelay", AnyValue::of(1e12)));
    ASSERT_TRUE(props.set("align", AnyValue::of(Align::Start)));
    EXPECT_FALSE(props.set("margin", AnyValue::of(6.0f))) << "a plain float is no length";
    EXPECT_EQ(props.close_delay.get_untracked(), 1e12);
    for (const char* name : {"openDelay", "closeDelay", "align"}) ASSERT_TRUE(props.set(name, std::nullopt));
    EXPECT_EQ(props.open_delay.get_untracked(), 600.0);
    EXPECT_EQ(props.close_delay.get_untracked(), 300.0);
    EXPECT_EQ(props.align.get_untracked(), Align::Center);
    for (const char* unknown : {"trigger", "children", "delay", "closeOnEscape"}) {
        auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    auto wrong = props.set("openDelay", AnyValue::of(3.0f));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "`openDelay`: a value of another type");
    EXPECT_EQ(props.open_delay.get_untracked(), 600.0);
    EXPECT_FALSE(props.set_slot("children", builder::Slot{"children"}));
    EXPECT_TRUE(props.set_slot("trigger", builder::Slot{"trigger"}));
}

TEST(HoverCardRecords, EventsCarryTheirScriptData) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& e : HoverCardEvent::spec(types)) rows.push_back(e.name + "|" + e.param + "|" + e.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"openChange|event|", "open|value|void", "close|value|void",
                                              "position|event|"}));
    ScriptValues js;
    EXPECT_EQ(js.data(HoverCardEvent::open_change(true, OpenChangeReason::Hover)), R"({"open":true,"reason":"hover"})");
    HoverCardEvent placed(HoverCardEvent::Kind::Position);
    placed.placement = Placement::Left;
    using kiv_core::geometry::Points;
    placed.bounds = {{Points(1), Points(2)}, {Points(30), Points(40)}};
    placed.available = {Points(50), Points(60)};
    EXPECT_EQ(js.data(placed), R"({"placement":"left","bounds":{"origin":{"x":1.0,"y":2.0},)"
                               R"("size":{"width":30.0,"height":40.0}},"available":{"width":50.0,"height":60.0}})");
    for (const auto kind : {HoverCardEvent::Kind::Open, HoverCardEvent::Kind::Close}) {
        const HoverCardEvent bare(kind);
        EXPECT_EQ(js.data(bare), "undefined") << bare.name();
    }
}

// --- on the stage ---

enum class Owner : uint8_t { None, Accepts, Ignores };

// A hover card whose trigger is the box "trigger" and whose card holds the box "inside", with a
// box "outside" beside it. The owner notes every event but "position" (noted apart).
struct Card {
    Owner owner = Owner::None;
    double open_delay = 600;
    double close_delay = 300;
    bool default_open = false;
    const char* card_class = "w-24 h-12 p-2 bg-[#dbeafe] border border-[#1d4ed8] rounded-md";
    std::optional<const char*> starting_class;
    std::optional<const char*> ending_class;
    std::shared_ptr<std::optional<Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<Signal<std::optional<bool>>>>();
    std::shared_ptr<std::vector<std::string>> positions = std::make_shared<std::vector<std::string>>();

    builder::ElNode card(const Notes& notes) const {
        HoverCardProps props = HoverCardProps::initial();
        if (owner != Owner::None) {
            auto flag = Signal<std::optional<bool>>::new_(false);
            *open = flag;
            props.open = Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(flag));
        }
        props.default_open = Prop<bool>(default_open);
        props.open_delay = Prop<double>(open_delay);
        props.close_delay = Prop<double>(close_delay);
        props.popup_class = Prop<std::optional<SharedString>>(SharedString(card_class));
        if (starting_class) props.popup_starting_class = Prop<std::optional<SharedString>>(SharedString(*starting_class));
        if (ending_class) props.popup_ending_class = Prop<std::optional<SharedString>>(SharedString(*ending_class));
        const auto flag = *open;
        const bool accepts = owner == Owner::Accepts;
        const auto places = positions;
        builder::ElNode element =
            ComponentElement<HoverCard>(std::move(props))
                .on_event(builder::Listener<HoverCardEvent>::of_event([notes, flag, accepts, places](const HoverCardEvent& e) {
                    if (e.kind == HoverCardEvent::Kind::Position) {
                        places->push_back(std::string(kiv_core::ops::keyword_name(e.placement)));
                        return;
                    }
                    if (e.kind == HoverCardEvent::Kind::OpenChange) {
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
                                       .app_class(SharedString("w-16 h-8 bg-[#334155] rounded-md"))
                                       .into_element());
        element.children.push_back(std::move(trigger));
        element.children.push_back(builder::View()
                                       .test_id("inside")
                                       .focusable(true)
                                       .app_class(SharedString("w-8 h-6 bg-[#1d4ed8]"))
                                       .into_element());
        return element;
    }

    builder::ElNode build(const Notes& notes) const {
        return builder::View()
            .app_class(SharedString("flex-row gap-24"))
            .child(card(notes))
            .child(builder::View().test_id("outside").app_class(SharedString("w-10 h-8 bg-[#e2e8f0]")));
    }
};

bool shown(const WidgetStage& stage, std::string_view id) { return stage.view(id).has_value(); }

struct Step {
    enum Kind : uint8_t { Enter, OntoCard, Leave, Wait, Escape, Outside, OwnerOpens, OwnerCloses } kind;
    uint32_t ms = 0;
};

void take(WidgetStage& stage, const Card& card, Step step) {
    switch (step.kind) {
        case Step::Enter: ASSERT_TRUE(stage.hover("trigger")); return;
        case Step::OntoCard: ASSERT_TRUE(stage.hover("inside")) << stage.listing(); return;
        case Step::Leave: ASSERT_TRUE(stage.leave()); return;
        case Step::Wait: ASSERT_TRUE(stage.app().advance(Duration::from_millis(step.ms))); return;
        case Step::Escape: ASSERT_TRUE(stage.key(key::ESCAPE)); return;
        case Step::Outside: ASSERT_TRUE(stage.click("outside")); return;
        case Step::OwnerOpens: ASSERT_TRUE(stage.change([&] { (*card.open)->set(true); })); return;
        case Step::OwnerCloses: ASSERT_TRUE(stage.change([&] { (*card.open)->set(false); })); return;
    }
}

struct EventOrder {
    const char* what;
    Owner owner;
    double open_delay;
    double close_delay;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    bool open_after;
};

TEST(HoverCardOnStage, OwnersSeeTheEventsOfHoveringEscapeAndPressesOutsideInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step enter{Step::Enter}, onto{Step::OntoCard}, leave{Step::Leave}, escape{Step::Escape};
    const Step outside{Step::Outside}, opens{Step::OwnerOpens}, closes{Step::OwnerCloses};
    const Step rest{Step::Wait, 600}, gone{Step::Wait, 300};
    const std::vector<std::string> opened = {"openChange true hover", "open"};
    auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = opened;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<std::string> hover_closed = then({"openChange false hover", "close"});
    const EventOrder cases[] = {
        {"left alone: not before the open delay", Owner::None, 600, 300, {enter, {Step::Wait, 599}}, {}, false},
        {"left alone: once the pointer rested", Owner::None, 600, 300, {enter, {Step::Wait, 599}, {Step::Wait, 1}},
         opened, true},
        {"left alone: leaving before the open delay asks nothing", Owner::None, 600, 300,
         {enter, {Step::Wait, 400}, leave, {Step::Wait, 2000}}, {}, false},
        {"left alone: not before the close delay", Owner::None, 600, 300, {enter, rest, leave, {Step::Wait, 299}},
         opened, true},
        {"left alone: closed once the close delay ran out", Owner::None, 600, 300,
         {enter, rest, leave, {Step::Wait, 299}, {Step::Wait, 1}}, hover_closed, false},
        {"left alone: the pointer moves onto the card and stays", Owner::None, 600, 300,
         {enter, rest, onto, {Step::Wait, 2000}}, opened, true},
        {"left alone: the pointer leaves the card", Owner::None, 600, 300, {enter, rest, onto, leave, gone},
         hover_closed, false},
        {"left alone: back onto the trigger before the close", Owner::None, 600, 300,
         {enter, rest, leave, {Step::Wait, 200}, enter, {Step::Wait, 2000}}, opened, true},
        {"left alone: escape", Owner::None, 600, 300, {enter, rest, escape}, then({"openChange false cancel", "close"}),
         false},
        // The pointer leaves the trigger on its way: the pending close goes with the press.
        {"left alone: a press outside", Owner::None, 600, 300, {enter, rest, outside, {Step::Wait, 1000}},
         then({"openChange false pressOutside", "close"}), false},
        {"closed: escape and presses outside say nothing", Owner::None, 600, 300, {escape, outside}, {}, false},
        {"an open delay of nothing opens at once", Owner::None, 0, 300, {enter}, opened, true},
        {"an open delay below nothing is nothing", Owner::None, -5, 300, {enter}, opened, true},
        {"an open delay that is not a number is nothing", Owner::None, nan, 300, {enter}, opened, true},
        {"a close delay of nothing closes at once", Owner::None, 0, 0, {enter, leave}, hover_closed, false},
        {"an open delay that never ends never opens", Owner::None, 1e10, 300, {enter, {Step::Wait, 60'000}}, {},
         false},
        {"a close delay that never ends never closes", Owner::None, 600, 1e10, {enter, rest, leave, {Step::Wait, 60'000}},
         opened, true},
        {"an owner that accepts: rest and leave", Owner::Accepts, 600, 300, {enter, rest, leave, gone}, hover_closed,
         false},
        {"an owner that accepts: escape", Owner::Accepts, 600, 300, {enter, rest, escape},
         then({"openChange false cancel", "close"}), false},
        {"an owner that accepts: a press outside", Owner::Accepts, 600, 300, {enter, rest, outside},
         then({"openChange false pressOutside", "close"}), false},
        {"an owner that accepts opens and closes it itself: no openChange", Owner::Accepts, 600, 300, {opens, closes},
         {"open", "close"}, false},
        {"an owner that ignores: hovering asks once, nothing opens", Owner::Ignores, 600, 300,
         {enter, rest, {Step::Wait, 2000}, leave, gone}, {"openChange true hover"}, false},
        {"an owner that ignores: it stays through leaving, escape and presses outside", Owner::Ignores, 600, 300,
         {opens, enter, leave, gone, escape, outside},
         {"open", "openChange false hover", "openChange false cancel", "openChange false pressOutside"}, true},
    };
    for (const EventOrder& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        card.owner = c.owner;
        card.open_delay = c.open_delay;
        card.close_delay = c.close_delay;
        WidgetStage stage([&](const Notes& notes) { return card.build(notes); }, {.width = 320, .height = 200});
        ASSERT_TRUE(stage.started());
        for (const Step step : c.steps) take(stage, card, step);
        EXPECT_EQ(stage.notes(), c.notes);
        EXPECT_EQ(shown(stage, "inside"), c.open_after) << stage.listing();
        // On a desktop the trigger says nothing of a popup: hovering is no action to announce.
        const auto trigger = stage.view("trigger");
        ASSERT_TRUE(trigger);
        EXPECT_FALSE(trigger->access.state.has_popup);
        EXPECT_FALSE(trigger->access.state.expanded.has_value());
    }
}

// Open from the start: reported open once the host has answered, without an "openChange"; then it
// closes as any other.
TEST(HoverCardOnStage, OpenFromTheStartItReportsOpenWithoutAskingAnything) {
    Card card;
    card.default_open = true;
    WidgetStage stage([&](const Notes& notes) { return card.build(notes); }, {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(shown(stage, "inside"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open"}));
    ASSERT_TRUE(stage.key(key::ESCAPE));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open", "openChange false cancel", "close"}));
}

TEST(HoverCardOnStage, TheCardOpensBelowTheTriggerAndReportsWhereTheEnginePlacedIt) {
    Card card;
    WidgetStage stage([&](const Notes& notes) { return card.build(notes); }, {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    for (int round = 0; round < 2; ++round) {
        take(stage, card, {Step::Enter});
        take(stage, card, {Step::Wait, 600});
        const auto inside = stage.view("inside");
        const auto trigger = stage.view("trigger");
        ASSERT_TRUE(inside && trigger) << round << "\n" << stage.listing();
        // The card's border and padding lie between its top and the content.
        EXPECT_EQ(inside->frame.y, trigger->frame.y + trigger->frame.height + 9) << stage.listing();
        take(stage, card, {Step::Leave});
        take(stage, card, {Step::Wait, 300});
        EXPECT_FALSE(shown(stage, "inside"));
    }
    EXPECT_EQ(*card.positions, (std::vector<std::string>{"bottom", "bottom"}));
}

// The card enters from a red background towards its own blue one, and leaves half faded. While it
// leaves, the pointer coming onto it does not bring it back.
TEST(HoverCardPictures, TheCardInItsStartingAndEndingLooks) {
    Card card;
    card.card_class = "w-24 h-12 p-2 bg-[#dbeafe] border border-[#1d4ed8] rounded-md transition-all duration-300";
    card.starting_class = "bg-[#fca5a5]";
    card.ending_class = "opacity-50";
    card.open_delay = 0;
    card.close_delay = 0;
    WidgetStage stage([&](const Notes& notes) { return card.build(notes); }, {.width = 200, .height = 120});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.hover("trigger"));
    auto match = stage.matches("hover_card_starting");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    match = stage.matches("hover_card_open");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.key(key::ESCAPE));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(150)));
    EXPECT_TRUE(shown(stage, "inside"));
    match = stage.matches("hover_card_ending");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(200)));
    EXPECT_FALSE(shown(stage, "inside"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true hover", "open", "openChange false cancel",
                                                       "close"}));
}

// Away from a desktop: a phone, its host played by the test. A press on the trigger toggles the
// card, and the trigger says it has a popup and whether it is expanded.
TEST(HoverCardAwayFromADesktop, APressOnTheTriggerTogglesTheCard) {
    auto trigger = std::make_shared<std::optional<roving::ElementRef>>();
    auto said = std::make_shared<std::vector<std::string>>();
    testing::RovingStage stage(
        [trigger, said] {
            *trigger = kiv_core::element::ambient::element_ref();
            HoverCardProps props = HoverCardProps::initial();
            props.popup_class = Prop<std::optional<SharedString>>(SharedString("w-24 h-12"));
            builder::ElNode element =
                ComponentElement<HoverCard>(std::move(props))
                    .on_event(builder::Listener<HoverCardEvent>::of_event([said](const HoverCardEvent& e) {
                        if (e.kind == HoverCardEvent::Kind::OpenChange)
                            said->push_back(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                        else if (e.kind != HoverCardEvent::Kind::Position)
                            said->push_back(std::string(e.name()));
                    }))
                    .into_element();
            builder::ElNode slot;
            slot.kind = builder::kind::Named{"trigger"};
            slot.children.push_back(roving::member(builder::View().w(40).h(20), **trigger, std::nullopt).into_element());
            element.children.push_back(std::move(slot));
            element.children.push_back(builder::View().w(20).h(20).into_element());
            return element;
        },
        [](kiv_core::platform::Environment& env) {
            env.os = kiv_core::platform::OsKind::Ios;
            env.idiom = kiv_core::platform::Idiom::Phone;
        });
    const uint32_t node = stage.node(**trigger);
    ASSERT_NE(node, 0u);
    auto& core = stage.harness().core;
    auto answer = [&] {
        std::vector<kiv_core::core::JsEvent> events;
        core.take_events(events);
        stage.commit();
    };
    auto expanded = [&] {
        const auto* props = stage.props(node);
        EXPECT_TRUE(props && props->accessibility.state.has_popup);
        return props ? props->accessibility.state.expanded : std::nullopt;
    };
    EXPECT_EQ(expanded(), std::optional<bool>(false));
    // Hovering means nothing here.
    core.component_event(node, kiv_core::ops::EventKind::MouseEnter, {});
    answer();
    EXPECT_TRUE(said->empty());
    core.component_event(node, kiv_core::ops::EventKind::Press, {});
    answer();
    EXPECT_EQ(*said, (std::vector<std::string>{"openChange true triggerPress", "open"}));
    EXPECT_EQ(expanded(), std::optional<bool>(true));
    core.component_event(node, kiv_core::ops::EventKind::Press, {});
    answer();
    EXPECT_EQ(*said, (std::vector<std::string>{"openChange true triggerPress", "open", "openChange false triggerPress",
                                               "close"}));
    EXPECT_EQ(expanded(), std::optional<bool>(false));
}

}  // namespace
}  // namespace kiv_base::hover_card
