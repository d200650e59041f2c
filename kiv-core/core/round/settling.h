#pragma once
// What the commit keeps between its rounds for the state that floats over or follows the tree:
// built-in scroll bars, the focus path, fixed views, overlays and tooltips (overlay_world.h), the passes over the
// settled tree, frame waiters and held-back (culled) views. The phases that read it live in
// scrollbars.cpp, focus_marks.cpp, overlays.cpp, watches.cpp, settled.cpp, frame_waiters.cpp and
// culling_state.cpp.

#include "kiv-core/core/overlays/overlay_world.h"
#include "kiv-core/core/round/round_view.h"
#include "kiv-core/core/scroll/bar_state.h"
#include "kiv-core/core/store/node.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::core {

struct FocusPath {
    // The focused node and its ancestors up to the root, as of the last evaluation.
    std::vector<std::pair<Key, uint32_t>> path;
    // Set when the path changed; read and cleared by the commit.
    bool changed = false;
    // The same for the focus watches, which the commit's pass reads and clears on its own.
    bool watched_change = false;
    // Asks the round to look at focus-visible again even when focus did not move.
    bool visible_refresh = false;
    // The last focus did not come from a pointer.
    bool keyboard = true;
};

// One layout transition waiting for the frames of the commit.
struct PendingTransition {
    uint32_t node = 0;
    ops::LayoutTransition transition;
    bool self_only = false;
};

struct SettledLists {
    // Nodes whose scroll state holds a scroll request.
    std::vector<Key> pending_scrolls;
    std::vector<PendingTransition> transitions;
    // Nodes framed while a transition was pending.
    std::vector<Key> framed;
    // Parents that lost children while shader nodes exist, and the ids of shader nodes.
    std::vector<uint32_t> removals;
    std::vector<uint32_t> shader_nodes;
    bool tree_order_wanted = false;
    bool tree_order_dirty = false;
    // The tree order last sent, so that an unchanged order is not sent again.
    std::vector<uint32_t> sent_order;
};

// A task waiting for the next display frame: the frame's time is stored and the waker called.
struct FrameSlot {
    std::optional<double> time;
    std::function<void()> waker;
};

// Culling keeps its switch, its hosts, the held-back rows and the asked rows with the commit
// round (`RoundState`) and the creation count in the pace; this is what only holding back reads.
struct CullState {
    // Set and cleared by the commit round: hold back beyond a scope even before a commit has made
    // many views.
    bool forced = false;
};

class Core;

// A node is released: it leaves every list above, its bar and its tooltip go with it.
void forget_settled(const RoundView& core, Key key);
// Points the property hooks that this state serves (tooltips) at their handlers.
void connect_settling(const RoundView& core);

struct Settling {
    BarState bars;
    FocusPath focus;
    OverlayWorld overlays;
    SettledLists settled;
    std::vector<std::shared_ptr<FrameSlot>> frame_waiters;
    std::vector<Key> followers;
    CullState culling;
};

}  // namespace kiv_core::core
