#include "kiv-core/runtime_data/runtime_data.h"

#include <algorithm>

namespace kiv_core::runtime_data {

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

Registry& store() {
    static Registry r;
    return r;
}

}  // namespace

Polled Registry::poll(std::string_view name, element::task::Context& cx) {
    for (auto& [entry_name, entry] : entries) {
        if (entry_name != name) continue;
        if (auto* ready = std::get_if<Entry::Ready>(&entry.state)) return Polled{Polled::Ready{ready->bytes}};
        auto& wakers = std::get<Entry::Waiting>(entry.state).wakers;
        const bool known = std::any_of(wakers.begin(), wakers.end(),
                                       [&](const element::task::Waker& w) { return w.will_wake(cx.waker); });
        if (!known) wakers.push_back(cx.waker);
        return Polled{Polled::Waiting{}};
    }
    if (!loader) return Polled{Polled::Ready{std::nullopt}};
    entries.emplace_back(std::string(name), Entry{Entry::Waiting{{cx.waker}}});
    return Polled{Polled::Start{loader}};
}

Guard registry() { return Guard(lock(), store()); }

std::optional<std::optional<Bytes>> Load::poll(element::task::Context& cx) {
    Polled polled = registry()->poll(m_name, cx);
    if (auto* start = std::get_if<Polled::Start>(&polled.outcome)) {
        // The loader may reach the store itself, so it runs without the lock.
        start->loader(m_name);
        polled = registry()->poll(m_name, cx);
    }
    if (auto* ready = std::get_if<Polled::Ready>(&polled.outcome)) return std::optional<std::optional<Bytes>>(std::in_place, std::move(ready->bytes));
    return std::nullopt;
}

Load load(std::string_view name) { return Load(std::string(name)); }

}  // namespace kiv_core::runtime_data
