// Script values as the decoders of the native-op protocol meet them: the input is evaluated as one
// script expression under a small heap and an operation budget, and the value it gives is converted
// to JSON, decoded as a style, as an animation operation record, as an easing and as a motion
// description. Whatever the value is (getters that throw, proxies, huge or deep arrays), each must
// answer or fail with a pending exception, never crash or run away.
#include "kiv-js/protocol/animation.h"
#include "kiv-js/protocol/read.h"
#include "kiv-js/protocol/style.h"
#include "fuzz/script_value.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace protocol = kiv_js::protocol;
    kiv_fuzz::with_script_value(std::string(reinterpret_cast<const char*>(data), size), [](JSContext* ctx, JSValueConst value) {
        const auto settle = [&] { JS_FreeValue(ctx, JS_GetException(ctx)); };
        (void)protocol::json(ctx, value);
        settle();
        protocol::Warnings warnings;
        (void)protocol::style_declarations(ctx, value, warnings);
        settle();
        (void)protocol::decode_animation_op(ctx, value);
        settle();
        (void)protocol::easing(ctx, value);
        settle();
        (void)protocol::motion_start(ctx, value);
        settle();
        (void)protocol::truthy(ctx, value);
    });
    return 0;
}
