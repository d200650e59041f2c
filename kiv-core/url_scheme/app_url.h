#pragma once
// The application's deep-link state: the app URL that links opened with the application and the
// application itself set, and the address of the page it runs in when the platform reports one.
// One shared state per runtime: the engine and every `System` of the runtime hold the same one.

#include <optional>
#include <string>

namespace kiv_core::url_scheme {

class AppUrlState {
public:
    // The current app URL; none until the first accepted link or the application sets one.
    std::optional<std::string> url;
    // The address of the page the application runs in; setting the app URL stays on its origin.
    std::optional<std::string> page_base;
};

}  // namespace kiv_core::url_scheme
