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

constexpr std::initializer_list<EventKind> BUTTON = {EventKind::Press, EventKind::PressDown, EventKind::PressUp};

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
    EXPECT_EQ(posted(true), (Strings{"3 onPressIn at (10,5) page (130,125) $",
                                     "3 onPressOut at (11,7) page (131,127) $",
                                     "3 onPress at (11,7) page (131,127) $"}));
}

TEST_F(InputTest, APressGoesToTheInnermostEnabledPressableView) {
    auto card = add(2, *surface->root, 0, 0, 300, 200, {EventKind::Press});
    auto button = add(3, *card, 10, 10, 100, 40, BUTTON);
    add(4, *button, 0, 0, 50, 20);  // a label inside the button, listening to nothing
    send(EventType::LeftMouseDown, 20, 20);
    send(EventType::LeftMouseUp, 20, 20);
    EXPECT_EQ(posted(), (Strings{"3 onPressIn", "3 onPressOut", "3 onPress"}));

    button->state().props.accessibility.state.disabled = true;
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
        button->state().props.delay_long_press = c.delay;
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

}  // namespace
}  // namespace kiv_platform_macos::testing
