#pragma once
// The scroll views' part of the core: holding back native views that lie outside a scroll view's
// viewport and making them when they are needed (culling_state.cpp), over what it reaches of the
// core, bound once when the core is made: the nodes, the layout tree, the commit round's state and
// what the commit keeps between rounds, the root and the device-pixel ratio, the pending mount
// items and events, the tree-changed flag and making views (round/mounting.h). `Core` holds one
// (`Core::scroll_part`); this header is not part of `core.h`, and the culling functions over the core
// (culling_state.h) hand over to it.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/store/node_store.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core {

class Core;
class LayoutTree;
class Mounting;
struct RoundState;
struct Settling;

class ScrollPart {
public:
    using Key = uint32_t;

    // Binds what the scroll views reach of the core (core.cpp).
    explicit ScrollPart(Core& core);
    ScrollPart(const ScrollPart&) = delete;
    ScrollPart& operator=(const ScrollPart&) = delete;

    // The functions of culling_state.h, over this part.
    std::optional<Key> cull_scope(Key key) const;
    bool uncull(Key key);
    void make_culled(Key parent, Key key);
    void ask_row(Key key);
    bool hold_back(Key parent, Key key);
    void cull_frames_in(Key key, bool zero, float parent_x, float parent_y);

private:
    Node& node(Key key) const { return m_nodes.node(key); }
    // Calls into other concerns, answered by the core's own handling (culling.cpp): as
    // `Core::defer_creation` and `Core::native_before`.
    bool defer_creation(Key parent, Key child) const;
    std::optional<uint32_t> native_before(Key parent, Key child) const;

    NodeStore& m_nodes;
    LayoutTree& m_layout;
    RoundState& m_cycle;
    const Settling& m_settling;
    const Key& m_root;
    const float& m_scale;
    std::vector<mount::MountItem>& m_mount;
    std::vector<JsEvent>& m_events;
    bool& m_tree_changed;
    Mounting& m_mounting;
    Core& m_core;
};

}  // namespace kiv_core::core
