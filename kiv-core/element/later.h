#pragma once
// A deferred answer of a service function: the script receives a promise that the answer settles.
// A `Later<T>` is inert until its answer future is first polled; dropping it (or its start action,
// or the answer future) before it finished drops the work's pending state and answers nothing.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>

#include "kiv-core/element/call.h"
#include "kiv-core/element/module.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/element/thrown.h"
#include "kiv-core/fatal.h"

namespace kiv_core::element::system {

template <class T>
class Later {
public:
    using Outcome = tl::expected<T, JsError>;
    explicit Later(task::BoxFuture<Outcome> future) : m_future(std::move(future)) {}

    // The answer future: the value boxed as its script conversion, or the error as a `Thrown`.
    task::BoxFuture<module::CallResult> into_future() && {
        return std::make_unique<Answering>(std::move(m_future));
    }

private:
    class Answering final : public task::Future<module::CallResult> {
    public:
        explicit Answering(task::BoxFuture<Outcome> inner) : m_inner(std::move(inner)) {}
        std::optional<module::CallResult> poll(task::Context& cx) override {
            if (m_state == State::Finished) fatal("A deferred answer was polled after it finished.");
            if (m_state == State::Failed) fatal("A deferred answer was polled again after its poll failed.");
            m_state = State::Failed;  // stays so when the inner poll raises a fatal error
            std::optional<Outcome> ready = m_inner->poll(cx);
            if (!ready) {
                m_state = State::Waiting;
                return std::nullopt;
            }
            m_inner.reset();
            m_state = State::Finished;
            if (!*ready) return module::CallResult(tl::make_unexpected(Thrown(std::move(ready->error()))));
            if constexpr (std::is_same_v<T, task::Unit>)
                return module::CallResult(call::to_js_nothing());
            else
                return module::CallResult(call::to_js_box(std::move(**ready)));
        }

    private:
        enum class State : uint8_t { NotStarted, Waiting, Finished, Failed };
        task::BoxFuture<Outcome> m_inner;
        State m_state = State::NotStarted;
    };

    task::BoxFuture<Outcome> m_future;
};

// The start action of a deferred answer: nothing runs before it is called.
template <class T>
module::Starter start(Later<T> later) {
    auto cell = std::make_shared<std::optional<Later<T>>>(std::move(later));
    return module::Starter([cell]() -> task::BoxFuture<module::CallResult> {
        if (!*cell) fatal("A start action was called twice.");
        Later<T> taken = std::move(**cell);
        cell->reset();
        return std::move(taken).into_future();
    });
}

// The result conversion of an asynchronous function: a `Later` becomes its start action, an error
// before it existed a `Thrown` of the same form.
template <class T>
tl::expected<module::Starter, Thrown> start_result(tl::expected<Later<T>, JsError> result) {
    if (!result) return tl::make_unexpected(Thrown(std::move(result.error())));
    return start(std::move(*result));
}

// The next call number: increments, wraps from the largest value to 1, never gives 0.
inline uint32_t next_call_number(uint32_t previous) { return previous == UINT32_MAX ? 1 : previous + 1; }

}  // namespace kiv_core::element::system
