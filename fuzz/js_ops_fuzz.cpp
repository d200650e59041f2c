// Props and node methods as scripts hand them to the element store: the first byte picks the
// element kind (or none), the text up to the first newline is the prop or method name, and the rest
// is evaluated as one script expression under a small heap and an operation budget. The value is
// decoded as that prop and as that command; each must answer, warn or fail with a pending
// exception, never crash or run away.
#include "kiv-core/ops/tag.h"
#include "kiv-js/protocol/command.h"
#include "kiv-js/protocol/prop.h"
#include "kiv-js/web/js.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

int interrupt_js_ops(JSRuntime*, void* opaque) {
    auto* left = static_cast<int*>(opaque);
    return --*left < 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace js = kiv_js::web::js;
    namespace protocol = kiv_js::protocol;
    if (size < 2) return 0;
    // One of the element kinds the store makes, or a node without one.
    const uint8_t pick = data[0] % (kiv_core::ops::TAG_COUNT + 1);
    const uint8_t tag = pick < kiv_core::ops::TAG_COUNT ? pick : kiv_core::ops::NO_TAG;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t line = rest.find('\n');
    if (line == std::string_view::npos) return 0;
    const std::string_view name = rest.substr(0, line);
    const std::string source = "(" + std::string(rest.substr(line + 1)) + "\n)";

    JSRuntime* rt = JS_NewRuntime();
    JS_SetMemoryLimit(rt, 64u << 20);
    JS_SetMaxStackSize(rt, 512u << 10);
    int budget = 200000;
    JS_SetInterruptHandler(rt, interrupt_js_ops, &budget);
    JSContext* ctx = JS_NewContext(rt);
    if (js::setup(ctx)) {
        js::V value = js::V::take(ctx, JS_Eval(ctx, source.c_str(), source.size(), "<fuzz>", JS_EVAL_TYPE_GLOBAL));
        if (!value.is_exception()) {
            protocol::Warnings warnings;
            (void)protocol::decode_prop(ctx, 2, tag, name, value.get(), warnings);
            JS_FreeValue(ctx, JS_GetException(ctx));
            (void)protocol::decode_command(ctx, name, value.get());
            JS_FreeValue(ctx, JS_GetException(ctx));
            (void)protocol::web_input(ctx, value.get());
            JS_FreeValue(ctx, JS_GetException(ctx));
        }
        JS_FreeValue(ctx, JS_GetException(ctx));
    }
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
    return 0;
}
