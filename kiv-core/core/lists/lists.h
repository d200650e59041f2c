#pragma once
// The lists' part of the core: the list nodes whose rows wait to be laid out, the commit round's
// list state and the virtual lists of the component world, with what the lists' passes reach of the
// core, bound once when the core is made, and their calls into other concerns (list_services.h).
// `Core` holds one and keeps the entry points the rest of the engine names (`list_round`, `vlists`,
// `update_list`), which reach in here. The round state and the virtual lists are made on first use,
// so a tree without lists pays for two empty pointers; this header names them only, so that `core.h`
// needs neither definition.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/list_services.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kiv_core::ops {
struct Command;
}

namespace kiv_core::core {

using Key = uint32_t;
class Core;
class Mounting;
struct ListRound;
struct ListRoundScope;
namespace components {
struct VirtualLists;
}

struct Lists {
    // Binds what the lists' passes reach of the core (core.cpp).
    explicit Lists(Core& core);
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;

    // List nodes whose rows the next layout pass lays out again.
    std::vector<Key> pending;
    // The lists' queues and round state (list_update.h).
    std::unique_ptr<ListRound> round;
    // The component world's virtual lists (virtual_list.h).
    std::shared_ptr<components::VirtualLists> virtual_lists;

    // The round state, made on first use.
    ListRound& round_state();

    // What the lists' own passes reach of the core (list_scope.h), and what the list update and the
    // round's list phases reach (list_round_scope.h).
    ListScope scope();
    ListRoundScope round_scope();

private:
    NodeStore& m_nodes;
    const IdTable& m_ids;
    LayoutTree& m_layout;
    LayoutRecords& m_layout_records;
    std::vector<mount::MountItem>& m_mount;
    std::vector<Key>& m_marked;
    bool& m_recull;
    bool& m_layout_dirty;
    RoundState& m_cycle;
    const float& m_scale;
    std::vector<std::pair<uint32_t, ops::Command>>& m_commands;
    std::vector<JsEvent>& m_events;
    const std::vector<Key>& m_sticky_nodes;
    bool& m_sticky_changed;
    const bool& m_tree_changed;
    const Key& m_root;
    const float& m_width;
    const float& m_height;
    Mounting& m_mounting;
    ListServices m_services;
};

}  // namespace kiv_core::core
