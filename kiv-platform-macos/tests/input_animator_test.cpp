// Gestures and scrolling drive animated values: a pan moves the values bound to it from where they
// were when it began, a rotation turns from the bound angle, a scroll view's offset and pull set
// their nodes in the same frame, and the end of scrolling lets sticky headers snap.

#include "input_support.h"

#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/scroll/scroll_state.h"

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::animation::AnimationOp;
namespace op = kiv_core::animation::ops::op;
namespace item = kiv_core::mount::item;
using Strings = std::vector<std::string>;

class AnimatorInputTest : public InputTest {
protected:
    void animate(kiv_core::animation::ops::AnimationOp o) {
        surface->animator.apply(
            item::Animation{std::make_shared<const AnimationOp>(AnimationOp{std::move(o)})});
    }
    // Binds a view's gestures, as the surface does with the engine's record: the animator first,
    // then the input state.
    void bind(const std::shared_ptr<view::KivView>& v, kiv_core::mount::Gestures bound) {
        surface->animator.apply(
            item::Gestures{std::make_shared<const kiv_core::mount::Gestures>(bound), v->id()});
        input->bind_gestures(v, &bound);
    }
    float value(uint32_t node) { return surface->animator.value(node); }
    const kiv_core::ops::PanReport* pan(size_t i) {
        auto* p = surface->payloads.at(i).get_if<kiv_core::ops::payload::Pan>();
        return p ? &p->pan : nullptr;
    }
};

TEST_F(AnimatorInputTest, APanMovesItsBoundValueFromWhereItStoodAndReportsIt) {
    // A card whose horizontal pan drives node 60, which holds 10.
    animate(op::CreateValue{60, 10});
    auto v = add(3, *surface->root, 0, 0, 300, 200, {EventKind::PanStart, EventKind::PanEnd});
    bind(v, {60, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(input->gesture_values(*v).pan_x, 10.0f) << "the bound pan makes the card a pan candidate";

    send(EventType::LeftMouseDown, 10, 10, 0, 0);
    send(EventType::LeftMouseDragged, 14, 10, 0, 10);
    EXPECT_EQ(value(60), 10) << "no pan before the decision distance";
    send(EventType::LeftMouseDragged, 30, 10, 0, 20);
    EXPECT_EQ(value(60), 30);
    send(EventType::LeftMouseDragged, 45, 12, 0, 30);
    EXPECT_EQ(value(60), 45);
    send(EventType::LeftMouseUp, 55, 12, 0, 40);
    EXPECT_EQ(value(60), 55) << "the release point counts";
    ASSERT_TRUE(pan(0) && pan(1));
    EXPECT_EQ(pan(0)->value_x, 10.0f) << "the value when the pan began";
    EXPECT_EQ(pan(0)->value_y, std::nullopt) << "nothing bound vertically";
    EXPECT_EQ(pan(1)->value_x, 55.0f);
    EXPECT_EQ(posted(), (Strings{"3 onPanStart", "3 onPanEnd"}));
    EXPECT_GE(surface->gesture_writes, 3) << "every step shows at once";

    // A second pan goes on from where the first left the value.
    send(EventType::LeftMouseDown, 100, 10, 0, 1000);
    send(EventType::LeftMouseDragged, 80, 10, 0, 1010);
    send(EventType::LeftMouseUp, 80, 10, 0, 1020);
    EXPECT_EQ(value(60), 35);
}

TEST_F(AnimatorInputTest, APanTakesOverAValueMidSpringAndStopsTheSpring) {
    animate(op::CreateValue{60, 0});
    auto v = add(3, *surface->root, 0, 0, 300, 200, {EventKind::PanEnd});
    bind(v, {60, std::nullopt, std::nullopt, std::nullopt});
    // Node 60 runs from 0 to 100 over a second; the pan begins half-way.
    namespace ops = kiv_core::animation::ops;
    animate(
        op::StartAnimation{ops::driver::Timing{100, 1000, ops::easing::Linear{}, 0, std::nullopt}, 60, 7});
    surface->animator.tick(0);
    surface->animator.tick(0.5);
    ASSERT_NEAR(value(60), 50, 0.5);
    const float mid = value(60);
    send(EventType::LeftMouseDown, 10, 10);
    send(EventType::LeftMouseDragged, 30, 10);
    EXPECT_FLOAT_EQ(value(60), mid + 20);
    EXPECT_FALSE(surface->animator.running()) << "the finger owns the value now";
    surface->animator.tick(0.9);
    EXPECT_FLOAT_EQ(value(60), mid + 20);
    send(EventType::LeftMouseUp, 30, 10);
    bool reported_unfinished = false;
    for (const auto& f : surface->animator.take_finished())
        if (f.id == 7u && !f.finished) reported_unfinished = true;
    EXPECT_TRUE(reported_unfinished) << "the stopped spring is reported not finished";
}

TEST_F(AnimatorInputTest, ARotationTurnsFromTheBoundAngleAndKeepsItsLastValue) {
    animate(op::CreateValue{61, 0.5f});
    auto dial =
        add(4, *surface->root, 100, 100, 100, 100, {EventKind::RotationStart, EventKind::RotationEnd});
    bind(dial, {std::nullopt, std::nullopt, std::nullopt, 61});
    auto rotate = [&](kiv_host::window::Phase phase, double degrees, double x = 150) {
        kiv_host::window::Event e;
        e.type = EventType::Rotate;
        e.location = {x, 150};
        e.phase = phase;
        e.rotation = degrees;
        surface->host.inject(*surface->window, e);
        return value(61);
    };
    using kiv_host::window::Phase;
    // The host's angle turns counter-clockwise; the value clockwise.
    EXPECT_FLOAT_EQ(rotate(Phase::Began, -0.25), 0.75f);
    EXPECT_FLOAT_EQ(rotate(Phase::Changed, 1), -0.25f);
    EXPECT_FLOAT_EQ(rotate(Phase::Ended, 0), -0.25f);
    EXPECT_EQ(posted(true), (Strings{"4 onRotationStart rotation=0 velocity=0",
                                     "4 onRotationEnd rotation=-0.75 velocity=0"}));
    // Beside the dial, over nothing bound or listening, nothing turns.
    rotate(Phase::Began, 0, 350);
    EXPECT_FLOAT_EQ(rotate(Phase::Changed, 30, 350), -0.25f);
    EXPECT_EQ(posted(), Strings{});
}

// A vertical list (2) whose offset drives node 70 and whose pull drives node 71, with a header
// clamp (72) that follows the offset within [0, 50] and snaps when scrolling ends.
class ScrollAnimatorTest : public AnimatorInputTest {
protected:
    void SetUp() override {
        AnimatorInputTest::SetUp();
        animate(op::CreateValue{70, 0});
        animate(op::CreateValue{71, 0});
        animate(op::CreateDiffClamp{72, 70, 0, 50, true});
        list = add(2, *surface->root, 0, 0, 200, 100, {EventKind::ScrollEnd}, kiv_core::ops::Tag::Scroll);
        scroll::config(surface.get(), *list, false, false, false, false);
        scroll::content(surface.get(), *list, 200, 1000);
        surface->animator.apply(item::ScrollConfig{70, 71, 2, false});
        value(72);
    }
    std::shared_ptr<view::KivView> list;
};

TEST_F(ScrollAnimatorTest, TheOffsetAndThePullSetTheirNodesInTheSameFrame) {
    struct Step {
        const char* name;
        float offset;
        float scrolled, pulled;
    };
    const Step steps[] = {
        {"scrolled into the content", 120, 120, 0},
        {"back to the top", 0, 0, 0},
        {"pulled beyond the top: the offset reads 0", -30, 0, 30},
        {"the pull eases", -10, 0, 10},
        {"released into the content", 15, 15, 0},
    };
    for (const auto& s : steps) {
        const int writes = surface->gesture_writes;
        scroll::moved_to(surface.get(), *list, s.offset);
        EXPECT_EQ(value(70), s.scrolled) << s.name;
        EXPECT_EQ(value(71), s.pulled) << s.name;
        EXPECT_EQ(surface->gesture_writes, writes + 1) << s.name;
    }
    // A horizontal strip has no pull binding; its offset follows its x.
    auto strip = add(3, *surface->root, 0, 150, 200, 50, {}, kiv_core::ops::Tag::Scroll);
    scroll::config(surface.get(), *strip, true, false, false, false);
    scroll::content(surface.get(), *strip, 1000, 50);
    animate(op::CreateValue{80, 0});
    animate(op::CreateValue{81, 5});
    surface->animator.apply(item::ScrollConfig{80, 81, 3, true});
    scroll::moved_to(surface.get(), *strip, 40);
    EXPECT_EQ(value(80), 40);
    EXPECT_EQ(value(81), 5);
}

TEST_F(ScrollAnimatorTest, TheEndOfScrollingLetsAHeaderSnapWhetherOrNotTheListListens) {
    // Resting at the top the header clamp has nowhere to snap.
    scroll::emit(surface.get(), *list, EventKind::ScrollEnd);
    EXPECT_EQ(surface->frame_asks, 0);
    EXPECT_EQ(posted(), (Strings{"2 onScrollEnd"}));

    // Scrolled to 30 the header stands half-way and snaps; the list need not listen.
    list->state().listeners.set(EventKind::ScrollEnd, false);
    scroll::moved_to(surface.get(), *list, 30);
    ASSERT_EQ(value(72), 30);
    scroll::emit(surface.get(), *list, EventKind::ScrollEnd);
    EXPECT_EQ(surface->frame_asks, 1);
    EXPECT_TRUE(surface->animator.running());
    EXPECT_EQ(posted(), Strings{});
}

}  // namespace
}  // namespace kiv_platform_macos::testing
