#include "kiv-engine/net/policy.h"

#include "kiv-core/access/url.h"

#include <fmt/core.h>

#include <algorithm>

namespace kiv_engine {

AccessRules::~AccessRules() = default;

namespace {

class CapabilityRequestRules final : public AccessRules {
public:
    explicit CapabilityRequestRules(std::shared_ptr<const kiv_core::access::Access> access)
        : m_access(std::move(access)) {}
    bool is_unrestricted() const override { return m_access->is_unrestricted(); }
    std::optional<std::string> http_url(std::string_view method, std::string_view url) const override {
        return m_access->http_url(method, url);
    }
    bool allows_http(std::string_view method, std::string_view url) const override {
        return m_access->allows_http(method, url);
    }
    std::optional<std::string> host_of(std::string_view url) const override {
        if (auto parts = kiv_core::access::parse_url(url)) return parts->host;
        return std::nullopt;
    }
    std::string resolve_reference(std::string_view base, std::string_view reference) const override {
        return kiv_core::access::resolve_reference(base, reference);
    }

private:
    std::shared_ptr<const kiv_core::access::Access> m_access;
};

}  // namespace

std::shared_ptr<const kiv_core::access::Access> Policy::access() const {
    return std::make_shared<const kiv_core::access::Access>(
        capabilities.value_or(kiv_core::access::Capabilities::all()), narrowing);
}

std::shared_ptr<const AccessRules> request_rules(std::shared_ptr<const kiv_core::access::Access> access) {
    if (!access) access = kiv_core::access::Access::all();
    return std::make_shared<const CapabilityRequestRules>(std::move(access));
}

}  // namespace kiv_engine

namespace kiv_engine::access {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool is_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool redirect_to_web(std::string_view url) {
    const auto scheme = kiv_core::access::scheme_of(url);
    return scheme && (equals_ignoring_case(*scheme, "http") || equals_ignoring_case(*scheme, "https"));
}

// Scheme, host and port (the scheme's own when the URL writes none) are the same; a URL whose host
// cannot be read is of no origin, not even its own.
bool redirect_same_origin(std::string_view a, std::string_view b) {
    const auto first = kiv_core::access::parse_url(a);
    const auto second = kiv_core::access::parse_url(b);
    if (!first || !second) return false;
    const auto port = [](const kiv_core::access::UrlParts& parts) -> uint16_t {
        if (parts.port) return *parts.port;
        return parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : 0;
    };
    return first->scheme == second->scheme && first->host == second->host && port(*first) == port(*second);
}

// The headers that carry the user's credentials for the origin they were written for.
bool redirect_credential(std::string_view name) {
    return equals_ignoring_case(name, "authorization") || equals_ignoring_case(name, "cookie") ||
           equals_ignoring_case(name, "proxy-authorization");
}

}  // namespace

const std::string* header(const kiv_core::platform::Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_case(key, name)) return &value;
    return nullptr;
}

HttpRequest hop(const HttpRequest& request) {
    HttpRequest copy;
    copy.method = request.method;
    copy.url = request.url;
    copy.headers = request.headers;
    copy.body = request.body;  // byte bodies are copied; a streamed one stays a marker without data
    copy.follow_redirects = false;
    return copy;
}

Next next(const AccessRules& rules, Hop& state, const HttpHead& head) {
    const std::string* location = is_redirect(head.status) ? header(head.headers, "location") : nullptr;
    if (!location) {
        if (!is_redirect(head.status) && state.redirects > 0) {
            HttpHead flagged = head;
            flagged.redirected = true;
            return PassOn{std::move(flagged)};
        }
        return PassOn{head};
    }
    if (state.redirects >= MAX_REDIRECTS) return Error{"too many redirects"};
    const std::string& base = head.url.empty() ? state.request.url : head.url;
    std::string target = rules.resolve_reference(base, *location);
    if (!redirect_to_web(target)) return Error{fmt::format("cannot follow a redirect to a `{}` URL", target)};

    HttpRequest& request = state.request;
    // Credentials go only where they were meant for: once the request leaves its origin they are
    // gone for the rest of the chain, also when a later hop comes back.
    if (!redirect_same_origin(request.url, target))
        std::erase_if(request.headers, [](const auto& h) { return redirect_credential(h.first); });
    bool to_get =
        head.status == 303 || ((head.status == 301 || head.status == 302) && request.method == "POST");
    if (to_get) {
        request.method = "GET";
        request.body = std::monostate{};
        std::erase_if(request.headers, [](const auto& h) {
            return equals_ignoring_case(h.first, "content-length") ||
                   equals_ignoring_case(h.first, "content-type");
        });
    } else if (request.streams_body()) {
        return Error{"cannot follow a redirect with a streamed request body"};
    }
    if (!rules.allows_http(request.method, target)) return refused(rules, request.method, target);
    request.url = std::move(target);
    state.redirects += 1;
    return Follow{hop(request)};
}

Refused refused(const AccessRules& rules, std::string_view method, std::string_view url) {
    std::string advice;
    if (auto host = rules.host_of(url))
        advice = fmt::format("add `{}` to capabilities.network in kiv.json", *host);
    else
        advice =
            "it names no host a grant could add: write it as an http(s) URL with a host, a backslash as "
            "`%5C` and "
            "no control characters";
    return Refused{fmt::format("fetch {} {} is not granted: {}", method, url, advice), std::string(url)};
}

}  // namespace kiv_engine::access
