#pragma once
// Test support: collects the reports of network requests as the network's threads deliver them, and
// waits for them with a bound so a broken network fails a test instead of hanging it.

#include "kiv-core/platform/http.h"
#include "kiv-engine/net/network.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace kiv_host::testing {

// Collects the events of one request as the network's thread delivers them.
class FetchRecorder {
    using FetchEvent = kiv_core::platform::FetchEvent;

public:
    kiv_engine::FetchCallback callback() {
        return [this](FetchEvent event) {
            {
                std::lock_guard lock(m_lock);
                m_events.push_back(std::move(event));
            }
            m_changed.notify_all();
        };
    }

    // Waits (10 s at most, so a broken network fails the test instead of hanging it) until `ready`.
    template <typename Ready>
    bool wait(Ready ready) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return ready(m_events); });
    }
    bool wait_end() {
        return wait([](const auto& events) { return !events.empty() && events.back().ends(); });
    }
    template <typename Kind>
    bool wait_count(size_t count) {
        return wait([&](const auto& events) { return count_of<Kind>(events) >= count; });
    }

    std::vector<FetchEvent> events() const {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    // The kinds in order, one letter each: w body wanted, h head, c chunk, f finished, x failed.
    std::string shape() const {
        std::string out;
        for (const auto& e : events()) out += "whcfx"[e.kind.index()];
        return out;
    }
    // Consecutive chunks shown as one, since how the body is split is the transport's business.
    std::string shape_merged() const {
        std::string out;
        for (char c : shape())
            if (c != 'c' || out.empty() || out.back() != 'c') out += c;
        return out;
    }
    std::string body() const {
        std::string out;
        for (const auto& e : events())
            if (auto* chunk = std::get_if<FetchEvent::Chunk>(&e.kind))
                out.append(chunk->bytes.begin(), chunk->bytes.end());
        return out;
    }
    kiv_core::platform::HttpHead head() const {
        for (const auto& e : events())
            if (auto* head = std::get_if<FetchEvent::Head>(&e.kind)) return head->head;
        return {};
    }
    std::string failure() const {
        auto all = events();
        if (all.empty()) return {};
        auto* failed = std::get_if<FetchEvent::Failed>(&all.back().kind);
        return failed ? failed->message : std::string();
    }

private:
    template <typename Kind>
    static size_t count_of(const std::vector<FetchEvent>& events) {
        size_t n = 0;
        for (const auto& e : events) n += std::holds_alternative<Kind>(e.kind);
        return n;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<FetchEvent> m_events;
};

}  // namespace kiv_host::testing
