#include "kiv-layout/compute/common.h"

namespace kiv_layout::detail {

namespace {

float non_negative(float v) { return v > 0 ? v : 0.0f; }

// Whether all four sides are given in points (most boxes): their values are then used as they are.
bool all_points(const Rect<Length>& r) {
    return (static_cast<unsigned>(r.left.kind) | static_cast<unsigned>(r.right.kind) |
            static_cast<unsigned>(r.top.kind) | static_cast<unsigned>(r.bottom.kind)) ==
           static_cast<unsigned>(LengthKind::Points);
}

// Paddings and borders: points or a percentage of the width, never negative.
[[gnu::always_inline]] inline Rect<float> resolve_edges(const Rect<Length>& r, OptF w) {
    if (all_points(r))
        return {non_negative(r.left.value), non_negative(r.right.value), non_negative(r.top.value),
                non_negative(r.bottom.value)};
    return {non_negative(r.left.resolve_or_zero(w)), non_negative(r.right.resolve_or_zero(w)),
            non_negative(r.top.resolve_or_zero(w)), non_negative(r.bottom.resolve_or_zero(w))};
}

OptF resolve_size(const Length& l, OptF basis, float adjust) {
    if (l.kind == LengthKind::Points) return l.value + adjust;
    if (l.kind == LengthKind::Percent && basis) return l.value * *basis + adjust;
    return std::nullopt;
}

}  // namespace

BoxModel resolve_box(const Style& style, const Size<OptF>& parent_size, SizingMode mode) {
    // The box is made at the end from its parts, in the caller's room: a box made empty first and
    // filled in after is cleared whole before every resolution, a long store for a short record.
    OptF w = parent_size.width;
    Rect<float> margin;
    Rect<bool> margin_auto;
    if (all_points(style.margin)) {
        margin = {style.margin.left.value, style.margin.right.value, style.margin.top.value,
                  style.margin.bottom.value};
    } else {
        auto side = [&](const Length& l, float& out, bool& is_auto) {
            is_auto = l.is_auto();
            out = is_auto ? 0.0f : l.resolve_or_zero(w);
        };
        side(style.margin.left, margin.left, margin_auto.left);
        side(style.margin.right, margin.right, margin_auto.right);
        side(style.margin.top, margin.top, margin_auto.top);
        side(style.margin.bottom, margin.bottom, margin_auto.bottom);
    }
    const Rect<float> padding = resolve_edges(style.padding, w);
    const Rect<float> border = resolve_edges(style.border, w);
    // Scroll bars sit inside the border, beside the padding, on the right and at the bottom.
    Size<float> scrollbar{0.0f, 0.0f};
    if (style.overflow.x == Overflow::Scroll || style.overflow.y == Overflow::Scroll) {
        scrollbar = {style.overflow.y == Overflow::Scroll ? style.scrollbar_width() : 0.0f,
                     style.overflow.x == Overflow::Scroll ? style.scrollbar_width() : 0.0f};
    }
    const Size<float> padding_border{padding.left + padding.right + border.left + border.right + scrollbar.width,
                                     padding.top + padding.bottom + border.top + border.bottom + scrollbar.height};
    if (mode == SizingMode::ContentSize)
        return BoxModel{margin, margin_auto, padding, border, scrollbar, padding_border, {}, {}, {}, std::nullopt, {}};

    Size<float> box_adjust =
        style.box_sizing == BoxSizing::ContentBox ? padding_border : Size<float>{0.0f, 0.0f};
    const Size<OptF> size{resolve_size(style.size.width, parent_size.width, box_adjust.width),
                          resolve_size(style.size.height, parent_size.height, box_adjust.height)};
    const Size<OptF> min_size{resolve_size(style.min_size.width, parent_size.width, box_adjust.width),
                              resolve_size(style.min_size.height, parent_size.height, box_adjust.height)};
    // Most boxes set neither a maximum size nor an aspect ratio: their shared default record says so.
    if (!style.extras.allocated())
        return BoxModel{margin, margin_auto, padding, border, scrollbar, padding_border, size, min_size, {},
                        std::nullopt, {}};
    const Size<Length>& max = style.max_size();
    const Size<OptF> max_size{resolve_size(max.width, parent_size.width, box_adjust.width),
                              resolve_size(max.height, parent_size.height, box_adjust.height)};
    OptF aspect_ratio;
    Size<float> ratio_adjust{0.0f, 0.0f};
    if (style.aspect_ratio() && std::isfinite(*style.aspect_ratio()) && *style.aspect_ratio() > 0) {
        aspect_ratio = style.aspect_ratio();
        ratio_adjust = box_adjust;
    }
    return BoxModel{margin, margin_auto, padding, border, scrollbar, padding_border, size, min_size, max_size,
                    aspect_ratio, ratio_adjust};
}

void store_child_layout(LayoutTree& tree, NodeId child, uint32_t order, Point<float> location,
                        Size<float> size, Size<float> content_size, const BoxModel& box,
                        Rect<float> used_margin) {
    Layout l;
    l.order = order;
    l.location = location;
    l.size = size;
    l.scrollbar_size = box.scrollbar;
    l.border = box.border;
    l.padding = box.padding;
    l.margin = used_margin;
    l.content_extents = {0.0f, std::max(content_size.width, size.width), 0.0f,
                         std::max(content_size.height, size.height)};
    tree.set_unrounded_layout(child, l);
}

Point<float> relative_offset(const Style& style, Size<OptF> cb) {
    if (style.position != Position::Relative) return {0.0f, 0.0f};
    OptF left = style.inset().left.resolve(cb.width), right = style.inset().right.resolve(cb.width);
    OptF top = style.inset().top.resolve(cb.height), bottom = style.inset().bottom.resolve(cb.height);
    float x = 0.0f, y = 0.0f;
    if (style.direction == Direction::Rtl && right)
        x = -*right;
    else if (left)
        x = *left;
    else if (right)
        x = -*right;
    if (top)
        y = *top;
    else if (bottom)
        y = -*bottom;
    return {x, y};
}

LayoutInput size_request(Size<OptF> known, Size<OptF> parent, Size<AvailableSpace> available,
                         RequestedAxis axis) {
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.axis = axis;
    in.known_dimensions = known;
    in.parent_size = parent;
    in.available_space = available;
    return in;
}

LayoutInput layout_request(Size<float> size, Size<OptF> parent, Size<AvailableSpace> available) {
    LayoutInput in;
    in.run_mode = RunMode::PerformLayout;
    in.known_dimensions = {size.width, size.height};
    in.parent_size = parent;
    in.available_space = available;
    return in;
}

void hide_child(LayoutTree& tree, NodeId child, uint32_t order) {
    LayoutInput in;
    in.run_mode = RunMode::PerformHiddenLayout;
    tree.compute_child_layout(child, in);
    Layout l;
    l.order = order;
    tree.set_unrounded_layout(child, l);
}

void resolve_width_keywords(const Style& style, BoxModel& box, AvailableSpace room, float min_content,
                            float max_content) {
    auto width = [&](LengthKind kind) -> float {
        if (kind == LengthKind::MinContent) return min_content;
        if (kind == LengthKind::MaxContent) return max_content;
        // fit-content: the room, but never below the min-content width nor above the max-content one.
        if (room.kind == AvailableKind::MinContent) return min_content;
        if (room.kind == AvailableKind::MaxContent) return max_content;
        float fill = room.value - box.margin_sum(AbsoluteAxis::Horizontal);
        return std::max(min_content, std::min(max_content, fill));
    };
    if (style.size.width.is_intrinsic()) box.size.width = width(style.size.width.kind);
    if (style.min_size.width.is_intrinsic()) box.min_size.width = width(style.min_size.width.kind);
    if (style.max_size().width.is_intrinsic()) box.max_size.width = width(style.max_size().width.kind);
}

float content_width(LayoutTree& tree, NodeId node, Size<OptF> parent_size, AvailableKind constraint) {
    AvailableSpace room = constraint == AvailableKind::MinContent ? AvailableSpace::min_content()
                                                                  : AvailableSpace::max_content();
    LayoutInput in = size_request({std::nullopt, std::nullopt}, parent_size,
                                  {room, AvailableSpace::max_content()}, RequestedAxis::Horizontal);
    in.sizing_mode = SizingMode::ContentSize;
    return tree.compute_child_layout(node, in).size.width;
}

void measure_width_keywords(LayoutTree& tree, NodeId node, const Style& style, BoxModel& box,
                            Size<OptF> parent_size, AvailableSpace room) {
    resolve_width_keywords(style, box, room,
                           content_width(tree, node, parent_size, AvailableKind::MinContent),
                           content_width(tree, node, parent_size, AvailableKind::MaxContent));
}

void resolve_height_keywords(LayoutTree& tree, NodeId node, BoxModel& box, Size<OptF> parent_size,
                             float width) {
    const Style& style = tree.style(node);
    LayoutInput in = size_request({width, std::nullopt}, parent_size,
                                  {AvailableSpace::definite(width), AvailableSpace::max_content()},
                                  RequestedAxis::Vertical);
    in.sizing_mode = SizingMode::ContentSize;
    float content = tree.compute_child_layout(node, in).size.height;
    if (style.min_size.height.is_intrinsic()) box.min_size.height = content;
    if (style.max_size().height.is_intrinsic()) box.max_size.height = content;
}

LayoutInput resolve_intrinsic_keywords(LayoutTree& tree, NodeId node, const LayoutInput& input) {
    // Only widths: in the block axis the intrinsic keywords behave as auto.
    if (input.known_dimensions.width || input.sizing_mode == SizingMode::ContentSize) return input;
    if (!tree.style(node).size.width.is_intrinsic()) return input;
    BoxModel box = resolve_box(tree, node, input.parent_size, input.available_space.width);
    LayoutInput out = input;
    out.known_dimensions.width = box.clamp(AbsoluteAxis::Horizontal, *box.size.width);
    return out;
}

// Offset of the first item and the extra space between items for a distribution of `free` space
// over `n` boxes. `flip` is set when the start of the writing mode is at the flex end.
void distribute_space(ContentAlignment a, float free, std::size_t n, bool flip, float& start,
                      float& between) {
    start = 0;
    between = 0;
    switch (a) {
    case ContentAlignment::Normal:
    case ContentAlignment::FlexStart:
    case ContentAlignment::Stretch: break;
    case ContentAlignment::Start: start = flip ? free : 0; break;
    case ContentAlignment::End: start = flip ? 0 : free; break;
    case ContentAlignment::FlexEnd: start = free; break;
    case ContentAlignment::Center: start = free / 2; break;
    case ContentAlignment::SpaceBetween:
        if (free > 0 && n > 1) between = free / static_cast<float>(n - 1);
        break;
    // Overflowing content falls back to `start` (the writing mode's, not the flex start: they differ
    // in reversed rows and columns). Space-between keeps its flex-start fallback.
    case ContentAlignment::SpaceAround:
        if (free > 0 && n > 0)
            between = free / static_cast<float>(n), start = between / 2;
        else if (flip)
            start = free;
        break;
    case ContentAlignment::SpaceEvenly:
        if (free > 0)
            between = free / static_cast<float>(n + 1), start = between;
        else if (flip)
            start = free;
        break;
    }
}

}  // namespace kiv_layout::detail
