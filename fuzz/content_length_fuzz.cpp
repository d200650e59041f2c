// The "content-length" value a release server sends with the updater's download: an unsigned
// decimal, optionally after "+", or nothing. A value read is the number the digits write.
#include "kiv-engine/updater/updater_over_network.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto total = kiv_engine::parse_content_length(text);
    if (!total) return 0;
    if (text.starts_with('+')) text.remove_prefix(1);
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (std::to_string(*total) != text) std::abort();
    return 0;
}
