// Theme documents read leniently from JSON text, by both readers: the utility classes' theme
// extensions, whose extended theme then parses a class string that uses its names, and the component
// library's design tokens, whose var() references may form cycles and long chains.
#include "kiv-base/theme/theme.h"
#include "kiv-core/classes/parse.h"
#include "kiv-core/classes/theme.h"
#include "kiv-core/element/tokens.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto extended = kiv_core::classes::Theme::from_json_lenient(text);
    if (extended)
        (void)kiv_core::classes::parse(extended->theme,
                                       "p-4 m-2 text-primary bg-brand/50 rounded-card shadow-soft md:w-1/2 "
                                       "duration-fast ease-snappy font-display blur-soft aspect-card");

    auto tokens = kiv_base::theme::read_tokens(text);
    if (tokens) {
        // Applying adds or replaces tokens, never removes the defaults.
        if (tokens->first.colors().size() < kiv_base::theme::COLOR_COUNT) std::abort();
        for (const std::string& warning : tokens->second) {
            if (warning.empty()) std::abort();
        }
    } else if (!tokens.error().starts_with("not JSON: ")) {
        std::abort();
    }
    return 0;
}
