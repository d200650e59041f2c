// Form text as a query or a form body brings it: the pairs parsed from any bytes are well-formed
// UTF-8, and written back they parse to the same pairs.
#include "kiv-core/text/unicode.h"
#include "kiv-core/url/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kiv_core::url::FormList pairs = kiv_core::url::parse_form(text);
    for (const auto& [name, value] : pairs)
        if (!kiv_core::text::is_valid_utf8(name) || !kiv_core::text::is_valid_utf8(value)) std::abort();
    if (kiv_core::url::parse_form(kiv_core::url::serialize_form(pairs)) != pairs) std::abort();
    return 0;
}
