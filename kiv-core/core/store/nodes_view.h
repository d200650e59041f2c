#pragma once
// What a file that reads nodes by key and by front-end id reaches of the core without the whole of
// it: the nodes, the id table and what the commit keeps between rounds. A `Core` turns into one where
// a function over a view is called with it, and a view turns back into its core for the functions
// that still take the whole core, so a file of one concern includes its view's header instead of
// `core.h`. The views of the concerns (round/round_view.h and the like) extend this one; the binding
// to the core lives in core.cpp.

#include "kiv-core/core/store/node_store.h"
#include "kiv-core/id_table/id_table.h"

#include <cstddef>
#include <cstdint>

namespace kiv_core::core {

class Core;
struct Settling;
using IdTable = id_table::IdTable<uint32_t>;

struct NodesView {
    // Binds the view to the core (core.cpp); a `Core` converts to a view where one is asked for.
    NodesView(Core& core);
    NodesView(const Core& core);

    Core& whole;
    NodeStore& store;
    IdTable& ids;
    Settling& settling;

    operator Core&() const { return whole; }

    // As `Core::node`, `Core::contains`, `Core::node_count` and `Core::node_store`.
    Node& node(Key key) const { return store.node(key); }
    bool contains(Key key) const { return store.contains(key); }
    size_t node_count() const { return store.count(); }
    NodeStore& node_store() const { return store; }
};

}  // namespace kiv_core::core
