#pragma once
// The application's deep-link state: the app URL that links opened with the application and the
// application itself set, and the address of the page it runs in when the platform reports one.
// One shared state per runtime: the engine and every `System` of the runtime hold the same one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::url_scheme {

class AppUrlState {
public:
    // The current app URL; none until the first accepted link or the application sets one.
    std::optional<std::string> url;
    // The address of the page the application runs in; setting the app URL stays on its origin.
    std::optional<std::string> page_base;
};

// Why the app URL changed, as the platform reports it (its kind byte).
enum class AppUrlChangeReason : uint8_t { Back = 0, Forward = 1, Address = 2 };

// One change of the app URL a component awaits: the URL and the kind byte of the report.
class AppUrlChange {
public:
    std::string url;
    uint8_t kind = 0;
    bool operator==(const AppUrlChange&) const = default;
};

}  // namespace kiv_core::url_scheme
