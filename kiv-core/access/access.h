#pragma once
// The capability checks of one application and the directories that anchor its file-system roots.
// An application declares what it may reach outside its own views (`Capabilities`); whoever embeds
// it may bound that with a second set, the ceiling. A request is allowed only when both layers
// allow it, each judged on its own, so a grant present only in the ceiling grants nothing. Every
// check is a pure function of the rules and its arguments: no check touches the file system or the
// network except the local media rules, which must resolve links to keep a read inside its roots.

#include "kiv-core/access/windows.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::url {
struct Url;
}

namespace kiv_core::access {

// Two optional anchors of root patterns: the host application's directory and the user's home.
// Each is absolute, canonical and names a directory.
struct TrustedPaths {
    // The anchor of "${pluginDir}" and of relative root patterns.
    std::optional<std::string> app_dir;
    // The anchor of "${homeDir}".
    std::optional<std::string> home_dir;

    // The absolute root a file-root pattern names: a placeholder ("${dataDir}", "${pluginDir}",
    // "${homeDir}") alone or followed by "/" and a relative path, an absolute path as written, or a
    // path relative to the application's directory. A pattern that is malformed, could leave its
    // anchor or needs an anchor that is missing gives the refusal text.
    tl::expected<std::string, std::string> resolve_root(std::string_view pattern,
                                                        const std::optional<std::string>& data_dir) const;
    bool operator==(const TrustedPaths&) const = default;
};

// Why one path is not authorised: it cannot be read as a path (`Invalid`), or no granted root holds
// it (`Denied`). Shown as its message alone.
struct FileRefusal {
    enum class Kind : uint8_t { Invalid, Denied };
    Kind kind = Kind::Invalid;
    std::string message;
    bool operator==(const FileRefusal&) const = default;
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
    // The feature flags of every layer.
    bool allows_audio() const;
    bool allows_status_bar() const;
    bool allows_clipboard() const;
    bool allows_notifications() const;
    bool allows_picker() const;
    bool allows_speech() const;
    // The application may end its own process (`process.exit`).
    bool allows_exit() const;
    // A command that `valid_command` accepts is started only when it equals, byte for byte, an
    // entry of `process.execute` in every layer.
    bool allows_execute(std::string_view command) const;
    // The environment variable `name`, exactly as the environment spells it, may be read: the names
    // compiled into the program always, any other only when every layer lists it in `process.env`.
    bool allows_env(std::string_view name) const;
    // Trusted (synthetic) input may be sent into web views.
    bool allows_web_input() const;
    // The host function `name` may be called: a pattern of capabilities.host ending in "*" grants
    // every name that begins with the text before the star, any other pattern only itself.
    bool allows_host(std::string_view name) const;
    // Web views may be made at all.
    bool allows_webviews() const;
    // A web view may capture `kind`; an empty media list grants none.
    bool allows_web_media(WebMediaKind kind) const;
    // A web view may show `url`: "about:blank" once web views are granted, else an http(s) URL
    // whose host every layer's web view patterns match.
    bool allows_webview(std::string_view url) const;
    // The network rules grant `method` on `url` (the application's own "asset:" files always).
    // Path rules judge the path the request names, with its dot segments resolved.
    bool allows_http(std::string_view method, std::string_view url) const;
    // `allows_http` for a URL the URL parser has read already: `url` is its serialisation.
    bool allows_parsed(std::string_view method, std::string_view url, const url::Url& parsed) const;
    // The URL to request when the network rules grant `method` on it: the parser's serialisation,
    // so what is fetched is what was judged (the text itself when they are equal); none when
    // refused.
    std::optional<std::string> http_url(std::string_view method, std::string_view url) const;
    // A WebSocket to `url` ("ws:" or "wss:", lower case) may open: the GET rule of its http(s) form,
    // or of the URL itself.
    bool allows_websocket(std::string_view url) const;
    // A TCP socket to `host` and `port` is listed in every layer (host in any case, an IPv6
    // address with or without brackets, trailing dots ignored).
    bool allows_socket(std::string_view host, uint16_t port) const;
    // Whether a redirect of a media download to `target` (resolved against `current`) may be
    // followed: the absolute target, or the refusal text.
    tl::expected<std::string, std::string> media_redirect(std::string_view current, std::string_view target) const;
    // One path checked against the file roots for reading or writing: its resolved form (links
    // followed through its longest existing ancestor), or why it is refused. A path beginning with
    // "${" is read as a root pattern first. Reads the file system.
    tl::expected<std::string, FileRefusal> authorize_file_with_paths(std::string_view path,
                                                                     const std::optional<std::string>& data_dir,
                                                                     const TrustedPaths& trusted, bool write) const;
    // Whether a media source (http(s), file: or a path, asset:, data:, blob:, or a reference
    // relative to `page`) may be loaded, and which text to load. Local files are read only inside
    // the granted roots of `files`, checked again with links resolved.
    MediaUrl media_url(std::string_view source, std::optional<std::string_view> page, const MediaFiles* files) const;

    // Whether a window of `kind` with `attributes` may open while `open` windows of the
    // application's own are open: none when it may, else the refusal text.
    std::optional<std::string> check_window(desktop::window::WindowKind kind,
                                            const desktop::window::WindowAttributes& attributes, size_t open) const;
    // Resets the attributes of a change to an open window that are not granted and names them, in
    // the order "level", "pointerEvents".
    std::vector<std::string> deny_window_attributes(desktop::window::WindowAttributes& attributes) const;

private:
    Capabilities m_granted;
    std::optional<Capabilities> m_ceiling;
    bool m_unrestricted = true;
};

// A host-function name: 1 to 128 of A-Z a-z 0-9 _ . : -, without "..".
bool valid_host_name(std::string_view name);

// A command a process may be started by: an absolute path, or a bare name without "/", ":" or "\"
// that is not "." or "..". Empty text, NUL and "*" are never valid.
bool valid_command(std::string_view command);

// The environment names every application may read: presentation metadata only (language, time,
// terminal colours, the kind of desktop), in the order the program lists them.
const std::vector<std::string>& builtin_environment();

// The window checks of the rules: the `windows` grant of each layer.
std::shared_ptr<const WindowAccess> window_access_of(const Access& access);

// "fs" or "network": the capabilities key a media source depends on.
std::string_view media_capability(std::string_view source, std::optional<std::string_view> page);
// How a developer grants a refused media source; appended to the refusal.
std::string media_grant_advice(std::string_view source, std::optional<std::string_view> page);

}  // namespace kiv_core::access
