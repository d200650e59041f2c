#pragma once
// The lists' part of the core: the list nodes whose rows wait to be laid out, the commit round's
// list state and the virtual lists of the component world (virtual_list.cpp), with what the lists'
// passes reach of the core, bound once when the core is made, and their calls into other concerns
// (list_services.h). `Core` holds one and keeps the entry points the rest of the engine names
// (`list_round`, `vlists`, `update_list`, the virtual-list functions), which hand over to it. The
// round state and the virtual lists are made on first use, so a tree without lists pays for two
// empty pointers; this header names them only, so that `core.h` needs neither definition.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/list_services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::ops {
struct Command;
class EventPayload;
}
namespace kiv_core::time {
struct Instant;
}
namespace kiv_core::element::builder {
struct ElNode;
struct VirtualListEl;
struct ListConfig;
class Position;
}
namespace kiv_core::element::reactive {
class Owner;
template <typename T>
class Signal;
}

namespace kiv_core::core {

using Key = uint32_t;
class Core;
class Mounting;
struct ListRound;
struct ListRoundScope;
struct ListBind;
struct PropHooks;
namespace components {
struct VirtualLists;
struct Instance;
struct Child;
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

    // The virtual lists of the component world: one recycled cell per slot, the row count, keyed
    // splices, binds served between rounds and the report of viewable rows (virtual_list.cpp), as
    // the `Core` functions of the same names, `components::build_virtual_cell` and
    // `components::wrap_slot_rows`.
    using RowFn = std::shared_ptr<const std::function<element::builder::ElNode(
        const components::Child&, const element::builder::Position&)>>;
    components::VirtualLists& vlists();
    void connect_virtual_lists();
    void update_virtual_list(uint32_t list, uint32_t owner_node, element::builder::VirtualListEl element,
                             const element::builder::ListConfig& previous);
    void bind_virtual_cell(uint32_t list, size_t slot, uint64_t row);
    bool bind_virtual_lists();
    void release_virtual_list(uint32_t list);
    element::reactive::Signal<size_t> list_count(uint32_t list, size_t initial);
    std::optional<element::reactive::Owner> list_component_owner(bool has_list, uint32_t list);
    element::builder::ListConfig bind_list_layout(
        uint32_t list, element::builder::ListConfig config,
        const std::vector<std::shared_ptr<const std::function<void(element::builder::ListConfig&)>>>& binders);
    void wrap_row(uint32_t node, RowFn wrapper);
    void wrap_slot_rows(uint32_t list, element::builder::ElNode& slot, uint32_t host);
    std::pair<element::builder::ElNode, std::optional<std::string>> build_virtual_cell(uint32_t id,
                                                                                       components::Instance& instance);
    void report_viewable(uint32_t list);
    void apply_virtual_rows(uint32_t list, uint32_t count, std::shared_ptr<const std::vector<uint64_t>> keys);
    bool viewable_changed(uint32_t list, const ops::EventPayload& payload);
    size_t pace_list_binds(time::Instant started, std::vector<ListBind>& out);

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
    // The property hooks: a node's slot name reaches the virtual lists through them.
    PropHooks& m_prop_hooks;
    ListServices m_services;
};

}  // namespace kiv_core::core
