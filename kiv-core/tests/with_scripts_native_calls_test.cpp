// Scripts' calls into native code: module calls with the actions they queue, asynchronous calls
// answered through the executor, and component method calls, deferred until their component has
// rendered.

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/actions/native_calls.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/native_op.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using element::Thrown;
using element::call::NativeOp;
using element::module::CallResult;
using element::module::ModuleCx;
namespace task = element::task;
using Lines = std::vector<std::string>;

struct Probe {
    using Props = element::component::NoProps;
    using Event = element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Probe";
    static element::builder::ElNode view(Props&, uint32_t) {
        element::builder::ElNode n;
        n.tag = ops::Tag::View;
        return n;
    }
};
// A method object no component registers.
struct TableApi {};

class NativeCalls : public ::testing::Test {
protected:
    testing::CoreHarness h;

    // The settled calls so far: "7 = 42" or "7 ! message".
    Lines settled() { return h.settled_calls(); }
    // The commands queued for the platform: "ExitApp on 1".
    size_t exit_commands() {
        size_t n = 0;
        for (const auto& [node, command] : h.core.commands)
            if (std::holds_alternative<ops::command::ExitApp>(command)) ++n;
        return n;
    }
    static task::Action exit_action() {
        return task::Action::of(element::ambient::action::NodeCommand{1, ops::Command(ops::command::ExitApp{})});
    }
    NativeOp module_call(uint32_t number, std::function<CallResult(ModuleCx&)> body) {
        return NativeOp{number, NativeOp::Module{[body = std::move(body)](ModuleCx& cx) { return body(cx); }}};
    }
    NativeOp method_call(uint32_t number, uint32_t node) {
        return NativeOp{number, NativeOp::Method{node, element::component::method_op<TableApi>(
                                                           [](TableApi&) -> element::component::MethodResult {
                                                               return element::call::to_js_box(1u);
                                                           })}};
    }
};

TEST_F(NativeCalls, AModuleCallAppliesWhatItQueuedBeforeItsAnswer) {
    run_native_op(h.core, module_call(7, [](ModuleCx& cx) -> CallResult {
        cx.queue(exit_action());
        return element::call::to_js_box(42.0);
    }));
    EXPECT_EQ(exit_commands(), 1u);
    EXPECT_EQ(settled(), (Lines{"7 = 42"}));
}

TEST_F(NativeCalls, AModuleCallThatFailsFatallySettlesTheErrorAndDropsItsActions) {
    run_native_op(h.core, module_call(8, [](ModuleCx& cx) -> CallResult {
        cx.queue(exit_action());
        kiv_core::fatal("the module read a dead handle");
    }));
    EXPECT_EQ(exit_commands(), 0u);
    EXPECT_EQ(settled(), (Lines{"8 ! the module read a dead handle"}));
}

TEST_F(NativeCalls, AModuleCallsThrownErrorIsItsAnswer) {
    run_native_op(h.core, module_call(9, [](ModuleCx&) -> CallResult { return tl::unexpected(Thrown("no such file")); }));
    EXPECT_EQ(settled(), (Lines{"9 ! no such file"}));
}

TEST_F(NativeCalls, AnAsynchronousCallSettlesThroughAnActionWhenItsFutureCompletes) {
    // The native work: pending until the test opens the gate, then it wakes its task.
    struct Gate {
        bool open = false;
        std::vector<task::Waker> waiting;
        void release() {
            open = true;
            for (auto& waker : std::exchange(waiting, {})) waker.wake();
        }
    };
    auto gate = std::make_shared<Gate>();
    auto start = [gate](CallResult answer) {
        return [gate, answer = std::make_shared<CallResult>(std::move(answer))]() {
            return task::poll_fn<CallResult>([gate, answer](task::Context& cx) -> std::optional<CallResult> {
                if (!gate->open) {
                    gate->waiting.push_back(cx.waker);
                    return std::nullopt;
                }
                return std::move(*answer);
            });
        };
    };
    kiv_core::log::Capture log;
    run_native_op(h.core, NativeOp{11, NativeOp::Async{start(element::call::to_js_box(std::string("done")))}});
    run_native_op(h.core, NativeOp{0, NativeOp::Async{start(tl::unexpected(Thrown("offline")))}});
    auto& executor = *h.core.comps().executor;
    executor.poll_ready();
    h.core.apply_actions();
    EXPECT_TRUE(settled().empty());

    gate->release();
    executor.poll_ready();
    EXPECT_TRUE(settled().empty()) << "the answer waits for the action queue";
    h.core.apply_actions();
    EXPECT_EQ(settled(), (Lines{"11 = \"done\""}));
    // Nobody awaits call 0: its failure is only logged.
    EXPECT_EQ(log.messages("js"), (Lines{"an asynchronous call into native code failed: offline"}));
}

TEST_F(NativeCalls, AMethodCallToANodeWithoutANativeComponentIsAnErrorAndMarksNothingFailed) {
    h.create(20);
    h.insert(1, 20);
    run_native_op(h.core, method_call(13, 20));
    EXPECT_EQ(settled(), (Lines{"13 ! node 20 hosts no native component"}));
    EXPECT_TRUE(h.core.comps().runtime.take_failures().empty());
}

TEST_F(NativeCalls, AMethodCallWaitsForItsComponentToRender) {
    auto& c = h.core.comps();
    auto entered = c.runtime.enter();
    h.create(20);
    h.core.create_instance_of(20, "t::Probe", &element::component::make_instance<Probe>,
                              &element::component::ComponentSpec::of<Probe>);
    run_native_op(h.core, method_call(14, 20));
    EXPECT_EQ(deferred_call_count(h.core), 1u);
    EXPECT_TRUE(settled().empty());

    // Not connected yet: the component does not render, and the call stays deferred.
    h.core.render_components();
    EXPECT_EQ(deferred_call_count(h.core), 1u);

    h.insert(1, 20);
    h.core.render_components();
    ASSERT_TRUE(c.instance(20)->expanded);
    EXPECT_EQ(deferred_call_count(h.core), 0u);
    // The view registered no method object of the call's type.
    EXPECT_EQ(settled(), (Lines{"14 ! t::Probe has no ref of this method's type"}));
}

TEST_F(NativeCalls, CallsWaitingOnAComponentAreAnsweredWhenItIsReleased) {
    auto& c = h.core.comps();
    auto entered = c.runtime.enter();
    for (uint32_t node : {20u, 22u}) {
        h.create(node);
        h.core.create_instance_of(node, "t::Probe", &element::component::make_instance<Probe>,
                                  &element::component::ComponentSpec::of<Probe>);
    }
    run_native_op(h.core, method_call(14, 20));
    run_native_op(h.core, method_call(15, 22));
    run_native_op(h.core, method_call(16, 20));
    ASSERT_EQ(deferred_call_count(h.core), 3u);

    h.core.release_component(20, {});
    // At the release itself, not at the next rendering step.
    EXPECT_EQ(settled(), (Lines{"14 ! node 20 hosts no native component", "16 ! node 20 hosts no native component"}));
    EXPECT_EQ(deferred_call_count(h.core), 1u) << "the other component's call keeps waiting";

    h.core.render_components();
    EXPECT_EQ(settled().size(), 2u) << "nothing is answered twice";
    h.insert(1, 22);
    h.core.render_components();
    EXPECT_EQ(settled(), (Lines{"14 ! node 20 hosts no native component", "16 ! node 20 hosts no native component",
                                "15 ! t::Probe has no ref of this method's type"}));
}

TEST_F(NativeCalls, ReleasingAParkedPostLetsTheCallsBehindItRunAndSettlesNothing) {
    element::call::Posts posts;
    auto call = [] { return element::callback::JsCall(nullptr, {}, {}, false); };
    auto parked = posts.park(call());
    posts.post(call());
    EXPECT_TRUE(posts.take_calls().empty());
    run_native_op(h.core, NativeOp{15, NativeOp::Release{std::move(parked)}});
    EXPECT_EQ(posts.take_calls().size(), 2u);
    EXPECT_TRUE(settled().empty());
}

TEST_F(NativeCalls, AScriptCallInTheOperationStreamRunsThroughTheCore) {
    auto request = std::make_shared<ops::NativeCall>(module_call(16, [](ModuleCx&) -> CallResult {
        return element::call::to_js_box(std::string("hi"));
    }));
    ASSERT_TRUE(h.core.apply(ops::op::NativeCall{request}));
    // Calls the script sent after it stopped are answered with the stop.
    auto late = std::make_shared<ops::NativeCall>(module_call(17, [](ModuleCx&) -> CallResult { return {}; }));
    std::vector<ops::Op> rest;
    rest.emplace_back(ops::op::NativeCall{late});
    h.core.discard_ops(std::move(rest));
    EXPECT_EQ(settled(), (Lines{"16 = \"hi\"", "17 ! the script stopped before the call ran"}));
}

}  // namespace
}  // namespace kiv_core::core
