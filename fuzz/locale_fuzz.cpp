// Locale identifiers, preferred-language lists, time-zone names and the regional keywords the
// desktop reports, read into the environment's fixed-size values.
#include "kiv-core/platform/locale.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_core::platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto locale = Locale::parse(text)) {
        (void)locale->language();
        (void)locale->region();
        (void)Languages().preferring(*locale);
    }
    // The same bytes as a list of tags, one a line.
    std::vector<std::string_view> lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (auto languages = Languages::parse(lines))
        for (const Locale& l : *languages) (void)languages->preferring(l);
    if (auto zone = TimeZone::parse(text)) (void)zone->as_str();
    (void)is_posix_rule(text);
    const LocaleSettings settings = LocaleSettings::parse(text);
    (void)settings.languages.as_slice();
    (void)hour_cycle_of_pattern(text);
    return 0;
}
