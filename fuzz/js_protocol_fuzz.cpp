// Script values as the decoders of the native-op protocol meet them: the input is evaluated as one
// script expression under a small heap and an operation budget, and the value it gives is converted
// to JSON, decoded as a style, as an animation operation record, as an easing and as a motion
// description. Whatever the value is (getters that throw, proxies, huge or deep arrays), each must
// answer or fail with a pending exception, never crash or run away.
#include "kiv-js/protocol/animation.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/protocol/style.h"
#include "kiv-js/web/js.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int interrupt_after_budget(JSRuntime*, void* opaque) {
    auto* left = static_cast<int*>(opaque);
    return --*left < 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace js = kiv_js::web::js;
    namespace protocol = kiv_js::protocol;
    const std::string source = "(" + std::string(reinterpret_cast<const char*>(data), size) + "\n)";

    JSRuntime* rt = JS_NewRuntime();
    JS_SetMemoryLimit(rt, 64u << 20);
    JS_SetMaxStackSize(rt, 512u << 10);
    int budget = 200000;
    JS_SetInterruptHandler(rt, interrupt_after_budget, &budget);
    JSContext* ctx = JS_NewContext(rt);
    if (js::setup(ctx)) {
        js::V value = js::V::take(ctx, JS_Eval(ctx, source.c_str(), source.size(), "<fuzz>", JS_EVAL_TYPE_GLOBAL));
        if (!value.is_exception()) {
            const auto settle = [&] { JS_FreeValue(ctx, JS_GetException(ctx)); };
            (void)protocol::json(ctx, value.get());
            settle();
            protocol::Warnings warnings;
            (void)protocol::style_declarations(ctx, value.get(), warnings);
            settle();
            (void)protocol::decode_animation_op(ctx, value.get());
            settle();
            (void)protocol::easing(ctx, value.get());
            settle();
            (void)protocol::motion_start(ctx, value.get());
            settle();
            (void)protocol::truthy(ctx, value.get());
        }
        JS_FreeValue(ctx, JS_GetException(ctx));
    }
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    return 0;
}
