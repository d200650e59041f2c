// A request's header list and the chain of redirects its servers answer with, through the step that
// follows redirects for the engine, under no grants and under grants for one host: whatever the
// headers and the Locations, a followed hop is an http(s) URL the rules allow, the network is never
// asked to follow by itself, the chain stops at its limit, and once a hop has left the request's
// first origin no credential header goes with it again.
//
// Input: header lines ("name: value") up to the first empty line, then one hop per line: a status
// (three digits), a space and the Location (none when the line has no space).
#include "kiv-core/access/access.h"
#include "kiv-core/access/url.h"
#include "kiv-engine/net/policy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace {

using kiv_core::platform::Headers;
using kiv_core::platform::HttpHead;
using kiv_core::platform::HttpRequest;

bool chain_is_credential(std::string_view name) {
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    };
    const std::string lowered = lower(name);
    return lowered == "authorization" || lowered == "cookie" || lowered == "proxy-authorization";
}

std::string chain_origin(std::string_view url) {
    const auto parts = kiv_core::access::parse_url(url);
    if (!parts) return {};
    const uint16_t port = parts->port ? *parts->port : parts->scheme == "https" ? 443 : 80;
    return parts->scheme + "://" + parts->host + ":" + std::to_string(port);
}

std::shared_ptr<const kiv_engine::AccessRules> chain_rules(bool granted) {
    using namespace kiv_core::access;
    if (!granted) return kiv_engine::request_rules(Access::all());
    Capabilities capabilities;
    HttpGrant grant;
    grant.host = {"api.example.net"};
    capabilities.network.http.push_back(grant);
    return kiv_engine::request_rules(std::make_shared<const Access>(capabilities, std::nullopt));
}

void chain_walk(const kiv_engine::AccessRules& rules, const Headers& headers, std::string_view hops) {
    kiv_engine::access::Hop hop{HttpRequest::make("POST", "https://api.example.net/v1/a")};
    hop.request.headers = headers;
    hop.request.body = std::vector<uint8_t>{'x'};
    const std::string first_origin = chain_origin(hop.request.url);
    bool left = false;
    while (!hops.empty()) {
        const size_t end = hops.find('\n');
        std::string_view line = hops.substr(0, end);
        hops.remove_prefix(end == std::string_view::npos ? hops.size() : end + 1);
        if (line.size() < 3) continue;
        HttpHead head;
        head.status = uint16_t((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
        head.url = hop.request.url;
        if (line.size() > 4) head.headers.emplace_back("Location", std::string(line.substr(4)));
        const auto next = kiv_engine::access::next(rules, hop, head);
        const auto* follow = std::get_if<kiv_engine::access::Follow>(&next);
        if (!follow) return;
        const HttpRequest& sent = follow->request;
        const auto scheme = kiv_core::access::scheme_of(sent.url);
        if (!scheme || !((scheme->size() == 4 || scheme->size() == 5) &&
                         kiv_core::access::starts_with_nocase("https", *scheme)))
            std::abort();
        if (!rules.allows_http(sent.method, sent.url)) std::abort();
        if (sent.follow_redirects) std::abort();
        if (hop.redirects > kiv_engine::access::MAX_REDIRECTS) std::abort();
        left = left || chain_origin(sent.url) != first_origin || first_origin.empty();
        if (left)
            for (const auto& [name, value] : sent.headers)
                if (chain_is_credential(name)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto open = chain_rules(false);
    static const auto granted = chain_rules(true);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Headers headers;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    chain_walk(*open, headers, text);
    chain_walk(*granted, headers, text);
    return 0;
}
