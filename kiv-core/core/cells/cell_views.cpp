#include "kiv-core/core/cells/cell_views.h"

#include "kiv-layout/style/style.h"

#include <algorithm>
#include <variant>

namespace kiv_core::core::terminal_layout {

namespace {
namespace views_detail {

using kiv_layout::Display;
using kiv_layout::FlexDirection;
using kiv_layout::Length;
using kiv_layout::LengthKind;
using kiv_layout::Style;

bool cv_is_len(const Length& l) { return l.kind == LengthKind::Points; }
bool cv_both_lengths(const Style& s) { return cv_is_len(s.size.width) && cv_is_len(s.size.height); }
// Both sides are lengths of at most 48 points: small enough for a cell grid to drop.
bool cv_small(const Style& s) { return cv_both_lengths(s) && s.size.width.value <= 48.0f && s.size.height.value <= 48.0f; }
bool cv_out_of_flow(const Style& s) { return s.is_absolutely_positioned(); }
bool cv_opaque(uint32_t colour) { return (colour & 0xFFu) == 0xFFu; }

bool cv_has_content(Cells& cells, uint32_t node) {
    return cells.child_count(node) > 0 || cells.has_text(node) || cells.grid_role(node).graphic;
}

bool cv_flex_row(const Style& s) {
    return s.display == Display::Flex &&
           (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
}

template <typename Has>
bool cv_holds(Cells& cells, uint32_t node, Has has) {
    if (has(cells.grid_role(node))) return true;
    for (uint32_t child : cells.children(node))
        if (cv_holds(cells, child, has)) return true;
    return false;
}

bool cv_is_list(const GridRole& r) { return r.rows_box && r.embedded; }

template <typename Covers>
bool cv_glyphs_in(Cells& cells, uint32_t node, int32_t x, int32_t y, const CellGrid& grid, Covers covers) {
    const GridRole& r = cells.grid_role(node);
    if (r.rows_box) return false;
    if (!cells.has_text(node) || !r.text_bearing) {
        for (uint32_t child : cells.children(node)) {
            const kiv_layout::Layout& at = cells.placed(child);
            int32_t cx = x + nearest_cells(at.location.x, grid.cell_width);
            int32_t cy = y + nearest_cells(at.location.y, grid.cell_height);
            if (cv_glyphs_in(cells, child, cx, cy, grid, covers)) return true;
        }
        return false;
    }
    if (!r.has_glyphs) return false;
    const kiv_layout::Layout& own = cells.tree().layout(node);
    int32_t w = nearest_cells(own.size.width, grid.cell_width);
    int32_t h = nearest_cells(own.size.height, grid.cell_height);
    return covers(x, y, w, h);
}

}  // namespace views_detail
}  // namespace

using namespace views_detail;

// --- the tree as the cell layout reads it ---

bool Cells::has_text(uint32_t node) const {
    const auto& context = m_tree.get(node).context;
    return context && std::holds_alternative<TextContext>(*context);
}

std::vector<uint32_t> Cells::children(uint32_t node) const {
    std::vector<uint32_t> out;
    const auto& raw = m_tree.children(node);
    out.reserve(raw.size());
    for (uint32_t c : raw) out.push_back(m_tree.seen(c));
    return out;
}

kiv_layout::Layout Cells::placed(uint32_t seen_child) const {
    uint32_t at = seen_child;
    for (auto p = m_tree.parent(at); p && m_tree.passes_through(*p); p = m_tree.parent(at)) at = *p;
    return m_tree.layout(at);
}

std::optional<uint32_t> Cells::parent(uint32_t node) {
    auto p = m_tree.parent(node);
    while (p && m_tree.passes_through(*p)) p = m_tree.parent(*p);
    return p;
}

std::optional<uint32_t> Cells::host(uint32_t node) { return m_tree.get(node).host; }
size_t Cells::child_count(uint32_t node) { return m_tree.children(node).size(); }
uint32_t Cells::child_at(uint32_t node, size_t index) { return m_tree.seen(m_tree.children(node)[index]); }
const kiv_layout::Style& Cells::style(uint32_t node) { return m_tree.style(node); }

FrameRole Cells::role(uint32_t node) {
    const GridRole& r = grid_role(node);
    FrameRole f;
    f.background = r.background;
    f.border_color = r.border_color;
    f.border_width = r.border_width;
    f.list_axis = r.list_axis;
    f.label_len = r.label_len;
    f.splitter = r.splitter;
    f.truncates = r.truncates;
    f.marked = r.marked;
    f.control = r.control;
    f.text_bearing = r.text_bearing;
    f.rows_box = r.rows_box;
    f.screen = r.screen;
    f.input = r.input;
    f.overlay = r.overlay;
    return f;
}

std::optional<Insets> Cells::stored_insets(uint32_t node) {
    const std::optional<CellInsets> stored = m_tree.cell_insets(node);
    if (!stored) return std::nullopt;
    Insets i;
    i.frame = {stored->frame_left, stored->frame_right, stored->frame_top, stored->frame_bottom};
    i.padding = {stored->pad_left, stored->pad_right, stored->pad_top, stored->pad_bottom};
    return i;
}

kiv_layout::Rect<float> Cells::last_margin(uint32_t node) { return m_tree.layout(node).margin; }
const std::optional<CellGrid>& Cells::grid() { return m_tree.grid(); }
bool Cells::frame_context() { return m_view && m_view->frame_context; }
CellKind Cells::kind(uint32_t node) { return terminal_layout::kind(*this, node); }
bool Cells::popup_panel(uint32_t node) { return terminal_layout::popup_panel(*this, node); }
int32_t Cells::disclosure_lead(uint32_t node) { return terminal_layout::disclosure_lead(*this, node); }
bool Cells::ring(uint32_t node, const CellKind& kind, bool parent_width_known, float parent_width) {
    return terminal_layout::ring(*this, node, kind, parent_width_known, parent_width);
}
bool Cells::holds_rows(uint32_t node) { return terminal_layout::holds_rows(*this, node); }
bool Cells::layers(uint32_t node) { return terminal_layout::layers(*this, node); }
bool Cells::shows_nothing(uint32_t node) { return terminal_layout::shows_nothing(*this, node); }
int32_t Cells::labels_held(uint32_t node) { return terminal_layout::labels_held(*this, node); }
bool Cells::trails(uint32_t node) { return terminal_layout::trails(*this, node); }
bool Cells::holds_glyphs(uint32_t node) { return terminal_layout::holds_glyphs(*this, node); }
bool Cells::holds_words(uint32_t node) { return terminal_layout::holds_words(*this, node); }

// --- classification ---

CellKind kind(Cells& cells, uint32_t node) {
    const GridRole& r = cells.grid_role(node);
    const Style& s = cells.style(node);
    std::vector<uint32_t> children = cells.children(node);
    bool text = cells.has_text(node);
    bool any_visible = false, any_in_flow = false, all_embedded = true, boxed_content = false;
    for (uint32_t c : children) {
        if (hidden(cells, c)) continue;
        any_visible = true;
        const Style& cs = cells.style(c);
        const GridRole& cr = cells.grid_role(c);
        if (!cv_out_of_flow(cs)) {
            any_in_flow = true;
            if (!(cr.embedded && !cv_is_len(cs.size.height))) all_embedded = false;
        }
        if (!cr.text_bearing && cv_has_content(cells, c) && !hollow(cells, c)) boxed_content = true;
    }
    CellKind k;
    k.text_leaf = children.empty() && text;
    k.icon_control = !children.empty() && r.label_len != 0 && icon_control(cells, node);
    k.empty = children.empty() ? !text : (!any_visible && !k.icon_control);
    k.boxed = !r.control && !r.text_bearing &&
              (boxed_content || (any_visible && framed_box(s, r.border_width)));
    bool vertical_rule = cv_out_of_flow(s) && cv_is_len(s.size.width) && s.size.width.value == 0.0f &&
                         cv_is_len(s.size.height);
    bool collapsed = cv_is_len(s.size.height) && s.size.height.value == 0.0f &&
                     (s.overflow.y == kiv_layout::Overflow::Clip || s.overflow.y == kiv_layout::Overflow::Hidden);
    k.keeps_height = vertical_rule || k.empty || collapsed || (any_visible && !any_in_flow) ||
                     (any_in_flow && all_embedded) || r.rows_box || r.screen || r.root || r.embedded;
    return k;
}

bool hidden(Cells& cells, uint32_t node) {
    const Style& s = cells.style(node);
    const GridRole& r = cells.grid_role(node);
    if (s.display == Display::None) return true;
    if (r.graphic && cv_small(s)) return true;
    if (r.splitter != 0) return false;
    bool leaf = cells.child_count(node) == 0;
    if (leaf && !cells.has_text(node) && !r.graphic && !r.root) {
        if (!(pin(cells, node) || s.flex_grow > 0.0f) && cv_both_lengths(s)) {
            float w = s.size.width.value, h = s.size.height.value;
            float lo = std::min(w, h), hi = std::max(w, h);
            // A small ring or disc drawn only by its border.
            if (lo <= 48.0001f && !r.control && hi <= 1.5f * lo && 2.0f * r.border_width >= lo - 0.0001f)
                return true;
            if (w < 15.9999f && h < 15.9999f) return true;
        }
    }
    // An icon button without a label has nothing to show on a cell grid.
    if (r.label_len == 0 && icon_control(cells, node)) return true;

    bool to_size_test;  // rule 8 rather than rule 9
    if (r.marked || (r.interactive && cv_opaque(r.background))) {
        to_size_test = true;
    } else {
        // The outline test: a box drawn by a border that makes up the whole of it.
        float b = r.border_width;
        std::optional<float> m;
        if (cv_is_len(s.size.width))
            m = cv_is_len(s.size.height) ? std::min(s.size.width.value, s.size.height.value) : s.size.width.value;
        else if (cv_is_len(s.size.height))
            m = s.size.height.value;
        bool whole = m ? (b > 0.0f && 2.0f * b >= *m - 0.0001f) : b >= 1000.0f;
        to_size_test = whole && outlined(r.border_color, s);
    }
    bool structural = r.control || r.root || r.rows_box;
    if (to_size_test) {
        if (!(cv_small(s) && !structural)) return false;
    } else if (structural) {
        return false;
    }
    if (s.flex_grow > 0.0f) return false;
    if (hollow(cells, node)) return true;
    if (cv_small(s)) return backing(cells, node);
    return false;
}

bool blank(Cells& cells, uint32_t node) {
    if (hidden(cells, node)) return true;
    const GridRole& r = cells.grid_role(node);
    if (r.control || r.text_bearing || r.rows_box || r.root) return false;
    std::vector<uint32_t> children = cells.children(node);
    if (children.empty() || cells.has_text(node)) return false;
    return std::all_of(children.begin(), children.end(), [&](uint32_t c) { return blank(cells, c); });
}

bool hollow(Cells& cells, uint32_t node) {
    std::vector<uint32_t> children = cells.children(node);
    if (children.empty()) return false;
    return std::all_of(children.begin(), children.end(), [&](uint32_t c) { return hidden(cells, c); });
}

bool layers(Cells& cells, uint32_t node) {
    bool any = false;
    for (uint32_t c : cells.children(node)) {
        if (hidden(cells, c)) continue;
        if (!cv_out_of_flow(cells.style(c))) return false;
        any = true;
    }
    return any;
}

bool backing(Cells& cells, uint32_t node) {
    std::vector<uint32_t> children = cells.children(node);
    if (children.empty()) return false;
    bool any_hidden = false;
    for (uint32_t c : children) {
        if (hidden(cells, c)) {
            any_hidden = true;
            continue;
        }
        if (!cv_out_of_flow(cells.style(c)) || cv_has_content(cells, c)) return false;
    }
    return any_hidden;
}

bool shows_nothing(Cells& cells, uint32_t node) {
    const GridRole& r = cells.grid_role(node);
    if (r.control || r.text_bearing || r.rows_box) return false;
    std::vector<uint32_t> children = cells.children(node);
    if (children.empty() || cells.has_text(node) || !cells.style(node).size.width.is_auto()) return false;
    return std::all_of(children.begin(), children.end(),
                       [&](uint32_t c) { return blank(cells, c) || cv_out_of_flow(cells.style(c)); });
}

bool icon_control(Cells& cells, uint32_t node) {
    if (!cells.grid_role(node).control) return false;
    std::vector<uint32_t> children = cells.children(node);
    if (children.empty()) return false;
    return std::all_of(children.begin(), children.end(), [&](uint32_t c) { return blank(cells, c); });
}

bool holds_control(Cells& cells, uint32_t node) {
    return cv_holds(cells, node, [](const GridRole& r) { return r.control; });
}
bool holds_meter(Cells& cells, uint32_t node) {
    return cv_holds(cells, node, [](const GridRole& r) { return r.meter; });
}
bool holds_glyphs(Cells& cells, uint32_t node) {
    return cv_holds(cells, node, [](const GridRole& r) { return r.text_bearing && r.has_glyphs; });
}
bool holds_words(Cells& cells, uint32_t node) {
    return cv_holds(cells, node, [](const GridRole& r) { return r.text_bearing && r.has_words; });
}
bool holds_splitter(Cells& cells, uint32_t node) {
    return cv_holds(cells, node, [](const GridRole& r) { return r.splitter != 0; });
}

bool holds_rows(Cells& cells, uint32_t node) {
    if (cv_is_list(cells.grid_role(node))) return true;
    std::vector<uint32_t> children = cells.children(node);
    if (children.empty()) return false;
    return std::all_of(children.begin(), children.end(), [&](uint32_t c) { return cv_is_list(cells.grid_role(c)); });
}

std::optional<uint32_t> first_text(Cells& cells, uint32_t node) {
    if (hidden(cells, node)) return std::nullopt;
    const GridRole& r = cells.grid_role(node);
    if (r.text_bearing && r.has_glyphs) return node;
    for (uint32_t c : cells.children(node))
        if (auto found = first_text(cells, c)) return found;
    return std::nullopt;
}

bool trails(Cells& cells, uint32_t node) {
    uint32_t at = node;
    while (!cells.grid_role(at).text_bearing) {
        const Style& s = cells.style(at);
        if (s.flex_direction != FlexDirection::Row || cells.grid_role(at).rows_box) return false;
        std::optional<uint32_t> last;
        for (uint32_t c : cells.children(at))
            if (!hidden(cells, c) && !cv_out_of_flow(cells.style(c))) last = c;
        if (!last) return false;
        at = *last;
    }
    const GridRole& r = cells.grid_role(at);
    if (r.input || r.has_glyphs) return false;
    return cells.has_text(at);
}

int32_t labels_held(Cells& cells, uint32_t node) {
    if (kind(cells, node).icon_control) return 1;
    const GridRole& r = cells.grid_role(node);
    if (r.control || r.text_bearing || r.rows_box || cells.has_text(node)) return 0;
    int32_t sum = 0;
    for (uint32_t c : cells.children(node)) {
        if (hidden(cells, c) || cv_out_of_flow(cells.style(c))) continue;
        int32_t held = labels_held(cells, c);
        if (held == 0) return 0;
        sum += held;
    }
    // Labels stacked in a column do not compete for the same row.
    if (!cv_flex_row(cells.style(node)) && sum >= 2) return 0;
    return sum;
}

bool undecorated(Cells& cells, uint32_t node) {
    const Style& s = cells.style(node);
    for (const Length* b : {&s.border.left, &s.border.right, &s.border.top, &s.border.bottom})
        if (cv_is_len(*b) && b->value > 0.0f) return false;
    return static_cast<float>(cells.grid_role(node).background & 0xFFu) <= 0.03f * 255.0f;
}

bool popup_panel(Cells& cells, uint32_t node) {
    if (cells.grid_role(node).overlay) return true;
    for (auto p = cells.parent(node); p; p = cells.parent(*p)) {
        const GridRole& r = cells.grid_role(*p);
        if (r.overlay) return undecorated(cells, *p);
        if (r.root || !undecorated(cells, *p)) return false;
    }
    return false;
}

int32_t disclosure_lead(Cells& cells, uint32_t node) {
    if (!cells.grid_role(node).disclosure) return 0;
    for (uint32_t c : cells.children(node)) {
        const Style& cs = cells.style(c);
        if (hidden(cells, c) || cv_out_of_flow(cs)) continue;
        // An icon already marks the disclosure.
        if (cells.child_count(c) == 0 && !cells.grid_role(c).text_bearing && cv_is_len(cs.size.width) &&
            cs.size.width.value >= 16.0f)
            return 0;
    }
    std::optional<uint32_t> text = first_text(cells, node);
    if (!text || !cells.grid_role(*text).triangle_lead) return 2;
    return 0;
}

bool pin(Cells& cells, uint32_t node) {
    const Style& s = cells.style(node);
    if (!cv_both_lengths(s)) return false;
    float w = s.size.width.value, h = s.size.height.value;
    auto in_range = [](float v) { return v >= 3.9999f && v < 15.9999f; };
    if (!in_range(w) || !in_range(h)) return false;
    bool in_flow = !cv_out_of_flow(s);
    std::vector<uint32_t> siblings;
    if (in_flow) {
        auto p = cells.parent(node);
        if (!p || cells.style(*p).flex_direction != FlexDirection::Row) return false;
        siblings = cells.children(*p);
        bool labelled = std::any_of(siblings.begin(), siblings.end(),
                                    [&](uint32_t c) { return c != node && holds_glyphs(cells, c); });
        if (!labelled) return false;
    }
    const GridRole& r = cells.grid_role(node);
    if (cells.child_count(node) > 0 || cells.has_text(node) || r.graphic || r.control) return false;
    // The dot is drawn by its border.
    if (2.0f * r.border_width < std::min(w, h) - 0.0001f) return false;
    if ((r.background & 0xFFu) > 128 && saturated(r.background)) return true;
    if (!in_flow) return false;
    auto self = std::find(siblings.begin(), siblings.end(), node);
    if (self == siblings.end()) return false;
    for (auto it = siblings.begin(); it != self; ++it)
        if (holds_glyphs(cells, *it)) return false;
    for (auto it = self + 1; it != siblings.end(); ++it)
        if (holds_glyphs(cells, *it)) return stands_out(cells, node, r.background);
    return false;
}

bool ring(Cells& cells, uint32_t node, const CellKind& k, bool parent_width_known, float parent_width) {
    if (!k.empty) return false;
    const Style& s = cells.style(node);
    const GridRole& r = cells.grid_role(node);
    std::optional<float> w = s.size.width.resolve(parent_width_known ? std::optional<float>(parent_width)
                                                                     : std::nullopt);
    std::optional<float> h = cv_is_len(s.size.height) ? std::optional<float>(s.size.height.value) : std::nullopt;
    float b = r.border_width;
    if (b <= 0.0f) return false;
    if (!w && !h) {
        if (b < 1000.0f) return false;
    } else {
        float m = w && h ? std::min(*w, *h) : (w ? *w : *h);
        if (2.0f * b < m - 0.0001f) return false;
    }
    if (r.control) return false;
    return outlined(r.border_color, s) && !cv_small(s);
}

bool frames_one_frame(Cells& cells, uint32_t node, const CellGrid& grid) {
    for (uint32_t at = node;;) {
        std::optional<uint32_t> only;
        for (uint32_t c : cells.children(at)) {
            if (hidden(cells, c)) continue;
            if (only) return false;
            only = c;
        }
        if (!only || cv_out_of_flow(cells.style(*only))) return false;
        uint32_t child = *only;
        CellKind k = kind(cells, child);
        const GridRole& r = cells.grid_role(child);
        if (!k.boxed || r.control || r.screen) return false;
        bool own_surface = surface(r.background, colour_under(cells, child));
        Insets in = insets(cells, child, k, false, grid, own_surface, 0.0f);
        if (in.has_frame()) return true;
        if (in.has_padding()) return false;
        at = child;
    }
}

bool glyphs_at(Cells& cells, uint32_t node, int32_t x, int32_t y, int32_t cx, int32_t cy, const CellGrid& grid) {
    return cv_glyphs_in(cells, node, x, y, grid, [&](int32_t bx, int32_t by, int32_t w, int32_t h) {
        return cx >= bx && cx < bx + w && cy >= by && cy < by + h;
    });
}

bool glyphs_on(Cells& cells, uint32_t node, int32_t y, int32_t row, const CellGrid& grid) {
    return cv_glyphs_in(cells, node, 0, y, grid,
                     [&](int32_t, int32_t by, int32_t, int32_t h) { return row >= by && row < by + h; });
}

}  // namespace kiv_core::core::terminal_layout
