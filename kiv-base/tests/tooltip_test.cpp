// The tooltip: its delay conversion, its props and events as scripts see them, and the tooltip
// running on the widget stage: the events an owner sees as the pointer rests on the anchor and
// leaves it, as keyboard focus comes and goes and as the escape key is pressed (left alone,
// controlled by an owner that accepts, controlled by one that ignores "openChange"), where the
// bubble goes, and its entry and exit looks. On a character-cell host tooltips share the status
// line with toasts.

#include "kiv-base/kit/status_line/status_line.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/terminal_stage.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tooltip/tooltip.h"

#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/choices.h"
#include "kiv-core/ops/payload.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::tooltip {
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

// --- the delay ---

TEST(TooltipDelay, MillisecondsBecomeWholeNanosecondsZeroOrNone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ms;
        std::optional<Duration> expected;
    };
    const Case cases[] = {
        {500, Duration{0, 500'000'000}},
        {1.5, Duration{0, 1'500'000}},
        {1000, Duration{1, 0}},
        {2500.25, Duration{2, 500'250'000}},
        // The nearest nanosecond; what rounds to nothing is no wait at all.
        {0.0000016, Duration{0, 2}},
        {0.0000004, Duration{}},
        {0, Duration{}},
        {-0.0, Duration{}},
        {-5, Duration{}},
        {-inf, Duration{}},
        {nan, Duration{}},
        // The longest delay that ends, then every longer one never does.
        {2147483647, Duration{2147483, 647'000'000}},
        {2147483647.25, std::nullopt},
        {2147483648, std::nullopt},
        {1e10, std::nullopt},
        {1e300, std::nullopt},
        {inf, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(delay(c.ms), c.expected) << c.ms;
}

// --- the records scripts see ---

TEST(TooltipRecords, PropsComeInTableOrderDecodeAndRestoreTheirDefaults) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& row : TooltipProps::spec(types)) rows.push_back(row.name + "|" + row.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"open|boolean", "defaultOpen|boolean", "placement|Placement",
                                              "align|Align", "offset|number", "margin|number", "delay|number",
                                              "disabled|boolean", "startingClass|string", "startingStyle|Style",
                                              "endingClass|string", "endingStyle|Style", "children|JSX.Element"}));
    const auto spec = TooltipProps::spec(types);
    ScriptValues js;
    EXPECT_EQ(js.decoded<double>(spec[6], "2147483648"), 2147483648.0) << "a delay is not cut to 32 bits";
    EXPECT_EQ(js.decoded<double>(spec[6], "0.5"), 0.5);
    EXPECT_NE(js.refusal(spec[6], R"("500")"), "(decoded)");
    EXPECT_EQ(js.decoded<Placement>(spec[2], R"("right")"), Placement::Right);

    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    TooltipProps props = TooltipProps::initial();
    EXPECT_EQ(props.placement.get_untracked(), Placement::Top);
    EXPECT_EQ(props.align.get_untracked(), Align::Center);
    EXPECT_EQ(props.offset.get_untracked(), 4.0f);
    EXPECT_EQ(props.margin.get_untracked(), 4.0f);
    EXPECT_EQ(props.delay.get_untracked(), 500.0);
    using kiv_core::element::call::AnyValue;
    ASSERT_TRUE(props.set("delay", AnyValue::of(1e10)));
    ASSERT_TRUE(props.set("startingClass", AnyValue::of(std::optional<SharedString>(SharedString("opacity-0")))));
    ASSERT_TRUE(props.set("offset", AnyValue::of(9.0f)));
    ASSERT_TRUE(props.set("disabled", AnyValue::of(true)));
    EXPECT_EQ(props.delay.get_untracked(), 1e10);
    for (const char* name : {"delay", "startingClass", "offset", "disabled"}) ASSERT_TRUE(props.set(name, std::nullopt));
    EXPECT_EQ(props.delay.get_untracked(), 500.0);
    EXPECT_EQ(props.starting_class.get_untracked(), std::nullopt);
    EXPECT_EQ(props.offset.get_untracked(), 4.0f);
    EXPECT_FALSE(props.disabled.get_untracked());
    for (const char* unknown : {"children", "trigger", "popupClass", "openDelay"}) {
        auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    auto wrong = props.set("delay", AnyValue::of(true));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "`delay`: a value of another type");
    EXPECT_EQ(props.delay.get_untracked(), 500.0);
    for (const char* slot : {"trigger", "tooltip", "children"}) EXPECT_FALSE(props.set_slot(slot, builder::Slot{slot}));
}

TEST(TooltipRecords, EventsCarryTheirScriptData) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& e : TooltipEvent::spec(types)) rows.push_back(e.name + "|" + e.param + "|" + e.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"openChange|event|", "open|value|void", "close|value|void"}));
    ScriptValues js;
    EXPECT_EQ(js.data(TooltipEvent::open_change(true, OpenChangeReason::Focus)), R"({"open":true,"reason":"focus"})");
    EXPECT_EQ(js.data(TooltipEvent::open_change(false, OpenChangeReason::Cancel)), R"({"open":false,"reason":"cancel"})");
    for (const auto kind : {TooltipEvent::Kind::Open, TooltipEvent::Kind::Close}) {
        const TooltipEvent bare(kind);
        EXPECT_EQ(js.data(bare), "undefined") << bare.name();
    }
}

// --- on the stage ---

// Who holds the open flag.
enum class Owner : uint8_t { None, Accepts, Ignores };

// A focusable box "anchor" holding a tooltip whose content is the box "tip", and a focusable box
// "other" beside it. The owner notes every event.
struct Tip {
    Owner owner = Owner::None;
    double delay_ms = 500;
    const char* tip_class = "w-20 h-6 bg-[#0f172a] rounded-md";
    std::optional<const char*> starting_class;
    std::optional<const char*> ending_class;
    std::shared_ptr<std::optional<Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<Signal<std::optional<bool>>>>();
    std::shared_ptr<std::optional<Signal<bool>>> disabled = std::make_shared<std::optional<Signal<bool>>>();

    builder::ElNode tooltip(const Notes& notes) const {
        TooltipProps props = TooltipProps::initial();
        if (owner != Owner::None) {
            auto flag = Signal<std::optional<bool>>::new_(false);
            *open = flag;
            props.open = Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(flag));
        }
        auto off = Signal<bool>::new_(false);
        *disabled = off;
        props.disabled = Prop<bool>(reactive::reactive_of<bool>(off));
        props.delay = Prop<double>(delay_ms);
        if (starting_class) props.starting_class = Prop<std::optional<SharedString>>(SharedString(*starting_class));
        if (ending_class) props.ending_class = Prop<std::optional<SharedString>>(SharedString(*ending_class));
        const auto flag = *open;
        const bool accepts = owner == Owner::Accepts;
        builder::ElNode element =
            ComponentElement<Tooltip>(std::move(props))
                .on_event(builder::Listener<TooltipEvent>::of_event([notes, flag, accepts](const TooltipEvent& e) {
                    if (e.kind == TooltipEvent::Kind::OpenChange) {
                        notes.add(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                        if (accepts) flag->set(e.open);
                        return;
                    }
                    notes.add(std::string(e.name()));
                }))
                .into_element();
        element.children.push_back(
            builder::View().test_id("tip").app_class(SharedString(tip_class)).into_element());
        return element;
    }

    builder::ElNode build(const Notes& notes) const {
        builder::ElNode anchor = builder::View()
                                     .test_id("anchor")
                                     .focusable(true)
                                     .app_class(SharedString("w-16 h-8 bg-[#334155] rounded-md focus:bg-[#f59e0b]"))
                                     .into_element();
        return builder::View()
            .app_class(SharedString("flex-row gap-16 pt-10 pl-12"))
            .child(builder::hint_tooltip(std::move(anchor), tooltip(notes)))
            .child(builder::View()
                       .test_id("other")
                       .focusable(true)
                       .app_class(SharedString("w-10 h-8 bg-[#e2e8f0] focus:bg-[#f59e0b]")));
    }
};

bool shown(const WidgetStage& stage, std::string_view id) {
    const auto v = stage.view(id);
    return v && !v->hidden;
}

// One step of the user, the clock or the owner.
struct Step {
    enum Kind : uint8_t { Hover, Leave, Wait, Tab, Escape, OwnerOpens, OwnerCloses, Disable, Enable } kind;
    uint32_t ms = 0;
};

void take(WidgetStage& stage, const Tip& tip, Step step) {
    using kiv_core::time::Duration;
    switch (step.kind) {
        case Step::Hover: ASSERT_TRUE(stage.hover("anchor")); return;
        case Step::Leave: ASSERT_TRUE(stage.leave()); return;
        case Step::Wait: ASSERT_TRUE(stage.app().advance(Duration::from_millis(step.ms))); return;
        case Step::Tab: ASSERT_TRUE(stage.tab()); return;
        case Step::Escape: ASSERT_TRUE(stage.key(key::ESCAPE)); return;
        case Step::OwnerOpens: ASSERT_TRUE(stage.change([&] { (*tip.open)->set(true); })); return;
        case Step::OwnerCloses: ASSERT_TRUE(stage.change([&] { (*tip.open)->set(false); })); return;
        case Step::Disable: ASSERT_TRUE(stage.change([&] { (*tip.disabled)->set(true); })); return;
        case Step::Enable: ASSERT_TRUE(stage.change([&] { (*tip.disabled)->set(false); })); return;
    }
}

struct EventOrder {
    const char* what;
    Owner owner;
    double delay_ms;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    bool shown_after;
};

TEST(TooltipOnStage, OwnersSeeTheEventsOfRestingLeavingFocusAndEscapeInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step hover{Step::Hover}, leave{Step::Leave}, tab{Step::Tab}, escape{Step::Escape};
    const Step rest{Step::Wait, 500}, opens{Step::OwnerOpens}, closes{Step::OwnerCloses};
    const std::vector<std::string> hovered = {"openChange true hover", "open"};
    auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = hovered;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const EventOrder cases[] = {
        {"left alone: not before the delay", Owner::None, 500, {hover, {Step::Wait, 499}}, {}, false},
        {"left alone: once the pointer rested", Owner::None, 500, {hover, {Step::Wait, 499}, {Step::Wait, 1}},
         hovered, true},
        {"left alone: leaving before the delay asks nothing", Owner::None, 500,
         {hover, {Step::Wait, 300}, leave, {Step::Wait, 1000}}, {}, false},
        {"left alone: the pointer leaves", Owner::None, 500, {hover, rest, leave},
         then({"openChange false hover", "close"}), false},
        {"left alone: escape", Owner::None, 500, {hover, rest, escape}, then({"openChange false cancel", "close"}),
         false},
        {"left alone: keyboard focus comes and goes", Owner::None, 500, {tab, tab},
         {"openChange true focus", "open", "openChange false focus", "close"}, false},
        {"a delay of nothing shows at once", Owner::None, 0, {hover}, hovered, true},
        {"a delay below nothing is nothing", Owner::None, -5, {hover}, hovered, true},
        {"a delay that is not a number is nothing", Owner::None, nan, {hover}, hovered, true},
        {"a delay that never ends: neither the pointer nor focus shows it", Owner::None, 1e10,
         {hover, {Step::Wait, 60'000}, leave, tab}, {}, false},
        {"a delay that never ends: the owner still can", Owner::Accepts, 1e10, {opens}, {"open"}, true},
        {"an owner that accepts: the pointer rests and leaves", Owner::Accepts, 500, {hover, rest, leave},
         then({"openChange false hover", "close"}), false},
        {"an owner that accepts: escape", Owner::Accepts, 500, {hover, rest, escape},
         then({"openChange false cancel", "close"}), false},
        {"an owner that accepts: focus", Owner::Accepts, 500, {tab, tab},
         {"openChange true focus", "open", "openChange false focus", "close"}, false},
        {"an owner that accepts opens and closes it itself: no openChange", Owner::Accepts, 500, {opens, closes},
         {"open", "close"}, false},
        // Each rest asks again once the host has answered the one before; leaving a closed
        // tooltip asks nothing.
        {"an owner that ignores: every rest asks, nothing shows", Owner::Ignores, 500,
         {hover, rest, leave, hover, rest}, {"openChange true hover", "openChange true hover"}, false},
        {"an owner that ignores: it stays through leaving and escape", Owner::Ignores, 500,
         {opens, hover, rest, leave, escape}, {"open", "openChange false hover", "openChange false cancel"}, true},
    };
    for (const EventOrder& c : cases) {
        SCOPED_TRACE(c.what);
        Tip tip;
        tip.owner = c.owner;
        tip.delay_ms = c.delay_ms;
        WidgetStage stage([&](const Notes& notes) { return tip.build(notes); }, {.width = 320, .height = 160});
        ASSERT_TRUE(stage.started());
        for (const Step step : c.steps) take(stage, tip, step);
        EXPECT_EQ(stage.notes(), c.notes);
        EXPECT_EQ(shown(stage, "tip"), c.shown_after) << stage.listing();
    }
}

// The defaults: above the anchor, centred on it, 4 points away.
TEST(TooltipOnStage, TheBubbleShowsAboveTheAnchorCentredFourPointsAway) {
    Tip tip;
    WidgetStage stage([&](const Notes& notes) { return tip.build(notes); }, {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.hover("anchor"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(500)));
    const auto bubble = stage.view("tip");
    const auto anchor = stage.view("anchor");
    ASSERT_TRUE(bubble && anchor) << stage.listing();
    EXPECT_EQ(bubble->frame.y + bubble->frame.height + 4, anchor->frame.y) << stage.listing();
    EXPECT_EQ(bubble->frame.x + bubble->frame.width / 2, anchor->frame.x + anchor->frame.width / 2);
}

// Disabling hides a shown tooltip without asking anyone; the flag stays, so enabling shows it
// again. While disabled, the pointer resting asks nothing.
TEST(TooltipOnStage, DisablingHidesItWithoutAChangeOfTheOpenFlag) {
    Tip tip;
    WidgetStage stage([&](const Notes& notes) { return tip.build(notes); }, {.width = 320, .height = 160});
    ASSERT_TRUE(stage.started());
    take(stage, tip, {Step::Hover});
    take(stage, tip, {Step::Wait, 500});
    ASSERT_TRUE(shown(stage, "tip"));
    take(stage, tip, {Step::Disable});
    EXPECT_FALSE(shown(stage, "tip"));
    take(stage, tip, {Step::Enable});
    EXPECT_TRUE(shown(stage, "tip"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true hover", "open", "close", "open"}));
    stage.clear_notes();
    take(stage, tip, {Step::Leave});
    take(stage, tip, {Step::Disable});
    take(stage, tip, {Step::Hover});
    take(stage, tip, {Step::Wait, 1000});
    take(stage, tip, {Step::Tab});
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange false hover", "close"})) << "nothing while disabled";
    EXPECT_FALSE(shown(stage, "tip"));
}

// The bubble takes no pointer input: a press where it shows reaches what lies below it.
TEST(TooltipOnStage, PressesPassThroughTheBubble) {
    Tip tip;
    tip.tip_class = "w-40 h-10 bg-[#0f172a]";
    auto pressed = std::make_shared<int>(0);
    WidgetStage stage(
        [&](const Notes& notes) {
            return builder::View()
                .child(builder::View()
                           .test_id("below")
                           .app_class(SharedString("w-64 h-10 bg-[#e2e8f0]"))
                           .on_press([pressed] { ++*pressed; }))
                .child(tip.build(notes));
        },
        {.width = 320, .height = 200});
    ASSERT_TRUE(stage.started());
    take(stage, tip, {Step::Hover});
    take(stage, tip, {Step::Wait, 500});
    const auto bubble = stage.view("tip");
    const auto below = stage.view("below");
    ASSERT_TRUE(bubble && below) << stage.listing();
    // The bubble lies over the box.
    ASSERT_LT(bubble->frame.y, below->frame.y + below->frame.height) << stage.listing();
    const float x = float(bubble->frame.x + bubble->frame.width / 2);
    const float y = float((std::max(bubble->frame.y, below->frame.y) +
                           std::min(bubble->frame.y + bubble->frame.height, below->frame.y + below->frame.height)) /
                          2);
    ASSERT_TRUE(stage.press(x, y));
    ASSERT_TRUE(stage.release(x, y));
    EXPECT_EQ(*pressed, 1);
}

// The tooltip has no look of its own beyond its content's: it enters faint and leaves half faded.
TEST(TooltipPictures, TheBubbleInItsStartingAndEndingLooks) {
    Tip tip;
    tip.starting_class = "opacity-25";
    tip.ending_class = "opacity-50 transition-opacity duration-300";
    WidgetStage stage([&](const Notes& notes) { return tip.build(notes); }, {.width = 200, .height = 100});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    auto match = stage.matches("tooltip_starting");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(400)));
    match = stage.matches("tooltip_open");
    EXPECT_TRUE(match) << match.message;
    ASSERT_TRUE(stage.key(key::ESCAPE));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(150)));
    EXPECT_TRUE(shown(stage, "tip")) << "still leaving";
    match = stage.matches("tooltip_ending");
    EXPECT_TRUE(match) << match.message;
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"openChange true focus", "open", "openChange false cancel"}));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(200)));
    EXPECT_FALSE(shown(stage, "tip"));
    EXPECT_EQ(stage.notes().back(), "close");
}

// --- on a character-cell host ---

// Two anchors, "first" and "second", each holding a tooltip whose content is a text, and a toast
// the test switches, on a character-cell host. The test plays the engine's side: the pointer
// entering and leaving an anchor reaches the core, and what the core queues for the components'
// listeners (the hint notices among them) is handed back to them, as the engine's commit does.
class OnTheStatusLine : public ::testing::Test {
protected:
    testing::TerminalStage stage;
    Signal<bool> toast;
    std::vector<std::string> said;

    void SetUp() override {
        stage.view = [this] {
            toast = Signal<bool>::new_(false);
            const auto shown = status_line::claim(status_line::TOAST, [t = toast] { return t.get(); });
            return builder::View()
                .w(400)
                .h(300)
                .child(anchor("first"))
                .child(anchor("second"))
                .child(status_line::line([shown] { return shown.get(); }, builder::Text("toast")));
        };
        // A Linux system on a Linux host: a pointer that hovers, as the engine tells the core.
        stage.core().settling.overlays.pointing = {uint8_t(kiv_core::platform::OsKind::Linux), 4};
        stage.render();
        settle();
    }

    builder::ElNode anchor(const std::string& name) {
        builder::ElNode tip =
            ComponentElement<Tooltip>(TooltipProps::initial())
                .on_event(builder::Listener<TooltipEvent>::of_event([this, name](const TooltipEvent& e) {
                    if (e.kind == TooltipEvent::Kind::OpenChange)
                        said.push_back(fmt::format("{}: openChange {} {}", name, e.open, popup::reason_name(e.reason)));
                    else
                        said.push_back(name + ": " + std::string(e.name()));
                }))
                .into_element();
        tip.children.push_back(builder::Text(SharedString(name + " tip")).into_element());
        return builder::hint_tooltip(builder::View().w(80).h(18).child(builder::Text(SharedString(name))).into_element(),
                                     std::move(tip));
    }

    // The anchor: the nearest view holding the text.
    uint32_t node_of(const std::string& name) {
        const auto text = stage.find_text(name);
        EXPECT_TRUE(text) << stage.listing();
        if (!text) return 0;
        const auto path = stage.path(*text);
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            if (stage.stage.h.node(*it).tag == kiv_core::ops::Tag::View) return *it;
        return 0;
    }

    // Hands what the core queued for the components back to their listeners; true when any was.
    bool deliver() {
        auto& core = stage.core();
        core.run_component_tasks();
        std::vector<kiv_core::core::JsEvent> events;
        core.take_events(events);
        bool told = false;
        for (auto& event : events)
            if (const auto* fields = std::get_if<kiv_core::ops::PayloadFields>(&event.payload)) {
                core.component_event(event.node, event.kind, kiv_core::ops::EventPayload::fields(*fields));
                told = true;
            }
        return told;
    }
    void settle() {
        for (int round = 0; round < 20; ++round) {
            const bool told = deliver();
            stage.settle();
            if (!told) return;
        }
    }
    void pointer(const std::string& name, bool enters) {
        stage.core().component_event(node_of(name),
                                     enters ? kiv_core::ops::EventKind::MouseEnter : kiv_core::ops::EventKind::MouseLeave,
                                     {});
    }
    // The tooltip texts on show.
    std::vector<std::string> tips() {
        std::vector<std::string> out;
        for (const auto& text : stage.texts())
            if (text.ends_with(" tip") || text == "toast") out.push_back(text);
        return out;
    }
    std::vector<std::string> heard() { return std::exchange(said, {}); }
};

using Texts = std::vector<std::string>;

// The line shows one text: the tooltip shown last, unless a toast holds the line; when the later
// tooltip goes, the earlier one, still wanted, comes back.
TEST_F(OnTheStatusLine, TooltipsShareTheLineTheLatestShownWinsAndAToastHidesThem) {
    pointer("first", true);
    settle();
    EXPECT_EQ(tips(), Texts{"first tip"}) << "no wait on the status line\n" << stage.listing();
    EXPECT_EQ(heard(), (Texts{"first: openChange true hover", "first: open"}));
    pointer("second", true);
    settle();
    EXPECT_EQ(tips(), Texts{"second tip"});
    EXPECT_EQ(heard(), (Texts{"second: openChange true hover", "second: open"}));

    stage.act([&] { toast.set(true); });
    EXPECT_EQ(tips(), Texts{"toast"});
    stage.act([&] { toast.set(false); });
    EXPECT_EQ(tips(), Texts{"second tip"});
    EXPECT_TRUE(heard().empty()) << "a toast does not move a tooltip's open flag";

    pointer("second", false);
    settle();
    EXPECT_EQ(tips(), Texts{"first tip"});
    EXPECT_EQ(heard(), (Texts{"second: openChange false hover", "second: close"}));
    pointer("first", false);
    settle();
    EXPECT_TRUE(tips().empty()) << stage.listing();
    EXPECT_EQ(heard(), (Texts{"first: openChange false hover", "first: close"}));
}

// The text lies along the window's last whole row of cells (300 points hold 16 rows of 18) across
// its width, wherever its anchor is; the overlay that holds it takes no room.
TEST_F(OnTheStatusLine, TheTextShowsOnTheBottomRowAndTheOverlayTakesNoRoom) {
    pointer("first", true);
    settle();
    const auto text = stage.find_text("first tip");
    ASSERT_TRUE(text) << stage.listing();
    const auto path = stage.path(*text);
    ASSERT_GE(path.size(), 4u);
    const auto row = stage.frame(path[path.size() - 2]);
    EXPECT_EQ(row[1], 270.0f) << stage.listing();
    EXPECT_EQ(row[3], 18.0f);
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_EQ(row[2], 400.0f);
    const auto overlay = stage.frame(path[path.size() - 3]);
    EXPECT_EQ(overlay[2], 0.0f) << stage.listing();
    EXPECT_EQ(overlay[3], 0.0f);
}

// Wanted and unwanted again before the host heard of it: neither an opening nor a closing report.
TEST_F(OnTheStatusLine, AShowAndADismissBeforeTheNextCommitReportNeitherOpenNorClose) {
    pointer("first", true);
    ASSERT_TRUE(deliver());
    pointer("first", false);
    ASSERT_TRUE(deliver());
    settle();
    EXPECT_EQ(heard(), (Texts{"first: openChange true hover", "first: openChange false hover"}));
    EXPECT_TRUE(tips().empty());
}

}  // namespace
}  // namespace kiv_base::tooltip
