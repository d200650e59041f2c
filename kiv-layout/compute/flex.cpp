// The flex container: main and cross sizes, alignment and the final layout of items
// (CSS Flexible Box Layout Level 1, sections 8 and 9).
#include "kiv-layout/compute/absolute_p.h"
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/compute/flex_p.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

namespace kiv_layout {

FlexMemo::FlexMemo() = default;
FlexMemo::~FlexMemo() = default;
FlexMemo::FlexMemo(FlexMemo&&) noexcept = default;
FlexMemo& FlexMemo::operator=(FlexMemo&&) noexcept = default;

FlexKept::FlexKept() = default;
FlexKept::~FlexKept() = default;
FlexKept::FlexKept(FlexKept&&) noexcept = default;
FlexKept& FlexKept::operator=(FlexKept&&) noexcept = default;

void FlexKept::clear() { sized.reset(); }

std::size_t FlexKept::heap_bytes() const {
    if (!sized) return 0;
    return sizeof(detail::FlexSized) + sized->items.capacity() * sizeof(detail::FlexItem) +
           sized->boxes.capacity() * sizeof(detail::BoxModel);
}

void FlexMemo::note_reordered() {
    if (runs) runs->stacked.reset();
}

void FlexMemo::note_changed(NodeId child) {
    if (!runs) return;
    runs->stacked.reset();
    // Sizing again half the children or more costs about what a fresh pass does: a run noted of
    // that many (perhaps a question not asked again for a while) is forgotten.
    std::erase_if(runs->runs, [child](detail::FlexRun& run) {
        if (run.changed.size() >= run.children.size() / 2) return true;
        run.changed.push_back(child);
        return false;
    });
}

using namespace detail;

namespace detail {

void FlexRun::index_children() {
    // Children are mostly numbered close together: a table by number from the lowest, unless the
    // numbers spread too far, when they are hashed.
    lowest = children.empty() ? 0 : *std::min_element(children.begin(), children.end());
    const NodeId highest = children.empty() ? 0 : *std::max_element(children.begin(), children.end());
    const std::size_t span = static_cast<std::size_t>(highest - lowest) + 1;
    dense = span <= children.size() * 8;
    std::size_t size = 16;
    while (size < (dense ? span : children.size() * 2)) size <<= 1;
    places.assign(dense ? span : size, {0, 0});
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::size_t at = dense ? children[i] - lowest : hashed(children[i]);
        while (!dense && places[at].second != 0) at = (at + 1) & (size - 1);
        places[at] = {children[i], static_cast<uint32_t>(i + 1)};
    }
}

std::size_t FlexRun::hashed(NodeId child) const {
    const int bits = std::countr_zero(places.size());
    return static_cast<std::size_t>((uint64_t(child) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

uint32_t FlexRun::find(NodeId child) const {
    if (dense) {
        if (child < lowest || child - lowest >= places.size()) return NO_ITEM;
        const auto& place = places[child - lowest];
        return place.second != 0 && place.first == child ? place.second - 1 : NO_ITEM;
    }
    const std::size_t mask = places.size() - 1;
    for (std::size_t at = hashed(child); places[at].second != 0; at = (at + 1) & mask)
        if (places[at].first == child) return places[at].second - 1;
    return NO_ITEM;
}

}  // namespace detail

namespace {

// Equal to the last bit: a memo answers only what a pass would answer bit for bit.
bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_bits(const OptF& a, const OptF& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}
bool same_bits(const AvailableSpace& a, const AvailableSpace& b) {
    return a.kind == b.kind && same_bits(a.value, b.value);
}
template <typename T>
bool same_bits(const Size<T>& a, const Size<T>& b) {
    return same_bits(a.width, b.width) && same_bits(a.height, b.height);
}
bool same_bits(bool a, bool b) { return a == b; }
template <typename T>
bool same_bits(const Rect<T>& a, const Rect<T>& b) {
    return same_bits(a.left, b.left) && same_bits(a.right, b.right) && same_bits(a.top, b.top) &&
           same_bits(a.bottom, b.bottom);
}
bool same_bits(const BoxModel& a, const BoxModel& b) {
    return same_bits(a.margin, b.margin) && same_bits(a.margin_auto, b.margin_auto) &&
           same_bits(a.padding, b.padding) && same_bits(a.border, b.border) && same_bits(a.scrollbar, b.scrollbar) &&
           same_bits(a.padding_border, b.padding_border) && same_bits(a.size, b.size) &&
           same_bits(a.min_size, b.min_size) && same_bits(a.max_size, b.max_size) &&
           same_bits(a.aspect_ratio, b.aspect_ratio) && same_bits(a.ratio_adjust, b.ratio_adjust);
}
// Whether two items, their boxes in `boxes`, hold the same values, whichever children they stand for.
bool same_values(const std::vector<BoxModel>& boxes, const FlexItem& a, const FlexItem& b) {
    return a.style == b.style && (a.box_at == b.box_at || same_bits(boxes[a.box_at], boxes[b.box_at])) &&
           a.align == b.align &&
           a.auto_main_start == b.auto_main_start && a.auto_main_end == b.auto_main_end &&
           a.auto_cross_start == b.auto_cross_start && a.auto_cross_end == b.auto_cross_end &&
           a.min_main_is_auto == b.min_main_is_auto && a.automatic_min_known == b.automatic_min_known &&
           a.basis_from_content == b.basis_from_content && a.frozen == b.frozen &&
           a.baseline_later == b.baseline_later && same_bits(a.margin_main_start, b.margin_main_start) &&
           same_bits(a.margin_main_end, b.margin_main_end) && same_bits(a.margin_cross_start, b.margin_cross_start) &&
           same_bits(a.margin_cross_end, b.margin_cross_end) && same_bits(a.preferred_main, b.preferred_main) &&
           same_bits(a.preferred_cross, b.preferred_cross) && same_bits(a.min_main, b.min_main) &&
           same_bits(a.flex_basis, b.flex_basis) && same_bits(a.hypothetical_main, b.hypothetical_main) &&
           same_bits(a.target_main, b.target_main) && same_bits(a.violation, b.violation) &&
           same_bits(a.hypothetical_cross, b.hypothetical_cross) && same_bits(a.target_cross, b.target_cross) &&
           same_bits(a.baseline, b.baseline) && same_bits(a.inner_baseline, b.inner_baseline) &&
           same_bits(a.main_offset, b.main_offset) && same_bits(a.cross_offset, b.cross_offset) &&
           same_bits(a.content_cross, b.content_cross) && a.content_cross_kind == b.content_cross_kind;
}
bool same_bits(const FlexRun::Laid& a, const FlexRun::Laid& b) {
    return a.held == b.held && same_bits(a.size, b.size) && same_bits(a.content, b.content) &&
           same_bits(a.baseline, b.baseline);
}
bool same_bits(const LayoutInput& a, const LayoutInput& b) {
    return a.run_mode == b.run_mode && a.sizing_mode == b.sizing_mode && a.axis == b.axis &&
           same_bits(a.known_dimensions, b.known_dimensions) && same_bits(a.parent_size, b.parent_size) &&
           same_bits(a.available_space, b.available_space) &&
           a.vertical_margins_are_collapsible == b.vertical_margins_are_collapsible;
}

// Whether the performed layout of an item stretched across a single-line column asks what its
// measurement for the baseline would ask, but for the run: it is laid out at the size it would be
// measured at (its main size, the line's size across), in the same content box, so the room is the
// only part of the question that may differ. Its layout then carries the measured baseline.
bool laid_as_measured(const FlexContext& cx, const FlexItem& item) {
    const AvailableSpace main = AvailableSpace::definite(item.target_main), cross = cx.cross_room_for(item);
    return same_bits(cx.room,
                     cx.is_row ? Size<AvailableSpace>{main, cross} : Size<AvailableSpace>{cross, main});
}

// What a pass took from the container's memo: the run it came from and, for each item in the new
// order, the item's place in the run and how it was last laid out.
struct FlexRecall {
    uint64_t serial = 0;
    std::vector<uint32_t> from;
    std::vector<FlexRun::Laid> laid;
    Size<OptF> laid_inner;
    Size<AvailableSpace> laid_room;
    // The children hold the layouts the run gave them: no pass of another question laid them out
    // since. Otherwise an item laid out at the size it had may hold another size's subtree.
    bool holds_layouts = false;
    // Children came or left since the run was made: the items are the run's for the children that
    // stayed and fresh ones for those that came (`from` NO_ITEM), and the pass keeps a new run.
    bool reshaped = false;
    // The run for the question was dropped: a changed child no longer fits it.
    bool refused = false;
    // By item, its contribution to the container's main size as the run found it (NaN: none).
    std::vector<float> contributions;
    // By item, how the run measured it across (see `FlexRun::crosses`); empty when it kept none.
    std::vector<FlexRun::Crossed> crosses;
};

// What a uniform run answers (see `FlexRun::uniform`): the container's output and, for a performed
// layout, where each position goes and how its item is laid out.
struct FlexAnswer {
    LayoutOutput output;
    std::vector<Point<float>> placed;
    FlexItem item;
    BoxModel box;  // the item's
    FlexRun::Laid laid;
    // The children that needed it are laid out already: the others stay where they are.
    bool laid_out = false;
};

bool laid_alike(const std::vector<FlexRun::Laid>& all) {
    return !all.empty() && all.front().held &&
           std::all_of(all.begin(), all.end(), [&](const FlexRun::Laid& l) { return same_bits(l, all.front()); });
}

// Sizes again every child of the run whose content or style changed, each due to be laid out again. Those
// sized as their items were leave the run holding; the others come back in `redone` (by their place
// among the run's items) with their items as a fresh pass finds them, for the pass to take instead
// of the run's: an edit that changes the size of one row of a long list sizes that row alone. False
// when a changed child became an item or stopped being one, or is put in another order. The
// children must be the run's.
bool settle_changed(FlexContext& cx, FlexRun& run, const std::vector<bool>* present, std::vector<uint32_t>& settled,
                    bool& were_held, std::vector<std::pair<uint32_t, FlexItem>>& redone) {
    std::sort(run.changed.begin(), run.changed.end());
    run.changed.erase(std::unique(run.changed.begin(), run.changed.end()), run.changed.end());
    std::vector<FlexItem> again;
    std::vector<uint32_t> kept_as;
    again.reserve(run.changed.size());
    kept_as.reserve(run.changed.size());
    for (NodeId child : run.changed) {
        const uint32_t at = run.find(child);
        // Not among the run's children, or not among the container's any more (`present`, when
        // children came or left): nothing to size again.
        if (at == FlexRun::NO_ITEM || (present && !(*present)[at])) continue;
        const uint32_t k = run.item_of[at];
        FlexItem item;
        const bool is_item = collect_flex_item(cx, child, at, item);
        if (is_item != (k != FlexRun::NO_ITEM)) return false;
        if (!is_item) continue;
        again.push_back(item);
        kept_as.push_back(k);
    }
    if (again.size() < APART_FROM) {
        for (FlexItem& item : again) size_flex_item(cx, item);
    } else {
        auto range = [&cx, &again](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) size_flex_item(cx, again[i]);
        };
        for_each_apart(cx.tree, again.size(), range);
    }
    for (std::size_t i = 0; i < again.size(); ++i) {
        if (same_values(cx.boxes, again[i], run.items[run.uniform ? 0 : kept_as[i]])) continue;
        // A child given a style that puts it in another order: the pass runs afresh.
        if (again[i].style->order() != 0) return false;
        redone.emplace_back(kept_as[i], again[i]);
    }
    std::sort(redone.begin(), redone.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Laid out anew: what their layouts answered may have changed.
    were_held = true;
    for (uint32_t k : kept_as) {
        were_held = were_held && run.laid[k].held;
        run.laid[k].held = false;
        if (k < run.contributions.size()) run.contributions[k] = std::numeric_limits<float>::quiet_NaN();
        // Sized as before along the main axis, a changed item may measure otherwise across.
        if (k < run.crosses.size()) run.crosses[k] = FlexRun::Crossed{};
    }
    if (!kept_as.empty()) run.laid_alike = false;
    run.changed.clear();
    settled = std::move(kept_as);
    return true;
}

// A run whose changed children all came out sized as before answers as it did when none of them is
// asked anything else by the pass: every child is an item in the run's order, the container's main
// size needs no measurement of its items, and no changed item is the first (which may give the
// container's baseline), aligns by its baseline, has an auto margin, names its content in its height
// limits across, or is sized across by its content. Each changed item is then placed and sized as
// before and only laid out again; every other child keeps its layout. False when the pass must run.
// The children must be the run's, in the run's order.
bool answer_settled(FlexContext& cx, const LayoutInput& input, FlexRuns& runs, FlexRun& run,
                    const std::vector<uint32_t>& settled, bool were_held, std::optional<FlexAnswer>& answer) {
    const std::size_t n = run.children.size();
    const bool perform = input.run_mode == RunMode::PerformLayout;
    if (!run.output || run.laid.size() != n || (cx.is_row && !cx.inner_main())) return false;
    // A column of known height asked its size, whose width is its widest item's: the items sized
    // across by their content are measured across again in the room the pass gives them, the others
    // keep their widths (see `FlexRun::outer_crosses`).
    const bool across_from_items = input.run_mode == RunMode::ComputeSize && !cx.is_row && !cx.wrap &&
                                   cx.inner_main() && !cx.inner_cross() && run.outer_crosses.size() == n &&
                                   run.target_mains.size() == n;
    // The children that stay hold the layouts this run gave them.
    if (perform && (runs.last_performed != run.serial || !were_held || !run.placed_in_order || run.placed.size() != n ||
                    !same_bits(run.laid_inner, cx.inner) || !same_bits(run.laid_room, cx.room)))
        return false;
    // The first item of a column whose measured baseline gives the container's is measured for it
    // again, as the pass would, at the place it had.
    bool first_measured = false;
    for (uint32_t k : settled) {
        const FlexItem& it = run.items[run.uniform ? 0 : k];
        if (it.align == ItemAlignment::Baseline || it.auto_main_start || it.auto_main_end || it.auto_cross_start ||
            it.auto_cross_end)
            return false;
        if (cx.cross_axis == AbsoluteAxis::Vertical && has_height_keyword(*it.style)) return false;
        const bool stretched =
            !cx.wrap && cx.inner_cross() && it.align == ItemAlignment::Stretch && !it.preferred_cross;
        if (!stretched && !it.preferred_cross && !across_from_items) return false;
        if (across_from_items && k == 0) {
            // The first item gives the container's baseline, but to a request that leaves it out:
            // measured again below, it is put at the top it had.
            if ((cx.tree.child_count(run.children[0]) == 0 || input.axis == RequestedAxis::Both) &&
                !run.baseline_top)
                return false;
            continue;
        }
        // Only the first item may give the container's baseline, and only one with children.
        if (k != 0 || cx.tree.child_count(run.children[0]) == 0) continue;
        // A size request that leaves the baseline out does not ask for it.
        if (!perform) {
            if (input.axis != RequestedAxis::Both) continue;
            return false;
        }
        // One with a size across takes it from its own layout (not done here).
        if (it.preferred_cross || cx.is_row || !run.baseline_top) return false;
        first_measured = true;
    }
    answer.emplace();
    answer->output = *run.output;
    answer->laid_out = true;
    if (across_from_items) {
        // As the pass measures them: at the main size each was given, in the room across, and the
        // first with its baseline when it has children and the request asks for both axes.
        const bool first_has_children = cx.tree.child_count(run.children[0]) > 0;
        for (uint32_t k : settled) {
            FlexItem it = run.items[run.uniform ? 0 : k];
            const bool needs_baseline = k == 0 && first_has_children && input.axis == RequestedAxis::Both;
            if (it.preferred_cross && !needs_baseline) continue;
            it.node = run.children[k];
            it.order = k;
            it.target_main = run.target_mains[k];
            const LayoutOutput o = cx.measure(it, it.target_main, it.preferred_cross,
                                              AvailableSpace::definite(it.target_main), cx.cross_room_for(it),
                                              SizingMode::InherentSize, needs_baseline);
            run.outer_crosses[k] =
                cx.box_of(it).clamp(cx.cross_axis, along(o.size, cx.cross_axis)) + it.margin_cross();
            if (k == 0 && !(first_has_children && input.axis != RequestedAxis::Both))
                answer->output.first_baselines.y = *run.baseline_top + o.first_baselines.y.value_or(it.target_main);
        }
        float largest = 0;
        for (float outer : run.outer_crosses) largest = std::max(largest, outer);
        const float pb_cross = along(cx.box.padding_border, cx.cross_axis);
        const float line_cross = cx.box.clamp(cx.cross_axis, largest + pb_cross) - pb_cross;
        const float lines_cross = 0.0f + (line_cross + 0.0f);
        const float inner_cross = std::max(0.0f, cx.box.clamp(cx.cross_axis, lines_cross + pb_cross) - pb_cross);
        // Nothing of a size request's answer but the width depends on the items' widths.
        answer->output.size.width = inner_cross + cx.box.padding_border.width;
        answer->output.content_size.width = answer->output.size.width;
        run.output = answer->output;
    }
    if (first_measured) {
        FlexItem it = run.items.front();
        it.node = run.children[0];
        const Size<float> size = run.laid[0].size;
        const float main = along(size, cx.main_axis);
        // Stretched (a first item with a size across is left to the pass), at the line's size.
        const float across = cx.box_of(it).clamp(cx.cross_axis, *cx.inner_cross() - it.margin_cross());
        const LayoutOutput o = cx.measure(it, main, across, AvailableSpace::definite(main), cx.cross_room_for(it),
                                          SizingMode::InherentSize, true);
        answer->output.first_baselines.y = *run.baseline_top + o.first_baselines.y.value_or(size.height);
        run.output = answer->output;
    }
    if (!perform) return true;
    // Each changed child reaches its own subtree only: many are laid out as work the tree may spread.
    auto lay_out = [&cx, &run, &settled](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const uint32_t k = settled[i];
            const FlexItem& it = run.items[run.uniform ? 0 : k];
            const NodeId child = run.children[k];
            const Size<float> size = run.laid[k].size;
            LayoutOutput o = cx.tree.compute_child_layout(child, layout_request(size, cx.inner, cx.room));
            run.laid[k] = FlexRun::Laid{size, o.content_size, o.first_baselines.y, true};
            Line<float> mm{it.margin_main_start, it.margin_main_end}, cm{it.margin_cross_start, it.margin_cross_end};
            if (cx.main_reverse) std::swap(mm.start, mm.end);
            if (cx.cross_reverse) std::swap(cm.start, cm.end);
            const Rect<float> used = cx.is_row ? Rect<float>{mm.start, mm.end, cm.start, cm.end}
                                               : Rect<float>{cm.start, cm.end, mm.start, mm.end};
            store_child_layout(cx.tree, child, k, run.placed[k], size, o.content_size, cx.box_of(it), used);
        }
    };
    if (settled.size() < APART_FROM)
        lay_out(0, settled.size());
    else
        for_each_apart(cx.tree, settled.size(), lay_out);
    run.laid_alike = run.uniform && laid_alike(run.laid);
    return true;
}

// Whether the item collected and sized from `s` is the same whatever the container's size along its
// main axis (see `FlexRun::main_free`).
bool free_of_main(const FlexContext& cx, const Style& s) {
    const auto percent = [](const Length& l) { return l.kind == LengthKind::Percent; };
    const auto any_percent = [&](const Rect<Length>& r) {
        return percent(r.left) || percent(r.right) || percent(r.top) || percent(r.bottom);
    };
    const auto main_of = [&](const Size<Length>& size) {
        return cx.main_axis == AbsoluteAxis::Horizontal ? size.width : size.height;
    };
    const Size<Length>& max = s.max_size();
    if (percent(s.size.width) || percent(s.size.height) || percent(s.min_size.width) || percent(s.min_size.height) ||
        percent(max.width) || percent(max.height) || percent(s.flex_basis) || percent(s.gap.width) ||
        percent(s.gap.height) || any_percent(s.margin) || any_percent(s.padding) || any_percent(s.border) ||
        any_percent(s.inset()))
        return false;
    return !main_of(s.size).is_intrinsic() && !main_of(s.min_size).is_intrinsic() && !main_of(max).is_intrinsic() &&
           s.flex_basis.kind != LengthKind::FitContent;
}

// Whether a run made for `had` may give its items to a pass asked `now`: the two differ at most in
// the size known and the room along the main axis, each known or definite in both or in neither.
bool differs_along_main(const FlexContext& cx, const LayoutInput& had, const LayoutInput& now) {
    const bool row = cx.main_axis == AbsoluteAxis::Horizontal;
    const OptF& had_main = row ? had.known_dimensions.width : had.known_dimensions.height;
    const OptF& now_main = row ? now.known_dimensions.width : now.known_dimensions.height;
    const OptF& had_cross = row ? had.known_dimensions.height : had.known_dimensions.width;
    const OptF& now_cross = row ? now.known_dimensions.height : now.known_dimensions.width;
    const AvailableSpace& had_room = row ? had.available_space.width : had.available_space.height;
    const AvailableSpace& now_room = row ? now.available_space.width : now.available_space.height;
    const AvailableSpace& had_across = row ? had.available_space.height : had.available_space.width;
    const AvailableSpace& now_across = row ? now.available_space.height : now.available_space.width;
    return had.run_mode == now.run_mode && had.sizing_mode == now.sizing_mode && had.axis == now.axis &&
           had.vertical_margins_are_collapsible == now.vertical_margins_are_collapsible &&
           same_bits(had.parent_size, now.parent_size) && same_bits(had_cross, now_cross) &&
           same_bits(had_across, now_across) && had_main.has_value() == now_main.has_value() &&
           had_room.kind == now_room.kind;
}

// The items of the container as the memo's run for this question found them, in the children's
// present order; false (and no items) when the memo holds no run for the question or the children
// are not the run's. A uniform run that can answer the question gives `answer` instead of items.
bool recall_items(FlexContext& cx, const LayoutInput& input, FlexRecall& recall, std::optional<FlexAnswer>& answer) {
    FlexMemo* memo = cx.tree.flex_memo(cx.node);
    if (!memo || !memo->runs) return false;
    FlexRun* run = nullptr;
    for (FlexRun& r : memo->runs->runs)
        if (r.style == &cx.style && same_bits(r.input, input)) run = &r;
    // Without a run for the very question, one asked with another size along the main axis (a long
    // column whose height its content gives, asked again at its new height) gives its items when
    // they do not depend on that size: only the steps after the items run again.
    const bool near = !run;
    if (near)
        for (FlexRun& r : memo->runs->runs)
            if (r.style == &cx.style && r.main_free && differs_along_main(cx, r.input, input)) run = &r;
    if (!run) return false;
    // The run's items name the run's boxes: the pass starts from them, and the children it
    // collects anew add theirs.
    cx.boxes = run->boxes;
    cx.shared_style = nullptr;
    const std::size_t n = cx.tree.child_count(cx.node);
    const bool perform = input.run_mode == RunMode::PerformLayout;
    // Changed children checked before anything else of the run is used; those no longer sized as
    // their items were stand in the pass by their new items, and the pass keeps a new run.
    bool settled_now = false;
    std::vector<std::pair<uint32_t, FlexItem>> redone;
    if (!run->changed.empty()) {
        // Only the run's children may be sized again in the container's room.
        // Children that came since are sized below, as items of their own.
        bool in_order = n == run->children.size();
        for (std::size_t i = 0; i < n && in_order; ++i) in_order = cx.tree.child_at(cx.node, i) == run->children[i];
        std::vector<bool> present;
        if (!in_order) {
            present.assign(run->children.size(), false);
            for (std::size_t i = 0; i < n; ++i)
                if (const uint32_t at = run->find(cx.tree.child_at(cx.node, i)); at != FlexRun::NO_ITEM)
                    present[at] = true;
        }
        std::vector<uint32_t> settled;
        bool were_held = false;
        if (!settle_changed(cx, *run, in_order ? nullptr : &present, settled, were_held, redone)) {
            auto& runs = memo->runs->runs;
            runs.erase(runs.begin() + (run - runs.data()));
            recall.refused = true;
            return false;
        }
        if (!near && redone.empty() && in_order &&
            answer_settled(cx, input, *memo->runs, *run, settled, were_held, answer))
            return true;
        settled_now = true;
    }
    // Each child must be one of the run's; the run's children are all different.
    auto same_children = [&] {
        if (n != run->children.size()) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (run->find(cx.tree.child_at(cx.node, i)) == FlexRun::NO_ITEM) return false;
        return true;
    };
    const bool holds_layouts = memo->runs->last_performed == run->serial;
    if (!near && run->uniform && run->output && !settled_now &&
        (!perform || (holds_layouts && run->laid_alike && run->placed.size() == n)) && same_children()) {
        answer.emplace();
        answer->output = *run->output;
        answer->item = run->items.front();
        answer->box = run->boxes[answer->item.box_at];
        if (perform) {
            answer->placed = run->placed;
            answer->laid = run->laid.front();
            memo->runs->last_performed = run->serial;
        }
        return true;
    }
    // A run some of whose items were sized anew holds them no more: the pass keeps a new run.
    const auto forget_run = [&] {
        auto& runs = memo->runs->runs;
        runs.erase(runs.begin() + (run - runs.data()));
    };
    // A uniform run keeps one item for all (see `keep_items`): each is that one, standing for its child.
    // A child that came since the run was made is collected and sized as a fresh pass would; one
    // that left is no item any more; the items that stayed measure as they did.
    const std::size_t count = run->laid.size();
    const bool crossed = run->crosses.size() == count;
    cx.items.reserve(n);
    recall.from.reserve(n);
    recall.laid.reserve(n);
    if (crossed) recall.crosses.reserve(n);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = cx.tree.child_at(cx.node, i);
        const uint32_t at = run->find(child);
        if (at == FlexRun::NO_ITEM) {
            recall.reshaped = true;
            FlexItem item;
            if (!collect_flex_item(cx, child, i, item)) continue;
            // Items put in another order by their `order` are not kept.
            if (item.style->order() != 0) {
                cx.items.clear();
                if (!redone.empty()) forget_run();
                return false;
            }
            size_flex_item(cx, item);
            cx.items.push_back(item);
            recall.from.push_back(FlexRun::NO_ITEM);
            recall.laid.emplace_back();
            if (crossed) recall.crosses.emplace_back();
            continue;
        }
        const uint32_t k = run->item_of[at];
        if (k == FlexRun::NO_ITEM) continue;
        const auto again = std::lower_bound(redone.begin(), redone.end(), k,
                                            [](const auto& r, uint32_t key) { return r.first < key; });
        const bool sized_anew = again != redone.end() && again->first == k;
        FlexItem& item = cx.items.emplace_back(sized_anew ? again->second : run->items[run->uniform ? 0 : k]);
        item.node = child;
        item.order = static_cast<uint32_t>(i);
        recall.from.push_back(k);
        recall.laid.push_back(run->laid[k]);
        if (crossed) recall.crosses.push_back(sized_anew ? FlexRun::Crossed{} : run->crosses[k]);
        ++kept;
    }
    // A run of another question is kept as it is; the pass keeps a run of its own.
    if (kept != count || !redone.empty() || near) recall.reshaped = true;
    if (!recall.reshaped && cx.items.size() != count) {
        cx.items.clear();
        return false;
    }
    if (run->contributions.size() == count) {
        recall.contributions.reserve(recall.from.size());
        for (uint32_t k : recall.from)
            recall.contributions.push_back(k == FlexRun::NO_ITEM ? std::numeric_limits<float>::quiet_NaN()
                                                                 : run->contributions[k]);
    }
    recall.serial = run->serial;
    recall.holds_layouts = holds_layouts;
    recall.laid_inner = run->laid_inner;
    recall.laid_room = run->laid_room;
    if (!redone.empty()) forget_run();
    return true;
}

// What `FlexRun::outer_crosses` keeps of a pass's items, by their place in the run (`from`, or
// the items' own order): nothing unless the question was a column's size request whose width the
// items gave, none of them with an automatic margin across (which the pass fills in later).
void keep_crosses(const FlexContext& cx, const LayoutInput& input, bool cross_from_items,
                  const std::vector<uint32_t>* from, FlexRun& run) {
    run.target_mains.clear();
    run.outer_crosses.clear();
    if (input.run_mode != RunMode::ComputeSize || cx.is_row || cx.wrap || !cross_from_items) return;
    if (std::any_of(cx.items.begin(), cx.items.end(), [](const FlexItem& it) {
            return it.align == ItemAlignment::Baseline || it.auto_cross_start || it.auto_cross_end;
        }))
        return;
    const std::size_t n = cx.items.size();
    if (from && from->size() != n) return;
    run.target_mains.resize(n);
    run.outer_crosses.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = from ? (*from)[i] : i;
        if (k >= n) {
            run.target_mains.clear();
            run.outer_crosses.clear();
            return;
        }
        run.target_mains[k] = cx.items[i].target_main;
        run.outer_crosses[k] = cx.items[i].hypothetical_cross + cx.items[i].margin_cross();
    }
}

// Keeps what the pass found in the container's memo: a new run for a question asked afresh, or how
// the recalled run's items were laid out this time.
void keep_items(FlexContext& cx, const LayoutInput& input, const FlexRecall* recall, std::vector<FlexItem>& fresh,
                std::vector<FlexRun::Laid>& laid, std::vector<Point<float>>& placed, const LayoutOutput& output,
                OptF first_top, bool cross_from_items, std::vector<float>& contributions,
                std::vector<FlexRun::Crossed>& crossed) {
    const auto alike = laid_alike;
    FlexMemo* memo = cx.tree.flex_memo(cx.node);
    if (!memo) return;
    if (!memo->runs) memo->runs = std::make_unique<FlexRuns>();
    FlexRuns& runs = *memo->runs;
    // A performed layout is the children's now: the run it is kept in, if any, says so below.
    if (!laid.empty()) runs.last_performed = 0;
    if (recall && !recall->reshaped) {
        for (FlexRun& run : runs.runs) {
            if (run.serial != recall->serial) continue;
            run.output = output;
            if (contributions.size() == recall->from.size()) {
                run.contributions.resize(run.laid.size(), std::numeric_limits<float>::quiet_NaN());
                for (std::size_t i = 0; i < contributions.size(); ++i)
                    run.contributions[recall->from[i]] = contributions[i];
            }
            if (crossed.size() == recall->from.size()) {
                run.crosses.resize(run.laid.size());
                for (std::size_t i = 0; i < crossed.size(); ++i) run.crosses[recall->from[i]] = crossed[i];
            }
            keep_crosses(cx, input, cross_from_items, &recall->from, run);
            if (!run.outer_crosses.empty()) run.baseline_top = first_top;
            if (laid.empty()) continue;
            for (std::size_t i = 0; i < laid.size(); ++i) run.laid[recall->from[i]] = laid[i];
            run.laid_inner = cx.inner;
            run.laid_room = cx.room;
            run.laid_alike = run.uniform && alike(run.laid);
            run.placed = std::move(placed);
            run.baseline_top = first_top;
            run.placed_in_order = true;
            for (std::size_t i = 0; i < recall->from.size(); ++i)
                run.placed_in_order = run.placed_in_order && recall->from[i] == i;
            runs.last_performed = run.serial;
        }
        return;
    }
    FlexRun run;
    run.style = &cx.style;
    run.input = input;
    run.serial = runs.next_serial++;
    const std::size_t n = cx.tree.child_count(cx.node);
    run.children.reserve(n);
    run.item_of.reserve(n);
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const NodeId child = cx.tree.child_at(cx.node, i);
        run.children.push_back(child);
        const bool item = next < fresh.size() && fresh[next].node == child;
        run.item_of.push_back(item ? static_cast<uint32_t>(next++) : FlexRun::NO_ITEM);
    }
    if (next != fresh.size()) return;
    run.index_children();
    keep_crosses(cx, input, cross_from_items, nullptr, run);
    if (contributions.size() == fresh.size()) run.contributions = std::move(contributions);
    if (crossed.size() == fresh.size()) run.crosses = std::move(crossed);
    // Items of one style answer alike: a long list of few styles asks once per style met in turn.
    run.main_free = true;
    for (const Style* last = nullptr; const FlexItem& i : fresh) {
        if (i.style == last) continue;
        last = i.style;
        if (!free_of_main(cx, *last)) {
            run.main_free = false;
            break;
        }
    }
    run.items = std::move(fresh);
    // The run keeps the boxes its items name, each once, in the order of the items.
    {
        constexpr uint32_t NONE = 0xFFFFFFFFu;
        std::vector<uint32_t> kept_at(cx.boxes.size(), NONE);
        for (FlexItem& item : run.items) {
            uint32_t& at = kept_at[item.box_at];
            if (at == NONE) {
                at = static_cast<uint32_t>(run.boxes.size());
                run.boxes.push_back(cx.boxes[item.box_at]);
            }
            item.box_at = at;
        }
    }
    run.uniform = run.items.size() == n && std::all_of(run.items.begin(), run.items.end(), [&](const FlexItem& i) {
        return same_values(run.boxes, i, run.items.front()) && !i.auto_main_start && !i.auto_main_end &&
               !i.auto_cross_start && !i.auto_cross_end;
    });
    // A size request of children that came or left leaves their layouts as they were: the items
    // that stayed hold theirs still.
    const bool carried = recall && laid.empty();
    run.laid = !laid.empty() ? std::move(laid) : carried ? recall->laid : std::vector<FlexRun::Laid>(run.items.size());
    // Items that all hold the same values are kept once.
    if (run.uniform) {
        run.items.resize(1);
        run.items.shrink_to_fit();
        run.boxes.resize(1);
        run.boxes.shrink_to_fit();
    }
    run.laid_inner = carried ? recall->laid_inner : cx.inner;
    run.laid_room = carried ? recall->laid_room : cx.room;
    run.laid_alike = run.uniform && alike(run.laid);
    run.output = output;
    if (!placed.empty()) runs.last_performed = run.serial;
    run.placed = std::move(placed);
    run.baseline_top = first_top;
    run.placed_in_order = true;
    for (auto it = runs.runs.begin(); it != runs.runs.end(); ++it) {
        if (it->style == run.style && same_bits(it->input, run.input)) {
            runs.runs.erase(it);
            break;
        }
    }
    if (runs.runs.size() >= FlexRuns::MOST_RUNS) runs.runs.erase(runs.runs.begin());
    runs.runs.push_back(std::move(run));
}

// What size requests kept of their items (see `FlexKept`), once taken, kept by the thread with their
// lists for the next ones to fill: nearly every container of few items is asked its size and then
// laid out, so each pass would otherwise make and free a record and two lists per container. Only a
// few records of modest lists are kept.
class SpareSized {
public:
    static constexpr std::size_t MOST_KEPT = 8;
    static constexpr std::size_t LARGEST_KEPT = 64;

    std::unique_ptr<FlexSized> take() {
        if (m_spare.empty()) return std::make_unique<FlexSized>();
        std::unique_ptr<FlexSized> k = std::move(m_spare.back());
        m_spare.pop_back();
        return k;
    }
    void give_back(std::unique_ptr<FlexSized> k) {
        if (m_spare.size() >= MOST_KEPT || k->items.capacity() > LARGEST_KEPT || k->boxes.capacity() > LARGEST_KEPT)
            return;
        k->items.clear();
        k->boxes.clear();
        m_spare.push_back(std::move(k));
    }

    // A record taken from a container, given back to the thread's spares when let go.
    class Back {
    public:
        explicit Back(std::unique_ptr<FlexSized> k) : m_k(std::move(k)) {}
        ~Back();
        Back(const Back&) = delete;
        Back& operator=(const Back&) = delete;
        FlexSized* operator->() const { return m_k.get(); }

    private:
        std::unique_ptr<FlexSized> m_k;
    };

private:
    std::vector<std::unique_ptr<FlexSized>> m_spare;
};
thread_local SpareSized spare_sized;

SpareSized::Back::~Back() { spare_sized.give_back(std::move(m_k)); }

// Keeps the items of a size request that knew the container's size across for the layout that
// follows (see `FlexKept`), when every child is an item in its place and none depends on the
// container's size along its main axis. Called once their base sizes are known, before the pass
// writes anything more into them.
void keep_sized(FlexContext& cx, const LayoutInput& input, std::size_t children, bool out_of_flow) {
    if (input.run_mode != RunMode::ComputeSize || !cx.inner_cross() || out_of_flow ||
        cx.items.size() != children)
        return;
    for (const Style* last = nullptr; const FlexItem& i : cx.items) {
        if (i.style == last) continue;
        last = i.style;
        if (last->order() != 0 || !free_of_main(cx, *last)) return;
    }
    FlexKept* kept = cx.tree.flex_kept(cx.node, true);
    if (!kept) return;
    if (!kept->sized) kept->sized = spare_sized.take();
    FlexSized& k = *kept->sized;
    k.style = &cx.style;
    k.inner_cross = cx.inner_cross();
    k.room_cross = cx.room_cross();
    k.min_content_main = cx.room_main().kind == AvailableKind::MinContent;
    k.items = cx.items;
    k.boxes = cx.boxes;
}

// The items a size request kept for this layout, when it was asked under what sizing the items
// reads here too and the children are still the items' own, with their styles: sizing them again
// would give them to the bit, since nothing they answered can have changed without clearing the
// container's answers, and them with them. Whatever is kept is let go.
bool take_sized(FlexContext& cx, const LayoutInput& input, std::size_t children) {
    if (input.run_mode != RunMode::PerformLayout) return false;
    FlexKept* kept = cx.tree.flex_kept(cx.node, false);
    if (!kept || !kept->sized) return false;
    const SpareSized::Back k(std::move(kept->sized));
    if (k->style != &cx.style || k->items.size() != children ||
        !same_bits(k->inner_cross, cx.inner_cross()) || !same_bits(k->room_cross, cx.room_cross()) ||
        k->min_content_main != (cx.room_main().kind == AvailableKind::MinContent))
        return false;
    for (std::size_t i = 0; i < children; ++i) {
        const NodeId child = cx.tree.child_at(cx.node, i);
        if (k->items[i].node != child || k->items[i].style != &cx.tree.style(child)) return false;
    }
    std::swap(cx.items, k->items);
    std::swap(cx.boxes, k->boxes);
    cx.shared_style = nullptr;
    return true;
}

void set_axis(FlexContext& cx) {
    FlexDirection d = cx.style.flex_direction;
    bool rtl = cx.style.direction == Direction::Rtl;
    cx.is_row = d == FlexDirection::Row || d == FlexDirection::RowReverse;
    cx.main_axis = cx.is_row ? AbsoluteAxis::Horizontal : AbsoluteAxis::Vertical;
    cx.cross_axis = other_axis(cx.main_axis);
    cx.main_reverse =
        cx.is_row ? ((d == FlexDirection::RowReverse) != rtl) : d == FlexDirection::ColumnReverse;
    cx.wrap = cx.style.flex_wrap != FlexWrap::NoWrap;
    bool wrap_reverse = cx.style.flex_wrap == FlexWrap::WrapReverse;
    cx.cross_reverse = (cx.is_row ? false : rtl) != wrap_reverse;
}

// An absolutely positioned child sits where it would as the container's only item: justify-content
// places it along the main axis and its align-self across (CSS Flexible Box Layout, section 4.1).
StaticPosition absolute_static_position(const FlexContext& cx, const Style& child, Size<float> container) {
    StaticPosition p = content_start(container, cx.box, Direction::Ltr);
    auto main_fraction = [&] {
        switch (cx.style.justify_content.value_or(ContentAlignment::Normal)) {
        case ContentAlignment::FlexEnd: return 1.0f;
        case ContentAlignment::Center:
        case ContentAlignment::SpaceAround:
        case ContentAlignment::SpaceEvenly: return 0.5f;
        case ContentAlignment::End:
            return cx.style.flex_direction == FlexDirection::RowReverse ||
                           cx.style.flex_direction == FlexDirection::ColumnReverse
                       ? 0.0f
                       : 1.0f;
        case ContentAlignment::Start:
            return cx.style.flex_direction == FlexDirection::RowReverse ||
                           cx.style.flex_direction == FlexDirection::ColumnReverse
                       ? 1.0f
                       : 0.0f;
        default: return 0.0f;
        }
    };
    bool wrap_reverse = cx.style.flex_wrap == FlexWrap::WrapReverse;
    auto cross_fraction = [&] {
        switch (self_alignment(child.align_self, cx.style.align_items, ItemAlignment::Stretch)) {
        case ItemAlignment::FlexEnd: return 1.0f;
        case ItemAlignment::Center: return 0.5f;
        case ItemAlignment::Start:
        case ItemAlignment::SelfStart: return wrap_reverse ? 1.0f : 0.0f;
        case ItemAlignment::End:
        case ItemAlignment::SelfEnd: return wrap_reverse ? 0.0f : 1.0f;
        default: return 0.0f;
        }
    };
    float fm = main_fraction(), fc = cross_fraction();
    if (cx.main_reverse) fm = 1.0f - fm;
    if (cx.cross_reverse) fc = 1.0f - fc;
    p.fraction = cx.is_row ? Point<float>{fm, fc} : Point<float>{fc, fm};
    return p;
}

// Item, line and box lists of finished runs, kept by the thread for its next ones: a pass runs the
// algorithm once per container and question, thousands of times, and each nested container needs
// lists of its own. Only modest lists are kept, and only as many as a deep nest uses at once: a
// thread holds at most 32 lists of 64 of each (about 580 KB), and usually a few small ones.
struct SpareLists {
    static constexpr std::size_t MOST_KEPT = 32;
    static constexpr std::size_t LARGEST_KEPT = 64;
    std::vector<std::vector<FlexItem>> items;
    std::vector<std::vector<FlexLine>> lines;
    std::vector<std::vector<BoxModel>> boxes;
};
thread_local SpareLists spare_lists;

// Lends a run's context spare lists and takes them back when the run ends.
class BorrowedLists {
public:
    explicit BorrowedLists(FlexContext& cx) : m_cx(cx) {
        SpareLists& spare = spare_lists;
        if (!spare.items.empty()) {
            m_cx.items = std::move(spare.items.back());
            spare.items.pop_back();
        }
        if (!spare.lines.empty()) {
            m_cx.lines = std::move(spare.lines.back());
            spare.lines.pop_back();
        }
        if (!spare.boxes.empty()) {
            m_cx.boxes = std::move(spare.boxes.back());
            spare.boxes.pop_back();
        }
    }
    ~BorrowedLists() {
        SpareLists& spare = spare_lists;
        if (m_cx.items.capacity() <= SpareLists::LARGEST_KEPT && spare.items.size() < SpareLists::MOST_KEPT) {
            m_cx.items.clear();
            spare.items.push_back(std::move(m_cx.items));
        }
        if (m_cx.lines.capacity() <= SpareLists::LARGEST_KEPT && spare.lines.size() < SpareLists::MOST_KEPT) {
            m_cx.lines.clear();
            spare.lines.push_back(std::move(m_cx.lines));
        }
        if (m_cx.boxes.capacity() <= SpareLists::LARGEST_KEPT && spare.boxes.size() < SpareLists::MOST_KEPT) {
            m_cx.boxes.clear();
            spare.boxes.push_back(std::move(m_cx.boxes));
        }
    }
    BorrowedLists(const BorrowedLists&) = delete;
    BorrowedLists& operator=(const BorrowedLists&) = delete;

private:
    FlexContext& m_cx;
};

// The boxes of a running sum's items (see `lay_out_stacked`), kept for the last few styles met:
// the rows of a long list are mostly of a few styles taking turns, and an item of a style kept
// shares its box, as consecutive items of one style do in the full pass. A box of an item's own
// (one whose sizes name its content) is dropped with the next item.
class StackedBoxes {
public:
    // `collect_flex_item` into `cx`, whose boxes are this table's.
    bool collect(FlexContext& cx, NodeId child, std::size_t i, FlexItem& item) {
        const Style& s = cx.tree.style(child);
        cx.boxes.resize(m_count);
        cx.shared_style = nullptr;
        for (uint32_t k = 0; k < m_count; ++k)
            if (m_styles[k] == &s) {
                cx.shared_style = &s;
                cx.shared_box = k;
                break;
            }
        const bool kept = cx.shared_style != nullptr;
        if (!collect_flex_item(cx, child, i, item)) return false;
        if (kept || cx.shared_style != &s) return true;
        if (m_count < KEPT) {
            m_styles[m_count++] = &s;
            return true;
        }
        // In place of the style met longest ago.
        cx.boxes[m_next] = cx.boxes.back();
        cx.boxes.pop_back();
        item.box_at = m_next;
        m_styles[m_next] = &s;
        m_next = (m_next + 1) % KEPT;
        return true;
    }

private:
    static constexpr uint32_t KEPT = 8;
    const Style* m_styles[KEPT] = {};
    uint32_t m_count = 0, m_next = 0;
};

// A single-line column whose items all start at its top and keep the sizes their contents give
// (nothing grows or shrinks, no margin is automatic): each item's place is the sum of the sizes
// before it. Such a column is laid out in two walks over its children, the first sizing each item,
// the second placing and laying it out, keeping only each item's size along the column between
// them: a long list needs no item record of every child for the pass. The answer is the one the
// full algorithm gives, bit for bit: the sums are taken in its order. None when the container or
// one of its items asks for more than this (the pass then runs in full); the walk may have sized
// items by then, which only fills their caches.
std::optional<LayoutOutput> lay_out_stacked(FlexContext& cx, const LayoutInput& input) {
    if (cx.is_row || cx.wrap || cx.main_reverse || !cx.inner_cross()) return std::nullopt;
    switch (cx.style.justify_content.value_or(ContentAlignment::Normal)) {
    case ContentAlignment::Normal:
    case ContentAlignment::FlexStart:
    case ContentAlignment::Start:
    case ContentAlignment::Stretch: break;
    default: return std::nullopt;
    }
    LayoutTree& tree = cx.tree;
    const NodeId node = cx.node;
    const BoxModel& box = cx.box;
    const Size<float> pb = box.padding_border;
    const std::size_t n = tree.child_count(node);
    const bool perform = input.run_mode == RunMode::PerformLayout;
    constexpr float NO_ITEM = std::numeric_limits<float>::quiet_NaN();
    // The items are collected against the container's size as it was before its own main size was
    // found, as the full pass collects them.
    const Size<OptF> collected_in = cx.inner;
    StackedBoxes walked;
    cx.boxes.clear();
    cx.shared_style = nullptr;

    // The gaps come first in the sum the flexible lengths compare with the column's size.
    std::size_t count = 0;
    if (cx.main_gap != 0.0f)
        for (std::size_t i = 0; i < n; ++i) {
            const Style& s = tree.style(tree.child_at(node, i));
            count += s.display != Display::None && !s.is_absolutely_positioned() ? 1 : 0;
        }
    // First walk: each item's hypothetical main size and outer size, by child (NaN: no item), and
    // what it would do with free space. Many items are sized as work the tree may spread, each in a
    // context of its own (the boxes a context keeps are its items').
    enum : uint8_t { IS_ITEM = 1, GROWS = 2, SHRINKS = 4, REFUSED = 8 };
    std::vector<float> mains, outers;
    std::vector<uint8_t> kinds;
    using Across = FlexRuns::StackedPlace;
    std::vector<Across> across;
    const float inner_cross = *cx.inner_cross();
    const Point<float> origin{box.border.left + box.padding.left, box.border.top + box.padding.top};
    // An item's size across and its offset there depend on no other item (`finish_across`, in the
    // context `at` collected it in, once its main size is known); its place along the column is the
    // running sum, taken in order.
    auto finish_across = [&](FlexContext& at, bool first_item, FlexItem& it) {
        const bool gives_baseline = first_item && tree.child_count(it.node) > 0;
        const bool stretched = it.align == ItemAlignment::Stretch && !it.preferred_cross;
        // As the full pass decides it (see there).
        it.baseline_later = gives_baseline && (perform ? it.preferred_cross.has_value() ||
                                                             (stretched && laid_as_measured(at, it))
                                                       : input.axis != RequestedAxis::Both);
        const bool needs_baseline = gives_baseline && !it.baseline_later;
        if (stretched && !needs_baseline) {
            it.hypothetical_cross = inner_cross - it.margin_cross();
        } else if (it.preferred_cross && !needs_baseline) {
            it.hypothetical_cross = *it.preferred_cross;
        } else if (stretched) {
            const float across_at = at.box_of(it).clamp(at.cross_axis, inner_cross - it.margin_cross());
            LayoutOutput o = at.measure(it, it.target_main, across_at, AvailableSpace::definite(it.target_main),
                                        at.cross_room_for(it), SizingMode::InherentSize, true);
            it.hypothetical_cross = across_at;
            it.inner_baseline = o.first_baselines.y;
        } else {
            LayoutOutput o = at.measure(it, it.target_main, it.preferred_cross,
                                        AvailableSpace::definite(it.target_main), at.cross_room_for(it),
                                        SizingMode::InherentSize, needs_baseline);
            it.hypothetical_cross = along(o.size, at.cross_axis);
            it.inner_baseline = o.first_baselines.y;
        }
        it.hypothetical_cross = at.box_of(it).clamp(at.cross_axis, it.hypothetical_cross);
        it.target_cross = it.hypothetical_cross;
        if (stretched) it.target_cross = at.box_of(it).clamp(at.cross_axis, inner_cross - it.margin_cross());
        float offset = 0;
        const float free = inner_cross - it.outer_target_cross();
        switch (it.align) {
        case ItemAlignment::End:
        case ItemAlignment::SelfEnd:
        case ItemAlignment::FlexEnd: offset = free; break;
        case ItemAlignment::Center: offset = free / 2; break;
        default: break;
        }
        it.cross_offset = offset + it.margin_cross_start;
    };
    // What a later item gives the sum, its size across known.
    auto place_of = [&](FlexContext& at, const FlexItem& it) {
        const float cross = 0.0f + it.cross_offset;
        const float pcross = at.cross_reverse ? inner_cross - cross - it.target_cross : cross;
        const Point<float> rel = relative_offset(*it.style, at.inner);
        const Rect<float>& used_margin = at.box_of(it).margin;
        return Across{it.margin_main_start,
                      it.target_main + it.margin_main_end + at.main_gap + 0.0f,
                      origin.x + pcross + rel.x,
                      rel.y,
                      {it.target_cross, it.target_main},
                      used_margin.right,
                      used_margin.bottom,
                      true};
    };
    // A size request of a column whose height is known, that may be kept for the layout after it:
    // the items are sized across as they are sized along, in the context of the layout to come
    // (the column's content box is the same before and after its main size is found). An item whose
    // height names its content is left to the layout, which collects it anew.
    const bool memo_kept = n >= APART_FROM && n <= FLEX_MEMO_MOST;
    const bool across_early = memo_kept && input.run_mode == RunMode::ComputeSize && cx.inner_main().has_value();
    auto size_items = [&](std::size_t begin, std::size_t end) {
        FlexContext own = cx;
        StackedBoxes sized;
        for (std::size_t i = begin; i < end; ++i) {
            FlexItem item;
            if (!sized.collect(own, tree.child_at(node, i), i, item)) continue;
            if (item.auto_main_start || item.auto_main_end || item.auto_cross_start || item.auto_cross_end ||
                item.style->order() != 0) {
                kinds[i] = REFUSED;
                continue;
            }
            size_flex_item(own, item);
            mains[i] = item.hypothetical_main;
            outers[i] = item.outer_hypothetical_main();
            if (across_early && !has_height_keyword(*item.style)) {
                FlexItem it = item;
                it.target_main = item.hypothetical_main;
                finish_across(own, false, it);
                across[i] = place_of(own, it);
            }
            // Whether the item would take part in growing or shrinking (see `resolve_flexible_lengths`).
            kinds[i] = static_cast<uint8_t>(
                IS_ITEM | (item.style->flex_grow != 0 && !(item.flex_basis > item.hypothetical_main) ? GROWS : 0) |
                (item.style->flex_shrink != 0 && !(item.flex_basis < item.hypothetical_main) ? SHRINKS : 0));
        }
    };
    // A layout asked right after a size request under the same question finds the items that
    // request found: nothing changed in between (a change to a child drops what the memo keeps).
    std::optional<FlexRuns::StackedSizes> found;
    if (memo_kept)
        if (FlexMemo* memo = tree.kept_flex_memo(node); memo && memo->runs) found = std::exchange(memo->runs->stacked, {});
    const auto same_question = [&](const LayoutInput& a) {
        LayoutInput asked = input;
        asked.run_mode = a.run_mode;
        return asked == a;
    };
    if (found && perform && found->style == &cx.style && found->mains.size() == n && same_question(found->input)) {
        mains = std::move(found->mains);
        outers = std::move(found->outers);
        kinds = std::move(found->kinds);
        across = std::move(found->places);
    } else {
        mains.assign(n, NO_ITEM);
        outers.assign(n, NO_ITEM);
        kinds.assign(n, 0);
        if (across_early) across.resize(n);
        if (n < APART_FROM)
            size_items(0, n);
        else
            for_each_apart(tree, n, size_items);
        if (memo_kept && input.run_mode == RunMode::ComputeSize)
            if (FlexMemo* memo = tree.flex_memo(node)) {
                if (!memo->runs) memo->runs = std::make_unique<FlexRuns>();
                memo->runs->stacked = FlexRuns::StackedSizes{&cx.style, input, mains, outers, kinds, std::move(across)};
            }
    }
    found.reset();
    float summed = 0, used = count > 0 ? cx.main_gap * static_cast<float>(count - 1) : 0.0f;
    bool grows = false, shrinks = false;
    std::size_t items = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (kinds[i] & REFUSED) return std::nullopt;
        if (!(kinds[i] & IS_ITEM)) continue;
        summed += outers[i] + (items > 0 ? cx.main_gap : 0.0f);
        used += outers[i];
        grows = grows || (kinds[i] & GROWS);
        shrinks = shrinks || (kinds[i] & SHRINKS);
        ++items;
    }
    outers = {};
    const float pb_main = along(pb, cx.main_axis);
    float inner_main;
    if (cx.inner_main()) {
        inner_main = *cx.inner_main();
    } else {
        inner_main = box.clamp(cx.main_axis, summed + pb_main) - pb_main;
        along(cx.inner, cx.main_axis) = inner_main;
    }
    // Free space that an item would take or give up: the full pass resolves it.
    if (items > 0 && used != inner_main && (used < inner_main ? grows : shrinks)) {
        cx.inner = collected_in;
        return std::nullopt;
    }

    const Size<float> container{*cx.inner.width + pb.width, *cx.inner.height + pb.height};
    float extent_x = container.width, extent_y = container.height;
    OptF first_baseline;
    // The first item, when its performed layout gives the container's baseline.
    std::optional<FlexItem> baseline_from;
    BoxModel baseline_box;
    float baseline_top = 0;
    // Where each item goes (after its relative offset) and at what size, by child.
    struct Place {
        Point<float> location;
        Size<float> size;
    };
    std::vector<Place> places;
    if (perform) places.resize(n);

    // Second walk: sizes across, places and extents. A size request needs only the first item,
    // for the baseline: nothing else of its answer depends on the items' places or widths.
    auto size_across = [&](FlexContext& at, StackedBoxes& boxes, std::size_t i, bool first_item, FlexItem& it) {
        const Size<OptF> inner = at.inner;
        at.inner = collected_in;
        boxes.collect(at, tree.child_at(node, i), i, it);
        at.inner = inner;
        it.target_main = mains[i];
        finish_across(at, first_item, it);
    };
    float pos = 0;
    // The first item: its own layout may give the container's baseline.
    std::size_t rest = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(mains[i])) continue;
        FlexItem it;
        size_across(cx, walked, i, true, it);
        pos += it.margin_main_start;
        it.main_offset = pos;
        pos += it.target_main + it.margin_main_end + cx.main_gap + 0.0f;
        const float cross = 0.0f + it.cross_offset;
        const float pcross = cx.cross_reverse ? inner_cross - cross - it.target_cross : cross;
        const Size<float> size{it.target_cross, it.target_main};
        Point<float> loc{origin.x + pcross, origin.y + it.main_offset};
        if (it.baseline_later) {
            baseline_from = it;
            baseline_box = cx.box_of(it);
            baseline_top = loc.y;
        } else {
            first_baseline = loc.y + it.inner_baseline.value_or(size.height);
        }
        rest = i + 1;
        if (!perform) break;
        const Point<float> rel = relative_offset(*it.style, cx.inner);
        loc.x += rel.x;
        loc.y += rel.y;
        places[i] = {loc, size};
        // The item's margins are its box's: none is automatic.
        const Rect<float>& used_margin = cx.box_of(it).margin;
        extent_x = std::max(extent_x, loc.x + size.width + used_margin.right + box.padding.right + box.border.right);
        extent_y = std::max(extent_y, loc.y + size.height + used_margin.bottom + box.padding.bottom + box.border.bottom);
        break;
    }
    if (perform && rest < n) {
        // The later items: what each gives the sum, sized as work the tree may spread (each range in
        // a context of its own, as the first walk), then summed here in order, as the full pass does.
        // Those the size request before found are not sized again.
        across.resize(n);
        std::size_t unknown = 0;
        for (std::size_t i = rest; i < n; ++i) unknown += std::isnan(mains[i]) || across[i].known ? 0 : 1;
        auto size_range = [&](std::size_t begin, std::size_t end) {
            FlexContext own = cx;
            StackedBoxes sized;
            for (std::size_t i = std::max(begin, rest); i < end; ++i) {
                if (std::isnan(mains[i]) || across[i].known) continue;
                FlexItem it;
                size_across(own, sized, i, false, it);
                across[i] = place_of(own, it);
            }
        };
        if (unknown >= APART_FROM)
            for_each_apart(tree, n, size_range);
        else if (unknown > 0)
            size_range(rest, n);
        for (std::size_t i = rest; i < n; ++i) {
            if (std::isnan(mains[i])) continue;
            const Across& a = across[i];
            pos += a.lead;
            const float main_offset = pos;
            pos += a.step;
            Point<float> loc{a.x, origin.y + main_offset};
            loc.y += a.rel_y;
            places[i] = {loc, a.size};
            extent_x = std::max(extent_x, loc.x + a.size.width + a.right + box.padding.right + box.border.right);
            extent_y = std::max(extent_y, loc.y + a.size.height + a.bottom + box.padding.bottom + box.border.bottom);
        }
    }

    LayoutOutput out;
    out.top_margin = CollapsibleMarginSet::from(box.margin.top);
    out.bottom_margin = CollapsibleMarginSet::from(box.margin.bottom);
    if (perform) {
        // Each item reaches its own subtree only: many are laid out as work the tree may spread.
        // The first item's layout may carry the container's baseline.
        const std::size_t first_at = baseline_from ? baseline_from->order : n;
        OptF first_laid;
        auto lay_out = [&](std::size_t begin, std::size_t end) {
            const Style* last = nullptr;
            BoxModel last_box;
            for (std::size_t i = begin; i < end; ++i) {
                if (std::isnan(mains[i])) continue;
                const NodeId child = tree.child_at(node, i);
                const Style& s = tree.style(child);
                if (&s != last || has_width_keyword(s)) {
                    last_box = resolve_box(tree, child, collected_in, cx.room.width);
                    last = &s;
                }
                const Place& p = places[i];
                LayoutOutput o = tree.compute_child_layout(child, layout_request(p.size, cx.inner, cx.room));
                if (i == first_at) first_laid = o.first_baselines.y;
                store_child_layout(tree, child, static_cast<uint32_t>(i), p.location, p.size, o.content_size,
                                   last_box, last_box.margin);
            }
        };
        if (items < APART_FROM)
            lay_out(0, n);
        else
            for_each_apart(tree, n, lay_out);
        if (baseline_from) {
            // As the full pass finds it (see there): from the item's own layout when that is sized as
            // its measurement would be, else measured for it.
            // Its box may have made room for others' since: it is given back.
            FlexItem& it = *baseline_from;
            it.box_at = static_cast<uint32_t>(cx.boxes.size());
            cx.boxes.push_back(baseline_box);
            const OptF inner = !it.preferred_cross || it.target_cross == *it.preferred_cross
                                   ? first_laid
                                   : cx.measure(it, it.target_main, it.preferred_cross,
                                                AvailableSpace::definite(it.target_main),
                                                cx.cross_room_for(it), SizingMode::InherentSize, true)
                                         .first_baselines.y;
            first_baseline = baseline_top + inner.value_or(it.target_main);
            baseline_from.reset();
        }
        if (items != n) {
            for (std::size_t i = 0; i < n; ++i) {
                const NodeId child = tree.child_at(node, i);
                const Style& s = tree.style(child);
                if (s.display == Display::None) {
                    hide_child(tree, child, static_cast<uint32_t>(i));
                } else if (s.is_absolutely_positioned()) {
                    Point<float> far = lay_out_absolute_child(tree, child, static_cast<uint32_t>(i), container, box,
                                                              absolute_static_position(cx, s, container),
                                                              cx.style.direction, out.out_of_flow);
                    extent_x = std::max(extent_x, far.x);
                    extent_y = std::max(extent_y, far.y);
                }
            }
        }
    }
    out.size = container;
    out.content_size = {extent_x, extent_y};
    out.first_baselines.y = first_baseline;
    out.baselines_left_out = baseline_from.has_value();
    return out;
}

// The size request a column's short paths ask of each item, as `FlexContext::measure` asks for
// an item's base size, but for the room across, which each path writes by item.
LayoutInput column_base_request(const FlexContext& cx) {
    LayoutInput in;
    in.run_mode = RunMode::ComputeSize;
    in.axis = RequestedAxis::Vertical;
    in.parent_size.width = cx.inner.width;
    in.parent_size.height = cx.inner.height;
    in.available_space.height = AvailableSpace::max_content();
    return in;
}

// The size of a column asked its width in an intrinsic room (max-content or min-content), its
// height free, when no item has a size, a limit or a ratio of its own: each item keeps the height
// its content gives it, so the column is the sum of the heights and the widest item, with no run of
// the algorithm over items it keeps. One measurement of a leaf gives both its height and its width;
// an item with children is measured across at its height, as the pass measures it. The floats are
// those the full pass computes, in its order. False, with nothing written, when anything of the
// column or of an item asks for more (the pass then runs in full; the items measured by then only
// filled their caches).
bool size_column_across(FlexContext& cx, std::size_t children, LayoutOutput& out) {
    const BoxModel& box = cx.box;
    const AvailableSpace room_main = cx.room_main(), room_cross = cx.room_cross();
    if (cx.inner.width || cx.inner.height || room_cross.is_definite() ||
        room_main.kind == AvailableKind::MinContent)
        return false;
    // By item: its outer main size (for the offset of the first along the column), and its size
    // across, NaN for an item with children until it is measured across.
    // Plain values with no initialisers: only the first `n` are written and read.
    struct Across {
        NodeId node;
        float outer, main, cross, margin_cross, padding_border, min;
        bool has_min;
    };
    Across items[APART_FROM];
    float inner_main = 0, largest = 0;
    std::size_t n = 0;
    int autos = 0;
    float first_margin_start = 0, first_main = 0;
    bool first_auto_start = false;
    const Style* last_style = nullptr;
    BoxModel item_box;
    // The room across is the column's less the margins, written by item.
    LayoutInput in = column_base_request(cx);
    for (std::size_t i = 0; i < children; ++i) {
        const NodeId child = cx.tree.child_at(cx.node, i);
        const Style& s = cx.tree.style(child);
        // Neither is an item, and a size request places neither.
        if (s.display == Display::None || s.is_absolutely_positioned()) continue;
        if (s.order() != 0 || !s.flex_basis.is_auto() || has_width_keyword(s) || has_height_keyword(s))
            return false;
        const bool leaf = cx.tree.child_count(child) == 0;
        if (&s != last_style) {
            item_box = resolve_box(s, cx.inner);
            last_style = &s;
        }
        const BoxModel& b = item_box;
        // A zero minimum limits nothing here (a border box is never narrower), but the leaf is
        // asked under content sizing for it, as the pass asks it.
        auto none = [](const OptF& v) { return !v || *v == 0.0f; };
        if (b.size.width || b.size.height || !none(b.min_size.width) || !none(b.min_size.height) ||
            b.max_size.width || b.max_size.height || b.aspect_ratio)
            return false;
        const bool own_limits = b.min_size.width || b.min_size.height;
        Line<float> mm{b.margin.top, b.margin.bottom}, cm{b.margin.left, b.margin.right};
        Line<bool> am{b.margin_auto.top, b.margin_auto.bottom};
        if (cx.main_reverse) std::swap(mm.start, mm.end), std::swap(am.start, am.end);
        if (cx.cross_reverse) std::swap(cm.start, cm.end);
        const float margin_main = mm.start + mm.end, margin_cross = cm.start + cm.end;
        in.sizing_mode = own_limits ? SizingMode::ContentSize : SizingMode::InherentSize;
        in.available_space.width = room_cross.minus(margin_cross);
        const LayoutOutput o = cx.tree.compute_child_layout(child, in);
        // Base and hypothetical sizes as `size_flex_item` finds them: no maximum, the minimum zero
        // (an automatic one is not needed under a max-content basis).
        const float pb_main = b.padding_border.height;
        const float flex_basis = std::max(o.size.height, pb_main);
        const float hypothetical = std::max({flex_basis, b.min_size.height.value_or(0.0f), pb_main});
        // Asked across at that size in the same room, a leaf answers what it measured.
        if (!same_bits(hypothetical, flex_basis) || (leaf && std::isnan(o.size.width))) return false;
        const float item_outer = hypothetical + margin_main;
        items[n] = {child, item_outer, hypothetical,
                    leaf ? b.clamp(AbsoluteAxis::Horizontal, o.size.width) : std::numeric_limits<float>::quiet_NaN(),
                    margin_cross, b.padding_border.width, b.min_size.width.value_or(0.0f),
                    b.min_size.width.has_value()};
        inner_main += item_outer + (n > 0 ? cx.main_gap : 0.0f);
        autos += am.start + am.end;
        if (n == 0) {
            first_margin_start = mm.start, first_main = hypothetical;
            first_auto_start = am.start;
        }
        ++n;
    }
    const float pb_main = box.padding_border.height, pb_cross = box.padding_border.width;
    inner_main = box.clamp(AbsoluteAxis::Vertical, inner_main + pb_main) - pb_main;
    if (!std::isfinite(inner_main)) return false;
    if (n > 0) {
        // The flexible lengths leave every item at its hypothetical size only when nothing is free:
        // the used space is summed from the gaps, as there.
        float gaps_used = cx.main_gap * static_cast<float>(n - 1);
        for (std::size_t i = 0; i < n; ++i) gaps_used += items[i].outer;
        if (gaps_used != inner_main) return false;
    }
    // Items with children across, at their heights, in the column's content box of that height.
    for (std::size_t i = 0; i < n; ++i) {
        Across& it = items[i];
        if (std::isnan(it.cross)) {
            LayoutInput at_height;
            at_height.run_mode = RunMode::ComputeSize;
            at_height.sizing_mode = SizingMode::InherentSize;
            at_height.axis = RequestedAxis::Vertical;
            at_height.known_dimensions.height = it.main;
            at_height.parent_size.width = cx.inner.width;
            at_height.parent_size.height = inner_main;
            at_height.available_space.width = room_cross.minus(it.margin_cross);
            at_height.available_space.height = AvailableSpace::definite(it.main);
            const float measured = cx.tree.compute_child_layout(it.node, at_height).size.width;
            it.cross = std::max(clamp_size(measured, it.has_min ? OptF(it.min) : std::nullopt, std::nullopt),
                                it.padding_border);
        }
        largest = std::max(largest, it.cross + it.margin_cross);
    }
    // The one line's size across, and the sum over lines, as the pass takes them (no baselines).
    float line_cross = std::max(largest, 0.0f);
    line_cross = box.clamp(AbsoluteAxis::Horizontal, line_cross + pb_cross) - pb_cross;
    const float lines_cross = 0.0f + (line_cross + 0.0f);
    const float inner_cross = std::max(0.0f, box.clamp(AbsoluteAxis::Horizontal, lines_cross + pb_cross) - pb_cross);
    out.size = {inner_cross + box.padding_border.width, inner_main + box.padding_border.height};
    out.content_size = out.size;
    if (n > 0) {
        // The first item's bottom is the column's baseline: where justify-content puts it.
        float free = inner_main - cx.main_gap * static_cast<float>(n - 1);
        for (std::size_t i = 0; i < n; ++i) free -= items[i].outer;
        float margin_start = first_margin_start;
        if (free > 0 && autos > 0) {
            const float each = free / static_cast<float>(autos);
            if (first_auto_start) margin_start = each;
            free = 0;
        }
        float start, between;
        distribute_space(cx.style.justify_content.value_or(ContentAlignment::Normal), free, n,
                         cx.style.flex_direction == FlexDirection::ColumnReverse, start, between);
        float pos = start;
        pos += margin_start;
        const float main = pos;
        const float pmain = cx.main_reverse ? inner_main - main - first_main : main;
        // A first item with children gives its baseline from its own layout, which a size
        // request that leaves the baselines out does not ask for.
        if (cx.tree.child_count(items[0].node) > 0)
            out.baselines_left_out = true;
        else
            out.first_baselines.y = (box.border.top + box.padding.top + pmain) + first_main;
    }
    return true;
}

// Whether a size request of a column told that its layout follows (see `LayoutInput::layout_follows`)
// may perform that layout once its height is known: asked its height at a known width, inherently
// sized, with nothing of it or of its items depending on its height (no percentage, no size along it
// that names the content), every child an item, on one line, and a few of them.
bool performs_ahead(const FlexContext& cx, const LayoutInput& input, std::size_t children, bool out_of_flow,
                    bool recalled) {
    if (cx.is_row || cx.wrap || recalled || out_of_flow || children == 0 || children >= APART_FROM ||
        cx.items.size() != children || !cx.inner_cross() || input.axis == RequestedAxis::Both ||
        input.sizing_mode != SizingMode::InherentSize || input.vertical_margins_are_collapsible.start ||
        input.vertical_margins_are_collapsible.end || cx.room_main().kind == AvailableKind::MinContent ||
        has_width_keyword(cx.style) || has_height_keyword(cx.style) || !free_of_main(cx, cx.style))
        return false;
    for (const Style* last = nullptr; const FlexItem& i : cx.items) {
        if (i.style == last) continue;
        last = i.style;
        if (last->order() != 0 || !free_of_main(cx, *last)) return false;
    }
    return true;
}

// A column's layout performed ahead (`performs_ahead`): kept as the answer to the layout request to
// come, which asks at the sizes it was performed at; the size request is answered as it would have
// been without it (its content no larger than its box, and the first item's baseline left out when
// that item has children).
[[gnu::noinline]] LayoutOutput kept_ahead(FlexContext& cx, const LayoutInput& performed, const LayoutOutput& out,
                                          bool first_baseline_left_out) {
    LayoutInput question = performed;
    // Nothing of the column depends on its parent's size: the layout request is asked without it.
    question.parent_size = {};
    cx.tree.cache_store(cx.node, question, out);
    LayoutOutput answer;
    answer.size = out.size;
    answer.content_size = out.size;
    answer.top_margin = out.top_margin;
    answer.bottom_margin = out.bottom_margin;
    answer.margins_can_collapse_through = out.margins_can_collapse_through;
    if (first_baseline_left_out)
        answer.baselines_left_out = true;
    else
        answer.first_baselines = out.first_baselines;
    return answer;
}

void forget_laid_run(LayoutTree& tree, NodeId node);

// A column of plain leaves asked its height at a known width, its layout to follow (see
// `performs_ahead`): each leaf is measured at its stretched width for its height, once, and then
// laid out at that size below those before it, without the item records of the full pass. The
// floats are those the pass computes, in its order, and the layout is kept as it keeps it. False
// when anything of the column or of a leaf asks for more (the pass then runs in full; the leaves
// measured by then only filled their caches).
bool perform_leaves_ahead(FlexContext& cx, const LayoutInput& asked, std::size_t children, LayoutOutput& out) {
    LayoutTree& tree = cx.tree;
    const Style& style = cx.style;
    const BoxModel& box = cx.box;
    if (style.flex_direction != FlexDirection::Column || cx.wrap || cx.cross_reverse || children == 0 ||
        children >= APART_FROM || !cx.inner_cross() || cx.inner_main() || asked.axis == RequestedAxis::Both ||
        asked.sizing_mode != SizingMode::InherentSize || asked.vertical_margins_are_collapsible.start ||
        asked.vertical_margins_are_collapsible.end || cx.room_main().kind == AvailableKind::MinContent ||
        has_width_keyword(style) || has_height_keyword(style) || !free_of_main(cx, style))
        return false;
    struct Leaf {
        NodeId node;
        uint32_t box_at;
        float main;
        const Style* style;
    };
    // Left unset: only the first `children` are written and read.
    Leaf leaves[APART_FROM];
    const float inner_cross = *cx.inner_cross();
    const float pb_main = box.padding_border.height;
    float inner_main = 0;
    const Style* last = nullptr;
    uint32_t box_at = 0;
    cx.boxes.clear();
    // The parts that differ by leaf are written in the walk.
    LayoutInput in = column_base_request(cx);
    for (std::size_t i = 0; i < children; ++i) {
        const NodeId child = tree.child_at(cx.node, i);
        const Style& s = tree.style(child);
        if (tree.child_count(child) != 0 || s.display == Display::None || s.is_absolutely_positioned())
            return false;
        if (&s != last) {
            // Stretched across with nothing of its own along either axis, as `collect_flex_item` and
            // `size_flex_item` find it: measured at the column's width less its margins.
            if (s.order() != 0 || !s.flex_basis.is_auto() || !s.size.width.is_auto() || has_width_keyword(s) ||
                has_height_keyword(s) || !free_of_main(cx, s) ||
                self_alignment(s.align_self, style.align_items, ItemAlignment::Stretch) != ItemAlignment::Stretch)
                return false;
            box_at = static_cast<uint32_t>(cx.boxes.size());
            cx.boxes.push_back(resolve_box(tree, child, cx.inner, cx.room.width));
            const BoxModel& b = cx.boxes.back();
            auto none = [](const OptF& v) { return !v || *v == 0.0f; };
            if (b.size.width || b.size.height || !none(b.min_size.width) || !none(b.min_size.height) ||
                b.max_size.width || b.max_size.height || b.aspect_ratio || b.margin_auto.left ||
                b.margin_auto.right || b.margin_auto.top || b.margin_auto.bottom)
                return false;
            last = &s;
        }
        const BoxModel& b = cx.boxes[box_at];
        const float margin_cross = b.margin.left + b.margin.right;
        in.sizing_mode = b.min_size.width || b.min_size.height ? SizingMode::ContentSize : SizingMode::InherentSize;
        in.known_dimensions.width = b.clamp(AbsoluteAxis::Horizontal, inner_cross - margin_cross);
        in.available_space.width = AvailableSpace::definite(inner_cross - margin_cross);
        in.layout_follows = cx.layout_follows && s.flex_grow == 0 && s.flex_shrink == 0;
        const LayoutOutput o = tree.compute_child_layout(child, in);
        const float item_pb = b.padding_border.height;
        const float flex_basis = std::max(o.size.height, item_pb);
        const bool min_auto = s.min_size.height.is_auto() && !s.is_scroll_container(AbsoluteAxis::Vertical);
        const float lo = min_auto ? 0.0f : b.min_size.height.value_or(0.0f);
        const float main = std::max({clamp_size(flex_basis, std::nullopt, std::nullopt), lo, item_pb});
        leaves[i] = {child, box_at, main, &s};
        inner_main += (main + (b.margin.top + b.margin.bottom)) + (i > 0 ? cx.main_gap : 0.0f);
    }
    inner_main = box.clamp(AbsoluteAxis::Vertical, inner_main + pb_main) - pb_main;
    if (!std::isfinite(inner_main) || !same_bits(std::max(0.0f, (inner_main + pb_main) - pb_main), inner_main))
        return false;
    // Every leaf keeps its size only when nothing is free: the used space summed from the gaps.
    const std::size_t n = children;
    float used = cx.main_gap * static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const BoxModel& b = cx.boxes[leaves[i].box_at];
        used += leaves[i].main + (b.margin.top + b.margin.bottom);
    }
    if (used != inner_main) return false;

    LayoutInput performed = asked;
    performed.known_dimensions.height = inner_main + pb_main;
    performed.run_mode = RunMode::PerformLayout;
    performed.axis = RequestedAxis::Both;
    cx.inner.height = inner_main;
    cx.room.height = AvailableSpace::definite(inner_main);
    if (FlexKept* kept = tree.flex_kept(cx.node, false); kept && kept->sized) {
        const SpareSized::Back let_go(std::move(kept->sized));
    }
    float free = inner_main - cx.main_gap * static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const BoxModel& b = cx.boxes[leaves[i].box_at];
        free -= leaves[i].main + (b.margin.top + b.margin.bottom);
    }
    float start, between;
    distribute_space(style.justify_content.value_or(ContentAlignment::Normal), free, n, false, start, between);
    const Size<float> pb = box.padding_border;
    const Size<float> container{inner_cross + pb.width, inner_main + pb.height};
    const Point<float> origin{box.border.left + box.padding.left, box.border.top + box.padding.top};
    float extent_x = container.width, extent_y = container.height;
    OptF first_baseline;
    float pos = start;
    for (std::size_t i = 0; i < n; ++i) {
        const Leaf& leaf = leaves[i];
        const BoxModel& b = cx.boxes[leaf.box_at];
        pos += b.margin.top;
        const float main = pos;
        pos += leaf.main + b.margin.bottom + cx.main_gap + between;
        // Across, as the pass sums it: the line's offset, then the item's (no alignment offset).
        const float offset = 0;
        const float cross = 0.0f + (offset + b.margin.left);
        const Size<float> item_size{b.clamp(AbsoluteAxis::Horizontal, inner_cross - (b.margin.left + b.margin.right)),
                                    leaf.main};
        Point<float> loc{origin.x + cross, origin.y + main};
        if (i == 0) first_baseline = loc.y + item_size.height;
        // Only a relatively positioned leaf moves; the others add the zero offset as the pass does.
        Point<float> rel{0.0f, 0.0f};
        if (leaf.style->position == Position::Relative) rel = relative_offset(*leaf.style, cx.inner);
        loc.x += rel.x;
        loc.y += rel.y;
        const LayoutOutput o = tree.compute_child_layout(leaf.node, layout_request(item_size, cx.inner, cx.room));
        const Rect<float> used_margin{b.margin.left, b.margin.right, b.margin.top, b.margin.bottom};
        store_child_layout(tree, leaf.node, static_cast<uint32_t>(i), loc, item_size, o.content_size, b, used_margin);
        extent_x = std::max(extent_x, loc.x + item_size.width + used_margin.right + box.padding.right + box.border.right);
        extent_y = std::max(extent_y,
                            loc.y + item_size.height + used_margin.bottom + box.padding.bottom + box.border.bottom);
    }
    out.size = container;
    out.content_size = {extent_x, extent_y};
    out.first_baselines.y = first_baseline;
    forget_laid_run(tree, cx.node);
    out = kept_ahead(cx, performed, out, false);
    return true;
}

// Whether a container that may keep a memo is laid out through it rather than by a running sum
// (see `lay_out_stacked`): on its first pass, and while it has a run of as many children as it has
// (an edit within some rows, or a new order of them, is answered from the run, asking only the rows
// that changed). A list whose children came or left is laid out by the running sum, which costs less
// than recalling its items through a run made again for every question of the pass, each item
// copied twice, and keeps no run; so is one whose run a changed child no longer fits.
// A pass that laid the children out without the memo (whatever their number): no run of it
// describes their layouts, and none may place them as it last did.
void forget_laid_run(LayoutTree& tree, NodeId node) {
    if (FlexMemo* memo = tree.kept_flex_memo(node); memo && memo->runs) memo->runs->last_performed = 0;
}

bool memo_first(FlexContext& cx, bool memo_sized) {
    if (!memo_sized) return false;
    FlexMemo* memo = cx.tree.flex_memo(cx.node);
    if (!memo) return false;
    if (!memo->runs || memo->runs->runs.empty()) return true;
    const std::size_t n = cx.tree.child_count(cx.node);
    return std::any_of(memo->runs->runs.begin(), memo->runs->runs.end(), [&](const FlexRun& r) {
        return r.style == &cx.style && r.children.size() == n;
    });
}

// The start of a pass over many items: the answer of the running sum (`lay_out_stacked`) or of the
// container's memo when either answers the whole pass (true, the answer in `out`), else what the
// memo keeps for the question, in `recall`, made here for a container that may keep a memo
// (`recalled`: the pass starts from the run's items). Out of the pass itself, whose frame every
// level of a deep tree holds: the answers it may hold are large, and most containers keep no memo.
[[gnu::noinline]] bool answered_whole(FlexContext& cx, const LayoutInput& input,
                                      std::unique_ptr<FlexRecall>& recall, bool& recalled,
                                      LayoutOutput& out) {
    LayoutTree& tree = cx.tree;
    const NodeId node = cx.node;
    const bool memo_sized = tree.child_count(node) <= FLEX_MEMO_MOST;
    auto stacked_pass = [&] {
        std::optional<LayoutOutput> stacked = lay_out_stacked(cx, input);
        if (!stacked) return false;
        if (input.run_mode == RunMode::PerformLayout) forget_laid_run(tree, node);
        out = std::move(*stacked);
        return true;
    };
    if (!memo_first(cx, memo_sized) && stacked_pass()) return true;
    if (!memo_sized) return false;
    std::optional<FlexAnswer> answer;
    recall = std::make_unique<FlexRecall>();
    recalled = recall_items(cx, input, *recall, answer);
    if (recall->refused && stacked_pass()) return true;
    if (!answer) return false;
    if (input.run_mode == RunMode::PerformLayout && !answer->laid_out) {
        // One pass over the positions: each child goes where the child in its place went.
        const FlexItem& it = answer->item;
        Line<float> mm{it.margin_main_start, it.margin_main_end},
            cm{it.margin_cross_start, it.margin_cross_end};
        if (cx.main_reverse) std::swap(mm.start, mm.end);
        if (cx.cross_reverse) std::swap(cm.start, cm.end);
        const Rect<float> used = cx.is_row ? Rect<float>{mm.start, mm.end, cm.start, cm.end}
                                           : Rect<float>{cm.start, cm.end, mm.start, mm.end};
        for (std::size_t i = 0; i < answer->placed.size(); ++i)
            store_child_layout(tree, tree.child_at(node, i), static_cast<uint32_t>(i), answer->placed[i],
                               answer->laid.size, answer->laid.content, answer->box, used);
    }
    out = std::move(answer->output);
    return true;
}

}  // namespace

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& original) {
    LayoutInput input = resolve_intrinsic_keywords(tree, node, original);
    const bool follows = input.layout_follows && input.run_mode == RunMode::ComputeSize;
    input.layout_follows = false;
    const Style& style = tree.style(node);
    FlexContext cx{tree, node, style,
                   resolve_box(tree, node, input.parent_size, input.available_space.width, input.sizing_mode),
                   input};
    BorrowedLists lists(cx);
    set_axis(cx);
    const BoxModel& box = cx.box;
    Size<float> pb = box.padding_border;

    LayoutOutput out;
    out.top_margin = CollapsibleMarginSet::from(box.margin.top);
    out.bottom_margin = CollapsibleMarginSet::from(box.margin.bottom);
    Size<OptF> size = known_or_preferred(input, box);
    // A size request whose sizes are all known is answered at once; asking for both axes also asks
    // for the baselines, which need the content.
    if (input.run_mode == RunMode::ComputeSize && size.width && size.height &&
        input.axis != RequestedAxis::Both) {
        out.size = {*size.width, *size.height};
        return out;
    }
    cx.inner = {opt_sub(size.width, pb.width), opt_sub(size.height, pb.height)};
    if (cx.inner.width) cx.inner.width = std::max(0.0f, *cx.inner.width);
    if (cx.inner.height) cx.inner.height = std::max(0.0f, *cx.inner.height);
    cx.room = content_room(input.available_space, box);
    if (cx.inner.width) cx.room.width = AvailableSpace::definite(*cx.inner.width);
    if (cx.inner.height) cx.room.height = AvailableSpace::definite(*cx.inner.height);
    Size<float> gaps{style.gap.width.resolve_or_zero(cx.inner.width),
                     style.gap.height.resolve_or_zero(cx.inner.height)};
    cx.main_gap = along(gaps, cx.main_axis);
    cx.cross_gap = along(gaps, cx.cross_axis);
    bool wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
    FlexDirection d = style.flex_direction;
    bool direction_reversed = d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;

    // A container with many items is laid out again from what its earlier passes found of them when
    // only their order changed; otherwise the items are collected and sized, and kept for next time.
    const std::size_t children = tree.child_count(node);
    const bool memo_sized = children >= APART_FROM && children <= FLEX_MEMO_MOST;
    cx.layout_follows = input.run_mode == RunMode::PerformLayout || (follows && children < APART_FROM);
    std::unique_ptr<FlexRecall> recall;
    bool recalled = false;
    // A column asked only its width in an intrinsic room, of plain leaves: summed without the pass.
    if (!cx.is_row && !cx.wrap && input.run_mode == RunMode::ComputeSize && input.axis != RequestedAxis::Both &&
        !follows && children < APART_FROM && size_column_across(cx, children, out))
        return out;
    if (children >= APART_FROM && answered_whole(cx, input, recall, recalled, out)) return out;
    std::vector<FlexItem> fresh;
    // A performed layout that collects its items hides the hidden children the walk meets: a long
    // list of them (the panels behind their tabs) is walked once. None is an item, and none reaches
    // beyond its own subtree.
    const bool hidden_done = !recalled && input.run_mode == RunMode::PerformLayout;
    bool out_of_flow = true;
    // Whether the layout to follow may be performed in this size request (see `performs_ahead`).
    bool may_ahead = false;
    if (!recalled) {
        cx.boxes.clear();
        cx.shared_style = nullptr;
        // A container of few items laid out after a size request at its size across starts from
        // the items the request found; every child is one of them.
        if (children < APART_FROM && take_sized(cx, input, children)) {
            out_of_flow = false;
        } else {
            // A column of plain leaves whose layout follows is laid out ahead without item records.
            if (follows && perform_leaves_ahead(cx, input, children, out)) return out;
            out_of_flow = collect_flex_items(cx, hidden_done);
            determine_flex_base_sizes(cx);
            may_ahead = follows && !cx.inner_main() && performs_ahead(cx, input, children, out_of_flow, false);
            // A layout performed ahead takes the items from here.
            if (children < APART_FROM && !may_ahead) keep_sized(cx, input, children, out_of_flow);
        }
        // Items put in another order by their `order` are not kept.
        if (memo_sized && std::all_of(cx.items.begin(), cx.items.end(),
                                      [](const FlexItem& i) { return i.style->order() == 0; }))
            fresh = cx.items;
    } else if (recall->reshaped) {
        // Kept as a new run for the children as they are now.
        fresh = cx.items;
    }
    const bool keeping = recalled || !fresh.empty();
    // What each item contributed to the container's main size, kept with the items.
    std::vector<float> contributions;

    // The container's main size: known, else content-based (fit-content along a definite row).
    float pb_main = along(pb, cx.main_axis), pb_cross = along(pb, cx.cross_axis);
    float inner_main;
    if (cx.inner_main()) {
        inner_main = *cx.inner_main();
    } else {
        if (!cx.is_row) {
            inner_main = 0;
            for (std::size_t i = 0; i < cx.items.size(); ++i)
                inner_main += cx.items[i].outer_hypothetical_main() + (i > 0 ? cx.main_gap : 0.0f);
        } else {
            // Items recalled unchanged contribute what they did; the others are measured.
            const std::vector<float>* known =
                recalled && !recall->contributions.empty() ? &recall->contributions : nullptr;
            std::vector<float>* found = keeping ? &contributions : nullptr;
            if (cx.room_main().is_definite())
                inner_main = std::min(intrinsic_main_size(cx, AvailableKind::MaxContent, known, found),
                                      cx.room_main().value);
            else
                inner_main = intrinsic_main_size(cx, cx.room_main().kind, known, found);
        }
        inner_main = box.clamp(cx.main_axis, inner_main + pb_main) - pb_main;
        along(cx.inner, cx.main_axis) = inner_main;
        if (cx.wrap) {
            // Lines break at the container's maximum size when it has no size of its own.
            if (!cx.is_row)
                inner_main = along(box.max_size, cx.main_axis)
                                 ? std::max(0.0f, *along(box.max_size, cx.main_axis) - pb_main)
                                 : INF;
        }
    }

    // A column asked its height at a known width, whose layout follows at that width and the height
    // found: once the height is known, the rest of the pass is the one that layout runs (the items
    // are those it would start from, see `keep_sized`), so it is performed now and kept for it.
    const bool ahead = may_ahead && same_bits(std::max(0.0f, (inner_main + pb_main) - pb_main), inner_main);
    if (ahead) {
        along(input.known_dimensions, cx.main_axis) = inner_main + pb_main;
        input.run_mode = RunMode::PerformLayout;
        input.axis = RequestedAxis::Both;
        along(cx.room, cx.main_axis) = AvailableSpace::definite(inner_main);
        // The layout takes nothing the request kept for it.
        if (FlexKept* kept = tree.flex_kept(node, false); kept && kept->sized) {
            const SpareSized::Back let_go(std::move(kept->sized));
        }
    }

    collect_flex_lines(cx, inner_main);
    if (!std::isfinite(inner_main)) {
        inner_main = 0;
        for (auto& line : cx.lines) {
            float used = 0;
            for (std::size_t i = line.begin; i < line.end; ++i)
                used += cx.items[i].outer_hypothetical_main() + (i > line.begin ? cx.main_gap : 0.0f);
            inner_main = std::max(inner_main, used);
        }
        inner_main = box.clamp(cx.main_axis, inner_main + pb_main) - pb_main;
        along(cx.inner, cx.main_axis) = inner_main;
    }
    for (auto& line : cx.lines) resolve_flexible_lengths(cx, line, inner_main);

    // Hypothetical cross sizes. How each item is measured across is kept with the items; an item
    // recalled unchanged and asked as it was answers as it did, and is not measured again.
    std::vector<FlexRun::Crossed> crossed;
    if (keeping) crossed.resize(cx.items.size());
    const bool recall_crossed = recalled && recall->crosses.size() == cx.items.size();
    for (FlexItem& item : cx.items) {
        const std::size_t item_at = static_cast<std::size_t>(&item - cx.items.data());
        const bool keyworded = cx.cross_axis == AbsoluteAxis::Vertical && has_height_keyword(*item.style);
        if (keyworded) {
            // Height limits that name the content: its height at the width the item now has.
            // Written in a copy of its own: the box it was sized with may be kept in the memo.
            BoxModel own = cx.box_of(item);
            resolve_height_keywords(tree, item.node, own, cx.inner, item.target_main);
            item.box_at = static_cast<uint32_t>(cx.boxes.size());
            cx.boxes.push_back(own);
            if (item.preferred_cross)
                item.preferred_cross = cx.box_of(item).clamp(cx.cross_axis, *item.preferred_cross);
        }
        // A stretched item of a single-line container with a definite cross size takes the line's
        // size whatever its content says, so it is not asked (unless its baseline is needed).
        bool stretched = !cx.wrap && cx.inner_cross() && item.align == ItemAlignment::Stretch &&
                         !item.preferred_cross && !item.auto_cross_start && !item.auto_cross_end;
        // The first item gives the container its baseline, unless it is a leaf: leaves have none.
        // Only a request for both axes asks for the container's baseline before its layout is
        // performed; a performed layout takes it from the item's own performed layout when that
        // is asked as the measurement would be: at the item's preferred cross size, or stretched
        // across a column in the room the measurement would give it.
        const bool gives_baseline = &item == &cx.items.front() && item.align != ItemAlignment::Baseline &&
                                    tree.child_count(item.node) > 0;
        item.baseline_later =
            gives_baseline &&
            (input.run_mode == RunMode::PerformLayout
                 ? item.preferred_cross.has_value() || (stretched && !cx.is_row && laid_as_measured(cx, item))
                 : input.axis != RequestedAxis::Both);
        bool needs_baseline =
            item.align == ItemAlignment::Baseline || (gives_baseline && !item.baseline_later);
        if (stretched && !needs_baseline) {
            item.hypothetical_cross = *cx.inner_cross() - item.margin_cross();
        } else if (item.preferred_cross && !needs_baseline) {
            item.hypothetical_cross = *item.preferred_cross;
        } else if (stretched && !cx.is_row) {
            // Stretched across a column whatever its content says, the item gives its baseline as
            // it is laid out: at the column's width. (In a row the baseline is the one the item has
            // at its content height, as a size request finds it.)
            const float across = cx.box_of(item).clamp(cx.cross_axis, *cx.inner_cross() - item.margin_cross());
            LayoutOutput o = cx.measure(item, item.target_main, across, AvailableSpace::definite(item.target_main),
                                        cx.cross_room_for(item), SizingMode::InherentSize, true);
            item.hypothetical_cross = across;
            item.inner_baseline = o.first_baselines.y;
        } else {
            const AvailableSpace room = cx.cross_room_for(item);
            const FlexRun::Crossed* before =
                recall_crossed && !keyworded ? &recall->crosses[item_at] : nullptr;
            if (before && same_bits(before->main, item.target_main) && same_bits(before->preferred, item.preferred_cross) &&
                same_bits(before->inner, cx.inner) && same_bits(before->room, room) &&
                before->baselines == needs_baseline) {
                item.hypothetical_cross = before->cross;
                item.inner_baseline = before->baseline;
            } else if (!std::isnan(item.content_cross) && !needs_baseline && !keyworded &&
                       !item.preferred_cross && same_bits(item.target_main, item.flex_basis) &&
                       item.content_cross_kind == room.kind) {
                // A plain leaf at the main size its content gave it, in the intrinsic room it was
                // measured in for its base size: that measurement answered this question already.
                item.hypothetical_cross = item.content_cross;
                item.inner_baseline = std::nullopt;
            } else {
                // An item that keeps the size it is measured at is told that its layout follows.
                const bool keeps = item.align != ItemAlignment::Stretch && !needs_baseline && cx.layout_follows;
                LayoutOutput o = cx.measure(item, item.target_main, item.preferred_cross,
                                            AvailableSpace::definite(item.target_main), room, SizingMode::InherentSize,
                                            needs_baseline, keeps);
                item.hypothetical_cross = along(o.size, cx.cross_axis);
                item.inner_baseline = o.first_baselines.y;
            }
            if (!crossed.empty())
                crossed[item_at] = FlexRun::Crossed{item.target_main, item.preferred_cross, cx.inner, room,
                                                    needs_baseline, item.hypothetical_cross, item.inner_baseline};
        }
        item.hypothetical_cross = cx.box_of(item).clamp(cx.cross_axis, item.hypothetical_cross);
        item.baseline = item.margin_cross_start + item.inner_baseline.value_or(item.hypothetical_cross);
    }

    // Cross sizes of the lines.
    for (auto& line : cx.lines) {
        if (!cx.wrap && cx.inner_cross()) {
            line.cross_size = *cx.inner_cross();
            for (std::size_t i = line.begin; i < line.end; ++i)
                if (cx.items[i].align == ItemAlignment::Baseline)
                    line.max_baseline = std::max(line.max_baseline, cx.items[i].baseline);
            continue;
        }
        float largest = 0, ascent = 0, descent = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& it = cx.items[i];
            float outer = it.hypothetical_cross + it.margin_cross();
            if (it.align == ItemAlignment::Baseline && !it.auto_cross_start && !it.auto_cross_end) {
                ascent = std::max(ascent, it.baseline);
                descent = std::max(descent, outer - it.baseline);
            } else {
                largest = std::max(largest, outer);
            }
        }
        line.max_baseline = ascent;
        line.cross_size = std::max(largest, ascent + descent);
        if (!cx.wrap) line.cross_size = box.clamp(cx.cross_axis, line.cross_size + pb_cross) - pb_cross;
    }
    float lines_cross = 0;
    for (std::size_t i = 0; i < cx.lines.size(); ++i)
        lines_cross += cx.lines[i].cross_size + (i > 0 ? cx.cross_gap : 0.0f);
    const bool cross_from_items = !cx.inner_cross();
    if (!cx.inner_cross()) {
        along(cx.inner, cx.cross_axis) =
            std::max(0.0f, box.clamp(cx.cross_axis, lines_cross + pb_cross) - pb_cross);
    }
    float inner_cross = *cx.inner_cross();

    // align-content: stretch gives the free cross space to the lines.
    ContentAlignment align_content = style.align_content.value_or(ContentAlignment::Normal);
    float cross_free = inner_cross - lines_cross;
    if (cx.wrap && cross_free > 0 &&
        (align_content == ContentAlignment::Normal || align_content == ContentAlignment::Stretch)) {
        for (auto& line : cx.lines) line.cross_size += cross_free / static_cast<float>(cx.lines.size());
        cross_free = 0;
    }

    // Used cross sizes: stretched items fill their line.
    for (auto& line : cx.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = cx.items[i];
            it.target_cross = it.hypothetical_cross;
            if (it.align == ItemAlignment::Stretch && !it.preferred_cross && !it.auto_cross_start &&
                !it.auto_cross_end)
                it.target_cross = cx.box_of(it).clamp(cx.cross_axis, line.cross_size - it.margin_cross());
        }
    }

    // Main-axis alignment.
    ContentAlignment justify = style.justify_content.value_or(ContentAlignment::Normal);
    for (auto& line : cx.lines) {
        std::size_t n = line.end - line.begin;
        float free = inner_main - cx.main_gap * static_cast<float>(n > 0 ? n - 1 : 0);
        int autos = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            free -= cx.items[i].outer_target_main();
            autos += cx.items[i].auto_main_start + cx.items[i].auto_main_end;
        }
        if (free > 0 && autos > 0) {
            float each = free / static_cast<float>(autos);
            for (std::size_t i = line.begin; i < line.end; ++i) {
                FlexItem& it = cx.items[i];
                if (it.auto_main_start) it.margin_main_start = each;
                if (it.auto_main_end) it.margin_main_end = each;
            }
            free = 0;
        }
        float start, between;
        distribute_space(justify, free, n, direction_reversed, start, between);
        float pos = start;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = cx.items[i];
            pos += it.margin_main_start;
            it.main_offset = pos;
            pos += it.target_main + it.margin_main_end + cx.main_gap + between;
        }
    }

    // Cross-axis alignment of items in their lines.
    for (auto& line : cx.lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = cx.items[i];
            float free = line.cross_size - it.outer_target_cross();
            float offset = 0;
            if (it.auto_cross_start || it.auto_cross_end) {
                if (free > 0) {
                    if (it.auto_cross_start && it.auto_cross_end)
                        it.margin_cross_start = free / 2, it.margin_cross_end = free / 2;
                    else if (it.auto_cross_start)
                        it.margin_cross_start = free;
                    else
                        it.margin_cross_end = free;
                }
            } else {
                switch (it.align) {
                case ItemAlignment::Normal:
                case ItemAlignment::Stretch:
                case ItemAlignment::FlexStart: break;
                case ItemAlignment::Start:
                case ItemAlignment::SelfStart: offset = wrap_reverse ? free : 0; break;
                case ItemAlignment::End:
                case ItemAlignment::SelfEnd: offset = wrap_reverse ? 0 : free; break;
                case ItemAlignment::FlexEnd: offset = free; break;
                case ItemAlignment::Center: offset = free / 2; break;
                case ItemAlignment::Baseline: offset = line.max_baseline - it.baseline; break;
                }
            }
            it.cross_offset = offset + it.margin_cross_start;
        }
    }

    // align-content: place the lines.
    {
        float start = 0, between = 0;
        if (cx.wrap)
            distribute_space(align_content, cross_free, cx.lines.size(), wrap_reverse, start, between);
        float pos = start;
        for (auto& line : cx.lines) {
            line.cross_offset = pos;
            pos += line.cross_size + cx.cross_gap + between;
        }
    }

    Size<float> container{*cx.inner.width + pb.width, *cx.inner.height + pb.height};
    Point<float> origin{box.border.left + box.padding.left, box.border.top + box.padding.top};
    float extent_x = container.width, extent_y = container.height;
    OptF first_baseline;
    // The item whose performed layout gives the container's first baseline, with its top.
    const FlexItem* baseline_from = nullptr;
    float baseline_top = 0;
    // Where the first item began when its measured baseline gave the container's.
    OptF first_top;
    bool perform = input.run_mode == RunMode::PerformLayout;
    // Where an item's border box goes and how large it is, in the container's border box.
    auto place = [&](const FlexLine& line, const FlexItem& it, Point<float>& loc, Size<float>& item_size) {
        float main = it.main_offset, cross = line.cross_offset + it.cross_offset;
        float pmain = cx.main_reverse ? inner_main - main - it.target_main : main;
        float pcross = cx.cross_reverse ? inner_cross - cross - it.target_cross : cross;
        item_size = cx.is_row ? Size<float>{it.target_main, it.target_cross}
                              : Size<float>{it.target_cross, it.target_main};
        loc = cx.is_row ? Point<float>{origin.x + pmain, origin.y + pcross}
                        : Point<float>{origin.x + pcross, origin.y + pmain};
    };
    // The item's margins, back from flex-relative to physical.
    auto used_margins = [&](const FlexItem& it) {
        Line<float> mm{it.margin_main_start, it.margin_main_end}, cm{it.margin_cross_start, it.margin_cross_end};
        if (cx.main_reverse) std::swap(mm.start, mm.end);
        if (cx.cross_reverse) std::swap(cm.start, cm.end);
        return cx.is_row ? Rect<float>{mm.start, mm.end, cm.start, cm.end}
                         : Rect<float>{cm.start, cm.end, mm.start, mm.end};
    };
    // Moves a placed item by its relative offset, where a performed layout puts it.
    auto offset = [&](const FlexItem& it, Point<float>& loc) {
        Point<float> rel = relative_offset(*it.style, cx.inner);
        loc.x += rel.x;
        loc.y += rel.y;
    };
    // How each item is laid out this time, kept in the memo.
    std::vector<FlexRun::Laid> laid;
    std::vector<Point<float>> placed;
    if (keeping && perform) {
        laid.resize(cx.items.size());
        placed.resize(cx.items.size());
    }
    // A recalled item laid out last time at the same size in the same room answers as it did then:
    // nothing of it changed since, or the memo would have been dropped. Its subtree is still that
    // layout's only while no pass of another question laid the children out since.
    const bool same_room = recalled && recall->holds_layouts && same_bits(recall->laid_inner, cx.inner) &&
                           same_bits(recall->laid_room, cx.room);
    // Lays the item out at its place and size and stores its layout; what it reaches is its own.
    auto lay_out = [&](const FlexItem& it, std::size_t index, Point<float> loc, Size<float> item_size) {
        Size<float> content;
        OptF baseline;
        const FlexRun::Laid* before = same_room ? &recall->laid[index] : nullptr;
        if (before && before->held && same_bits(before->size, item_size)) {
            content = before->content;
            baseline = before->baseline;
        } else {
            LayoutOutput o = tree.compute_child_layout(it.node, layout_request(item_size, cx.inner, cx.room));
            content = o.content_size;
            baseline = o.first_baselines.y;
        }
        if (!laid.empty()) {
            laid[index] = FlexRun::Laid{item_size, content, baseline, true};
            placed[index] = loc;
        }
        store_child_layout(tree, it.node, it.order, loc, item_size, content, cx.box_of(it), used_margins(it));
        return baseline;
    };
    // Many items are laid out first, as work the tree may spread; the loop below then only places
    // them. Of what their layouts give, only the first item's baseline is kept: no other item can
    // give the container's baseline from its performed layout.
    const bool apart = perform && cx.items.size() >= APART_FROM;
    OptF apart_baseline;
    if (apart) {
        const FlexItem* first = &cx.items.front();
        auto range = [&](std::size_t begin, std::size_t end) {
            // The first line that ends past `begin`.
            std::size_t li = static_cast<std::size_t>(
                std::upper_bound(cx.lines.begin(), cx.lines.end(), begin,
                                 [](std::size_t i, const FlexLine& line) { return i < line.end; }) -
                cx.lines.begin());
            for (std::size_t i = begin; i < end; ++i) {
                while (i >= cx.lines[li].end) ++li;
                const FlexItem& it = cx.items[i];
                Point<float> loc;
                Size<float> item_size;
                place(cx.lines[li], it, loc, item_size);
                offset(it, loc);
                const OptF baseline = lay_out(it, i, loc, item_size);
                if (&it == first) apart_baseline = baseline;
            }
        };
        for_each_apart(tree, cx.items.size(), range);
    }
    for (std::size_t li = 0; li < cx.lines.size(); ++li) {
        const FlexLine& line = cx.lines[li];
        for (std::size_t i = line.begin; i < line.end; ++i) {
            FlexItem& it = cx.items[i];
            Point<float> loc;
            Size<float> item_size;
            place(line, it, loc, item_size);
            if (li == 0 && !first_baseline && (i == line.begin || it.align == ItemAlignment::Baseline)) {
                // The first line's baseline comes from its first baseline-aligned item, else its first item.
                bool any_baseline = false;
                for (std::size_t j = line.begin; j < line.end; ++j)
                    any_baseline |= cx.items[j].align == ItemAlignment::Baseline;
                if ((!any_baseline || it.align == ItemAlignment::Baseline) && it.baseline_later) {
                    baseline_from = &it;
                    baseline_top = loc.y;
                    // Laid out stretched, the first item is measured where it is when a kept run
                    // answers, as it was before its layout gave the baseline.
                    if (perform && i == 0 && !it.preferred_cross) first_top = loc.y;
                } else if (!any_baseline || it.align == ItemAlignment::Baseline) {
                    first_baseline = loc.y + it.inner_baseline.value_or(item_size.height);
                    if (i == 0) first_top = loc.y;
                }
            }
            if (!perform) continue;
            offset(it, loc);
            const OptF laid_baseline = apart ? apart_baseline : lay_out(it, i, loc, item_size);
            if (baseline_from == &it) {
                // Laid out at the size it would have been measured at, the item's layout carries the
                // baseline the measurement would have given; otherwise it is measured for it now.
                // (A stretched item takes it later only when its layout is asked as it would be.)
                const float cross_size = cx.is_row ? item_size.height : item_size.width;
                OptF inner = !it.preferred_cross || cross_size == *it.preferred_cross
                                 ? laid_baseline
                                 : cx.measure(it, it.target_main, it.preferred_cross,
                                              AvailableSpace::definite(it.target_main), cx.cross_room_for(it),
                                              SizingMode::InherentSize, true)
                                       .first_baselines.y;
                first_baseline = baseline_top + inner.value_or(item_size.height);
                baseline_from = nullptr;
            }
            const Rect<float> used = used_margins(it);
            extent_x = std::max(extent_x,
                                loc.x + item_size.width + used.right + box.padding.right + box.border.right);
            extent_y = std::max(
                extent_y, loc.y + item_size.height + used.bottom + box.padding.bottom + box.border.bottom);
        }
    }

    // Children that are no items (hidden or absolutely positioned) are laid out now; when every
    // child is an item there are none.
    if (perform && cx.items.size() != tree.child_count(node) && out_of_flow) {
        std::size_t n = tree.child_count(node);
        for (std::size_t i = 0; i < n; ++i) {
            NodeId child = tree.child_at(node, i);
            const Style& s = tree.style(child);
            if (s.display == Display::None) {
                if (!hidden_done) hide_child(tree, child, static_cast<uint32_t>(i));
            } else if (s.is_absolutely_positioned()) {
                Point<float> far = lay_out_absolute_child(tree, child, static_cast<uint32_t>(i), container,
                                                          box, absolute_static_position(cx, s, container),
                                                          style.direction, out.out_of_flow);
                extent_x = std::max(extent_x, far.x);
                extent_y = std::max(extent_y, far.y);
            }
        }
    }

    out.size = container;
    out.content_size = {extent_x, extent_y};
    out.first_baselines.y = first_baseline;
    // Only a size request that does not ask for baselines ends with the item still pending.
    out.baselines_left_out = baseline_from != nullptr;
    if (keeping) {
        keep_items(cx, input, recalled ? recall.get() : nullptr, fresh, laid, placed, out, first_top,
                   cross_from_items, contributions, crossed);
    } else if (perform) {
        // A layout performed ahead too: a run kept while the column was longer no longer places
        // its children as they are laid out now.
        forget_laid_run(tree, node);
    }
    if (ahead) {
        const FlexItem& first = cx.items.front();
        return kept_ahead(cx, input, out,
                          tree.child_count(first.node) > 0 && first.align != ItemAlignment::Baseline);
    }
    // A size request that told its items their layouts follow may have had some performed for its
    // own layout to come: a layout it stored before is not taken for that one.
    if (follows && cx.layout_follows) tree.cache_drop_layout(node);
    return out;
}

}  // namespace kiv_layout
