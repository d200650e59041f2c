// The engine's books of requests over the platform's network and a server on this machine: an asset
// the reader cannot read comes from the reader's alternative URL, and wherever that URL redirects is
// checked against the application's grants like the redirects of any other request.

#include "kiv-platform-macos/net/url_session_network.h"

#include "kiv-core/access/access.h"
#include "kiv-engine/net/net.h"
#include "kiv-engine/net/policy.h"
#include "kiv-host/net/curl_network.h"
#include "kiv-host/testing/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kiv_platform_macos::net {
namespace {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::HttpRequest;
using kiv_engine::AssetReadMessage;
using kiv_engine::FetchMessage;
using kiv_engine::Net;
using kiv_engine::Requester;
using kiv_host::testing::LoopbackServer;

// The engine's inbox as the network's threads post to it.
class QueuedInbox final : public kiv_engine::NetInbox {
public:
    void post_fetch(FetchMessage message) override {
        {
            std::lock_guard lock(m_lock);
            m_fetches.push_back(std::move(message));
        }
        m_changed.notify_all();
    }
    void post_asset_read(AssetReadMessage message) override {
        {
            std::lock_guard lock(m_lock);
            m_reads.push_back(std::move(message));
        }
        m_changed.notify_all();
    }
    // The next posted message of either kind (10 s at most).
    std::optional<std::variant<FetchMessage, AssetReadMessage>> next() {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_fetches.empty() || !m_reads.empty(); }))
            return std::nullopt;
        if (!m_reads.empty()) {
            AssetReadMessage read = std::move(m_reads.front());
            m_reads.pop_front();
            return read;
        }
        FetchMessage fetch = std::move(m_fetches.front());
        m_fetches.pop_front();
        return fetch;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<FetchMessage> m_fetches;
    std::deque<AssetReadMessage> m_reads;
};

// A reader that has no file of its own and names a server for every asset.
class ServedAssets final : public kiv_engine::Assets {
public:
    explicit ServedAssets(std::string base) : m_base(std::move(base)) {}
    tl::expected<std::vector<uint8_t>, std::string> read(std::string_view) override {
        return tl::unexpected(std::string("not in the bundle"));
    }
    std::optional<std::string> url(std::string_view path) override { return m_base + std::string(path.substr(6)); }
    std::string base() override { return m_base; }

private:
    std::string m_base;
};

TEST(NetAssets, WhereTheAlternativeUrlRedirectsIsChecked) {
    LoopbackServer server;
    server.route("/bundle/granted.css", LoopbackServer::redirect(302, "/styles/app.css"));
    server.route("/bundle/refused.css", LoopbackServer::redirect(302, "/private/app.css"));
    server.route("/styles/app.css", LoopbackServer::respond(200, {}, "body { }"));
    server.route("/private/app.css", LoopbackServer::respond(200, {}, "secret"));
    // The application may reach the styles only.
    kiv_core::access::Capabilities granted;
    kiv_core::access::HttpGrant styles;
    styles.host = kiv_core::access::HostPattern{"127.0.0.1"};
    styles.path_prefixes = {"/styles"};
    granted.network.http.push_back(styles);
    auto rules = kiv_engine::request_rules(std::make_shared<const kiv_core::access::Access>(granted, std::nullopt));
    auto inbox = std::make_shared<QueuedInbox>();
    auto network = std::make_shared<UrlSessionNetwork>(std::make_shared<kiv_host::net::CurlNetwork>(),
                                                       std::make_shared<kiv_host::net::CurlNetwork>());
    Net net(Net::Config{inbox, rules, network, std::make_shared<ServedAssets>(server.url("/bundle")), nullptr});

    struct Case {
        const char* asset;
        std::string expected;
    };
    const Case cases[] = {
        {"asset:/granted.css", "head 200 asset:/granted.css|chunk body { }|finished"},
        {"asset:/refused.css",
         "refused fetch GET " + server.url("/private/app.css") +
             " is not granted: add `127.0.0.1` to capabilities.network in kiv.json"},
    };
    uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset);
        const Requester who{Requester::SCRIPT, ++number};
        EXPECT_EQ(net.request(who, HttpRequest::from(c.asset)), std::nullopt);
        std::string seen;
        bool ended = false;
        while (!ended) {
            auto message = inbox->next();
            ASSERT_TRUE(message) << seen;
            if (auto* read = std::get_if<AssetReadMessage>(&*message)) {
                net.asset_read(std::move(*read));
                continue;
            }
            auto delivery = net.event(std::get<FetchMessage>(*message));
            if (!delivery) continue;
            if (!seen.empty()) seen += "|";
            if (auto* refused = std::get_if<kiv_engine::access::Refused>(&*delivery)) {
                seen += "refused " + refused->message;
                ended = true;
                continue;
            }
            const FetchEvent& event = std::get<FetchEvent>(*delivery);
            if (auto* head = std::get_if<FetchEvent::Head>(&event.kind))
                seen += "head " + std::to_string(head->head.status) + " " + head->head.url;
            else if (auto* chunk = std::get_if<FetchEvent::Chunk>(&event.kind)) {
                seen += "chunk " + std::string(chunk->bytes.begin(), chunk->bytes.end());
                // A script's body comes as it is taken; the engine's pump reports it so each turn.
                if (auto* task = net.task(who)) task->taken(chunk->bytes.size());
            }
            else if (std::holds_alternative<FetchEvent::Finished>(event.kind))
                seen += "finished";
            else if (auto* failed = std::get_if<FetchEvent::Failed>(&event.kind))
                seen += "failed " + failed->message;
            ended = event.ends();
        }
        EXPECT_EQ(seen, c.expected);
    }
    // The refused place was never asked.
    for (const auto& request : server.requests()) EXPECT_NE(request.target, "/private/app.css");
}

}  // namespace
}  // namespace kiv_platform_macos::net
