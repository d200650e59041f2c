#include "kiv-core/core/actions/native_calls.h"

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/native_op.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

namespace kiv_core::core {

using element::Thrown;
using element::call::BoxedToJs;
using element::call::NativeOp;
using element::module::CallResult;
namespace task = element::task;

namespace {

// The failure of a closure that ended in a caught fatal error, as the call's error.
Thrown caught(const std::exception& failure) { return Thrown(std::string_view(failure.what())); }

// The result in the form the script side settles a call with: the native value itself, which the
// script side converts with its own host (only that host can make class instances).
tl::expected<CallAnswer, element::system::JsError> for_script(CallResult result) {
    if (!result) return tl::unexpected(result.error().error());
    // A call that answers nothing resolves its promise with undefined.
    if (!*result) return CallAnswer(NativeAnswer{});
    return CallAnswer(NativeAnswer{std::shared_ptr<element::call::ToJs>(std::move(*result))});
}

// The method calls waiting for their component's owner: one list per core, kept with its runtime.
struct DeferredCalls {
    std::shared_ptr<std::vector<NativeOp>> calls = std::make_shared<std::vector<NativeOp>>();
};

std::vector<NativeOp>& deferred(const ActionsView& core) {
    auto entered = core.comps().runtime.enter();
    const auto key = element::reactive::type_key<DeferredCalls>();
    element::reactive::Value stored = element::ambient::global_lookup(key);
    if (!stored || !stored.holds<DeferredCalls>()) {
        stored = element::reactive::make_value(DeferredCalls{});
        element::ambient::global_store(key, stored);
    }
    return *stored.as<DeferredCalls>().calls;
}

// A method call that will not run: dropping what it holds may fail, which is logged and goes no
// further.
void drop_waiting_method(NativeOp::Method& method) {
    try {
        auto dropped = std::move(method.run);
    } catch (const std::exception& failure) {
        log::error("js", "dropping a native method call failed: {}", failure.what());
    }
}

CallResult no_native_component_error(uint32_t node) {
    return tl::unexpected(Thrown(fmt::format("node {} hosts no native component", node)));
}

}  // namespace

void settle(const ActionsView& core, uint32_t id, CallResult result) {
    core.apply_action(task::Action::of(actions::Settle{id, for_script(std::move(result))}));
}

void run_native_op(const ActionsView& core, NativeOp op) {
    const uint32_t number = op.number;
    components::Components& c = core.comps();

    if (auto* module = std::get_if<NativeOp::Module>(&op.body)) {
        auto entered = c.runtime.enter();
        element::module::ModuleCx cx;
        CallResult result = element::call::to_js_nothing();
        bool completed = false;
        try {
            result = module->run(cx);
            completed = true;
        } catch (const std::exception& failure) {
            result = tl::unexpected(caught(failure));
        }
        // A call that failed midway leaves its queued actions unapplied.
        if (completed)
            for (auto& action : cx.take_actions()) core.apply_action(std::move(action));
        core.apply_actions();
        settle(core, number, std::move(result));
        return;
    }

    if (auto* async = std::get_if<NativeOp::Async>(&op.body)) {
        std::weak_ptr<task::Executor> executor = c.executor;
        // What the call answers, through the executor's action queue.
        auto answer = [executor, number](CallResult result) {
            if (number == 0) {
                if (!result)
                    log::warn("js", "an asynchronous call into native code failed: {}", result.error().message());
                return;
            }
            if (auto queue = executor.lock())
                queue->act(task::Action::of(actions::Settle{number, for_script(std::move(result))}));
        };
        task::BoxFuture<CallResult> future;
        try {
            // A start may queue actions or make signals (a clipboard write queues its command at
            // once): it runs inside the core's runtime, as the future's polls do.
            auto entered = c.runtime.enter();
            future = async->start();
        } catch (const std::exception& failure) {
            answer(tl::unexpected(caught(failure)));
            return;
        }
        task::spawn_raw(c.executor, 0,
                        task::poll_fn<task::Unit>([future = std::move(future), answer = std::move(answer)](
                                                      task::Context& cx) mutable -> std::optional<task::Unit> {
                            std::optional<CallResult> done;
                            try {
                                done = future->poll(cx);
                            } catch (const std::exception& failure) {
                                done = CallResult(tl::unexpected(caught(failure)));
                            }
                            if (!done) return std::nullopt;
                            answer(std::move(*done));
                            return task::Unit{};
                        }));
        return;
    }

    if (auto* method = std::get_if<NativeOp::Method>(&op.body)) {
        const uint32_t node = method->node;
        components::Instance* instance = c.instance(node);
        element::component::AnyInstance* native = instance ? instance->native() : nullptr;
        CallResult result = element::call::to_js_nothing();
        std::optional<std::string> failed;
        if (!native) {
            drop_waiting_method(*method);
            result = no_native_component_error(node);
        } else if (!native->owner()) {
            // Not rendered yet: the call runs once the component has an owner.
            deferred(core).push_back(std::move(op));
            return;
        } else {
            auto entered = c.runtime.enter();
            std::optional<element::component::MethodResult> answer;
            try {
                answer = native->call(std::move(method->run));
            } catch (const std::exception& failure) {
                answer = element::component::MethodResult(tl::unexpected(caught(failure)));
            }
            if (!answer) {
                result = tl::unexpected(Thrown(fmt::format("{} has no ref of this method's type", native->name())));
            } else if (!*answer) {
                failed = answer->error().message();
                result = std::move(*answer);
            } else {
                result = std::move(*answer);
            }
        }
        core.apply_actions();
        if (failed) core.component_failed(node, std::move(*failed));
        settle(core, number, std::move(result));
        return;
    }

    // What is left is a parked post being released: it goes with `op`, which lets the script call
    // queue go on behind it. Nothing is settled.
}

void run_deferred_calls(const ActionsView& core) {
    auto& waiting = deferred(core);
    if (waiting.empty()) return;
    auto calls = std::exchange(waiting, {});
    for (auto& call : calls) run_native_op(core, std::move(call));
}

size_t deferred_call_count(const ActionsView& core) { return deferred(core).size(); }

void settle_calls_of_released(const ActionsView& core, uint32_t node) {
    std::vector<NativeOp> released;
    {
        auto& waiting = deferred(core);
        if (waiting.empty()) return;
        std::vector<NativeOp> kept;
        for (auto& call : std::exchange(waiting, {})) {
            auto* method = std::get_if<NativeOp::Method>(&call.body);
            (method && method->node == node ? released : kept).push_back(std::move(call));
        }
        waiting = std::move(kept);
    }
    for (auto& call : released) {
        drop_waiting_method(std::get<NativeOp::Method>(call.body));
        settle(core, call.number, no_native_component_error(node));
    }
}

}  // namespace kiv_core::core
