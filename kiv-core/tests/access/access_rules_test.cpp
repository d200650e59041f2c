// The capability rules: the lexical URL reader, host patterns, the two layers, web views, the
// network rule for media, and the media source policy with its local roots and advice.

#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"
#include "kiv-core/access/url.h"
#include "kiv-core/element/system.h"
#include "kiv-core/runtime/fs/fd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include <unistd.h>

namespace kiv_core::access {
namespace {

// A layer that grants nothing at all.
Capabilities nothing() { return Capabilities{}; }

Capabilities hosts(std::vector<std::string> patterns) {
    Capabilities c;
    for (auto& p : patterns) c.network.hosts.push_back(HostPattern{std::move(p)});
    return c;
}

std::string described(const ReadUrl& read) {
    if (std::holds_alternative<std::monostate>(read)) return "not a URL";
    if (auto* bare = std::get_if<BareScheme>(&read)) return "bare " + bare->scheme;
    const UrlParts& p = std::get<UrlParts>(read);
    return p.scheme + " " + p.host + " " + (p.port ? std::to_string(*p.port) : "-") + " " + p.path;
}

TEST(AccessUrl, TheReaderTakesSchemeHostAndPortAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://Example.COM.:8443/a?b", "https example.com 8443 /a?b"},
        {"https://user:pw@Example.COM.:8443/a?b", "https example.com 8443 /a?b"},
        {"https://h", "https h - /"},
        {"https://[::1]:8080/x", "https [::1] 8080 /x"},
        {"https://[::1]junk/", "https [::1] - /"},
        {"https://[::1/", "not a URL"},
        {"https://host:/", "not a URL"},
        {"https://host:65536/", "not a URL"},
        {"https://host:+80/", "https host 80 /"},
        {"https://a%2Eb.com/", "bare https"},
        {"https://a b.com/", "bare https"},
        {"https://h/\tx", "bare https"},
        {"https://h\\x/?a", "bare https"},
        {"https://h/x?a\\b", "https h - /x?a\\b"},
        {"about:blank", "not a URL"},
        {"://h/", "not a URL"},
        {"ht~tp://h/", "not a URL"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(described(read_url(url)), expected) << url;
    EXPECT_EQ(scheme_of("Mailto:x"), std::optional<std::string_view>("Mailto"));
    EXPECT_EQ(scheme_of("1a:x"), std::nullopt);
    EXPECT_EQ(scheme_of("img/a.png"), std::nullopt);
}

TEST(AccessUrl, PathsAreNormalisedAsARequestNamesThem) {
    const std::pair<const char*, const char*> paths[] = {
        {"", "/"},
        {"/", "/"},
        {"/v1/../admin", "/admin"},
        {"/v1/%2e%2e/admin", "/admin"},
        {"/v1/%2E%2e/admin", "/admin"},
        {"/v1/.%2e/admin", "/admin"},
        {"/v1/%2e./admin", "/admin"},
        {"/v1/./../../admin", "/admin"},
        {"/../../..", "/"},
        {"/v1/..", "/"},
        {"/v1/.", "/v1/"},
        {"/v1/%2e", "/v1/"},
        {"/v1//x/./", "/v1//x/"},
        {"/v1/...", "/v1/..."},
        {"/v1/..x/.x", "/v1/..x/.x"},
        {"/v1/%2e%2e%2fadmin", "/v1/%2e%2e%2fadmin"},
    };
    for (const auto& [path, expected] : paths) EXPECT_EQ(normalized_path(path), expected) << path;
    // The reader gives the normalised path, with the query and fragment as written.
    EXPECT_EQ(described(read_url("https://h/a/../b?x=/../y#/..")), "https h - /b?x=/../y#/..");
    EXPECT_EQ(described(read_url("https://h?x")), "https h - /?x");
    EXPECT_EQ(normalized_url("https://api.example.net:8443/v1/./../../admin?q"),
              std::optional<std::string>("https://api.example.net:8443/admin?q"));
    EXPECT_EQ(normalized_url("https://h"), std::optional<std::string>("https://h/"));
    EXPECT_EQ(normalized_url("https://h\\x/"), std::nullopt);
}

TEST(AccessUrl, ReferencesResolveAgainstTheirBase) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://h/a/b?q#f", "https://o/x", "https://o/x"},
        {"https://h/a/b", "//o/x", "https://o/x"},
        {"https://h/a/b", "/x/../y", "https://h/y"},
        {"https://h/a/b", "c", "https://h/a/c"},
        {"https://h/a/b", "../../../c", "https://h/c"},
        {"https://h/a/b", "%2e%2e/c", "https://h/c"},
        {"https://h:8443/a/b?q", "?r", "https://h:8443/a/b?r"},
        {"https://h/a/b?q#f", "#g", "https://h/a/b?q#g"},
        {"https://h/a/b?q#f", "", "https://h/a/b?q"},
        {"https://h", "c?d", "https://h/c?d"},
        // Read as a browser reads them: backslashes in a web URL, case and spaces.
        {"https://h/a/b", "\\\\o\\x", "https://o/x"},
        {"https://H/a/b", "C d", "https://h/a/C%20d"},
        // A reference the parser refuses is resolved by its text.
        {"https://h/a/b", "//o o/x", "https://o o/x"},
        {"not a url", "c", "c"},
    };
    for (const auto& [base, reference, expected] : cases)
        EXPECT_EQ(resolve_reference(base, reference), expected) << base << " + " << reference;
}

TEST(AccessUrl, HostPatternsMatchExactHostsAndStrictSubdomains) {
    const HostPattern sub{"*.example.com"};
    EXPECT_TRUE(sub.matches("a.example.com"));
    EXPECT_TRUE(sub.matches("a.b.example.com"));
    EXPECT_FALSE(sub.matches("example.com"));
    EXPECT_FALSE(sub.matches("badexample.com"));
    EXPECT_FALSE(sub.matches(".example.com"));
    EXPECT_TRUE(HostPattern{"*"}.matches("anything"));
    EXPECT_TRUE(HostPattern{"example.com"}.matches("example.com"));
    EXPECT_FALSE(HostPattern{"example.com"}.matches("a.example.com"));
}

TEST(AccessRules, OnlyTheUndeclaredSetInEveryLayerIsUnrestricted) {
    EXPECT_TRUE(Access().is_unrestricted());
    EXPECT_TRUE(Access(Capabilities::all(), Capabilities::all()).is_unrestricted());
    Capabilities quiet = Capabilities::all();
    quiet.audio = false;
    EXPECT_FALSE(Access(quiet, std::nullopt).is_unrestricted());
    EXPECT_FALSE(Access(Capabilities::all(), quiet).is_unrestricted());
    // Equal sets whose entries stand in another order are still different sets.
    Capabilities two = Capabilities::all();
    two.network.hosts = {HostPattern{"a"}, HostPattern{"b"}};
    Capabilities swapped = two;
    std::swap(swapped.network.hosts[0], swapped.network.hosts[1]);
    EXPECT_NE(two, swapped);
}

TEST(AccessRules, EachLayerMustGrantOnItsOwn) {
    Capabilities loud = nothing();
    loud.audio = true;
    EXPECT_TRUE(Access(loud, std::nullopt).allows_audio());
    EXPECT_FALSE(Access(loud, nothing()).allows_audio());
    // A grant only in the ceiling grants nothing.
    EXPECT_FALSE(Access(nothing(), loud).allows_audio());

    Capabilities web = nothing();
    web.webview = std::vector<HostPattern>{HostPattern{"*.example.com"}};
    EXPECT_TRUE(Access(web, std::nullopt).allows_webviews());
    EXPECT_FALSE(Access(web, nothing()).allows_webviews());
    EXPECT_FALSE(Access(nothing(), web).allows_webviews());
}

TEST(AccessRules, WebViewsShowBlankPagesAndGrantedHostsOnly) {
    Capabilities web = nothing();
    web.webview = std::vector<HostPattern>{HostPattern{"*.example.com"}};
    const Access access(web, std::nullopt);
    EXPECT_TRUE(access.allows_webview("about:blank"));
    EXPECT_FALSE(access.allows_webview("about:blank#x"));
    EXPECT_TRUE(access.allows_webview("https://www.example.com/page"));
    EXPECT_TRUE(access.allows_webview("http://www.example.com:8080/page"));
    EXPECT_FALSE(access.allows_webview("https://example.com/"));
    EXPECT_FALSE(access.allows_webview("ftp://www.example.com/"));
    // A host the reader cannot take needs every host.
    EXPECT_FALSE(access.allows_webview("https://www.exa mple.com/"));
    EXPECT_FALSE(Access(nothing(), std::nullopt).allows_webview("about:blank"));

    Capabilities everywhere = nothing();
    everywhere.webview = std::vector<HostPattern>{HostPattern{"*"}};
    EXPECT_TRUE(Access(everywhere, std::nullopt).allows_webview("https://a b/"));
    EXPECT_FALSE(Access(everywhere, std::nullopt).allows_webview("ftp://a b/"));
}

TEST(AccessRules, TheNetworkRulesGrantByHostOrByRule) {
    EXPECT_FALSE(Access(hosts({"*"}), std::nullopt).allows_http("GET", "ftp://example.com/"));
    EXPECT_TRUE(Access(nothing(), std::nullopt).allows_http("GET", "asset:/img/a.png"));
    EXPECT_TRUE(Access(hosts({"example.com"}), std::nullopt).allows_http("POST", "https://Example.com./x"));

    auto rule = [](HttpGrant grant) {
        Capabilities c;
        c.network.http.push_back(std::move(grant));
        return Access(c, std::nullopt);
    };
    const Access api = rule(HttpGrant{HostPattern{"h"}, {}, {}, {}, {"/api"}, std::nullopt});
    EXPECT_TRUE(api.allows_http("GET", "https://h/api"));
    EXPECT_TRUE(api.allows_http("GET", "https://h/api/list?x"));
    EXPECT_FALSE(api.allows_http("GET", "https://h/apilist"));
    const Access slash = rule(HttpGrant{HostPattern{"h"}, {}, {}, {}, {"/api/"}, std::nullopt});
    EXPECT_TRUE(slash.allows_http("GET", "https://h/api/x"));
    EXPECT_FALSE(slash.allows_http("GET", "https://h/api"));
    const Access port = rule(HttpGrant{HostPattern{"h"}, {"get"}, {}, {}, {}, uint16_t(443)});
    EXPECT_TRUE(port.allows_http("GET", "https://h/"));
    EXPECT_TRUE(port.allows_http("GET", "https://h:443/"));
    EXPECT_FALSE(port.allows_http("GET", "https://h:8443/"));
    EXPECT_FALSE(port.allows_http("POST", "https://h/"));
    // A host the reader cannot take is granted only by a rule for every host.
    EXPECT_FALSE(port.allows_http("GET", "https://h\\x/"));
    const Access anywhere = rule(HttpGrant{HostPattern{"*"}, {"GET"}, {"https"}, {}, {}, std::nullopt});
    EXPECT_TRUE(anywhere.allows_http("GET", "https://h\\x/"));
    EXPECT_FALSE(anywhere.allows_http("GET", "http://h\\x/"));
}

TEST(AccessRules, TheHostJudgedIsTheHostTheParserConnectsTo) {
    const Access one(hosts({"1.1", "example.com", "xn--bcher-kva.example"}), std::nullopt);
    struct Case {
        const char* url;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        // The parser reads "1.1" as the address 1.0.0.1: the text and the connection disagree.
        {"http://1.1/", std::nullopt},
        {"http://0x7f.1/", std::nullopt},
        // Case, trailing dots and the ASCII form of a name are the same host.
        {"https://EXAMPLE.com./a", "https://example.com./a"},
        {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/"},
        {"https://B\xC3\x9C" "CHER.example/", "https://xn--bcher-kva.example/"},
        // A full-width dot is a dot once the name is in its ASCII form: the same host.
        {"https://example\xEF\xBC\x8E" "com/", "https://example.com/"},
        {"https://example.com/", "https://example.com/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one.http_url("GET", c.url), c.sent) << c.url;
        EXPECT_EQ(one.allows_http("GET", c.url), c.sent.has_value()) << c.url;
    }
    // The WebSocket and media rules go through the same gate.
    EXPECT_FALSE(one.allows_websocket("ws://1.1/"));
    EXPECT_TRUE(one.allows_websocket("wss://example.com/socket"));
    EXPECT_FALSE(one.allows_websocket("WSS://example.com/socket"));
    EXPECT_EQ(Access(hosts({"1.1"}), std::nullopt).media_url("http://1.1/a.png", std::nullopt, nullptr),
              MediaUrl::refused());
}

TEST(AccessRules, SocketsAreGrantedByExactHostAndPort) {
    Capabilities c = nothing();
    c.network.sockets = {{"example.com", 993}, {"::1", 8080}};
    const Access access(c, std::nullopt);
    EXPECT_TRUE(access.allows_socket("Example.COM.", 993));
    EXPECT_TRUE(access.allows_socket("[::1]", 8080));
    EXPECT_TRUE(access.allows_socket("::1", 8080));
    EXPECT_FALSE(access.allows_socket("example.com", 994));
    EXPECT_FALSE(access.allows_socket("a.example.com", 993));
    EXPECT_FALSE(access.allows_socket("example.com/x", 993));
    EXPECT_FALSE(access.allows_socket("", 993));
    EXPECT_FALSE(Access(c, nothing()).allows_socket("example.com", 993));
}

TEST(AccessRules, MediaRedirectsAreFollowedOnlyToGrantedHttpUrls) {
    const Access cdn(hosts({"a", "cdn.example"}), std::nullopt);
    using Redirect = tl::expected<std::string, std::string>;
    EXPECT_EQ(cdn.media_redirect("https://a/x", "/y"), Redirect("https://a/y"));
    EXPECT_EQ(cdn.media_redirect("https://a/x", "ftp://b/"),
              Redirect(tl::unexpect, "redirect to `ftp://b/` is not an http(s) URL"));
    EXPECT_EQ(cdn.media_redirect("https://a/x", "https://other.example/z"),
              Redirect(tl::unexpect, "redirect to `https://other.example/z` is not granted by capabilities.network"));
    EXPECT_EQ(Access().media_redirect("https://a/x", "https://other.example/z"), Redirect("https://other.example/z"));
}

TEST(AccessRules, PathRulesJudgeThePathTheRequestNames) {
    Capabilities c;
    c.network.http.push_back(HttpGrant{HostPattern{"api.example.net"}, {}, {}, {}, {"/v1"}, std::nullopt});
    const Access v1(c, std::nullopt);
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        // Climbing out of the granted prefix, in every spelling of "..".
        {"https://api.example.net:8443/v1/../admin", std::nullopt},
        {"https://api.example.net:8443/v1/%2e%2e/admin", std::nullopt},
        {"https://api.example.net:8443/v1/%2E./admin", std::nullopt},
        {"https://api.example.net:8443/v1/./../../admin", std::nullopt},
        {"https://api.example.net:8443/v1/..", std::nullopt},
        // A URL the reader refuses is refused.
        {"https://api.example.net:8443/v1/\\../admin", std::nullopt},
        {"https://api.example.net:8443/v1/\t../admin", std::nullopt},
        {"https://api.example.net:bad/v1/", std::nullopt},
        // Inside the prefix the request goes out with the path that was judged.
        {"https://api.example.net:8443/v1", "https://api.example.net:8443/v1"},
        {"https://api.example.net:8443/v1/feeds/../items?x=..", "https://api.example.net:8443/v1/items?x=.."},
        {"https://api.example.net/v1/./a/%2e%2e/b", "https://api.example.net/v1/b"},
        {"https://api.example.net/v2/../v1/a", "https://api.example.net/v1/a"},
        // The path is the URL parser's: what a request cannot carry is escaped before it is judged.
        {"https://api.example.net/v1/a b/../c?d e'", "https://api.example.net/v1/c?d%20e%27"},
        {"https://api.example.net/v1/\xC3\xA9", "https://api.example.net/v1/%C3%A9"},
        {"https://api.example.net/v%31/a", std::nullopt},
    };
    for (const auto& [url, sent] : cases) {
        EXPECT_EQ(v1.http_url("GET", url), sent) << url;
        EXPECT_EQ(v1.allows_http("GET", url), sent.has_value()) << url;
    }
}

TEST(AccessRules, OpeningUrlsIsGrantedBySchemeInEveryLayer) {
    auto open = [](std::optional<std::vector<std::string>> schemes) {
        Capabilities c;
        c.open_url = std::move(schemes);
        return c;
    };
    const Access every(open(std::vector<std::string>{}), std::nullopt);
    const Access mail(open(std::vector<std::string>{"mailto", "tel"}), std::nullopt);
    const Access none(open(std::nullopt), std::nullopt);
    const Access mail_under_every(open(std::vector<std::string>{"mailto"}), open(std::vector<std::string>{}));
    const Access every_under_mail(open(std::vector<std::string>{}), open(std::vector<std::string>{"mailto"}));
    struct Case {
        const Access* access;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {&every, "https://example.com/", true},
        {&every, "otherapp:x", true},
        {&every, "no colon", false},
        {&mail, "mailto:a@b", true},
        {&mail, "MAILTO:a@b", true},
        {&mail, "tel:+1", true},
        {&mail, "https://example.com/", false},
        {&mail, "mail:a@b", false},
        {&none, "mailto:a@b", false},
        {&mail_under_every, "mailto:a@b", true},
        {&mail_under_every, "https://example.com/", false},
        {&every_under_mail, "https://example.com/", false},
        {&every_under_mail, "mailto:a@b", true},
    };
    for (const Case& c : cases) EXPECT_EQ(allows_open_url(*c.access, c.url), c.allowed) << c.url;
    EXPECT_TRUE(allows_open_url(Access(), "https://example.com/"));
}

TEST(AccessRules, FlagsAndHostFunctionsNeedEveryLayer) {
    Capabilities flags = nothing();
    flags.status_bar = flags.clipboard = flags.webview_input = true;
    flags.webview = std::vector<HostPattern>{};
    flags.host = {"ui.*", "app.quit"};
    const Access one(flags, std::nullopt);
    EXPECT_TRUE(one.allows_status_bar());
    EXPECT_TRUE(one.allows_clipboard());
    EXPECT_TRUE(one.allows_web_input());
    EXPECT_TRUE(one.allows_host("ui.open"));
    EXPECT_TRUE(one.allows_host("ui."));
    EXPECT_TRUE(one.allows_host("app.quit"));
    EXPECT_FALSE(one.allows_host("app.quit2"));
    EXPECT_FALSE(one.allows_host("uix"));
    const Access narrowed(flags, nothing());
    EXPECT_FALSE(narrowed.allows_status_bar());
    EXPECT_FALSE(narrowed.allows_clipboard());
    EXPECT_FALSE(narrowed.allows_web_input());
    EXPECT_FALSE(narrowed.allows_host("ui.open"));
    EXPECT_FALSE(Access(nothing(), std::nullopt).allows_status_bar());

    EXPECT_TRUE(valid_host_name("ui.open:main-1_x"));
    EXPECT_FALSE(valid_host_name(""));
    EXPECT_FALSE(valid_host_name("a..b"));
    EXPECT_FALSE(valid_host_name("a b"));
    EXPECT_TRUE(valid_host_name(std::string(128, 'a')));
    EXPECT_FALSE(valid_host_name(std::string(129, 'a')));
}

TEST(AccessMedia, OwnMediaAndTheUnrestrictedRules) {
    const Access open;
    const Access closed(nothing(), std::nullopt);
    for (const Access* access : {&open, &closed}) {
        EXPECT_EQ(access->media_url("data:image/png;base64,AAAA", std::nullopt, nullptr), MediaUrl::as_written());
        EXPECT_EQ(access->media_url("BLOB:xyz", std::nullopt, nullptr), MediaUrl::as_written());
        EXPECT_EQ(access->media_url("asset:/img/a.png", std::nullopt, nullptr), MediaUrl::as_written());
    }
    EXPECT_EQ(closed.media_url("asset:/../x", std::nullopt, nullptr), MediaUrl::refused());
    EXPECT_EQ(closed.media_url("asset:/a%2fb", std::nullopt, nullptr), MediaUrl::refused());
    // A bundled file is named from inside the bundle whatever the rules, and so is a request for it.
    EXPECT_EQ(open.media_url("asset:/../x", std::nullopt, nullptr), MediaUrl::refused());
    for (const Access* access : {&open, &closed}) {
        EXPECT_FALSE(access->allows_http("GET", "asset:/../x"));
        EXPECT_EQ(access->http_url("GET", "asset:/a%2fb"), std::nullopt);
        EXPECT_EQ(access->http_url("GET", "asset:/img/a.png"), std::optional<std::string>("asset:/img/a.png"));
    }

    EXPECT_EQ(open.media_url("ftp://host/x", std::nullopt, nullptr), MediaUrl::refused());
    EXPECT_EQ(open.media_url("https://host/x", std::nullopt, nullptr), MediaUrl::as_written());
    EXPECT_EQ(open.media_url("img/a.png", std::nullopt, nullptr), MediaUrl::as_written());
    EXPECT_EQ(open.media_url("/Users/me/a.png", std::nullopt, nullptr), MediaUrl::as_written());
}

TEST(AccessMedia, RestrictedRulesJudgeWebSourcesByTheNetworkGrants) {
    const Access cdn(hosts({"cdn.example"}), std::nullopt);
    EXPECT_EQ(cdn.media_url("https://cdn.example/x.png", std::nullopt, nullptr), MediaUrl::as_written());
    EXPECT_EQ(cdn.media_url("https://other.example/x.png", std::nullopt, nullptr), MediaUrl::refused());
    // A scheme-relative reference takes the page's scheme.
    EXPECT_EQ(cdn.media_url("//cdn.example/x.png", "https://app.example/", nullptr),
              MediaUrl::rewritten("https://cdn.example/x.png"));
    EXPECT_EQ(cdn.media_url("//cdn.example/x.png", std::nullopt, nullptr), MediaUrl::refused());
    // Relative references: nothing without a page, the page's own with one.
    EXPECT_EQ(cdn.media_url("img/a.png", std::nullopt, nullptr), MediaUrl::refused());
    EXPECT_EQ(cdn.media_url("img/a.png", "https://app.example/", nullptr), MediaUrl::as_written());
    EXPECT_EQ(cdn.media_url("  ", std::nullopt, nullptr), MediaUrl::as_written());
    // Local files without granted roots.
    EXPECT_EQ(cdn.media_url("/Users/me/a.png", std::nullopt, nullptr), MediaUrl::refused());
    EXPECT_EQ(cdn.media_url("file:///Users/me/a.png", std::nullopt, nullptr), MediaUrl::refused());
    EXPECT_EQ(cdn.media_url("file://server/share/a.png", "https://app.example/", nullptr), MediaUrl::refused());
}

// A temporary tree: <dir>/vol/data/media/a.png, <dir>/data → vol/data, and a link inside the
// media root that leads out of it.
struct MediaTree : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kiv-media-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "vol/data/media");
        std::filesystem::create_directories(dir / "secret");
        std::ofstream(dir / "vol/data/media/a.png") << "png";
        std::ofstream(dir / "secret/key.png") << "key";
        std::filesystem::create_directory_symlink(dir / "vol/data", dir / "data");
        std::filesystem::create_directory_symlink(dir / "secret", dir / "vol/data/media/out");
        dir = std::filesystem::canonical(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string at(const char* relative) const { return (dir / relative).string(); }
};

TEST_F(MediaTree, LocalFilesAreReadOnlyInsideTheirRootsWithLinksResolved) {
    const Access restricted(nothing(), std::nullopt);
    Capabilities roots = nothing();
    roots.fs.read = {at("data/media"), at("missing"), "${pluginDir}/x"};
    const MediaFiles files = MediaFiles::make(Access(roots, std::nullopt), std::nullopt, TrustedPaths{}, true);
    // A root that does not exist yet resolves through its ancestors; one without its anchor is left out.
    ASSERT_EQ(files.granted().size(), 2u);
    EXPECT_EQ(files.granted()[0], (MediaRoot{at("data/media"), at("vol/data/media")}));
    EXPECT_TRUE(MediaFiles::make(Access(roots, std::nullopt), std::nullopt, TrustedPaths{}, false).granted().empty());

    EXPECT_EQ(restricted.media_url(at("data/media/a.png"), std::nullopt, &files),
              MediaUrl::rewritten(at("vol/data/media/a.png")));
    EXPECT_EQ(restricted.media_url(at("vol/data/media/a.png"), std::nullopt, &files), MediaUrl::as_written());
    EXPECT_EQ(restricted.media_url("file://" + at("data/media/a.png"), std::nullopt, &files),
              MediaUrl::rewritten("file://" + at("vol/data/media/a.png")));
    EXPECT_EQ(restricted.media_url("file://localhost" + at("data/media/a.png"), std::nullopt, &files),
              MediaUrl::rewritten("file://" + at("vol/data/media/a.png")));
    // Through a link inside the root to outside it, and up out of the root.
    EXPECT_EQ(restricted.media_url(at("data/media/out/key.png"), std::nullopt, &files), MediaUrl::refused());
    EXPECT_EQ(restricted.media_url(at("data/media/../../secret/key.png"), std::nullopt, &files), MediaUrl::refused());
    // A file that is not there yet is judged where it would be; loading it is the loader's business.
    EXPECT_EQ(restricted.media_url(at("data/media/none.png"), std::nullopt, &files),
              MediaUrl::rewritten(at("vol/data/media/none.png")));

    // A ceiling without the root refuses what the granted layer allows.
    Capabilities media_only = nothing();
    media_only.fs.read = {at("data/media")};
    Capabilities secret_only = nothing();
    secret_only.fs.read = {at("secret")};
    const MediaFiles bounded = MediaFiles::make(Access(media_only, secret_only), std::nullopt, TrustedPaths{}, true);
    EXPECT_EQ(restricted.media_url(at("data/media/a.png"), std::nullopt, &bounded), MediaUrl::refused());
}

TEST_F(MediaTree, MediaFilesOpenBeneathTheNarrowestRootThatHoldsThem) {
    const auto opened = [](const MediaFiles& files, const std::string& path) -> std::string {
        auto file = files.open(path);
        if (!file) return "no roots";
        if (!*file) return file->error().text();
        char buffer[8] = {};
        const ssize_t n = ::read(file->value().get(), buffer, sizeof buffer);
        return std::string(buffer, n > 0 ? size_t(n) : 0);
    };
    Capabilities nested = nothing();
    nested.fs.read = {at("data"), at("data/media")};
    const MediaFiles files = MediaFiles::make(Access(nested, std::nullopt), std::nullopt, TrustedPaths{}, true);
    EXPECT_EQ(opened(files, at("data/media/a.png")), "png");
    EXPECT_EQ(opened(files, at("vol/data/media/./a.png")), "png");
    EXPECT_EQ(opened(files, at("data/media/out/key.png")), "a path led outside of the filesystem");
    EXPECT_EQ(opened(files, at("data/media/../../secret/key.png")), "not granted");
    EXPECT_EQ(opened(files, at("secret/key.png")), "not granted");
    EXPECT_EQ(opened(files, at("data/media")), "not a regular file");
    EXPECT_EQ(opened(MediaFiles(), at("data/media/a.png")), "no roots");
    // With a ceiling the ceiling's roots inside a granted one are opened.
    Capabilities media_only = nothing();
    media_only.fs.read = {at("data/media")};
    const MediaFiles capped = MediaFiles::make(Access(nested, media_only), std::nullopt, TrustedPaths{}, true);
    EXPECT_EQ(opened(capped, at("data/media/a.png")), "png");
}

TEST(AccessMedia, AdviceNamesWhatWouldGrantTheSource) {
    EXPECT_EQ(media_grant_advice("img/a.png", std::nullopt),
              "a relative path names no file in a native app: name a bundled file as `asset:/…`, or import it");
    EXPECT_EQ(media_grant_advice("asset:/../x", std::nullopt), "bundled files are named by a path inside the app's files");
    EXPECT_EQ(media_grant_advice("file:///a.png", std::nullopt),
              "a local file is read under capabilities.fs.read in kiv.json: add a root that holds it (desktop apps)");
    EXPECT_EQ(media_grant_advice("https://Sub.Example.com/p", std::nullopt),
              "add `sub.example.com` to capabilities.network in kiv.json");
    EXPECT_EQ(media_grant_advice("//cdn.example/x.png", "https://app.example/"),
              "add `cdn.example` to capabilities.network in kiv.json");
    EXPECT_EQ(media_grant_advice("//cdn.example/x.png", std::nullopt),
              "it names no scheme and has no page to take one from: write it as an http(s) URL");
    EXPECT_EQ(media_grant_advice("https://h\\x/", std::nullopt),
              "it names no host a grant could add: write it as an http(s) URL with a host, a backslash as `%5C` and "
              "no control characters");

    EXPECT_EQ(media_capability("asset:/a.png", std::nullopt), "fs");
    EXPECT_EQ(media_capability("img/a.png", std::nullopt), "fs");
    EXPECT_EQ(media_capability("/a.png", std::nullopt), "fs");
    EXPECT_EQ(media_capability("/a.png", "https://app.example/"), "network");
    EXPECT_EQ(media_capability("file:///a.png", "https://app.example/"), "fs");
    EXPECT_EQ(media_capability("https://h/a.png", std::nullopt), "network");
}

TEST(AccessMedia, LocalReadingsOfASource) {
    EXPECT_EQ(local_file("file:///a%20b.png"), LocalFile(std::string("/a b.png")));
    EXPECT_EQ(local_file("FILE:///a.png?x#y"), LocalFile(std::string("/a.png")));
    EXPECT_EQ(local_file("file://server/a.png"), LocalFile(InvalidLocal{}));
    EXPECT_EQ(local_file("file://127.0.0.1/a.png"), LocalFile(InvalidLocal{}));
    EXPECT_EQ(local_file("file:///a%00.png"), LocalFile(InvalidLocal{}));
    EXPECT_EQ(local_file("/a.png"), LocalFile(std::string("/a.png")));
    EXPECT_EQ(local_file("//host/a.png"), LocalFile(std::monostate{}));
    EXPECT_EQ(local_file("C:\\a.png"), LocalFile(std::string("C:\\a.png")));
    EXPECT_EQ(local_file("https://h/a.png"), LocalFile(std::monostate{}));
}

TEST(AccessWindows, TheWindowChecksFollowEachLayersWindowsGrant) {
    Capabilities two = nothing();
    two.windows = WindowsGrant{{}, {}, 2u, false};
    EXPECT_FALSE(window_access_of(Access(nothing(), std::nullopt))->unrestricted());
    // The undeclared set opens windows of every kind but overlays.
    EXPECT_EQ(window_access_of(Access())->check_window(desktop::window::WindowKind::Panel, {}, 100), std::nullopt);
    EXPECT_TRUE(window_access_of(Access())->check_window(desktop::window::WindowKind::Overlay, {}, 0).has_value());
    auto windows = window_access_of(Access(two, std::nullopt));
    EXPECT_EQ(windows->check_window(desktop::window::WindowKind::Normal, {}, 1), std::nullopt);
    EXPECT_TRUE(windows->check_window(desktop::window::WindowKind::Normal, {}, 2).has_value());
    EXPECT_TRUE(window_access_of(Access(two, nothing()))->check_window(desktop::window::WindowKind::Normal, {}, 0));
}

}  // namespace
}  // namespace kiv_core::access
