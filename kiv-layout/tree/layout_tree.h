#pragma once
// What the engine asks of a box (LayoutInput), what it answers (LayoutOutput), and the small
// interface through which it reaches the tree it lays out (LayoutTree). The engine never owns nodes:
// the caller keeps children, styles, caches and the stored layouts, and the engine calls back for
// each child it lays out, so that the caller can cache, substitute or measure as it sees fit.

#include "kiv-layout/geometry.h"
#include "kiv-layout/tree/layout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_layout {

struct Style;
struct GridDetail;
using NodeId = uint32_t;

namespace detail {
struct FlexRuns;
struct FlexSized;
}

// What the flex algorithm keeps of a container with many items from one pass to the next: for the
// last few questions the container was asked, what it found of every item before forming lines
// (styles, boxes, base and hypothetical sizes) and the size each item was last laid out at. A
// container whose children only changed order is then laid out again from these, in the new order,
// without asking any item anew: the steps that depend on the order (lines, free space, positions)
// run as they always do, so the result is the one a fresh pass gives. A tree that keeps memos (see
// `LayoutTree::flex_memo`) drops a container's memo whenever the container's cache is cleared for
// any reason other than a new order of the same children or a change within some of them, and
// whenever one seen through a holder is. A child whose content or style changed (`note_changed`) is
// sized again at the next pass; when it comes out as its item was, the memo still holds, and only
// that child is laid out anew; otherwise the pass takes its new item with the others as they were.
class FlexMemo {
public:
    FlexMemo();
    ~FlexMemo();
    FlexMemo(FlexMemo&&) noexcept;
    FlexMemo& operator=(FlexMemo&&) noexcept;

    // Notes that the content or the style of `child` (as the container sees it) changed; a memo
    // noted of more children than pays to check again forgets what it held.
    void note_changed(NodeId child);
    // Notes that the container's children came in another order: what was found of them by their
    // places (the sizes a size request leaves for the layout after it) no longer holds.
    void note_reordered();

    std::unique_ptr<detail::FlexRuns> runs;
};

// What a flex container of few items found of them in a size request that knew its size across,
// up to their base and hypothetical main sizes: a container is mostly asked its size and then laid
// out at the size across it was asked at, and the layout that follows starts from these instead of
// asking every item for its base size again. Only items that measure the same whatever the
// container's size along its main axis are kept (no percentage, no size along it that names the
// content), and the layout checks that it has the same children, styles and room across. Kept in
// the container's cache (`Cache::kept`), they go whenever its answers go, and the layout that
// takes them lets them go.
class FlexKept {
public:
    FlexKept();
    ~FlexKept();
    FlexKept(FlexKept&&) noexcept;
    FlexKept& operator=(FlexKept&&) noexcept;

    // Lets go of what is kept.
    void clear();
    // Heap bytes held.
    std::size_t heap_bytes() const;

    std::unique_ptr<detail::FlexSized> sized;
};

enum class AvailableKind : uint8_t { Definite = 0, MinContent = 1, MaxContent = 2 };

// The room offered along one axis: an amount, or an intrinsic sizing constraint.
struct AvailableSpace {
    AvailableKind kind = AvailableKind::MaxContent;
    float value = 0.0f;  // when Definite

    static constexpr AvailableSpace definite(float v) { return {AvailableKind::Definite, v}; }
    static constexpr AvailableSpace min_content() { return {AvailableKind::MinContent, 0.0f}; }
    static constexpr AvailableSpace max_content() { return {AvailableKind::MaxContent, 0.0f}; }

    constexpr bool is_definite() const { return kind == AvailableKind::Definite; }
    std::optional<float> definite_value() const {
        return is_definite() ? std::optional<float>(value) : std::nullopt;
    }
    // The definite amount, or `fallback` under an intrinsic constraint.
    float value_or(float fallback) const { return is_definite() ? value : fallback; }
    // Less room by `amount` (an intrinsic constraint stays what it is).
    AvailableSpace minus(float amount) const { return is_definite() ? definite(value - amount) : *this; }
    friend bool operator==(const AvailableSpace& a, const AvailableSpace& b) {
        return a.kind == b.kind && (a.kind != AvailableKind::Definite || a.value == b.value);
    }
};

// Whether a request must position the subtree, only size the box, or hide the subtree.
enum class RunMode : uint8_t { PerformLayout = 0, ComputeSize = 1, PerformHiddenLayout = 2 };
// Inherent sizing applies the box's own size properties; content sizing ignores them (used to find
// the content-based size of a box whatever its style says).
enum class SizingMode : uint8_t { ContentSize = 0, InherentSize = 1 };
// The axis a compute-size request cares about (both for layout).
enum class RequestedAxis : uint8_t { Horizontal = 0, Vertical = 1, Both = 2 };

// Adjoining vertical margins of a block flow, kept as the largest positive and the most negative
// margin so far; their sum is the collapsed margin (CSS 2.1, section 8.3.1).
struct CollapsibleMarginSet {
    float positive = 0.0f;
    float negative = 0.0f;

    static CollapsibleMarginSet from(float margin) {
        return margin >= 0 ? CollapsibleMarginSet{margin, 0.0f} : CollapsibleMarginSet{0.0f, margin};
    }
    CollapsibleMarginSet with(float margin) const {
        CollapsibleMarginSet r = *this;
        if (margin >= 0)
            r.positive = margin > r.positive ? margin : r.positive;
        else
            r.negative = margin < r.negative ? margin : r.negative;
        return r;
    }
    CollapsibleMarginSet with(const CollapsibleMarginSet& other) const {
        return with(other.positive).with(other.negative);
    }
    float resolve() const { return positive + negative; }
    bool operator==(const CollapsibleMarginSet&) const = default;
};

struct LayoutInput {
    RunMode run_mode = RunMode::PerformLayout;
    SizingMode sizing_mode = SizingMode::InherentSize;
    RequestedAxis axis = RequestedAxis::Both;
    // Border-box sizes the caller has already decided.
    Size<std::optional<float>> known_dimensions;
    // The containing block's size, which percentages resolve against.
    Size<std::optional<float>> parent_size;
    // Room for the box's margin box.
    Size<AvailableSpace> available_space;
    // Whether the box's top and bottom margins may collapse with its first and last children's
    // (true only for boxes inside a block formatting context that do not start their own).
    Line<bool> vertical_margins_are_collapsible{false, false};
    // Only for a size request: the caller lays the box out later in the same pass, at the sizes
    // known here and the size this request finds along the other axis. A flex column may then
    // perform that layout now, while it sizes its items, and keep it for the request to come.
    // It changes no answer, so it takes no part in comparing inputs.
    bool layout_follows = false;

    bool operator==(const LayoutInput& o) const {
        return run_mode == o.run_mode && sizing_mode == o.sizing_mode && axis == o.axis &&
               known_dimensions == o.known_dimensions && parent_size == o.parent_size &&
               available_space == o.available_space &&
               vertical_margins_are_collapsible == o.vertical_margins_are_collapsible;
    }
};

// An absolutely positioned child as its parent's performed layout placed it: the box the parent
// reports beside its own size. Boxes out of flow are laid out with their parent, against it, so a
// change in where they went shows in the parent's output even when the parent's size stays.
struct OutOfFlowCandidate {
    NodeId node = 0;
    // Border box, relative to the parent's border box.
    Point<float> location;
    Size<float> size;

    bool operator==(const OutOfFlowCandidate&) const = default;
};

struct LayoutOutput {
    // Border-box size.
    Size<float> size;
    // Size of the content including overflow (the scrollable extent), from the box's origin.
    Size<float> content_size;
    // Offsets of the first baselines from the box's top/left edge, when the box has any.
    Point<std::optional<float>> first_baselines;
    // The box's own vertical margins, collapsed with whatever collapses through them.
    CollapsibleMarginSet top_margin;
    CollapsibleMarginSet bottom_margin;
    // The box has no height, border, padding or in-flow content, so its margins collapse together.
    bool margins_can_collapse_through = false;
    // A size request for one axis may leave out the baselines, which can cost a measurement of the
    // content: then this is set, and the answer does not answer a request for both axes.
    bool baselines_left_out = false;
    // The absolutely positioned children a performed layout placed, in child order. A compute-size
    // run places none (though a cached performed layout may answer it).
    std::vector<OutOfFlowCandidate> out_of_flow;

    bool operator==(const LayoutOutput&) const = default;
};

// A range body for `LayoutTree::for_each_apart`: a plain function with its context, so that the
// interface needs no type-erasing wrapper.
struct ApartBody {
    void (*call)(void* context, std::size_t begin, std::size_t end) = nullptr;
    void* context = nullptr;
    void operator()(std::size_t begin, std::size_t end) const { call(context, begin, end); }
};

// The engine's view of a tree. Children are in layout order; `compute_child_layout` is the per-node
// dispatch (see `dispatch_layout` for the standard one) and is where callers put their caches.
class LayoutTree {
public:
    virtual ~LayoutTree() = default;

    virtual std::size_t child_count(NodeId node) = 0;
    virtual NodeId child_at(NodeId node, std::size_t index) = 0;
    virtual const Style& style(NodeId node) = 0;

    // Store the box's unrounded layout (location relative to the parent's border box).
    virtual void set_unrounded_layout(NodeId node, const Layout& layout) = 0;

    virtual std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) = 0;
    virtual void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) = 0;
    virtual void cache_clear(NodeId node) = 0;
    // Forget the stored performed layout alone, keeping the measurements. The default clears the
    // whole cache.
    virtual void cache_drop_layout(NodeId node);

    // Lay one child out (or size it, or hide it) for the given input.
    virtual LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) = 0;

    // Lay out a box without children (text, images) for the given input. The standard dispatch calls
    // it for every leaf, and only through it, so that a tree can keep a memory of the inputs and
    // outputs of each leaf and tell later whether new content would measure the same. An override
    // normally calls `compute_leaf_layout(style, input, content)` with the leaf's content; the
    // default lays the leaf out by its style around empty content. A leaf has no baselines: the
    // algorithms never ask one for them.
    virtual LayoutOutput measure_leaf(NodeId node, const LayoutInput& input);

    // Receives the tracks and item areas of a grid container each time one is laid out. The default
    // drops them.
    virtual void set_grid_detail(NodeId node, const GridDetail& detail);

    // Runs `body` over [0, count) in ranges that together cover it once. The algorithm promises that
    // the work for one index lays out (or sizes) one child of a container and writes nothing but what
    // belongs to that child, each index another child: a tree whose subtrees can be laid out side by
    // side may run ranges on several threads at once. Whatever a range throws is thrown from here once
    // every range has ended. The default runs the whole range here.
    virtual void for_each_apart(std::size_t count, ApartBody body);

    // The memo the tree keeps for a flex container with many items (made empty on first use), or
    // none when the tree keeps none (the default). The flex algorithm asks for it at the start and
    // again at the end of a pass, and holds it across no call into the tree.
    virtual FlexMemo* flex_memo(NodeId node);
    // The memo the tree keeps for `node` already, without making one: a pass that laid the children
    // out without it (a container of fewer or more items than a memo is kept for) tells it that no
    // run of it describes their layouts any more. The default asks `flex_memo`.
    virtual FlexMemo* kept_flex_memo(NodeId node);
    // Where the tree keeps what a flex container of few items found of them for the layout that
    // follows (see `FlexKept`), made on first use with `make`; none when it keeps nothing (the
    // default) or, without `make`, holds no place for it yet. Held across no call into the tree.
    virtual FlexKept* flex_kept(NodeId node, bool make);
};

// `tree.for_each_apart` with any callable taking (begin, end).
template <typename F>
void for_each_apart(LayoutTree& tree, std::size_t count, F& body) {
    tree.for_each_apart(count,
                        ApartBody{[](void* context, std::size_t begin, std::size_t end) {
                                      (*static_cast<F*>(context))(begin, end);
                                  },
                                  &body});
}

}  // namespace kiv_layout
