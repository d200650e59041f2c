#pragma once
// Scoped calls on the current graph: running a closure under a given owner, in a fresh root, or
// without recording reads. Each saves the graph's owner and listener and puts them back through a
// guard, so they are restored however the closure ends; the owner comes back as DISPOSED_OWNER
// when the saved owner died (or its row was reused) during the call.

#include "kiv-core/reactive/graph.h"

#include <type_traits>
#include <utility>

namespace kiv_core::reactive {

// Saves owner and listener, installs new ones, and restores them when it goes out of scope.
// `finish` is the ordinary way out: it insists that the graph is still current (a runtime left
// during the call is a fatal error); the destructor alone restores only while it still is.
template <typename H>
class OwnerSwitch {
public:
    OwnerSwitch(Graph<H>& g, Row owner, Row listener)
        : m_graph(&g),
          m_owner(g.owner),
          m_generation(g.generation_of(g.owner)),
          m_listener(g.listener) {
        g.owner = owner;
        g.listener = listener;
    }
    OwnerSwitch(const OwnerSwitch&) = delete;
    OwnerSwitch& operator=(const OwnerSwitch&) = delete;
    ~OwnerSwitch() {
        if (m_graph && H::try_graph() == m_graph) restore(*m_graph);
    }

    void finish() {
        m_graph = nullptr;
        restore(H::graph());
    }

private:
    void restore(Graph<H>& g) {
        g.owner = g.restored_owner(m_owner, m_generation);
        g.listener = m_listener;
    }

    Graph<H>* m_graph;
    Row m_owner;
    uint32_t m_generation;
    Row m_listener;
};

// Runs `f` as part of `owner`'s scope: what it creates is owned there, its reads are not
// tracked, and unless an update pass is running the effects it triggers run once, after it.
template <typename H, typename F>
decltype(auto) with_owner(Row owner, F&& f) {
    using R = std::invoke_result_t<F&>;
    Graph<H>& g = H::graph();
    OwnerSwitch<H> guard(g, owner, NO_ROW);
    if constexpr (std::is_void_v<R>) {
        g.run_updates(true, f);
        guard.finish();
    } else {
        R result = g.run_updates(true, f);
        guard.finish();
        return static_cast<R>(std::move(result));
    }
}

// Runs `f` in a new root scope; returns (root row, f's value). Under DISPOSED_OWNER no root is
// made and DISPOSED_OWNER comes back as the root, while `f` still runs.
template <typename H, typename F>
auto with_root(F&& f) {
    using R = std::invoke_result_t<F&>;
    Graph<H>& g = H::graph();
    const Row root = g.new_root();
    if constexpr (std::is_void_v<R>) {
        with_owner<H>(root, f);
        return root;
    } else {
        R value = with_owner<H>(root, f);
        return std::pair<Row, R>(root, std::move(value));
    }
}

// Runs `f` with no listener, so its reads subscribe nothing; the owner stays in place.
template <typename H, typename F>
decltype(auto) untracked(F&& f) {
    using R = std::invoke_result_t<F&>;
    Graph<H>& g = H::graph();
    struct Restore {
        Graph<H>* graph;
        Row listener;
        ~Restore() {
            if (graph && H::try_graph() == graph) graph->listener = listener;
        }
    } restore{&g, g.listener};
    g.listener = NO_ROW;
    if constexpr (std::is_void_v<R>) {
        f();
        restore.graph = nullptr;
        H::graph().listener = restore.listener;
    } else {
        R result = f();
        restore.graph = nullptr;
        H::graph().listener = restore.listener;
        return static_cast<R>(std::move(result));
    }
}

}  // namespace kiv_core::reactive
