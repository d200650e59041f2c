#include "kiv-engine/net/net.h"

#include "kiv-core/access/assets.h"
#include "kiv-core/core/core.h"
#include "kiv-core/platform/content_type.h"
#include "kiv-engine/driver/script.h"

#include <fmt/core.h>

#include <utility>

namespace kiv_engine {

using kiv_core::platform::HttpHead;

NetInbox::~NetInbox() = default;

Net::Net(Config config) : m_config(std::move(config)) {
    // Redirects are followed here, hop by hop, under rules even when none were given.
    if (!m_config.rules) m_config.rules = request_rules(nullptr);
}

Net::~Net() = default;

void Net::pump(kiv_core::core::Core& core, driver::Script* script) {
    core.take_fetches(m_core_requests, m_core_abandoned);
    for (uint32_t number : m_core_abandoned) cancel(Requester{Requester::CORE, number});
    m_core_abandoned.clear();
    for (auto& [number, request] : m_core_requests) {
        if (auto refused = this->request(Requester{Requester::CORE, number}, std::move(request)))
            core.fetch_refused(number, std::move(refused->message), std::move(refused->url));
    }
    m_core_requests.clear();
    if (script) steer_script(*script);
    report_taken();
}

void Net::steer_script(driver::Script& script) {
    script.take_network(m_script_ops);
    using Op = kiv_core::platform::FetchOp;
    for (auto& op : m_script_ops) {
        const Requester who{Requester::SCRIPT, op.number};
        if (auto* start_op = std::get_if<Op::Start>(&op.kind)) {
            if (auto refused = request(who, std::move(start_op->request)))
                script.fetch_refused(op.number, std::move(*refused));
            continue;
        }
        if (std::holds_alternative<Op::Cancel>(op.kind)) {
            cancel(who);
            continue;
        }
        // Steering a request that is not running (finished, cancelled, never started) does nothing.
        auto found = m_inflight.find(who);
        if (found == m_inflight.end() || !found->second.task) continue;
        Inflight& running = found->second;
        if (auto* send = std::get_if<Op::Send>(&op.kind)) {
            running.task->send(std::move(send->bytes));
        } else if (std::holds_alternative<Op::Finish>(op.kind)) {
            running.task->finish();
        } else if (auto* pause = std::get_if<Op::Pause>(&op.kind)) {
            running.paused = pause->paused;
            running.task->pause(pause->paused);
        }
    }
    m_script_ops.clear();
}

void Net::report_taken() {
    for (const Requester& who : m_taking) {
        auto found = m_inflight.find(who);
        if (found == m_inflight.end() || found->second.taken == 0) continue;
        const uint64_t bytes = std::exchange(found->second.taken, 0);
        if (found->second.task) found->second.task->taken(bytes);
    }
    m_taking.clear();
}

size_t Net::awaited() const {
    size_t count = 0;
    for (const auto& [who, inflight] : m_inflight) count += inflight.paused ? 0 : 1;
    return count;
}

std::optional<access::Refused> Net::request(Requester who, HttpRequest request) {
    if (is_asset_url(request.url)) {
        request_asset(who, std::move(request));
        return std::nullopt;
    }
    const AccessRules* rules = m_config.rules.get();
    if (rules->is_unrestricted()) {
        start_following(who, std::move(request));
        return std::nullopt;
    }
    auto granted = rules->http_url(request.method, request.url);
    if (!granted) return access::refused(*rules, request.method, request.url);
    request.url = std::move(*granted);
    start_following(who, std::move(request));
    return std::nullopt;
}

void Net::start_following(Requester who, HttpRequest request) {
    if (!request.follow_redirects) {
        start(who, std::move(request), std::nullopt);
        return;
    }
    // Followed here rather than by the network, so that every hop is checked and what the request
    // carries is judged at each: its method and body, its credentials, where it may go.
    HttpRequest sent = access::hop(request);
    start(who, std::move(sent), access::Hop{std::move(request), 0});
}

void Net::start(Requester who, HttpRequest request, std::optional<access::Hop> hop) {
    uint64_t sequence = ++m_sequence;
    if (!m_config.network) {
        post_failed(who, sequence, "this host has no network stack");
        return;
    }
    std::shared_ptr<NetInbox> inbox = m_config.inbox;
    FetchCallback on_event = [inbox, who, sequence](FetchEvent&& event) {
        if (inbox) inbox->post_fetch(FetchMessage{who, sequence, std::move(event)});
    };
    // A script reads a body at its own pace and pauses what it leaves unread; its body comes only as
    // the engine takes it, so that the pause holds the server back instead of the inbox filling up.
    // The core takes every body whole as it comes.
    const bool paced = who.owner == Requester::SCRIPT;
    std::unique_ptr<FetchTask> task =
        paced ? m_config.network->fetch_paced(std::move(request), std::move(on_event))
              : m_config.network->fetch(std::move(request), std::move(on_event));
    Inflight inflight{std::move(hop), std::nullopt, std::move(task), sequence};
    inflight.paced = paced;
    store(who, std::move(inflight));
}

void Net::store(Requester who, Inflight inflight) {
    auto found = m_inflight.find(who);
    if (found == m_inflight.end()) {
        m_inflight.emplace(who, std::move(inflight));
        return;
    }
    // Releasing a task does not stop it; the replaced request would keep downloading for nobody.
    if (found->second.task) found->second.task->cancel();
    found->second = std::move(inflight);
}

void Net::cancel(Requester who) {
    auto found = m_inflight.find(who);
    if (found == m_inflight.end()) return;
    Inflight inflight = std::move(found->second);
    m_inflight.erase(found);
    if (inflight.task) inflight.task->cancel();
}

FetchTask* Net::task(Requester who) {
    auto found = m_inflight.find(who);
    return found == m_inflight.end() ? nullptr : found->second.task.get();
}

void Net::post_failed(Requester who, uint64_t sequence, std::string message) {
    if (!m_config.inbox) return;
    m_config.inbox->post_fetch(
        FetchMessage{who, sequence, FetchEvent{FetchEvent::Failed{std::move(message)}}});
}

std::optional<Delivery> Net::event(const FetchMessage& message) {
    auto found = m_inflight.find(message.requester);
    if (found == m_inflight.end() || found->second.sequence != message.sequence) {
        // Without a network nothing runs: its "no network stack" failure passes straight through.
        if (!m_config.network) return Delivery{message.event};
        return std::nullopt;  // an earlier start of the key, cancelled or replaced
    }
    if (message.event.ends()) {
        m_inflight.erase(found);
        return Delivery{message.event};
    }
    if (auto* chunk = std::get_if<FetchEvent::Chunk>(&message.event.kind)) {
        // Reported at the next pump, after the owner's steering of this turn (its pause).
        Inflight& inflight = found->second;
        if (!inflight.paced || chunk->bytes.empty()) return Delivery{message.event};
        if (inflight.taken == 0) m_taking.push_back(message.requester);
        inflight.taken += chunk->bytes.size();
        return Delivery{message.event};
    }
    auto* head_event = std::get_if<FetchEvent::Head>(&message.event.kind);
    if (!head_event) return Delivery{message.event};

    Inflight& inflight = found->second;
    auto end_with = [&](Delivery delivery) {
        Inflight ended = std::move(inflight);
        m_inflight.erase(found);
        if (ended.task) ended.task->cancel();
        return delivery;
    };
    // The final head, once the engine has followed every redirect it follows itself.
    HttpHead head;
    if (!inflight.hop) {
        head = head_event->head;
    } else {
        access::Next next = access::next(*m_config.rules, *inflight.hop, head_event->head);
        if (auto* error = std::get_if<access::Error>(&next))
            return end_with(FetchEvent{FetchEvent::Failed{error->message}});
        if (auto* refused = std::get_if<access::Refused>(&next)) return end_with(*refused);
        if (auto* follow = std::get_if<access::Follow>(&next)) {
            access::Hop state = std::move(*inflight.hop);
            std::optional<std::string> asset_url = std::move(inflight.asset_url);
            HttpRequest request = std::move(follow->request);
            end_with(FetchEvent{});
            start(message.requester, std::move(request), std::move(state));
            // The next hop still stands for the asset.
            if (auto started = m_inflight.find(message.requester); started != m_inflight.end())
                started->second.asset_url = std::move(asset_url);
            return std::nullopt;
        }
        head = std::move(std::get<access::PassOn>(next).head);
    }
    if (inflight.asset_url) {
        const std::string& asset_url = *inflight.asset_url;
        if (head.status < 200 || head.status > 299)
            return end_with(
                FetchEvent{FetchEvent::Failed{fmt::format("{}: HTTP {}", asset_url, head.status)}});
        head.url = asset_url;
        head.redirected = false;
        if (!access::header(head.headers, "content-type"))
            head.headers.emplace_back("content-type", kiv_core::platform::content_type(asset_file(asset_url)));
    }
    return Delivery{FetchEvent{FetchEvent::Head{std::move(head)}}};
}

void Net::request_asset(Requester who, HttpRequest request) {
    request.url = normalized_asset_url(request.url);
    std::string path(asset_file(request.url));
    uint64_t sequence = ++m_sequence;
    store(who, Inflight{std::nullopt, std::nullopt, std::make_unique<AssetTask>(), sequence});
    if (!kiv_core::access::is_inside_assets(path)) {
        post_failed(who, sequence,
                    fmt::format("{}: bundled files are named by a path inside the app's files", request.url));
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        post_failed(who, sequence,
                    fmt::format("{} {}: bundled files are read with GET", request.method, request.url));
        return;
    }
    if (!m_config.assets) {
        asset_read(AssetReadMessage{who, sequence, std::move(request),
                                    tl::unexpected(std::string("this host cannot load assets"))});
        return;
    }
    auto job = [inbox = m_config.inbox, assets = m_config.assets, who, sequence, request = std::move(request),
                path = std::move(path)]() mutable {
        auto result = assets->read(path);
        if (inbox)
            inbox->post_asset_read(AssetReadMessage{who, sequence, std::move(request), std::move(result)});
    };
    if (m_config.run_blocking)
        m_config.run_blocking(std::move(job));
    else
        job();
}

void Net::asset_read(AssetReadMessage message) {
    Requester who = message.requester;
    auto found = m_inflight.find(who);
    if (found == m_inflight.end() || found->second.sequence != message.sequence) return;
    HttpRequest& request = message.request;
    std::string path(asset_file(request.url));
    if (!message.result) {
        std::optional<std::string> alternative = m_config.assets ? m_config.assets->url(path) : std::nullopt;
        if (!alternative) {
            post_failed(who, message.sequence, std::move(message.result.error()));
            return;
        }
        m_inflight.erase(found);
        std::string asset_url = request.url;
        HttpRequest fetched = request;
        fetched.url = std::move(*alternative);
        // The alternative URL is the reader's own; where it redirects is checked like any request's.
        start_following(who, std::move(fetched));
        if (auto started = m_inflight.find(who); started != m_inflight.end())
            started->second.asset_url = std::move(asset_url);
        return;
    }
    const std::vector<uint8_t>& bytes = *message.result;
    HttpHead head;
    head.status = 200;
    head.status_text = "OK";
    head.url = request.url;
    head.headers = {{"content-length", std::to_string(bytes.size())}, {"content-type", std::string(kiv_core::platform::content_type(path))}};
    auto post = [&](FetchEvent event) {
        if (m_config.inbox) m_config.inbox->post_fetch(FetchMessage{who, message.sequence, std::move(event)});
    };
    post(FetchEvent{FetchEvent::Head{std::move(head)}});
    if (request.method == "GET" && !bytes.empty()) post(FetchEvent{FetchEvent::Chunk{bytes}});
    post(FetchEvent{FetchEvent::Finished{}});
}

}  // namespace kiv_engine
