#include "kiv-core/canvas/drawing.h"
#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/native_op.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using core::ApplyError;
using ops::EventKind;
using ops::Tag;

namespace {

struct Apply : ::testing::Test {
    kt::CoreHarness h;
};

TEST_F(Apply, AWebViewWhereNoneAreAvailableIsMadeAndReportsOneError) {
    h.core.components.webviews_available = false;
    h.create(2, Tag::WebView);
    EXPECT_TRUE(h.core.key(2));
    ASSERT_EQ(h.core.events.size(), 1u);
    const core::JsEvent& e = h.core.events[0];
    EXPECT_EQ(e.node, 2u);
    EXPECT_EQ(e.kind, EventKind::Error);
    const auto& fields = std::get<ops::PayloadFields>(e.payload);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(std::string_view(fields[0].name), "message");
    EXPECT_EQ(fields[0].value, ops::PayloadValue::text("web views are not available on this platform"));
    EXPECT_EQ(std::string_view(fields[1].name), "code");
    EXPECT_EQ(fields[1].value, ops::PayloadValue::text("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"));
}

TEST_F(Apply, SettingTheSameTextChangesNothingAndANewTextOnlyTheText) {
    h.create_text(2, "a");
    h.core.marked.clear();
    h.must(ops::op::SetText{2, "a"});
    h.must(ops::op::SetText{2, "b"});
    EXPECT_EQ(h.node(2).text.view(), "b");
    EXPECT_EQ(h.node(2).dirty, 0u);
    EXPECT_TRUE(h.core.marked.empty());
}

TEST_F(Apply, DrawingsAreStoredOnlyOnCanvases) {
    h.create(2, Tag::Image);
    h.create(3, Tag::Canvas);
    auto drawing = std::make_shared<canvas::Drawing>();
    drawing->ops.push_back(canvas::op::Save{});
    h.must(ops::op::Draw{2, drawing});
    EXPECT_EQ(h.node(2).extras().drawing, nullptr);
    h.must(ops::op::Draw{3, std::make_shared<canvas::Drawing>()});
    EXPECT_EQ(h.node(3).extras().drawing, nullptr) << "an empty drawing on a canvas without one is not kept";
    h.must(ops::op::Draw{3, drawing});
    EXPECT_EQ(h.node(3).extras().drawing, drawing);
    EXPECT_TRUE(h.node(3).dirty & core::dirty::DRAWING);
    EXPECT_EQ(h.apply(ops::op::Draw{9, drawing}).error(), ApplyError::unknown_node(9));
}

TEST_F(Apply, RemovingAChildOfAnotherParentIsRefused) {
    h.create(2);
    h.create(3);
    h.create(4);
    h.insert(2, 4);
    EXPECT_EQ(h.apply(ops::op::Remove{3, 4}).error(), ApplyError::not_a_child(4));
    EXPECT_EQ(h.node(4).parent, h.key(2));
    EXPECT_EQ(h.apply(ops::op::Remove{3, 9}).error(), ApplyError::unknown_node(9));
    h.must(ops::op::Remove{2, 4});
    EXPECT_EQ(h.node(4).parent, core::NO_KEY);
    EXPECT_TRUE(h.core.key(4)) << "a removed child stays in the store";
}

TEST_F(Apply, PacingAppliesOnceAndOnlyToViews) {
    h.create(2);
    h.create(3, Tag::Text);
    h.must(ops::op::Pace{3});
    EXPECT_FALSE(h.node(3).cullable);
    h.must(ops::op::Pace{2});
    h.must(ops::op::Pace{2});
    EXPECT_TRUE(h.node(2).cullable);
    EXPECT_EQ(h.core.cullables.size(), 1u);
    EXPECT_EQ(h.core.layout.style(*h.node(2).layout_node).size.height, kiv_layout::Length::points(44.0f));
}

TEST_F(Apply, MeasuringAReleasedNodeIsAnsweredAtOnce) {
    h.core.events.clear();
    h.create(2);
    h.must(ops::op::Command{ops::command::Measure{7}, 2});
    EXPECT_TRUE(h.settled_calls().empty());
    ASSERT_EQ(h.core.commands.size(), 1u);
    EXPECT_EQ(h.core.commands[0].first, 2u);
    h.must(ops::op::Release{2});
    h.must(ops::op::Command{ops::command::Measure{8}, 2});
    // The script's call is settled with no measurement.
    EXPECT_EQ(h.settled_calls(), std::vector<std::string>{"8 = null"});
    EXPECT_EQ(h.core.commands.size(), 1u);
}

TEST_F(Apply, ACommandForAnUnknownNodeQueuesNothing) {
    EXPECT_EQ(h.apply(ops::op::Command{ops::command::Focus{}, 9}).error(), ApplyError::unknown_node(9));
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(Apply, CommandsReachTheBatchAfterTheTree) {
    h.view(2, 1, 10, 10);
    h.must(ops::op::Command{ops::command::Focus{}, 2});
    std::string listing = h.commit({"Create", "Command"});
    EXPECT_EQ(listing, "Create #2 View (class 0)\nCommand #2 Focus\n");
}

TEST_F(Apply, TheRootsLayoutAnimationIsKeptNotSent) {
    h.must(ops::op::Command{ops::command::LayoutAnimation{}, 1});
    EXPECT_TRUE(h.core.root_layout_animation);
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(Apply, StatusBarSettingsMergeOnlyWhatIsSet) {
    ops::StatusBarSetting setting;
    setting.hidden = true;
    h.must(ops::op::Command{ops::command::SetStatusBar{setting}, 1});
    EXPECT_TRUE(h.core.components.status_bar.hidden);
    EXPECT_FALSE(h.core.components.status_bar.animated);
    EXPECT_TRUE(h.core.components.status_bar_changed);
}

TEST_F(Apply, AStoppedScriptsNativeCallsAreAnswered) {
    const auto call = [](uint32_t number) {
        return ops::op::NativeCall{std::make_shared<ops::NativeCall>(element::call::NativeOp{
            number, element::call::NativeOp::Module{[](element::module::ModuleCx&) -> element::module::CallResult {
                ADD_FAILURE() << "a discarded call must not run";
                return element::call::to_js_nothing();
            }}})};
    };
    std::vector<ops::Op> rest;
    rest.emplace_back(call(3));
    rest.emplace_back(ops::op::Create{5, Tag::View});
    rest.emplace_back(call(4));
    h.core.discard_ops(std::move(rest));
    EXPECT_EQ(h.settled_calls(), (std::vector<std::string>{"3 ! the script stopped before the call ran",
                                                           "4 ! the script stopped before the call ran"}));
    EXPECT_FALSE(h.core.key(5)) << "other ops are dropped unapplied";
}

TEST_F(Apply, RootKeysAndNativeCommandsGoThroughInterceptionEvenWithoutInterceptors) {
    std::vector<size_t> seen;
    h.core.components.intercept = [&](ops::Op op) {
        seen.push_back(op.index());
        return core::Interception{core::Interception::Outcome::Consumed, {}, std::nullopt};
    };
    h.create(2);
    h.must(ops::op::Listen{1, EventKind::BackPress, true});
    h.must(ops::op::Listen{2, EventKind::BackPress, true});
    h.must(ops::op::SetProp{1, std::make_shared<const ops::Prop>(ops::prop::Keymap{})});
    h.must(ops::op::Command{ops::command::Native{}, 2});
    EXPECT_EQ(seen, (std::vector<size_t>{7, 6, 13}));
    EXPECT_FALSE(h.node(1).listeners.has(EventKind::BackPress)) << "the interception consumed it";
    EXPECT_TRUE(h.node(2).listeners.has(EventKind::BackPress));
}

TEST_F(Apply, AnInterceptionMayRefuseOrHandBackAnOp) {
    h.core.components.interceptors = 1;
    h.core.components.intercept = [&](ops::Op op) {
        if (std::holds_alternative<ops::op::Release>(op))
            return core::Interception{core::Interception::Outcome::Failed, ApplyError::cycle(3),
                                      std::nullopt};
        return core::Interception{core::Interception::Outcome::Handed, {}, std::move(op)};
    };
    h.create(2);
    EXPECT_TRUE(h.core.key(2));
    EXPECT_EQ(h.apply(ops::op::Release{2}).error(), ApplyError::cycle(3));
}

TEST_F(Apply, ListenersAreSentOnlyWhenTheSetChanges) {
    h.view(2, 1, 10, 10);
    h.commit();
    h.must(ops::op::Listen{2, EventKind::Press, true});
    h.must(ops::op::Listen{2, EventKind::Press, true});
    EXPECT_EQ(h.commit(), "Listeners #2 Press\n");
    h.must(ops::op::Listen{2, EventKind::Press, true});
    EXPECT_EQ(h.commit(), "");
}

TEST_F(Apply, AnimationOpsPassStraightThrough) {
    h.must(ops::op::Animation{nullptr});
    EXPECT_EQ(h.commit(), "Animation\nFrame #1 0,0 400x300\n");
}

}  // namespace

}  // namespace kiv_core
