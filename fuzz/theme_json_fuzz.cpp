// Theme extensions read leniently from JSON text; the extended theme then parses a class string
// that uses its names.
#include "kiv-core/classes/parse.h"
#include "kiv-core/classes/theme.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto extended = kiv_core::classes::Theme::from_json_lenient(text);
    if (extended)
        (void)kiv_core::classes::parse(extended->theme,
                                       "p-4 m-2 text-primary bg-brand/50 rounded-card shadow-soft md:w-1/2 "
                                       "duration-fast ease-snappy font-display blur-soft aspect-card");
    return 0;
}
