#pragma once
// The capability checks of one application and the directories that anchor its file-system roots.
// An application declares what it may reach outside its own views (`Capabilities`); whoever embeds
// it may bound that with a second set, the ceiling. A request is allowed only when both layers
// allow it, each judged on its own, so a grant present only in the ceiling grants nothing. Every
// check is a pure function of the rules and its arguments: no check touches the file system or the
// network except the local media rules, which must resolve links to keep a read inside its roots.

#include "kiv-core/access/windows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::access {

// Two optional anchors of root patterns: the host application's directory and the user's home.
struct TrustedPaths {
    std::optional<std::string> host_dir;
    std::optional<std::string> home_dir;
    bool operator==(const TrustedPaths&) const = default;
};

// "*" (every host), "*." and a domain (every host strictly below it), or an exact host. Hosts
// reach patterns in lower case, so patterns are written in lower case.
struct HostPattern {
    std::string text;
    bool matches(std::string_view host) const;
    bool operator==(const HostPattern&) const = default;
};

struct ProcessGrants {
    std::vector<std::string> execute;
    std::vector<std::string> env;
    bool exit = false;
    bool operator==(const ProcessGrants&) const = default;
};

struct FileGrants {
    std::vector<std::string> read;
    std::vector<std::string> write;
    bool operator==(const FileGrants&) const = default;
};

struct HttpGrant {
    HostPattern host;
    // Empty: every method (compared ignoring ASCII case).
    std::vector<std::string> methods;
    // Empty: every scheme the HTTP rules cover.
    std::vector<std::string> schemes;
    // Exact paths, and prefixes that end on a segment boundary; both empty: every path.
    std::vector<std::string> paths;
    std::vector<std::string> path_prefixes;
    // None: every port.
    std::optional<uint16_t> port;
    bool operator==(const HttpGrant&) const = default;
};

struct SocketGrant {
    std::string host;
    uint16_t port = 0;
    bool operator==(const SocketGrant&) const = default;
};

struct NetworkGrants {
    // Every request to a matching host is granted.
    std::vector<HostPattern> hosts;
    std::vector<HttpGrant> http;
    std::vector<SocketGrant> sockets;
    bool operator==(const NetworkGrants&) const = default;
};

enum class WebMediaKind : uint8_t { Microphone, Camera };

// What one layer grants, as the `capabilities` object of the application's manifest declares it.
struct Capabilities {
    ProcessGrants process;
    FileGrants fs;
    NetworkGrants network;
    // None: web views are not granted; otherwise the hosts they may show.
    std::optional<std::vector<HostPattern>> webview;
    std::vector<WebMediaKind> webview_media;
    std::vector<std::string> host;
    // None: opening URLs is not granted; empty: every scheme.
    std::optional<std::vector<std::string>> open_url;
    // None: no windows of the application's own.
    std::optional<WindowsGrant> windows;
    bool webview_input = false;
    bool status_bar = false;
    bool clipboard = false;
    bool picker = false;
    bool speech = false;
    bool notifications = false;
    bool audio = false;

    // The set of an application that declares no capabilities: everything its own views and the
    // network may need, no processes, no file roots.
    static Capabilities all();
    // Whether this layer grants `method` for `scheme` on every host, path and port.
    bool allows_http_anywhere(std::string_view method, std::string_view scheme) const;

    bool operator==(const Capabilities&) const = default;
};

class MediaFiles;

// What the media rules answer for a source: load it as written, load the location they resolved
// it to, or refuse it.
struct MediaUrl {
    enum class Kind : uint8_t { AsWritten, Rewritten, Refused };
    Kind kind = Kind::AsWritten;
    // The location to load (Rewritten only).
    std::string text;

    static MediaUrl as_written() { return {}; }
    static MediaUrl rewritten(std::string text) { return {Kind::Rewritten, std::move(text)}; }
    static MediaUrl refused() { return {Kind::Refused, {}}; }
    bool granted() const { return kind != Kind::Refused; }
    bool operator==(const MediaUrl&) const = default;
};

// The rules an application runs with: its own capabilities and the optional ceiling that bounds
// them. Immutable once made, and shared read-only across threads.
class Access {
public:
    // Unrestricted: every layer grants everything an undeclared application gets.
    Access();
    Access(Capabilities granted, std::optional<Capabilities> ceiling);
    static std::shared_ptr<const Access> all() { return std::make_shared<const Access>(); }

    const Capabilities& granted() const { return m_granted; }
    const std::optional<Capabilities>& ceiling() const { return m_ceiling; }

    // Every layer equals the undeclared set; callers skip their checks then.
    bool is_unrestricted() const { return m_unrestricted; }
    bool allows_audio() const;
    bool allows_status_bar() const;
    bool allows_clipboard() const;
    // Trusted (synthetic) input may be sent into web views.
    bool allows_web_input() const;
    // The host function `name` may be called: a pattern of capabilities.host ending in "*" grants
    // every name that begins with the text before the star, any other pattern only itself.
    bool allows_host(std::string_view name) const;
    // Web views may be made at all.
    bool allows_webviews() const;
    // A web view may show `url`: "about:blank" once web views are granted, else an http(s) URL
    // whose host every layer's web view patterns match.
    bool allows_webview(std::string_view url) const;
    // The network rules grant `method` on `url` (the application's own "asset:" files always).
    // Path rules judge the path the request names, with its dot segments resolved.
    bool allows_http(std::string_view method, std::string_view url) const;
    // The URL to request when the network rules grant `method` on it: its path normalised, so
    // what is fetched is what was judged; none when refused.
    std::optional<std::string> http_url(std::string_view method, std::string_view url) const;
    // Whether a media source (http(s), file: or a path, asset:, data:, blob:, or a reference
    // relative to `page`) may be loaded, and which text to load. Local files are read only inside
    // the granted roots of `files`, checked again with links resolved.
    MediaUrl media_url(std::string_view source, std::optional<std::string_view> page, const MediaFiles* files) const;

private:
    Capabilities m_granted;
    std::optional<Capabilities> m_ceiling;
    bool m_unrestricted = true;
};

// A host-function name: 1 to 128 of A-Z a-z 0-9 _ . : -, without "..".
bool valid_host_name(std::string_view name);

// The window checks of the rules: the `windows` grant of each layer.
std::shared_ptr<const WindowAccess> window_access_of(const Access& access);

// "fs" or "network": the capabilities key a media source depends on.
std::string_view media_capability(std::string_view source, std::optional<std::string_view> page);
// How a developer grants a refused media source; appended to the refusal.
std::string media_grant_advice(std::string_view source, std::optional<std::string_view> page);

}  // namespace kiv_core::access
