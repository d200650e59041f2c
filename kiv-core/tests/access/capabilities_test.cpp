// The capability record as a manifest declares it, the checks that touch neither the network nor
// the file system (flags, web view media, environment names, commands and windows, each under both
// layers), and the small device modules' decoders.

#include "kiv-core/access/access.h"
#include "kiv-core/access/manifest.h"

#include <gtest/gtest.h>
#include "kiv-core/element/json.h"

#include <string>
#include <vector>

namespace kiv_core::access {
namespace {

using Json = kiv_core::element::Json;
using desktop::WindowLevel;
using desktop::window::WindowAttributes;
using desktop::window::WindowKind;
using desktop::window::WindowPointerEvents;

Capabilities read(std::string_view text) {
    auto caps = read_capabilities(Json::parse(text));
    EXPECT_TRUE(caps.has_value()) << text << ": " << (caps ? "" : caps.error());
    return caps.value_or(Capabilities{});
}

TEST(CapabilitiesRecord, TheUndeclaredSetIsTheOnlyUnrestrictedOne) {
    EXPECT_TRUE(Access().is_unrestricted());
    EXPECT_EQ(Access().granted(), Capabilities::all());
    EXPECT_FALSE(Access().ceiling().has_value());
    EXPECT_TRUE(Access(Capabilities::all(), Capabilities::all()).is_unrestricted());

    // One field changed anywhere, in either layer, and the rules are restricted.
    std::vector<Capabilities> changed(6, Capabilities::all());
    changed[0].process.exit = true;
    changed[1].fs.read = {"/tmp"};
    changed[2].network.hosts.push_back(HostPattern{"example.com"});
    changed[3].webview_media = {WebMediaKind::Camera};
    changed[4].windows->max = 3;
    changed[5].audio = false;
    for (const Capabilities& caps : changed) {
        EXPECT_FALSE(Access(caps, std::nullopt).is_unrestricted());
        EXPECT_FALSE(Access(Capabilities::all(), caps).is_unrestricted());
    }

    // Lists compare in order.
    Capabilities ab = Capabilities{}, ba = Capabilities{};
    ab.host = {"a", "b"};
    ba.host = {"b", "a"};
    EXPECT_NE(ab, ba);
}

TEST(CapabilitiesRecord, AManifestWithoutTheObjectGetsTheUndeclaredSet) {
    EXPECT_EQ(manifest_capabilities(Json::parse(R"({"name":"x"})")).value(), Capabilities::all());
    // An empty object declares capabilities: it grants nothing.
    EXPECT_EQ(manifest_capabilities(Json::parse(R"({"capabilities":{}})")).value(), Capabilities{});
    EXPECT_EQ(manifest_capabilities(Json::parse("[]")).error(), "kiv.json: expected an object, not a list");
}

TEST(CapabilitiesRecord, EveryKeyOfTheManifestReadsIntoItsField) {
    const Capabilities caps = read(R"({
        "fs": {"read": ["${dataDir}/in"], "write": ["${dataDir}/out", "/tmp/x"]},
        "network": {
            "hosts": ["Example.COM.", "*.cdn.example.org", "*"],
            "http": [{"host": "api.example.com", "methods": ["GET", "post"], "schemes": ["HTTPS"],
                      "paths": ["/v1/ping"], "pathPrefixes": ["/v1/items/"], "port": 8443},
                     {"host": "*.example.net"}],
            "sockets": ["Mail.Example.com.:993", "[::1]:8080", "127.0.0.1:1", "[::FFFF:10.0.0.1]:443", "db_1.local:5432"]
        },
        "process": {"execute": ["git", "/usr/bin/env"], "env": ["HOME", "lang"], "exit": true},
        "windows": {"kinds": ["dialog", "overlay"], "levels": ["floating", "aboveDock"], "max": 4, "overlay": true},
        "host": ["ui.*", "app.quit", "*"],
        "webview": {"hosts": ["docs.example.com"], "input": true, "media": ["microphone", "camera"]},
        "openUrl": {"schemes": ["HTTPS", "mailto:"]},
        "audio": true, "clipboard": false, "notifications": true, "picker": true, "speech": false, "statusBar": true
    })");
    EXPECT_EQ(caps.fs.read, (std::vector<std::string>{"${dataDir}/in"}));
    EXPECT_EQ(caps.fs.write, (std::vector<std::string>{"${dataDir}/out", "/tmp/x"}));
    EXPECT_EQ(caps.network.hosts,
              (std::vector<HostPattern>{{"example.com"}, {"*.cdn.example.org"}, {"*"}}));
    ASSERT_EQ(caps.network.http.size(), 2u);
    const HttpGrant& api = caps.network.http[0];
    EXPECT_EQ(api.host.text, "api.example.com");
    EXPECT_EQ(api.methods, (std::vector<std::string>{"GET", "post"}));
    EXPECT_EQ(api.schemes, (std::vector<std::string>{"https"}));
    EXPECT_EQ(api.paths, (std::vector<std::string>{"/v1/ping"}));
    EXPECT_EQ(api.path_prefixes, (std::vector<std::string>{"/v1/items/"}));
    EXPECT_EQ(api.port, std::optional<uint16_t>(8443));
    EXPECT_EQ(caps.network.http[1], (HttpGrant{HostPattern{"*.example.net"}, {}, {}, {}, {}, std::nullopt}));
    EXPECT_EQ(caps.network.sockets,
              (std::vector<SocketGrant>{{"mail.example.com", 993},
                                        {"::1", 8080},
                                        {"127.0.0.1", 1},
                                        {"::ffff:10.0.0.1", 443},
                                        {"db_1.local", 5432}}));
    EXPECT_EQ(caps.process.execute, (std::vector<std::string>{"git", "/usr/bin/env"}));
    EXPECT_EQ(caps.process.env, (std::vector<std::string>{"HOME", "lang"}));
    EXPECT_TRUE(caps.process.exit);
    ASSERT_TRUE(caps.windows);
    EXPECT_EQ(caps.windows->kinds, (std::vector<WindowKind>{WindowKind::Dialog, WindowKind::Overlay}));
    EXPECT_EQ(caps.windows->levels, (std::vector<WindowLevel>{WindowLevel::Floating, WindowLevel::AboveDock}));
    EXPECT_EQ(caps.windows->max, std::optional<uint32_t>(4));
    EXPECT_TRUE(caps.windows->overlay);
    EXPECT_EQ(caps.host, (std::vector<std::string>{"ui.*", "app.quit", "*"}));
    EXPECT_EQ(caps.webview, (std::optional<std::vector<HostPattern>>(std::vector<HostPattern>{{"docs.example.com"}})));
    EXPECT_TRUE(caps.webview_input);
    EXPECT_EQ(caps.webview_media, (std::vector<WebMediaKind>{WebMediaKind::Microphone, WebMediaKind::Camera}));
    EXPECT_EQ(caps.open_url, (std::optional<std::vector<std::string>>(std::vector<std::string>{"https", "mailto"})));
    EXPECT_TRUE(caps.audio);
    EXPECT_FALSE(caps.clipboard);
    EXPECT_TRUE(caps.notifications);
    EXPECT_TRUE(caps.picker);
    EXPECT_FALSE(caps.speech);
    EXPECT_TRUE(caps.status_bar);
}

TEST(CapabilitiesRecord, PresenceKeysGrantByBeingThere) {
    struct Case {
        const char* json;
        bool webviews;
        std::optional<std::vector<std::string>> open_url;
        bool windows;
    };
    const Case cases[] = {
        {R"({})", false, std::nullopt, false},
        {R"({"webview": {}, "openUrl": true, "windows": {}})", true, std::vector<std::string>{}, true},
        {R"({"openUrl": false})", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const Capabilities caps = read(c.json);
        EXPECT_EQ(caps.webview.has_value(), c.webviews) << c.json;
        EXPECT_EQ(caps.open_url, c.open_url) << c.json;
        EXPECT_EQ(caps.windows.has_value(), c.windows) << c.json;
    }
    // An empty window grant: every kind and level, no count, no overlays.
    EXPECT_EQ(read(R"({"windows": {}})").windows, std::optional<WindowsGrant>(WindowsGrant{}));
}

TEST(CapabilitiesRecord, MalformedDeclarationsAreRefusedByKeyAndForm) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"([])", "capabilities: expected an object, not a list"},
        {R"({"netwrok": {}})",
         "capabilities: unknown key `netwrok` (known keys: fs, network, process, windows, host, webview, openUrl, "
         "audio, clipboard, notifications, picker, speech, statusBar)"},
        {R"({"audio": "yes"})", "capabilities.audio: expected true or false, not a text"},
        {R"({"statusBar": 1})", "capabilities.statusBar: expected true or false, not a number"},
        {R"({"fs": []})", "capabilities.fs: expected an object, not a list"},
        {R"({"fs": {"read": "/tmp"}})", "capabilities.fs.read: expected a list of texts, not a text"},
        {R"({"fs": {"write": ["/a", 2]}})", "capabilities.fs.write[1]: expected a text, not a number"},
        {R"({"fs": {"write": [""]}})", "capabilities.fs.write[0]: an empty text grants nothing"},
        {R"({"fs": {"exec": []}})", "capabilities.fs: unknown key `exec` (known keys: read, write)"},
        {R"({"network": {"hosts": ["a b"]}})",
         "capabilities.network.hosts[0]: `a b` is not a host pattern: write `*`, `*.` and a domain, or a host"},
        {R"({"network": {"hosts": ["*example.com"]}})",
         "capabilities.network.hosts[0]: `*example.com` is not a host pattern: write `*`, `*.` and a domain, or a host"},
        {R"({"network": {"hosts": ["a.*.com"]}})",
         "capabilities.network.hosts[0]: `a.*.com` is not a host pattern: write `*`, `*.` and a domain, or a host"},
        {R"({"network": {"hosts": ["*."]}})",
         "capabilities.network.hosts[0]: `*.` is not a host pattern: write `*`, `*.` and a domain, or a host"},
        {R"({"network": {"http": {}}})", "capabilities.network.http: expected a list of rules, not an object"},
        {R"({"network": {"http": [{}]}})", "capabilities.network.http[0]: a rule names its `host`"},
        {R"({"network": {"http": [{"host": "a", "verbs": []}]}})",
         "capabilities.network.http[0]: unknown key `verbs` (known keys: host, methods, schemes, paths, pathPrefixes, "
         "port)"},
        {R"({"network": {"http": [{"host": "a", "schemes": ["ftp"]}]}})",
         "capabilities.network.http[0].schemes[0]: `ftp` is not one of http, https, ws, wss"},
        {R"({"network": {"http": [{"host": "a", "paths": ["v1"]}]}})",
         "capabilities.network.http[0].paths[0]: `v1` is not a path: paths begin with `/`"},
        {R"({"network": {"http": [{"host": "a", "port": 70000}]}})",
         "capabilities.network.http[0].port: expected a port from 1 to 65535"},
        {R"({"network": {"http": [{"host": "a", "methods": ["GET POST"]}]}})",
         "capabilities.network.http[0].methods[0]: `GET POST` is not a method"},
        {R"({"network": {"sockets": ["example.com"]}})",
         "capabilities.network.sockets[0]: `example.com` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["::1:80"]}})",
         "capabilities.network.sockets[0]: `::1:80` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["host:0"]}})",
         "capabilities.network.sockets[0]: `host:0` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["host:8o"]}})",
         "capabilities.network.sockets[0]: `host:8o` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        // A host is a name or a bracketed IPv6 address: no bracket, sign or quote stands in either.
        {R"({"network": {"sockets": ["![:5"]}})",
         "capabilities.network.sockets[0]: `![:5` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["a]b:5"]}})",
         "capabilities.network.sockets[0]: `a]b:5` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["ok:1", "mail!example.com:25"]}})",
         "capabilities.network.sockets[1]: `mail!example.com:25` is not a socket: write the host, `:` and the port, "
         "an IPv6 address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["[::1]x]:80"]}})",
         "capabilities.network.sockets[0]: `[::1]x]:80` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["[fe80::1%eth0]:80"]}})",
         "capabilities.network.sockets[0]: `[fe80::1%eth0]:80` is not a socket: write the host, `:` and the port, an "
         "IPv6 address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["[::g]:80"]}})",
         "capabilities.network.sockets[0]: `[::g]:80` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"network": {"sockets": ["a'b:80"]}})",
         "capabilities.network.sockets[0]: `a'b:80` is not a socket: write the host, `:` and the port, an IPv6 "
         "address in brackets ([::1]:8080)"},
        {R"({"process": {"execute": ["./run.sh"]}})",
         "capabilities.process.execute[0]: `./run.sh` is not a command: name a program found on the PATH, or give its "
         "absolute path"},
        {R"({"process": {"execute": ["git*"]}})",
         "capabilities.process.execute[0]: `git*` is not a command: name a program found on the PATH, or give its "
         "absolute path"},
        {R"({"process": {"env": ["A=B"]}})", "capabilities.process.env[0]: `A=B` is not an environment variable name"},
        {R"({"process": {"exit": "true"}})", "capabilities.process.exit: expected true or false, not a text"},
        {R"({"windows": {"kinds": ["sheet"]}})",
         "capabilities.windows.kinds[0]: `sheet` is not one of normal, dialog, panel, popup, overlay"},
        {R"({"windows": {"levels": ["abovedock"]}})",
         "capabilities.windows.levels[0]: `abovedock` is not one of normal, floating, aboveDock, desktopIcon"},
        {R"({"windows": {"max": -1}})", "capabilities.windows.max: expected a count from 0 to 4294967295"},
        {R"({"windows": {"max": 1.5}})", "capabilities.windows.max: expected a count from 0 to 4294967295"},
        {R"({"windows": true})", "capabilities.windows: expected an object, not true or false"},
        {R"({"host": ["ui..open"]})",
         "capabilities.host[0]: `ui..open` is not a host function name (letters, digits, `-`, `.`, `:`, `_`, at most "
         "128; a final `*` for a prefix)"},
        {R"({"host": ["**"]})",
         "capabilities.host[0]: `**` is not a host function name (letters, digits, `-`, `.`, `:`, `_`, at most "
         "128; a final `*` for a prefix)"},
        {R"({"webview": {"media": ["screen"]}})",
         "capabilities.webview.media[0]: `screen` is not one of microphone, camera"},
        {R"({"webview": ["*"]})", "capabilities.webview: expected an object, not a list"},
        {R"({"openUrl": "https"})", "capabilities.openUrl: expected true, false or an object, not a text"},
        {R"({"openUrl": {}})",
         "capabilities.openUrl: list the `schemes` that may be opened, or write `true` for every scheme"},
        {R"({"openUrl": {"schemes": []}})",
         "capabilities.openUrl.schemes: list at least one scheme, or write `true` for every scheme"},
        {R"({"openUrl": {"schemes": ["1http"]}})", "capabilities.openUrl.schemes[0]: `1http` is not a URL scheme"},
    };
    for (const Case& c : cases) {
        auto caps = read_capabilities(Json::parse(c.json));
        ASSERT_FALSE(caps.has_value()) << c.json;
        EXPECT_EQ(caps.error(), c.message) << c.json;
    }
}

TEST(CapabilitiesChecks, FeatureFlagsNeedEveryLayer) {
    using Check = bool (Access::*)() const;
    struct Flag {
        bool Capabilities::*field;
        Check check;
        const char* name;
    };
    const Flag flags[] = {
        {&Capabilities::audio, &Access::allows_audio, "audio"},
        {&Capabilities::clipboard, &Access::allows_clipboard, "clipboard"},
        {&Capabilities::notifications, &Access::allows_notifications, "notifications"},
        {&Capabilities::picker, &Access::allows_picker, "picker"},
        {&Capabilities::speech, &Access::allows_speech, "speech"},
        {&Capabilities::status_bar, &Access::allows_status_bar, "status bar"},
    };
    for (const Flag& flag : flags) {
        Capabilities on{}, off{};
        on.*flag.field = true;
        EXPECT_TRUE((Access(on, std::nullopt).*flag.check)()) << flag.name;
        EXPECT_TRUE((Access(on, on).*flag.check)()) << flag.name;
        EXPECT_FALSE((Access(on, off).*flag.check)()) << flag.name;
        EXPECT_FALSE((Access(off, on).*flag.check)()) << flag.name;
        EXPECT_TRUE((Access().*flag.check)()) << flag.name;
    }
    Capabilities leaves{};
    leaves.process.exit = true;
    EXPECT_TRUE(Access(leaves, std::nullopt).allows_exit());
    EXPECT_FALSE(Access(leaves, Capabilities{}).allows_exit());
    EXPECT_FALSE(Access().allows_exit());
}

TEST(CapabilitiesChecks, WebViewInputAndMediaNeedWebViewsInEveryLayer) {
    Capabilities views{};
    views.webview = std::vector<HostPattern>{};
    views.webview_input = true;
    views.webview_media = {WebMediaKind::Microphone};
    Capabilities input_only = Capabilities{};
    input_only.webview_input = true;
    input_only.webview_media = {WebMediaKind::Microphone, WebMediaKind::Camera};

    const Access alone(views, std::nullopt);
    EXPECT_TRUE(alone.allows_webviews());
    EXPECT_TRUE(alone.allows_web_input());
    EXPECT_TRUE(alone.allows_web_media(WebMediaKind::Microphone));
    EXPECT_FALSE(alone.allows_web_media(WebMediaKind::Camera));
    // Without `webview` the other two keys grant nothing.
    const Access bare(input_only, std::nullopt);
    EXPECT_FALSE(bare.allows_webviews());
    EXPECT_FALSE(bare.allows_web_input());
    EXPECT_FALSE(bare.allows_web_media(WebMediaKind::Microphone));
    // A ceiling without web views takes all three away.
    const Access capped(views, input_only);
    EXPECT_FALSE(capped.allows_webviews());
    EXPECT_FALSE(capped.allows_web_input());
    EXPECT_FALSE(capped.allows_web_media(WebMediaKind::Microphone));
    // The undeclared set shows web views but captures nothing and sends no trusted input.
    EXPECT_TRUE(Access().allows_webviews());
    EXPECT_FALSE(Access().allows_web_input());
    EXPECT_FALSE(Access().allows_web_media(WebMediaKind::Camera));
}

TEST(CapabilitiesChecks, EnvironmentNamesAreTheBuiltInListOrListedInEveryLayer) {
    const std::vector<std::string> builtin = {
        "LANG", "LANGUAGE", "LC_ALL", "LC_ADDRESS", "LC_COLLATE", "LC_CTYPE", "LC_IDENTIFICATION", "LC_MEASUREMENT",
        "LC_MESSAGES", "LC_MONETARY", "LC_NAME", "LC_NUMERIC", "LC_PAPER", "LC_TELEPHONE", "LC_TIME", "TZ",
        "TERM", "COLORTERM", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "DESKTOP_SESSION", "PROCESSOR_ARCHITECTURE",
    };
    EXPECT_EQ(builtin_environment(), builtin);

    Capabilities home{};
    home.process.env = {"HOME", "LANG"};
    struct Case {
        Access access;
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        {Access(Capabilities{}, Capabilities{}), "LC_ALL", true},
        {Access(Capabilities{}, Capabilities{}), "TZ", true},
        {Access(), "HOME", false},
        {Access(), "PATH", false},
        {Access(), "DISPLAY", false},
        {Access(home, std::nullopt), "HOME", true},
        {Access(home, home), "HOME", true},
        {Access(home, Capabilities{}), "HOME", false},
        {Access(Capabilities{}, home), "HOME", false},
        // Names compare exactly: lang is not LANG, nor HOME home.
        {Access(home, std::nullopt), "lang", false},
        {Access(home, std::nullopt), "home", false},
        {Access(home, std::nullopt), "HOME ", false},
        {Access(home, std::nullopt), "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.access.allows_env(c.name), c.allowed) << c.name;
}

TEST(CapabilitiesChecks, CommandsAreBareNamesOrAbsolutePathsListedInEveryLayer) {
    struct Case {
        std::string command;
        bool valid;
    };
    const Case cases[] = {
        {"ls", true},          {"/bin/ls", true},   {"git-lfs", true},  {"/", true},
        {"./ls", false},       {"C:ls", false},     {"a*b", false},     {".", false},
        {"..", false},         {"", false},         {"bin/ls", false},  {"a\\b", false},
        {std::string("l\0s", 3), false},            {std::string("/bin/l\0s", 8), false}, {"/bin/*", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_command(c.command), c.valid) << c.command;

    Capabilities git{};
    git.process.execute = {"git", "/usr/bin/env", "./x"};
    EXPECT_TRUE(Access(git, std::nullopt).allows_execute("git"));
    EXPECT_TRUE(Access(git, git).allows_execute("/usr/bin/env"));
    EXPECT_FALSE(Access(git, std::nullopt).allows_execute("/usr/bin/git"));
    EXPECT_FALSE(Access(git, std::nullopt).allows_execute("Git"));
    // An invalid command is never granted, even when it is listed.
    EXPECT_FALSE(Access(git, std::nullopt).allows_execute("./x"));
    EXPECT_FALSE(Access(git, Capabilities{}).allows_execute("git"));
    EXPECT_FALSE(Access(Capabilities{}, git).allows_execute("git"));
    // The undeclared set starts no process.
    EXPECT_FALSE(Access().allows_execute("ls"));
}

TEST(CapabilitiesChecks, WindowsAreCheckedInOrderUnderBothLayers) {
    WindowsGrant two;
    two.max = 2;
    two.levels = {WindowLevel::Floating};
    Capabilities granted{};
    granted.windows = two;
    WindowsGrant overlays;
    overlays.overlay = true;
    overlays.kinds = {WindowKind::Normal};
    Capabilities overlay_caps{};
    overlay_caps.windows = overlays;

    WindowAttributes plain;
    WindowAttributes normal_level;
    normal_level.level = WindowLevel::Normal;
    WindowAttributes floating;
    floating.level = WindowLevel::Floating;
    WindowAttributes click_through;
    click_through.pointer_events = WindowPointerEvents::None;

    struct Case {
        Access access;
        WindowKind kind;
        WindowAttributes attributes;
        size_t open;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {Access(), WindowKind::Normal, plain, 100, std::nullopt},
        {Access(Capabilities{}, std::nullopt), WindowKind::Normal, plain, 0,
         "windows of the app's own are not granted by capabilities.windows"},
        {Access(granted, Capabilities{}), WindowKind::Normal, plain, 0,
         "windows of the app's own are not granted by capabilities.windows"},
        {Access(granted, std::nullopt), WindowKind::Normal, floating, 1, std::nullopt},
        {Access(granted, std::nullopt), WindowKind::Normal, plain, 2, "capabilities.windows.max windows are open already"},
        {Access(Capabilities::all(), granted), WindowKind::Normal, plain, 2,
         "capabilities.windows.max windows are open already"},
        {Access(granted, std::nullopt), WindowKind::Overlay, plain, 0,
         "a window of kind `overlay` is not granted by capabilities.windows (overlays need `overlay: true`)"},
        // Overlays allowed but the kinds list lacks them: the same text.
        {Access(overlay_caps, std::nullopt), WindowKind::Overlay, plain, 0,
         "a window of kind `overlay` is not granted by capabilities.windows (overlays need `overlay: true`)"},
        {Access(overlay_caps, std::nullopt), WindowKind::Dialog, plain, 0,
         "a window of kind `dialog` is not granted by capabilities.windows"},
        {Access(Capabilities::all(), overlay_caps), WindowKind::Panel, plain, 0,
         "a window of kind `panel` is not granted by capabilities.windows"},
        {Access(granted, std::nullopt), WindowKind::Normal, normal_level, 0,
         "the window level `normal` is not granted by capabilities.windows.levels"},
        {Access(granted, std::nullopt), WindowKind::Normal, click_through, 0,
         "the window attribute `pointerEvents` is not granted by capabilities.windows"},
        {Access(overlay_caps, std::nullopt), WindowKind::Normal, click_through, 0, std::nullopt},
        {Access(overlay_caps, granted), WindowKind::Normal, click_through, 0,
         "the window attribute `pointerEvents` is not granted by capabilities.windows"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.access.check_window(c.kind, c.attributes, c.open), c.refusal) << "case " << i;
    }
}

TEST(CapabilitiesChecks, ChangedWindowAttributesLoseWhatIsNotGranted) {
    WindowsGrant floating_only;
    floating_only.levels = {WindowLevel::Floating};
    Capabilities granted{};
    granted.windows = floating_only;
    const Access access(granted, std::nullopt);

    WindowAttributes change;
    change.level = WindowLevel::AboveDock;
    change.pointer_events = WindowPointerEvents::None;
    EXPECT_EQ(access.deny_window_attributes(change), (std::vector<std::string>{"level", "pointerEvents"}));
    EXPECT_FALSE(change.level.has_value());
    EXPECT_FALSE(change.pointer_events.has_value());

    // The normal level and pointer events that reach the window are never denied.
    WindowAttributes back;
    back.level = WindowLevel::Normal;
    back.pointer_events = WindowPointerEvents::Auto;
    EXPECT_TRUE(access.deny_window_attributes(back).empty());
    EXPECT_EQ(back.level, std::optional<WindowLevel>(WindowLevel::Normal));
    EXPECT_EQ(back.pointer_events, std::optional<WindowPointerEvents>(WindowPointerEvents::Auto));

    // A ceiling without windows denies every level but normal.
    WindowAttributes up;
    up.level = WindowLevel::Floating;
    EXPECT_EQ(Access(granted, Capabilities{}).deny_window_attributes(up), (std::vector<std::string>{"level"}));
}

}  // namespace
}  // namespace kiv_core::access
