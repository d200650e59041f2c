#include "kiv-js/components/components.h"

#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/ops/evaluate_reply.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/web/js.h"

#include <cmath>
#include <optional>
#include <string>

namespace kiv_js::components {

namespace {

namespace wjs = kiv_js::web::js;
using kiv_core::element::system::JsError;

classes::Classes* pending_table(JSContext* ctx) {
    classes::Classes* table = classes::of(ctx);
    if (!table) JS_ThrowInternalError(ctx, "native classes are not installed in this context");
    return table;
}

// Queues a command that the engine answers under a new call id, then files its promise.
JSValue answered_command(JSContext* ctx, uint32_t node, kiv_core::ops::Command (*command)(uint32_t call)) {
    classes::Classes* table = pending_table(ctx);
    if (!table) return JS_EXCEPTION;
    const uint32_t id = table->take_call_id();
    if (!classes::push_op(ctx, kiv_core::ops::op::Command{command(id), node})) return JS_EXCEPTION;
    return table->file_call(ctx, id);
}

// Rejects the call's promise with the error through the answer path, so the promise settles the
// way every engine answer does.
void reject_call(JSContext* ctx, uint32_t id, JsError error) {
    classes::settle(ctx, kiv_core::core::CallSettle{id, tl::unexpected(std::move(error))});
}

// The evaluation's time limit in milliseconds, or the error that rejects it; `interrupted` is set
// when the VM's own interruption stopped the read (it stays pending).
tl::expected<uint32_t, JsError> timeout_of(JSContext* ctx, JSValueConst options, bool& interrupted) {
    if (JS_IsUndefined(options)) return DEFAULT_EVALUATION_MS;
    if (!JS_IsObject(options)) return tl::unexpected(JsError::type_error("evaluate's options must be an object"));
    JSValue timeout = JS_GetPropertyStr(ctx, options, "timeout");
    if (JS_IsException(timeout)) {
        wjs::V reason = wjs::take_exception(ctx);
        if (wjs::is_uncatchable(ctx, reason.get())) {
            JS_Throw(ctx, reason.release());
            interrupted = true;
            return tl::unexpected(JsError::error("interrupted"));
        }
        return tl::unexpected(JsError::type_error("evaluate's timeout could not be read"));
    }
    wjs::V held = wjs::V::take(ctx, timeout);
    if (JS_IsUndefined(timeout)) return DEFAULT_EVALUATION_MS;
    if (!JS_IsNumber(timeout)) return tl::unexpected(JsError::type_error("evaluate's timeout must be a number"));
    double ms = 0;
    JS_ToFloat64(ctx, &ms, timeout);
    if (!(ms > 0) || !std::isfinite(ms) || ms > MAX_EVALUATION_MS)
        return tl::unexpected(JsError::range_error("evaluate's timeout must be a positive number of milliseconds"));
    // Part of a millisecond still waits: a limit is never rounded down to nothing.
    return uint32_t(std::ceil(ms));
}

}  // namespace

JSValue measure(JSContext* ctx, uint32_t node) {
    return answered_command(ctx, node, [](uint32_t call) { return kiv_core::ops::Command(kiv_core::ops::command::Measure{call}); });
}

JSValue measure_scroll_position(JSContext* ctx, uint32_t node) {
    return answered_command(ctx, node, [](uint32_t call) {
        return kiv_core::ops::Command(kiv_core::ops::command::MeasureScrollPosition{call});
    });
}

JSValue evaluate(JSContext* ctx, bool is_node, uint32_t node, JSValueConst script, JSValueConst options) {
    classes::Classes* table = pending_table(ctx);
    if (!table) return JS_EXCEPTION;
    // The promise is filed first: from here on every failure rejects it.
    const uint32_t id = table->take_call_id();
    JSValue promise = table->file_call(ctx, id);
    if (JS_IsException(promise)) return JS_EXCEPTION;
    auto failed = [&](JsError error) {
        reject_call(ctx, id, std::move(error));
        return promise;
    };
    if (!JS_IsString(script)) return failed(JsError::type_error("evaluate expects a script string"));
    bool interrupted = false;
    auto timeout = timeout_of(ctx, options, interrupted);
    if (!timeout) {
        if (interrupted) {
            // The VM is being interrupted: the call ends with it and the entry goes.
            table->calls.erase(id);
            JS_FreeValue(ctx, promise);
            return JS_EXCEPTION;
        }
        return failed(std::move(timeout.error()));
    }
    if (!is_node) return failed(JsError::type_error("kiv: not a node"));
    auto text = wjs::to_string(ctx, script);
    if (!text) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return failed(JsError::type_error("evaluate expects a script string"));
    }
    auto reply = std::make_shared<kiv_core::ops::EvaluateReply>(id);
    if (!classes::push_op(ctx, kiv_core::ops::op::Evaluate{node, *timeout, std::move(*text), std::move(reply)})) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return failed(JsError::error("the engine stopped before evaluating"));
    }
    return promise;
}

}  // namespace kiv_js::components
