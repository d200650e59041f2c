// Utility class strings through the class engine: parsed once, then served from its cache.
#include "kiv-core/classes/engine.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kiv_core::classes::ClassEngine engine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = engine.get(text);
    auto again = engine.get(text);
    if (first.list != again.list) __builtin_trap();  // a second lookup is a cache hit
    return 0;
}
