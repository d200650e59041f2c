// The network pump in the driver's turn: the core's fetches and the script's network operations
// reach the platform network in order, refusals answer at once, and every reported event comes
// back to the right owner.

#include "kiv-core/core/core.h"
#include "kiv-core/element/services.h"
#include "kiv-engine/testing/driver_fixture.h"
#include "kiv-engine/tests/fake_network.h"

#include <gtest/gtest.h>

namespace kiv_engine {
namespace {

namespace svc = kiv_core::element::services;
using kiv_core::platform::FetchEvent;
using kiv_core::platform::FetchOp;
using kiv_core::platform::HttpHead;
using kiv_core::platform::HttpRequest;
using FetchResult = tl::expected<svc::HttpResponse, svc::FetchFailure>;
using Answer = kiv_core::element::task::Answer<FetchResult>;

std::optional<FetchResult> answered(const Answer& answer) {
    kiv_core::element::task::Context cx;
    return answer.poll(cx);
}

// A script application's policy that grants requests to "https://granted.test" only.
Policy granted_test_only() {
    kiv_core::access::Capabilities caps;
    kiv_core::access::HttpGrant grant;
    grant.host = kiv_core::access::HostPattern{"granted.test"};
    grant.schemes = {"https"};
    caps.network.http.push_back(grant);
    return Policy{caps, std::nullopt};
}

// Streamed-body steering recorded per task, so tests see what the pump passed on.
class SteeredNetwork final : public Network {
public:
    std::unique_ptr<FetchTask> fetch(HttpRequest request, FetchCallback on_event) override {
        urls.push_back(request.url);
        callbacks.push_back(std::move(on_event));
        return std::make_unique<Task>(this, request.url);
    }
    std::unique_ptr<FetchTask> fetch_paced(HttpRequest request, FetchCallback on_event) override {
        paced.push_back(request.url);
        return fetch(std::move(request), std::move(on_event));
    }
    std::vector<std::string> urls;
    // The requests started paced.
    std::vector<std::string> paced;
    std::vector<FetchCallback> callbacks;
    std::vector<std::string> steering;

private:
    class Task final : public FetchTask {
    public:
        Task(SteeredNetwork* network, std::string url) : m_network(network), m_url(std::move(url)) {}
        void send(std::vector<uint8_t> bytes) override {
            m_network->steering.push_back(fmt::format("send {} bytes to {}", bytes.size(), m_url));
        }
        void finish() override { m_network->steering.push_back("finish " + m_url); }
        void pause(bool paused) override {
            m_network->steering.push_back(fmt::format("pause {} {}", paused, m_url));
        }
        void taken(uint64_t bytes) override {
            m_network->steering.push_back(fmt::format("taken {} of {}", bytes, m_url));
        }
        void cancel() override { m_network->steering.push_back("cancel " + m_url); }

    private:
        SteeredNetwork* m_network;
        std::string m_url;
    };
};

struct PumpFixture : testing::DriverFixture {
    std::shared_ptr<SteeredNetwork> network = std::make_shared<SteeredNetwork>();

    void fetch(const std::string& url, const Answer& answer) {
        driver->core().apply_action(kiv_core::element::task::Action::of(
            svc::action::Fetch{std::make_unique<HttpRequest>(HttpRequest::from(url)), answer}));
    }
    void emit(size_t call, FetchEvent event) { network->callbacks.at(call)(std::move(event)); }
};

TEST(NetPump, ACoreFetchRunsOnTheNetworkAndItsEventsAnswerIt) {
    PumpFixture f;
    auto config = f.native_config();
    config.network = f.network;
    ASSERT_TRUE(f.start(std::move(config)));
    Answer answer;
    f.fetch("https://a.test/feed", answer);
    ASSERT_TRUE(f.pass());
    ASSERT_EQ(f.network->urls, std::vector<std::string>{"https://a.test/feed"});

    HttpHead head;
    head.status = 200;
    f.emit(0, FetchEvent{FetchEvent::Head{head}});
    f.emit(0, FetchEvent{FetchEvent::Chunk{{'o', 'k'}}});
    f.emit(0, FetchEvent{FetchEvent::Finished{}});
    ASSERT_TRUE(f.pass());
    auto got = answered(answer);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->head.status, 200);
    EXPECT_EQ((*got)->text(), "ok");
    EXPECT_EQ(f.driver->net().running(), 0u);
}

TEST(NetPump, ARefusedCoreFetchIsAnsweredInTheSameTurnWithoutTheNetwork) {
    PumpFixture f;
    // A script application runs under its policy; the core's own fetches are checked by it too.
    auto config = f.script_config();
    config.network = f.network;
    config.policy = granted_test_only();
    ASSERT_TRUE(f.start(std::move(config)));
    Answer refused, granted;
    f.fetch("https://elsewhere.test/x", refused);
    f.fetch("https://granted.test/y", granted);
    f.driver->turn();
    EXPECT_EQ(f.network->urls, std::vector<std::string>{"https://granted.test/y"});
    auto got = answered(refused);
    ASSERT_TRUE(got && !got->has_value());
    EXPECT_TRUE(std::holds_alternative<svc::FetchFailure::Refused>(got->error().kind));
    EXPECT_FALSE(answered(granted));
}

TEST(NetPump, PathRulesJudgeAndTheNetworkFetchesTheNormalisedPath) {
    PumpFixture f;
    auto config = f.script_config();
    config.network = f.network;
    kiv_core::access::Capabilities caps;
    kiv_core::access::HttpGrant grant;
    grant.host = kiv_core::access::HostPattern{"api.example.net"};
    grant.path_prefixes = {"/v1"};
    caps.network.http.push_back(grant);
    config.policy = Policy{caps, std::nullopt};
    ASSERT_TRUE(f.start(std::move(config)));
    const char* climbing[] = {"https://api.example.net:8443/v1/../admin", "https://api.example.net:8443/v1/%2e%2e/admin",
                              "https://api.example.net:8443/v1/./../../admin"};
    std::vector<Answer> refused(std::size(climbing));
    for (size_t i = 0; i < std::size(climbing); ++i) f.fetch(climbing[i], refused[i]);
    Answer granted;
    f.fetch("https://api.example.net:8443/v1/feeds/./a/../b?q=../x", granted);
    f.driver->turn();
    for (size_t i = 0; i < std::size(climbing); ++i) {
        SCOPED_TRACE(climbing[i]);
        auto got = answered(refused[i]);
        ASSERT_TRUE(got && !got->has_value());
        EXPECT_TRUE(std::holds_alternative<svc::FetchFailure::Refused>(got->error().kind));
    }
    // What the network is asked for is the path the rules judged; the query stays as written.
    EXPECT_EQ(f.network->urls, std::vector<std::string>{"https://api.example.net:8443/v1/feeds/b?q=../x"});
}

TEST(NetPump, EveryRedirectHopIsJudgedByTheApplicationsRules) {
    kiv_core::access::Capabilities caps;
    kiv_core::access::HttpGrant grant;
    grant.host = kiv_core::access::HostPattern{"api.example.net"};
    grant.path_prefixes = {"/v1"};
    caps.network.http.push_back(grant);
    const auto rules = request_rules(Policy{caps, std::nullopt}.access());
    EXPECT_FALSE(rules->is_unrestricted());
    struct Case {
        const char* location;
        std::string outcome;
    };
    const Case cases[] = {
        {"b", "follow https://api.example.net/v1/feeds/b"},
        {"../../admin", "refused fetch GET https://api.example.net/admin is not granted: add `api.example.net` to "
                        "capabilities.network in kiv.json"},
        {"%2e%2e/%2e%2e/admin", "refused fetch GET https://api.example.net/admin is not granted: add "
                                "`api.example.net` to capabilities.network in kiv.json"},
        {"https://other.example/v1/", "refused fetch GET https://other.example/v1/ is not granted: add "
                                      "`other.example` to capabilities.network in kiv.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        access::Hop hop{HttpRequest::from("https://api.example.net/v1/feeds/a"), 0};
        HttpHead head;
        head.status = 302;
        head.headers.emplace_back("Location", c.location);
        const access::Next next = access::next(*rules, hop, head);
        std::string outcome;
        if (auto* follow = std::get_if<access::Follow>(&next)) outcome = "follow " + follow->request.url;
        if (auto* refused = std::get_if<access::Refused>(&next)) outcome = "refused " + refused->message;
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(NetPump, AFetchNobodyAwaitsAnyMoreIsCancelledOnItsNextEvent) {
    PumpFixture f;
    auto config = f.native_config();
    config.network = f.network;
    ASSERT_TRUE(f.start(std::move(config)));
    std::optional<Answer> answer{Answer()};
    f.fetch("https://a.test/big", *answer);
    ASSERT_TRUE(f.pass());
    answer.reset();
    f.emit(0, FetchEvent{FetchEvent::Chunk{{1}}});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.network->steering, std::vector<std::string>{"cancel https://a.test/big"});
    EXPECT_EQ(f.driver->net().running(), 0u);
}

TEST(NetPump, WithoutANetworkEveryFetchFailsWithTheNoNetworkStackMessage) {
    PumpFixture f;
    ASSERT_TRUE(f.start(f.native_config()));
    Answer answer;
    f.fetch("https://a.test/", answer);
    ASSERT_TRUE(f.pass());  // the pump posts the failure
    ASSERT_TRUE(f.pass());  // the failure is handled
    auto got = answered(answer);
    ASSERT_TRUE(got && !got->has_value());
    EXPECT_EQ(got->error().message(), "this host has no network stack");
}

TEST(NetPump, TheScriptsOperationsRunAfterTheCoresAndSteerOnlyRunningRequests) {
    PumpFixture f;
    auto config = f.script_config();
    config.network = f.network;
    ASSERT_TRUE(f.start(std::move(config)));
    HttpRequest upload = HttpRequest::make("POST", "https://a.test/upload");
    upload.body = kiv_core::platform::StreamedBody{};
    // The core and the script use the same number 0 side by side.
    Answer core_answer;
    f.fetch("https://a.test/core", core_answer);
    f.script->network = {
        FetchOp{0, FetchOp::Start{upload}},
        FetchOp{0, FetchOp::Send{{1, 2, 3}}},
        FetchOp{0, FetchOp::Finish{}},
        FetchOp{0, FetchOp::Pause{true}},
        FetchOp{7, FetchOp::Send{{9}}},  // never started: dropped
        FetchOp{7, FetchOp::Cancel{}},   // nothing runs under 7: ignored
    };
    f.driver->turn();
    EXPECT_EQ(f.network->urls, (std::vector<std::string>{"https://a.test/core", "https://a.test/upload"}));
    EXPECT_EQ(f.network->steering, (std::vector<std::string>{"send 3 bytes to https://a.test/upload",
                                                             "finish https://a.test/upload",
                                                             "pause true https://a.test/upload"}));
    EXPECT_EQ(f.driver->net().running(), 2u);

    // The script's request finishes; a late cancel of it is ignored, and its events reach the script.
    f.emit(1, FetchEvent{FetchEvent::Finished{}});
    ASSERT_TRUE(f.pass());
    f.script->network = {FetchOp{0, FetchOp::Cancel{}}};
    f.driver->turn();
    EXPECT_EQ(f.network->steering.size(), 3u);
    EXPECT_NE(std::find(f.script->calls.begin(), f.script->calls.end(), "fetch_event 0"), f.script->calls.end());
    // The core's request under the same number still runs.
    EXPECT_EQ(f.driver->net().running(), 1u);
    EXPECT_FALSE(answered(core_answer));
}

// The script's requests are paced: what the engine handed the script is reported taken at the next
// pump, after the script's own operations of that turn, so that a pause it queued on reading a chunk
// reaches the network before the network may hand over more. The core takes its bodies whole as they
// come. A request the script paused is not awaited: the engine can settle while it stays paused.
TEST(NetPump, AScriptsBodyIsPacedAndItsPauseReachesTheNetworkBeforeWhatItTook) {
    PumpFixture f;
    auto config = f.script_config();
    config.network = f.network;
    ASSERT_TRUE(f.start(std::move(config)));
    Answer core_answer;
    f.fetch("https://a.test/core", core_answer);
    f.script->network = {FetchOp{3, FetchOp::Start{HttpRequest::from("https://a.test/body")}}};
    f.driver->turn();
    EXPECT_EQ(f.network->urls, (std::vector<std::string>{"https://a.test/core", "https://a.test/body"}));
    EXPECT_EQ(f.network->paced, std::vector<std::string>{"https://a.test/body"});

    HttpHead head;
    head.status = 200;
    for (size_t call : {size_t{0}, size_t{1}}) {
        f.emit(call, FetchEvent{FetchEvent::Head{head}});
        f.emit(call, FetchEvent{FetchEvent::Chunk{{1, 2, 3}}});
        f.emit(call, FetchEvent{FetchEvent::Chunk{{4, 5}}});
        f.emit(call, FetchEvent{FetchEvent::Chunk{}});
    }
    // What the script queues on reading the chunks goes out in the same turn's pump.
    f.script->network = {FetchOp{3, FetchOp::Pause{true}}};
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.network->steering,
              (std::vector<std::string>{"pause true https://a.test/body", "taken 5 of https://a.test/body"}));
    EXPECT_EQ(f.driver->net().running(), 2u);
    EXPECT_EQ(f.driver->net().awaited(), 1u);

    // Reported once: a turn with nothing new taken reports nothing.
    f.network->steering.clear();
    f.emit(0, FetchEvent{FetchEvent::Finished{}});
    ASSERT_TRUE(f.pass());
    EXPECT_TRUE(f.network->steering.empty());
    EXPECT_EQ(f.driver->net().awaited(), 0u);

    f.script->network = {FetchOp{3, FetchOp::Pause{false}}};
    f.driver->turn();
    EXPECT_EQ(f.network->steering, std::vector<std::string>{"pause false https://a.test/body"});
    EXPECT_EQ(f.driver->net().awaited(), 1u);
    f.emit(1, FetchEvent{FetchEvent::Chunk{{6}}});
    ASSERT_TRUE(f.pass());
    EXPECT_EQ(f.network->steering.back(), "taken 1 of https://a.test/body");
}

TEST(NetPump, AScriptRequestThePolicyRefusesIsAnsweredWithTheRefusal) {
    PumpFixture f;
    auto config = f.script_config();
    config.network = f.network;
    config.policy = granted_test_only();
    ASSERT_TRUE(f.start(std::move(config)));
    f.script->network = {FetchOp{4, FetchOp::Start{HttpRequest::from("https://elsewhere.test/")}}};
    f.driver->turn();
    EXPECT_TRUE(f.network->urls.empty());
    EXPECT_NE(std::find(f.script->calls.begin(), f.script->calls.end(), "fetch_refused 4"), f.script->calls.end());
}

}  // namespace
}  // namespace kiv_engine
