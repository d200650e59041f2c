// Props and node methods as scripts hand them to the element store: the first byte picks the
// element kind (or none), the text up to the first newline is the prop or method name, and the rest
// is evaluated as one script expression under a small heap and an operation budget. The value is
// decoded as that prop and as that command; each must answer, warn or fail with a pending
// exception, never crash or run away.
#include "kiv-core/ops/tag.h"
#include "kiv-js/protocol/command.h"
#include "kiv-js/protocol/prop.h"
#include "fuzz/script_value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace protocol = kiv_js::protocol;
    if (size < 2) return 0;
    // One of the element kinds the store makes, or a node without one.
    const uint8_t pick = data[0] % (kiv_core::ops::TAG_COUNT + 1);
    const uint8_t tag = pick < kiv_core::ops::TAG_COUNT ? pick : kiv_core::ops::NO_TAG;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t line = rest.find('\n');
    if (line == std::string_view::npos) return 0;
    const std::string_view name = rest.substr(0, line);
    kiv_fuzz::with_script_value(std::string(rest.substr(line + 1)), [&](JSContext* ctx, JSValueConst value) {
        protocol::Warnings warnings;
        (void)protocol::decode_prop(ctx, 2, tag, name, value, warnings);
        JS_FreeValue(ctx, JS_GetException(ctx));
        (void)protocol::decode_command(ctx, name, value);
        JS_FreeValue(ctx, JS_GetException(ctx));
        (void)protocol::web_input(ctx, value);
    });
    return 0;
}
