#pragma once
// The access policy of the requests the engine starts: the refusal that names the grant to add, and
// the redirect step that checks every hop of a request the engine follows itself.

#include "kiv-core/access/access.h"
#include "kiv-core/platform/http.h"
#include "kiv-engine/net/access_rules.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv_engine {

// An application's capability policy: the capabilities it was granted (none: it declared none and
// gets everything an undeclared application gets) and the optional narrowing layer that must also
// grant every request.
struct Policy {
    std::optional<kiv_core::access::Capabilities> capabilities;
    std::optional<kiv_core::access::Capabilities> narrowing;

    std::shared_ptr<const kiv_core::access::Access> access() const;
};

// The engine's request rules over an application's capability rules: what the network pump and
// the image loader check every request and every redirect hop with.
std::shared_ptr<const AccessRules> request_rules(std::shared_ptr<const kiv_core::access::Access> access);

}  // namespace kiv_engine

namespace kiv_engine::access {

using kiv_core::platform::HttpHead;
using kiv_core::platform::HttpRequest;

// A request the capabilities do not grant.
struct Refused {
    std::string message;
    std::string url;
    bool operator==(const Refused&) const = default;
};

// A request whose redirects the engine follows itself, with the number followed so far.
struct Hop {
    HttpRequest request;
    uint32_t redirects = 0;
};

constexpr uint32_t MAX_REDIRECTS = 20;

// What a response head of a hop means.
struct PassOn {
    HttpHead head;
};
struct Error {
    std::string message;
};
struct Follow {
    HttpRequest request;
};
using Next = std::variant<PassOn, Error, Refused, Follow>;

// The copy of a request that goes to the network while the engine follows redirects: a streamed
// body is marked without data, and the network is told not to follow redirects itself.
HttpRequest hop(const HttpRequest& request);

// Decides what a head means for the request in `state`; a followed redirect updates `state`.
Next next(const AccessRules& rules, Hop& state, const HttpHead& head);

// The refusal of `method` on `url`, with the advice that names the grant to add.
Refused refused(const AccessRules& rules, std::string_view method, std::string_view url);

// The first header named `name`, compared without regard to ASCII case.
const std::string* header(const kiv_core::platform::Headers& headers, std::string_view name);

}  // namespace kiv_engine::access
