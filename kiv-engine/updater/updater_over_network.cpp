#include "kiv-engine/updater/updater_over_network.h"

#include "kiv-engine/net/policy.h"
#include "kiv-engine/updates/verify_download.h"

#include <fmt/core.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kiv_engine {

using kiv_core::platform::FetchEvent;
using kiv_core::platform::HttpRequest;
using kiv_core::time::Duration;
using kiv_core::time::Instant;

namespace {

// The events of one download, handed from the network's threads to the waiting caller. `closed`
// tells that the network dropped its callback, so nothing more can come.
struct Events {
    explicit Events(kiv_core::time::Clock c) : clock(std::move(c)), last_arrival(clock.now()) {}
    kiv_core::time::Clock clock;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<FetchEvent> queue;
    // When the latest event arrived (the start, before any): the timeout counts from here, so an
    // event that waited in the queue still counts as news from the network.
    Instant last_arrival;
    bool closed = false;
};

// Owned by the callback: when the network drops the callback, the waiter learns of it.
struct Sender {
    std::shared_ptr<Events> events;
    explicit Sender(std::shared_ptr<Events> e) : events(std::move(e)) {}
    Sender(const Sender&) = delete;
    ~Sender() {
        {
            std::lock_guard guard(events->lock);
            events->closed = true;
        }
        events->arrived.notify_all();
    }
    void send(FetchEvent event) {
        {
            std::lock_guard guard(events->lock);
            events->queue.push_back(std::move(event));
            events->last_arrival = events->clock.now();
        }
        events->arrived.notify_all();
    }
};

enum class Wait : uint8_t { Event, Closed, TimedOut };

// Waits for the next event until `timeout` has passed since the latest arrival. The queue and the
// clock are read under the same lock, so an event sent before the clock moved past the deadline is
// always seen first. A manual clock cannot wake a waiter, so then the wait looks again at short real
// intervals.
Wait next_event(Events& events, Duration timeout, FetchEvent& out) {
    const kiv_core::time::Clock& clock = events.clock;
    std::unique_lock guard(events.lock);
    for (;;) {
        Instant deadline = events.last_arrival.saturating_add(timeout);
        if (!events.queue.empty()) {
            out = std::move(events.queue.front());
            events.queue.pop_front();
            return Wait::Event;
        }
        if (events.closed) return Wait::Closed;
        Instant now = clock.now();
        if (now >= deadline) return Wait::TimedOut;
        if (clock.is_manual()) {
            events.arrived.wait_for(guard, std::chrono::milliseconds(1));
        } else {
            Duration left = deadline.saturating_since(now);
            events.arrived.wait_for(guard,
                                    std::chrono::seconds(left.secs) + std::chrono::nanoseconds(left.nanos));
        }
    }
}

}  // namespace

std::optional<uint64_t> parse_content_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    uint64_t total = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(total, uint64_t(10), &total) ||
            __builtin_add_overflow(total, uint64_t(c - '0'), &total))
            return std::nullopt;
    }
    return total;
}

UpdaterOverNetwork::UpdaterOverNetwork(Config config) : m_config(std::move(config)) {}

std::shared_ptr<UpdaterOverNetwork> UpdaterOverNetwork::host(Config config) {
    if (!config.network || (!config.assets && !config.fixed_config)) return nullptr;
    return std::make_shared<UpdaterOverNetwork>(std::move(config));
}

std::optional<std::vector<uint8_t>> UpdaterOverNetwork::config() {
    if (m_config.fixed_config) return *m_config.fixed_config;
    if (!m_config.assets) return std::nullopt;
    auto bytes = m_config.assets->read(UPDATER_CONFIG_ASSET);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::pair<std::string, uint64_t>> UpdaterOverNetwork::running_package() const {
    if (!m_config.running_package) return std::nullopt;
    return std::pair{m_config.running_package->version, m_config.running_package->sequence};
}

tl::expected<void, std::string> UpdaterOverNetwork::get(const std::string& url,
                                                        const ChunkConsumer& consumer) {
    auto events = std::make_shared<Events>(m_config.clock);
    auto sender = std::make_shared<Sender>(events);
    FetchCallback on_event = [sender](FetchEvent event) { sender->send(std::move(event)); };
    sender.reset();  // only the callback holds it now
    std::unique_ptr<FetchTask> task = m_config.network->fetch(HttpRequest::from(url), std::move(on_event));

    auto fail = [&](std::string message) -> tl::expected<void, std::string> {
        if (task) task->cancel();
        return tl::unexpected(std::move(message));
    };
    std::optional<uint64_t> total;
    for (;;) {
        FetchEvent event;
        switch (next_event(*events, m_config.no_chunk_timeout, event)) {
        case Wait::Closed: return fail("the network stack went away");
        case Wait::TimedOut: return fail("timed out");
        case Wait::Event: break;
        }
        if (auto* head = std::get_if<FetchEvent::Head>(&event.kind)) {
            uint16_t status = head->head.status;
            if (status < 200 || status > 299) return fail(fmt::format("HTTP {}", status));
            const std::string* length = access::header(head->head.headers, "content-length");
            total = length ? parse_content_length(*length) : std::nullopt;
        } else if (auto* chunk = std::get_if<FetchEvent::Chunk>(&event.kind)) {
            if (auto consumed = consumer(chunk->bytes, total); !consumed) return fail(consumed.error());
        } else if (std::holds_alternative<FetchEvent::Finished>(event.kind)) {
            return {};
        } else if (auto* failed = std::get_if<FetchEvent::Failed>(&event.kind)) {
            return fail(failed->message);
        }
    }
}

tl::expected<uint64_t, std::string> UpdaterOverNetwork::verify_package(const std::filesystem::path& package,
                                                                       const std::filesystem::path& updates_dir,
                                                                       const std::string& app_id,
                                                                       const std::vector<std::string>& roots,
                                                                       uint64_t build) const {
    auto app = updates::verify_download(package, updates_dir, app_id, roots, build);
    if (!app) return tl::unexpected(std::move(app.error()));
    return app->build;
}

tl::expected<void, std::string> UpdaterOverNetwork::record_package(const std::filesystem::path& updates_dir,
                                                                   const std::string& app_id, uint64_t build) const {
    return updates::record_accepted(updates_dir, app_id, build);
}

}  // namespace kiv_engine
