// The URL setters on a URL parsed against a base. Lines: a base, a text parsed against it, then a
// setter (its first byte chooses which) with its value. Whatever a setter leaves must read back
// from its own serialisation as the same URL, and a refused href must leave the URL unchanged.
#include "kiv-core/url/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view next_line(std::string_view& rest) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view base_text = next_line(rest);
    const std::string_view input = next_line(rest);
    if (rest.empty()) return 0;
    const unsigned choice = static_cast<unsigned char>(rest[0]) % 10;
    const std::string_view value = rest.substr(1);

    auto base = kiv_core::url::parse(base_text);
    auto url = kiv_core::url::parse(input, base ? &*base : nullptr);
    if (!url) return 0;
    const std::string before = url->href();
    namespace u = kiv_core::url;
    switch (choice) {
    case 0:
        if (!u::set_href(*url, value) && url->href() != before) std::abort();
        break;
    case 1: u::set_protocol(*url, value); break;
    case 2: u::set_username(*url, value); break;
    case 3: u::set_password(*url, value); break;
    case 4: u::set_host(*url, value); break;
    case 5: u::set_hostname(*url, value); break;
    case 6: u::set_port(*url, value); break;
    case 7: u::set_pathname(*url, value); break;
    case 8: u::set_search(*url, value); break;
    default: u::set_hash(*url, value); break;
    }
    const std::string href = url->href();
    auto again = u::parse(href);
    if (!again || again->href() != href) std::abort();
    return 0;
}
