// The environment the platform reports, what a change of it costs, the insets a node sees, and the
// root context a component's host hands down.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core::core::components {
namespace {

using geometry::Points;
using platform::Environment;

Environment env_with_insets(float top, float right, float bottom, float left) {
    Environment e;
    e.safe_area = {Points(top), Points(right), Points(bottom), Points(left)};
    return e;
}

const Environment& env_stored(testing::CoreHarness& h) { return *h.core.surroundings.environment; }

TEST(Environment, TheAppearanceChoiceDecidesTheDarkFlagAndTheReportIsKept) {
    testing::CoreHarness h;
    h.core.class_core.appearance = 1;
    Environment e;
    e.dark = true;
    h.core.set_environment(e);
    EXPECT_FALSE(env_stored(h).dark);
    EXPECT_TRUE(h.core.class_core.system_dark);
    h.core.class_core.appearance = 0;
    h.core.set_environment(e);
    EXPECT_TRUE(env_stored(h).dark);
}

TEST(Environment, TheRootsOwnDirectionWinsOverTheReportWithoutANativeRoot) {
    testing::CoreHarness h;
    h.prop(ops::ROOT_NODE, ops::prop::LayoutDirectionRtl{true});
    Environment e;
    e.layout_rtl = false;
    h.core.set_environment(e);
    EXPECT_TRUE(env_stored(h).layout_rtl);
    h.core.surroundings.root_mounted = true;
    h.core.set_environment(e);
    EXPECT_FALSE(env_stored(h).layout_rtl);
    EXPECT_EQ(h.node(ops::ROOT_NODE).direction, std::optional<bool>(false)) << "the report is forced onto the root";
}

TEST(Environment, OnlyAPositiveFiniteCellSizeSwitchesCellLayoutOn) {
    struct Case {
        float width, height;
        bool cells;
    };
    for (Case c : {Case{8, 16, true}, Case{0, 16, false}, Case{NAN, 16, false}, Case{8, INFINITY, false}}) {
        testing::CoreHarness h;
        Environment e;
        e.cell_size = geometry::Size<Points>{Points(c.width), Points(c.height)};
        h.core.set_environment(e);
        EXPECT_EQ(h.core.layout.grid().has_value(), c.cells) << c.width << "x" << c.height;
    }
}

TEST(Environment, TheCellBackgroundFollowsTheDarkFlag) {
    testing::CoreHarness h;
    Environment e;
    e.cell_size = geometry::Size<Points>{Points(8), Points(16)};
    e.dark = true;
    h.core.set_environment(e);
    ASSERT_TRUE(h.core.layout.grid());
    EXPECT_EQ(h.core.layout.grid()->background, 0x000000FFu);
}

TEST(Environment, ComponentsMeasureWithTheCoresEngineInWholeCellsOnAGrid) {
    // The fixed engine: characters half the font size wide, lines from 1.0 above to 0.25 below it.
    testing::CoreHarness h;
    auto measure = [&h](std::string_view font, std::string_view text) {
        auto entered = h.core.comps().runtime.enter();
        return element::ambient::text_metrics(font, text);
    };
    EXPECT_EQ(measure("20px sans-serif", "abc"), (canvas::TextMetrics{30, 20, 5}));
    Environment e;
    e.cell_size = geometry::Size<Points>{Points(8), Points(18)};
    h.core.set_environment(e);
    EXPECT_EQ(measure("20px sans-serif", "abc"), (canvas::TextMetrics{32, 36, 0})) << "a part cell counts whole";
    EXPECT_EQ(measure("", "0"), (canvas::TextMetrics{8, 18, 0}));
}

TEST(Environment, AKeyboardHeightChangeRaisesItsFlagAndAnEqualReportDoesNot) {
    testing::CoreHarness h;
    Environment e;
    e.keyboard_height = Points(200);
    h.core.set_environment(e);
    EXPECT_TRUE(h.core.surroundings.keyboard_changed);
    h.core.surroundings.keyboard_changed = false;
    h.core.set_environment(e);
    EXPECT_FALSE(h.core.surroundings.keyboard_changed);
}

// Root #1 > screen #2 > view #4 > view #6, and root > modal #8 > view #10.
class InsetsStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    void SetUp() override {
        h.create(2, ops::Tag::Screen);
        h.insert(1, 2);
        h.create(4);
        h.insert(2, 4);
        h.create(6);
        h.insert(4, 6);
        h.create(8, ops::Tag::Modal);
        h.insert(1, 8);
        h.create(10);
        h.insert(8, 10);
        h.core.set_environment(env_with_insets(40, 1, 30, 2));
    }
};

TEST_F(InsetsStage, AScreenDropsTheTopInsetAndAModalKeepsTheWindows) {
    EXPECT_EQ(h.core.insets_of(6), (std::array<float, 4>{0, 1, 30, 2}));
    EXPECT_EQ(h.core.insets_of(10), (std::array<float, 4>{40, 1, 30, 2}));
    EXPECT_EQ(h.core.insets_of(999), (std::array<float, 4>{40, 1, 30, 2})) << "an unknown node sees the window's";
}

TEST_F(InsetsStage, AnEntryOnTheWayWinsAndOneAboveTheScreenIsNeverRead) {
    auto& map = h.core.surroundings.node_insets;
    map[1] = {9, 9, 9, 9};
    EXPECT_EQ(h.core.insets_of(6), (std::array<float, 4>{0, 1, 30, 2}));
    map[2] = {5, 5, 5, 5};
    EXPECT_EQ(h.core.insets_of(6), (std::array<float, 4>{5, 5, 5, 5}));
    map[4] = {7, 7, 7, 7};
    EXPECT_EQ(h.core.insets_of(6), (std::array<float, 4>{7, 7, 7, 7}));
}

TEST_F(InsetsStage, EnvironmentEdgesReadTheInsetsAndANegativeKeyboardReadsAsZero) {
    Environment e = env_with_insets(40, 1, 30, 2);
    e.keyboard_height = Points(-5);
    h.core.set_environment(e);
    EXPECT_EQ(h.core.env_insets(10, {0, 255, 4, 3}), (std::array<float, 4>{40, 0, 0, 2}));
    e.keyboard_height = Points(120);
    h.core.set_environment(e);
    EXPECT_EQ(h.core.env_insets(10, {4, 4, 2, 1}), (std::array<float, 4>{120, 120, 30, 1}));
}

// Instances on #2 (inner, forwarding to #4) and #4 (outer).
class ContextStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    Instance* inner = nullptr;
    Instance* outer = nullptr;
    void SetUp() override {
        h.create(2);
        h.create(4);
        add_instance(h.core, 2, nullptr, inner::Empty{});
        add_instance(h.core, 4, nullptr, inner::Empty{});
        inner = h.core.comps().instance(2);
        outer = h.core.comps().instance(4);
    }
    static Attrs with_test(const char* id) {
        Attrs a;
        a.props.push_back(ops::Prop(ops::prop::TestId{SharedString(id)}));
        return a;
    }
};

TEST_F(ContextStage, AnInstanceThatNeitherForwardsNorIsGivenAnythingPassesOnlyItsClasses) {
    inner->user = h.core.class_core.engine->get("p-2").list;
    RootContext context = h.core.root_context(*inner);
    EXPECT_FALSE(context.forwarded);
    EXPECT_EQ(context.classes, inner->user);
    EXPECT_FALSE(context.style);
}

TEST_F(ContextStage, TheOutermostTestIdWinsAlongAForwardingChain) {
    inner->nested_in = 4;
    inner->attrs = with_test("inner");
    outer->attrs = with_test("outer");
    RootContext context = h.core.root_context(*inner);
    EXPECT_TRUE(context.forwarded);
    EXPECT_TRUE(context.given);
    ASSERT_TRUE(context.test_id);
    EXPECT_EQ(context.test_id->view(), "outer");
    Attrs over = context.over(with_test("own"));
    EXPECT_EQ(test_id_of(over)->view(), "outer");
}

TEST_F(ContextStage, OwnClassesAndAGivenClassStringMergeOnceAndAreCached) {
    inner->user = h.core.class_core.engine->get("p-2").list;
    Attrs given;
    given.app_class = SharedString("m-1");
    inner->attrs = given;
    RootContext first = h.core.root_context(*inner);
    ASSERT_TRUE(first.classes);
    EXPECT_NE(first.classes, inner->user);
    EXPECT_EQ(h.core.root_context(*inner).classes, first.classes) << "the same pair merged again is the cached list";
    EXPECT_TRUE(h.core.root_context_of(2));
    EXPECT_FALSE(h.core.root_context_of(6)) << "a node without an instance has no root context";
    EXPECT_TRUE(h.core.comps().instance(2)) << "the instance is back in its table";
}

}  // namespace
}  // namespace kiv_core::core::components
