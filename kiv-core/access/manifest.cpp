#include "kiv-core/access/manifest.h"

#include <fmt/format.h>
#include "kiv-core/element/json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>

namespace kiv_core::access {

namespace {

using Json = kiv_core::element::Json;
template <class T>
using Read = tl::expected<T, std::string>;
using Refusal = tl::unexpected<std::string>;

std::string_view form_of(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "a value";
    }
}

Refusal expected_form(std::string_view where, std::string_view wanted, const Json& value) {
    return Refusal(fmt::format("{}: expected {}, not {}", where, wanted, form_of(value)));
}

std::string manifest_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Refuses the first key of `object` that is not one of `known`.
Read<void> known_keys(const Json& object, std::string_view where, std::initializer_list<std::string_view> known) {
    for (const auto& item : object.items()) {
        if (std::find(known.begin(), known.end(), item.key()) != known.end()) continue;
        std::string list;
        for (std::string_view key : known) list += fmt::format("{}{}", list.empty() ? "" : ", ", key);
        return Refusal(fmt::format("{}: unknown key `{}` (known keys: {})", where, item.key(), list));
    }
    return {};
}

Read<bool> flag(const Json& value, std::string_view where) {
    if (!value.is_boolean()) return expected_form(where, "true or false", value);
    return value.get<bool>();
}

// A list of texts, each passed through `check` (which may rewrite it, or refuse it with a reason).
template <class Check>
Read<std::vector<std::string>> texts(const Json& value, std::string_view where, Check&& check) {
    if (!value.is_array()) return expected_form(where, "a list of texts", value);
    std::vector<std::string> out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string at = fmt::format("{}[{}]", where, i);
        if (!value[i].is_string()) return expected_form(at, "a text", value[i]);
        Read<std::string> checked = check(value[i].get_ref<const std::string&>());
        if (!checked) return Refusal(fmt::format("{}: {}", at, checked.error()));
        out.push_back(std::move(*checked));
    }
    return out;
}

Read<std::vector<std::string>> plain_texts(const Json& value, std::string_view where) {
    return texts(value, where, [](const std::string& text) -> Read<std::string> {
        if (text.empty()) return Refusal("an empty text grants nothing");
        if (text.find('\0') != std::string::npos) return Refusal("a text with NUL");
        return text;
    });
}

bool host_character(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
    return std::string_view("/?#@\\%*,").find(c) == std::string_view::npos;
}

// A socket's host name: ASCII letters, digits, `-`, `_` and `.`, and the bytes of a name written in
// another script.
bool socket_name_character(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// An IPv6 address in a socket: hexadecimal digits and `:`, with `.` for an IPv4 tail.
bool socket_address_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

Read<std::string> host_pattern_text(std::string_view text) {
    std::string host = manifest_lower(text);
    if (host == "*") return host;
    std::string_view rest = host;
    if (rest.starts_with("*.")) rest.remove_prefix(2);
    while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), host_character))
        return Refusal(fmt::format("`{}` is not a host pattern: write `*`, `*.` and a domain, or a host", text));
    return (host.starts_with("*.") ? std::string("*.") : std::string()) + std::string(rest);
}

Read<std::vector<HostPattern>> host_patterns(const Json& value, std::string_view where) {
    Read<std::vector<std::string>> list = texts(value, where, host_pattern_text);
    if (!list) return Refusal(list.error());
    std::vector<HostPattern> out;
    for (std::string& text : *list) out.push_back(HostPattern{std::move(text)});
    return out;
}

Read<uint16_t> port_number(const Json& value, std::string_view where) {
    if (!value.is_number_integer() || value.get<int64_t>() < 1 || value.get<int64_t>() > 65535)
        return Refusal(fmt::format("{}: expected a port from 1 to 65535", where));
    return static_cast<uint16_t>(value.get<int64_t>());
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !(std::isalpha(static_cast<unsigned char>(scheme.front())))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

Read<HttpGrant> http_rule(const Json& value, std::string_view where) {
    if (!value.is_object()) return expected_form(where, "an object", value);
    if (auto keys = known_keys(value, where, {"host", "methods", "schemes", "paths", "pathPrefixes", "port"}); !keys)
        return Refusal(keys.error());
    HttpGrant rule;
    const auto host = value.find("host");
    if (host == value.end()) return Refusal(fmt::format("{}: a rule names its `host`", where));
    if (!host->is_string()) return expected_form(fmt::format("{}.host", where), "a text", *host);
    Read<std::string> pattern = host_pattern_text(host->get_ref<const std::string&>());
    if (!pattern) return Refusal(fmt::format("{}.host: {}", where, pattern.error()));
    rule.host = HostPattern{std::move(*pattern)};
    if (auto it = value.find("methods"); it != value.end()) {
        auto methods = texts(*it, fmt::format("{}.methods", where), [](const std::string& m) -> Read<std::string> {
            const bool token = !m.empty() && std::all_of(m.begin(), m.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
            });
            if (!token) return Refusal(fmt::format("`{}` is not a method", m));
            return m;
        });
        if (!methods) return Refusal(methods.error());
        rule.methods = std::move(*methods);
    }
    if (auto it = value.find("schemes"); it != value.end()) {
        auto schemes = texts(*it, fmt::format("{}.schemes", where), [](const std::string& s) -> Read<std::string> {
            std::string scheme = manifest_lower(s);
            if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss")
                return Refusal(fmt::format("`{}` is not one of http, https, ws, wss", s));
            return scheme;
        });
        if (!schemes) return Refusal(schemes.error());
        rule.schemes = std::move(*schemes);
    }
    auto path_check = [](const std::string& path) -> Read<std::string> {
        if (!path.starts_with("/")) return Refusal(fmt::format("`{}` is not a path: paths begin with `/`", path));
        return path;
    };
    if (auto it = value.find("paths"); it != value.end()) {
        auto paths = texts(*it, fmt::format("{}.paths", where), path_check);
        if (!paths) return Refusal(paths.error());
        rule.paths = std::move(*paths);
    }
    if (auto it = value.find("pathPrefixes"); it != value.end()) {
        auto prefixes = texts(*it, fmt::format("{}.pathPrefixes", where), path_check);
        if (!prefixes) return Refusal(prefixes.error());
        rule.path_prefixes = std::move(*prefixes);
    }
    if (auto it = value.find("port"); it != value.end()) {
        Read<uint16_t> port = port_number(*it, fmt::format("{}.port", where));
        if (!port) return Refusal(port.error());
        rule.port = *port;
    }
    return rule;
}

Read<NetworkGrants> network_grants(const Json& value) {
    constexpr std::string_view WHERE = "capabilities.network";
    if (!value.is_object()) return expected_form(WHERE, "an object", value);
    if (auto keys = known_keys(value, WHERE, {"hosts", "http", "sockets"}); !keys) return Refusal(keys.error());
    NetworkGrants grants;
    if (auto it = value.find("hosts"); it != value.end()) {
        auto hosts = host_patterns(*it, "capabilities.network.hosts");
        if (!hosts) return Refusal(hosts.error());
        grants.hosts = std::move(*hosts);
    }
    if (auto it = value.find("http"); it != value.end()) {
        if (!it->is_array()) return expected_form("capabilities.network.http", "a list of rules", *it);
        for (size_t i = 0; i < it->size(); ++i) {
            Read<HttpGrant> rule = http_rule((*it)[i], fmt::format("capabilities.network.http[{}]", i));
            if (!rule) return Refusal(rule.error());
            grants.http.push_back(std::move(*rule));
        }
    }
    if (auto it = value.find("sockets"); it != value.end()) {
        auto sockets = texts(*it, "capabilities.network.sockets", [](const std::string& text) -> Read<std::string> {
            Read<SocketGrant> socket = read_socket(text);
            if (!socket) return Refusal(socket.error());
            return text;
        });
        if (!sockets) return Refusal(sockets.error());
        for (const std::string& text : *sockets) grants.sockets.push_back(*read_socket(text));
    }
    return grants;
}

Read<ProcessGrants> process_grants(const Json& value) {
    constexpr std::string_view WHERE = "capabilities.process";
    if (!value.is_object()) return expected_form(WHERE, "an object", value);
    if (auto keys = known_keys(value, WHERE, {"execute", "env", "exit"}); !keys) return Refusal(keys.error());
    ProcessGrants grants;
    if (auto it = value.find("execute"); it != value.end()) {
        auto commands = texts(*it, "capabilities.process.execute", [](const std::string& command) -> Read<std::string> {
            if (!valid_command(command))
                return Refusal(fmt::format(
                    "`{}` is not a command: name a program found on the PATH, or give its absolute path", command));
            return command;
        });
        if (!commands) return Refusal(commands.error());
        grants.execute = std::move(*commands);
    }
    if (auto it = value.find("env"); it != value.end()) {
        auto names = texts(*it, "capabilities.process.env", [](const std::string& name) -> Read<std::string> {
            if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos)
                return Refusal(fmt::format("`{}` is not an environment variable name", name));
            return name;
        });
        if (!names) return Refusal(names.error());
        grants.env = std::move(*names);
    }
    if (auto it = value.find("exit"); it != value.end()) {
        Read<bool> exit = flag(*it, "capabilities.process.exit");
        if (!exit) return Refusal(exit.error());
        grants.exit = *exit;
    }
    return grants;
}

Read<FileGrants> file_grants(const Json& value) {
    constexpr std::string_view WHERE = "capabilities.fs";
    if (!value.is_object()) return expected_form(WHERE, "an object", value);
    if (auto keys = known_keys(value, WHERE, {"read", "write"}); !keys) return Refusal(keys.error());
    FileGrants grants;
    if (auto it = value.find("read"); it != value.end()) {
        auto roots = plain_texts(*it, "capabilities.fs.read");
        if (!roots) return Refusal(roots.error());
        grants.read = std::move(*roots);
    }
    if (auto it = value.find("write"); it != value.end()) {
        auto roots = plain_texts(*it, "capabilities.fs.write");
        if (!roots) return Refusal(roots.error());
        grants.write = std::move(*roots);
    }
    return grants;
}

template <class T, size_t N>
Read<std::vector<T>> named_values(const Json& value, std::string_view where,
                                  const std::pair<std::string_view, T> (&names)[N]) {
    auto list = texts(value, where, [&](const std::string& text) -> Read<std::string> {
        for (const auto& [name, _] : names)
            if (name == text) return text;
        std::string known;
        for (const auto& [name, _] : names) known += fmt::format("{}{}", known.empty() ? "" : ", ", name);
        return Refusal(fmt::format("`{}` is not one of {}", text, known));
    });
    if (!list) return Refusal(list.error());
    std::vector<T> out;
    for (const std::string& text : *list)
        for (const auto& [name, item] : names)
            if (name == text) out.push_back(item);
    return out;
}

constexpr std::pair<std::string_view, desktop::window::WindowKind> WINDOW_KINDS[] = {
    {"normal", desktop::window::WindowKind::Normal}, {"dialog", desktop::window::WindowKind::Dialog},
    {"panel", desktop::window::WindowKind::Panel},   {"popup", desktop::window::WindowKind::Popup},
    {"overlay", desktop::window::WindowKind::Overlay},
};
constexpr std::pair<std::string_view, desktop::WindowLevel> WINDOW_LEVELS[] = {
    {"normal", desktop::WindowLevel::Normal},
    {"floating", desktop::WindowLevel::Floating},
    {"aboveDock", desktop::WindowLevel::AboveDock},
    {"desktopIcon", desktop::WindowLevel::DesktopIcon},
};
constexpr std::pair<std::string_view, WebMediaKind> MEDIA_KINDS[] = {
    {"microphone", WebMediaKind::Microphone},
    {"camera", WebMediaKind::Camera},
};

Read<WindowsGrant> windows_grant(const Json& value) {
    constexpr std::string_view WHERE = "capabilities.windows";
    if (!value.is_object()) return expected_form(WHERE, "an object", value);
    if (auto keys = known_keys(value, WHERE, {"kinds", "levels", "max", "overlay"}); !keys) return Refusal(keys.error());
    WindowsGrant grant;
    if (auto it = value.find("kinds"); it != value.end()) {
        auto kinds = named_values(*it, "capabilities.windows.kinds", WINDOW_KINDS);
        if (!kinds) return Refusal(kinds.error());
        grant.kinds = std::move(*kinds);
    }
    if (auto it = value.find("levels"); it != value.end()) {
        auto levels = named_values(*it, "capabilities.windows.levels", WINDOW_LEVELS);
        if (!levels) return Refusal(levels.error());
        grant.levels = std::move(*levels);
    }
    if (auto it = value.find("max"); it != value.end()) {
        if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > int64_t(UINT32_MAX))
            return Refusal(fmt::format("capabilities.windows.max: expected a count from 0 to {}", UINT32_MAX));
        grant.max = static_cast<uint32_t>(it->get<int64_t>());
    }
    if (auto it = value.find("overlay"); it != value.end()) {
        Read<bool> overlay = flag(*it, "capabilities.windows.overlay");
        if (!overlay) return Refusal(overlay.error());
        grant.overlay = *overlay;
    }
    return grant;
}

Read<void> webview_grants(const Json& value, Capabilities& into) {
    constexpr std::string_view WHERE = "capabilities.webview";
    if (!value.is_object()) return expected_form(WHERE, "an object", value);
    if (auto keys = known_keys(value, WHERE, {"hosts", "input", "media"}); !keys) return Refusal(keys.error());
    into.webview.emplace();
    if (auto it = value.find("hosts"); it != value.end()) {
        auto hosts = host_patterns(*it, "capabilities.webview.hosts");
        if (!hosts) return Refusal(hosts.error());
        into.webview = std::move(*hosts);
    }
    if (auto it = value.find("input"); it != value.end()) {
        Read<bool> input = flag(*it, "capabilities.webview.input");
        if (!input) return Refusal(input.error());
        into.webview_input = *input;
    }
    if (auto it = value.find("media"); it != value.end()) {
        auto media = named_values(*it, "capabilities.webview.media", MEDIA_KINDS);
        if (!media) return Refusal(media.error());
        into.webview_media = std::move(*media);
    }
    return {};
}

Read<std::optional<std::vector<std::string>>> open_url_grant(const Json& value) {
    constexpr std::string_view WHERE = "capabilities.openUrl";
    if (value.is_boolean()) {
        if (!value.get<bool>()) return std::optional<std::vector<std::string>>();
        return std::optional<std::vector<std::string>>(std::vector<std::string>{});
    }
    if (!value.is_object()) return expected_form(WHERE, "true, false or an object", value);
    if (auto keys = known_keys(value, WHERE, {"schemes"}); !keys) return Refusal(keys.error());
    const auto it = value.find("schemes");
    if (it == value.end())
        return Refusal("capabilities.openUrl: list the `schemes` that may be opened, or write `true` for every scheme");
    auto schemes = texts(*it, "capabilities.openUrl.schemes", [](const std::string& text) -> Read<std::string> {
        std::string scheme = manifest_lower(text);
        if (scheme.ends_with(":")) scheme.pop_back();
        if (!valid_scheme(scheme)) return Refusal(fmt::format("`{}` is not a URL scheme", text));
        return scheme;
    });
    if (!schemes) return Refusal(schemes.error());
    if (schemes->empty())
        return Refusal("capabilities.openUrl.schemes: list at least one scheme, or write `true` for every scheme");
    return std::optional<std::vector<std::string>>(std::move(*schemes));
}

}  // namespace

tl::expected<SocketGrant, std::string> read_socket(std::string_view text) {
    const auto refuse = [&] {
        return Refusal(fmt::format(
            "`{}` is not a socket: write the host, `:` and the port, an IPv6 address in brackets ([::1]:8080)", text));
    };
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return refuse();
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    // The host is kept as the socket module compares it: a name, or an IPv6 address without its
    // brackets. Nothing else may stand in either, so no grant can hold a bracket or a stray sign.
    bool address = false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return refuse();
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string_view::npos) return refuse();
        address = true;
    } else if (host.find(':') != std::string_view::npos) {
        return refuse();
    }
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const auto allowed = address ? socket_address_character : socket_name_character;
    if (host.empty() || !std::all_of(host.begin(), host.end(), allowed)) return refuse();
    unsigned port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port_text.empty() || port < 1 ||
        port > 65535)
        return refuse();
    return SocketGrant{manifest_lower(host), static_cast<uint16_t>(port)};
}

tl::expected<Capabilities, std::string> read_capabilities(const kiv_core::element::Json& object) {
    constexpr std::string_view WHERE = "capabilities";
    if (!object.is_object()) return expected_form(WHERE, "an object", object);
    if (auto keys = known_keys(object, WHERE,
                               {"fs", "network", "process", "windows", "host", "webview", "openUrl", "audio",
                                "clipboard", "notifications", "picker", "speech", "statusBar"});
        !keys)
        return Refusal(keys.error());
    Capabilities caps;
    if (auto it = object.find("fs"); it != object.end()) {
        auto fs = file_grants(*it);
        if (!fs) return Refusal(fs.error());
        caps.fs = std::move(*fs);
    }
    if (auto it = object.find("network"); it != object.end()) {
        auto network = network_grants(*it);
        if (!network) return Refusal(network.error());
        caps.network = std::move(*network);
    }
    if (auto it = object.find("process"); it != object.end()) {
        auto process = process_grants(*it);
        if (!process) return Refusal(process.error());
        caps.process = std::move(*process);
    }
    if (auto it = object.find("windows"); it != object.end()) {
        auto windows = windows_grant(*it);
        if (!windows) return Refusal(windows.error());
        caps.windows = std::move(*windows);
    }
    if (auto it = object.find("host"); it != object.end()) {
        auto names = texts(*it, "capabilities.host", [](const std::string& name) -> Read<std::string> {
            const std::string_view stem = name.ends_with("*") ? std::string_view(name).substr(0, name.size() - 1) : name;
            if (!(stem.empty() && !name.empty()) && !valid_host_name(stem))
                return Refusal(fmt::format("`{}` is not a host function name (letters, digits, `-`, `.`, `:`, `_`, "
                                           "at most 128; a final `*` for a prefix)",
                                           name));
            return name;
        });
        if (!names) return Refusal(names.error());
        caps.host = std::move(*names);
    }
    if (auto it = object.find("webview"); it != object.end())
        if (auto webview = webview_grants(*it, caps); !webview) return Refusal(webview.error());
    if (auto it = object.find("openUrl"); it != object.end()) {
        auto open = open_url_grant(*it);
        if (!open) return Refusal(open.error());
        caps.open_url = std::move(*open);
    }
    const std::pair<std::string_view, bool Capabilities::*> flags[] = {
        {"audio", &Capabilities::audio},     {"clipboard", &Capabilities::clipboard},
        {"notifications", &Capabilities::notifications}, {"picker", &Capabilities::picker},
        {"speech", &Capabilities::speech},   {"statusBar", &Capabilities::status_bar},
    };
    for (const auto& [key, member] : flags) {
        const auto it = object.find(std::string(key));
        if (it == object.end()) continue;
        Read<bool> value = flag(*it, fmt::format("capabilities.{}", key));
        if (!value) return Refusal(value.error());
        caps.*member = *value;
    }
    return caps;
}

tl::expected<Capabilities, std::string> manifest_capabilities(const kiv_core::element::Json& manifest) {
    if (!manifest.is_object()) return expected_form("kiv.json", "an object", manifest);
    const auto it = manifest.find("capabilities");
    if (it == manifest.end()) return Capabilities::all();
    return read_capabilities(*it);
}

}  // namespace kiv_core::access
