#include "kiv-js/sandbox/stack.h"

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::sandbox {

namespace {

JSValue stack_probe_body(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

bool stack_room(JSContext* ctx) {
    // The engine keeps its limit to itself, but measures it on every call of a native function,
    // from that function's own frame: calling one that does nothing asks the engine's own question
    // from here, and an answer of no comes as the engine's own error.
    JSValue probe = JS_NewCFunction(ctx, stack_probe_body, "stack", 0);
    if (JS_IsException(probe)) return false;
    JSValue result = JS_Call(ctx, probe, JS_UNDEFINED, 0, nullptr);
    JS_FreeValue(ctx, probe);
    if (JS_IsException(result)) return false;
    JS_FreeValue(ctx, result);
    return true;
}

}  // namespace kiv_js::sandbox
