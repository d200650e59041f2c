#pragma once
// Calls from native code into script functions: fire and forget (`post`), synchronous while the
// script is itself inside a call into native code (`call`), or awaited. Each call travels as a
// `JsCall` carrying its arguments as a deferred conversion, an optional reply and the target; the
// script host implements `CallbackHandle` and runs the calls.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <typeindex>
#include <variant>
#include <vector>

#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/value.h"

namespace kiv_core::element::callback {

using js::JsHost;
using js::JsIn;
using js::JsOwned;
using js::Result;

// What a failed script call reports.
struct Exception {
    std::string message;
    std::optional<std::string> stack;
    std::optional<Json> thrown_value;
};

// The message a call gets when it was dropped without running.
inline constexpr std::string_view NOT_CALLED_STOPPED = "the JS function was not called (JS stopped)";
inline constexpr std::string_view NOT_CALLED = "the JS function was not called";

// The outcome of a call: the returned value with its host, or the exception.
using Outcome = std::variant<JsIn, Exception>;

class CallbackHandle;

// One call of a held script function.
class JsCall {
public:
    using Converter = std::function<Result<std::vector<JsOwned>>(const JsHost&)>;
    using Receiver = std::function<void(Outcome)>;

    JsCall(std::shared_ptr<CallbackHandle> handle, Converter converter, Receiver receiver, bool awaits);
    JsCall(JsCall&& other) noexcept;
    JsCall& operator=(JsCall&&) noexcept;
    JsCall(const JsCall&) = delete;
    JsCall& operator=(const JsCall&) = delete;
    // A call dropped with its receiver still present answers "the JS function was not called (JS stopped)".
    ~JsCall();

    // Runs the argument conversion once; a second request gives an empty list.
    Result<std::vector<JsOwned>> args(const JsHost& host);
    // Gives the outcome to the receiver; without one the outcome is dropped.
    void reply(Outcome outcome) &&;

    const std::shared_ptr<CallbackHandle>& handle() const { return m_handle; }
    bool awaits() const { return m_awaits; }
    bool capture() const { return m_capture; }
    void set_capture(bool capture) { m_capture = capture; }
    bool has_receiver() const { return static_cast<bool>(m_receiver); }

private:
    Converter m_converter;
    Receiver m_receiver;
    std::shared_ptr<CallbackHandle> m_handle;
    bool m_awaits = false;
    bool m_capture = false;
};

// A script function held by native code; the script host implements it.
class CallbackHandle {
public:
    virtual ~CallbackHandle() = default;
    virtual std::type_index type_id() const = 0;
    virtual void call_now(JsCall call) = 0;
    virtual void post(JsCall call) = 0;
    // The held function as a new script value of the host that holds it, or none when it is gone.
    virtual std::optional<js::JsRaw> value() const = 0;
};

// "Nothing": the payload of a call without arguments, and the result of an event.
using Nothing = std::monostate;

// The argument list a payload becomes. Specialised by services for their event payloads.
template <class A, class Enable = void>
struct CallbackArgs {
    // A single value: one argument through its value encoding.
    static Result<std::vector<JsOwned>> into_js_args(const A& payload, const JsHost& host) {
        auto v = value::JsValue<A>::to_js(payload, host);
        if (!v) return tl::make_unexpected(std::move(v.error()));
        std::vector<JsOwned> out;
        out.reserve(1);
        out.push_back(std::move(*v));
        return out;
    }
};
template <>
struct CallbackArgs<Nothing> {
    static Result<std::vector<JsOwned>> into_js_args(const Nothing&, const JsHost&) { return {}; }
};
template <class... Ts>
struct CallbackArgs<std::tuple<Ts...>> {
    // Each element in order; on a failure the values made so far are released.
    static Result<std::vector<JsOwned>> into_js_args(const std::tuple<Ts...>& payload, const JsHost& host) {
        std::vector<JsOwned> out;
        out.reserve(sizeof...(Ts));
        std::optional<std::string> error;
        std::apply(
            [&](const auto&... items) {
                auto one = [&](const auto& item) {
                    if (error) return;
                    auto v = value::JsValue<std::decay_t<decltype(item)>>::to_js(item, host);
                    if (!v)
                        error = std::move(v.error());
                    else
                        out.push_back(std::move(*v));
                };
                (one(items), ...);
            },
            payload);
        if (error) return tl::make_unexpected(std::move(*error));
        return out;
    }
};

namespace detail {
// Decodes the result of a call as R: any value for nothing.
template <class R>
value::Decoded<R> decode_result(JsIn value) {
    if constexpr (std::is_same_v<R, Nothing>) {
        return Nothing{};
    } else {
        return value::JsValue<R>::from_js(value);
    }
}
}  // namespace detail

// A held script function, typed by its argument payload A and result R. Copies share the handle.
template <class A, class R = Nothing>
class Callback {
public:
    explicit Callback(std::shared_ptr<CallbackHandle> handle) : m_handle(std::move(handle)) {}

    // Fire and forget: the result is ignored and an exception is the script host's to report.
    void post(A payload) const {
        m_handle->post(JsCall(m_handle, converter(std::move(payload)), nullptr, false));
    }

    // Runs the function at once; only valid while the script is inside a synchronous call into
    // native code (the script host stops any other use).
    tl::expected<R, Exception> call(A payload) const {
        auto slot = std::make_shared<std::optional<tl::expected<R, Exception>>>();
        JsCall::Receiver receiver = [slot](Outcome outcome) {
            if (auto* value = std::get_if<JsIn>(&outcome)) {
                auto decoded = detail::decode_result<R>(*value);
                if (decoded)
                    *slot = tl::expected<R, Exception>(std::move(*decoded));
                else
                    *slot = tl::make_unexpected(Exception{decoded.error().message(), {}, {}});
            } else {
                *slot = tl::make_unexpected(std::move(std::get<Exception>(outcome)));
            }
        };
        m_handle->call_now(JsCall(m_handle, converter(std::move(payload)), std::move(receiver), false));
        if (!*slot) return tl::make_unexpected(Exception{std::string(NOT_CALLED), {}, {}});
        return std::move(**slot);
    }

    // Posts the call and gives an answer that the reply settles: R, or the failure's message (a
    // call dropped unrun answers "the JS function was not called (JS stopped)").
    task::Answer<tl::expected<R, std::string>> call_async(A payload) const {
        task::Answer<tl::expected<R, std::string>> answer;
        auto cell = answer.cell();
        JsCall::Receiver receiver = [cell](Outcome outcome) {
            if (auto* value = std::get_if<JsIn>(&outcome)) {
                auto decoded = detail::decode_result<R>(*value);
                if (decoded)
                    cell->deliver(tl::expected<R, std::string>(std::move(*decoded)));
                else
                    cell->deliver(tl::make_unexpected(decoded.error().message()));
            } else {
                cell->deliver(tl::make_unexpected(std::move(std::get<Exception>(outcome).message)));
            }
        };
        m_handle->post(JsCall(m_handle, converter(std::move(payload)), std::move(receiver), true));
        return answer;
    }

    const std::shared_ptr<CallbackHandle>& handle() const { return m_handle; }

    // Decodes a script function: the host's callback handle, or "expected a function, got …".
    static value::Decoded<Callback> from_js(JsIn value) {
        auto handle = value.host.callback(value.raw);
        if (!handle) return tl::make_unexpected(value.expected("a function"));
        return Callback(std::move(handle));
    }

private:
    static JsCall::Converter converter(A payload) {
        return [payload = std::move(payload)](const JsHost& host) {
            return CallbackArgs<A>::into_js_args(payload, host);
        };
    }
    std::shared_ptr<CallbackHandle> m_handle;
};

}  // namespace kiv_core::element::callback

namespace kiv_core::element::value {
template <class A, class R>
struct JsValue<callback::Callback<A, R>> {
    static Decoded<callback::Callback<A, R>> from_js(JsIn v) { return callback::Callback<A, R>::from_js(v); }
};
}  // namespace kiv_core::element::value
