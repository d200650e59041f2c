// The carousel as scripts see its records, and on the widget stage: the controls and dots, the keys
// of each axis, the user's scrolls settling on slides, a controlled carousel and its owner, the
// looping runway across the wrap, focus, and the pictures of a carousel before and after a wrap.

#include "kiv-base/tests/carousel_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::carousel {
namespace {

namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Deck;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::slide_in_view;
using kiv_base::testing::slide_on_screen;
using kiv_base::testing::slide_starts;
using kiv_core::element::json_host::JsonHost;
using Strings = std::vector<std::string>;

// --- the records scripts see ---

TEST(CarouselRecords, SpecsNameEveryPropAndEventInOrder) {
    TsTypes types;
    auto rows = [](const std::vector<PropSpec>& spec) {
        Strings out;
        for (const PropSpec& row : spec)
            out.push_back(row.name + (row.ts.empty() ? "" : ":" + row.ts) + (row.optional ? "" : "!"));
        return out;
    };
    EXPECT_EQ(rows(CarouselProps::spec(types)), (Strings{"index", "defaultIndex", "axis", "looping",
                                                         "accessibilityLabel", "children:JSX.Element"}));
    EXPECT_EQ(rows(CarouselContentProps::spec(types)), (Strings{"children:JSX.Element"}));
    EXPECT_EQ(rows(LabelledProps::spec(types)), (Strings{"accessibilityLabel", "children:JSX.Element"}));
    EXPECT_EQ(rows(CarouselPaginationProps::spec(types)),
              (Strings{"accessibilityLabel", "indicatorClass", "indicatorStyle", "children:JSX.Element"}));
    EXPECT_EQ(rows(CarouselPaginationItemProps::spec(types)),
              (Strings{"index!", "selectedStyle", "accessibilityLabel", "children:JSX.Element"}));
    Strings events;
    for (const EventSpec& row : CarouselEvent::spec(types)) events.push_back(row.ts + "|" + row.name + "|" + row.param);
    EXPECT_EQ(events, (Strings{"|change|event", "void|dragStart|value", "void|dragEnd|value", "void|focus|value",
                               "void|blur|value"}));
}

TEST(CarouselRecords, OnlyAChangeCarriesAPayload) {
    ScriptValues js;
    const std::tuple<CarouselEvent::Kind, const char*, const char*> rows[] = {
        {CarouselEvent::Kind::Change, "change", R"({"index":2})"},
        {CarouselEvent::Kind::DragStart, "dragStart", "undefined"},
        {CarouselEvent::Kind::DragEnd, "dragEnd", "undefined"},
        {CarouselEvent::Kind::Focus, "focus", "undefined"},
        {CarouselEvent::Kind::Blur, "blur", "undefined"},
    };
    for (const auto& [kind, name, data] : rows) {
        const CarouselEvent event(kind, 2);
        EXPECT_EQ(event.name(), name);
        EXPECT_EQ(js.data(event), data) << name;
    }
}

TEST(CarouselRecords, DecodersAndSetByNameRefuseWhatAPropCannotHold) {
    ScriptValues js;
    TsTypes types;
    const auto carousel = CarouselProps::spec(types);
    EXPECT_EQ(js.decoded<std::optional<uint32_t>>(carousel[0], "null"), std::make_optional(std::optional<uint32_t>()));
    EXPECT_EQ(js.decoded<std::optional<uint32_t>>(carousel[0], "3"), std::optional<std::optional<uint32_t>>(3u));
    EXPECT_EQ(js.decoded<Axis>(carousel[2], R"("vertical")"), std::optional<Axis>(Axis::Vertical));
    const std::string refusal = js.refusal(carousel[2], R"("diagonal")");
    EXPECT_NE(refusal.find("vertical"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("horizontal"), std::string::npos) << refusal;
    EXPECT_NE(js.refusal(CarouselPaginationItemProps::spec(types)[0], R"("1")"), "(decoded)");

    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        CarouselProps props = CarouselProps::initial();
        EXPECT_EQ(props.set("index", AnyValue::of(std::optional<uint32_t>(4u))), true);
        EXPECT_EQ(props.index.get_untracked(), std::optional<uint32_t>(4u));
        EXPECT_EQ(props.set("index", std::nullopt), true);
        EXPECT_EQ(props.index.get_untracked(), std::nullopt);
        EXPECT_EQ(props.set("axis", AnyValue::of(std::string("vertical"))).error().message(),
                  "`axis`: a value of another type");
        EXPECT_EQ(props.axis.get_untracked(), Axis::Horizontal);
        EXPECT_EQ(props.set("accessibilityLabel", AnyValue::of(3u)).error().message(),
                  "`accessibilityLabel`: a value of another type");
        EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");

        CarouselContentProps content = CarouselContentProps::initial();
        EXPECT_EQ(content.set("accessibilityLabel", std::nullopt).error().message(),
                  "unknown prop `accessibilityLabel`");
        LabelledProps item = LabelledProps::initial();
        EXPECT_EQ(item.set("accessibilityLabel", AnyValue::of(std::optional<SharedString>(SharedString("One")))), true);
        EXPECT_EQ(item.set("accessibilityLabel", std::nullopt), true);
        EXPECT_EQ(item.accessibility_label.get_untracked(), std::nullopt);
        EXPECT_EQ(item.set("index", AnyValue::of(1u)).error().message(), "unknown prop `index`");

        CarouselPaginationProps pagination = CarouselPaginationProps::initial();
        EXPECT_EQ(pagination.set("indicatorClass", AnyValue::of(std::optional<SharedString>(SharedString("")))), true);
        EXPECT_EQ(pagination.set("index", AnyValue::of(1u)).error().message(), "unknown prop `index`");
        CarouselPaginationItemProps dot = CarouselPaginationItemProps::initial();
        EXPECT_EQ(dot.set("index", AnyValue::of(5u)), true);
        EXPECT_EQ(dot.set("index", std::nullopt), true);
        EXPECT_EQ(dot.index.get_untracked(), 0u);
        EXPECT_EQ(dot.set("indicatorClass", std::nullopt).error().message(), "unknown prop `indicatorClass`");
    });
    owner.dispose();
}

// --- on the stage ---

void wait(WidgetStage& stage, uint64_t ms) { ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(ms))); }

// A trackpad gesture over the slides that moves the content `along` points toward its end (negative:
// toward its start), lifted without momentum; then the scroll is given time to come to rest.
void swipe(WidgetStage& stage, const Deck& deck, float along) {
    using kiv_host::window::Event;
    using kiv_host::window::EventType;
    using kiv_host::window::Phase;
    const bool horizontal = deck.axis == Axis::Horizontal;
    const float x = 16 + (horizontal ? deck.viewport : deck.depth) / 2;
    const float y = 16 + (horizontal ? deck.depth : deck.viewport) / 2;
    auto event = [&](Phase phase, float delta) {
        Event e;
        e.type = EventType::ScrollWheel;
        e.location = {x, y};
        e.precise_deltas = true;
        e.phase = phase;
        (horizontal ? e.delta_x : e.delta_y) = -double(delta);
        return e;
    };
    // The gesture's own frames run while the clocks move on.
    stage.app().host().inject(stage.app().window(), event(Phase::Began, 0));
    stage.app().host().inject(stage.app().window(), event(Phase::Changed, along));
    (void)stage.app().advance(kiv_core::time::Duration::from_millis(16));
    stage.app().host().inject(stage.app().window(), event(Phase::Ended, 0));
    wait(stage, 1000);
}

struct Shown {
    std::optional<std::string> slide;
    bool previous_disabled = false;
    bool next_disabled = false;
    std::string selected_dots;
};

Shown shown(const WidgetStage& stage, const Deck& deck) {
    Shown out;
    out.slide = slide_in_view(stage, deck);
    const auto views = stage.views();
    auto holder = [&](const std::string& id) -> std::optional<kiv_base::testing::WidgetView> {
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i].test_id == id)
                for (size_t j = i; j-- > 0;)
                    if (views[j].depth < views[i].depth) return views[j];
        return std::nullopt;
    };
    if (auto p = holder("prev")) out.previous_disabled = p->states & state::DISABLED;
    if (auto n = holder("next")) out.next_disabled = n->states & state::DISABLED;
    for (uint32_t i = 0; i < deck.slides; ++i)
        if (auto d = holder(fmt::format("dot-{}", i)); d && (d->states & state::SELECTED))
            out.selected_dots += std::to_string(i);
    return out;
}

TEST(CarouselOnStage, TheControlsStepAndDisableAtTheEndsOfACarouselThatDoesNotLoop) {
    Deck deck;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started()) << stage.listing();
    struct Row {
        const char* press;
        const char* slide;
        bool previous_off;
        bool next_off;
        const char* dots;
        Strings notes;
    };
    const Row rows[] = {
        {nullptr, "slide-0", true, false, "0", {}},
        {"next", "slide-1", false, false, "1", {"change:1"}},
        {"next", "slide-2", false, true, "2", {"change:2"}},
        {"next", "slide-2", false, true, "2", {}},
        {"prev", "slide-1", false, false, "1", {"change:1"}},
        {"dot-0", "slide-0", true, false, "0", {"change:0"}},
        {"dot-0", "slide-0", true, false, "0", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.press ? row.press : "at the start");
        stage.clear_notes();
        if (row.press) {
            ASSERT_TRUE(stage.click(row.press));
        }
        wait(stage, 1000);
        const Shown now = shown(stage, deck);
        EXPECT_EQ(now.slide, std::optional<std::string>(row.slide)) << slide_starts(stage, deck);
        EXPECT_EQ(now.previous_disabled, row.previous_off);
        EXPECT_EQ(now.next_disabled, row.next_off);
        EXPECT_EQ(now.selected_dots, row.dots);
        EXPECT_EQ(stage.notes(), row.notes);
    }
}

TEST(CarouselOnStage, ADotPastTheSlidesIsDisabledAndOneSlideDisablesBothControls) {
    Deck deck;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    const auto slides = **deck.shown_slides;
    ASSERT_TRUE(stage.change([slides] { slides.set(1); }));
    wait(stage, 1000);
    auto disabled = [&](const char* id) {
        const auto views = stage.views();
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i].test_id == id) return bool(views[i - 1].states & state::DISABLED);
        return false;
    };
    EXPECT_TRUE(disabled("prev"));
    EXPECT_TRUE(disabled("next"));
    EXPECT_FALSE(disabled("dot-0"));
    EXPECT_TRUE(disabled("dot-1"));
    EXPECT_TRUE(disabled("dot-2"));
    ASSERT_TRUE(stage.click("dot-2"));
    EXPECT_TRUE(stage.notes().empty());
    // Slides coming back enable their dots again.
    ASSERT_TRUE(stage.change([slides] { slides.set(3); }));
    wait(stage, 1000);
    EXPECT_FALSE(disabled("dot-2"));
    EXPECT_FALSE(disabled("next"));
}

TEST(CarouselOnStage, TheCarouselStartsOnItsDefaultIndexAndAControlledIndexIsClamped) {
    Deck start;
    start.default_index = 2;
    WidgetStage first([&](const Notes& notes) { return start.build(notes); }, start.stage());
    ASSERT_TRUE(first.started());
    wait(first, 1000);
    EXPECT_EQ(shown(first, start).slide, std::optional<std::string>("slide-2")) << slide_starts(first, start);
    EXPECT_TRUE(first.notes().empty());

    Deck clamped;
    clamped.controlled = 7;
    WidgetStage second([&](const Notes& notes) { return clamped.build(notes); }, clamped.stage());
    ASSERT_TRUE(second.started());
    wait(second, 1000);
    EXPECT_EQ(shown(second, clamped).slide, std::optional<std::string>("slide-2"));
    EXPECT_EQ(shown(second, clamped).selected_dots, "2");
}

TEST(CarouselOnStage, AControlledCarouselMovesOnlyWhenItsOwnerAnswers) {
    for (const bool obey : {true, false}) {
        SCOPED_TRACE(obey ? "the owner takes each change" : "the owner ignores them");
        Deck deck;
        deck.controlled = 0;
        deck.obey = obey;
        WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.click("next"));
        wait(stage, 1000);
        EXPECT_EQ(stage.notes(), (Strings{"change:1"}));
        EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>(obey ? "slide-1" : "slide-0"));
        // The owner moves it itself.
        const auto index = **deck.index;
        ASSERT_TRUE(stage.change([index] { index.set(2u); }));
        wait(stage, 1000);
        EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-2"));
    }
}

TEST(CarouselOnStage, AUserScrollSettlesOnTheNearestSlideWithDragEvents) {
    Deck deck;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    swipe(stage, deck, 100);
    EXPECT_EQ(stage.notes(), (Strings{"dragStart", "dragEnd", "change:1"})) << slide_starts(stage, deck);
    EXPECT_EQ(slide_on_screen(stage, deck), std::optional<std::string>("slide-1"));
    EXPECT_EQ(slide_in_view(stage, deck), std::optional<std::string>("slide-1")) << slide_starts(stage, deck);
    EXPECT_EQ(shown(stage, deck).selected_dots, "1");
    stage.clear_notes();
    // A wheel drag snaps on in the direction it moved, however short: from slide 1 a drag of 30
    // points forward settles on slide 2, and one as short back returns to slide 1.
    swipe(stage, deck, 30);
    EXPECT_EQ(stage.notes(), (Strings{"dragStart", "dragEnd", "change:2"})) << slide_starts(stage, deck);
    EXPECT_EQ(slide_on_screen(stage, deck), std::optional<std::string>("slide-2"));
    stage.clear_notes();
    swipe(stage, deck, -30);
    EXPECT_EQ(stage.notes(), (Strings{"dragStart", "dragEnd", "change:1"})) << slide_starts(stage, deck);
    EXPECT_EQ(slide_on_screen(stage, deck), std::optional<std::string>("slide-1"));
}

TEST(CarouselOnStage, AControlledCarouselShowsTheScrolledSlideUntilItsOwnerHasAnswered) {
    for (const bool obey : {true, false}) {
        SCOPED_TRACE(obey ? "the owner adopts the slide" : "the owner ignores it");
        Deck deck;
        deck.controlled = 0;
        deck.obey = obey;
        WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
        ASSERT_TRUE(stage.started());
        swipe(stage, deck, 100);
        EXPECT_EQ(stage.notes(), (Strings{"dragStart", "dragEnd", "change:1"}));
        // After the answer the controlled value rules again: the owner's choice shows.
        EXPECT_EQ(slide_on_screen(stage, deck), std::optional<std::string>(obey ? "slide-1" : "slide-0"));
        EXPECT_EQ(shown(stage, deck).selected_dots, obey ? "1" : "0");
    }
}

// The keys of each axis, mirrored right to left, with focus on the carousel itself, a control or a
// dot; without focus inside the carousel no key does anything.
TEST(CarouselOnStage, KeysStepAlongTheCarouselsAxisWhileAPartOfItHasFocus) {
    struct Row {
        const char* name;
        Axis axis;
        bool rtl;
        const char* focus;  // "" the carousel, else a part's test id; nullptr no focus at all
        uint16_t key;
        uint32_t from;
        std::optional<uint32_t> to;
    };
    const Row rows[] = {
        {"right steps on", Axis::Horizontal, false, "", key::RIGHT, 0, 1},
        {"left steps back", Axis::Horizontal, false, "", key::LEFT, 1, 0},
        {"end goes to the last", Axis::Horizontal, false, "", key::END, 0, 2},
        {"home goes to the first", Axis::Horizontal, false, "", key::HOME, 2, 0},
        {"down means nothing across", Axis::Horizontal, false, "", key::DOWN, 0, std::nullopt},
        {"left at the start does nothing", Axis::Horizontal, false, "", key::LEFT, 0, std::nullopt},
        {"down steps a vertical carousel", Axis::Vertical, false, "", key::DOWN, 0, 1},
        {"up steps it back", Axis::Vertical, false, "", key::UP, 1, 0},
        {"end on a vertical carousel", Axis::Vertical, false, "", key::END, 0, 2},
        {"right means nothing to it", Axis::Vertical, false, "", key::RIGHT, 0, std::nullopt},
        {"right to left: left steps on", Axis::Horizontal, true, "", key::LEFT, 0, 1},
        {"right to left: right steps back", Axis::Horizontal, true, "", key::RIGHT, 1, 0},
        {"focus on the next control", Axis::Horizontal, false, "next", key::RIGHT, 0, 1},
        {"focus on a dot", Axis::Horizontal, false, "dot-1", key::END, 0, 2},
        {"no focus inside", Axis::Horizontal, false, nullptr, key::RIGHT, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Deck deck;
        deck.axis = row.axis;
        deck.default_index = row.from;
        WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
        ASSERT_TRUE(stage.started());
        if (row.rtl) {
            kiv_host::system::LocaleFacts arabic;
            arabic.locale = "ar-EG";
            arabic.languages = {"ar-EG"};
            stage.app().services().system.set_locale(arabic);
            ASSERT_TRUE(stage.app().settle());
        }
        if (row.focus) {
            // Tab reaches the carousel first, then the controls and the dots in order.
            const std::string target = row.focus;
            const Strings stops = {"", "prev", "dot-0", "dot-1", "dot-2", "next"};
            size_t hops = 1;
            for (size_t i = 0; i < stops.size(); ++i)
                if (stops[i] == target) hops = i + 1;
            // A disabled control takes no focus.
            if (row.from == 0 && hops >= 2) --hops;
            for (size_t i = 0; i < hops; ++i) ASSERT_TRUE(stage.tab());
        }
        stage.clear_notes();
        ASSERT_TRUE(stage.key(row.key));
        const Strings want = row.to ? Strings{fmt::format("change:{}", *row.to)} : Strings{};
        Strings changes;
        for (const std::string& n : stage.notes())
            if (n.starts_with("change")) changes.push_back(n);
        EXPECT_EQ(changes, want) << fmt::format("{}", fmt::join(stage.notes(), ","));
    }
}

TEST(CarouselOnStage, AHeldArrowRepeatsAndAHeldEndDoesNot) {
    Deck deck;
    deck.slides = 5;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    auto hold = [&](uint16_t code) {
        kiv_host::window::Event down;
        down.type = kiv_host::window::EventType::KeyDown;
        down.key_code = code;
        ASSERT_TRUE(stage.app().send(down));
        down.is_repeat = true;
        ASSERT_TRUE(stage.app().send(down));
        ASSERT_TRUE(stage.app().send(down));
        kiv_host::window::Event up = down;
        up.type = kiv_host::window::EventType::KeyUp;
        up.is_repeat = false;
        ASSERT_TRUE(stage.app().send(up));
    };
    hold(key::RIGHT);
    EXPECT_EQ(stage.notes(), (Strings{"focus", "change:1", "change:2", "change:3"}));
    stage.clear_notes();
    hold(key::HOME);
    EXPECT_EQ(stage.notes(), (Strings{"change:0"}));
}

TEST(CarouselOnStage, FocusEnteringAndLeavingTheCarouselIsReportedOnce) {
    Deck deck;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(stage.notes(), (Strings{"focus"}));
    // Moving among its parts stays inside.
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(stage.notes(), (Strings{"focus"}));
    // Past the last part (the dots and Next; Previous is disabled), focus leaves.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.view("outside"));
    EXPECT_TRUE(stage.view("outside")->states & state::FOCUSED) << stage.listing();
    EXPECT_EQ(stage.notes(), (Strings{"focus", "blur"})) << stage.listing();
}

TEST(CarouselOnStage, AControlDisabledUnderFocusHandsFocusToTheCarousel) {
    Deck deck;
    deck.default_index = 1;
    deck.dots = false;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.tab());
    ASSERT_TRUE(stage.tab());
    auto focused = [&](const char* id) {
        const auto views = stage.views();
        for (size_t i = 0; i < views.size(); ++i)
            if (views[i].test_id == id) return bool(views[i - 1].states & state::FOCUSED);
        return false;
    };
    ASSERT_TRUE(focused("next")) << stage.listing();
    ASSERT_TRUE(stage.key(key::SPACE));
    wait(stage, 1000);
    EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-2"));
    EXPECT_FALSE(focused("next"));
    const auto region = stage.views();
    bool carousel_focused = false;
    for (const auto& v : region)
        if (v.access.role == kiv_core::ops::AccessibilityRole::Region) carousel_focused = v.states & state::FOCUSED;
    EXPECT_TRUE(carousel_focused) << stage.listing();
    // Previous, disabled while not focused, leaves focus alone.
    ASSERT_TRUE(stage.key(key::HOME));
    wait(stage, 1000);
    for (const auto& v : stage.views())
        if (v.access.role == kiv_core::ops::AccessibilityRole::Region) {
            EXPECT_TRUE(v.states & state::FOCUSED);
        }
}

// --- the looping runway ---

TEST(CarouselLooping, NextOnTheLastSlideScrollsOnIntoTheTrailingCopyThenJumpsHome) {
    Deck deck;
    deck.looping = true;
    deck.default_index = 2;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    wait(stage, 1000);
    EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-2")) << slide_starts(stage, deck);
    EXPECT_FALSE(shown(stage, deck).next_disabled);
    EXPECT_FALSE(shown(stage, deck).previous_disabled);
    ASSERT_TRUE(stage.click("next"));
    EXPECT_EQ(stage.notes(), (Strings{"change:0"}));
    wait(stage, 1000);
    // Slide 0 shows, moved on by one lap; then (without a scroll end) the timer jumps home.
    EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-0")) << slide_starts(stage, deck);
    EXPECT_EQ(shown(stage, deck).selected_dots, "0");
    ASSERT_TRUE(stage.click("prev"));
    EXPECT_EQ(stage.notes(), (Strings{"change:0", "change:2"}));
    wait(stage, 1000);
    EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-2")) << slide_starts(stage, deck);
}

TEST(CarouselLooping, ShortSlidesLeaveTheRunwayHiddenAndStepsRewind) {
    Deck deck;
    deck.looping = true;
    deck.slide = 100;
    deck.slides = 2;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    wait(stage, 1000);
    // No spacer before the slides, no copies.
    EXPECT_EQ(slide_starts(stage, deck), "0 100");
    // Previous on the first slide wraps to the last, which the content reaches by scrolling to its
    // end; Next on it comes back the whole way.
    ASSERT_TRUE(stage.click("prev"));
    wait(stage, 1000);
    EXPECT_EQ(slide_starts(stage, deck), "-40 60");
    ASSERT_TRUE(stage.click("next"));
    wait(stage, 1000);
    EXPECT_EQ(slide_starts(stage, deck), "0 100");
    EXPECT_EQ(stage.notes(), (Strings{"change:1", "change:0"}));
}

TEST(CarouselLooping, ReducedMotionJumpsAcrossTheWrap) {
    Deck deck;
    deck.looping = true;
    deck.default_index = 2;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    wait(stage, 1000);
    ASSERT_TRUE(stage.click("next"));
    wait(stage, 200);
    // No animation: the home copy's slide 0 is there at once.
    EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-0")) << slide_starts(stage, deck);
}

// --- pictures ---

TEST(CarouselPictures, ControlsAndPaginationBeforeAndAfterAWrap) {
    Deck deck;
    deck.looping = true;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    wait(stage, 1000);
    auto first = stage.matches("carousel_first");
    EXPECT_TRUE(first) << first.message;
    ASSERT_TRUE(stage.click("prev"));
    wait(stage, 1000);
    auto wrapped = stage.matches("carousel_wrapped");
    EXPECT_TRUE(wrapped) << wrapped.message;
}

// --- the order of the slides ---

// The engine's answer to the order watch names places in the list it was asked about; a place the
// list never had is passed over, and the slides it did name keep their document order.
TEST(CarouselOrder, AnAnswerNamingAPlaceBeyondTheListIsSkipped) {
    Deck deck;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    bool answered = false;
    ASSERT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto& watches = kiv_core::element::ambient::registries().watches;
        std::vector<kiv_core::element::watch::Order> orders;
        {
            auto r = watches->borrow();
            orders = r->orders;
        }
        for (const auto& order : orders) {
            const auto listed = (*order.nodes)();
            if (listed.size() != deck.slides) continue;
            std::vector<size_t> answer;
            for (size_t i = 0; i < listed.size(); ++i) answer.push_back(i);
            answer.insert(answer.begin() + 1, listed.size() + 40);
            answer.push_back(size_t(-1));
            (*order.callback)(answer);
            answered = true;
        }
    }));
    ASSERT_TRUE(answered);
    ASSERT_TRUE(stage.click("next"));
    wait(stage, 1000);
    EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-1")) << slide_starts(stage, deck);
    ASSERT_TRUE(stage.click("next"));
    wait(stage, 1000);
    EXPECT_EQ(shown(stage, deck).slide, std::optional<std::string>("slide-2")) << slide_starts(stage, deck);
    EXPECT_EQ(stage.notes(), (Strings{"change:1", "change:2"}));
}

}  // namespace
}  // namespace kiv_base::carousel
