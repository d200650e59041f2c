// Absolutely positioned boxes (CSS 2.1 sections 10.3.7 and 10.6.4, CSS Positioned Layout Level 3).
#include "kiv-layout/compute/absolute_p.h"

namespace kiv_layout::detail {

StaticPosition content_start(Size<float> container_size, const BoxModel& box, Direction direction) {
    StaticPosition p;
    p.origin = {box.border.left + box.padding.left, box.border.top + box.padding.top};
    p.room = {std::max(0.0f, container_size.width - box.padding_border.width),
              std::max(0.0f, container_size.height - box.padding_border.height)};
    p.fraction = {direction == Direction::Rtl ? 1.0f : 0.0f, 0.0f};
    return p;
}

Point<float> lay_out_absolute_child(LayoutTree& tree, NodeId child, uint32_t order,
                                    Size<float> container_size, const BoxModel& container_box,
                                    const StaticPosition& static_position, Direction direction,
                                    std::vector<OutOfFlowCandidate>& placed) {
    float cw = container_size.width - container_box.border.left - container_box.border.right;
    float ch = container_size.height - container_box.border.top - container_box.border.bottom;
    return lay_out_absolute_child_in(tree, child, order,
                                     {container_box.border.left, container_box.border.top}, {cw, ch},
                                     static_position, direction, placed);
}

Point<float> lay_out_absolute_child_in(LayoutTree& tree, NodeId child, uint32_t order, Point<float> cb_origin,
                                       Size<float> cb_size, const StaticPosition& static_position,
                                       Direction direction, std::vector<OutOfFlowCandidate>& placed) {
    const Style& s = tree.style(child);
    float cw = cb_size.width, ch = cb_size.height;
    Size<OptF> cb{cw, ch};
    OptF left = s.inset().left.resolve(cw), right = s.inset().right.resolve(cw);
    BoxModel box = resolve_box(tree, child, cb,
                               AvailableSpace::definite(cw - left.value_or(0.0f) - right.value_or(0.0f)));
    OptF top = s.inset().top.resolve(ch), bottom = s.inset().bottom.resolve(ch);

    LayoutInput none;
    Size<OptF> size = known_or_preferred(none, box);
    Size<float> margins = box.margin_sums();
    if (!size.width && left && right) {
        size.width = box.clamp(AbsoluteAxis::Horizontal, cw - *left - *right - margins.width);
        if (!size.height) size = apply_aspect_ratio(size, box);
    }
    if (!size.height && top && bottom) {
        size.height = box.clamp(AbsoluteAxis::Vertical, ch - *top - *bottom - margins.height);
        if (!size.width) size = apply_aspect_ratio(size, box);
    }
    float room_w = cw - left.value_or(0.0f) - right.value_or(0.0f) - margins.width;
    float room_h = ch - top.value_or(0.0f) - bottom.value_or(0.0f) - margins.height;
    Size<AvailableSpace> room{AvailableSpace::definite(room_w), AvailableSpace::definite(room_h)};
    if (!size.width) {
        // Shrink to fit: the available width, but no less than min-content and no more than max-content.
        auto measure = [&](AvailableSpace w) {
            return tree
                .compute_child_layout(child,
                                      size_request(size, cb, {w, room.height}, RequestedAxis::Horizontal))
                .size.width;
        };
        float lo = measure(AvailableSpace::min_content());
        float hi = measure(AvailableSpace::max_content());
        size.width = box.clamp(AbsoluteAxis::Horizontal, std::max(lo, std::min(hi, room_w)));
        if (!size.height) size = apply_aspect_ratio(size, box);
    }
    if (has_height_keyword(s)) {
        resolve_height_keywords(tree, child, box, cb, *size.width);
        if (size.height) size.height = box.clamp(AbsoluteAxis::Vertical, *size.height);
    }
    if (!size.height) {
        LayoutOutput out =
            tree.compute_child_layout(child, size_request(size, cb, room, RequestedAxis::Vertical));
        size.height = box.clamp(AbsoluteAxis::Vertical, out.size.height);
    }
    Size<float> final_size{*size.width, *size.height};
    LayoutOutput out = tree.compute_child_layout(child, layout_request(final_size, cb, room));

    // Auto margins take the space left when both insets are given (centering when both are auto).
    Rect<float> m = box.margin;
    if (left && right) {
        float free = cw - *left - *right - final_size.width - m.left - m.right;
        bool al = box.margin_auto.left, ar = box.margin_auto.right;
        if (al && ar) {
            if (free >= 0)
                m.left = m.right = free / 2;
            else if (direction == Direction::Rtl)
                m.left = free;
            else
                m.right = free;
        } else if (al) {
            m.left = free;
        } else if (ar) {
            m.right = free;
        }
    }
    if (top && bottom) {
        float free = ch - *top - *bottom - final_size.height - m.top - m.bottom;
        bool at = box.margin_auto.top, ab = box.margin_auto.bottom;
        if (at && ab) {
            if (free >= 0)
                m.top = m.bottom = free / 2;
            else
                m.bottom = free;
        } else if (at) {
            m.top = free;
        } else if (ab) {
            m.bottom = free;
        }
    }

    float x;
    bool use_right = right && (!left || direction == Direction::Rtl);
    if (left && !use_right)
        x = cb_origin.x + *left + m.left;
    else if (right)
        x = cb_origin.x + cw - *right - m.right - final_size.width;
    else
        x = static_position.origin.x +
            static_position.fraction.x * (static_position.room.width - final_size.width - m.left - m.right) +
            m.left;
    float y;
    if (top)
        y = cb_origin.y + *top + m.top;
    else if (bottom)
        y = cb_origin.y + ch - *bottom - m.bottom - final_size.height;
    else
        y = static_position.origin.y +
            static_position.fraction.y *
                (static_position.room.height - final_size.height - m.top - m.bottom) +
            m.top;

    store_child_layout(tree, child, order, {x, y}, final_size, out.content_size, box, m);
    placed.push_back({child, {x, y}, final_size});
    return {x + final_size.width + m.right, y + final_size.height + m.bottom};
}

}  // namespace kiv_layout::detail
