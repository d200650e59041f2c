// Block layout: block-level children stacked in a block formatting context, with widths from the
// containing block and vertical margins collapsing (CSS 2.1 sections 8.3.1, 9.4.1, 10.3.3 and 10.6.3).
#include "kiv-layout/compute/absolute_p.h"
#include "kiv-layout/compute/compute.h"

#include <vector>

namespace kiv_layout {

using namespace detail;

namespace {

bool starts_formatting_context(const Style& s) {
    return s.display != Display::Block || s.is_scroll_container(AbsoluteAxis::Horizontal) ||
           s.is_scroll_container(AbsoluteAxis::Vertical) || s.overflow.y == Overflow::Clip ||
           s.overflow.x == Overflow::Clip;
}

// The outer width a child contributes to a container sized under an intrinsic constraint.
float intrinsic_contribution(LayoutTree& tree, NodeId child, AvailableSpace constraint) {
    BoxModel box = resolve_box(tree, child, {std::nullopt, std::nullopt}, constraint);
    float width;
    if (box.size.width) {
        width = box.clamp(AbsoluteAxis::Horizontal, *box.size.width);
    } else {
        width = tree.compute_child_layout(
                        child,
                        size_request({std::nullopt, box.size.height}, {std::nullopt, std::nullopt},
                                     {constraint, AvailableSpace::max_content()}, RequestedAxis::Horizontal))
                    .size.width;
    }
    return width + box.margin_sum(AbsoluteAxis::Horizontal);
}

LayoutOutput block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input, bool new_context) {
    const Style& style = tree.style(node);
    BoxModel box = resolve_box(tree, node, input.parent_size, input.available_space.width, input.sizing_mode);
    Size<float> pb = box.padding_border;
    Size<OptF> size = known_or_preferred(input, box);

    LayoutOutput out;
    bool own_context = new_context || starts_formatting_context(style);
    bool collapse_top = !own_context && input.vertical_margins_are_collapsible.start &&
                        box.padding.top == 0 && box.border.top == 0;
    bool height_auto = !size.height;
    bool collapse_bottom = !own_context && input.vertical_margins_are_collapsible.end &&
                           box.padding.bottom == 0 && box.border.bottom == 0 && height_auto;
    // A size request whose sizes are all known is answered at once; asking for both axes also asks
    // for the baselines, which need the content.
    if (input.run_mode == RunMode::ComputeSize && size.width && size.height &&
        input.axis != RequestedAxis::Both) {
        out.size = {*size.width, *size.height};
        out.top_margin = CollapsibleMarginSet::from(box.margin.top);
        out.bottom_margin = CollapsibleMarginSet::from(box.margin.bottom);
        return out;
    }

    std::size_t n = tree.child_count(node);
    // Width: known, stretched into the available width, or the widest child under an intrinsic constraint.
    float width;
    if (size.width) {
        width = *size.width;
    } else if (input.available_space.width.is_definite()) {
        width = box.clamp(AbsoluteAxis::Horizontal,
                          input.available_space.width.value - box.margin_sum(AbsoluteAxis::Horizontal));
    } else {
        float widest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            NodeId child = tree.child_at(node, i);
            const Style& s = tree.style(child);
            if (s.display == Display::None || s.is_absolutely_positioned()) continue;
            widest = std::max(widest, intrinsic_contribution(tree, child, input.available_space.width));
        }
        width = box.clamp(AbsoluteAxis::Horizontal, widest + pb.width);
        size = apply_aspect_ratio({width, size.height}, box);
    }
    float inner_width = std::max(0.0f, width - pb.width);
    OptF inner_height = size.height ? OptF(std::max(0.0f, *size.height - pb.height)) : std::nullopt;
    Size<OptF> cb{inner_width, inner_height};
    bool perform = input.run_mode == RunMode::PerformLayout;
    bool rtl = style.direction == Direction::Rtl;

    float y = box.border.top + box.padding.top;
    CollapsibleMarginSet pending;  // margins adjoining the current position
    CollapsibleMarginSet top_set = CollapsibleMarginSet::from(box.margin.top);
    bool seen_content = false;  // an in-flow box that separates margins has been placed
    bool collapses_through = collapse_top && collapse_bottom;
    OptF first_baseline;
    float extent_x = width;
    std::vector<std::pair<std::size_t, float>> absolutes;  // child index, static y

    for (std::size_t i = 0; i < n; ++i) {
        NodeId child = tree.child_at(node, i);
        const Style& s = tree.style(child);
        if (s.display == Display::None) {
            if (perform) hide_child(tree, child, static_cast<uint32_t>(i));
            continue;
        }
        if (s.is_absolutely_positioned()) {
            absolutes.push_back({i, y + pending.resolve()});
            continue;
        }
        BoxModel cbox = resolve_box(tree, child, cb, AvailableSpace::definite(inner_width));
        Size<OptF> csize = known_or_preferred(LayoutInput{}, cbox);
        Rect<float> m = cbox.margin;
        float cw;
        if (csize.width) {
            cw = *csize.width;
        } else {
            cw = cbox.clamp(AbsoluteAxis::Horizontal, inner_width - m.left - m.right);
        }
        // Auto margins share what the width leaves (CSS 2.1 section 10.3.3); otherwise the end margin
        // gives way.
        float free = inner_width - cw - m.left - m.right;
        bool al = cbox.margin_auto.left, ar = cbox.margin_auto.right;
        if (al && ar)
            m.left = m.right = std::max(0.0f, free) / 2;
        else if (al)
            m.left = free;
        else if (ar)
            m.right = free;
        if (has_height_keyword(s)) {
            resolve_height_keywords(tree, child, cbox, cb, cw);
            if (csize.height) csize.height = cbox.clamp(AbsoluteAxis::Vertical, *csize.height);
        }
        float x = rtl && !al ? box.border.left + box.padding.left + inner_width - m.right - cw
                             : box.border.left + box.padding.left + m.left;
        if (rtl && al && !ar) x = box.border.left + box.padding.left + m.left;

        LayoutInput in;
        in.run_mode = perform ? RunMode::PerformLayout : RunMode::ComputeSize;
        in.known_dimensions = {cw, csize.height};
        in.parent_size = cb;
        in.available_space = {
            AvailableSpace::definite(inner_width),
            inner_height ? AvailableSpace::definite(*inner_height) : input.available_space.height};
        in.vertical_margins_are_collapsible = {true, true};
        LayoutOutput o = tree.compute_child_layout(child, in);

        CollapsibleMarginSet child_top = o.top_margin, child_bottom = o.bottom_margin;
        if (o.margins_can_collapse_through) {
            // Its top edge sits where it would with a bottom border: after the margins above and its own top.
            pending = pending.with(child_top);
            float cy = y + (!seen_content && collapse_top ? 0.0f : pending.resolve());
            pending = pending.with(child_bottom);
            if (perform) {
                Point<float> rel = relative_offset(s, cb);
                store_child_layout(tree, child, static_cast<uint32_t>(i), {x + rel.x, cy + rel.y}, o.size,
                                   o.content_size, cbox,
                                   {m.left, m.right, cbox.margin.top, cbox.margin.bottom});
            }
            continue;
        }
        collapses_through = false;
        pending = pending.with(child_top);
        if (!seen_content && collapse_top) {
            // The first child's top margin joins this box's own and leaves through it.
            top_set = top_set.with(pending);
        } else {
            y += pending.resolve();
        }
        seen_content = true;
        if (!first_baseline && o.first_baselines.y) first_baseline = y + *o.first_baselines.y;
        if (perform) {
            Point<float> rel = relative_offset(s, cb);
            store_child_layout(tree, child, static_cast<uint32_t>(i), {x + rel.x, y + rel.y}, o.size,
                               o.content_size, cbox, {m.left, m.right, cbox.margin.top, cbox.margin.bottom});
        }
        extent_x = std::max(extent_x, x + o.size.width + std::max(0.0f, m.right));
        y += o.size.height;
        pending = child_bottom;
    }

    CollapsibleMarginSet bottom_set = CollapsibleMarginSet::from(box.margin.bottom);
    float content_bottom = y;
    if (collapses_through) {
        // Nothing separates the top and bottom margins: they all collapse into one.
        top_set = top_set.with(pending);
        bottom_set = bottom_set.with(top_set);
    } else if (collapse_bottom) {
        bottom_set = bottom_set.with(pending);
    } else {
        content_bottom += pending.resolve();
    }
    float height = size.height ? *size.height
                               : box.clamp(AbsoluteAxis::Vertical,
                                           content_bottom + box.padding.bottom + box.border.bottom);
    if (collapses_through && height > 0) collapses_through = false;
    out.size = {width, height};
    out.content_size = {extent_x, std::max(height, content_bottom + box.padding.bottom + box.border.bottom)};
    out.first_baselines.y = first_baseline;
    out.top_margin = top_set;
    out.bottom_margin = collapses_through
                            ? bottom_set
                            : (collapse_bottom ? bottom_set : CollapsibleMarginSet::from(box.margin.bottom));
    out.margins_can_collapse_through = collapses_through && box.min_size.height.value_or(0.0f) == 0;
    if (!collapse_top) out.top_margin = CollapsibleMarginSet::from(box.margin.top);

    if (perform) {
        for (auto [i, static_y] : absolutes) {
            NodeId child = tree.child_at(node, i);
            StaticPosition start = content_start(out.size, box, style.direction);
            start.origin.y = static_y;
            lay_out_absolute_child(tree, child, static_cast<uint32_t>(i), out.size, box, start,
                                   style.direction, out.out_of_flow);
        }
    }
    return out;
}

}  // namespace

LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
    LayoutInput in = resolve_intrinsic_keywords(tree, node, input);
    return block_layout(tree, node, in, false);
}

LayoutOutput compute_flow_root_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
    LayoutInput in = resolve_intrinsic_keywords(tree, node, input);
    return block_layout(tree, node, in, true);
}

}  // namespace kiv_layout
