#pragma once
// What the engine's network needs of the application's capability rules and of their URL rules. The
// capability model implements it; until it is wired in, the engine is handed an implementation.

#include <optional>
#include <string>
#include <string_view>

namespace kiv_engine {

class AccessRules {
public:
    virtual ~AccessRules();
    // True when the rules grant everything: requests then start unchecked.
    virtual bool is_unrestricted() const = 0;
    // The URL in normalised form when the network grants allow `method` on it, else none.
    virtual std::optional<std::string> http_url(std::string_view method, std::string_view url) const = 0;
    // Whether the network grants allow `method` on `url`.
    virtual bool allows_http(std::string_view method, std::string_view url) const = 0;
    // The URL's host (an IPv6 host in brackets), or none when the URL does not parse.
    virtual std::optional<std::string> host_of(std::string_view url) const = 0;
    // `reference` resolved against the URL `base`.
    virtual std::string resolve_reference(std::string_view base, std::string_view reference) const = 0;
};

}  // namespace kiv_engine
