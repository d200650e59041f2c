#include "kiv-core/access/access.h"

#include "kiv-core/access/assets.h"
#include "kiv-core/access/media.h"
#include "kiv-core/access/paths.h"
#include "kiv-core/access/url.h"
#include "kiv-core/text/unicode.h"
#include "kiv-core/url/url.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::access {

namespace {

bool equal_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

bool http_scheme(std::string_view scheme) {
    return scheme == "ws" || scheme == "wss" || scheme == "http" || scheme == "https";
}

bool method_and_scheme_pass(const HttpGrant& rule, std::string_view method, std::string_view scheme) {
    const bool method_ok = rule.methods.empty() || std::any_of(rule.methods.begin(), rule.methods.end(),
                                                               [&](const std::string& m) { return equal_nocase(m, method); });
    const bool scheme_ok = rule.schemes.empty() || std::find(rule.schemes.begin(), rule.schemes.end(), scheme) != rule.schemes.end();
    return method_ok && scheme_ok;
}

bool path_passes(const HttpGrant& rule, std::string_view full_path) {
    if (rule.paths.empty() && rule.path_prefixes.empty()) return true;
    std::string_view path = full_path.substr(0, full_path.find_first_of("?#"));
    if (path.empty()) path = "/";
    if (std::find(rule.paths.begin(), rule.paths.end(), path) != rule.paths.end()) return true;
    for (const std::string& prefix : rule.path_prefixes) {
        if (!path.starts_with(prefix)) continue;
        if (path.size() == prefix.size() || (!prefix.empty() && prefix.back() == '/') || path[prefix.size()] == '/')
            return true;
    }
    return false;
}

uint16_t default_port(std::string_view scheme) { return (scheme == "https" || scheme == "wss") ? 443 : 80; }

// One layer's rule for a URL read into parts. The path is the one the request names, its dot
// segments resolved by the reader, so "/v1/../admin" is judged as "/admin".
bool layer_allows_parts(const Capabilities& layer, std::string_view method, const UrlParts& parts) {
    if (!http_scheme(parts.scheme)) return false;
    for (const HostPattern& pattern : layer.network.hosts)
        if (pattern.matches(parts.host)) return true;
    const uint16_t port = parts.port.value_or(default_port(parts.scheme));
    for (const HttpGrant& rule : layer.network.http) {
        if (!rule.host.matches(parts.host)) continue;
        if (!method_and_scheme_pass(rule, method, parts.scheme)) continue;
        if (rule.port && *rule.port != port) continue;
        if (!path_passes(rule, parts.path)) continue;
        return true;
    }
    return false;
}

bool blank_text(std::string_view text) { return trimmed_controls(text).empty(); }

// Control characters (below U+0020, and DEL) anywhere in the text.
bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool backslash_before_query(std::string_view text) {
    return text.substr(0, text.find_first_of("?#")).find('\\') != std::string_view::npos;
}

// The scheme a page URL lends to a scheme-relative reference; none when the page does not read.
std::optional<std::string> page_scheme(std::optional<std::string_view> page) {
    if (!page) return std::nullopt;
    if (auto parts = parse_url(*page)) return parts->scheme;
    return std::nullopt;
}

bool scheme_relative(std::string_view text) {
    return text.starts_with("//") || text.starts_with("\\") || text.starts_with("/\\");
}

bool readable_in(const std::vector<MediaRoot>& roots, std::string_view path) {
    return std::any_of(roots.begin(), roots.end(), [&](const MediaRoot& root) {
        return inside(path, root.resolved).has_value() || inside(path, root.lexical).has_value();
    });
}

bool resolved_inside(const std::vector<MediaRoot>& roots, std::string_view path) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const MediaRoot& root) { return inside(path, root.resolved).has_value(); });
}

// A `file:` URL for an absolute path, with the characters a URL path cannot carry escaped.
std::string file_url_of(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        const bool escape = b < 0x21 || b >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                            c == '`' || c == '{' || c == '}' || c == '%';
        if (!escape) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 0xF]);
    }
    return out;
}

}  // namespace

bool HostPattern::matches(std::string_view host) const {
    if (text == "*") return true;
    if (text.starts_with("*.")) {
        const std::string_view domain = std::string_view(text).substr(2);
        return host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
    }
    return host == text;
}

Capabilities Capabilities::all() {
    Capabilities all;
    all.network.hosts = {HostPattern{"*"}};
    all.webview = std::vector<HostPattern>{HostPattern{"*"}};
    all.open_url = std::vector<std::string>{};
    all.windows = WindowsGrant{};
    all.status_bar = all.clipboard = all.picker = all.speech = all.notifications = all.audio = true;
    return all;
}

bool Capabilities::allows_http_anywhere(std::string_view method, std::string_view scheme) const {
    if (!http_scheme(scheme)) return false;
    if (std::any_of(network.hosts.begin(), network.hosts.end(), [](const HostPattern& p) { return p.text == "*"; }))
        return true;
    return std::any_of(network.http.begin(), network.http.end(), [&](const HttpGrant& rule) {
        return rule.host.text == "*" && method_and_scheme_pass(rule, method, scheme) && !rule.port &&
               rule.paths.empty() && rule.path_prefixes.empty();
    });
}

Access::Access() : m_granted(Capabilities::all()) {}

Access::Access(Capabilities granted, std::optional<Capabilities> ceiling)
    : m_granted(std::move(granted)), m_ceiling(std::move(ceiling)) {
    const Capabilities all = Capabilities::all();
    m_unrestricted = m_granted == all && (!m_ceiling || *m_ceiling == all);
}

bool Access::allows_audio() const { return m_granted.audio && (!m_ceiling || m_ceiling->audio); }

bool Access::allows_status_bar() const { return m_granted.status_bar && (!m_ceiling || m_ceiling->status_bar); }

bool Access::allows_clipboard() const { return m_granted.clipboard && (!m_ceiling || m_ceiling->clipboard); }

bool Access::allows_notifications() const {
    return m_granted.notifications && (!m_ceiling || m_ceiling->notifications);
}

bool Access::allows_picker() const { return m_granted.picker && (!m_ceiling || m_ceiling->picker); }

bool Access::allows_speech() const { return m_granted.speech && (!m_ceiling || m_ceiling->speech); }

bool Access::allows_exit() const { return m_granted.process.exit && (!m_ceiling || m_ceiling->process.exit); }

namespace {

bool listed(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The names of the compiled-in list: one a line, "#" to the end of the line is a comment, a CR
// before the LF and the blanks around a name are ignored, empty lines skipped.
std::vector<std::string> read_name_list(std::string_view text) {
    std::vector<std::string> names;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty()) names.emplace_back(line);
    }
    return names;
}

}  // namespace

const std::vector<std::string>& builtin_environment() {
    static const std::vector<std::string> names = read_name_list(
#include "kiv-core/access/environment_names.inc"
    );
    return names;
}

bool Access::allows_env(std::string_view name) const {
    if (listed(builtin_environment(), name)) return true;
    return listed(m_granted.process.env, name) && (!m_ceiling || listed(m_ceiling->process.env, name));
}

bool valid_command(std::string_view command) {
    if (command.empty() || command.find('\0') != std::string_view::npos || command.find('*') != std::string_view::npos)
        return false;
    if (command.front() == '/') return true;
    if (command == "." || command == "..") return false;
    return command.find_first_of("/:\\") == std::string_view::npos;
}

bool Access::allows_execute(std::string_view command) const {
    if (!valid_command(command)) return false;
    return listed(m_granted.process.execute, command) && (!m_ceiling || listed(m_ceiling->process.execute, command));
}

bool Access::allows_web_media(WebMediaKind kind) const {
    auto grants = [&](const Capabilities& layer) {
        return layer.webview && std::find(layer.webview_media.begin(), layer.webview_media.end(), kind) !=
                                    layer.webview_media.end();
    };
    return grants(m_granted) && (!m_ceiling || grants(*m_ceiling));
}

namespace {

WindowAccess window_layers(const Capabilities& granted, const std::optional<Capabilities>& ceiling) {
    std::optional<WindowsLayer> upper;
    if (ceiling) upper = WindowsLayer{ceiling->windows};
    return WindowAccess(WindowsLayer{granted.windows}, std::move(upper));
}

}  // namespace

std::optional<std::string> Access::check_window(desktop::window::WindowKind kind,
                                                const desktop::window::WindowAttributes& attributes, size_t open) const {
    return window_layers(m_granted, m_ceiling).check_window(kind, attributes, open);
}

std::vector<std::string> Access::deny_window_attributes(desktop::window::WindowAttributes& attributes) const {
    return window_layers(m_granted, m_ceiling).deny_window_attributes(attributes);
}

bool Access::allows_web_input() const {
    auto grants = [](const Capabilities& layer) { return layer.webview && layer.webview_input; };
    return grants(m_granted) && (!m_ceiling || grants(*m_ceiling));
}

namespace {

bool host_granted_by(const Capabilities& layer, std::string_view name) {
    return std::any_of(layer.host.begin(), layer.host.end(), [&](const std::string& pattern) {
        if (!pattern.empty() && pattern.back() == '*')
            return name.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
        return pattern == name;
    });
}

}  // namespace

bool Access::allows_host(std::string_view name) const {
    return host_granted_by(m_granted, name) && (!m_ceiling || host_granted_by(*m_ceiling, name));
}

bool valid_host_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == ':' || c == '-';
    });
}

bool Access::allows_webviews() const {
    return m_granted.webview.has_value() && (!m_ceiling || m_ceiling->webview.has_value());
}

bool Access::allows_webview(std::string_view url) const {
    if (url == "about:blank") return allows_webviews();
    ReadUrl read = read_url(url);
    auto every = [&](auto&& test) { return test(m_granted) && (!m_ceiling || test(*m_ceiling)); };
    if (auto* bare = std::get_if<BareScheme>(&read)) {
        if (bare->scheme != "http" && bare->scheme != "https") return false;
        return every([](const Capabilities& layer) {
            return layer.webview && std::any_of(layer.webview->begin(), layer.webview->end(),
                                                [](const HostPattern& p) { return p.text == "*"; });
        });
    }
    auto* parts = std::get_if<UrlParts>(&read);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return false;
    return every([&](const Capabilities& layer) {
        return layer.webview && std::any_of(layer.webview->begin(), layer.webview->end(),
                                            [&](const HostPattern& p) { return p.matches(parts->host); });
    });
}

namespace {

// The host the parser connects to, judged by the rules only when it is the host the text writes:
// the written host in its ASCII form (lower case, Punycode, trailing dots dropped) must equal the
// parser's, so no reading of the text grants one host and reaches another.
std::optional<std::string> agreed_host(const UrlParts& parts, const url::Url& parsed) {
    if (!parsed.host) return std::nullopt;
    std::string connected = *parsed.host;
    while (!connected.empty() && connected.back() == '.') connected.pop_back();
    std::string written = parts.host;
    if (!written.starts_with("[")) {
        auto ascii = url::domain_to_ascii(written);
        if (!ascii) return std::nullopt;
        written = std::move(*ascii);
        while (!written.empty() && written.back() == '.') written.pop_back();
    }
    if (written != connected) return std::nullopt;
    return connected;
}

}  // namespace

bool Access::allows_parsed(std::string_view method, std::string_view text, const url::Url& parsed) const {
    ReadUrl read = read_url(text);
    if (auto* bare = std::get_if<BareScheme>(&read))
        return m_granted.allows_http_anywhere(method, bare->scheme) &&
               (!m_ceiling || m_ceiling->allows_http_anywhere(method, bare->scheme));
    auto* parts = std::get_if<UrlParts>(&read);
    if (!parts) return false;
    auto host = agreed_host(*parts, parsed);
    if (!host) return false;
    UrlParts judged = *parts;
    judged.host = std::move(*host);
    judged.path = parsed.pathname();
    if (judged.path.empty()) judged.path = "/";
    if (parsed.query) judged.path += "?" + *parsed.query;
    if (parsed.fragment) judged.path += "#" + *parsed.fragment;
    return layer_allows_parts(m_granted, method, judged) && (!m_ceiling || layer_allows_parts(*m_ceiling, method, judged));
}

bool Access::allows_http(std::string_view method, std::string_view text) const {
    // The application's own files, when the name stays inside them.
    if (text.starts_with("asset:")) return is_inside_assets(text);
    ReadUrl read = read_url(text);
    if (std::holds_alternative<std::monostate>(read)) return false;
    if (auto* bare = std::get_if<BareScheme>(&read))
        return m_granted.allows_http_anywhere(method, bare->scheme) &&
               (!m_ceiling || m_ceiling->allows_http_anywhere(method, bare->scheme));
    auto parsed = url::parse(text);
    if (!parsed) return false;
    return allows_parsed(method, text, *parsed);
}

std::optional<std::string> Access::http_url(std::string_view method, std::string_view text) const {
    if (text.starts_with("asset:")) {
        if (!is_inside_assets(text)) return std::nullopt;
        return std::string(text);
    }
    auto parsed = url::parse(text);
    if (!parsed) return std::nullopt;
    std::string serial = parsed->href();
    if (!allows_parsed(method, serial, *parsed)) return std::nullopt;
    // The text the parser reads may hide another host than the serialisation shows.
    if (serial != text && !allows_http(method, text)) return std::nullopt;
    if (serial == text) return std::string(text);
    return serial;
}

bool Access::allows_websocket(std::string_view text) const {
    std::string http;
    if (text.starts_with("wss:"))
        http = "https:" + std::string(text.substr(4));
    else if (text.starts_with("ws:"))
        http = "http:" + std::string(text.substr(3));
    else
        return false;
    return allows_http("GET", http) || allows_http("GET", text);
}

bool Access::allows_socket(std::string_view host, uint16_t port) const {
    if (host.empty() || host.find_first_of(std::string_view("/?#@\0", 5)) != std::string_view::npos) return false;
    std::string wanted(host);
    for (char& c : wanted)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (wanted.size() > 1 && wanted.front() == '[' && wanted.back() == ']') wanted = wanted.substr(1, wanted.size() - 2);
    while (!wanted.empty() && wanted.back() == '.') wanted.pop_back();
    const auto grants = [&](const Capabilities& layer) {
        return std::any_of(layer.network.sockets.begin(), layer.network.sockets.end(),
                           [&](const SocketGrant& s) { return s.host == wanted && s.port == port; });
    };
    return grants(m_granted) && (!m_ceiling || grants(*m_ceiling));
}

tl::expected<std::string, std::string> Access::media_redirect(std::string_view current, std::string_view target) const {
    std::string resolved = resolve_reference(current, target);
    if (!resolved.starts_with("http://") && !resolved.starts_with("https://"))
        return tl::unexpected(fmt::format("redirect to `{}` is not an http(s) URL", resolved));
    if (m_unrestricted) return resolved;
    if (!media_url(resolved, std::nullopt, nullptr).granted())
        return tl::unexpected(fmt::format("redirect to `{}` is not granted by capabilities.network", resolved));
    return resolved;
}

MediaUrl Access::media_url(std::string_view source, std::optional<std::string_view> page, const MediaFiles* files) const {
    // The application's own media.
    if (starts_with_nocase(source, "data:") || starts_with_nocase(source, "blob:")) return MediaUrl::as_written();
    if (starts_with_nocase(source, "asset:"))
        // Whatever the rules, a bundled file is named from inside the bundle.
        return is_inside_assets(source) ? MediaUrl::as_written() : MediaUrl::refused();

    if (m_unrestricted) {
        const bool web = source.find("://") != std::string_view::npos && std::holds_alternative<std::monostate>(local_file(source));
        if (web && !allows_http("GET", source)) return MediaUrl::refused();
        return MediaUrl::as_written();
    }

    // Local files: always for a `file:` source, and for any source in a native application.
    if (starts_with_nocase(source, "file:") || !page) {
        LocalFile local = local_file(source);
        if (!std::holds_alternative<std::monostate>(local)) {
            auto* path = std::get_if<std::string>(&local);
            if (!path || !files || path->empty() || path->front() != '/' || files->granted().empty())
                return MediaUrl::refused();
            const std::string folded = lexical(*path);
            if (!files->readable(folded) || (files->ceiling() && !readable_in(*files->ceiling(), folded)))
                return MediaUrl::refused();
            // Links inside a root may lead out of it: the resolved path must stay inside too.
            auto real = resolved_path(*path);
            if (!real) return MediaUrl::refused();
            const std::string resolved = std::move(*real);
            if (!resolved_inside(files->granted(), resolved) ||
                (files->ceiling() && !resolved_inside(*files->ceiling(), resolved)))
                return MediaUrl::refused();
            std::string result;
            if (starts_with_nocase(source, "file:")) {
                result = file_url_of(resolved);
            } else {
                if (!text::is_valid_utf8(resolved)) return MediaUrl::refused();
                result = resolved;
            }
            return result == source ? MediaUrl::as_written() : MediaUrl::rewritten(std::move(result));
        }
    }

    // Web URLs.
    const std::string stripped = whatwg_stripped(source);
    if (!scheme_of(stripped) && !scheme_relative(stripped)) {
        // A relative reference: it names nothing without a page, and the page's own files with one.
        if (!page) return blank_text(stripped) ? MediaUrl::as_written() : MediaUrl::refused();
        return MediaUrl::as_written();
    }
    const std::string_view trimmed = trimmed_controls(source);
    const bool hidden_host = backslash_before_query(trimmed) || has_control(trimmed) ||
                             std::holds_alternative<BareScheme>(read_url(trimmed));
    if (!hidden_host) {
        std::string absolute;
        if (scheme_of(trimmed)) {
            absolute = std::string(trimmed);
        } else {
            std::optional<std::string> scheme = page_scheme(page);
            if (!scheme) return MediaUrl::refused();
            absolute = *scheme + ":" + std::string(trimmed);
        }
        if (!allows_http("GET", absolute)) return MediaUrl::refused();
        return absolute == source ? MediaUrl::as_written() : MediaUrl::rewritten(std::move(absolute));
    }
    // The host cannot be read: only a grant of the scheme on every host allows it.
    std::string scheme;
    if (auto written = scheme_of(stripped)) {
        scheme = *written;
        for (char& c : scheme)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    } else if (auto lent = page_scheme(page)) {
        scheme = *lent;
    } else {
        return MediaUrl::refused();
    }
    const bool anywhere =
        m_granted.allows_http_anywhere("GET", scheme) && (!m_ceiling || m_ceiling->allows_http_anywhere("GET", scheme));
    return anywhere ? MediaUrl::as_written() : MediaUrl::refused();
}

namespace {

bool open_url_granted_by(const Capabilities& layer, std::string_view scheme) {
    if (!layer.open_url) return false;
    return layer.open_url->empty() ||
           std::find(layer.open_url->begin(), layer.open_url->end(), scheme) != layer.open_url->end();
}

}  // namespace

bool allows_open_url(const Access& access, std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return open_url_granted_by(access.granted(), scheme) &&
           (!access.ceiling() || open_url_granted_by(*access.ceiling(), scheme));
}

std::shared_ptr<const WindowAccess> window_access_of(const Access& access) {
    return std::make_shared<const WindowAccess>(window_layers(access.granted(), access.ceiling()));
}

std::string_view media_capability(std::string_view source, std::optional<std::string_view> page) {
    if (starts_with_nocase(source, "asset:") || native_relative(source, page)) return "fs";
    if (page && !starts_with_nocase(source, "file:")) return "network";
    return std::holds_alternative<std::monostate>(local_file(source)) ? "network" : "fs";
}

std::string media_grant_advice(std::string_view source, std::optional<std::string_view> page) {
    if (native_relative(source, page))
        return "a relative path names no file in a native app: name a bundled file as `asset:/…`, or import it";
    if (starts_with_nocase(source, "asset:") && !is_inside_assets(source))
        return "bundled files are named by a path inside the app's files";
    if (media_capability(source, page) == "fs")
        return "a local file is read under capabilities.fs.read in kiv.json: add a root that holds it (desktop apps)";
    if (source.find('\\') != std::string_view::npos) return grant_advice(source, "network");
    const std::string stripped = whatwg_stripped(source);
    if (stripped.starts_with("//") && !scheme_of(stripped) && !has_control(source)) {
        std::optional<std::string> scheme = page_scheme(page);
        if (scheme && parse_url(*scheme + ":" + stripped)) return grant_advice(*scheme + ":" + stripped, "network");
        return "it names no scheme and has no page to take one from: write it as an http(s) URL";
    }
    return grant_advice(source, "network");
}

}  // namespace kiv_core::access
