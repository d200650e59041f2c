#include "kiv-core/core/layout/layout.h"

#include "kiv-core/core/cells/terminal_layout.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/unicode.h"

#include "kiv-layout/compute/compute.h"
#include "kiv-layout/compute/flex_p.h"
#include "kiv-layout/tree/stack_room.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace kiv_core::core {

namespace {

// From this many queued layout boundaries on, they may be laid out side by side.
constexpr std::size_t BOUNDARIES_APART_FROM = 64;

using kiv_layout::AvailableSpace;
using kiv_layout::LayoutInput;
using kiv_layout::LayoutOutput;
using kiv_layout::RunMode;

bool is_row(kiv_layout::FlexDirection d) {
    return d == kiv_layout::FlexDirection::Row || d == kiv_layout::FlexDirection::RowReverse;
}

template <typename T>
T& along(kiv_layout::Size<T>& s, bool horizontal) {
    return horizontal ? s.width : s.height;
}
template <typename T>
T along(const kiv_layout::Size<T>& s, bool horizontal) {
    return horizontal ? s.width : s.height;
}

// A node the character-cell layout hides: a picture no larger than 48 points square.
bool small_graphic(const LayoutNode& n) {
    const auto& size = n.style.get().size;
    return n.cells && n.cells->role.graphic && size.width.kind == kiv_layout::LengthKind::Points &&
           size.height.kind == kiv_layout::LengthKind::Points && size.width.value <= 48.0f &&
           size.height.value <= 48.0f;
}

// Whether a size question to the node gets the same answer with the definite room along its height
// left out, as the layout engine's own dispatcher has it: a flex column that does not wrap sizes
// itself from its items, which it measures in rooms of its own choosing. A row asks its columns once
// before it knows its height and again after; with the room left out the second round meets the
// first round's answers in the columns' caches. A column with a growing item is left alone: the
// growth adjustment (`compute_flex_layout`) reads the definite room. Finding one reads every item's
// style on every question, cache hits included, so a column of many items (a long list, asked few
// questions) is asked as it comes.
bool sized_whatever_the_room_down(const LayoutTree& tree, const LayoutNode& n, const LayoutInput& input) {
    constexpr size_t MOST_ITEMS = 64;
    if (input.run_mode != RunMode::ComputeSize || !input.available_space.height.is_definite() ||
        input.known_dimensions.height || n.children.empty() || n.children.size() > MOST_ITEMS)
        return false;
    const kiv_layout::Style& style = n.style.get();
    if (style.display != kiv_layout::Display::Flex || is_row(style.flex_direction) ||
        style.flex_wrap != kiv_layout::FlexWrap::NoWrap)
        return false;
    // A plain loop: it runs for every question to a column, and the predicate of an algorithm is
    // called out of line.
    for (uint32_t c : n.children)
        if (tree.style(tree.seen(c)).flex_grow > 0.0f) return false;
    return true;
}

// `unrecorded`: the leaf's memo is known to hold no measurement under `input`.
LayoutOutput by_display(View& view, uint32_t index, const LayoutInput& input, bool unrecorded) {
    const kiv_layout::Style& style = view.tree().style(index);
    bool leaf = view.tree().children(index).empty();
    switch (style.display) {
    case kiv_layout::Display::Block:
        return leaf ? view.measure_leaf(index, input, false, unrecorded)
                    : kiv_layout::compute_block_layout(view, index, input);
    case kiv_layout::Display::FlowRoot:
        return leaf ? view.measure_leaf(index, input, false, unrecorded)
                    : kiv_layout::compute_flow_root_layout(view, index, input);
    case kiv_layout::Display::Flex:
        return leaf ? view.measure_leaf(index, input, false, unrecorded)
                    : compute_flex_layout(view, index, input);
    case kiv_layout::Display::Grid:
        return leaf ? view.measure_leaf(index, input, false, unrecorded)
                    : kiv_layout::compute_grid_layout(view, index, input);
    case kiv_layout::Display::None: return kiv_layout::compute_hidden_layout(view, index, input);
    }
    return {};
}

}  // namespace

kiv_layout::LayoutOutput FunctionLeaves::measure(uint32_t index, const kiv_layout::LayoutInput& input,
                                                 LeafContext* context, const kiv_layout::Style& style) {
    if (m_plain) return m_plain(m_on, index, input, context, style);
    if (m_fn) return m_fn(index, input, context, style);
    // Without content a leaf is as large as its style makes it.
    return kiv_layout::compute_leaf_layout(
        style, input, [](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<AvailableSpace>) {
            return kiv_layout::Size<float>{known.width.value_or(0.0f), known.height.value_or(0.0f)};
        });
}

// --- long columns summed again ---

namespace {

// From this many children on, a flex column keeps a record (see `ColumnRecord`).
constexpr std::size_t COLUMN_FROM = 64;
// A longer column keeps none: its record would hold too much beside the engine's own.
constexpr std::size_t COLUMN_MOST = 262144;
// The latest questions a column's record keeps the answers of.
constexpr std::size_t COLUMN_ANSWERS = 4;

bool column_percent(const kiv_layout::Length& l) { return l.kind == kiv_layout::LengthKind::Percent; }
bool column_percent(const kiv_layout::Size<kiv_layout::Length>& s) {
    return column_percent(s.width) || column_percent(s.height);
}
bool column_percent(const kiv_layout::Rect<kiv_layout::Length>& r) {
    return column_percent(r.left) || column_percent(r.right) || column_percent(r.top) ||
           column_percent(r.bottom);
}

// A column the record can answer for: one line from the top, left to right, no size naming its
// content. Its width is checked with the question.
bool summed_column(const kiv_layout::Style& s) {
    using kiv_layout::ContentAlignment;
    if (s.display != kiv_layout::Display::Flex || s.flex_direction != kiv_layout::FlexDirection::Column ||
        s.flex_wrap != kiv_layout::FlexWrap::NoWrap || s.direction == kiv_layout::Direction::Rtl ||
        column_percent(s.gap.height) || kiv_layout::detail::has_width_keyword(s) ||
        kiv_layout::detail::has_height_keyword(s))
        return false;
    switch (s.justify_content.value_or(ContentAlignment::Normal)) {
    case ContentAlignment::Normal:
    case ContentAlignment::FlexStart:
    case ContentAlignment::Start:
    case ContentAlignment::Stretch: return true;
    default: return false;
    }
}

// An item of such a column that keeps the size its content gives (it neither grows nor shrinks),
// stretched across, in its place among the others: whatever the column's height, it is sized and
// placed alike.
bool summed_item(const kiv_layout::Style& column, const kiv_layout::Style& s) {
    const auto auto_margin = [](const kiv_layout::Rect<kiv_layout::Length>& m) {
        return m.left.is_auto() || m.right.is_auto() || m.top.is_auto() || m.bottom.is_auto();
    };
    // A relative offset of none: the item lies where it is placed.
    const bool in_place =
        s.position == kiv_layout::Position::Static ||
        (s.position == kiv_layout::Position::Relative && s.inset().left.is_auto() &&
         s.inset().right.is_auto() && s.inset().top.is_auto() && s.inset().bottom.is_auto());
    if (s.display == kiv_layout::Display::None || !in_place || s.order() != 0 || s.flex_grow != 0.0f ||
        s.flex_shrink != 0.0f || !s.flex_basis.is_auto() || !s.size.width.is_auto() || auto_margin(s.margin))
        return false;
    if (column_percent(s.size) || column_percent(s.min_size) || column_percent(s.max_size()) ||
        column_percent(s.margin) || column_percent(s.padding) || column_percent(s.border) ||
        column_percent(s.gap) || s.size.height.is_intrinsic() || s.min_size.width.is_intrinsic() ||
        s.max_size().width.is_intrinsic() || kiv_layout::detail::has_height_keyword(s))
        return false;
    return kiv_layout::detail::self_alignment(s.align_self, column.align_items,
                                              kiv_layout::ItemAlignment::Stretch) ==
           kiv_layout::ItemAlignment::Stretch;
}

// The column's context for a question, as the engine's flex pass sets it up; none for a column of
// an unknown width.
std::optional<kiv_layout::detail::FlexContext> column_context(View& view, uint32_t index,
                                                              const LayoutInput& input) {
    using namespace kiv_layout::detail;
    const kiv_layout::Style& style = view.tree().style(index);
    FlexContext cx{
        view, index, style,
        resolve_box(view, index, input.parent_size, input.available_space.width, input.sizing_mode), input};
    cx.is_row = false;
    cx.main_axis = kiv_layout::AbsoluteAxis::Vertical;
    cx.cross_axis = kiv_layout::AbsoluteAxis::Horizontal;
    const kiv_layout::Size<float> pb = cx.box.padding_border;
    const kiv_layout::Size<OptF> size = known_or_preferred(input, cx.box);
    cx.inner = {opt_sub(size.width, pb.width), opt_sub(size.height, pb.height)};
    if (cx.inner.width) cx.inner.width = std::max(0.0f, *cx.inner.width);
    if (cx.inner.height) cx.inner.height = std::max(0.0f, *cx.inner.height);
    if (!cx.inner.width) return std::nullopt;
    cx.room = content_room(input.available_space, cx.box);
    cx.room.width = AvailableSpace::definite(*cx.inner.width);
    if (cx.inner.height) cx.room.height = AvailableSpace::definite(*cx.inner.height);
    cx.main_gap = style.gap.height.resolve_or_zero(cx.inner.height);
    return cx;
}

// The column's answer from its items' places, `shape` giving what the places do not (margins,
// baselines): each sum taken as the engine's pass takes it. `placing` writes the places along the
// column. The context learns the column's height, as the engine's pass does.
LayoutOutput summed_answer(kiv_layout::detail::FlexContext& cx, std::vector<ColumnPlace>& places,
                           const LayoutOutput& shape, bool placing) {
    const kiv_layout::detail::BoxModel& box = cx.box;
    const kiv_layout::Size<float> pb = box.padding_border;
    const std::size_t n = places.size();
    const float gap = cx.main_gap;
    float summed = 0;
    for (std::size_t i = 0; i < n; ++i)
        summed += places[i].height + (places[i].lead + places[i].trail) + (i > 0 ? gap : 0.0f);
    float inner_main;
    if (cx.inner_main())
        inner_main = *cx.inner_main();
    else
        inner_main = box.clamp(kiv_layout::AbsoluteAxis::Vertical, summed + pb.height) - pb.height;
    cx.inner.height = inner_main;
    const kiv_layout::Size<float> container{*cx.inner.width + pb.width, inner_main + pb.height};
    LayoutOutput out = shape;
    out.size = container;
    out.content_size = container;
    if (!placing) return out;
    const float top = box.border.top + box.padding.top;
    float pos = 0, extent_x = container.width, extent_y = container.height;
    for (ColumnPlace& p : places) {
        pos += p.lead;
        p.y = (top + pos) + 0.0f;
        pos += p.height + p.trail + gap + 0.0f;
        extent_x = std::max(extent_x, p.x + p.width + p.right + box.padding.right + box.border.right);
        extent_y = std::max(extent_y, p.y + p.height + p.trail + box.padding.bottom + box.border.bottom);
    }
    out.content_size = {extent_x, extent_y};
    return out;
}

bool same_float_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// What a column's items are laid out under in the context of a question (see `ColumnRecord::Made`).
ColumnRecord::Made column_made(const kiv_layout::detail::FlexContext& cx) {
    return {std::bit_cast<uint32_t>(*cx.inner.width), std::bit_cast<uint32_t>(cx.room.width.value),
            uint8_t(cx.room.width.kind), cx.room.height.kind == kiv_layout::AvailableKind::MinContent};
}

// Whether an answer to `had` stands as the template of one to `now`: the two ask alike but for the
// column's height, known in both or in neither, and the room down the column, of the same kind (a
// long column whose height its content gives is asked again at its new height).
bool same_but_height(const LayoutInput& had, const LayoutInput& now) {
    return had.run_mode == now.run_mode && had.sizing_mode == now.sizing_mode && had.axis == now.axis &&
           had.vertical_margins_are_collapsible == now.vertical_margins_are_collapsible &&
           had.known_dimensions.width == now.known_dimensions.width &&
           had.known_dimensions.height.has_value() == now.known_dimensions.height.has_value() &&
           had.parent_size == now.parent_size && had.available_space.width == now.available_space.width &&
           had.available_space.height.kind == now.available_space.height.kind;
}

}  // namespace

void LayoutTree::forget_column(uint32_t index) {
    if (m_columns->count.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> hold(m_columns->lock);
    m_columns->records.erase(index);
    m_columns->count.store(m_columns->records.size(), std::memory_order_relaxed);
}

void LayoutTree::note_column_came(uint32_t parent, std::span<const uint32_t> children) {
    if (children.empty() || m_columns->count.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> hold(m_columns->lock);
    auto r = m_columns->records.find(parent);
    if (r == m_columns->records.end()) return;
    for (uint32_t child : children) {
        if (m_marks[child] & RESTACK) continue;
        m_marks[child] |= RESTACK;
        ++r->second.changed;
    }
}

void LayoutTree::note_column(uint32_t index, Cleared why) {
    std::lock_guard<std::mutex> hold(m_columns->lock);
    auto& records = m_columns->records;
    // A new style drops the column's record; children that came or left are found by the next
    // pass (see `restack`).
    if (why == Cleared::All) records.erase(index);
    for (uint32_t c = index;;) {
        const std::optional<uint32_t> p = at(c).parent;
        if (!p) break;
        if (auto r = records.find(*p); r != records.end()) {
            ColumnRecord& record = r->second;
            if (!(m_marks[c] & RESTACK)) {
                m_marks[c] |= RESTACK;
                ++record.changed;
            }
            // Answers not checked against the places yet never will be: the children changed.
            std::erase_if(record.answers, [](const ColumnRecord::Answer& a) { return !a.checked; });
        }
        if (!passes_through(*p)) break;
        c = *p;
    }
    m_columns->count.store(records.size(), std::memory_order_relaxed);
}

std::optional<LayoutOutput> LayoutTree::restack(View& view, uint32_t index, const LayoutInput& input) {
    using namespace kiv_layout::detail;
    if (m_columns->count.load(std::memory_order_relaxed) == 0 || cell_mode()) return std::nullopt;
    const LayoutNode& column = at(index);
    const kiv_layout::Style& style = column.style.get();
    const std::size_t n = column.children.size();
    const bool perform = input.run_mode == RunMode::PerformLayout;
    if (n < COLUMN_FROM || n > COLUMN_MOST || (!perform && input.run_mode != RunMode::ComputeSize))
        return std::nullopt;
    ColumnRecord* record = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_columns->lock);
        if (auto r = m_columns->records.find(index); r != m_columns->records.end()) record = &r->second;
    }
    if (!record || !record->placed || record->style != &style || record->children.empty() ||
        column.children.front() != record->children.front() || (m_marks[column.children.front()] & RESTACK))
        return std::nullopt;
    ColumnRecord::Answer* shape = nullptr;
    for (ColumnRecord::Answer& a : record->answers)
        if (a.checked && a.input == input) shape = &a;
    const bool exact = shape != nullptr;
    if (!shape)
        for (ColumnRecord::Answer& a : record->answers)
            if (a.checked && same_but_height(a.input, input)) shape = &a;
    if (!shape) return std::nullopt;
    std::optional<FlexContext> cx = column_context(view, index, input);
    if (!cx || !(column_made(*cx) == record->made)) return std::nullopt;
    // The places as the record has them: each unchanged child is found among those placed, in
    // the order they were placed in (those that left are passed over); the changed ones, and those
    // that came, are sized below. A child found out of its order leaves it to the engine's pass.
    std::vector<uint32_t> changed;
    changed.reserve(record->changed);
    // The very children the places are of, in their order: the places stay in the record and only
    // the changed ones are written there (a second question of the same pass, or an edit that
    // resized a child, copies no column's worth of places).
    const bool same_children = column.children == record->children;
    std::vector<ColumnPlace> places(same_children ? 0 : n);
    bool shifted = n != record->children.size();
    if (same_children) {
        uint32_t i = 0;
        for (uint32_t child : column.children) {
            if (m_marks[child] & RESTACK) changed.push_back(i);
            ++i;
        }
    } else {
        const std::size_t placed = record->children.size();
        std::size_t j = 0;
        uint32_t i = 0;
        for (uint32_t child : column.children) {
            if (m_marks[child] & RESTACK) {
                changed.push_back(i++);
                continue;
            }
            while (j < placed && record->children[j] != child) ++j;
            if (j == placed) return std::nullopt;
            shifted = shifted || j != i;
            places[i++] = record->places[j++];
        }
    }
    // The changed items sized as the engine's pass sizes them, each range in a context of its own.
    std::vector<ColumnPlace> found(changed.size());
    std::vector<BoxModel> boxes(perform ? changed.size() : 0);
    std::atomic<bool> refused{false};
    const float inner_cross = *cx->inner.width;
    const float left = cx->box.border.left + cx->box.padding.left;
    auto size_changed = [&](std::size_t begin, std::size_t end) {
        FlexContext own = *cx;
        for (std::size_t k = begin; k < end; ++k) {
            const uint32_t i = changed[k];
            const uint32_t child = seen(at(index).children[i]);
            FlexItem item;
            own.boxes.clear();
            own.shared_style = nullptr;
            if (!summed_item(style, this->style(child)) || !collect_flex_item(own, child, i, item)) {
                refused.store(true, std::memory_order_relaxed);
                return;
            }
            size_flex_item(own, item);
            const BoxModel& box = own.box_of(item);
            ColumnPlace& p = found[k];
            p.height = item.hypothetical_main;
            p.width = box.clamp(kiv_layout::AbsoluteAxis::Horizontal, inner_cross - item.margin_cross());
            p.x = left + (0.0f + (0.0f + item.margin_cross_start)) + 0.0f;
            p.lead = item.margin_main_start;
            p.trail = item.margin_main_end;
            p.right = box.margin.right;
            if (perform) boxes[k] = box;
        }
    };
    if (changed.size() < COLUMN_FROM)
        size_changed(0, changed.size());
    else
        kiv_layout::for_each_apart(view, changed.size(), size_changed);
    if (refused.load(std::memory_order_relaxed)) return std::nullopt;
    // Changed items that came out as they were leave every sum as it was: an answer derived from
    // these places holds. A column of unknown height laid out is summed for the height it gives.
    bool moved =
        shifted || !exact || shape->generation != record->generation || (perform && !cx->inner.height);
    bool rewritten = shifted;
    for (std::size_t k = 0; k < changed.size(); ++k) {
        ColumnPlace& p = same_children ? record->places[changed[k]] : places[changed[k]];
        if (!shifted) {
            const ColumnPlace& had = record->places[changed[k]];
            found[k].y = had.y;
            rewritten = rewritten || std::memcmp(&found[k], &had, sizeof had) != 0;
        }
        p = found[k];
    }
    if (rewritten) {
        ++record->generation;
        moved = true;
    }
    if (!same_children) {
        record->places = std::move(places);
        record->children.assign(column.children.begin(), column.children.end());
    }
    const LayoutOutput out =
        moved ? summed_answer(*cx, record->places, shape->output, perform) : shape->output;
    // The answer is the template of the next, and answers this question from now on.
    shape->input = input;
    shape->output = out;
    shape->generation = record->generation;
    if (perform) {
        // The changed items laid out at their places; the others keep their layouts, moved when
        // the items before them changed size.
        auto lay_out = [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const uint32_t i = changed[k];
                const uint32_t child = seen(at(index).children[i]);
                const ColumnPlace& p = record->places[i];
                const kiv_layout::Size<float> size{p.width, p.height};
                LayoutOutput o = view.compute_child_layout(child, layout_request(size, cx->inner, cx->room));
                store_child_layout(view, child, i, {p.x, p.y}, size, o.content_size, boxes[k],
                                   boxes[k].margin);
            }
        };
        if (changed.size() < COLUMN_FROM)
            lay_out(0, changed.size());
        else
            kiv_layout::for_each_apart(view, changed.size(), lay_out);
        uint32_t i = 0;
        for (uint32_t child : at(index).children) {
            const ColumnPlace& p = record->places[i];
            if (m_marks[child] & RESTACK) {
                m_marks[child] &= uint8_t(~RESTACK);
            } else if (moved) {
                if (slot(child).unrounded.move_to({p.x, p.y}, i)) frames_up(child);
                LayoutNode& shown = at(seen(child));
                if (shown.last)
                    shown.last.set_input(layout_request({p.width, p.height}, cx->inner, cx->room));
            }
            ++i;
        }
        record->changed = 0;
    }
    // What the engine's pass keeps of the column describes the items no more.
    if (m_flex_memos->count.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> hold(m_flex_memos->lock);
        m_flex_memos->memos.erase(index);
        m_flex_memos->count.store(m_flex_memos->memos.size(), std::memory_order_relaxed);
    }
    return out;
}

void LayoutTree::keep_column(View& view, uint32_t index, const LayoutInput& input,
                             const LayoutOutput& output) {
    using namespace kiv_layout::detail;
    const LayoutNode& column = at(index);
    const kiv_layout::Style& style = column.style.get();
    const std::size_t n = column.children.size();
    const bool perform = input.run_mode == RunMode::PerformLayout;
    if (cell_mode() || n < COLUMN_FROM || n > COLUMN_MOST || !summed_column(style)) return;
    if (!perform && input.run_mode != RunMode::ComputeSize) return;
    if (!output.out_of_flow.empty()) {
        forget_column(index);
        return;
    }
    ColumnRecord* record;
    {
        std::lock_guard<std::mutex> hold(m_columns->lock);
        record = &m_columns->records[index];
        m_columns->count.store(m_columns->records.size(), std::memory_order_relaxed);
    }
    if (record->style != &style) *record = ColumnRecord{&style};
    std::erase_if(record->answers, [&](const ColumnRecord::Answer& a) { return a.input == input; });
    if (record->answers.size() >= COLUMN_ANSWERS) record->answers.erase(record->answers.begin());
    record->answers.push_back({input, output, false});
    if (!perform) return;
    // The places as the engine's pass left them, each checked against the sums they come from.
    record->placed = false;
    record->changed = 0;
    // Answers are checked again against the new places, or not at all.
    for (ColumnRecord::Answer& a : record->answers) a.checked = false;
    record->children.assign(column.children.begin(), column.children.end());
    record->places.resize(n);
    std::optional<FlexContext> cx = column_context(view, index, input);
    const float left = cx ? cx->box.border.left + cx->box.padding.left : 0.0f;
    bool holds = cx.has_value();
    uint32_t i = 0;
    for (uint32_t child : column.children) {
        m_marks[child] &= uint8_t(~RESTACK);
        if (!holds) continue;
        const uint32_t shown = seen(child);
        if (!summed_item(style, this->style(shown))) {
            holds = false;
            continue;
        }
        const StoredLayout& placed = slot(child).unrounded;
        const kiv_layout::Rect<float> margin = at(shown).unrounded.get().margin;
        const ColumnPlace p{placed.location().x,  placed.location().y, placed.size().width,
                            placed.size().height, margin.top,          margin.bottom,
                            margin.right};
        holds = same_float_bits(left + (0.0f + (0.0f + margin.left)) + 0.0f, p.x);
        record->places[i++] = p;
    }
    if (!holds) return;
    std::vector<ColumnPlace> check = record->places;
    if (!(summed_answer(*cx, check, output, true) == output)) return;
    for (std::size_t k = 0; k < n; ++k)
        if (!same_float_bits(check[k].y, record->places[k].y)) return;
    ++record->generation;
    record->made = column_made(*cx);
    // The answers asked under what the places were made under check as this one did.
    for (ColumnRecord::Answer& a : record->answers) {
        std::optional<FlexContext> asked = column_context(view, index, a.input);
        if (!asked || !(column_made(*asked) == record->made)) continue;
        std::vector<ColumnPlace> sums = record->places;
        a.checked =
            summed_answer(*asked, sums, a.output, a.input.run_mode == RunMode::PerformLayout) == a.output;
        a.generation = record->generation;
    }
    std::erase_if(record->answers, [](const ColumnRecord::Answer& a) { return !a.checked; });
    record->placed = true;
}

// --- the dispatcher ---

namespace {

// A long row asked for its baselines at sizes known on both axes is laid out in full for them, and
// its layout later in the pass is as a rule the same question again: the two take one pass when the
// layout is performed now. Only a row last laid out under that very question (the room aside, which
// known sizes make moot) is performed ahead, so that its children are placed as its own last layout
// placed them even were it not laid out again. The layout answers the request only as the cache
// would (never with baselines left out). A long column is left out: its record sums it again without
// laying it out (see `ColumnRecord`). None when the row is not performed ahead. Kept out of the
// dispatcher, which runs for every box a pass reaches.
[[gnu::noinline]] std::optional<LayoutOutput> laid_out_ahead(View& view, kiv_layout::NodeId node, LayoutNode& n,
                                                           const LayoutInput& original, const LayoutInput& input) {
    const kiv_layout::Style& style = n.style.get();
    if (style.display != kiv_layout::Display::Flex || !is_row(style.flex_direction) || !n.last ||
        n.last.input().run_mode != RunMode::PerformLayout ||
        !kiv_layout::Cache::same_question(kiv_layout::normalize_input(style, n.last.input()), input))
        return std::nullopt;
    LayoutInput perform = original;
    perform.run_mode = RunMode::PerformLayout;
    view.compute_child_layout(node, perform);
    return n.cache.get(input);
}

}  // namespace

kiv_layout::LayoutOutput View::compute_child_layout(kiv_layout::NodeId node, const kiv_layout::LayoutInput& original) {
    if (original.run_mode == RunMode::PerformHiddenLayout) {
        m_tree.get_mut(node).last.reset();
        return kiv_layout::with_stack_room([&] { return kiv_layout::compute_hidden_layout(*this, node, original); });
    }
    // Cell layout reads the parent's extents whatever the style (scroll-bar room, frame lines
    // shared with the parent), so its inputs keep them.
    // Nodes never move in the arena and layout removes none, so the node stays valid throughout.
    LayoutNode& n = m_tree.get_mut(node);
    // A performed layout is recorded once the node is laid out; start loading the record.
    if (original.run_mode == RunMode::PerformLayout) {
        __builtin_prefetch(&n.last, 1);
        __builtin_prefetch(reinterpret_cast<const char*>(&n.last) + sizeof(n.last) - 1, 1);
    }
    LayoutInput input = m_tree.cell_mode() ? original : kiv_layout::normalize_input(n.style.get(), original);
    if (!m_tree.cell_mode() && sized_whatever_the_room_down(m_tree, n, input))
        input.available_space.height = AvailableSpace::max_content();
    std::optional<LayoutOutput> cached = n.cache.get(input);
    // A leaf's measurements and layouts are kept in its memo while that records (see `LeafMemo`).
    const bool memo_keeps =
        !m_tree.cell_mode() &&
        (input.run_mode == RunMode::ComputeSize || input.run_mode == RunMode::PerformLayout) &&
        n.measured.on();
    if (!cached && memo_keeps) cached = n.measured.answer(input);
    // A long row asked for its baselines at sizes known on both axes may be laid out for them
    // (see `laid_out_ahead`); the rest of the question is looked at away from this hot path.
    if (!cached && input.run_mode == RunMode::ComputeSize && input.axis == kiv_layout::RequestedAxis::Both &&
        n.children.size() >= COLUMN_FROM && input.known_dimensions.width && input.known_dimensions.height &&
        !m_tree.cell_mode())
        cached = laid_out_ahead(*this, node, n, original, input);
    // The answer is made where it is kept, from the cache or the layout: an empty answer made first
    // and assigned after is cleared whole on every call.
    const bool computed = !cached;
    LayoutOutput out = cached ? std::move(*cached) : [&]() -> LayoutOutput {
        if (m_tree.cell_mode() && (n.style.get().display == kiv_layout::Display::None || small_graphic(n)))
            return kiv_layout::compute_hidden_layout(*this, node, input);
        if (m_tree.cell_mode())
            return kiv_layout::with_stack_room([&] { return terminal_layout::compute(*this, node, input, *m_tree.grid()); });
        // Outside the cell-hidden cases, nodes are laid out by display; the algorithms place a
        // node's out-of-flow children with the node itself in a performed layout. Each level of
        // the tree lays out the next from here: a deep tree goes on with fresh stack room. The
        // memo had no answer, so it holds no measurement under this input.
        // A leaf shown is measured (as `by_display` would, without looking at its display again).
        if (n.children.empty() && n.style.get().display != kiv_layout::Display::None)
            return kiv_layout::with_stack_room([&] { return measure_leaf(node, input, false, memo_keeps); });
        // A long column whose record answers is summed again from it (see `ColumnRecord`).
        if (n.children.size() >= COLUMN_FROM) {
            if (std::optional<LayoutOutput> summed = m_tree.restack(*this, node, input)) return std::move(*summed);
            LayoutOutput laid = kiv_layout::with_stack_room([&] { return by_display(*this, node, input, memo_keeps); });
            m_tree.keep_column(*this, node, input, laid);
            return laid;
        }
        return kiv_layout::with_stack_room([&] { return by_display(*this, node, input, memo_keeps); });
    }();
    if (computed) {
        // A leaf shown is measured through its memo, which records the input while it is on (never
        // in the cell layout, where the memo keeps nothing).
        const bool recorded = memo_keeps && n.children.empty() &&
                              n.style.get().display != kiv_layout::Display::None && n.measured.on();
        // What the leaf's memo recorded is not stored twice.
        if (!recorded) n.cache.store(input, out);
    }
    if (input.run_mode == RunMode::PerformLayout) {
        // Written in place: the previous record's storage is reused. Only a box sized on both axes
        // can be a layout boundary, which is laid out again against the whole of its last result.
        const kiv_layout::Style& s = n.style.get();
        n.last.set(original, out,
                   s.size.width.kind == kiv_layout::LengthKind::Points &&
                       s.size.height.kind == kiv_layout::LengthKind::Points);
    }
    return out;
}

void View::for_each_apart(std::size_t count, kiv_layout::ApartBody body) {
    // The cell layout hands its state down through the view (`frame_context`).
    if (m_tree.cell_mode())
        body(0, count);
    else
        m_services.for_each_apart(count, body);
}

// --- flex growth adjustment ---

kiv_layout::LayoutOutput compute_flex_layout(View& view, uint32_t index, const kiv_layout::LayoutInput& input) {
    const LayoutTree& tree = view.tree();
    const kiv_layout::Style& style = tree.style(index);
    bool horizontal = is_row(style.flex_direction);
    LayoutInput in = input;
    bool known = horizontal ? in.known_dimensions.width.has_value() : in.known_dimensions.height.has_value();
    AvailableSpace room = horizontal ? in.available_space.width : in.available_space.height;
    if (!known && room.is_definite() && style.flex_wrap == kiv_layout::FlexWrap::NoWrap) {
        // A plain loop, as in `sized_whatever_the_room_down`.
        bool grows = false;
        for (uint32_t c : tree.children(index))
            if (tree.style(tree.seen(c)).flex_grow > 0.0f) {
                grows = true;
                break;
            }
        if (grows) {
            LayoutInput size = in;
            size.run_mode = RunMode::ComputeSize;
            // Neither size is one the container is laid out at.
            size.layout_follows = false;
            size.axis = horizontal ? kiv_layout::RequestedAxis::Horizontal : kiv_layout::RequestedAxis::Vertical;
            float g = along(kiv_layout::compute_flexbox_layout(view, index, size).size, horizontal);
            along(size.available_space, horizontal) = AvailableSpace::max_content();
            float h = along(kiv_layout::compute_flexbox_layout(view, index, size).size, horizontal);
            // min and max that ignore a NaN operand.
            float capped = std::isnan(h) ? room.value : std::min(h, room.value);
            float main = std::isnan(g) ? capped : std::isnan(capped) ? g : std::max(g, capped);
            along(in.known_dimensions, horizontal) = main;
        }
    }
    return kiv_layout::compute_flexbox_layout(view, index, in);
}

}  // namespace kiv_core::core

namespace kiv_core::core {

// --- passes over the tree ---

tl::expected<void, kiv_layout::LayoutError> LayoutTree::compute(
    uint32_t root, kiv_layout::Size<kiv_layout::AvailableSpace> available, LeafServices& services) {
    View view(*this, services);
    return kiv_layout::compute_root_layout(view, root, available);
}

tl::expected<std::vector<uint32_t>, kiv_layout::LayoutError> LayoutTree::relayout_boundaries(
    LeafServices& services) {
    View view(*this, services);
    std::vector<uint32_t> in_place;
    // Whether the queue was found not apart once: looked at again, it would be looked at for each
    // boundary the loop below takes.
    bool not_apart = false;
    while (!m_queued.empty()) {
        // Many boundaries, none within another (a page of rigid cards whose content changed):
        // their subtrees are apart, and are laid out side by side as the children of one container
        // are in a full pass. Each is taken in the order the loop below would take it.
        if (!not_apart && m_queued.size() >= BOUNDARIES_APART_FROM) {
            const bool apart = std::all_of(m_queued.begin(), m_queued.end(), [&](uint32_t index) {
                if (!is_boundary(index)) return false;
                // Queued nodes carry the mark: a marked ancestor is a queued box around this one.
                for (auto up = at(index).parent; up; up = at(*up).parent)
                    if (at(*up).queued) return false;
                return true;
            });
            if (apart) {
                const std::vector<uint32_t> batch(m_queued.rbegin(), m_queued.rend());
                m_queued.clear();
                std::vector<Measurement> before;
                before.reserve(batch.size());
                for (uint32_t index : batch) {
                    if (!at(index).last.whole()) fatal("laid out");
                    before.push_back(at(index).last.get());
                }
                std::vector<tl::expected<LayoutOutput, kiv_layout::LayoutError>> out(batch.size());
                auto lay_out = [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        out[i] = kiv_layout::try_compute_child_layout(view, batch[i], before[i].first);
                };
                kiv_layout::for_each_apart(view, batch.size(), lay_out);
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    at(batch[i]).queued = false;
                    if (!out[i]) {
                        // The ones after it wait for the next pass, as they would have. They were
                        // laid out already, so what they answered then is what the next pass
                        // compares with: one that moved tells its parent now.
                        for (std::size_t j = batch.size(); j-- > i + 1;) {
                            if (out[j] && !(*out[j] == before[j].second)) mark_parent_dirty(batch[j]);
                            m_queued.push_back(batch[j]);
                        }
                        return tl::make_unexpected(out[i].error());
                    }
                    if (*out[i] == before[i].second) {
                        if (auto slot = at(batch[i]).node) in_place.push_back(*slot);
                    } else {
                        mark_parent_dirty(batch[i]);
                    }
                }
                continue;
            }
            not_apart = true;
        }
        uint32_t index = m_queued.back();
        m_queued.pop_back();
        at(index).queued = false;
        if (!is_boundary(index)) {
            mark_parent_dirty(index);
            continue;
        }
        if (!at(index).last.whole()) fatal("laid out");
        Measurement before = at(index).last.get();
        auto out = kiv_layout::try_compute_child_layout(view, index, before.first);
        if (!out) return tl::make_unexpected(out.error());
        if (*out == before.second) {
            if (auto slot = at(index).node) in_place.push_back(*slot);
        } else {
            // The box's outer result changed: its parent must lay it out again in the next full pass.
            mark_parent_dirty(index);
        }
    }
    return in_place;
}

bool LayoutTree::measures_as_before(uint32_t index, LeafServices& services) {
    LayoutNode& n = at(index);
    if (!n.measured.on()) return false;
    // Copied: measuring may reach the tree.
    const LeafMemo memo = n.measured;
    for (size_t i = 0; i < memo.size(); ++i) {
        const Measurement m = memo.at(i);
        LayoutNode& now = at(index);
        const kiv_layout::Style& style = cell_mode() ? m_plain_style : now.style.get();
        LeafContext* context = now.context.get();
        if (services.measure(index, m.first, context, style) != m.second) return false;
    }
    return true;
}

std::optional<float> LayoutTree::extent_capped(uint32_t index, bool vertical, LeafServices& services, float cap) {
    LayoutNode& n = at(index);
    if (!n.last) return std::nullopt;
    LayoutInput input = n.last.input();
    along(input.known_dimensions, !vertical) = std::nullopt;
    along(input.available_space, !vertical) = AvailableSpace::definite(cap);
    input.run_mode = RunMode::ComputeSize;
    input.sizing_mode = kiv_layout::SizingMode::InherentSize;
    input.axis = vertical ? kiv_layout::RequestedAxis::Vertical : kiv_layout::RequestedAxis::Horizontal;

    forget_column(index);
    SharedStyle saved_style = n.style;
    kiv_layout::Cache saved_cache = n.cache;
    LeafMemo saved_memo = std::move(n.measured);
    along(n.style.edit().max_size_mut(), !vertical) = kiv_layout::Length::points(cap);
    n.cache.clear();
    n.measured.switch_off();
    auto restore = [&] {
        LayoutNode& m = at(index);
        m.style = std::move(saved_style);
        m.cache = std::move(saved_cache);
        m.measured = std::move(saved_memo);
    };
    View view(*this, services);
    auto out = kiv_layout::try_compute_child_layout(view, index, input);
    restore();
    if (!out) return std::nullopt;
    return vertical ? out->size.height : out->size.width;
}

// --- snapping to device pixels ---

namespace {

// `std::round` (halves away from zero) to the bit, without the library call it takes otherwise: a
// frame snaps six values, and a long bar moved frames thousands. The part after the point is exact
// (|x| below 2^52; a larger value, an infinity or NaN is its own truncation).
double round_half_away(double x) {
    const double whole = std::trunc(x);
    return std::abs(x - whole) >= 0.5 ? whole + std::copysign(1.0, x) : whole;
}

double snap(double v, double s) { return std::floor(round_half_away(v * s * 64.0) / 64.0 + 0.5); }

}  // namespace

float snap_px(float v, float scale) { return static_cast<float>(snap(v, scale)); }

namespace {

// `snap` at one scale, each value snapped once: a box's edges mostly coincide (no border, no
// padding, content within the box), and snapping is a function of the value alone.
class Snaps {
public:
    explicit Snaps(double scale) : m_scale(scale) {}
    double operator()(double v) {
        for (int i = 0; i < m_count; ++i)
            if (m_values[i] == v) return m_snapped[i];
        const double snapped = snap(v, m_scale);
        if (m_count < SLOTS) {
            m_values[m_count] = v;
            m_snapped[m_count++] = snapped;
        }
        return snapped;
    }

private:
    static constexpr int SLOTS = 12;
    double m_scale;
    double m_values[SLOTS];
    double m_snapped[SLOTS];
    int m_count = 0;
};

}  // namespace

kiv_layout::Layout rounded(const kiv_layout::Layout& l, float parent_x, float parent_y, float scale_x,
                           float scale_y) {
    kiv_layout::Layout r = l;
    auto axis = [](Snaps& snapped, double parent, double location, double size, double border_near,
                   double border_far, double padding_near, double padding_far, double s, float& out_location,
                   float& out_size, float& out_border_near, float& out_border_far, float& out_padding_near,
                   float& out_padding_far) {
        double abs = parent + location;
        double start = snapped(abs);
        double end = snapped(abs + size);
        out_location = static_cast<float>((start - snapped(parent)) / s);
        out_size = static_cast<float>((end - start) / s);
        out_border_near = static_cast<float>((snapped(abs + border_near) - start) / s);
        out_border_far = static_cast<float>((end - snapped(abs + size - border_far)) / s);
        out_padding_near =
            static_cast<float>((snapped(abs + border_near + padding_near) - snapped(abs + border_near)) / s);
        out_padding_far = static_cast<float>(
            (snapped(abs + size - border_far) - snapped(abs + size - border_far - padding_far)) / s);
    };
    Snaps snap_x(scale_x), snap_y(scale_y);
    axis(snap_x, parent_x, l.location.x, l.size.width, l.border.left, l.border.right, l.padding.left,
         l.padding.right, scale_x, r.location.x, r.size.width, r.border.left, r.border.right, r.padding.left,
         r.padding.right);
    axis(snap_y, parent_y, l.location.y, l.size.height, l.border.top, l.border.bottom, l.padding.top,
         l.padding.bottom, scale_y, r.location.y, r.size.height, r.border.top, r.border.bottom, r.padding.top,
         r.padding.bottom);
    double ax = static_cast<double>(parent_x) + l.location.x;
    double ay = static_cast<double>(parent_y) + l.location.y;
    auto extent = [](Snaps& snapped, double abs, double v, double s) {
        return static_cast<float>((snapped(abs + v) - snapped(abs)) / s);
    };
    r.content_extents.left = extent(snap_x, ax, l.content_extents.left, scale_x);
    r.content_extents.right = extent(snap_x, ax, l.content_extents.right, scale_x);
    r.content_extents.top = extent(snap_y, ay, l.content_extents.top, scale_y);
    r.content_extents.bottom = extent(snap_y, ay, l.content_extents.bottom, scale_y);
    r.scrollbar_size.width = static_cast<float>(snap_x(l.scrollbar_size.width) / scale_x);
    r.scrollbar_size.height = static_cast<float>(snap_y(l.scrollbar_size.height) / scale_y);
    return r;
}

std::array<float, 4> rounded_frame(const kiv_layout::Layout& l, float parent_x, float parent_y, float scale_x,
                                   float scale_y) {
    return rounded_frame(l.location, l.size, parent_x, parent_y, scale_x, scale_y);
}

std::array<float, 4> rounded_frame(kiv_layout::Point<float> location, kiv_layout::Size<float> size, float parent_x,
                                   float parent_y, float scale_x, float scale_y) {
    // As `rounded` snaps the place and size, from the same values.
    auto axis = [](double parent, double location, double size, double s, float& out_location, float& out_size) {
        const double abs = parent + location;
        const double start = snap(abs, s);
        out_location = static_cast<float>((start - snap(parent, s)) / s);
        out_size = static_cast<float>((snap(abs + size, s) - start) / s);
    };
    std::array<float, 4> frame{};
    axis(parent_x, location.x, size.width, scale_x, frame[0], frame[2]);
    axis(parent_y, location.y, size.height, scale_y, frame[1], frame[3]);
    return frame;
}

// --- text estimates ---

namespace {

float largest_font(const text::AttributedText& t) {
    if (t.spans.empty()) return 14.0f;
    float f = 0.0f;
    for (const text::TextSpan& span : t.spans) f = std::max(f, std::max(span.style.font_size, 1.0f));
    return f;
}

float line_width(float font, std::string_view line) {
    float w = 0.0f;
    for (size_t i = 0; i < line.size();) {
        text::Utf8Char c = text::read_utf8(line, i);
        i += c.length;
        // East Asian scripts start at U+2E80 and are set on a square em.
        w += c.code_point < 0x2E80 ? 0.55f * font : font;
    }
    return w;
}

}  // namespace

float estimate_line(const text::AttributedText& t, std::string_view line) {
    return line_width(largest_font(t), line);
}

Estimate estimate_text(const text::AttributedText& t, bool wrap, float max_width) {
    float line_height = 0.0f;
    for (const text::TextSpan& span : t.spans) {
        const text::ResolvedTextStyle& s = span.style;
        float font = std::max(s.font_size, 1.0f);
        float l = s.line_height > 0.0f           ? s.line_height
                  : s.line_height_factor > 0.0f ? font * s.line_height_factor
                                                 : font * 1.2f;
        line_height = std::max(line_height, l);
    }
    float font = largest_font(t);
    bool one_line_each = !wrap || t.no_wrap || !(max_width > 0.0f);
    float width = 0.0f;
    double count = 0.0;
    std::string_view rest = t.text;
    while (true) {
        size_t feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        float w = line_width(font, line);
        width = std::max(width, wrap ? std::min(w, max_width) : w);
        count += one_line_each ? 1.0 : std::max(std::ceil(static_cast<double>(w) / max_width), 1.0);
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    if (t.number_of_lines > 0) count = std::min(count, static_cast<double>(t.number_of_lines));
    return {std::ceil(width), static_cast<float>(std::ceil(line_height * count))};
}

// --- text utilities ---

std::string broken_runs(std::string_view s) {
    constexpr size_t RUN = 1024;
    // Few strings hold a run that long; skip the break iterator for them.
    size_t characters = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++characters;
    if (characters <= RUN) return std::string(s);

    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    UBreakIterator* it = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
    if (U_FAILURE(status)) {
        if (it) ubrk_close(it);
        if (ut) utext_close(ut);
        fatal("line breaking is unavailable");
    }
    std::string out;
    bool copied = false;
    size_t done = 0;  // bytes of `s` already in `out`
    int32_t start = ubrk_first(it);
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
        size_t count = 0;
        for (size_t i = static_cast<size_t>(start); i < static_cast<size_t>(end);) {
            size_t len = text::utf8_length_at(s, i);
            if (count == RUN) {
                // A line feed goes before this character unless it ends the segment.
                if (i + len < static_cast<size_t>(end)) {
                    if (!copied) {
                        out.reserve(s.size() + s.size() / RUN);
                        copied = true;
                    }
                    out.append(s.substr(done, i - done));
                    out.push_back('\n');
                    done = i;
                }
                count = 0;
            }
            ++count;
            i += len;
        }
    }
    ubrk_close(it);
    utext_close(ut);
    if (!copied) return std::string(s);
    out.append(s.substr(done));
    return out;
}

bool lines_start_left(const text::AttributedText& t) {
    using text::TextAlignment;
    if (t.align == TextAlignment::Center || t.align == TextAlignment::Right || t.align == TextAlignment::Justify)
        return false;
    if (t.align == TextAlignment::Auto && t.writing_direction.value_or(false)) return false;
    std::string_view s = t.text;
    for (size_t i = 0; i < s.size();) {
        text::Utf8Char c = text::read_utf8(s, i);
        i += c.length;
        char32_t cp = c.code_point;
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
            (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF))
            return false;
    }
    return true;
}

std::optional<uint32_t> positioning_parent(const LayoutTree& layout, uint32_t n) {
    auto parent = layout.parent(n);
    if (!parent) return std::nullopt;
    auto layout_root = [&] {
        uint32_t r = *parent;
        while (auto up = layout.parent(r)) r = *up;
        return r;
    };
    auto& tree = const_cast<LayoutTree&>(layout);
    switch (tree.style(n).position) {
    case kiv_layout::Position::Absolute:
        for (std::optional<uint32_t> a = parent; a; a = layout.parent(*a))
            if (tree.style(*a).position != kiv_layout::Position::Static) return *a;
        return layout_root();
    case kiv_layout::Position::Fixed: return layout_root();
    default: return parent;
    }
}

std::pair<float, float> layout_origin(const LayoutTree& layout, uint32_t n) {
    std::vector<uint32_t> chain;
    for (auto p = positioning_parent(layout, n); p; p = positioning_parent(layout, *p)) chain.push_back(*p);
    float x = 0, y = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        x += layout.layout(*it).location.x;
        y += layout.layout(*it).location.y;
    }
    return {x, y};
}

bool lay_out_detached(LayoutTree& layout, LayoutRecords& records, uint32_t layout_node,
                      kiv_layout::Size<kiv_layout::AvailableSpace> room) {
    auto done = layout.compute(layout_node, room, records.leaves);
    if (done) return true;
    // A refused pass leaves partial layouts: the root sends no frames until a pass succeeds.
    if (records.failure != done.error().what()) {
        records.failure = done.error().what();
        log::error("js", "{} failed: {}", "layout", done.error().what());
    }
    return false;
}

}  // namespace kiv_core::core
