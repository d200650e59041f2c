#pragma once
// The overlays' part of the core: the open overlays and lifted views, tooltips, the presses and
// hover the platform watches for them, and the Escape and hint interest the key handling reads.
// The commit keeps it among what it keeps between rounds (`Settling::overlays`); the overlay files
// read it here, without the rest of what settles.

#include "kiv-core/core/store/node.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::core {

// A tooltip whose content waits to be placed in its overlay (0 made, 1 shown).
struct CoreTooltip {
    uint8_t state = 0;
    uint32_t content = 0;
    uint32_t overlay = 0;
    bool operator==(const CoreTooltip&) const = default;
};

// What the platform is told about where an overlay is anchored.
struct NativeOverlayAnchor {
    enum class Kind : uint8_t { Rect = 0, Node = 1, None = 2 };
    Kind kind = Kind::None;
    uint32_t node = 0;
    std::array<float, 4> rect{0, 0, 0, 0};
    uint8_t placement = 1;
    bool operator==(const NativeOverlayAnchor& o) const;
};

// What an `onShow` or `onDismiss` says moved the hint.
enum class HintReason : uint8_t { Pointer = 0, Focus = 1, Escape = 2 };

struct OverlayWorld {
    // Nodes with an overlay record (overlays and lifted views), in the order they were made; the
    // last is on top.
    std::vector<Key> open;
    // Views lifted out of the flow by their fixed position.
    std::vector<Key> fixed_views;
    std::vector<std::pair<Key, uint32_t>> fixed_queue;
    // Host node id → its tooltip.
    std::unordered_map<uint32_t, CoreTooltip> tooltips;
    // Nodes whose presses (1) or hover (2) the platform reports for the open overlays.
    std::vector<std::pair<Key, uint32_t>> press_watches;
    std::vector<std::pair<Key, uint32_t>> hover_watches;
    bool escape_interest = false;
    bool hint_interest = false;
    // One of the interests changed; the key handling reads and clears it.
    bool interest_changed = false;
    // An overlay got a native host this commit.
    bool native_overlay = false;
    // The environment's two pointing-device bytes.
    std::array<uint8_t, 2> pointing{0, 0};
    // Counts what can change whether an overlay holds a list of options: children inserted,
    // taken out or put in another order anywhere in the tree, and accessibility roles that
    // changed. Native views made or culled leave it as it is.
    uint64_t shape_changes = 0;
    // Per anchored overlay, whether it held options at the count kept with it: the search for the
    // list runs again only once the count has moved on.
    struct HeldOptions {
        Key overlay = NO_KEY;
        uint64_t at = 0;
        bool options = false;
    };
    std::vector<HeldOptions> held_options;

    // --- what the overlay phase looks at again ---
    // Overlays whose own record changed since the phase last ran: made, a setting, a hint's
    // pointer or focus flags.
    std::vector<Key> changed;
    // Nodes whose place in the tree changed (inserted, taken out, made or culled, lifted or put
    // back): the overlays at or under them are looked at again, as they are under the nodes the
    // layout tree reports shown or hidden by `display`.
    std::vector<Key> moved;
    // Notes a node whose place in the tree changed. Only the open overlays are looked at again for
    // it: an overlay node enters `open` when it is made, before it can be inserted, so its own
    // insert is always noted, and one made after a move is looked at for its own insert. While none
    // is open, a commit that builds a long list keeps no list of every node it placed.
    void note_moved(Key key) {
        if (!open.empty()) moved.push_back(key);
    }
    // Overlays anchored to a node by its id: the tree changing anywhere may make or take their
    // anchor.
    std::vector<Key> node_anchored;
    // Open overlays with a native host, the ones the press watches and key interests come from,
    // and those that lost theirs until the anchoring after layout has taken back their native anchor.
    std::vector<Key> anchored;
    // The hover watches are worked out again: a hint came, went or found another anchor, or the
    // pointing device changed.
    bool hovers_dirty = false;
    std::array<uint8_t, 2> watched_pointing{0, 0};
};

}  // namespace kiv_core::core
