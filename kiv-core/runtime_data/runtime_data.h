#pragma once
// A process-wide store of named, immutable data blobs that components load lazily (the emoji
// picker's catalogue, say). Loading a name is a future: it answers the bytes once they are there,
// or absent when there is no such data. An optional loader, called at most once per name and
// always outside the store's lock, fetches what is missing; every task waiting for the name is
// woken once. No loader is installed by the framework, so a load answers absent at its first poll
// and the caller uses its own fallback.

#include "kiv-core/element/task/future.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::runtime_data {

using Bytes = std::shared_ptr<const std::string>;
using Loader = void (*)(std::string_view name);

struct Entry {
    struct Ready {
        std::optional<Bytes> bytes;
    };
    struct Waiting {
        std::vector<element::task::Waker> wakers;
    };
    std::variant<Ready, Waiting> state;
};

// What one step of a lookup found.
struct Polled {
    struct Ready {
        std::optional<Bytes> bytes;
    };
    struct Waiting {};
    // Nothing is there yet: the caller runs the loader with the name.
    struct Start {
        Loader loader = nullptr;
    };
    std::variant<Ready, Waiting, Start> outcome;
};

struct Registry {
    std::vector<std::pair<std::string, Entry>> entries;
    Loader loader = nullptr;

    Polled poll(std::string_view name, element::task::Context& cx);
};

// The store, locked for as long as the guard lives.
class Guard {
public:
    Guard(std::mutex& lock, Registry& registry) : m_lock(lock), m_registry(&registry) {}
    Registry* operator->() const { return m_registry; }
    Registry& operator*() const { return *m_registry; }

private:
    std::unique_lock<std::mutex> m_lock;
    Registry* m_registry;
};

Guard registry();

// Loading one name; nothing is looked up before the first poll.
class Load final : public element::task::Future<std::optional<Bytes>> {
public:
    explicit Load(std::string name) : m_name(std::move(name)) {}
    std::optional<std::optional<Bytes>> poll(element::task::Context& cx) override;

private:
    std::string m_name;
};

Load load(std::string_view name);

}  // namespace kiv_core::runtime_data
