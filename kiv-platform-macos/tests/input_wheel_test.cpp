// The scroll wheel, trackpad scrolling and zoom gestures through injected host events: which
// container scrolls, who hears "onWheel", the trackpad's phases and release velocity, and the
// pinch and Control-wheel zoom transforms.

#include "input_support.h"

#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/scroll/scroll_state.h"

namespace kiv_platform_macos::testing {
namespace {

using Strings = std::vector<std::string>;
using kiv_host::window::Phase;
namespace modifier = kiv_host::window::modifier;

// A vertical list (2) with a horizontal strip (3) at its top, a second vertical list (5) beside it,
// and a view (6) outside both that listens to the wheel.
class WheelTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        list = scroller(2, *surface->root, 0, 0, 200, 100, false, 200, 1000);
        strip = scroller(3, *list, 0, 0, 200, 50, true, 1000, 50);
        other = scroller(5, *surface->root, 200, 0, 200, 100, false, 200, 1000);
        add(6, *surface->root, 0, 200, 100, 100, {EventKind::Wheel});
    }
    std::shared_ptr<view::KivView> scroller(uint32_t id, view::KivView& parent, float x, float y, float w, float h,
                                            bool horizontal, float cw, float ch) {
        auto v = add(id, parent, x, y, w, h, {}, kiv_core::ops::Tag::Scroll);
        scroll::config(surface.get(), *v, horizontal, false, false, false);
        scroll::content(surface.get(), *v, cw, ch);
        return v;
    }
    // One scroll event; the deltas are the device's (negative moves toward the end). Answers whether
    // the surface took it.
    bool wheel(double x, double y, double delta_x, double delta_y, double ms, bool precise = true,
               Phase phase = Phase::None, Phase momentum = Phase::None, uint32_t flags = 0) {
        kiv_host::window::Event e;
        e.type = EventType::ScrollWheel;
        e.location = {x, y};
        e.delta_x = delta_x;
        e.delta_y = delta_y;
        e.precise_deltas = precise;
        e.phase = phase;
        e.momentum_phase = momentum;
        e.modifier_flags = flags;
        e.timestamp = ms / 1000;
        return surface->host.inject(*surface->window, e);
    }
    // The offsets of the two lists and the strip.
    std::array<float, 3> offsets() const {
        return {float(list->state().parts().scroll->y), float(strip->state().parts().scroll->x),
                float(other->state().parts().scroll->y)};
    }

    std::shared_ptr<view::KivView> list, strip, other;
};

TEST_F(WheelTest, PlainStepsScrollTheContainerUnderThePointerAlongTheirAxis) {
    struct Step {
        const char* name;
        double x, y, dx, dy, ms;
        bool precise;
        std::array<float, 3> offsets;
    };
    const Step steps[] = {
        {"a wheel notch is ten points", 100, 80, 0, -1, 0, false, {10, 0, 0}},
        {"precise deltas are points", 100, 80, 0, -25, 50, true, {35, 0, 0}},
        {"sideways over the strip scrolls the strip", 100, 20, -30, 0, 100, true, {35, 30, 0}},
        {"down over the strip scrolls the list around it", 100, 20, 0, -5, 400, true, {40, 30, 0}},
        {"back up", 100, 80, 0, 15, 700, true, {25, 30, 0}},
    };
    for (const auto& s : steps) {
        wheel(s.x, s.y, s.dx, s.dy, s.ms, s.precise);
        EXPECT_EQ(offsets(), s.offsets) << s.name;
    }
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(WheelTest, StepsAlongOneAxisStayWithTheirListFor200Milliseconds) {
    wheel(100, 80, 0, -10, 1000);
    // The pointer has moved over the other list, but the burst goes on where it began.
    wheel(300, 50, 0, -10, 1150);
    EXPECT_EQ(offsets(), (std::array<float, 3>{20, 0, 0}));
    wheel(300, 50, 0, -10, 1349);
    EXPECT_EQ(offsets(), (std::array<float, 3>{30, 0, 0}));
    // After a pause the step goes where the pointer is.
    wheel(300, 50, 0, -10, 1550);
    EXPECT_EQ(offsets(), (std::array<float, 3>{30, 0, 10}));
}

TEST_F(WheelTest, AWheelListenerOutsideEveryListKeepsTheWheelAndOneInsideSharesIt) {
    wheel(50, 250, 0, -1, 0, false);
    EXPECT_EQ(posted(true), (Strings{"6 onWheel at (50,50) page (50,250) delta (0,1) lines"}));
    EXPECT_EQ(offsets(), (std::array<float, 3>{0, 0, 0}));

    list->state().listeners.set(EventKind::Wheel, true);
    wheel(100, 80, 0, -12, 0);
    EXPECT_EQ(posted(true), (Strings{"2 onWheel at (100,80) page (100,80) delta (0,12) points"}));
    EXPECT_EQ(offsets(), (std::array<float, 3>{12, 0, 0}));
}

TEST_F(WheelTest, ATrackpadGestureScrollsThenHandsItsListTheMomentum) {
    wheel(100, 80, 0, -5, 0, true, Phase::Began);
    wheel(100, 80, 0, -5, 10, true, Phase::Changed);
    wheel(100, 80, 0, -5, 20, true, Phase::Changed);
    // A gesture's steps show at the next frame.
    surface->tick();
    EXPECT_EQ(offsets(), (std::array<float, 3>{15, 0, 0}));
    ASSERT_TRUE(input->scroll_gesture());
    EXPECT_EQ(input->scroll_gesture()->target, list);
    wheel(100, 80, 0, 0, 30, true, Phase::Ended);
    EXPECT_FALSE(input->scroll_gesture());
    // A changed phase with no gesture begun is a plain step.
    wheel(300, 50, 0, -7, 500, true, Phase::Changed);
    EXPECT_EQ(offsets()[2], 7);
}

TEST_F(WheelTest, AGestureThatTouchedDownOnTheStripButMovesDownGoesToTheList) {
    wheel(100, 20, 0, 0, 0, true, Phase::MayBegin);
    ASSERT_TRUE(input->scroll_gesture());
    EXPECT_EQ(input->scroll_gesture()->target, strip);
    wheel(100, 20, 0, 0, 5, true, Phase::Began);
    wheel(100, 20, 0, -10, 10, true, Phase::Changed);
    EXPECT_EQ(input->scroll_gesture()->target, list);
    surface->tick();
    EXPECT_EQ(offsets(), (std::array<float, 3>{10, 0, 0}));
    wheel(100, 20, 0, 0, 20, true, Phase::Ended);
}

TEST(ScrollGestureVelocity, LooksBackOneHundredMillisecondsFromTheLift) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, float>> moves;  // (ms, offset reached)
        double lifted;
        float expected;
    };
    const Case cases[] = {
        {"steady movement", {{50, 10}, {100, 20}}, 100, 200},
        {"only the last 100 ms count", {{50, 100}, {100, 110}, {150, 120}}, 150, 200},
        {"a rest before the lift", {{50, 10}, {100, 20}}, 250, 0},
        {"no movement at all", {}, 0, 0},
    };
    for (const auto& c : cases) {
        auto g = input::ScrollGesture::start(0, false, nullptr);
        for (auto [ms, offset] : c.moves) {
            g.offset.y = offset;
            g.record(ms);
        }
        g.record(c.lifted);
        EXPECT_FLOAT_EQ(float(g.velocity().y), c.expected) << c.name;
    }
}

// The same tree with the surface's root placed inside a native view of the window (at 20, 30,
// itself at 5, 5 in it) rather than being the window's content.
class ForwardTest : public WheelTest {
protected:
    void SetUp() override {
        WheelTest::SetUp();
        surface->root->attach_to_window(nullptr);
        content->set_frame({0, 0, 400, 300});
        content->attach_to_window(surface->window.get());
        around->set_frame({20, 30, 380, 270});
        content->add_subview(around);
        around->add_subview(surface->root);
        surface->root->set_frame({5, 5, 400, 300});
    }
    // A wheel event at a point of the root, given in the window's coordinates.
    bool at(double x, double y, double dy, double ms, Phase phase = Phase::None,
            Phase momentum = Phase::None) {
        return wheel(x + 25, y + 35, 0, dy, ms, true, phase, momentum);
    }
    std::shared_ptr<view::NativeView> content = std::make_shared<view::NativeView>(view::ViewClass::Foreign);
    std::shared_ptr<view::NativeView> around = std::make_shared<view::NativeView>(view::ViewClass::Foreign);
};

TEST_F(ForwardTest, WheelEventsOverNothingScrollableGoToTheViewAroundAndTheGestureFollowsItsStart) {
    // Over the list the surface scrolls it, at the point inside the root.
    EXPECT_TRUE(at(100, 80, -10, 0));
    EXPECT_EQ(offsets(), (std::array<float, 3>{10, 0, 0}));
    // The burst's decision holds while its latch lasts; a step that finds nothing to scroll ends
    // the latch. Below the lists nothing scrolls: the enclosing view gets the next event.
    EXPECT_TRUE(at(300, 250, -10, 1000));
    EXPECT_FALSE(at(300, 250, -10, 1100));
    // A trackpad gesture that began there stays with the enclosing view over the list, and so does
    // its momentum.
    EXPECT_FALSE(at(300, 250, -5, 2000, Phase::Began));
    EXPECT_FALSE(at(100, 80, -5, 2010, Phase::Changed));
    EXPECT_FALSE(at(100, 80, 0, 2020, Phase::Ended));
    EXPECT_FALSE(at(100, 80, -5, 2030, Phase::None, Phase::Began));
    EXPECT_FALSE(at(100, 80, 0, 2040, Phase::None, Phase::Ended));
    EXPECT_EQ(offsets(), (std::array<float, 3>{10, 0, 0}));
    // One that begins over the list is the surface's to the end, wherever it moves.
    EXPECT_TRUE(at(100, 80, -5, 3000, Phase::Began));
    EXPECT_TRUE(at(300, 250, -5, 3010, Phase::Changed));
    surface->tick();
    EXPECT_EQ(offsets()[0], 20);
    EXPECT_TRUE(at(300, 250, 0, 3020, Phase::Ended));
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(WheelTest, ARootThatIsItsWindowsContentKeepsEveryWheelEvent) {
    EXPECT_TRUE(wheel(300, 250, 0, -10, 0));
    EXPECT_TRUE(wheel(300, 250, 0, -10, 1000, true, Phase::Began));
    EXPECT_EQ(offsets(), (std::array<float, 3>{0, 0, 0}));
}

// A photo (7) that binds its scale to an animated value holding 2 (node 50), beside the lists. The
// animator gets the transforms; `values` is the scale after each event.
class ZoomTest : public WheelTest {
protected:
    void SetUp() override {
        WheelTest::SetUp();
        photo = add(7, *surface->root, 200, 200, 100, 100, {EventKind::PinchStart, EventKind::PinchEnd});
        using kiv_core::animation::AnimationOp;
        namespace op = kiv_core::animation::ops::op;
        surface->animator.apply(kiv_core::mount::item::Animation{
            std::make_shared<const AnimationOp>(AnimationOp{op::CreateValue{50, 2}})});
        const kiv_core::mount::Gestures bound{std::nullopt, std::nullopt, 50, std::nullopt};
        surface->animator.apply(
            kiv_core::mount::item::Gestures{std::make_shared<const kiv_core::mount::Gestures>(bound), 7});
        input->bind_gestures(photo, &bound);
    }
    void magnify(Phase phase, double m) {
        kiv_host::window::Event e;
        e.type = EventType::Magnify;
        e.location = {250, 250};
        e.phase = phase;
        e.magnification = m;
        surface->host.inject(*surface->window, e);
        values.push_back(surface->animator.value(50));
    }
    void zoom_notch(double ms) {
        wheel(250, 250, 0, 1, ms, false, Phase::None, Phase::None, modifier::CONTROL);
        values.push_back(surface->animator.value(50));
    }
    std::shared_ptr<view::KivView> photo;
    std::vector<float> values;
};

TEST_F(ZoomTest, ControlAndTheWheelZoomInTenPercentStepsAndEndAfterAPause) {
    zoom_notch(0);
    surface->advance(200);
    zoom_notch(200);
    EXPECT_EQ(posted(), (Strings{"7 onPinchStart"}));
    ASSERT_EQ(values.size(), 2u);
    // From the scale the photo had when the zoom began.
    EXPECT_FLOAT_EQ(values[0], 2.2f);
    EXPECT_FLOAT_EQ(values[1], 2.42f);
    EXPECT_EQ(surface->gesture_writes, 2);
    // The end comes 300 ms after the last notch, not the first.
    surface->advance(299);
    EXPECT_EQ(posted(), Strings{});
    surface->advance(1);
    EXPECT_EQ(posted(), (Strings{"7 onPinchEnd"}));
    // Over a list, Control and the wheel scroll it.
    wheel(100, 80, 0, -1, 1000, false, Phase::None, Phase::None, modifier::CONTROL);
    EXPECT_EQ(offsets()[0], 10);
    // The photo keeps its last scale; a new zoom starts from it.
    EXPECT_FLOAT_EQ(surface->animator.value(50), 2.42f);
    zoom_notch(2000);
    EXPECT_FLOAT_EQ(values.back(), 2.662f);
}

TEST_F(ZoomTest, APinchScalesFromOneAndStopsAtOneHundredth) {
    magnify(Phase::Began, 0.5);
    magnify(Phase::Changed, -0.99);
    magnify(Phase::Changed, -0.9);
    magnify(Phase::Ended, 0);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values[0], 3.0f);
    EXPECT_NEAR(values[1], 0.03f, 1e-6);
    EXPECT_FLOAT_EQ(values[2], 0.02f);
    EXPECT_FLOAT_EQ(values[3], 0.02f) << "the end leaves the last scale";
    auto lines = posted(true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "7 onPinchStart scale=1 velocity=0");
    EXPECT_EQ(lines[1].rfind("7 onPinchEnd scale=0.0099", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace kiv_platform_macos::testing
