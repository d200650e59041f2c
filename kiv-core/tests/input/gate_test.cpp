// The pan activation gate and the press test of listener masks.

#include "kiv-core/input/gate.h"
#include "kiv-core/mount/item.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv_core::input {
namespace {

ops::PanActivation horizontal_after(float points) {
    ops::PanActivation rule;
    rule.active_offset_x = points;
    rule.fail_offset_y = 10;
    return rule;
}

TEST(PanGate, AnEmptyGateActivatesNothing) {
    Gate gate;
    std::vector<int> candidates{1, 2, 3};
    EXPECT_EQ(gate.step(candidates, 100, 0), std::nullopt);
    EXPECT_FALSE(gate.armed());
    EXPECT_EQ(candidates.size(), 3u);
}

TEST(PanGate, WaitsThenActivatesKeepingTheOuterCandidates) {
    Gate gate;
    gate.arm(horizontal_after(20), 42, 2);
    // Each candidate holds a view; those dropped are released exactly once.
    auto inner = std::make_shared<int>(3);
    std::weak_ptr<int> watch = inner;
    std::vector<std::shared_ptr<int>> candidates{std::make_shared<int>(1), std::make_shared<int>(2), std::move(inner)};
    EXPECT_EQ(gate.step(candidates, 5, 0), std::nullopt);
    EXPECT_TRUE(gate.armed()) << "undecided: still armed for the next movement";
    EXPECT_EQ(gate.keep(), 2u);
    EXPECT_EQ(candidates.size(), 3u);
    EXPECT_EQ(gate.step(candidates, 25, 0), std::optional<uint32_t>(42));
    EXPECT_FALSE(gate.armed());
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(*candidates[0], 1);
    EXPECT_EQ(*candidates[1], 2);
    EXPECT_TRUE(watch.expired());
    // Disarmed: later movements find nothing.
    EXPECT_EQ(gate.step(candidates, 50, 0), std::nullopt);
}

TEST(PanGate, ARefusalDisarmsForTheRestOfTheGesture) {
    Gate gate;
    gate.arm(horizontal_after(20), 7, 0);
    std::vector<int> candidates{1};
    EXPECT_EQ(gate.step(candidates, 0, 15), std::nullopt);
    EXPECT_FALSE(gate.armed());
    EXPECT_EQ(gate.step(candidates, 30, 0), std::nullopt) << "a later movement that would activate";
    EXPECT_EQ(candidates.size(), 1u);
}

TEST(PressTest, ThePressEventsOfAListenerMask) {
    using ops::EventKind;
    struct Case {
        EventKind kind;
        bool press;
    };
    const Case cases[] = {{EventKind::Press, true},      {EventKind::LongPress, true}, {EventKind::PressDown, true},
                          {EventKind::PressUp, true},    {EventKind::PanStart, false}, {EventKind::Focus, false},
                          {EventKind::Layout, false},    {EventKind::Blur, false}};
    for (const Case& c : cases) {
        mount::EventSet set;
        set.set(c.kind, true);
        EXPECT_EQ(has_press(set), c.press) << int(c.kind);
    }
    EXPECT_FALSE(has_press(mount::EventSet{}));
}

}  // namespace
}  // namespace kiv_core::input
