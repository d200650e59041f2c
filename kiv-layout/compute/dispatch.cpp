// The standard per-node dispatch, hidden layout, root layout and compute-size runs.
#include "kiv-layout/compute/box_p.h"
#include "kiv-layout/compute/common.h"
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/tree/stack_room.h"

#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv_layout {

using namespace detail;

namespace {
LayoutOutput dispatch_by_display(LayoutTree& tree, NodeId node, const Style& style, const LayoutInput& input);
}  // namespace

LayoutOutput LayoutTree::measure_leaf(NodeId node, const LayoutInput& input) {
    // Without content of its own a leaf is as large as its known sizes (or nothing).
    return compute_leaf_layout(style(node), input, [](Size<OptF> known, Size<AvailableSpace>) {
        return Size<float>{known.width.value_or(0.0f), known.height.value_or(0.0f)};
    });
}

void LayoutTree::set_grid_detail(NodeId, const GridDetail&) {}

void LayoutTree::cache_drop_layout(NodeId node) { cache_clear(node); }

void LayoutTree::for_each_apart(std::size_t count, ApartBody body) { body(0, count); }

FlexMemo* LayoutTree::flex_memo(NodeId) { return nullptr; }
FlexMemo* LayoutTree::kept_flex_memo(NodeId node) { return flex_memo(node); }
FlexKept* LayoutTree::flex_kept(NodeId, bool) { return nullptr; }

namespace {

// Tested without early exits: most styles hold no percentage, so every length is looked at anyway,
// and a straight run of comparisons beats one branch per length.
// (1 for a percentage, 0 otherwise, combined with `|`.)
unsigned percent(const Length& l) { return l.kind == LengthKind::Percent ? 1u : 0u; }
unsigned percent(const Rect<Length>& r) {
    return percent(r.left) | percent(r.right) | percent(r.top) | percent(r.bottom);
}
unsigned percent(const Size<Length>& s) { return percent(s.width) | percent(s.height); }

// The lengths a box's own percentages can sit in, short of the rare ones (maximum sizes, insets),
// lie side by side in the style: from the flex basis through the sizes, minimums, margins,
// paddings and borders to the gaps.
constexpr std::size_t INLINE_LENGTHS = 19;
static_assert(offsetof(Style, size) == offsetof(Style, flex_basis) + sizeof(Length) &&
              offsetof(Style, min_size) == offsetof(Style, size) + 2 * sizeof(Length) &&
              offsetof(Style, margin) == offsetof(Style, min_size) + 2 * sizeof(Length) &&
              offsetof(Style, padding) == offsetof(Style, margin) + 4 * sizeof(Length) &&
              offsetof(Style, border) == offsetof(Style, padding) + 4 * sizeof(Length) &&
              offsetof(Style, gap) == offsetof(Style, border) + 4 * sizeof(Length) &&
              offsetof(Style, gap) + 2 * sizeof(Length) - offsetof(Style, flex_basis) ==
                  INLINE_LENGTHS * sizeof(Length) &&
              sizeof(Length) == 8 && offsetof(Length, kind) == 0 && sizeof(LengthKind) == 1);

// Whether any of those lengths is a percentage. Every request asks it, so the kinds are compared
// two lengths at a time: the kind bytes sit at the start of each half of a 16-byte load (the bytes
// after a kind are padding and are left out of the answer). The last load overlaps the one before.
bool inline_percent(const Style& style) {
#if defined(__SSE2__)
    const auto* first = reinterpret_cast<const unsigned char*>(&style) + offsetof(Style, flex_basis);
    const __m128i pct = _mm_set1_epi8(static_cast<char>(LengthKind::Percent));
    __m128i any = _mm_setzero_si128();
    for (std::size_t at = 0; at + 2 <= INLINE_LENGTHS; at += 2)
        any = _mm_or_si128(any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + at * 8)), pct));
    any = _mm_or_si128(any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                first + (INLINE_LENGTHS - 2) * sizeof(Length))),
                                            pct));
    return (_mm_movemask_epi8(any) & 0x0101) != 0;
#else
    return (percent(style.size) | percent(style.min_size) | percent(style.margin) | percent(style.padding) |
            percent(style.border) | percent(style.flex_basis) | percent(style.gap)) != 0;
#endif
}

// An amount copied as its flag and its value: written so by the caller just before, the two read
// back as one unit would wait for both writes to land.
void copy_amount(std::optional<float>& to, const std::optional<float>& from) {
    if (from.has_value()) to.emplace(*from);
}

}  // namespace

LayoutInput normalize_input(const Style& style, const LayoutInput& input) {
    // The parent size only resolves the box's own percentages.
    bool parent = input.parent_size.width || input.parent_size.height;
    if (parent) {
        parent = inline_percent(style) ||
                 (style.extras.allocated() && (percent(style.max_size()) || percent(style.inset())));
    }
    // One object returned on every path, made where the caller wants it: a copy made here and
    // handed back would read in whole units what was just written in parts. The input itself is
    // copied a field at a time for the same reason: its caller mostly wrote it so.
    LayoutInput out;
    out.run_mode = input.run_mode;
    out.sizing_mode = input.sizing_mode;
    out.axis = input.axis;
    copy_amount(out.known_dimensions.width, input.known_dimensions.width);
    copy_amount(out.known_dimensions.height, input.known_dimensions.height);
    if (parent) {
        copy_amount(out.parent_size.width, input.parent_size.width);
        copy_amount(out.parent_size.height, input.parent_size.height);
    }
    out.available_space.width.kind = input.available_space.width.kind;
    out.available_space.width.value = input.available_space.width.value;
    out.available_space.height.kind = input.available_space.height.kind;
    out.available_space.height.value = input.available_space.height.value;
    out.vertical_margins_are_collapsible.start = input.vertical_margins_are_collapsible.start;
    out.vertical_margins_are_collapsible.end = input.vertical_margins_are_collapsible.end;
    out.layout_follows = input.layout_follows;
    return out;
}

namespace {

// Whether a size question to the node gets the same answer with the definite room along its height
// left out: a flex column that does not wrap sizes itself from its items' sizes, which it measures
// in rooms of its own choosing, and only a min-content constraint along the column changes those.
// A row asks its columns once before it knows its height and again after; with the room left out
// the second round meets the first round's answers in the columns' caches.
bool sized_whatever_the_room_down(LayoutTree& tree, NodeId node, const Style& style, const LayoutInput& input) {
    return input.run_mode == RunMode::ComputeSize && input.available_space.height.is_definite() &&
           !input.known_dimensions.height && style.display == Display::Flex &&
           (style.flex_direction == FlexDirection::Column || style.flex_direction == FlexDirection::ColumnReverse) &&
           style.flex_wrap == FlexWrap::NoWrap && tree.child_count(node) > 0;
}

}  // namespace

LayoutOutput dispatch_layout(LayoutTree& tree, NodeId node, const LayoutInput& original) {
    // Each level of the tree lays out the next through here: a deep tree goes on with fresh stack room.
    if (original.run_mode == RunMode::PerformHiddenLayout)
        return with_stack_room([&] { return compute_hidden_layout(tree, node, original); });
    const Style& style = tree.style(node);
    LayoutInput input = normalize_input(style, original);
    if (sized_whatever_the_room_down(tree, node, style, input))
        input.available_space.height = AvailableSpace::max_content();
    if (auto cached = tree.cache_get(node, input)) return std::move(*cached);
    LayoutOutput out = with_stack_room([&] { return dispatch_by_display(tree, node, style, input); });
    if (style.display == Display::None) return out;
    tree.cache_store(node, input, out);
    return out;
}

namespace {

LayoutOutput dispatch_by_display(LayoutTree& tree, NodeId node, const Style& style, const LayoutInput& input) {
    bool leaf = tree.child_count(node) == 0;
    LayoutOutput out;
    switch (style.display) {
    case Display::Block:
        out = leaf ? compute_leaf_layout(tree, node, input) : compute_block_layout(tree, node, input);
        break;
    case Display::FlowRoot:
        out = leaf ? compute_leaf_layout(tree, node, input) : compute_flow_root_layout(tree, node, input);
        break;
    case Display::Flex:
        out = leaf ? compute_leaf_layout(tree, node, input) : compute_flexbox_layout(tree, node, input);
        break;
    case Display::Grid:
        out = leaf ? compute_leaf_layout(tree, node, input) : compute_grid_layout(tree, node, input);
        break;
    case Display::None: return compute_hidden_layout(tree, node, input);
    }
    return out;
}

}  // namespace

LayoutOutput compute_hidden_layout(LayoutTree& tree, NodeId node, const LayoutInput&) {
    std::size_t n = tree.child_count(node);
    for (std::size_t i = 0; i < n; ++i) {
        NodeId child = tree.child_at(node, i);
        tree.cache_clear(child);
        hide_child(tree, child, static_cast<uint32_t>(i));
    }
    return {};
}

LayoutOutput compute_leaf_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
    return tree.measure_leaf(node, input);
}

namespace {

// What every leaf path writes last: its size, at least its edges, its content box and whether
// margins collapse through it.
[[gnu::always_inline]] inline void finish_leaf(LayoutOutput& out, const Style& style, const BoxModel& box, float width,
                                               float height, Size<float> content_size) {
    width = std::max(width, box.padding_border.width);
    height = std::max(height, box.padding_border.height);
    out.size = {width, height};
    out.content_size = {content_size.width + box.padding_border.width,
                        content_size.height + box.padding_border.height};
    out.margins_can_collapse_through =
        style.display == Display::Block && height == 0.0f && box.padding_border.height == 0.0f;
}

// A leaf at sizes known on both axes (laid out where its container put it): its own sizes and
// limits decide nothing and its content is not measured, so only its edges are resolved. Apart
// from the general case, whose frame (room for the measurement and the keyword widths) is larger
// than all of this.
[[gnu::noinline]] LayoutOutput leaf_at_known_size(const Style& style, const LayoutInput& input) {
    const BoxModel box = resolve_box_here(style, input.parent_size, SizingMode::ContentSize);
    const float edges_width = box.padding_border.width, edges_height = box.padding_border.height;
    float width = *input.known_dimensions.width, height = *input.known_dimensions.height;
    LayoutOutput out;
    out.top_margin = CollapsibleMarginSet::from(box.margin.top);
    out.bottom_margin = CollapsibleMarginSet::from(box.margin.bottom);
    // A size request learns nothing of the content; a layout gives it the content box.
    Size<float> content_size{0.0f, 0.0f};
    if (input.run_mode != RunMode::ComputeSize) content_size = {width - edges_width, height - edges_height};
    finish_leaf(out, style, box, width, height, content_size);
    return out;
}

// A leaf's box with its width keywords resolved from its content's widths. Out of the measurement
// below: what it takes on the stack (the requests, their answers) would widen every leaf's frame.
[[gnu::noinline]] BoxModel keyworded_leaf_box(const Style& style, const LayoutInput& input, LeafContent& content,
                                              BoxModel box) {
    auto content_width = [&](AvailableSpace constraint) {
        LayoutInput r = size_request({std::nullopt, std::nullopt}, input.parent_size,
                                     {constraint, AvailableSpace::max_content()}, RequestedAxis::Horizontal);
        r.sizing_mode = SizingMode::ContentSize;
        return compute_leaf_layout(style, r, content).size.width;
    };
    resolve_width_keywords(style, box, input.available_space.width, content_width(AvailableSpace::min_content()),
                           content_width(AvailableSpace::max_content()));
    return box;
}

[[gnu::noinline]] LayoutOutput leaf_measured(const Style& style, const LayoutInput& input, LeafContent& content) {
    // The input is read a field at a time, not copied: its caller mostly just wrote it so, and a
    // copy in wider units would wait for those writes to land.
    BoxModel box = resolve_box_here(style, input.parent_size, input.sizing_mode);
    // The width its keywords give a leaf whose width is not known.
    bool keyword_width = false;
    float keyword = 0.0f;
    if (input.sizing_mode == SizingMode::InherentSize && has_width_keyword(style)) [[unlikely]] {
        box = keyworded_leaf_box(style, input, content, box);
        if (!input.known_dimensions.width && box.size.width) {
            keyword_width = true;
            keyword = box.clamp(AbsoluteAxis::Horizontal, *box.size.width);
        }
    }
    // The sizes are worked with as amounts and flags: an optional amount made in parts and then
    // copied whole waits for its parts to land, and a leaf is measured many times a pass.
    // `known_or_preferred`, taken apart.
    bool has_width = input.known_dimensions.width.has_value() || keyword_width,
         has_height = input.known_dimensions.height.has_value();
    float width = keyword_width ? keyword : input.known_dimensions.width.value_or(0.0f),
          height = input.known_dimensions.height.value_or(0.0f);
    if (!has_width && box.size.width) {
        has_width = true;
        width = box.clamp(AbsoluteAxis::Horizontal, *box.size.width);
    }
    if (!has_height && box.size.height) {
        has_height = true;
        height = box.clamp(AbsoluteAxis::Vertical, *box.size.height);
    }
    if (box.aspect_ratio && has_width != has_height) [[unlikely]] {
        const Size<OptF> s = apply_aspect_ratio(
            {has_width ? OptF(width) : std::nullopt, has_height ? OptF(height) : std::nullopt}, box);
        if (!has_width) width = box.clamp(AbsoluteAxis::Horizontal, *s.width);
        if (!has_height) height = box.clamp(AbsoluteAxis::Vertical, *s.height);
        has_width = has_height = true;
    }
    const float edges_width = box.padding_border.width, edges_height = box.padding_border.height;

    LayoutOutput out;
    out.top_margin = CollapsibleMarginSet::from(box.margin.top);
    out.bottom_margin = CollapsibleMarginSet::from(box.margin.bottom);
    Size<float> content_size{0.0f, 0.0f};
    if (!(input.run_mode == RunMode::ComputeSize && has_width && has_height)) {
        Size<AvailableSpace> room = content_room(input.available_space, box);
        if (has_width) room.width = AvailableSpace::definite(std::max(0.0f, width - edges_width));
        if (has_height) room.height = AvailableSpace::definite(std::max(0.0f, height - edges_height));
        if (!(has_width && has_height)) {
            Size<OptF> known_content;
            if (has_width) known_content.width.emplace(width - edges_width);
            if (has_height) known_content.height.emplace(height - edges_height);
            content_size = content.measure(known_content, room);
            // A width that the limits move away from the content's own is the width the content
            // must fit: text capped by a maximum wraps at it, and its height is measured there.
            if (!has_width && !has_height) {
                float clamped = box.clamp(AbsoluteAxis::Horizontal, content_size.width + edges_width);
                if (clamped != content_size.width + edges_width) {
                    has_width = true;
                    width = clamped;
                    known_content.width.emplace(std::max(0.0f, clamped - edges_width));
                    room.width = AvailableSpace::definite(*known_content.width);
                    content_size = content.measure(known_content, room);
                }
            }
        } else {
            content_size = {width - edges_width, height - edges_height};
        }
    }
    if (!has_width) width = box.clamp(AbsoluteAxis::Horizontal, content_size.width + edges_width);
    if (!has_height) {
        if (box.aspect_ratio) [[unlikely]] {
            // The width is known by now: the ratio gives the height from it.
            const Size<OptF> s = apply_aspect_ratio({width, std::nullopt}, box);
            height = box.clamp(AbsoluteAxis::Vertical, s.height ? *s.height : content_size.height + edges_height);
        } else {
            height = box.clamp(AbsoluteAxis::Vertical, content_size.height + edges_height);
        }
    }
    finish_leaf(out, style, box, width, height, content_size);
    return out;
}

}  // namespace

LayoutOutput compute_leaf_layout(const Style& style, const LayoutInput& input, LeafContent& content) {
    if (input.known_dimensions.width && input.known_dimensions.height) return leaf_at_known_size(style, input);
    return leaf_measured(style, input, content);
}

namespace {

void lay_out_root(LayoutTree& tree, NodeId root, Size<AvailableSpace> available_space) {
    Size<OptF> parent{available_space.width.definite_value(), available_space.height.definite_value()};
    const Style& style = tree.style(root);
    BoxModel box = resolve_box(tree, root, parent, available_space.width);
    LayoutInput in;
    in.known_dimensions = known_or_preferred(in, box);
    // An auto width fills the room, as a block-level box fills its containing block, within the root's
    // own limits; being known, it is what the children's percentages resolve against.
    if (!in.known_dimensions.width && parent.width && !style.size.width.is_intrinsic())
        in.known_dimensions.width =
            box.clamp(AbsoluteAxis::Horizontal, *parent.width - box.margin_sum(AbsoluteAxis::Horizontal));
    if (has_height_keyword(style) && in.known_dimensions.width) {
        resolve_height_keywords(tree, root, box, parent, *in.known_dimensions.width);
        if (in.known_dimensions.height)
            in.known_dimensions.height = box.clamp(AbsoluteAxis::Vertical, *in.known_dimensions.height);
    }
    in.parent_size = parent;
    in.available_space = available_space;
    LayoutOutput out = tree.compute_child_layout(root, in);
    store_child_layout(tree, root, 0, {box.margin.left, box.margin.top}, out.size, out.content_size, box,
                       box.margin);
}

}  // namespace

tl::expected<void, LayoutError> compute_root_layout(LayoutTree& tree, NodeId root,
                                                    Size<AvailableSpace> available_space) {
    try {
        lay_out_root(tree, root, available_space);
    } catch (const LayoutError& e) {
        return tl::make_unexpected(e);
    }
    return {};
}

tl::expected<LayoutOutput, LayoutError> try_compute_child_layout(LayoutTree& tree, NodeId node,
                                                                 const LayoutInput& input) {
    try {
        return tree.compute_child_layout(node, input);
    } catch (const LayoutError& e) {
        return tl::make_unexpected(e);
    }
}

LayoutOutput compute_size(LayoutTree& tree, NodeId node, Size<std::optional<float>> known_dimensions,
                          Size<std::optional<float>> parent_size, Size<AvailableSpace> available_space,
                          RequestedAxis axis, SizingMode sizing_mode) {
    LayoutInput in = size_request(known_dimensions, parent_size, available_space, axis);
    in.sizing_mode = sizing_mode;
    return tree.compute_child_layout(node, in);
}

}  // namespace kiv_layout
