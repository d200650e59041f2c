#pragma once
// Shared state of the flexbox algorithm (CSS Flexible Box Layout Level 1, section 9), split by step:
// flex_items.cpp collects items and their base sizes, flex_lines.cpp breaks lines and resolves the
// flexible lengths, flex.cpp aligns and positions.

#include "kiv-layout/compute/common.h"

#include <limits>
#include <vector>

namespace kiv_layout::detail {

// A field added here is compared in `same_values` (flex.cpp).
struct FlexItem {
    NodeId node = 0;
    uint32_t order = 0;  // position among the container's children
    const Style* style = nullptr;
    // The item's box, by its place in the list of boxes of the container's pass (`FlexContext::boxes`)
    // or of the run that keeps the item (`FlexRun::boxes`): a container holds one item per child for
    // the whole pass, and the children of a long list, styled alike, share one box. The item's
    // maximum sizes and its minimum across are the box's (`max_size`, `min_size`), not copied here.
    // The small fields sit together, where padding would otherwise go.
    uint32_t box_at = 0;
    ItemAlignment align = ItemAlignment::Stretch;
    // Which flex-relative margins (main start/end, cross start/end) are auto.
    bool auto_main_start = false, auto_main_end = false, auto_cross_start = false, auto_cross_end = false;
    bool min_main_is_auto = false;
    bool automatic_min_known = false;
    bool basis_from_content = false;
    bool frozen = false;
    // The container's first baseline comes from this item, which was not measured for it: a
    // performed layout reads it from the item's own performed layout; a size request that does
    // not ask for baselines leaves it out.
    bool baseline_later = false;
    // The intrinsic room across `content_cross` was measured in.
    AvailableKind content_cross_kind = AvailableKind::MaxContent;

    // Flex-relative margins.
    float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;

    OptF preferred_main, preferred_cross;  // border-box sizes from the style
    // The minimum main size; the automatic minimum once it is known.
    OptF min_main;
    float flex_basis = 0;  // border-box
    float hypothetical_main = 0;
    float target_main = 0;
    float violation = 0;
    float hypothetical_cross = 0;
    float target_cross = 0;
    float baseline = 0;                       // first baseline from the cross-start margin edge
    OptF inner_baseline;                      // first baseline from the border-box top, when the item has one
    float main_offset = 0, cross_offset = 0;  // flex-relative, border-box start from the line start
    // A leaf of no sizes or limits of its own whose base size its content gave in an intrinsic room
    // across (`content_cross_kind`): its size across as that measurement found it (NaN: none kept).
    // Asked again at the main size it gave, in the same room, the leaf answers the same.
    float content_cross = std::numeric_limits<float>::quiet_NaN();

    float margin_main() const { return margin_main_start + margin_main_end; }
    float margin_cross() const { return margin_cross_start + margin_cross_end; }
    float outer_hypothetical_main() const { return hypothetical_main + margin_main(); }
    float outer_target_main() const { return target_main + margin_main(); }
    float outer_target_cross() const { return target_cross + margin_cross(); }
};

struct FlexLine {
    std::size_t begin = 0, end = 0;  // items [begin, end)
    float cross_size = 0;
    float cross_offset = 0;
    float max_baseline = 0;
};

struct FlexContext {
    LayoutTree& tree;
    NodeId node;
    const Style& style;
    BoxModel box;
    LayoutInput input;
    AbsoluteAxis main_axis = AbsoluteAxis::Horizontal;
    AbsoluteAxis cross_axis = AbsoluteAxis::Vertical;
    bool is_row = true;
    bool main_reverse = false;   // main start is at the physical right/bottom
    bool cross_reverse = false;  // cross start is at the physical right/bottom
    bool wrap = false;
    Size<OptF> inner;           // content-box size when known
    Size<AvailableSpace> room;  // content-box room
    float main_gap = 0, cross_gap = 0;
    // The container lays its items out later in this pass (it performs its layout, or is a size
    // request told that its own layout follows): an item measured at the size it will be laid
    // out at is told so (`LayoutInput::layout_follows`).
    bool layout_follows = false;
    std::vector<FlexItem> items;
    std::vector<FlexLine> lines;
    // The items' boxes. Consecutive items of one style whose sizes name no content share the box
    // the first of them was given (`shared_box`, resolved for `shared_style`), which holds the same
    // values for each of them; an item whose box the pass writes has one of its own.
    std::vector<BoxModel> boxes;
    const Style* shared_style = nullptr;
    uint32_t shared_box = 0;

    const BoxModel& box_of(const FlexItem& item) const { return boxes[item.box_at]; }
    OptF inner_main() const { return along(inner, main_axis); }
    OptF inner_cross() const { return along(inner, cross_axis); }
    AvailableSpace room_main() const { return along(room, main_axis); }
    AvailableSpace room_cross() const { return along(room, cross_axis); }
    OptF max_main(const FlexItem& item) const { return along(box_of(item).max_size, main_axis); }
    OptF min_cross(const FlexItem& item) const { return along(box_of(item).min_size, cross_axis); }
    OptF max_cross(const FlexItem& item) const { return along(box_of(item).max_size, cross_axis); }

    // Ask an item for its border-box size with main and cross sizes given in flex-relative terms.
    LayoutOutput measure(const FlexItem& item, OptF main, OptF cross, AvailableSpace main_room,
                         AvailableSpace cross_room, SizingMode mode = SizingMode::InherentSize,
                         bool with_baselines = false, bool follows = false) const;
    // Whether an item measured with its size across `cross` is laid out at that size across and at
    // the main size the measurement finds: the container lays it out later and the item neither
    // grows nor shrinks. (Whether that is worth anything is the item's to tell: a leaf, or a long
    // list, takes no notice.)
    bool follows_along_main(const FlexItem& item, OptF cross) const;
    // Room for an item's border box across the line.
    AvailableSpace cross_room_for(const FlexItem& item) const;
    Size<OptF> physical(OptF main, OptF cross) const {
        return is_row ? Size<OptF>{main, cross} : Size<OptF>{cross, main};
    }
};

// From this many items on, the items' own measurements and layouts are handed to the tree as work it
// may spread (`LayoutTree::for_each_apart`); fewer are not worth the hand-over.
inline constexpr std::size_t APART_FROM = 64;

// One question a flex container was asked and what its pass found of the items (see `FlexMemo`).
struct FlexRun {
    static constexpr uint32_t NO_ITEM = 0xFFFFFFFFu;
    // How an item was last laid out: the size it was given and what its layout answered.
    struct Laid {
        Size<float> size;
        Size<float> content;
        OptF baseline;
        bool held = false;
    };

    const Style* style = nullptr;
    LayoutInput input;
    uint64_t serial = 0;
    // The children in the pass's order, and the item each gave (NO_ITEM: none, being hidden or
    // out of flow).
    std::vector<NodeId> children;
    std::vector<uint32_t> item_of;
    // Position in `children` by child, 1 + the position (0: an empty place): by number from
    // `lowest` when `dense`, else open-addressed.
    std::vector<std::pair<NodeId, uint32_t>> places;
    NodeId lowest = 0;
    bool dense = false;
    // The items as they were once their base sizes were known, in the pass's order; a uniform run
    // keeps the first alone, which stands for every item.
    std::vector<FlexItem> items;
    // The boxes the items name (`FlexItem::box_at`), each once.
    std::vector<BoxModel> boxes;
    std::vector<Laid> laid;
    // The content-box size and room the items were laid out in.
    Size<OptF> laid_inner;
    Size<AvailableSpace> laid_room;
    // Every child is an item, every item holds the same values and none has an auto margin: any
    // order of the children gives the pass the same numbers, so it answers as it did, `output`,
    // and places each position where it did, `placed` (once laid out, with every item laid out
    // alike, `laid_alike`).
    bool uniform = false;
    bool laid_alike = false;
    std::optional<LayoutOutput> output;
    std::vector<Point<float>> placed;
    // `placed` holds the places of the run's items in the run's order (the children's order when
    // the run was last laid out was the run's).
    bool placed_in_order = false;
    // Where the first item's border box began (before any relative offset) when its measured
    // baseline gave the container's, in the last layout.
    OptF baseline_top;
    // No item's style has a percentage, nor a size or limit along the main axis that names the
    // content, nor a fit-content basis: the items are the same whatever the container's size along
    // its main axis, and a question that differs from the run's only there may start from them.
    bool main_free = false;
    // Children whose content changed since the run was made (see `FlexMemo::note_changed`), perhaps
    // more than once each: the run holds only once each is sized again as its item was.
    std::vector<NodeId> changed;
    // For a size request of a single-line column whose width comes from its items: each item's
    // main size and outer width across, in the run's order, as the last pass found them (empty for
    // any other question). A changed item is then measured across alone, and the widest settles
    // the container's width.
    std::vector<float> target_mains;
    std::vector<float> outer_crosses;
    // For a question whose main size the items' contributions gave (a row of no definite width):
    // each item's outer contribution, by its place in the run (NaN: to be measured again).
    std::vector<float> contributions;

    // How each item was measured across at its main size, in the run's order (empty, or an entry
    // whose `main` is NaN, where the last pass of the question measured none): an item the next pass
    // recalls unchanged, asked at the same main size, preferred size and room, in a container of the
    // same inner size, measures as it did.
    struct Crossed {
        float main = std::numeric_limits<float>::quiet_NaN();
        OptF preferred;
        Size<OptF> inner;
        AvailableSpace room;
        bool baselines = false;
        float cross = 0;
        OptF baseline;
    };
    std::vector<Crossed> crosses;

    void index_children();
    // The position of `child` in `children`, or NO_ITEM.
    uint32_t find(NodeId child) const;
    std::size_t hashed(NodeId child) const;
};

struct FlexRuns {
    // A container is asked a few questions in a pass (its measurements and its layout): a long
    // column in a scroll view up to five, a tab bar in a split up to seven. Every question of a pass
    // must fit, the most recent kept last: asked one more than it keeps, the memo drops each run
    // just before it is asked again.
    static constexpr std::size_t MOST_RUNS = 8;
    std::vector<FlexRun> runs;  // the most recent last
    uint64_t next_serial = 1;
    // The run whose layout the children hold (0: none, or a pass the memo did not keep).
    uint64_t last_performed = 0;
    // What a running sum's size request found of the children before placing any (see
    // `lay_out_stacked`): a long column is asked for its size and then laid out, both under the
    // same question, and the layout that follows at once starts from these. Taken by the next
    // running sum of the container, whatever it is asked; dropped when a child changes.
    // What an item gives a running sum once its size along the column is known: the margin before
    // it and what it adds to the sum after, where it goes across (after its relative offset), its
    // size and its far margins (`known`: found).
    struct StackedPlace {
        float lead = 0, step = 0;
        float x = 0, rel_y = 0;
        Size<float> size;
        float right = 0, bottom = 0;
        bool known = false;
    };
    struct StackedSizes {
        const Style* style = nullptr;
        LayoutInput input;  // the request, its run mode aside
        std::vector<float> mains, outers;
        std::vector<uint8_t> kinds;
        // By child, its place where the request found it (a column of a definite height knows the
        // items' sizes across as it sizes them along).
        std::vector<StackedPlace> places;
    };
    std::optional<StackedSizes> stacked;
};

// What a size request of a container of few items kept of them for the layout that follows (see
// `FlexKept`): the items once their base sizes were known, in the children's order, with the boxes
// they name, and what they were found under: the container's style, its content-box size and room
// across, and whether the room along it was min-content (all of the container that sizing its
// items reads, when they are kept at all).
struct FlexSized {
    const Style* style = nullptr;
    OptF inner_cross;
    AvailableSpace room_cross;
    bool min_content_main = false;
    std::vector<FlexItem> items;
    std::vector<BoxModel> boxes;
};

// Containers of at least APART_FROM and at most this many children keep a memo: what it holds grows
// with the items, and a longer list is not held twice.
inline constexpr std::size_t FLEX_MEMO_MOST = 32768;

// Steps.
// The child at position `i` as an item, before its base size is known; false when it is no item
// (hidden or out of flow).
bool collect_flex_item(FlexContext& cx, NodeId child, std::size_t i, FlexItem& item);
// The items of the container's children, in their order. With `hide`, a child hidden by its
// display is hidden as the walk meets it (as a performed layout hides it, at its place among the
// children). True when a child positioned out of flow was met.
bool collect_flex_items(FlexContext& cx, bool hide = false);
// The item's flex base size and hypothetical main size.
void size_flex_item(FlexContext& cx, FlexItem& item);
void determine_flex_base_sizes(FlexContext& cx);
float automatic_min_main(FlexContext& cx, FlexItem& item);
// The container's main size from its items' contributions. `known` gives, by item, a contribution
// found before (NaN: measured now); `found` receives each item's.
float intrinsic_main_size(FlexContext& cx, AvailableKind constraint, const std::vector<float>* known = nullptr,
                          std::vector<float>* found = nullptr);
void collect_flex_lines(FlexContext& cx, float inner_main);
void resolve_flexible_lengths(FlexContext& cx, FlexLine& line, float inner_main);

}  // namespace kiv_layout::detail
