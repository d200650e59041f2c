#include "kiv-platform-macos/image/download.h"

#include "kiv-engine/net/policy.h"
#include "kiv-platform-macos/net/url_session_network.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <variant>

namespace kiv_platform_macos::image {

using kiv_core::platform::FetchEvent;
using kiv_core::time::Instant;

namespace {

// What the network reports of one hop, queued for the waiting worker. The queue is shared with the
// network's callback, so reports that come after the worker stopped waiting land in a queue nobody
// reads and go with it.
struct Heard {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<FetchEvent> events;

    void push(FetchEvent event) {
        {
            std::lock_guard guard(lock);
            events.push_back(std::move(event));
        }
        arrived.notify_one();
    }
    // The next report, waiting up to `wait`; none when nothing came.
    std::optional<FetchEvent> next(kiv_core::time::Duration wait) {
        std::unique_lock guard(lock);
        const auto span = std::chrono::seconds(wait.secs) + std::chrono::nanoseconds(wait.nanos);
        if (!arrived.wait_for(guard, span, [&] { return !events.empty(); })) return std::nullopt;
        FetchEvent event = std::move(events.front());
        events.pop_front();
        return event;
    }
};

bool is_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string too_large() { return fmt::format("larger than {} bytes", MAX_DOWNLOAD); }

}  // namespace

UrlSession::UrlSession(std::shared_ptr<kiv_engine::Network> network, DownloadOptions options)
    : m_network(std::move(network)), m_options(std::move(options)) {}

std::shared_ptr<UrlSession> UrlSession::shared() {
    static const auto session = std::make_shared<UrlSession>(net::UrlSessionNetwork::shared());
    return session;
}

tl::expected<loader::Fetched, std::string> UrlSession::get(const loader::GetRequest& request) {
    const Instant deadline = m_options.clock.now().saturating_add(m_options.timeout);
    std::string url = request.url;
    uint32_t redirects = 0;
    while (true) {
        auto heard = std::make_shared<Heard>();
        auto hop = kiv_core::platform::HttpRequest::from(url);
        hop.headers = request.headers;
        hop.follow_redirects = false;
        auto task = m_network->fetch(hop, [heard](FetchEvent event) { heard->push(std::move(event)); });
        loader::Fetched fetched;
        uint64_t expected = 0;
        std::optional<std::string> next_url;
        auto stop = [&](std::string error) -> tl::expected<loader::Fetched, std::string> {
            task->cancel();
            return tl::unexpected(std::move(error));
        };
        while (true) {
            if (request.is_cancelled()) return stop("cancelled");
            if (m_options.clock.now() >= deadline) return stop("timed out");
            auto event = heard->next(m_options.poll);
            if (!event) continue;
            if (auto* head = std::get_if<FetchEvent::Head>(&event->kind)) {
                const auto& h = head->head;
                fetched.status = std::min<uint16_t>(h.status, 999);
                fetched.headers = loader::CacheHeaders::from_pairs(h.headers);
                fetched.body.clear();
                expected = 0;
                if (const auto* length = kiv_engine::access::header(h.headers, "content-length")) {
                    // An unreadable length counts as unknown.
                    expected = std::strtoull(length->c_str(), nullptr, 10);
                    if (expected > MAX_DOWNLOAD) return stop(too_large());
                }
                if (is_redirect(h.status)) {
                    const auto* location = kiv_engine::access::header(h.headers, "location");
                    if (!location) continue;  // without a target the redirect response is the result
                    if (redirects >= MAX_REDIRECTS) return stop("too many redirects");
                    auto target = kiv_core::image::loader::redirect(request.access.get(), url, *location);
                    if (!target) return stop(target.error());
                    next_url = *target;
                    task->cancel();
                    break;
                }
            } else if (auto* chunk = std::get_if<FetchEvent::Chunk>(&event->kind)) {
                fetched.body.insert(fetched.body.end(), chunk->bytes.begin(), chunk->bytes.end());
                if (fetched.body.size() > MAX_DOWNLOAD) return stop(too_large());
                if (request.progress) request.progress(fetched.body.size(), expected);
            } else if (auto* failed = std::get_if<FetchEvent::Failed>(&event->kind)) {
                return tl::unexpected(failed->message);
            } else if (std::holds_alternative<FetchEvent::Finished>(event->kind)) {
                // A body shorter than it declared was cut off on the way.
                if (expected > 0 && fetched.body.size() < expected)
                    return tl::unexpected(
                        fmt::format("the body ended after {} of {} bytes", fetched.body.size(), expected));
                return fetched;
            }
        }
        url = std::move(*next_url);
        ++redirects;
    }
}

}  // namespace kiv_platform_macos::image
