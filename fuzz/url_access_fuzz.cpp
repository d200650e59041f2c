// URLs as applications write them, judged by the access rules: the lexical reader, and requests,
// web views and media sources checked against grants bounded by host, scheme, port and path. The
// first line is the method, each further line one URL.
#include "kiv-core/access/access.h"
#include "kiv-core/access/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const kiv_core::access::Access& url_access_rules() {
    static const kiv_core::access::Access rules = [] {
        using namespace kiv_core::access;
        Capabilities granted;
        granted.network.hosts.push_back({"*.example.org"});
        HttpGrant api;
        api.host = {"api.example.net"};
        api.methods = {"GET", "POST"};
        api.schemes = {"https"};
        api.path_prefixes = {"/v1"};
        api.paths = {"/status"};
        api.port = 8443;
        granted.network.http.push_back(api);
        granted.network.sockets.push_back({"::1", 443});
        granted.webview = std::vector<HostPattern>{{"*.example.com"}};
        return Access(granted, Capabilities::all());
    }();
    return rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t first = text.find('\n');
    const std::string_view method = text.substr(0, first);
    text = first == std::string_view::npos ? std::string_view() : text.substr(first + 1);
    const auto& rules = url_access_rules();
    static const auto everything = kiv_core::access::Access::all();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view url = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        (void)kiv_core::access::read_url(url);
        (void)kiv_core::access::parse_url(url);
        (void)kiv_core::access::scheme_of(url);
        (void)kiv_core::access::whatwg_stripped(url);
        (void)kiv_core::access::grant_advice(url, "network");
        (void)rules.allows_http(method, url);
        (void)everything->allows_http(method, url);
        (void)rules.allows_webview(url);
        (void)rules.allows_websocket(url);
        (void)rules.allows_socket(url, 443);
        (void)rules.media_redirect("https://www.example.org/a/b.html", url);
        // What the request gate hands on is granted again as it stands, so the host it reaches is
        // the host that was judged.
        if (auto sent = rules.http_url(method, url); sent && !rules.allows_http(method, *sent)) __builtin_trap();
        (void)rules.media_url(url, std::string_view("https://www.example.org/a/b.html"), nullptr);
        (void)kiv_core::access::media_capability(url, std::nullopt);
    }
    return 0;
}
