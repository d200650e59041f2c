#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/store/child_places.h"

#include "kiv-core/fatal.h"
#include "kiv-core/style/style.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace kiv_core::core {

namespace {

// Takes `child` out of `children`: every occurrence of it when the parent was `held_twice`, else the
// one place it stands, found from the ends or from where the last search of the list found one, so
// that a long list's children leave or move one at a time without a pass over all the others.
void take_child(GapList<uint32_t>& children, uint32_t child, bool held_twice) {
    if (held_twice) {
        children.erase(std::remove(children.begin(), children.end(), child), children.end());
        return;
    }
    if (auto place = place_among(children, child)) children.erase(children.begin() + std::ptrdiff_t(*place));
}

}  // namespace

bool unstyled(const kiv_layout::Style& style) {
    // Built once: every holder's style is compared with it on each style change.
    static const kiv_layout::Style fresh = style::unstyled_layout();
    if (style.direction == fresh.direction) return style == fresh;
    kiv_layout::Style same_direction = style;
    same_direction.direction = fresh.direction;
    return same_direction == fresh;
}

// The memo counts its entries in a byte.
static_assert(LayoutTree::MEMO_LIMIT <= 255);
// An entry and its rest are a measurement's numbers and modes, and no more.
static_assert(sizeof(PackedMeasurement) == 72);
// A node sits in every laid-out store node: its style is shared, its cache holds only the answers
// it was asked for, the memo is a pointer and its counts, the links are bare indices, what the cell
// layout keeps is boxed, and so are the edges of the boxes that have any and the last result beyond
// its size, which keeps it within 184 bytes.
static_assert(sizeof(SharedStyle) == sizeof(void*));
static_assert(sizeof(LeafMemo) == 2 * sizeof(void*));
static_assert(sizeof(OptionalIndex) == sizeof(uint32_t));
static_assert(sizeof(LayoutNode) <= 184);
// Every text leaf holds one context: its flags are bits, so that it stays within 112 bytes.
static_assert(sizeof(LeafContext) <= 112);

namespace {

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; }

uint64_t bits_of(float v) {
    // 0 and -0 compare equal.
    if (v == 0.0f) return 0;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

uint64_t length_key(const kiv_layout::Length& l) { return bits_of(l.value) | uint64_t(l.kind) << 32; }

// A hash of the inline fields that most often tell styles apart; equal styles hash alike.
uint64_t style_hash(const kiv_layout::Style& s) {
    uint64_t h = uint64_t(s.display) | uint64_t(s.position) << 8 | uint64_t(s.box_sizing) << 16 |
                 uint64_t(s.direction) << 24 | uint64_t(s.overflow.x) << 32 | uint64_t(s.overflow.y) << 40 |
                 uint64_t(s.flex_direction) << 48 | uint64_t(s.flex_wrap) << 56;
    h = mix(h, bits_of(s.flex_grow) | bits_of(s.flex_shrink) << 32);
    h = mix(h, length_key(s.flex_basis));
    for (const kiv_layout::Length* l : {&s.size.width, &s.size.height, &s.min_size.width, &s.min_size.height,
                                        &s.margin.left, &s.margin.top, &s.padding.left, &s.padding.top, &s.gap.width})
        h = mix(h, length_key(*l));
    return h;
}

// Whether one shared record serves both styles. Styles copied from one another, as the rows of a
// long list are, hold the same bytes: those are found alike by comparing the inline fields as bytes
// and then the two records. Styles whose bytes differ, in padding or in a value, are left to `==`.
bool same_style(const kiv_layout::Style& a, const kiv_layout::Style& b) {
    constexpr size_t INLINE = offsetof(kiv_layout::Style, extras);
    if (std::memcmp(&a, &b, INLINE) == 0) return a.extras == b.extras && a.grid == b.grid;
    return a == b;
}

// The byte comparison covers every inline field: the records follow them.
static_assert(offsetof(kiv_layout::Style, grid) == offsetof(kiv_layout::Style, extras) + sizeof(void*));
static_assert(sizeof(kiv_layout::Style) == offsetof(kiv_layout::Style, grid) + sizeof(void*));

}  // namespace

SharedStyle LayoutTree::share(kiv_layout::Style style) {
    SharedStyle* held = &m_styles[(style_hash(style) >> 32) % (STYLE_SLOTS / 2) * 2];
    if (same_style(held[0].get(), style)) return held[0];
    if (same_style(held[1].get(), style)) {
        std::swap(held[0], held[1]);
        return held[0];
    }
    held[1] = std::move(held[0]);
    held[0] = SharedStyle(std::move(style));
    return held[0];
}

LayoutTree::LayoutTree() = default;

void LayoutTree::invalid_key() { fatal("invalid key"); }

void LayoutTree::reserve(size_t n) {
    while (m_blocks.size() * BLOCK < n) m_blocks.push_back(std::make_unique<LayoutNode[]>(BLOCK));
    m_marks.reserve(n);
}

void LayoutTree::mark_holder(uint32_t index) {
    const LayoutNode& n = at(index);
    m_marks[index] = LIVE | (m_marks[index] & (WATCHED | HELD_TWICE | RESTACK)) |
                     (n.holder && n.unstyled ? UNSTYLED_HOLDER : 0);
}

uint32_t LayoutTree::insert(kiv_layout::Style style, std::optional<LeafContext> context,
                            std::vector<uint32_t> children) {
    uint32_t index;
    if (!m_free.empty()) {
        // A freed slot was reset when it was freed.
        index = m_free.back();
        m_free.pop_back();
    } else {
        index = m_end++;
        if (m_end > m_blocks.size() * BLOCK) m_blocks.push_back(std::make_unique<LayoutNode[]>(BLOCK));
        m_marks.push_back(0);
    }
    m_marks[index] = LIVE;
    LayoutNode& n = slot(index);
    n.style = share(std::move(style));
    if (context) n.context = std::make_unique<LeafContext>(std::move(*context));
    n.children = std::move(children);
    for (uint32_t child : n.children) at(child).parent = index;
    ++m_count;
    return index;
}

void LayoutTree::remove(uint32_t index) {
    LayoutNode& n = at(index);
    if (n.parent) {
        uint32_t parent = *n.parent;
        take_child(at(parent).children, index, m_marks[parent] & HELD_TWICE);
        mark_dirty(parent);
    }
    if (n.queued) m_queued.erase(std::remove(m_queued.begin(), m_queued.end(), index), m_queued.end());
    for (uint32_t child : n.children)
        if (contains(child)) slot(child).parent.reset();
    if (m_flex_memos->count.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> hold(m_flex_memos->lock);
        m_flex_memos->memos.erase(index);
        m_flex_memos->count.store(m_flex_memos->memos.size(), std::memory_order_relaxed);
    }
    forget_column(index);
    slot(index) = LayoutNode{};
    m_marks[index] = 0;
    m_free.push_back(index);
    --m_count;
}

void LayoutTree::remove_child(uint32_t parent, uint32_t child) {
    take_child(at(parent).children, child, m_marks[parent] & HELD_TWICE);
    at(child).parent.reset();
    // The parent's flex memo still holds for the children that stay. The one that left is noted
    // as changed: should its number come back as a child (the same node or a new one), it is
    // sized again before the memo answers for it.
    m_memo_kept = parent;
    mark_dirty(parent);
    m_memo_kept = NO_LAYOUT;
    note_memo_changed(parent, {&child, 1});
}

void LayoutTree::remove_children_of(uint32_t parent, std::span<const uint32_t> leaving) {
    if (leaving.empty()) return;
    // A child held twice leaves each place it holds, as the single removal finds them.
    if (m_marks[parent] & HELD_TWICE) {
        for (uint32_t child : leaving) remove_child(parent, child);
        return;
    }
    for (uint32_t child : leaving) at(child).parent.reset();
    erase_if(at(parent).children, [this](uint32_t child) { return !at(child).parent; });
    m_memo_kept = parent;
    mark_dirty(parent);
    m_memo_kept = NO_LAYOUT;
    note_memo_changed(parent, leaving);
}

void LayoutTree::remove_children(uint32_t parent) {
    GapList<uint32_t> children = std::move(at(parent).children);
    at(parent).children.clear();
    m_marks[parent] &= uint8_t(~HELD_TWICE);
    for (uint32_t child : children) at(child).parent.reset();
    mark_dirty(parent);
}

void LayoutTree::insert_child_at_index(uint32_t parent, size_t position, uint32_t child) {
    LayoutNode& c = at(child);
    auto& children = at(parent).children;
    if (position > children.size()) fatal("invalid key");
    // A child given a parent while it still has one may end up listed twice, here or where it was.
    if (c.parent) m_marks[parent] |= HELD_TWICE;
    c.parent = parent;
    // A first child is held in the list itself (most leaves' holders have one); a second makes room
    // for four, which spares the regrowths of a container given a few children one at a time.
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), child);
    // The parent's flex memo still holds for the children it had. The one that came is noted as
    // changed: should it be one of them (back from elsewhere, or a new node under a number it had),
    // it is sized again before the memo answers for it.
    m_memo_kept = parent;
    mark_dirty(parent);
    m_memo_kept = NO_LAYOUT;
    note_memo_changed(parent, {&child, 1});
    note_column_came(parent, {&child, 1});
    frames_up(child);
}

void LayoutTree::note_memo_changed(uint32_t parent, std::span<const uint32_t> children) {
    if (children.empty() || m_flex_memos->count.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> hold(m_flex_memos->lock);
    if (auto memo = m_flex_memos->memos.find(parent); memo != m_flex_memos->memos.end())
        for (uint32_t child : children) memo->second.note_changed(child);
}

void LayoutTree::set_child_order(uint32_t parent, std::vector<uint32_t> children, const std::vector<uint32_t>& placed) {
    // A child that was not this parent's (a new node, perhaps under a number an item of the memo
    // had) is noted as changed below, as an insert notes it.
    std::vector<uint32_t> came;
    for (uint32_t child : children) {
        if (at(child).parent != parent) came.push_back(child);
        at(child).parent = parent;
    }
    at(parent).children = std::move(children);
    // The parent's flex memo still holds: the children that left or came are not among its items
    // any more, and those that stayed measure as they did.
    m_memo_kept = parent;
    mark_dirty(parent);
    m_memo_kept = NO_LAYOUT;
    // Sizes kept by place for the next pass (a size request's, for the layout after it) belong to
    // the old order.
    if (m_flex_memos->count.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> hold(m_flex_memos->lock);
        if (auto memo = m_flex_memos->memos.find(parent); memo != m_flex_memos->memos.end()) memo->second.note_reordered();
    }
    note_memo_changed(parent, came);
    note_column_came(parent, came);
    for (uint32_t child : placed) frames_up(child);
}

void LayoutTree::frames_up(uint32_t index) {
    // An ancestor already due has had its own ancestors marked when it became due (emission clears
    // a parent before its children), so the walk ends there: marking every node of a deep tree, as
    // layout does, stays linear in its depth. Children laid out side by side share their ancestors,
    // whose marks are therefore read and written as atomics.
    at(index).frames_due = true;
    for (std::optional<uint32_t> n = at(index).parent; n; n = at(*n).parent) {
        std::atomic_ref<bool> due(at(*n).frames_due);
        if (due.load(std::memory_order_relaxed)) return;
        due.store(true, std::memory_order_relaxed);
    }
}

void LayoutTree::mark_parent_dirty(uint32_t index) {
    if (auto parent = at(index).parent) mark_dirty(*parent);
}

void LayoutTree::drop_flex_memos(uint32_t index, Cleared why) {
    FlexMemos& f = *m_flex_memos;
    std::lock_guard<std::mutex> hold(f.lock);
    // A node cleared for a change within it keeps its memo, which heard of the child the change came
    // through when that was cleared; so did the container of a pass-through holder.
    if (index != m_memo_kept && why != Cleared::Within) f.memos.erase(index);
    if (why == Cleared::Within && passes_through(index)) {
        f.count.store(f.memos.size(), std::memory_order_relaxed);
        return;
    }
    // The container the node is an item of, through the holders it is seen through: it forgets the
    // node's item, or only notes that the node's content changed.
    for (std::optional<uint32_t> p = at(index).parent; p; p = at(*p).parent) {
        if (*p != m_memo_kept) {
            if (auto memo = f.memos.find(*p); memo != f.memos.end()) {
                // A child the container sees as itself is collected again with its new style, as
                // one whose content changed is sized again (a node just mounted, given its style
                // after it came, among them); one seen through a holder drops the memo.
                if (why != Cleared::All || (*p == at(index).parent && seen(index) == index))
                    memo->second.note_changed(index);
                else
                    f.memos.erase(memo);
            }
        }
        if (!passes_through(*p)) break;
    }
    f.count.store(f.memos.size(), std::memory_order_relaxed);
}

kiv_layout::FlexMemo* LayoutTree::flex_memo(uint32_t index) {
    FlexMemos& f = *m_flex_memos;
    std::lock_guard<std::mutex> hold(f.lock);
    kiv_layout::FlexMemo* memo = &f.memos[index];
    f.count.store(f.memos.size(), std::memory_order_relaxed);
    return memo;
}

kiv_layout::FlexMemo* LayoutTree::kept_flex_memo(uint32_t index) {
    FlexMemos& f = *m_flex_memos;
    if (f.count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> hold(f.lock);
    auto memo = f.memos.find(index);
    return memo != f.memos.end() ? &memo->second : nullptr;
}

void LayoutTree::clear_cache(uint32_t index, Cleared why) {
    if (m_flex_memos->count.load(std::memory_order_relaxed) != 0) drop_flex_memos(index, why);
    if (m_columns->count.load(std::memory_order_relaxed) != 0) note_column(index, why);
    LayoutNode& n = at(index);
    if (m_marks[index] & WATCHED) {
        std::lock_guard<std::mutex> hold(m_cleared_watched->lock);
        m_cleared_watched->nodes.push_back(index);
    }
    n.cache.clear();
    // Emptied rather than replaced: a leaf measured once is measured again, into the same room.
    n.measured.restart();
}

std::vector<uint32_t> LayoutTree::take_cleared_watched() {
    std::lock_guard<std::mutex> hold(m_cleared_watched->lock);
    return std::exchange(m_cleared_watched->nodes, {});
}

void LayoutTree::watch(uint32_t index, bool on) {
    if (!live(index)) invalid_key();
    m_marks[index] = on ? (m_marks[index] | WATCHED) : (m_marks[index] & ~WATCHED);
}

void LayoutTree::set_style(uint32_t index, kiv_layout::Style style) {
    frames_up(index);
    LayoutNode& n = at(index);
    if (n.holder) n.unstyled = unstyled(style);
    const bool was_hidden = n.style.get().display == kiv_layout::Display::None;
    if (was_hidden != (style.display == kiv_layout::Display::None) && n.node) m_display_flips.push_back(*n.node);
    n.style = share(std::move(style));
    mark_holder(index);
    clear_cache(index);
    // The parent's flex memo, told of the child's new style as the cache was cleared, keeps what it
    // holds of the other children.
    if (const std::optional<uint32_t> parent = n.parent) {
        m_memo_kept = *parent;
        mark_dirty(*parent);
        m_memo_kept = NO_LAYOUT;
    }
}

void LayoutTree::set_node_context(uint32_t index, std::optional<LeafContext> context) {
    LayoutNode& n = at(index);
    if (!context)
        n.context.reset();
    else if (n.context)
        *n.context = std::move(*context);
    else
        n.context = std::make_unique<LeafContext>(std::move(*context));
    mark_dirty(index);
}

LeafContext* LayoutTree::get_node_context_mut(uint32_t index) {
    return at(index).context.get();
}

void LayoutTree::set_holder(uint32_t index) {
    LayoutNode& n = at(index);
    if (n.holder) return;
    n.holder = true;
    n.unstyled = unstyled(n.style.get());
    mark_holder(index);
    clear_cache(index);
    mark_parent_dirty(index);
}

void LayoutTree::set_host(uint32_t index, uint32_t host) {
    LayoutNode& n = at(index);
    if (n.host == host) return;
    n.host = host;
    clear_cache(index);
}

namespace {

const GridRole NO_ROLE{};

}  // namespace

const GridRole& LayoutTree::role(uint32_t index) const {
    const LayoutNode& n = at(index);
    return n.cells ? n.cells->role : NO_ROLE;
}

std::optional<CellInsets> LayoutTree::cell_insets(uint32_t index) const {
    const LayoutNode& n = at(index);
    return n.cells ? n.cells->insets : std::nullopt;
}

void LayoutTree::set_cell_insets(uint32_t index, const CellInsets& insets) {
    LayoutNode& n = at(index);
    if (!n.cells) n.cells = std::make_unique<CellPart>();
    n.cells->insets = insets;
}

bool LayoutTree::set_role(uint32_t index, const GridRole& role) {
    LayoutNode& n = at(index);
    if (n.cells ? n.cells->role == role : role == NO_ROLE) return false;
    if (!n.cells) n.cells = std::make_unique<CellPart>();
    n.cells->role = role;
    if (!cell_mode()) return false;
    mark_dirty(n.parent.value_or(index));
    mark_dirty(index);
    return true;
}

bool LayoutTree::set_grid(std::optional<CellGrid> grid) {
    if (m_grid == grid) return false;
    const bool was_on = m_grid.has_value();
    m_grid = grid;
    if (grid && !was_on) m_roles_due = true;
    // Every cache goes, and with them what the flex memos found of the items: cells size them anew.
    {
        std::lock_guard<std::mutex> hold(m_flex_memos->lock);
        m_flex_memos->memos.clear();
        m_flex_memos->count.store(0, std::memory_order_relaxed);
    }
    {
        std::lock_guard<std::mutex> hold(m_columns->lock);
        m_columns->records.clear();
        m_columns->count.store(0, std::memory_order_relaxed);
    }
    for (uint32_t i = 0; i < m_end; ++i) {
        if (!live(i)) continue;
        LayoutNode& n = slot(i);
        n.cache.clear();
        n.measured.restart();
        n.frames_due = true;
        n.last.reset();
        // Roles are kept only while cells are laid out; they are derived afresh when cells return.
        if (!grid) n.cells.reset();
    }
    return true;
}

void LayoutTree::set_unrounded(uint32_t index, const kiv_layout::Layout& layout) {
    if (at(index).unrounded.set(layout)) frames_up(index);
}

namespace {

// The edges of a layout are read an amount at a time: the engine has just written them so, and
// read in wider units they would wait for those writes to land.
uint32_t amount_bits(float v) { return std::bit_cast<uint32_t>(v); }
bool all_zero_bits(const kiv_layout::Size<float>& s) { return (amount_bits(s.width) | amount_bits(s.height)) == 0; }
bool all_zero_bits(const kiv_layout::Rect<float>& r) {
    return (amount_bits(r.left) | amount_bits(r.right) | amount_bits(r.top) | amount_bits(r.bottom)) == 0;
}
bool same_bits(const kiv_layout::Rect<float>& a, const kiv_layout::Rect<float>& b) {
    return ((amount_bits(a.left) ^ amount_bits(b.left)) | (amount_bits(a.right) ^ amount_bits(b.right)) |
            (amount_bits(a.top) ^ amount_bits(b.top)) | (amount_bits(a.bottom) ^ amount_bits(b.bottom))) == 0;
}
// Writes the amounts of `part` at `at`, one at a time.
void put_amounts(float*& at, const kiv_layout::Size<float>& s) {
    *at++ = s.width;
    *at++ = s.height;
}
void put_amounts(float*& at, const kiv_layout::Rect<float>& r) {
    *at++ = r.left;
    *at++ = r.right;
    *at++ = r.top;
    *at++ = r.bottom;
}

// The content extents of a box whose content reaches exactly to its size, as the engine gives them.
kiv_layout::Rect<float> box_extents(kiv_layout::Size<float> size) {
    return {0.0f, size.width, 0.0f, size.height};
}

}  // namespace

size_t StoredLayout::floats_of(uint8_t parts) {
    size_t floats = 0;
    if (parts & SCROLLBAR) floats += 2;
    for (const uint8_t rect : {BORDER, PADDING, MARGIN, EXTENTS})
        if (parts & rect) floats += 4;
    return floats;
}

kiv_layout::Layout StoredLayout::get() const {
    kiv_layout::Layout l;
    l.order = m_order;
    l.location = m_location;
    l.size = m_size;
    l.content_extents = box_extents(m_size);
    if (m_parts) {
        const float* at = m_edges.get();
        const auto take = [&](auto& part, uint8_t bit) {
            if (!(m_parts & bit)) return;
            std::memcpy(static_cast<void*>(&part), at, sizeof part);
            at += sizeof part / sizeof(float);
        };
        take(l.scrollbar_size, SCROLLBAR);
        take(l.border, BORDER);
        take(l.padding, PADDING);
        take(l.margin, MARGIN);
        take(l.content_extents, EXTENTS);
    }
    return l;
}

bool StoredLayout::same_edges(const kiv_layout::Layout& l) const {
    // As `l == get()` would find with the place and size equal, compared where the parts are held
    // (as floats compare: a -0 equals a 0), without the layout made first.
    const float* at = m_edges.get();
    const auto same = [&](const auto& part, uint8_t bit, const auto& absent) {
        using Part = std::remove_cvref_t<decltype(part)>;
        if (!(m_parts & bit)) return part == absent;
        Part held;
        std::memcpy(static_cast<void*>(&held), at, sizeof held);
        at += sizeof held / sizeof(float);
        return part == held;
    };
    return same(l.scrollbar_size, SCROLLBAR, kiv_layout::Size<float>{}) &&
           same(l.border, BORDER, kiv_layout::Rect<float>{}) && same(l.padding, PADDING, kiv_layout::Rect<float>{}) &&
           same(l.margin, MARGIN, kiv_layout::Rect<float>{}) && same(l.content_extents, EXTENTS, box_extents(m_size));
}

bool StoredLayout::set(const kiv_layout::Layout& l) {
    // The place among siblings is stored whatever else changed, but no frame reads it, so a box that
    // only moved up the list (a sibling before it left) is no frame due.
    m_order = l.order;
    // A box that moved (a row after an insertion, say) differs in what is held in line: the parts
    // held apart are then written without being read back first.
    if (l.location == m_location && l.size == m_size && same_edges(l)) return false;
    // Edges that are all zero bits and extents that are the box's to the bit are left out (a -0 is
    // kept, so the layout reads back as stored).
    const kiv_layout::Rect<float> plain = box_extents(l.size);
    uint8_t parts = 0;
    if (!all_zero_bits(l.scrollbar_size)) parts |= SCROLLBAR;
    if (!all_zero_bits(l.border)) parts |= BORDER;
    if (!all_zero_bits(l.padding)) parts |= PADDING;
    if (!all_zero_bits(l.margin)) parts |= MARGIN;
    if (!same_bits(l.content_extents, plain)) parts |= EXTENTS;
    m_location = l.location;
    m_size = l.size;
    if (!parts) {
        m_edges.reset();
        m_parts = 0;
        return true;
    }
    // The room held is reused while it fits the parts exactly.
    const size_t floats = floats_of(parts);
    if (!m_edges || floats_of(m_parts) != floats) m_edges = std::make_unique_for_overwrite<float[]>(floats);
    m_parts = parts;
    float* at = m_edges.get();
    const auto put = [&](const auto& part, uint8_t bit) {
        if (parts & bit) put_amounts(at, part);
    };
    put(l.scrollbar_size, SCROLLBAR);
    put(l.border, BORDER);
    put(l.padding, PADDING);
    put(l.margin, MARGIN);
    put(l.content_extents, EXTENTS);
    return true;
}

void LayoutTree::begin_layout() {
    ++m_laying_out;
    if (++m_walk_generation != 0) return;
    // Wrapped: no node may keep a generation that comes round again.
    for (uint32_t i = 0; i < m_end; ++i) slot(i).walked = 0;
    m_walk_generation = 1;
}

void LayoutTree::mark_dirty(uint32_t index) {
    frames_up(index);
    // Between two layouts, a node an earlier walk passed ends the walk: that walk cleared every
    // cache from there up to the boundary, and queued it, and nothing filled a cache since. Building
    // a deep tree top down so walks each new level once, not every level above it again. A walk
    // while a layout is under way (between the boundaries it lays out again) goes all the way.
    const bool between_layouts = m_laying_out == 0;
    for (std::optional<uint32_t> i = index; i;) {
        // The node's content changed (not its style: a new style clears the node itself), and with
        // it what is within each node above it.
        const Cleared why = *i == index ? Cleared::Content : Cleared::Within;
        if (between_layouts) {
            LayoutNode& n = at(*i);
            if (n.walked == m_walk_generation) {
                // An earlier walk passed the node as one changed within; it changed itself now.
                if (why == Cleared::Content && m_flex_memos->count.load(std::memory_order_relaxed) != 0 &&
                    index != m_memo_kept) {
                    std::lock_guard<std::mutex> hold(m_flex_memos->lock);
                    m_flex_memos->memos.erase(index);
                    m_flex_memos->count.store(m_flex_memos->memos.size(), std::memory_order_relaxed);
                }
                return;
            }
            n.walked = m_walk_generation;
        }
        clear_cache(*i, why);
        if (is_boundary(*i)) {
            LayoutNode& n = at(*i);
            if (!n.queued) {
                n.queued = true;
                m_queued.push_back(*i);
            }
            return;
        }
        i = at(*i).parent;
    }
}

bool LayoutTree::passes_through(uint32_t index) const {
    const LayoutNode& n = at(index);
    return (m_marks[index] & UNSTYLED_HOLDER) && n.children.size() == 1;
}

void LayoutTree::mark_frames(uint32_t index) { frames_up(index); }

namespace {

bool definite(const kiv_layout::Length& l) { return l.kind == kiv_layout::LengthKind::Points; }

bool baseline(const std::optional<kiv_layout::ItemAlignment>& a) {
    return a && *a == kiv_layout::ItemAlignment::Baseline;
}

}  // namespace

bool LayoutTree::is_boundary(uint32_t index) const {
    if (cell_mode()) return false;
    const LayoutNode& n = at(index);
    if (!n.parent) return false;
    uint32_t parent = *n.parent;
    while (passes_through(parent)) {
        auto up = at(parent).parent;
        if (!up) return false;
        parent = *up;
    }
    // A box laid out unsized keeps too little of its result to be laid out again on its own.
    if (!n.last.whole()) return false;
    const kiv_layout::Style& s = n.style.get();
    if (s.display == kiv_layout::Display::None) return false;
    bool sized = definite(s.size.width) && definite(s.size.height);
    if (s.is_absolutely_positioned() && sized) return true;
    const kiv_layout::Style& p = at(parent).style.get();
    // A rigid flex item: its size cannot follow its content or its siblings. Growth is not
    // examined: a growing item's size comes from its line, which its content does not change.
    return p.display == kiv_layout::Display::Flex && sized && s.flex_shrink == 0.0f &&
           s.flex_basis.kind == kiv_layout::LengthKind::Auto && !baseline(p.align_items) && !baseline(s.align_self);
}

bool LayoutTree::sized_by_style(uint32_t index) const {
    const LayoutNode& n = at(index);
    const kiv_layout::Style& s = n.style.get();
    if (!n.parent || !n.last || s.display == kiv_layout::Display::None) return false;
    const kiv_layout::Style& p = at(*n.parent).style.get();
    auto fixed = [](const kiv_layout::Length& own, const kiv_layout::Length& parent) {
        return definite(own) || (own.kind == kiv_layout::LengthKind::Percent && definite(parent));
    };
    return fixed(s.size.width, p.size.width) && fixed(s.size.height, p.size.height);
}

// --- the view ---

void View::set_unrounded_layout(kiv_layout::NodeId node, const kiv_layout::Layout& layout) {
    uint32_t index = node;
    // Mostly no holder is seen through: the layout is stored as it came, without a copy, which
    // would read in wider units what the engine just wrote a field at a time.
    const auto first = m_tree.parent(index);
    if (!first || !m_tree.passes_through(*first)) {
        m_tree.set_unrounded(index, layout);
        return;
    }
    kiv_layout::Layout current = layout;
    for (auto parent = m_tree.parent(index); parent && m_tree.passes_through(*parent);
         parent = m_tree.parent(index)) {
        kiv_layout::Layout own = current;
        own.location = {0.0f, 0.0f};
        m_tree.set_unrounded(index, own);
        kiv_layout::Layout holder;
        holder.order = current.order;
        holder.location = current.location;
        holder.size = current.size;
        current = holder;
        index = *parent;
    }
    m_tree.set_unrounded(index, current);
}

namespace {

template <typename T>
void put_optional(const std::optional<T>& value, float& slot, uint8_t& present, int bit) {
    slot = value ? *value : 0.0f;
    if (value) present |= uint8_t(1u << bit);
}

std::optional<float> get_optional(float slot, uint8_t present, int bit) {
    return present & (1u << bit) ? std::optional<float>(slot) : std::nullopt;
}

void put_available(const kiv_layout::AvailableSpace& room, float& slot, uint8_t& kinds, int shift) {
    // An intrinsic constraint carries no amount: packed as zero, so that it compares by kind alone.
    slot = room.is_definite() ? room.value : 0.0f;
    kinds |= uint8_t(uint8_t(room.kind) << shift);
}

kiv_layout::AvailableSpace get_available(float slot, uint8_t kinds, int shift) {
    return kiv_layout::AvailableSpace{kiv_layout::AvailableKind((kinds >> shift) & 3u), slot};
}

}  // namespace

namespace {

void pack_input_into(MeasurementHead& h, const kiv_layout::LayoutInput& input) {
    h.present = 0;
    h.available_kinds = 0;
    h.flags = 0;
    put_optional(input.known_dimensions.width, h.known[0], h.present, 0);
    put_optional(input.known_dimensions.height, h.known[1], h.present, 1);
    put_optional(input.parent_size.width, h.parent[0], h.present, 2);
    put_optional(input.parent_size.height, h.parent[1], h.present, 3);
    put_available(input.available_space.width, h.available[0], h.available_kinds, 0);
    put_available(input.available_space.height, h.available[1], h.available_kinds, 2);
    h.run_mode = uint8_t(input.run_mode);
    h.sizing_mode = uint8_t(input.sizing_mode);
    h.axis = uint8_t(input.axis);
    if (input.vertical_margins_are_collapsible.start) h.flags |= 1u;
    if (input.vertical_margins_are_collapsible.end) h.flags |= 2u;
}

// The head of a measurement (`PackedMeasurement::pack`'s), packed where it is kept: packed whole
// beside it and copied in, it would be read back in wider units than it was just written in, which
// waits for the writes to land. The tag is left as it was.
void pack_head(MeasurementHead& h, const kiv_layout::LayoutInput& input,
               const kiv_layout::LayoutOutput& output) {
    pack_input_into(h, input);
    h.size[0] = output.size.width;
    h.size[1] = output.size.height;
    if (output.first_baselines.x) h.present |= uint8_t(1u << 4);
    if (output.first_baselines.y) h.present |= uint8_t(1u << 5);
    if (output.margins_can_collapse_through) h.flags |= 4u;
    if (output.baselines_left_out) h.flags |= 8u;
}

// The rest of a measurement (`PackedMeasurement::pack`'s), written an amount at a time into the
// bytes `to`, for the same reason.
void pack_rest(std::byte* to, const kiv_layout::LayoutOutput& output) {
    const auto put = [&](std::size_t offset, float v) { std::memcpy(to + offset, &v, sizeof v); };
    put(offsetof(MeasurementRest, content), output.content_size.width);
    put(offsetof(MeasurementRest, content) + sizeof(float), output.content_size.height);
    put(offsetof(MeasurementRest, baselines), output.first_baselines.x.value_or(0.0f));
    put(offsetof(MeasurementRest, baselines) + sizeof(float), output.first_baselines.y.value_or(0.0f));
    put(offsetof(MeasurementRest, top), output.top_margin.positive);
    put(offsetof(MeasurementRest, top) + sizeof(float), output.top_margin.negative);
    put(offsetof(MeasurementRest, bottom), output.bottom_margin.positive);
    put(offsetof(MeasurementRest, bottom) + sizeof(float), output.bottom_margin.negative);
}

}  // namespace

void PackedMeasurement::pack_input(const kiv_layout::LayoutInput& input) { pack_input_into(*this, input); }

void PackedMeasurement::pack(const kiv_layout::LayoutInput& input, const kiv_layout::LayoutOutput& output) {
    pack_head(*this, input, output);
    pack_rest(reinterpret_cast<std::byte*>(static_cast<MeasurementRest*>(this)), output);
}

namespace {

// Whether two heads were packed from equal inputs (as `==` compares inputs: absent amounts and the
// amounts of intrinsic rooms are packed as zero, and 0 and -0 compare equal as floats).
bool same_input(const MeasurementHead& a, const MeasurementHead& b) {
    constexpr uint8_t INPUT_PRESENT = 0x0f, INPUT_FLAGS = 0x03;
    return a.known[0] == b.known[0] && a.known[1] == b.known[1] && a.parent[0] == b.parent[0] &&
           a.parent[1] == b.parent[1] && a.available[0] == b.available[0] && a.available[1] == b.available[1] &&
           a.run_mode == b.run_mode && a.sizing_mode == b.sizing_mode && a.axis == b.axis &&
           a.available_kinds == b.available_kinds && (a.present & INPUT_PRESENT) == (b.present & INPUT_PRESENT) &&
           (a.flags & INPUT_FLAGS) == (b.flags & INPUT_FLAGS);
}

}  // namespace

bool PackedMeasurement::same_input(const PackedMeasurement& a, const PackedMeasurement& b) {
    return core::same_input(static_cast<const MeasurementHead&>(a), static_cast<const MeasurementHead&>(b));
}

kiv_layout::LayoutInput PackedMeasurement::input() const {
    kiv_layout::LayoutInput in;
    in.run_mode = kiv_layout::RunMode(run_mode);
    in.sizing_mode = kiv_layout::SizingMode(sizing_mode);
    in.axis = kiv_layout::RequestedAxis(axis);
    in.known_dimensions = {get_optional(known[0], present, 0), get_optional(known[1], present, 1)};
    in.parent_size = {get_optional(parent[0], present, 2), get_optional(parent[1], present, 3)};
    in.available_space = {get_available(available[0], available_kinds, 0),
                          get_available(available[1], available_kinds, 2)};
    in.vertical_margins_are_collapsible = {(flags & 1u) != 0, (flags & 2u) != 0};
    return in;
}

kiv_layout::LayoutOutput PackedMeasurement::output() const {
    kiv_layout::LayoutOutput out;
    out.size = {size[0], size[1]};
    out.content_size = {content[0], content[1]};
    out.first_baselines = {get_optional(baselines[0], present, 4), get_optional(baselines[1], present, 5)};
    out.top_margin = {top[0], top[1]};
    out.bottom_margin = {bottom[0], bottom[1]};
    out.margins_can_collapse_through = (flags & 4u) != 0;
    out.baselines_left_out = (flags & 8u) != 0;
    return out;
}

namespace {

// The rests follow the heads, packed, so a leaf with vertical margins, baselines or a content size
// of its own pays a rest's room for each entry rather than a second entry's.
static_assert(alignof(MeasurementRest) <= alignof(MeasurementHead));

// The heads' room that `room` rests take.
size_t rest_slots(size_t room) {
    return (room * sizeof(MeasurementRest) + sizeof(MeasurementHead) - 1) / sizeof(MeasurementHead);
}
// The room an allocation for `room` entries holds, in heads.
size_t memo_slots(size_t room, bool rest) { return room + (rest ? rest_slots(room) : 0); }

// Whether a float is exactly +0 (a -0 is kept as it came).
bool plus_zero(float v) { return std::bit_cast<uint32_t>(v) == 0; }
// Whether two floats are the same bits (a -0 is no +0, and a NaN is kept as it came).
bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Whether two packed inputs ask the layout cache the same question (`Cache::same_question` on the
// inputs they pack): the run mode and the requested axis aside, and the room along an axis whose
// size is known left out. Absent amounts are packed as zero, as the cache's question keeps them.
bool same_question(const MeasurementHead& a, const MeasurementHead& b) {
    constexpr uint8_t INPUT_PRESENT = 0x0f, INPUT_FLAGS = 0x03;
    if ((a.present & INPUT_PRESENT) != (b.present & INPUT_PRESENT) || a.sizing_mode != b.sizing_mode ||
        (a.flags & INPUT_FLAGS) != (b.flags & INPUT_FLAGS) || a.known[0] != b.known[0] ||
        a.known[1] != b.known[1] || a.parent[0] != b.parent[0] || a.parent[1] != b.parent[1])
        return false;
    if (!(a.present & 1u) &&
        ((a.available_kinds & 3u) != (b.available_kinds & 3u) || a.available[0] != b.available[0]))
        return false;
    if (!(a.present & 2u) &&
        ((a.available_kinds & 12u) != (b.available_kinds & 12u) || a.available[1] != b.available[1]))
        return false;
    return true;
}

// Whether the output has more than an entry keeps (its packed rest is not the size and zeros).
bool has_rest(const kiv_layout::LayoutOutput& o) {
    return !same_bits(o.content_size.width, o.size.width) ||
           !same_bits(o.content_size.height, o.size.height) || o.first_baselines.x || o.first_baselines.y ||
           !plus_zero(o.top_margin.positive) || !plus_zero(o.top_margin.negative) ||
           !plus_zero(o.bottom_margin.positive) || !plus_zero(o.bottom_margin.negative);
}

}  // namespace

LeafMemo::LeafMemo(const LeafMemo& other)
    : m_size(other.m_size),
      m_room(other.m_size),
      m_off(other.m_off),
      m_rest(other.m_rest && other.m_size != 0),
      m_performed(other.m_performed) {
    if (m_size == 0) return;
    m_entries = std::make_unique_for_overwrite<MeasurementHead[]>(memo_slots(m_size, m_rest));
    std::copy(other.m_entries.get(), other.m_entries.get() + m_size, m_entries.get());
    if (m_rest) std::memcpy(rest_at(0), other.rest_at(0), m_size * sizeof(MeasurementRest));
}

LeafMemo& LeafMemo::operator=(const LeafMemo& other) {
    if (this == &other) return *this;
    *this = LeafMemo(other);
    return *this;
}

PackedMeasurement LeafMemo::full(size_t i) const {
    PackedMeasurement p{};
    static_cast<MeasurementHead&>(p) = m_entries[i];
    if (m_rest) {
        std::memcpy(static_cast<MeasurementRest*>(&p), rest_at(i), sizeof(MeasurementRest));
    } else {
        p.content[0] = p.size[0];
        p.content[1] = p.size[1];
    }
    return p;
}

bool LeafMemo::operator==(const LeafMemo& other) const {
    if (m_off != other.m_off || m_size != other.m_size) return false;
    for (size_t i = 0; i < m_size; ++i)
        if (!(full(i) == other.full(i))) return false;
    return true;
}

void LeafMemo::grow() {
    // A leaf is measured at least twice (a size question, then its layout) in all but the rarest
    // passes: room for two comes at once, and one more at a time after.
    const size_t room = m_room == 0 ? 2 : size_t(m_room) + 1;
    auto entries = std::make_unique_for_overwrite<MeasurementHead[]>(memo_slots(room, m_rest));
    std::copy(m_entries.get(), m_entries.get() + m_size, entries.get());
    if (m_rest)
        std::memcpy(reinterpret_cast<std::byte*>(entries.get() + room), rest_at(0),
                    m_size * sizeof(MeasurementRest));
    m_entries = std::move(entries);
    m_room = uint8_t(room);
}

void LeafMemo::make_rest() {
    auto entries = std::make_unique<MeasurementHead[]>(memo_slots(m_room, true));
    std::copy(m_entries.get(), m_entries.get() + m_size, entries.get());
    m_entries = std::move(entries);
    m_rest = true;
    // The entries so far had no rest: each one's content size was its size.
    for (size_t i = 0; i < m_size; ++i) {
        MeasurementRest rest{};
        rest.content[0] = m_entries[i].size[0];
        rest.content[1] = m_entries[i].size[1];
        std::memcpy(rest_at(i), &rest, sizeof(MeasurementRest));
    }
}

bool LeafMemo::holds(size_t i, const kiv_layout::LayoutInput& input) const {
    MeasurementHead asked{};
    pack_input_into(asked, input);
    return same_input(m_entries[i], asked);
}

bool LeafMemo::measured_under(const kiv_layout::LayoutInput& input) const {
    if (m_size == 0) return false;
    // Packed once and compared with the entries as they are kept, newest first: the input asked
    // about is mostly the one just recorded.
    MeasurementHead asked{};
    pack_input_into(asked, input);
    for (size_t i = m_size; i-- > 0;)
        if (same_input(m_entries[i], asked)) return true;
    return false;
}

std::optional<kiv_layout::LayoutOutput> LeafMemo::answer(const kiv_layout::LayoutInput& input) const {
    if (m_size == 0) return std::nullopt;
    // As in the cache, a layout answers a measurement, but a measurement never a layout: a leaf
    // only measured so far (every leaf of a first layout, when it is laid out) answers no layout.
    const bool perform = input.run_mode == kiv_layout::RunMode::PerformLayout;
    if (perform && !m_performed) return std::nullopt;
    MeasurementHead asked{};
    pack_input_into(asked, input);
    for (size_t i = 0; i < m_size; ++i) {
        const MeasurementHead& e = m_entries[i];
        if (perform && kiv_layout::RunMode(e.run_mode) != kiv_layout::RunMode::PerformLayout) continue;
        if (same_question(e, asked)) return full(i).output();
    }
    return std::nullopt;
}

void LeafMemo::hand_to(kiv_layout::Cache& cache) const {
    // In the order they came, so the cache keeps the latest layout.
    for (size_t i = 0; i < m_size; ++i) {
        const PackedMeasurement e = full(i);
        cache.store(e.input(), e.output());
    }
}

bool LeafMemo::add(const kiv_layout::LayoutInput& input, const kiv_layout::LayoutOutput& output) {
    if (!output.out_of_flow.empty()) return false;
    reserve_one();
    if (!m_rest && has_rest(output)) make_rest();
    // Packed in place (see `pack_head`).
    MeasurementHead& entry = m_entries[m_size];
    pack_head(entry, input, output);
    entry.tag = 0;
    if (input.run_mode == kiv_layout::RunMode::PerformLayout) m_performed = true;
    if (m_rest) pack_rest(rest_at(m_size), output);
    ++m_size;
    return true;
}

Measurement LeafMemo::at(size_t i) const {
    const PackedMeasurement e = full(i);
    return {e.input(), e.output()};
}

void LastLayout::set(const kiv_layout::LayoutInput& input, const kiv_layout::LayoutOutput& output,
                     bool whole) {
    // Packed in place (see `pack_head`).
    pack_head(m_head, input, output);
    m_head.present |= HELD;
    if (!whole) {
        m_rest.reset();
        return;
    }
    if (!m_rest) m_rest = std::make_unique<Rest>();
    pack_rest(reinterpret_cast<std::byte*>(&m_rest->rest), output);
    if (output.out_of_flow.empty())
        m_rest->out_of_flow.reset();
    else if (m_rest->out_of_flow)
        *m_rest->out_of_flow = output.out_of_flow;
    else
        m_rest->out_of_flow = std::make_unique<std::vector<kiv_layout::OutOfFlowCandidate>>(output.out_of_flow);
}

void LastLayout::set_input(const kiv_layout::LayoutInput& input) {
    // The output's bits of the head (its baselines held, how its margins collapse) are kept.
    constexpr uint8_t OUTPUT_PRESENT = 0x30, OUTPUT_FLAGS = 0x0c;
    PackedMeasurement packed{};
    static_cast<MeasurementHead&>(packed) = m_head;
    const uint8_t present = m_head.present & (OUTPUT_PRESENT | HELD), flags = m_head.flags & OUTPUT_FLAGS;
    packed.pack_input(input);
    packed.present |= present;
    packed.flags |= flags;
    m_head = packed;
}

kiv_layout::LayoutInput LastLayout::input() const {
    PackedMeasurement packed{};
    static_cast<MeasurementHead&>(packed) = m_head;
    return packed.input();
}

Measurement LastLayout::get() const {
    PackedMeasurement packed{};
    static_cast<MeasurementHead&>(packed) = m_head;
    static_cast<MeasurementRest&>(packed) = m_rest->rest;
    Measurement m{packed.input(), packed.output()};
    if (m_rest->out_of_flow) m.second.out_of_flow = *m_rest->out_of_flow;
    return m;
}

std::optional<kiv_layout::LayoutOutput> View::cache_get(kiv_layout::NodeId node,
                                                        const kiv_layout::LayoutInput& input) {
    return m_tree.get(node).cache.get(input);
}

void View::cache_store(kiv_layout::NodeId node, const kiv_layout::LayoutInput& input,
                       const kiv_layout::LayoutOutput& output) {
    m_tree.get_mut(node).cache.store(input, output);
}

kiv_layout::LayoutOutput View::measure_leaf(uint32_t index, const kiv_layout::LayoutInput& input,
                                            bool use_plain_style, bool unrecorded) {
    LayoutNode& n = m_tree.get_mut(index);
    const size_t recorded = n.measured.size();
    LeafContext* context = n.context.get();
    // The leaf's content is read once the layout engine's leaf algorithm has resolved the box:
    // start loading the context (the variant's index lies at its end) meanwhile. A leaf whose size
    // is given on both axes is rarely measured at all.
    if (context && !(input.known_dimensions.width && input.known_dimensions.height)) {
        __builtin_prefetch(context);
        __builtin_prefetch(reinterpret_cast<const char*>(context) + sizeof(LeafContext) - 1);
    }
    // The memo's entries are read after the measurement: start loading the first of them.
    if (n.measured.capacity() != 0) {
        __builtin_prefetch(n.measured.address(0));
        __builtin_prefetch(static_cast<const char*>(n.measured.address(1)) - 1);
    }
    const kiv_layout::Style& style = use_plain_style ? m_tree.plain_style() : n.style.get();
    kiv_layout::LayoutOutput out = m_services.measure(index, input, context, style);
    // The services may have reached the tree; look the node up again.
    LayoutNode& after = m_tree.get_mut(index);
    LeafMemo& memo = after.measured;
    if (!memo.on()) return out;
    // Unless the measurement itself recorded something, an input the caller found unrecorded still is.
    if (!(unrecorded && memo.size() == recorded) && memo.measured_under(input)) return out;
    // The cache finds the leaf's measurements in the memo only while it records: one switched off
    // hands them over.
    if (memo.size() >= core::LayoutTree::MEMO_LIMIT) {
        memo.hand_to(after.cache);
        memo.switch_off();
        return out;
    }
    if (!memo.add(input, out)) {
        memo.hand_to(after.cache);
        memo.switch_off();
    }
    return out;
}

}  // namespace kiv_core::core
