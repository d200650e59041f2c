#pragma once
// The script side of the fuzz targets that feed decoders with script values: a runtime with a small
// heap, a small stack and an operation budget, in which the input is evaluated as one expression.

#include "kiv-js/web/js.h"

#include <functional>
#include <string>

namespace kiv_fuzz {

inline int interrupt_after_budget(JSRuntime*, void* opaque) {
    auto* left = static_cast<int*>(opaque);
    return --*left < 0 ? 1 : 0;
}

// Evaluates `expression` and hands its value to `use` when it evaluates; whatever `use` leaves
// pending is cleared before the runtime goes.
inline void with_script_value(const std::string& expression,
                              const std::function<void(JSContext*, JSValueConst)>& use) {
    namespace js = kiv_js::web::js;
    const std::string source = "(" + expression + "\n)";
    JSRuntime* rt = JS_NewRuntime();
    JS_SetMemoryLimit(rt, 64u << 20);
    JS_SetMaxStackSize(rt, 512u << 10);
    int budget = 200000;
    JS_SetInterruptHandler(rt, interrupt_after_budget, &budget);
    JSContext* ctx = JS_NewContext(rt);
    if (js::setup(ctx)) {
        js::V value = js::V::take(ctx, JS_Eval(ctx, source.c_str(), source.size(), "<fuzz>", JS_EVAL_TYPE_GLOBAL));
        if (!value.is_exception()) use(ctx, value.get());
        JS_FreeValue(ctx, JS_GetException(ctx));
    }
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
}

}  // namespace kiv_fuzz
