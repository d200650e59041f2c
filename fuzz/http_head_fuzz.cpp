// Response heads as servers send them, line by line through the network's head reader, and each
// complete head through the step that follows redirects for the engine: the Location a server names
// is resolved and judged by the access rules before any request goes there, and the request's
// credentials do not go along to another origin.
#include "kiv-core/access/access.h"
#include "kiv-core/access/url.h"
#include "kiv-engine/net/policy.h"
#include "kiv-host/net/response_head.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

// Grants GET and POST under /v1 on one host; references resolve against the base's origin or folder.
class HeadFuzzRules final : public kiv_engine::AccessRules {
public:
    HeadFuzzRules() {
        using namespace kiv_core::access;
        Capabilities granted;
        HttpGrant api;
        api.host = {"api.example.net"};
        api.methods = {"GET", "POST"};
        api.path_prefixes = {"/v1"};
        granted.network.http.push_back(api);
        m_access = Access(granted, std::nullopt);
    }
    bool is_unrestricted() const override { return false; }
    std::optional<std::string> http_url(std::string_view method, std::string_view url) const override {
        if (!allows_http(method, url)) return std::nullopt;
        return std::string(url);
    }
    bool allows_http(std::string_view method, std::string_view url) const override {
        return m_access.allows_http(method, url);
    }
    std::optional<std::string> host_of(std::string_view url) const override {
        auto parts = kiv_core::access::parse_url(url);
        if (!parts) return std::nullopt;
        return parts->host;
    }
    std::string resolve_reference(std::string_view base, std::string_view reference) const override {
        if (kiv_core::access::scheme_of(reference)) return std::string(reference);
        const size_t scheme = base.find("://");
        const size_t path = scheme == std::string_view::npos ? base.size() : base.find('/', scheme + 3);
        if (reference.starts_with("/")) return std::string(base.substr(0, path)) + std::string(reference);
        return std::string(base.substr(0, base.rfind('/') + 1)) + std::string(reference);
    }

private:
    kiv_core::access::Access m_access;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const HeadFuzzRules rules;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kiv_engine::access::Hop hop{kiv_core::platform::HttpRequest::make("POST", "https://api.example.net/v1/a")};
    hop.request.headers = {
        {"Content-Type", "text/plain"}, {"Content-Length", "1"}, {"Authorization", "Bearer x"}};
    hop.request.body = std::vector<uint8_t>{'x'};
    kiv_host::net::ResponseHeadReader reader;
    while (!text.empty()) {
        // Lines as libcurl hands them over: each with its line end.
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        if (reader.read(line) != kiv_host::net::ResponseHeadReader::Line::End) continue;
        auto head = reader.take();
        head.url = hop.request.url;
        const auto next = kiv_engine::access::next(rules, hop, head);
        if (const auto* follow = std::get_if<kiv_engine::access::Follow>(&next)) {
            if (!rules.allows_http(follow->request.method, follow->request.url)) std::abort();
            if (follow->request.follow_redirects) std::abort();
            // The one granted host is the request's own origin only over https on its own port.
            const auto parts = kiv_core::access::parse_url(follow->request.url);
            const bool home = parts && parts->scheme == "https" && parts->host == "api.example.net" &&
                              parts->port.value_or(443) == 443;
            if (!home && kiv_engine::access::header(follow->request.headers, "authorization")) std::abort();
        }
        if (hop.redirects > kiv_engine::access::MAX_REDIRECTS) std::abort();
    }
    return 0;
}
