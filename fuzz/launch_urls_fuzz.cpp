// Links opened with the application: a launch's arguments (NUL-separated in the input, the first
// being the program) become the URLs it was asked to open, and each then goes through the engine's
// checks of an opened link, as it does on a first launch; the arguments themselves go through the
// same checks as URLs a second launch hands over the session bus, which reach the running instance
// unfiltered. Nothing is kept past its queue's bound, a kept link is in a claimed scheme and a kept
// file is an absolute path.
#include "kiv-core/core/actions/url_schemes.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/app/options.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The kind byte of a link opened with the application, as the platform reports it.
constexpr uint8_t LAUNCH_URLS_OPENED = 255;

void launch_urls_take(kiv_core::core::events::EventState& ev, const std::string& url) {
    namespace events = kiv_core::core::events;
    events::take_reported_url(ev, url, false, false, LAUNCH_URLS_OPENED);
    // The page address a web platform reports, through its own check.
    events::take_reported_url(ev, url, true, true, 2);
}

}  // namespace

// Every refused link is logged as a warning: thousands a second would flood the system log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kiv_core::log::set_max_level(kiv_core::log::Level::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace events = kiv_core::core::events;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments{"tidings"};
    while (!text.empty()) {
        const size_t end = std::min(text.find('\0'), text.size());
        arguments.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    const auto urls = kiv_platform_macos::app::launch_urls(arguments, "/kiv-launch-fuzz/cwd");
    if (urls.size() > kiv_platform_macos::app::MAX_LAUNCH_URLS) std::abort();

    events::EventState ev;
    events::set_url_schemes(ev, {"Tidings", "feed", "file"});
    for (const std::string& url : urls) launch_urls_take(ev, url);
    for (size_t i = 1; i < arguments.size(); ++i) launch_urls_take(ev, arguments[i]);

    if (ev.links.items.size() > 16 || ev.files.size() > 64) std::abort();
    for (const std::string& link : ev.links.items) {
        const size_t colon = link.find(':');
        std::string scheme(link.substr(0, colon));
        for (char& c : scheme) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (colon == std::string::npos || (scheme != "tidings" && scheme != "feed")) std::abort();
    }
    for (const std::string& file : ev.files)
        if (file.empty() || file.front() != '/' || file.find('\0') != std::string::npos) std::abort();
    return 0;
}
