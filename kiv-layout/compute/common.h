#pragma once
// Resolution helpers shared by the algorithms: the box model of one node (margins, borders,
// paddings, sizes and their limits) and small arithmetic on optional amounts.

#include "kiv-layout/style/style.h"
#include "kiv-layout/tree/layout_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace kiv_layout::detail {

using OptF = std::optional<float>;
inline constexpr float INF = std::numeric_limits<float>::infinity();

inline OptF opt_min(OptF a, OptF b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}
inline OptF opt_max(OptF a, OptF b) {
    if (a && b) return std::max(*a, *b);
    return a ? a : b;
}
// CSS clamping: the maximum applies first and the minimum wins over it.
inline float clamp_size(float v, OptF lo, OptF hi) {
    if (hi) v = std::min(v, *hi);
    if (lo) v = std::max(v, *lo);
    return v;
}
inline OptF clamp_opt(OptF v, OptF lo, OptF hi) {
    if (!v) return v;
    return clamp_size(*v, lo, hi);
}
inline OptF opt_sub(OptF v, float amount) { return v ? OptF(*v - amount) : v; }
inline OptF opt_add(OptF v, float amount) { return v ? OptF(*v + amount) : v; }

inline Size<OptF> resolve_lengths(const Size<Length>& s, Size<OptF> basis) {
    return {s.width.resolve(basis.width), s.height.resolve(basis.height)};
}

// The resolved box model of one node for a given containing block.
struct BoxModel {
    Rect<float> margin;  // auto margins as zero
    Rect<bool> margin_auto;
    Rect<float> padding;
    Rect<float> border;
    // Room kept for scroll bars: a vertical bar's width, a horizontal bar's height.
    Size<float> scrollbar;
    // Horizontal and vertical sums of padding, border and scroll bar room: what the content box is not.
    Size<float> padding_border;
    Size<OptF> size;                    // preferred border-box size
    Size<OptF> min_size;                // border-box; none when auto
    Size<OptF> max_size;                // border-box; none when there is no maximum
    std::optional<float> aspect_ratio;  // width / height of the box-sizing box
    Size<float> ratio_adjust;           // padding and border when the ratio sizes the content box

    float margin_sum(AbsoluteAxis axis) const { return sum_along(margin, axis); }
    Size<float> margin_sums() const { return sums(margin); }
    // Size clamped to the box's limits and never below its padding and border.
    float clamp(AbsoluteAxis axis, float v) const {
        v = clamp_size(v, along(min_size, axis), along(max_size, axis));
        return std::max(v, along(padding_border, axis));
    }
};

// Resolve a node's box model. Percentages of every margin and padding resolve against the containing
// block's width (CSS 2.1 section 8); sizes against its width and height. With content sizing the
// node's own size properties are ignored.
// The containing block is read in place, a field at a time (see `LeafContent::measure`).
BoxModel resolve_box(const Style& style, const Size<OptF>& parent_size, SizingMode mode = SizingMode::InherentSize);

// Fill in a missing border-box dimension from the other through the box's aspect ratio. Inline, as
// most boxes have no ratio: a call would hand the sizes back and forth through memory.
inline Size<OptF> apply_aspect_ratio(Size<OptF> size, const BoxModel& box) {
    if (!box.aspect_ratio) [[likely]]
        return size;
    float r = *box.aspect_ratio;
    Size<float> adj = box.ratio_adjust;
    if (size.width && !size.height)
        size.height = (*size.width - adj.width) / r + adj.height;
    else if (size.height && !size.width)
        size.width = (*size.height - adj.height) * r + adj.width;
    return size;
}

// The border-box size the node must have before looking at content: the caller's known dimensions,
// else the style's preferred size, completed by the aspect ratio and clamped. Inline: every leaf
// measurement asks it, and a call would hand the two amounts back through memory written in parts.
inline Size<OptF> known_or_preferred(const LayoutInput& input, const BoxModel& box) {
    Size<OptF> s = input.known_dimensions;
    if (!s.width && box.size.width) s.width = box.clamp(AbsoluteAxis::Horizontal, *box.size.width);
    if (!s.height && box.size.height) s.height = box.clamp(AbsoluteAxis::Vertical, *box.size.height);
    if (!box.aspect_ratio) [[likely]]
        return s;
    bool had_width = s.width.has_value(), had_height = s.height.has_value();
    s = apply_aspect_ratio(s, box);
    if (!had_width && s.width) s.width = box.clamp(AbsoluteAxis::Horizontal, *s.width);
    if (!had_height && s.height) s.height = box.clamp(AbsoluteAxis::Vertical, *s.height);
    return s;
}

// Content-box room from the room for the margin box.
inline Size<AvailableSpace> content_room(Size<AvailableSpace> available, const BoxModel& box) {
    Size<float> m = box.margin_sums();
    return {available.width.minus(m.width + box.padding_border.width),
            available.height.minus(m.height + box.padding_border.height)};
}

// Store the layout of a child, completing its box edges from its style.
void store_child_layout(LayoutTree& tree, NodeId child, uint32_t order, Point<float> location,
                        Size<float> size, Size<float> content_size, const BoxModel& box,
                        Rect<float> used_margin);

// Offset of a relatively positioned box from where its parent placed it.
Point<float> relative_offset(const Style& style, Size<OptF> containing_block);

// The inputs used to ask a child for its size, and to lay it out at a decided size.
LayoutInput size_request(Size<OptF> known, Size<OptF> parent, Size<AvailableSpace> available,
                         RequestedAxis axis = RequestedAxis::Both);
LayoutInput layout_request(Size<float> size, Size<OptF> parent, Size<AvailableSpace> available);

// Hide a child (display none): zero its subtree and store an empty layout for it.
void hide_child(LayoutTree& tree, NodeId child, uint32_t order);

// Whether the width, minimum width or maximum width is min-content, max-content or fit-content.
inline bool has_width_keyword(const Style& style) {
    return style.size.width.is_intrinsic() || style.min_size.width.is_intrinsic() ||
           style.max_size().width.is_intrinsic();
}

// Fill in the width, minimum width and maximum width that the style gives as min-content,
// max-content or fit-content, from the border-box widths of the box's content under those
// constraints. `room` is the room for the margin box along the width; fit-content fills it within
// [min-content, max-content] (under an intrinsic constraint, the matching content width).
void resolve_width_keywords(const Style& style, BoxModel& box, AvailableSpace room, float min_content,
                            float max_content);

// The border-box width of a node's content under a min-content or max-content constraint, its own
// size properties ignored.
float content_width(LayoutTree& tree, NodeId node, Size<OptF> parent_size, AvailableKind constraint);

// `resolve_width_keywords` with the content widths measured through the tree.
void measure_width_keywords(LayoutTree& tree, NodeId node, const Style& style, BoxModel& box,
                            Size<OptF> parent_size, AvailableSpace room);

// `resolve_box` with the intrinsic width keywords resolved by measuring the node through the tree;
// `room` is the room for the node's margin box along the width.
inline BoxModel resolve_box(LayoutTree& tree, NodeId node, Size<OptF> parent_size, AvailableSpace room,
                            SizingMode mode = SizingMode::InherentSize) {
    const Style& style = tree.style(node);
    BoxModel box = resolve_box(style, parent_size, mode);
    if (mode == SizingMode::InherentSize && has_width_keyword(style))
        measure_width_keywords(tree, node, style, box, parent_size, room);
    return box;
}

// Whether the minimum or maximum height is min-content, max-content or fit-content.
inline bool has_height_keyword(const Style& style) {
    return style.min_size.height.is_intrinsic() || style.max_size().height.is_intrinsic();
}

// Fill in a minimum or maximum height given as min-content, max-content or fit-content: in the block
// axis all three are the height of the box's content at its border-box `width` (the preferred height
// keywords behave as auto and need nothing).
void resolve_height_keywords(LayoutTree& tree, NodeId node, BoxModel& box, Size<OptF> parent_size,
                             float width);

// The input with a width given as min-content, max-content or fit-content turned into a known
// width, so that the node's algorithm sizes its content to it instead of to the room.
LayoutInput resolve_intrinsic_keywords(LayoutTree& tree, NodeId node, const LayoutInput& input);

// Item alignment with `normal` and `auto` resolved: `self` if set, else the container's `items`,
// else `fallback`.
inline ItemAlignment self_alignment(std::optional<ItemAlignment> self, std::optional<ItemAlignment> items,
                                    ItemAlignment fallback) {
    ItemAlignment a = self ? *self : (items ? *items : fallback);
    return a == ItemAlignment::Normal ? fallback : a;
}

// Offset of the first box and the extra space between boxes when `a` distributes `free` space over
// `n` boxes. `flip` is set when the start of the writing mode is at the flex end.
void distribute_space(ContentAlignment a, float free, std::size_t n, bool flip, float& start, float& between);

}  // namespace kiv_layout::detail
