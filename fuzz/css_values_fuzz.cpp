// Every style key's value reader on one text: style strings reach them from scripts and JSON.
#include "kiv-core/style/keys.h"
#include "kiv-core/style/parse.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using namespace kiv_core::style;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int k = 0; k < STYLE_KEY_COUNT; ++k) (void)parse_value(StyleKey(k), StyleValue::str(text));
    // The first four bytes as a number, for the keys' numeric readers.
    if (size >= sizeof(float)) {
        float n;
        std::memcpy(&n, data, sizeof n);
        for (int k = 0; k < STYLE_KEY_COUNT; ++k) (void)parse_value(StyleKey(k), StyleValue::num(n));
    }
    return 0;
}
