#include "kiv-layout/compute/common.h"
#include "kiv-layout/compute/box_p.h"

namespace kiv_layout::detail {

BoxModel resolve_box(const Style& style, const Size<OptF>& parent_size, SizingMode mode) {
    return resolve_box_here(style, parent_size, mode);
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
