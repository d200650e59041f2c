#pragma once
// Selections, filters and orderings the core's operations use to pick nodes and put them in a
// stable order before they emit mount items (finished native animations are
// finished_animations.h). Selections keep the order of what they keep; every sort is stable.

#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/nodes_view.h"
#include "kiv-core/mount/item.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::core {

class Core;
class NodeStore;

// --- selections over the node store (slot order) ---

// Layout-node indices of every mounted node that has one (each is then marked dirty when the pixel
// ratio changes).
std::vector<uint32_t> mounted_layout_nodes(const NodesView& core);
// (slot, layout-node index) of every node that has a layout node.
std::vector<std::pair<Key, uint32_t>> layout_nodes(const NodesView& core);
// Every mounted node.
std::vector<Key> mounted_nodes(const NodesView& core);
// Whether the node counts among the native views its parent stacks: laid out, given its view, and
// neither an overlay nor fixed to the window.
bool has_stacked_view(const Node& n);
// Every node with a scroll state or an input state.
std::vector<Key> scroll_or_input_nodes(const NodesView& core);
// From `slots`: the mounted nodes with a parent that are neither overlays nor fixed views, each with
// its depth (ancestors that are screens, modals, header items, input accessories or overlays),
// sorted by (depth, slot) so outer layers are laid out before the layers inside them.
std::vector<std::pair<uint32_t, Key>> layout_roots(const NodesView& core, const std::vector<Key>& slots);
// From `ids`: the slots of those the id table still maps to a live node.
std::vector<Key> live_slots(const NodesView& core, const std::vector<uint32_t>& ids);
// Image nodes whose source or default source picks another asset variant at the pixel ratio
// `after` than at `before`: their pictures must be sent again.
std::vector<Key> images_to_repick(const Core& core, float before, float after);

// --- overlays ---

// Each open overlay with its depth: its ancestors that are overlays or fixed views. Sorted by
// depth, so outer overlays come before those nested in them.
std::vector<std::pair<uint32_t, Key>> overlay_depths(const NodesView& core, const std::vector<Key>& overlays);
// The accessibility role of a node (0 none); the role's home is the node's view props.
using RoleOf = std::function<uint8_t(const Node&)>;
inline constexpr uint8_t ROLE_MENU = 14;
inline constexpr uint8_t ROLE_LISTBOX = 34;
// Whether the node or a descendant at most three levels below has the role menu or list box.
bool holds_list(const NodeStore& nodes, Key key, const RoleOf& role);
bool holds_list(const NodesView& core, Key key, const RoleOf& role);
// The same below an open overlay, where nested overlays and fixed views neither match nor are
// searched; the node that matched.
std::optional<Key> holds_options(const NodesView& core, Key overlay, const RoleOf& role);

// --- hints and tooltips ---
// Each takes the open overlays and keeps, in their order, the live ones whose overlay state has a
// hint anchor (a hint delay and an anchor node that resolves), and of those:
// every one: the hints that focus on their anchor shows or hides.
std::vector<Key> focus_hints(const NodesView& core, const std::vector<Key>& open);
// those hovered, shown or waiting out their delay: a touch on their anchor closes them.
std::vector<Key> hint_touches(const NodesView& core, const std::vector<Key>& open);
// those anchored at `node`: the pointer entering or leaving it opens or closes them.
std::vector<Key> overlay_hover(const NodesView& core, const std::vector<Key>& open, Key node);
// those placed at a pointer position over inline text (a text without a layout node of its own)
// lying in `scrolled`, while hovered or waiting out their delay: the text moved away under the
// pointer, so the position no longer means anything.
std::vector<Key> overlay_scrolled(const NodesView& core, const std::vector<Key>& open, Key scrolled);
// The hosts (by id, ascending) of tooltips whose content is an element of its own that can take the
// place of the made overlay: a live overlay or fixed view with a hint anchor, not yet adopted.
std::vector<uint32_t> hint_tooltips(const NodesView& core);

// --- small list operations ---

// Removes every slot of `list` that occurs in `gone`.
void remove_listed(std::vector<Key>& list, const std::vector<Key>& gone);
// The touch claims with every entry of the ended touch removed.
using TouchClaims = std::vector<std::pair<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>>;
void remove_touch(TouchClaims& claims, uint32_t touch);
// The ids of both lists, chained, that are not 0.
std::vector<uint32_t> nonzero_ids(const std::vector<uint32_t>& first, const std::vector<uint32_t>& second = {});

// --- orderings ---

// What orders a node's children for native insertion: z-index, then sticky after non-sticky; a
// built-in scroll bar that belongs to no input stacks above every sibling.
struct StackEntry {
    int32_t z_index = 0;
    bool sticky = false;
    bool free_bar = false;
};
std::pair<int32_t, bool> stacking_key(const StackEntry& entry);
// The positions of `entries` in stacking order.
std::vector<size_t> stacking_order(const std::vector<StackEntry>& entries);
// The positions of entries in tree order of their paths (a prefix before its extensions); entries
// without a path after all others, in their order.
std::vector<size_t> path_order(const std::vector<std::optional<std::vector<uint32_t>>>& paths);
// Paced creations by distance, in the IEEE 754 total order of floats (-NaN first, +NaN last).
void sort_paced(std::vector<std::pair<float, Key>>& paced);

// A sticky view's range within its scroll view.
struct StickyRange {
    std::optional<uint32_t> value;
    uint32_t node = 0;
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const StickyRange&) const = default;
};
// The ranges recorded for one scroll view, ordered by their sticky view.
std::vector<StickyRange> ranges_of(const std::vector<std::pair<uint32_t, StickyRange>>& ranges, uint32_t scroll);
// The sticky views of the ranges of `before` that `after` no longer has.
std::vector<uint32_t> sticky_changed(const std::vector<StickyRange>& before, const std::vector<StickyRange>& after);

// --- mount items ---

// Which native view a mount item concerns.
struct ShownBy {
    enum class Kind : uint8_t { Node, NoNode, NotANodeItem };
    Kind kind = Kind::NotANodeItem;
    uint32_t node = 0;  // with `Node`
    bool operator==(const ShownBy&) const = default;
};
ShownBy shown_by(const mount::MountItem& item);

// --- URL schemes ---

// The scheme names as stored: ASCII letters in small case, anything else as it is.
std::vector<std::string> lower_schemes(std::vector<std::string> schemes);

}  // namespace kiv_core::core
