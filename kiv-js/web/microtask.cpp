#include "kiv-js/web/microtask.h"

namespace kiv_js::web::microtask {

namespace {

// The queued job: the callback runs with no `this` and no arguments; what it throws is the job's
// failure, which the host reports as an uncaught error without holding up the jobs behind it.
JSValue microtask_run(JSContext* ctx, int argc, JSValueConst* argv) {
    if (argc < 1) return JS_UNDEFINED;
    JSValue out = JS_Call(ctx, argv[0], JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(out)) return JS_EXCEPTION;
    JS_FreeValue(ctx, out);
    return JS_UNDEFINED;
}

JSValue microtask_queue(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    JSValueConst callback = argc > 0 ? argv[0] : JS_UNDEFINED;
    if (!JS_IsFunction(ctx, callback))
        return js::type_error(ctx, "queueMicrotask: callback must be a function"), JS_EXCEPTION;
    if (JS_EnqueueJob(ctx, microtask_run, 1, &callback) < 0) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

}  // namespace

js::Result<void> install(JSContext* ctx, JSValueConst global) {
    js::V function =
        js::V::take(ctx, JS_NewCFunction2(ctx, microtask_queue, "queueMicrotask", 1, JS_CFUNC_generic, 0));
    if (function.is_exception()) return js::thrown();
    if (JS_DefinePropertyValueStr(ctx, global, "queueMicrotask", function.release(),
                                  JS_PROP_C_W_E | JS_PROP_THROW) < 0)
        return js::thrown();
    return {};
}

}  // namespace kiv_js::web::microtask
