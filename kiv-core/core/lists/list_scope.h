#pragma once
// What the lists' own passes reach of the core, and nothing more: the nodes, the id table, the
// layout tree and its records, the lists' part with their round state, the pending mount items, the
// marks, and the round's flags a list pass raises. `Core::list_scope` hands one out, so that a file
// of the lists' concern takes this instead of the whole core.

#include "kiv-core/core/store/node_store.h"
#include "kiv-core/id_table/id_table.h"

#include <cstdint>
#include <vector>

namespace kiv_core::core {

using IdTable = id_table::IdTable<uint32_t>;
class LayoutTree;
struct LayoutRecords;
struct Lists;
struct ListRound;
struct RoundState;

struct ListScope {
    NodeStore& nodes;
    const IdTable& ids;
    LayoutTree& layout;
    LayoutRecords& layout_records;
    Lists& lists;
    std::vector<mount::MountItem>& mount;
    std::vector<Key>& marked;
    bool& recull;
    bool& layout_dirty;
    RoundState& cycle;
    // The device-pixel ratio.
    float scale = 1.0f;

    Node& node(Key key) const { return nodes.node(key); }
    bool contains(Key key) const { return nodes.contains(key); }
    // As `Core::mark`.
    void mark(Key key, uint32_t bits) const { mark_node(nodes, marked, recull, key, bits); }
    // The lists' queues and round state (made on first use).
    ListRound& round() const;
};

}  // namespace kiv_core::core
