#include "kiv-core/url/url.h"

namespace kiv_core::url {

std::string_view error_text(ParseError error) {
    switch (error) {
    case ParseError::TooLong: return "a URL has at most 1048576 bytes";
    case ParseError::MissingScheme: return "it has no scheme";
    case ParseError::InvalidHost: return "its host is not valid";
    case ParseError::InvalidIpv4: return "its IPv4 address is not valid";
    case ParseError::InvalidIpv6: return "its IPv6 address is not valid";
    case ParseError::MissingHost: return "it has no host";
    case ParseError::InvalidPort: return "its port is not a number";
    case ParseError::PortOutOfRange: return "its port is above 65535";
    }
    return "it is not valid";
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::string Url::pathname() const {
    if (opaque_path) return opaque;
    std::string out;
    for (const std::string& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

std::string Url::host_and_port() const {
    if (!host) return {};
    if (!port) return *host;
    return *host + ":" + std::to_string(*port);
}

Url::Offsets Url::offsets() const {
    const size_t after_scheme = scheme.size() + 1;
    if (!host) return {after_scheme, after_scheme, after_scheme};
    Offsets at;
    at.authority = after_scheme + 2;
    at.host = at.authority;
    if (!username.empty() || !password.empty())
        at.host += username.size() + (password.empty() ? 0 : 1 + password.size()) + 1;
    at.after_port = at.host + host->size() + (port ? 1 + std::to_string(*port).size() : 0);
    return at;
}

std::string Url::href() const {
    std::string out = scheme;
    out += ':';
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += host_and_port();
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Without "/." the path's leading empty segment would read back as an authority.
        out += "/.";
    }
    out += pathname();
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp")
        return scheme + "://" + host_and_port();
    return "null";
}

}  // namespace kiv_core::url
