#include "kiv-core/access/url.h"

#include "kiv-core/url/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace kiv_core::access {

namespace {

char url_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string url_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = url_lower(c);
    return out;
}

bool scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// A decimal port, a leading '+' accepted; none when empty, not a number or beyond 16 bits.
std::optional<uint16_t> url_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint32_t(c - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    return uint16_t(value);
}

// "." written as itself or as "%2e", in any case.
bool dot_segment(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

// ".." in any of its spellings: each dot as itself or as "%2e", in any case.
bool double_dot_segment(std::string_view segment) {
    std::string lower = url_lowered(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The path, query and fragment as the request names them: as the URL parser reads them (dot
// segments resolved in every spelling, characters a request cannot carry escaped), so a path rule
// judges exactly what is sent. A URL only the lexical reader takes keeps its path with the dot
// segments resolved and the rest as written.
std::string request_path(std::string_view url, std::string_view written) {
    if (auto parsed = url::parse(url); parsed && parsed->is_special() && !parsed->opaque_path) {
        std::string out = parsed->pathname();
        if (out.empty()) out = "/";
        if (parsed->query) out += "?" + *parsed->query;
        if (parsed->fragment) out += "#" + *parsed->fragment;
        return out;
    }
    const size_t tail = written.find_first_of("?#");
    std::string normal = normalized_path(written.substr(0, tail));
    if (tail != std::string_view::npos) normal += written.substr(tail);
    return normal;
}

}  // namespace

std::string normalized_path(std::string_view path) {
    if (path.empty()) return "/";
    if (path.front() == '/') path.remove_prefix(1);
    std::vector<std::string_view> kept;
    for (;;) {
        const size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (double_dot_segment(segment)) {
            if (!kept.empty()) kept.pop_back();
            // A path that ends by climbing ends on a directory.
            if (last) kept.emplace_back();
        } else if (dot_segment(segment)) {
            if (last) kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        if (last) break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (std::string_view segment : kept) {
        out += '/';
        out += segment;
    }
    return out.empty() ? std::string("/") : out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (url_lower(text[i]) != url_lower(prefix[i])) return false;
    return true;
}

ReadUrl read_url(std::string_view url) {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::monostate{};
    const std::string_view scheme_text = url.substr(0, sep);
    if (!std::all_of(scheme_text.begin(), scheme_text.end(), scheme_char)) return std::monostate{};
    std::string scheme = url_lowered(scheme_text);

    // A backslash before the query, or a control character anywhere, hides the host from a reader
    // that cannot tell how a browser would take it.
    const std::string_view before_query = url.substr(0, url.find_first_of("?#"));
    if (before_query.find('\\') != std::string_view::npos) return BareScheme{std::move(scheme)};
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return BareScheme{std::move(scheme)};

    const std::string_view rest = url.substr(sep + 3);
    const size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    const std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host;
    std::optional<uint16_t> port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::monostate{};
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() == ':') {
            port = url_port(after.substr(1));
            if (!port) return std::monostate{};
        }
    } else {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (host.empty()) return std::monostate{};
        if (colon != std::string_view::npos) {
            port = url_port(authority.substr(colon + 1));
            if (!port) return std::monostate{};
        }
    }
    if (host.empty()) return std::monostate{};
    const bool bracketed = host.front() == '[';
    for (char c : host) {
        if (c == ' ' || c == '%' || c == '<' || c == '>' || c == '^' || c == '|') return BareScheme{std::move(scheme)};
        if (!bracketed && (c == '[' || c == ']')) return BareScheme{std::move(scheme)};
    }
    std::string lowered = url_lowered(host);
    while (!lowered.empty() && lowered.back() == '.') lowered.pop_back();
    return UrlParts{std::move(scheme), std::move(lowered), request_path(url, path), port};
}

std::optional<UrlParts> parse_url(std::string_view url) {
    ReadUrl read = read_url(url);
    if (auto* parts = std::get_if<UrlParts>(&read)) return std::move(*parts);
    return std::nullopt;
}

std::optional<std::string> normalized_url(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) return std::nullopt;
    // Scheme and authority as written, then the path the rules judged.
    const size_t authority = url.find("://") + 3;
    const size_t path = std::min(url.find_first_of("/?#", authority), url.size());
    return std::string(url.substr(0, path)) + parts->path;
}

std::string resolve_reference(std::string_view base, std::string_view reference) {
    // Resolved as the URL parser resolves it, so the next hop is the address a browser would follow.
    if (auto parsed_base = url::parse(base)) {
        if (auto resolved = url::parse(reference, &*parsed_base)) return resolved->href();
    }
    // A base or reference the parser refuses: resolved by the text, to be judged as such.
    const std::string ref = whatwg_stripped(reference);
    const std::string_view r = ref;
    if (scheme_of(r)) return ref;
    const size_t sep = base.find("://");
    if (sep == std::string_view::npos || !scheme_of(base)) return ref;
    if (r.starts_with("//")) return std::string(base.substr(0, sep + 1)) + ref;
    const size_t path_at = std::min(base.find_first_of("/?#", sep + 3), base.size());
    const std::string_view origin = base.substr(0, path_at);
    const std::string_view rest = base.substr(path_at);
    const std::string_view base_path = rest.substr(0, rest.find_first_of("?#"));
    const std::string_view base_query = rest.substr(0, rest.find('#'));
    if (r.empty()) return std::string(origin) + std::string(base_query);
    if (r.front() == '#') return std::string(origin) + std::string(base_query) + ref;
    if (r.front() == '?') return std::string(origin) + std::string(base_path) + ref;
    const size_t tail = r.find_first_of("?#");
    const std::string_view ref_path = r.substr(0, tail);
    const std::string_view ref_tail = tail == std::string_view::npos ? std::string_view() : r.substr(tail);
    std::string merged;
    if (ref_path.front() == '/') {
        merged = std::string(ref_path);
    } else {
        const size_t last = base_path.rfind('/');
        merged = last == std::string_view::npos ? "/" : std::string(base_path.substr(0, last + 1));
        merged += ref_path;
    }
    return std::string(origin) + normalized_path(merged) + std::string(ref_tail);
}

std::optional<std::string_view> scheme_of(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    const char first = scheme.front();
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return std::nullopt;
    if (!std::all_of(scheme.begin(), scheme.end(), scheme_char)) return std::nullopt;
    return scheme;
}

std::string_view trimmed_controls(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

std::string whatwg_stripped(std::string_view text) {
    const std::string_view kept = trimmed_controls(text);
    std::string out;
    out.reserve(kept.size());
    for (char c : kept)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

std::string grant_advice(std::string_view url, std::string_view key) {
    if (auto parts = parse_url(url)) return fmt::format("add `{}` to capabilities.{} in kiv.json", parts->host, key);
    return "it names no host a grant could add: write it as an http(s) URL with a host, a backslash as `%5C` and no "
           "control characters";
}

}  // namespace kiv_core::access
