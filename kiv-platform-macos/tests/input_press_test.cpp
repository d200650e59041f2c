// Press tracking: press in, press out, press, long press on the manual clock, release slop, drags
// that give a press up, and presses that never saw their release.

#include "input_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::ops::EventKind;
using kiv_host::window::EventType;
namespace modifier = kiv_host::window::modifier;
using Strings = std::vector<std::string>;

constexpr std::initializer_list<EventKind> BUTTON = {EventKind::Press, EventKind::PressDown,
                                                     EventKind::PressUp};

TEST_F(InputTest, AReleaseClicksWithinEightPointsOfThePressedView) {
    struct Case {
        const char* name;
        double x, y;  // release point; the button covers (100,100)-(200,140)
        Strings expected;
    };
    const Case cases[] = {
        {"inside", 150, 120, {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"7 points right", 207, 120, {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"8 points above", 150, 92, {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"9 points right", 209, 120, {"2 onPressIn", "2 onPressOut"}},
        {"9 points below", 150, 149, {"2 onPressIn", "2 onPressOut"}},
    };
    add(2, *surface->root, 100, 100, 100, 40, BUTTON);
    for (const auto& c : cases) {
        send(EventType::LeftMouseDown, 150, 120);
        // The pointer may leave while held; the release point decides.
        send(EventType::LeftMouseUp, c.x, c.y, 0, 80);
        EXPECT_EQ(posted(), c.expected) << c.name;
    }
}

TEST_F(InputTest, PressEventsCarryThePointInTheViewAndThePressModifiers) {
    auto card = add(2, *surface->root, 100, 100, 200, 100);
    add(3, *card, 20, 20, 50, 50, BUTTON);
    send(EventType::LeftMouseDown, 130, 125, modifier::SHIFT);
    send(EventType::LeftMouseUp, 131, 127, 0, 50);
    EXPECT_EQ(posted(true),
              (Strings{"3 onPressIn at (10,5) page (130,125) $", "3 onPressOut at (11,7) page (131,127) $",
                       "3 onPress at (11,7) page (131,127) $"}));
}

TEST_F(InputTest, APressGoesToTheInnermostEnabledPressableView) {
    auto card = add(2, *surface->root, 0, 0, 300, 200, {EventKind::Press});
    auto button = add(3, *card, 10, 10, 100, 40, BUTTON);
    add(4, *button, 0, 0, 50, 20);  // a label inside the button, listening to nothing
    send(EventType::LeftMouseDown, 20, 20);
    send(EventType::LeftMouseUp, 20, 20);
    EXPECT_EQ(posted(), (Strings{"3 onPressIn", "3 onPressOut", "3 onPress"}));

    button->state().props.edit().accessibility.state.disabled = true;
    send(EventType::LeftMouseDown, 20, 20);
    send(EventType::LeftMouseUp, 20, 20);
    EXPECT_EQ(posted(), (Strings{"2 onPress"}));

    // Nothing pressable under the point: no press events at all.
    card->state().listeners = {};
    send(EventType::LeftMouseDown, 20, 20);
    send(EventType::LeftMouseUp, 20, 20);
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(InputTest, HoldingPastTheDelayIsALongPressAndNoPress) {
    struct Case {
        const char* name;
        std::optional<float> delay;
        uint64_t held_ms;
        Strings expected;
    };
    const Case cases[] = {
        {"short of the default", {}, 499, {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"the default 500 ms", {}, 500, {"2 onPressIn", "2 onLongPress", "2 onPressOut"}},
        {"a configured 200 ms", 200.0f, 200, {"2 onPressIn", "2 onLongPress", "2 onPressOut"}},
        {"a zero delay fires on the next turn", 0.0f, 0, {"2 onPressIn", "2 onLongPress", "2 onPressOut"}},
    };
    for (const auto& c : cases) {
        auto button = add(2, *surface->root, 0, 0, 100, 40,
                          {EventKind::Press, EventKind::PressDown, EventKind::PressUp, EventKind::LongPress});
        button->state().props.edit().delay_long_press = c.delay;
        send(EventType::LeftMouseDown, 10, 10);
        surface->advance(c.held_ms);
        send(EventType::LeftMouseUp, 10, 10);
        EXPECT_EQ(posted(), c.expected) << c.name;
        button->unparent();
        surface->advance(1000);  // a stale timer finds its press gone
        EXPECT_EQ(posted(), Strings{}) << c.name;
    }
}

TEST_F(InputTest, ALongPressTimerOfAnEarlierPressDoesNotFireForTheNext) {
    add(2, *surface->root, 0, 0, 100, 40,
        {EventKind::Press, EventKind::PressDown, EventKind::PressUp, EventKind::LongPress});
    send(EventType::LeftMouseDown, 10, 10);
    surface->advance(300);
    send(EventType::LeftMouseUp, 10, 10);
    send(EventType::LeftMouseDown, 10, 10);
    surface->advance(300);  // the first press's timer is due now
    EXPECT_EQ(posted(), (Strings{"2 onPressIn", "2 onPressOut", "2 onPress", "2 onPressIn"}));
    surface->advance(200);
    EXPECT_EQ(posted(), (Strings{"2 onLongPress"}));
    send(EventType::LeftMouseUp, 10, 10);
}

TEST_F(InputTest, ADragBeyondTenPointsGivesThePressUp) {
    add(2, *surface->root, 0, 0, 300, 100, BUTTON);
    send(EventType::LeftMouseDown, 10, 10);
    send(EventType::LeftMouseDragged, 16, 18);  // exactly 10 away: still a press
    EXPECT_EQ(posted(), (Strings{"2 onPressIn"}));
    send(EventType::LeftMouseDragged, 21, 10);
    EXPECT_EQ(posted(), (Strings{"2 onPressOut"}));
    // Later steps and the release find no press left.
    send(EventType::LeftMouseDragged, 10, 10);
    send(EventType::LeftMouseUp, 10, 10);
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(InputTest, APressThatNeverSawItsReleaseEndsCancelledAtTheNextPress) {
    add(2, *surface->root, 0, 0, 100, 40, BUTTON);
    add(3, *surface->root, 0, 50, 100, 40, BUTTON);
    send(EventType::LeftMouseDown, 10, 10);
    send(EventType::LeftMouseDown, 10, 60);
    send(EventType::LeftMouseUp, 10, 60);
    EXPECT_EQ(posted(), (Strings{"2 onPressIn", "2 onPressOut", "3 onPressIn", "3 onPressOut", "3 onPress"}));
}

TEST_F(InputTest, APressOnAHostedControlIsLeftToTheControl) {
    auto box = add(2, *surface->root, 0, 0, 200, 100, BUTTON);
    box->set_native(std::make_shared<view::NativeView>(view::ViewClass::Foreign), 10, 10, 100, 30);
    send(EventType::LeftMouseDown, 20, 20);
    send(EventType::LeftMouseUp, 20, 20);
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(InputTest, AFirstStepBeyondSixPointsDecidesThePanOnceAndForAll) {
    struct Case {
        const char* name;
        input::GestureValues values;  // of node 3, which listens to both pan events
        std::vector<std::pair<double, double>> drags;
        Strings expected;
    };
    const Case cases[] = {
        {"listeners alone pan both ways",
         {},
         {{17, 10}, {30, 10}},
         {"2 onPressIn", "3 onPanStart", "2 onPressOut", "3 onPanEnd"}},
        {"within six points nothing is decided",
         {},
         {{14, 14}},
         {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"a vertical binding ignores a horizontal drag",
         {.pan_y = 0.0f},
         {{17, 10}, {17, 40}},
         {"2 onPressIn", "2 onPressOut"}},
        {"a vertical binding takes a vertical drag",
         {.pan_y = 4.0f},
         {{10, 17}},
         {"2 onPressIn", "3 onPanStart", "2 onPressOut", "3 onPanEnd"}},
    };
    for (const auto& c : cases) {
        auto card = add(3, *surface->root, 0, 0, 300, 200, {EventKind::PanStart, EventKind::PanEnd});
        auto button = add(2, *card, 0, 0, 300, 100, BUTTON);
        input->gestures(card, c.values);
        send(EventType::LeftMouseDown, 10, 10);
        for (auto [x, y] : c.drags) send(EventType::LeftMouseDragged, x, y);
        auto last = c.drags.back();
        send(EventType::LeftMouseUp, last.first, last.second);
        EXPECT_EQ(posted(), c.expected) << c.name;
        card->unparent();
    }
}

TEST_F(InputTest, PanReportsCarryTheBoundValuesTheTranslationAndTheVelocity) {
    auto card = add(3, *surface->root, 0, 0, 300, 200, {EventKind::PanStart, EventKind::PanEnd});
    // The card's horizontal pan drives an animated value holding 5; the reports carry the animator's
    // values.
    using kiv_core::animation::AnimationOp;
    surface->animator.apply(kiv_core::mount::item::Animation{
        std::make_shared<const AnimationOp>(AnimationOp{kiv_core::animation::ops::op::CreateValue{90, 5}})});
    const kiv_core::mount::Gestures bound{90, std::nullopt, std::nullopt, std::nullopt};
    surface->animator.apply(
        kiv_core::mount::item::Gestures{std::make_shared<const kiv_core::mount::Gestures>(bound), 3});
    input->bind_gestures(card, &bound);
    send(EventType::LeftMouseDown, 10, 10, 0, 1000);
    send(EventType::LeftMouseDragged, 20, 10, 0, 1010);  // 1000 pt/s
    send(EventType::LeftMouseDragged, 40, 10, 0, 1030);
    send(EventType::LeftMouseDragged, 100, 10, 0, 1050);
    send(EventType::LeftMouseUp, 100, 10, 0, 1060);
    ASSERT_EQ(surface->payloads.size(), 2u);
    auto* start = surface->payloads[0].get_if<kiv_core::ops::payload::Pan>();
    auto* end = surface->payloads[1].get_if<kiv_core::ops::payload::Pan>();
    ASSERT_TRUE(start && end);
    EXPECT_EQ(start->pan.value_x, 5.0f);
    EXPECT_EQ(start->pan.value_y, std::nullopt);
    EXPECT_EQ(start->pan.translation.x.value, 0);
    EXPECT_EQ(start->pan.velocity.x.value, 1000);
    EXPECT_EQ(end->pan.translation.x.value, 90);
    // The release adds its own sample; the reference is the press, 60 ms before it.
    EXPECT_NEAR(end->pan.velocity.x.value, 90.0 * 1000 / 60, 0.01);
    posted();
}

TEST_F(InputTest, VelocityLooksBackOneHundredMilliseconds) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> samples;  // (ms, x)
        double expected;
    };
    const Case cases[] = {
        {"one sample", {{0, 0}}, 0},
        {"the second newest too old", {{0, 0}, {101, 50}}, 0},
        {"exactly 100 ms back", {{0, 0}, {100, 50}}, 500},
        {"older samples are left out", {{0, 0}, {70, 10}, {160, 100}}, 1000},
        {"under a millisecond apart", {{0, 0}, {0.5, 10}}, 0},
    };
    for (const auto& c : cases) {
        input::Pointer pointer;
        for (auto [ms, x] : c.samples) pointer.record(ms, {x, 0});
        EXPECT_DOUBLE_EQ(pointer.velocity().x, c.expected) << c.name;
    }
    // The ring keeps the newest sixteen.
    input::Pointer pointer;
    for (int i = 0; i < 40; ++i) pointer.record(i * 10, {double(i * i), 0});
    EXPECT_DOUBLE_EQ(pointer.velocity().x, (39.0 * 39 - 29.0 * 29) * 1000 / 100);
}

TEST_F(InputTest, AResponderThatBlocksEndsTheRunningPanAndStartsNoOther) {
    auto card = add(3, *surface->root, 0, 0, 300, 200, {EventKind::PanStart, EventKind::PanEnd});
    send(EventType::LeftMouseDown, 10, 10);
    send(EventType::LeftMouseDragged, 30, 10);
    input->command(kiv_core::ops::command::SetJsResponder{.block = true});
    send(EventType::LeftMouseDragged, 60, 10);
    send(EventType::LeftMouseUp, 60, 10);
    EXPECT_EQ(posted(), (Strings{"3 onPanStart", "3 onPanEnd"}));

    // The block lasts until the next press.
    input->command(kiv_core::ops::command::SetJsResponder{.block = true});
    send(EventType::LeftMouseDown, 10, 10);
    send(EventType::LeftMouseDragged, 30, 10);
    send(EventType::LeftMouseUp, 30, 10);
    EXPECT_EQ(posted(), (Strings{"3 onPanStart", "3 onPanEnd"}));

    // Within a press, until it is cleared.
    send(EventType::LeftMouseDown, 10, 10);
    input->command(kiv_core::ops::command::SetJsResponder{.block = true});
    send(EventType::LeftMouseDragged, 30, 10);
    send(EventType::LeftMouseUp, 30, 10);
    EXPECT_EQ(posted(), Strings{});
    send(EventType::LeftMouseDown, 10, 10);
    input->command(kiv_core::ops::command::SetJsResponder{.block = true});
    input->command(kiv_core::ops::command::ClearJsResponder{});
    send(EventType::LeftMouseDragged, 30, 10);
    send(EventType::LeftMouseUp, 30, 10);
    EXPECT_EQ(posted(), (Strings{"3 onPanStart", "3 onPanEnd"}));
}

TEST_F(InputTest, TouchListenersHearThePointerAsATouchAndDelayThePanDecision) {
    auto card =
        add(3, *surface->root, 0, 0, 300, 200, {EventKind::Touch, EventKind::PanStart, EventKind::PanEnd});
    add(4, *card, 100, 100, 50, 50, {EventKind::Touch});
    send(EventType::LeftMouseDown, 110, 120, 0, 5);
    send(EventType::LeftMouseDragged, 120, 120, 0, 6);  // beyond six points, but the first step
    send(EventType::LeftMouseDragged, 130, 120, 0, 7);
    send(EventType::LeftMouseUp, 130, 120, 0, 8);
    EXPECT_EQ(posted(),
              (Strings{"1 onTouch", "1 onTouch", "1 onTouch", "3 onPanStart", "1 onTouch", "3 onPanEnd"}));

    // Reports are for the root node; the path is named when the touch starts.
    send(EventType::LeftMouseDown, 110, 120, 0, 10);
    send(EventType::LeftMouseDown, 112, 121, 0, 11);  // the first never saw its release
    send(EventType::LeftMouseUp, 112, 121, 0, 12);
    struct Expected {
        kiv_core::ops::TouchPhase phase;
        std::vector<uint32_t> path;
        float page_x, location_x;
        uint32_t identifier;
        double ms;
    };
    using kiv_core::ops::TouchPhase;
    const Expected expected[] = {
        {TouchPhase::Start, {4, 3}, 110, 10, 2, 10},
        {TouchPhase::Cancel, {}, 110, 10, 2, 10},
        {TouchPhase::Start, {4, 3}, 112, 12, 3, 11},
        {TouchPhase::End, {}, 112, 12, 3, 12},
    };
    ASSERT_EQ(surface->payloads.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        auto* touch = surface->payloads[i].get_if<kiv_core::ops::payload::Touch>();
        ASSERT_TRUE(touch);
        const auto& e = touch->event;
        ASSERT_EQ(e.touches.size(), 1u);
        EXPECT_EQ(e.phase, expected[i].phase) << i;
        EXPECT_EQ(e.touches[0].path, expected[i].path) << i;
        EXPECT_EQ(e.touches[0].pageX, expected[i].page_x) << i;
        EXPECT_EQ(e.touches[0].locationX, expected[i].location_x) << i;
        EXPECT_EQ(e.touches[0].identifier, expected[i].identifier) << i;
        EXPECT_EQ(e.touches[0].target, 4u) << i;
        EXPECT_TRUE(e.touches[0].changed) << i;
        EXPECT_EQ(e.timestamp, expected[i].ms) << i;
    }
    posted();
}

TEST_F(InputTest, GestureBindingsOfAReplacedViewAreNotItsSuccessors) {
    auto first = add(3, *surface->root, 0, 0, 10, 10);
    input->gestures(first, {.pan_x = 1.0f});
    EXPECT_EQ(input->gesture_values(*first).pan_x, 1.0f);
    first->unparent();
    first.reset();
    auto second = add(3, *surface->root, 0, 0, 10, 10);
    EXPECT_EQ(input->gesture_values(*second), input::GestureValues{});
    input->gestures(second, {.pan_x = 2.0f});
    input->gestures(second, {});
    EXPECT_EQ(input->gesture_values(*second), input::GestureValues{});
}

}  // namespace
}  // namespace kiv_platform_macos::testing
