// The URL parser and the link hint built on it. The first line is a base URL, the rest the text
// parsed on its own and against that base; the first byte also sets the hint's budget. A URL that
// parses must read back from its own serialisation as the same URL.
#include "kiv-core/open_url/open_url.h"
#include "kiv-core/url/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void round_trips(const kiv_core::url::Url& url) {
    const std::string href = url.href();
    auto again = kiv_core::url::parse(href);
    if (!again || again->href() != href) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    const size_t first = whole.find('\n');
    const std::string_view base_text = whole.substr(0, first);
    const std::string_view text = first == std::string_view::npos ? whole : whole.substr(first + 1);

    auto base = kiv_core::url::parse(base_text);
    if (base) round_trips(*base);
    if (auto url = kiv_core::url::parse(text)) round_trips(*url);
    if (base) {
        if (auto url = kiv_core::url::parse(text, &*base)) round_trips(*url);
    }
    const size_t budget = size ? data[0] % 96 : 64;
    (void)kiv_core::open_url::hint_url(text, budget);
    (void)kiv_core::open_url::check_url(text);
    return 0;
}
