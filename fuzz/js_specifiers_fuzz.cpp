// Module specifiers as bundles write them: the first line is the importing module's name, the rest
// the specifier. Resolution never fails, leaves bare specifiers alone and never grows a specifier
// by more than the base's directory; the chunk-id rule judges the same text without fault.
#include "kiv-js/chunks/chunks.h"
#include "kiv-js/modules/loader.h"
#include "kiv-js/standard/standard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    const size_t newline = whole.find('\n');
    const std::string_view base = newline == std::string_view::npos ? std::string_view() : whole.substr(0, newline);
    const std::string_view specifier = newline == std::string_view::npos ? whole : whole.substr(newline + 1);

    const std::string resolved = kiv_js::modules::resolve(base, specifier);
    if (kiv_js::standard::normalize(specifier)) {
        if (resolved != specifier) std::abort();
    } else if (specifier.empty() || specifier.front() != '.') {
        if (resolved != specifier) std::abort();
    } else if (resolved.size() > base.size() + specifier.size() + 1) {
        std::abort();
    }
    const bool chunk = kiv_js::chunks::valid_chunk_id(specifier);
    if (chunk && (specifier.size() < 4 || specifier.front() == '.' || specifier.find('/') != std::string_view::npos))
        std::abort();
    return 0;
}
