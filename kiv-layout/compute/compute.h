#pragma once
// Entry points of the layout engine. Each algorithm lays out one box's children (calling back into
// the tree for every child) and answers the box's size; the caller decides which algorithm a box gets
// (`dispatch_layout` is the standard choice by display).

#include "kiv-layout/tree/layout_tree.h"

#include <tl/expected.hpp>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace kiv_layout {

// What the engine refuses to lay out: a style that asks for more than it will do (a grid with too many
// tracks). The algorithms raise it to abandon the pass from deep inside the tree; the entries that
// take a whole pass (`compute_root_layout`, `try_compute_child_layout`) return it instead, so a caller
// sees the refusal as a failed result. A tree's own dispatcher between the engine's frames must let it
// pass (undo what it changed on the way out). After a failure the caches hold only complete results,
// but the stored layouts may be partly those of the abandoned pass.
class LayoutError : public std::runtime_error {
public:
    explicit LayoutError(const std::string& message) : std::runtime_error(message) {}
};

// Largest number of tracks a grid axis may have, explicit and implicit together.
inline constexpr int MAX_GRID_TRACKS = 10000;

// The standard per-node dispatch: hidden runs, cache lookup, then by display: block, flow-root, flex
// and grid containers with children get their algorithm, boxes without children are measured as
// leaves, display none is hidden. The result is stored in the node's cache.
LayoutOutput dispatch_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

// The input with what cannot change the box's result dropped (the parent size of a box whose style
// has no percentages), so that equal questions meet in the cache. `dispatch_layout` asks the cache
// with it; other dispatchers should too.
LayoutInput normalize_input(const Style& style, const LayoutInput& input);

// Block layout (CSS 2.1 section 10) with margin collapsing; the box takes part in the block
// formatting context of its parent when the input says its margins are collapsible.
LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
// Block layout of a box that starts its own block formatting context (display: flow-root).
LayoutOutput compute_flow_root_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
// CSS Flexible Box Layout Level 1, section 9.
LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
// CSS Grid Layout Level 1 (no subgrid).
LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);
// A box without children, through the tree's leaf hook (`LayoutTree::measure_leaf`).
LayoutOutput compute_leaf_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

// What a leaf's content (text, an image) measures: its content-box size from the content-box sizes
// already known and the room for the content box. Both are handed over in memory and read a field at
// a time: packed into registers, each amount and its flag would be written in parts and read back
// whole, which waits for the writes.
class LeafContent {
public:
    virtual Size<float> measure(const Size<std::optional<float>>& known, const Size<AvailableSpace>& room) = 0;

protected:
    ~LeafContent() = default;
};

// A box without children laid out by `style`: its sizes and limits (intrinsic width keywords
// included) around what `content` measures. When the limits move the width away from the content's
// own, the content is measured again at that width, so that text capped by a maximum width wraps
// there. Needs no tree, so a tree can lay a leaf out with a style other than the node's own and keep
// its own memory of measurements.
LayoutOutput compute_leaf_layout(const Style& style, const LayoutInput& input, LeafContent& content);

// As above with any callable `Size<float>(Size<std::optional<float>> known, Size<AvailableSpace> room)`.
template <typename F>
requires std::is_invocable_r_v<Size<float>, F&, Size<std::optional<float>>, Size<AvailableSpace>> LayoutOutput
compute_leaf_layout(const Style& style, const LayoutInput& input, F&& measure) {
    struct Adapter final : LeafContent {
        explicit Adapter(F& f) : fn(f) {}
        Size<float> measure(const Size<std::optional<float>>& known, const Size<AvailableSpace>& room) override {
            return fn(known, room);
        }
        F& fn;
    };
    Adapter adapter(measure);
    return compute_leaf_layout(style, input, static_cast<LeafContent&>(adapter));
}
// Zero the layouts of the subtree below the box and clear their caches; the box itself is empty.
LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

// Lay the root out in the given room and store its own layout (at its margin offset); the engine's
// refusal comes back as the error.
tl::expected<void, LayoutError> compute_root_layout(LayoutTree& tree, NodeId root,
                                                    Size<AvailableSpace> available_space);

// `tree.compute_child_layout(node, input)` as a pass of its own (relaying out one part of a tree),
// with the engine's refusal returned as the error.
tl::expected<LayoutOutput, LayoutError> try_compute_child_layout(LayoutTree& tree, NodeId node,
                                                                 const LayoutInput& input);

// A compute-size run: the box's border-box size without positioning its subtree.
LayoutOutput compute_size(LayoutTree& tree, NodeId node, Size<std::optional<float>> known_dimensions,
                          Size<std::optional<float>> parent_size, Size<AvailableSpace> available_space,
                          RequestedAxis axis, SizingMode sizing_mode = SizingMode::InherentSize);

}  // namespace kiv_layout
