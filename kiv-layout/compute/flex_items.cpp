// Flex items and their flex base sizes (CSS Flexible Box Layout Level 1, sections 4.5, 9.1 and 9.2).
#include "kiv-layout/compute/flex_p.h"

#include <algorithm>
#include <cmath>

namespace kiv_layout::detail {

AvailableSpace FlexContext::cross_room_for(const FlexItem& item) const {
    if (inner_cross()) return AvailableSpace::definite(*inner_cross() - item.margin_cross());
    return room_cross().minus(item.margin_cross());
}

LayoutOutput FlexContext::measure(const FlexItem& item, OptF main, OptF cross, AvailableSpace main_room,
                                  AvailableSpace cross_room, SizingMode mode, bool with_baselines,
                                  bool follows) const {
    // Content sizing only differs from inherent sizing when the item sets a size, a limit or a ratio;
    // asking the same question the same way lets the item's cache answer it.
    const BoxModel& box = box_of(item);
    if (mode == SizingMode::ContentSize && !box.size.width && !box.size.height && !box.min_size.width &&
        !box.min_size.height && !box.max_size.width && !box.max_size.height && !box.aspect_ratio)
        mode = SizingMode::InherentSize;
    // `size_request`, written a field at a time: sizes made in parts and then copied in whole
    // would wait for the parts to land.
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.sizing_mode = mode;
    in.axis = with_baselines                          ? RequestedAxis::Both
              : main_axis == AbsoluteAxis::Horizontal ? RequestedAxis::Horizontal
                                                      : RequestedAxis::Vertical;
    in.known_dimensions.width = is_row ? main : cross;
    in.known_dimensions.height = is_row ? cross : main;
    in.parent_size.width = inner.width;
    in.parent_size.height = inner.height;
    in.available_space.width = is_row ? main_room : cross_room;
    in.available_space.height = is_row ? cross_room : main_room;
    in.layout_follows = follows;
    return tree.compute_child_layout(item.node, in);
}

bool FlexContext::follows_along_main(const FlexItem& item, OptF cross) const {
    return layout_follows && cross && item.style->flex_grow == 0 && item.style->flex_shrink == 0;
}

bool collect_flex_item(FlexContext& cx, NodeId child, std::size_t i, FlexItem& item) {
    const Style& s = cx.tree.style(child);
    if (s.display == Display::None || s.is_absolutely_positioned()) return false;
    item.node = child;
    item.order = static_cast<uint32_t>(i);
    item.style = &s;
    // The box depends on the style alone, but for sizes that name the content: the items of one
    // style that name none share the box the first of them was given.
    if (&s == cx.shared_style) {
        item.box_at = cx.shared_box;
    } else {
        item.box_at = static_cast<uint32_t>(cx.boxes.size());
        cx.boxes.push_back(resolve_box(cx.tree, child, cx.inner, cx.room.width));
        const bool own = has_width_keyword(s) || has_height_keyword(s);
        cx.shared_style = own ? nullptr : &s;
        cx.shared_box = item.box_at;
    }
    const BoxModel& box = cx.boxes[item.box_at];
    item.align = self_alignment(s.align_self, cx.style.align_items, ItemAlignment::Stretch);
    // Baselines are only shared along a horizontal line of text: in columns they fall back to start.
    if (item.align == ItemAlignment::Baseline && !cx.is_row) item.align = ItemAlignment::Start;
    // Only an auto cross size stretches: one that does not resolve (a percentage of an indefinite
    // height) sizes to content and sits at the start.
    if (item.align == ItemAlignment::Stretch && !along(s.size, cx.cross_axis).is_auto())
        item.align = ItemAlignment::FlexStart;

    Line<float> mm = sides(box.margin, cx.main_axis), cm = sides(box.margin, cx.cross_axis);
    Line<bool> am = cx.main_axis == AbsoluteAxis::Horizontal ? Line<bool>{box.margin_auto.left, box.margin_auto.right}
                                                             : Line<bool>{box.margin_auto.top, box.margin_auto.bottom};
    Line<bool> ac = cx.cross_axis == AbsoluteAxis::Horizontal
                        ? Line<bool>{box.margin_auto.left, box.margin_auto.right}
                        : Line<bool>{box.margin_auto.top, box.margin_auto.bottom};
    if (cx.main_reverse) std::swap(mm.start, mm.end), std::swap(am.start, am.end);
    if (cx.cross_reverse) std::swap(cm.start, cm.end), std::swap(ac.start, ac.end);
    item.margin_main_start = mm.start, item.margin_main_end = mm.end;
    item.margin_cross_start = cm.start, item.margin_cross_end = cm.end;
    item.auto_main_start = am.start, item.auto_main_end = am.end;
    item.auto_cross_start = ac.start, item.auto_cross_end = ac.end;

    // Most boxes have no ratio: their sizes are taken as they are, one at a time, without a copy of
    // both made in parts and read back whole.
    if (box.aspect_ratio) [[unlikely]] {
        const Size<OptF> preferred = apply_aspect_ratio(box.size, box);
        item.preferred_main = along(preferred, cx.main_axis);
        item.preferred_cross = along(preferred, cx.cross_axis);
    } else {
        item.preferred_main = along(box.size, cx.main_axis);
        item.preferred_cross = along(box.size, cx.cross_axis);
    }
    item.min_main = along(box.min_size, cx.main_axis);
    if (item.preferred_main) item.preferred_main = box.clamp(cx.main_axis, *item.preferred_main);
    if (item.preferred_cross) item.preferred_cross = box.clamp(cx.cross_axis, *item.preferred_cross);
    const Length& min_len = cx.main_axis == AbsoluteAxis::Horizontal ? s.min_size.width : s.min_size.height;
    item.min_main_is_auto = min_len.is_auto() && !s.is_scroll_container(cx.main_axis);
    return true;
}

bool collect_flex_items(FlexContext& cx, bool hide) {
    std::size_t n = cx.tree.child_count(cx.node);
    cx.items.reserve(n);
    cx.boxes.reserve(cx.boxes.size() + std::min(n, APART_FROM));
    bool out_of_flow = false;
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = cx.tree.child_at(cx.node, i);
        if (collect_flex_item(cx, child, i, cx.items.emplace_back())) continue;
        cx.items.pop_back();
        if (cx.tree.style(child).display == Display::None) {
            if (hide) hide_child(cx.tree, child, static_cast<uint32_t>(i));
        } else {
            out_of_flow = true;
        }
    }
    bool ordered =
        std::all_of(cx.items.begin(), cx.items.end(), [](const FlexItem& i) { return i.style->order() == 0; });
    if (!ordered)
        std::stable_sort(cx.items.begin(), cx.items.end(), [](const FlexItem& a, const FlexItem& b) {
            return a.style->order() < b.style->order();
        });
    return out_of_flow;
}

namespace {

// The cross size an item is measured at while its main size is being found: its own cross size, or
// the stretched size in a single-line container of definite cross size.
OptF cross_for_measuring(const FlexContext& cx, const FlexItem& item) {
    if (item.preferred_cross) return item.preferred_cross;
    if (!cx.wrap && item.align == ItemAlignment::Stretch && cx.inner_cross() && !item.auto_cross_start &&
        !item.auto_cross_end) {
        float stretched = *cx.inner_cross() - item.margin_cross();
        return cx.box_of(item).clamp(cx.cross_axis, stretched);
    }
    // An unstretched item of a column whose width is limited: its content (text, above all) is laid
    // out at the width its limits leave, so its height must be measured at that width too. A minimum
    // of zero limits nothing (a border box is never narrower), so the item sizes itself in the room.
    if (cx.cross_axis == AbsoluteAxis::Horizontal &&
        ((cx.min_cross(item) && *cx.min_cross(item) > 0.0f) || cx.max_cross(item)))
        return cx
            .measure(item, std::nullopt, std::nullopt, AvailableSpace::max_content(), cx.cross_room_for(item))
            .size.width;
    return std::nullopt;
}

}  // namespace

float automatic_min_main(FlexContext& cx, FlexItem& item) {
    if (item.automatic_min_known) return item.min_main.value_or(0.0f);
    item.automatic_min_known = true;
    if (!item.min_main_is_auto) return item.min_main.value_or(0.0f);
    // Content size suggestion: the min-content size, capped by the maximum size (section 4.5).
    // Measured without the item's own sizes: the suggestion is about its content.
    float content =
        along(cx.measure(item, std::nullopt, cross_for_measuring(cx, item), AvailableSpace::min_content(),
                         cx.cross_room_for(item), SizingMode::ContentSize)
                  .size,
              cx.main_axis);
    if (OptF max = cx.max_main(item)) content = std::min(content, *max);
    // Specified size suggestion wins when smaller.
    if (item.preferred_main) content = std::min(content, *item.preferred_main);
    item.min_main = std::max(content, along(cx.box_of(item).padding_border, cx.main_axis));
    return *item.min_main;
}

// The item's flex base size and hypothetical main size. Reads the container's context and writes
// the item alone (its measurements reach its own subtree only), so items may be sized side by side.
void size_flex_item(FlexContext& cx, FlexItem& item) {
    const Style& s = *item.style;
    if (cx.main_axis == AbsoluteAxis::Vertical && has_height_keyword(s)) {
        // Height limits that name the content: its height at the width it is measured at.
        OptF cross = cross_for_measuring(cx, item);
        float width = cross ? *cross
                            : cx.measure(item, std::nullopt, std::nullopt, AvailableSpace::max_content(),
                                         cx.cross_room_for(item))
                                  .size.width;
        // An item whose sizes name the content has a box of its own (see `collect_flex_item`).
        BoxModel& own = cx.boxes[item.box_at];
        resolve_height_keywords(cx.tree, item.node, own, cx.inner, width);
        item.min_main = own.min_size.height;
        if (s.min_size.height.is_intrinsic()) item.min_main_is_auto = false;
        if (item.preferred_main) item.preferred_main = own.clamp(cx.main_axis, *item.preferred_main);
    }
    const BoxModel& box = cx.box_of(item);
    float pb_main = along(box.padding_border, cx.main_axis);
    Size<float> sizing_adjust = s.box_sizing == BoxSizing::ContentBox ? box.padding_border : Size<float>{0.0f, 0.0f};
    OptF basis;
    if (s.flex_basis.is_length_or_percent()) {
        basis = opt_add(s.flex_basis.resolve(cx.inner_main()), along(sizing_adjust, cx.main_axis));
    }
    if (!basis && s.flex_basis.is_auto() && item.preferred_main) basis = item.preferred_main;
    if (!basis && box.aspect_ratio && item.preferred_cross) {
        Size<OptF> p = apply_aspect_ratio(cx.physical(std::nullopt, item.preferred_cross), box);
        basis = along(p, cx.main_axis);
    }
    if (!basis) {
        // Content-based basis: size the item under the container's constraint, or max-content.
        AvailableSpace main_room = AvailableSpace::max_content();
        if (cx.room_main().kind == AvailableKind::MinContent ||
            s.flex_basis.kind == LengthKind::MinContent)
            main_room = AvailableSpace::min_content();
        if (s.flex_basis.kind == LengthKind::FitContent && cx.inner_main())
            main_room = AvailableSpace::definite(*cx.inner_main() - item.margin_main());
        // The base size is the content's, not yet limited by the item's minimum and maximum.
        const OptF across = cross_for_measuring(cx, item);
        const AvailableSpace cross_room = cx.cross_room_for(item);
        LayoutOutput out = cx.measure(item, std::nullopt, across, main_room, cross_room, SizingMode::ContentSize,
                                      false, main_room.kind == AvailableKind::MaxContent && cx.follows_along_main(item, across));
        basis = along(out.size, cx.main_axis);
        item.basis_from_content = main_room.kind == AvailableKind::MaxContent;
        // A leaf whose own sizes change nothing (no size, limit or ratio; a zero minimum is none),
        // measured with nothing known in an intrinsic room across: the measurement is the one its
        // hypothetical size across would make at this main size (see `FlexItem::content_cross`).
        auto none = [](const OptF& v) { return !v || *v == 0.0f; };
        if (!across && item.basis_from_content && !cross_room.is_definite() && !box.size.width && !box.size.height &&
            !box.max_size.width && !box.max_size.height && !box.aspect_ratio && none(box.min_size.width) &&
            none(box.min_size.height) && !item.preferred_cross && cx.tree.child_count(item.node) == 0) {
            item.content_cross = along(out.size, cx.cross_axis);
            item.content_cross_kind = cross_room.kind;
        }
    }
    item.flex_basis = std::max(*basis, pb_main);
    float hypothetical = clamp_size(item.flex_basis, std::nullopt, cx.max_main(item));
    // The automatic minimum never exceeds a max-content basis, so it is only needed otherwise.
    float lo = item.min_main_is_auto ? (item.basis_from_content ? 0.0f : automatic_min_main(cx, item))
                                     : item.min_main.value_or(0.0f);
    item.hypothetical_main = std::max({hypothetical, lo, pb_main});
}

void determine_flex_base_sizes(FlexContext& cx) {
    if (cx.items.size() < APART_FROM) {
        for (FlexItem& item : cx.items) size_flex_item(cx, item);
        return;
    }
    auto range = [&cx](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) size_flex_item(cx, cx.items[i]);
    };
    for_each_apart(cx.tree, cx.items.size(), range);
}

float intrinsic_main_size(FlexContext& cx, AvailableKind constraint, const std::vector<float>* known,
                          std::vector<float>* found) {
    // Each item contributes its outer size under the constraint; lines add up, wrapping containers
    // under a min-content constraint put every item on its own line.
    float total = 0, largest = 0;
    AvailableSpace room = constraint == AvailableKind::MinContent ? AvailableSpace::min_content()
                                                                  : AvailableSpace::max_content();
    if (known && known->size() != cx.items.size()) known = nullptr;
    if (found) found->resize(cx.items.size());
    for (std::size_t i = 0; i < cx.items.size(); ++i) {
        FlexItem& item = cx.items[i];
        if (known && !std::isnan((*known)[i])) {
            const float outer = (*known)[i];
            if (found) (*found)[i] = outer;
            total += outer + (i > 0 ? cx.main_gap : 0.0f);
            largest = std::max(largest, outer);
            continue;
        }
        float size;
        if (item.preferred_main)
            size = *item.preferred_main;
        else
            size = along(
                cx.measure(item, std::nullopt, cross_for_measuring(cx, item), room, cx.cross_room_for(item))
                    .size,
                cx.main_axis);
        size = clamp_size(size, item.min_main_is_auto ? OptF{} : item.min_main, cx.max_main(item));
        // An item never contributes less than its hypothetical size's floor of padding and border,
        // nor, for content that cannot flex, less than its base size.
        if (item.style->flex_grow == 0 && item.style->flex_shrink == 0)
            size = std::max(size, item.hypothetical_main);
        float outer = size + item.margin_main();
        if (found) (*found)[i] = outer;
        total += outer + (i > 0 ? cx.main_gap : 0.0f);
        largest = std::max(largest, outer);
    }
    if (cx.wrap && constraint == AvailableKind::MinContent) return largest;
    return total;
}

}  // namespace kiv_layout::detail
