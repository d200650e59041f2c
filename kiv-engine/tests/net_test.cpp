#include "kiv-engine/net/net.h"

#include "kiv-engine/tests/fake_network.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

namespace kiv_engine {
namespace {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::Headers;
using kiv_core::platform::HttpHead;
using kiv_core::platform::HttpRequest;
using kiv_core::platform::StreamedBody;
using testing::FakeNetwork;

// Grants requests to the listed hosts; URLs are "scheme://host/path".
class FakeRules final : public AccessRules {
public:
    explicit FakeRules(std::set<std::string> hosts, bool unrestricted = false)
        : m_hosts(std::move(hosts)), m_unrestricted(unrestricted) {}
    bool is_unrestricted() const override { return m_unrestricted; }
    std::optional<std::string> http_url(std::string_view method, std::string_view url) const override {
        if (!allows_http(method, url)) return std::nullopt;
        return std::string(url);
    }
    bool allows_http(std::string_view, std::string_view url) const override {
        auto host = host_of(url);
        return host && (m_unrestricted || m_hosts.contains(*host));
    }
    std::optional<std::string> host_of(std::string_view url) const override {
        size_t scheme = url.find("://");
        if (scheme == std::string_view::npos) return std::nullopt;
        std::string_view rest = url.substr(scheme + 3);
        std::string_view host = rest.substr(0, rest.find('/'));
        if (host.empty()) return std::nullopt;
        return std::string(host);
    }
    std::string resolve_reference(std::string_view base, std::string_view reference) const override {
        if (reference.find("://") != std::string_view::npos) return std::string(reference);
        size_t scheme = base.find("://");
        size_t path = base.find('/', scheme + 3);
        std::string origin(base.substr(0, path));
        if (reference.starts_with("/")) return origin + std::string(reference);
        std::string_view directory = base.substr(0, base.rfind('/') + 1);
        return std::string(directory) + std::string(reference);
    }

private:
    std::set<std::string> m_hosts;
    bool m_unrestricted;
};

HttpHead head_of(uint16_t status, std::string url = {}, Headers headers = {}) {
    HttpHead head;
    head.status = status;
    head.url = std::move(url);
    head.headers = std::move(headers);
    return head;
}

// ---- the redirect step

TEST(RedirectPolicy, APostAnswered302IsFollowedAsAGetWithoutItsBody) {
    FakeRules rules({"a.test"});
    HttpRequest post = HttpRequest::make("POST", "https://a.test/form/send");
    post.headers = {
        {"Content-Type", "text/plain"}, {"x-keep", "1"}, {"content-length", "3"}, {"accept", "*/*"}};
    post.body = std::vector<uint8_t>{'a', 'b', 'c'};
    access::Hop state{post, 0};
    auto next = access::next(rules, state, head_of(302, "https://a.test/form/sent", {{"Location", "done"}}));
    auto* follow = std::get_if<access::Follow>(&next);
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->request.method, "GET");
    EXPECT_EQ(follow->request.url, "https://a.test/form/done");
    EXPECT_EQ(follow->request.headers, (Headers{{"x-keep", "1"}, {"accept", "*/*"}}));
    EXPECT_FALSE(follow->request.has_body());
    EXPECT_FALSE(follow->request.follow_redirects);
    EXPECT_EQ(state.redirects, 1u);
    EXPECT_EQ(state.request.url, "https://a.test/form/done");
}

TEST(RedirectPolicy, MethodsAndBodiesAcrossRedirectStatuses) {
    FakeRules rules({"a.test"});
    struct Case {
        const char* method;
        uint16_t status;
        bool streamed;
        const char* method_after;  // null: the step fails
    } cases[] = {
        {"PUT", 307, false, "PUT"},  {"POST", 308, false, "POST"}, {"POST", 301, false, "GET"},
        {"HEAD", 303, false, "GET"}, {"PUT", 302, false, "PUT"},   {"PUT", 307, true, nullptr},
        {"POST", 303, true, "GET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} streamed={}", c.method, c.status, c.streamed));
        HttpRequest request = HttpRequest::make(c.method, "https://a.test/x");
        request.headers = {{"content-type", "a/b"}};
        if (c.streamed)
            request.body = StreamedBody{};
        else
            request.body = std::vector<uint8_t>{1, 2};
        access::Hop state{request, 0};
        auto next = access::next(rules, state, head_of(c.status, "", {{"location", "/y"}}));
        if (!c.method_after) {
            ASSERT_TRUE(std::holds_alternative<access::Error>(next));
            EXPECT_EQ(std::get<access::Error>(next).message,
                      "cannot follow a redirect with a streamed request body");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<access::Follow>(next));
        const HttpRequest& followed = std::get<access::Follow>(next).request;
        EXPECT_EQ(followed.method, c.method_after);
        EXPECT_EQ(followed.url, "https://a.test/y");  // resolved against the request's URL: the head has none
        bool kept = std::string(c.method_after) == c.method;
        EXPECT_EQ(followed.has_body(), kept);
        EXPECT_EQ(followed.headers.size(), kept ? 1u : 0u);
    }
}

// Where a redirect goes decides what it may carry: within the origin (the scheme's own port written
// out or not) the credentials stay; to another port, host or scheme they go; off the web it fails.
TEST(RedirectPolicy, CredentialsStayWithinTheOriginAndTheChainStaysOnTheWeb) {
    FakeRules rules({"a.test", "a.test:443", "a.test:80", "a.test:8080", "b.test"});
    struct OriginCase {
        const char* from;
        const char* location;
        bool keeps;
        const char* error;  // null: followed
    } cases[] = {
        {"https://a.test/x", "/y", true, nullptr},
        {"https://a.test/x", "https://a.test:443/y", true, nullptr},
        {"http://a.test/x", "http://a.test:80/y", true, nullptr},
        {"https://a.test/x", "http://a.test/y", false, nullptr},
        {"https://a.test/x", "https://a.test:8080/y", false, nullptr},
        {"https://a.test/x", "https://b.test/y", false, nullptr},
        {"https://a.test/x", "file:///etc/passwd", false,
         "cannot follow a redirect to a `file:///etc/passwd` URL"},
        {"https://a.test/x", "ftp://a.test/y", false, "cannot follow a redirect to a `ftp://a.test/y` URL"},
        {"https://a.test/x", "wss://a.test/y", false, "cannot follow a redirect to a `wss://a.test/y` URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} -> {}", c.from, c.location));
        HttpRequest request = HttpRequest::make("GET", c.from);
        request.headers = {{"Authorization", "Bearer a"},
                           {"cookie", "s=1"},
                           {"x-trace", "7"},
                           {"Proxy-Authorization", "Basic b"}};
        access::Hop state{request, 0};
        auto next = access::next(rules, state, head_of(307, "", {{"location", c.location}}));
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<access::Error>(next));
            EXPECT_EQ(std::get<access::Error>(next).message, c.error);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<access::Follow>(next));
        const auto& headers = std::get<access::Follow>(next).request.headers;
        EXPECT_EQ(headers.size(), c.keeps ? 4u : 1u);
        EXPECT_TRUE(access::header(headers, "x-trace"));
        // Once gone they stay gone, also on the way back.
        if (!c.keeps) {
            auto back = access::next(rules, state, head_of(307, "", {{"location", c.from}}));
            ASSERT_TRUE(std::holds_alternative<access::Follow>(back));
            EXPECT_EQ(std::get<access::Follow>(back).request.headers.size(), 1u);
        }
    }
}

TEST(RedirectPolicy, TwentyRedirectsAreFollowedAndTheTwentyFirstFails) {
    FakeRules rules({"a.test"});
    access::Hop state{HttpRequest::from("https://a.test/0"), 0};
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(std::holds_alternative<access::Follow>(
            access::next(rules, state, head_of(301, "", {{"location", fmt::format("/{}", i)}}))));
    auto last = access::next(rules, state, head_of(301, "", {{"location", "/21"}}));
    ASSERT_TRUE(std::holds_alternative<access::Error>(last));
    EXPECT_EQ(std::get<access::Error>(last).message, "too many redirects");
    auto final_head = access::next(rules, state, head_of(200, "https://a.test/20"));
    ASSERT_TRUE(std::holds_alternative<access::PassOn>(final_head));
    EXPECT_TRUE(std::get<access::PassOn>(final_head).head.redirected);
    // A redirect status without a location is the final head, passed on unchanged.
    auto no_location = access::next(rules, state, head_of(302, "https://a.test/20"));
    ASSERT_TRUE(std::holds_alternative<access::PassOn>(no_location));
    EXPECT_FALSE(std::get<access::PassOn>(no_location).head.redirected);
}

TEST(RedirectPolicy, RefusalsNameTheGrantToAdd) {
    FakeRules rules({"a.test"});
    access::Hop state{HttpRequest::from("https://a.test/0"), 0};
    auto next = access::next(rules, state, head_of(302, "", {{"location", "https://evil.test/x"}}));
    ASSERT_TRUE(std::holds_alternative<access::Refused>(next));
    EXPECT_EQ(std::get<access::Refused>(next),
              (access::Refused{"fetch GET https://evil.test/x is not granted: add `evil.test` to "
                               "capabilities.network in kiv.json",
                               "https://evil.test/x"}));
    EXPECT_EQ(access::refused(rules, "PUT", "not a url").message,
              "fetch PUT not a url is not granted: it names no host a grant could add: write it as an "
              "http(s) URL with a "
              "host, a backslash as `%5C` and no control characters");
}

// ---- the books of running requests

class RecordingInbox final : public NetInbox {
public:
    void post_fetch(FetchMessage message) override { fetches.push_back(std::move(message)); }
    void post_asset_read(AssetReadMessage message) override { reads.push_back(std::move(message)); }
    std::deque<FetchMessage> fetches;
    std::deque<AssetReadMessage> reads;
};

class FakeAssets final : public Assets {
public:
    tl::expected<std::vector<uint8_t>, std::string> read(std::string_view url) override {
        read_paths.emplace_back(url);
        auto found = files.find(std::string(url));
        if (found == files.end()) return tl::unexpected(std::string("no such file"));
        return found->second;
    }
    std::optional<std::string> url(std::string_view path) override {
        if (alternative.empty()) return std::nullopt;
        return alternative + std::string(path.substr(6));
    }
    std::string base() override { return "fake"; }
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> read_paths;
    std::string alternative;
};

struct NetFixture : ::testing::Test {
    std::shared_ptr<RecordingInbox> inbox = std::make_shared<RecordingInbox>();
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    std::shared_ptr<FakeAssets> assets = std::make_shared<FakeAssets>();
    std::vector<std::function<void()>> jobs;

    Net make(std::shared_ptr<const AccessRules> rules, bool with_network = true) {
        return Net(Net::Config{inbox, std::move(rules), with_network ? network : nullptr, assets,
                               [this](std::function<void()> job) { jobs.push_back(std::move(job)); }});
    }
    void run_jobs() {
        for (auto& job : jobs) job();
        jobs.clear();
        while (!inbox->reads.empty()) {
            AssetReadMessage read = std::move(inbox->reads.front());
            inbox->reads.pop_front();
            net->asset_read(std::move(read));
        }
    }
    // Books every posted event in order; returns what would be delivered.
    std::vector<Delivery> deliver() {
        std::vector<Delivery> out;
        while (!inbox->fetches.empty()) {
            FetchMessage message = std::move(inbox->fetches.front());
            inbox->fetches.pop_front();
            if (auto d = net->event(message)) out.push_back(std::move(*d));
        }
        return out;
    }
    Net* net = nullptr;
};

std::shared_ptr<const AccessRules> restricted() {
    return std::make_shared<FakeRules>(std::set<std::string>{"a.test"});
}
std::shared_ptr<const AccessRules> unrestricted() {
    return std::make_shared<FakeRules>(std::set<std::string>{}, true);
}

FetchEvent head_event(HttpHead head) { return FetchEvent{FetchEvent::Head{std::move(head)}}; }
FetchEvent failed(std::string message) { return FetchEvent{FetchEvent::Failed{std::move(message)}}; }
FetchEvent finished() { return FetchEvent{FetchEvent::Finished{}}; }
FetchEvent chunk(std::string text) {
    return FetchEvent{FetchEvent::Chunk{std::vector<uint8_t>(text.begin(), text.end())}};
}

TEST_F(NetFixture, ARestrictedPolicyFollowsRedirectsItselfAndDropsEventsOfTheReplacedStart) {
    Net n = make(restricted());
    net = &n;
    Requester core{Requester::CORE, 7};
    EXPECT_EQ(n.request(core, HttpRequest::from("https://a.test/start")), std::nullopt);
    ASSERT_EQ(network->calls.size(), 1u);
    EXPECT_FALSE(network->calls[0].request.follow_redirects);
    network->calls[0].emit(head_event(head_of(302, "https://a.test/start", {{"location", "/next"}})));
    network->calls[0].emit(chunk("stale"));  // arrives after the redirect replaced this start
    EXPECT_TRUE(deliver().empty());
    EXPECT_TRUE(*network->calls[0].cancelled);
    ASSERT_EQ(network->calls.size(), 2u);
    EXPECT_EQ(network->calls[1].request.url, "https://a.test/next");
    network->calls[1].emit(head_event(head_of(200, "https://a.test/next")));
    network->calls[1].emit(finished());
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_TRUE(std::get<FetchEvent::Head>(std::get<FetchEvent>(delivered[0]).kind).head.redirected);
    EXPECT_EQ(std::get<FetchEvent>(delivered[1]), finished());
    EXPECT_EQ(n.running(), 0u);
    EXPECT_FALSE(*network->calls[1].cancelled);  // finished requests are released, not cancelled
}

TEST_F(NetFixture, ARedirectToAHostNotGrantedEndsWithTheRefusal) {
    Net n = make(restricted());
    net = &n;
    EXPECT_EQ(n.request({1, 1}, HttpRequest::from("https://b.test/x"))->url, "https://b.test/x");
    EXPECT_TRUE(network->calls.empty());
    n.request({1, 2}, HttpRequest::from("https://a.test/x"));
    network->calls[0].emit(head_event(head_of(301, "", {{"location", "https://b.test/y"}})));
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(std::get<access::Refused>(delivered[0]).url, "https://b.test/y");
    EXPECT_TRUE(*network->calls[0].cancelled);
}

// Without grants the engine follows too, so that every hop is judged alike: the network is told
// not to follow, and a hop to another origin goes without the request's credentials.
TEST_F(NetFixture, AnUnrestrictedPolicyFollowsRedirectsHopByHop) {
    Net n = make(unrestricted());
    net = &n;
    HttpRequest request = HttpRequest::from("https://anywhere.test/x");
    request.headers = {{"authorization", "Bearer a"}, {"x-kept", "1"}};
    n.request({1, 1}, std::move(request));
    ASSERT_EQ(network->calls.size(), 1u);
    EXPECT_FALSE(network->calls[0].request.follow_redirects);
    network->calls[0].emit(head_event(head_of(302, "", {{"location", "https://elsewhere.test/y"}})));
    EXPECT_TRUE(deliver().empty());
    ASSERT_EQ(network->calls.size(), 2u);
    EXPECT_TRUE(*network->calls[0].cancelled);
    EXPECT_EQ(network->calls[1].request.url, "https://elsewhere.test/y");
    EXPECT_EQ(network->calls[1].request.headers, (kiv_core::platform::Headers{{"x-kept", "1"}}));
    network->calls[1].emit(head_event(head_of(200, "https://elsewhere.test/y", {})));
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 1u);
    const auto& head = std::get<FetchEvent::Head>(std::get<FetchEvent>(delivered[0]).kind).head;
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.redirected);
}

TEST_F(NetFixture, ARequestReplacedUnderTheSameKeyIsCancelled) {
    Net n = make(unrestricted());
    net = &n;
    n.request({0, 5}, HttpRequest::from("https://a.test/first"));
    n.request({1, 5}, HttpRequest::from("https://a.test/other-owner"));
    n.request({0, 5}, HttpRequest::from("https://a.test/second"));
    ASSERT_EQ(network->calls.size(), 3u);
    EXPECT_TRUE(*network->calls[0].cancelled);
    EXPECT_FALSE(*network->calls[1].cancelled);  // the same number of the other owner runs on
    network->calls[0].emit(chunk("old"));
    network->calls[1].emit(chunk("core"));
    network->calls[2].emit(chunk("new"));
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(std::get<FetchEvent>(delivered[0]), chunk("core"));
    EXPECT_EQ(std::get<FetchEvent>(delivered[1]), chunk("new"));
}

TEST_F(NetFixture, CancellingStopsTheTaskAndLaterEventsAreDropped) {
    Net n = make(unrestricted());
    net = &n;
    n.cancel({1, 9});  // nothing runs under it
    n.request({1, 9}, HttpRequest::from("https://a.test/x"));
    n.cancel({1, 9});
    EXPECT_TRUE(*network->calls[0].cancelled);
    network->calls[0].emit(finished());
    EXPECT_TRUE(deliver().empty());
    EXPECT_EQ(n.task({1, 9}), nullptr);
}

TEST_F(NetFixture, WithoutANetworkEveryRequestFails) {
    Net n = make(unrestricted(), false);
    net = &n;
    n.request({1, 1}, HttpRequest::from("https://a.test/x"));
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(std::get<FetchEvent>(delivered[0]), failed("this host has no network stack"));
}

// ---- assets

TEST_F(NetFixture, AssetsAreServedAsResponsesUnderTheirNormalisedUrl) {
    Net n = make(restricted());
    net = &n;
    assets->files["asset:/data/feeds.json"] = {'{', '}'};
    assets->files["asset:/empty.json"] = {};
    n.request({1, 1}, HttpRequest::from("ASSET:/data/feeds.json?v=2#top"));
    n.request({1, 2}, HttpRequest::make("HEAD", "asset:/data/feeds.json"));
    n.request({1, 3}, HttpRequest::from("asset:/empty.json"));
    run_jobs();
    EXPECT_EQ(assets->read_paths, (std::vector<std::string>{"asset:/data/feeds.json",
                                                            "asset:/data/feeds.json", "asset:/empty.json"}));
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 7u);
    HttpHead head = std::get<FetchEvent::Head>(std::get<FetchEvent>(delivered[0]).kind).head;
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.status_text, "OK");
    EXPECT_EQ(head.url, "asset:/data/feeds.json?v=2");
    EXPECT_EQ(head.headers, (Headers{{"content-length", "2"}, {"content-type", "application/json"}}));
    EXPECT_EQ(std::get<FetchEvent>(delivered[1]), chunk("{}"));
    EXPECT_EQ(std::get<FetchEvent>(delivered[2]), finished());
    // HEAD: the full length, no chunk; an empty file: no chunk either.
    EXPECT_EQ(std::get<FetchEvent::Head>(std::get<FetchEvent>(delivered[3]).kind).head.headers[0].second,
              "2");
    EXPECT_EQ(std::get<FetchEvent>(delivered[4]), finished());
    EXPECT_EQ(std::get<FetchEvent>(delivered[6]), finished());
    EXPECT_TRUE(network->calls.empty());
    EXPECT_EQ(n.running(), 0u);
}

TEST_F(NetFixture, AssetsOutsideTheirRootAreRefusedWithoutReading) {
    Net n = make(unrestricted());
    net = &n;
    const char* outside[] = {"asset:/../secret.txt",
                             "asset:///etc/passwd",
                             "asset:/a/%2e%2e/%2E%2E/b",
                             "asset://host/x",
                             "asset:/C:/Windows/win.ini",
                             "asset:/a\\..\\..\\b",
                             "asset:/"};
    uint32_t number = 0;
    for (const char* url : outside) n.request({1, ++number}, HttpRequest::from(url));
    run_jobs();
    EXPECT_TRUE(assets->read_paths.empty());
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), std::size(outside));
    for (size_t i = 0; i < std::size(outside); ++i)
        EXPECT_EQ(
            std::get<FetchEvent>(delivered[i]),
            failed(fmt::format("{}: bundled files are named by a path inside the app's files", outside[i])));
}

TEST_F(NetFixture, AssetsAreReadWithGetOnly) {
    Net n = make(unrestricted());
    net = &n;
    n.request({1, 1}, HttpRequest::make("POST", "asset:/a.json"));
    run_jobs();
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(std::get<FetchEvent>(delivered[0]),
              failed("POST asset:/a.json: bundled files are read with GET"));
}

TEST_F(NetFixture, AReadWhoseRequestWasCancelledMeanwhileIsDropped) {
    Net n = make(unrestricted());
    net = &n;
    assets->files["asset:/a.json"] = {'1'};
    n.request({1, 1}, HttpRequest::from("asset:/a.json"));
    n.cancel({1, 1});
    run_jobs();
    EXPECT_TRUE(inbox->fetches.empty());
}

TEST_F(NetFixture, AnAssetFromItsAlternativeUrlLooksLikeTheAsset) {
    Net n = make(restricted());
    net = &n;
    assets->alternative = "https://cdn.test";
    n.request({1, 1}, HttpRequest::from("asset:/app.css"));
    n.request({1, 2}, HttpRequest::from("asset:/gone.json"));
    run_jobs();
    ASSERT_EQ(network->calls.size(), 2u);
    EXPECT_EQ(network->calls[0].request.url, "https://cdn.test/app.css");
    network->calls[0].emit(head_event(head_of(200, "https://cdn.test/app.css")));
    network->calls[1].emit(head_event(head_of(404, "https://cdn.test/gone.json")));
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 2u);
    HttpHead head = std::get<FetchEvent::Head>(std::get<FetchEvent>(delivered[0]).kind).head;
    EXPECT_EQ(head.url, "asset:/app.css");
    EXPECT_EQ(head.headers, (Headers{{"content-type", "text/css; charset=utf-8"}}));
    EXPECT_EQ(std::get<FetchEvent>(delivered[1]), failed("asset:/gone.json: HTTP 404"));
    EXPECT_TRUE(*network->calls[1].cancelled);
}

TEST_F(NetFixture, TheAlternativeUrlsRedirectsAreCheckedHopByHop) {
    struct Case {
        const char* name;
        const char* location;       // where the alternative URL redirects
        uint16_t final_status;      // the status of the granted hop, when there is one
        const char* delivered;      // what the owner gets
    };
    const Case cases[] = {
        {"to a granted place", "https://a.test/served.css", 200, "head asset:/app.css redirected=0"},
        {"to a refused place", "https://evil.test/app.css", 0,
         "refused fetch GET https://evil.test/app.css is not granted: add `evil.test` to capabilities.network in kiv.json"},
        {"to a granted place that has no such file", "https://a.test/none.css", 404, "failed asset:/app.css: HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network->calls.clear();
        Net n = make(restricted());
        net = &n;
        assets->alternative = "https://cdn.test";
        n.request({1, 1}, HttpRequest::from("asset:/app.css"));
        run_jobs();
        ASSERT_EQ(network->calls.size(), 1u);
        EXPECT_EQ(network->calls[0].request.url, "https://cdn.test/app.css");
        // The network is not left to follow redirects on its own.
        EXPECT_FALSE(network->calls[0].request.follow_redirects);
        network->calls[0].emit(head_event(head_of(302, "https://cdn.test/app.css", {{"location", c.location}})));
        std::vector<Delivery> delivered = deliver();
        if (c.final_status != 0) {
            EXPECT_TRUE(delivered.empty());
            ASSERT_EQ(network->calls.size(), 2u);
            EXPECT_EQ(network->calls[1].request.url, c.location);
            network->calls[1].emit(head_event(head_of(c.final_status, c.location)));
            delivered = deliver();
        } else {
            // The refused place is never asked.
            EXPECT_EQ(network->calls.size(), 1u);
        }
        ASSERT_EQ(delivered.size(), 1u);
        std::string seen;
        if (auto* refused = std::get_if<access::Refused>(&delivered[0])) {
            seen = "refused " + refused->message;
        } else {
            const FetchEvent& event = std::get<FetchEvent>(delivered[0]);
            if (auto* head = std::get_if<FetchEvent::Head>(&event.kind))
                seen = fmt::format("head {} redirected={}", head->head.url, int(head->head.redirected));
            else if (auto* failure = std::get_if<FetchEvent::Failed>(&event.kind))
                seen = "failed " + failure->message;
        }
        EXPECT_EQ(seen, c.delivered);
        EXPECT_TRUE(*network->calls[0].cancelled);
    }
}

TEST_F(NetFixture, WithoutAReaderAssetsCannotBeLoaded) {
    auto rules = unrestricted();
    Net n(Net::Config{inbox, rules, network, nullptr, nullptr});
    net = &n;
    n.request({1, 1}, HttpRequest::from("asset:/a.json"));
    auto delivered = deliver();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(std::get<FetchEvent>(delivered[0]), failed("this host cannot load assets"));
}

}  // namespace
}  // namespace kiv_engine
