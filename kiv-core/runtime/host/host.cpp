#include "kiv-core/runtime/host/host.h"

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/services.h"
#include "kiv-core/host_channel/errors.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_core::runtime::host {

namespace {

namespace module = element::module;
namespace task = element::task;
using element::Json;
using element::Thrown;
using element::js::JsHost;
using element::js::JsIn;
using element::js::JsKind;
using element::system::JsError;
using module::CallResult;

// A number as scripts print it.
std::string number_text(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    if (n == 0) return "0";
    return fmt::format("{}", n);
}

tl::expected<std::string, Thrown> name_arg(const JsHost& host, std::string_view label) {
    return element::class_::arg<std::string>(host, 0, label, "name");
}

// The optional arguments as JSON: undefined and null send none (null).
tl::expected<Json, Thrown> args_arg(const JsHost& host, std::string_view label) {
    const JsIn value{host, host.arg(1)};
    if (value.is_nullish()) return Json(nullptr);
    return element::class_::arg<Json>(host, 1, label, "args");
}

// The "timeout" of the options, when they give one.
tl::expected<std::optional<double>, Thrown> timeout_arg(const JsHost& host) {
    const JsIn value{host, host.arg(2)};
    if (value.is_nullish()) return std::optional<double>();
    if (value.kind() != JsKind::Object)
        return tl::unexpected(element::class_::bad_arg(
            element::value::PropError::expected_text("an object", host.describe(host.arg(2))), "host.call", "options"));
    auto field = host.field(host.arg(2), "timeout");
    if (!field) return tl::unexpected(element::class_::bad_arg(element::value::PropError(std::move(field.error())), "host.call", "options"));
    const element::js::JsOwned owned = host.own(*field);
    const JsIn timeout = owned.in();
    if (timeout.kind() == JsKind::Undefined) return std::optional<double>();
    auto number = host.number(*field);
    if (!number)
        return tl::unexpected(element::class_::bad_arg(
            element::value::PropError::expected_text("a number", host.describe(*field)).at_field("timeout"),
            "host.call", "options"));
    return std::optional<double>(*number);
}

using HostAnswer = task::Answer<tl::expected<Json, JsError>>;

// Waits for the host's answer, or for the deadline when there is one.
task::BoxFuture<CallResult> wait(std::string name, Json args, std::optional<time::Duration> limit) {
    struct State {
        std::string name;
        Json args;
        std::optional<time::Duration> limit;
        std::optional<HostAnswer> answer;
        std::optional<element::ambient::Delay> delay;
    };
    auto state = std::make_shared<State>(State{std::move(name), std::move(args), limit, std::nullopt, std::nullopt});
    return task::poll_fn<CallResult>([state](task::Context& cx) -> std::optional<CallResult> {
        if (!state->answer) {
            if (state->limit) state->delay.emplace(time::now().saturating_add(*state->limit));
            auto request = element::services::host_call(state->name, std::move(state->args));
            state->answer = std::move(request.handle);
            element::ambient::act(std::move(request.action));
        }
        if (auto answer = state->answer->poll(cx)) {
            state->answer.reset();
            if (!*answer) return CallResult(tl::unexpected(Thrown(std::move(answer->error()))));
            return CallResult(element::call::to_js_box(std::move(**answer)));
        }
        if (state->delay && state->delay->poll(cx)) {
            // The late answer has nobody to go to: the engine forgets the call once this drops it.
            state->answer.reset();
            element::ambient::act(task::Action::of(core::actions::PruneHostCalls{}));
            return CallResult(tl::unexpected(Thrown(host_channel::timed_out(state->name, *state->limit))));
        }
        return std::nullopt;
    });
}

tl::expected<module::Starter, Thrown> call(const JsHost& host) {
    auto name = name_arg(host, "host.call");
    if (!name) return tl::unexpected(std::move(name.error()));
    auto args = args_arg(host, "host.call");
    if (!args) return tl::unexpected(std::move(args.error()));
    auto timeout = timeout_arg(host);
    if (!timeout) return tl::unexpected(std::move(timeout.error()));
    if (auto checked = host_channel::check_call(*host.system().access, *name); !checked)
        return tl::unexpected(Thrown(std::move(checked.error())));
    tl::expected<std::optional<time::Duration>, JsError> limit = std::optional<time::Duration>(DEFAULT_TIMEOUT);
    if (*timeout) limit = time_limit(**timeout);
    return module::Starter([name = std::move(*name), args = std::move(*args),
                            limit = std::move(limit)]() mutable -> task::BoxFuture<CallResult> {
        if (!limit) {
            JsError error = std::move(limit.error());
            return task::poll_fn<CallResult>([error = std::move(error)](task::Context&) mutable {
                return std::optional<CallResult>(tl::unexpected(Thrown(std::move(error))));
            });
        }
        return wait(std::move(name), std::move(args), *limit);
    });
}

tl::expected<element::js::JsRaw, Thrown> post(const JsHost& host) {
    auto name = name_arg(host, "host.post");
    if (!name) return tl::unexpected(std::move(name.error()));
    auto args = args_arg(host, "host.post");
    if (!args) return tl::unexpected(std::move(args.error()));
    if (auto checked = host_channel::check_call(*host.system().access, *name); !checked)
        return tl::unexpected(Thrown(std::move(checked.error())));
    element::ambient::act(task::Action::of(core::actions::HostPost{std::move(*name), std::move(*args)}));
    return host.undefined();
}

constexpr module::ArgDecl CALL_ARGS[] = {{"name"}, {"args", module::no_type, true}, {"options", module::no_type, true}};
constexpr module::ArgDecl POST_ARGS[] = {{"name"}, {"args", module::no_type, true}};

}  // namespace

tl::expected<std::optional<time::Duration>, JsError> time_limit(double timeout_ms) {
    if (std::isnan(timeout_ms) || std::isinf(timeout_ms) || timeout_ms < 0)
        return tl::unexpected(JsError::range_error(fmt::format("kiv/host: invalid timeout {}", number_text(timeout_ms))));
    if (timeout_ms == 0) return std::optional<time::Duration>();
    const double secs = std::floor(timeout_ms / 1000);
    if (secs >= 18446744073709551616.0) return std::optional<time::Duration>();
    const double nanos = std::round((timeout_ms - secs * 1000) * 1e6);
    time::Duration limit{uint64_t(secs), uint32_t(std::min(nanos, 999'999'999.0))};
    if (time::now().saturating_add(limit) == time::Instant::max()) return std::optional<time::Duration>();
    return std::optional<time::Duration>(limit);
}

const module::Function Host::FUNCTIONS[2] = {
    {module::Task{call}, "call",
     "Calls a function of the embedding application and answers what it returns (30 s limit unless given).",
     CALL_ARGS, nullptr, {}, module::no_type, false},
    {module::Sync{post}, "post", "Sends a message to the embedding application without waiting for an answer.",
     POST_ARGS, nullptr, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::host
