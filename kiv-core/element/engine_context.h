#pragma once
// The engine context: values the engine configuration hands to everything that runs on the engine
// thread, keyed by type. The handle is shared between threads; each thread has its own slot
// holding the context it runs under.

#include "kiv-core/reactive/graph.h"

#include <memory>
#include <optional>
#include <unordered_map>

namespace kiv_core::element::engine_context {

using kiv_core::reactive::TypeKey;
using kiv_core::reactive::type_key;

struct TypeKeyHash {
    size_t operator()(TypeKey k) const { return std::hash<const void*>()(k.id); }
};

class EngineContextGuard;

class EngineContext {
public:
    using Map = std::unordered_map<TypeKey, std::shared_ptr<const void>, TypeKeyHash>;

    EngineContext() : m_map(std::make_shared<const Map>()) {}

    // A context holding everything this one holds plus `value` under T.
    template <typename T>
    EngineContext with(std::shared_ptr<const T> value) const {
        auto map = std::make_shared<Map>(*m_map);
        (*map)[type_key<T>()] = std::move(value);
        return EngineContext(std::move(map));
    }
    template <typename T>
    std::shared_ptr<const T> get() const {
        auto found = m_map->find(type_key<T>());
        if (found == m_map->end()) return nullptr;
        return std::static_pointer_cast<const T>(found->second);
    }
    bool same(const EngineContext& other) const { return m_map == other.m_map; }

    // Makes this context the thread's current one until the guard is dropped.
    EngineContextGuard enter() const;
    // The thread's current context, if any.
    static std::optional<EngineContext> current();

private:
    explicit EngineContext(std::shared_ptr<const Map> map) : m_map(std::move(map)) {}
    std::shared_ptr<const Map> m_map;
};

class [[nodiscard]] EngineContextGuard {
public:
    EngineContextGuard(const EngineContextGuard&) = delete;
    EngineContextGuard& operator=(const EngineContextGuard&) = delete;
    ~EngineContextGuard();

private:
    friend class EngineContext;
    explicit EngineContextGuard(std::optional<EngineContext> previous) : m_previous(std::move(previous)) {}
    std::optional<EngineContext> m_previous;
};

}  // namespace kiv_core::element::engine_context
