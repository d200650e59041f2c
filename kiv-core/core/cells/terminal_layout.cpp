#include "kiv-core/core/cells/terminal_layout.h"

#include "kiv-core/core/cells/cell_views.h"

#include "kiv-layout/style/style.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_core::core::terminal_layout {

namespace {
namespace cells_detail {

using kiv_layout::AvailableSpace;
using kiv_layout::Display;
using kiv_layout::FlexDirection;
using kiv_layout::LayoutInput;
using kiv_layout::LayoutOutput;
using kiv_layout::Length;
using kiv_layout::LengthKind;
using kiv_layout::RunMode;
using kiv_layout::Style;

using OptI = std::optional<int32_t>;
using OptF = std::optional<float>;

bool tl_len(const Length& l) { return l.kind == LengthKind::Points; }

// Nearest cells of a length or resolvable percentage, at least 0.
OptI tl_cells(const Length& l, OptF basis, float cell) {
    OptF v = l.resolve(basis);
    if (!v) return std::nullopt;
    return std::max(0, nearest_cells(*v, cell));
}

// A nearest-cells offset that keeps its sign.
OptI tl_offset(const Length& l, OptF basis, float cell) {
    OptF v = l.resolve(basis);
    if (!v) return std::nullopt;
    return nearest_cells(*v, cell);
}

OptF tl_points(OptI cells, float cell) {
    return cells ? OptF(static_cast<float>(*cells) * cell) : std::nullopt;
}

bool tl_out_of_flow(const Style& s) { return s.is_absolutely_positioned(); }

// A node as the container procedure sorts its children: the child (pass-through holders seen
// through) and its index among the container's children.
struct TlChild {
    uint32_t node = 0;
    uint32_t index = 0;
};

// Lays the child out hidden: zero size, its subtree hidden with it.
void tl_hide(View& view, uint32_t node, uint32_t order) {
    LayoutInput hide;
    hide.run_mode = RunMode::PerformHiddenLayout;
    view.compute_child_layout(node, hide);
    kiv_layout::Layout l;
    l.order = order;
    view.set_unrounded_layout(node, l);
}

void tl_hide_children(View& view, uint32_t node) {
    const auto& children = view.tree().children(node);
    for (size_t i = 0; i < children.size(); ++i)
        tl_hide(view, view.tree().seen(children[i]), static_cast<uint32_t>(i));
}

void tl_store_insets(View& view, uint32_t node, const Insets& in) {
    view.tree().set_cell_insets(
        node, CellInsets{in.frame.left, in.frame.right, in.frame.top, in.frame.bottom, in.padding.left,
                         in.padding.right, in.padding.top, in.padding.bottom});
}

LayoutOutput tl_output(int32_t columns, int32_t rows, const CellGrid& grid, int32_t content_columns = 0,
                       int32_t content_rows = 0) {
    LayoutOutput out;
    out.size = {static_cast<float>(columns) * grid.cell_width, static_cast<float>(rows) * grid.cell_height};
    out.content_size = {static_cast<float>(content_columns) * grid.cell_width,
                        static_cast<float>(content_rows) * grid.cell_height};
    return out;
}

// The insets a container falls back to when its frame lines serve no purpose: those of a plain
// node that is neither a text leaf nor boxed and shows no surface.
Insets tl_plain_insets(Cells& cells, uint32_t node, CellKind k, bool parent_width_known, const CellGrid& grid,
                       float parent_width) {
    k.text_leaf = false;
    k.boxed = false;
    return insets(cells, node, k, parent_width_known, grid, false, parent_width);
}

bool tl_decorated(Cells& cells, uint32_t node) { return !undecorated(cells, node); }

// The container's children sorted for the procedure.
struct TlPartition {
    std::vector<TlChild> hidden, out_of_flow, in_flow;
};

TlPartition tl_partition(Cells& cells, uint32_t node) {
    TlPartition p;
    std::vector<uint32_t> children = cells.children(node);
    for (uint32_t i = 0; i < children.size(); ++i) {
        TlChild c{children[i], i};
        if (hidden(cells, c.node))
            p.hidden.push_back(c);
        else if (tl_out_of_flow(cells.style(c.node)))
            p.out_of_flow.push_back(c);
        else
            p.in_flow.push_back(c);
    }
    return p;
}

// A length within a rounding error of zero (a percentage does not count).
bool tl_zero_length(const Length& l) { return tl_len(l) && std::fabs(l.value) <= 0.0001f; }

// Measuring and placing children for the arrangement, through the tree view and its caches.
class TlChildren final : public CellChildren {
public:
    TlChildren(View& view, const CellGrid& grid) : m_view(view), m_grid(grid) {}
    std::pair<int32_t, int32_t> measure(uint32_t node, bool horizontal, CellExtents known, CellExtents available,
                                        CellExtents parent) override {
        return terminal_layout::measure(m_view, m_grid, node, horizontal, known, available, parent);
    }
    void place(uint32_t order, uint32_t node, int32_t x, int32_t y, int32_t columns, int32_t rows,
               CellExtents parent) override {
        terminal_layout::place(m_view, m_grid, order, node, x, y, columns, rows, parent);
    }
    int32_t min_content_cols(uint32_t node) override {
        return terminal_layout::min_content_cols(m_view, m_grid, node);
    }

private:
    View& m_view;
    const CellGrid& m_grid;
};

}  // namespace cells_detail
}  // namespace

using namespace cells_detail;

// --- units and requests ---

kiv_layout::LayoutInput input(RunMode run_mode, CellExtents known, CellExtents available, CellExtents parent,
                              const CellGrid& grid, bool min_content) {
    LayoutInput in;
    in.run_mode = run_mode;
    in.sizing_mode = kiv_layout::SizingMode::InherentSize;
    in.axis = kiv_layout::RequestedAxis::Both;
    in.known_dimensions = {tl_points(known.width, grid.cell_width), tl_points(known.height, grid.cell_height)};
    in.parent_size = {tl_points(parent.width, grid.cell_width), tl_points(parent.height, grid.cell_height)};
    auto room = [&](OptI cells, float cell) {
        if (cells) return AvailableSpace::definite(static_cast<float>(*cells) * cell);
        return min_content ? AvailableSpace::min_content() : AvailableSpace::max_content();
    };
    in.available_space = {room(available.width, grid.cell_width), room(available.height, grid.cell_height)};
    return in;
}

std::pair<int32_t, int32_t> measure(View& view, const CellGrid& grid, uint32_t node, bool horizontal,
                                    CellExtents known, CellExtents available, CellExtents parent) {
    auto swap = [](CellExtents e) { return CellExtents{e.height, e.width}; };
    if (!horizontal) {
        known = swap(known);
        available = swap(available);
        parent = swap(parent);
    }
    LayoutOutput out = view.compute_child_layout(node, input(RunMode::ComputeSize, known, available, parent, grid));
    int32_t w = measured_cells(out.size.width, grid.cell_width);
    int32_t h = measured_cells(out.size.height, grid.cell_height);
    return horizontal ? std::pair{w, h} : std::pair{h, w};
}

void place(View& view, const CellGrid& grid, uint32_t order, uint32_t node, int32_t x, int32_t y, int32_t columns,
           int32_t rows, CellExtents parent) {
    LayoutOutput out = view.compute_child_layout(
        node, input(RunMode::PerformLayout, {columns, rows}, {std::nullopt, std::nullopt}, parent, grid));
    Cells cells(view.tree(), &view);
    const Style& s = cells.style(node);
    OptF parent_width = tl_points(parent.width, grid.cell_width);
    OptF parent_height = tl_points(parent.height, grid.cell_height);
    if (s.position == kiv_layout::Position::Relative) {
        if (OptI left = tl_offset(s.inset().left, parent_width, grid.cell_width))
            x += *left;
        else if (OptI right = tl_offset(s.inset().right, parent_width, grid.cell_width))
            x -= *right;
        if (OptI top = tl_offset(s.inset().top, parent_height, grid.cell_height))
            y += *top;
        else if (OptI bottom = tl_offset(s.inset().bottom, parent_height, grid.cell_height))
            y -= *bottom;
    }
    const float cw = grid.cell_width, ch = grid.cell_height;
    kiv_layout::Layout l;
    l.order = order;
    l.location = {static_cast<float>(x) * cw, static_cast<float>(y) * ch};
    l.size = {static_cast<float>(columns) * cw, static_cast<float>(rows) * ch};
    l.content_extents = {0.0f, std::max(out.content_size.width, l.size.width), 0.0f,
                         std::max(out.content_size.height, l.size.height)};
    if (auto stored = cells.stored_insets(node)) {
        l.border = {stored->frame.left * cw, stored->frame.right * cw, stored->frame.top * ch,
                    stored->frame.bottom * ch};
        l.padding = {stored->padding.left * cw, stored->padding.right * cw, stored->padding.top * ch,
                     stored->padding.bottom * ch};
    }
    bool width_known = parent.width.has_value();
    float pw = parent_width.value_or(0.0f);
    kiv_layout::Rect<int32_t> m = margins(grid, s, width_known, view.frame_context, layers(cells, node), pw);
    Reach r = reach(cells, node, grid, width_known, pw);
    l.margin = {static_cast<float>(m.left - r.left_bleed) * cw, static_cast<float>(m.right - r.right_bleed) * cw,
                static_cast<float>(m.top) * ch, static_cast<float>(m.bottom) * ch};
    view.set_unrounded_layout(node, l);
}

int32_t min_content_cols(View& view, const CellGrid& grid, uint32_t node) {
    Cells cells(view.tree(), &view);
    if (!cells.style(node).size.width.is_auto() || hidden(cells, node)) return 0;
    if (cells.child_count(node) > 0 || !cells.has_text(node)) return children_words(view, grid, node);
    if (!cells.grid_role(node).text_bearing) return 0;
    LayoutOutput out = view.compute_child_layout(
        node, input(RunMode::ComputeSize, {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt},
                    {std::nullopt, std::nullopt}, grid, true));
    return measured_cells(out.size.width, grid.cell_width);
}

int32_t children_words(View& view, const CellGrid& grid, uint32_t node) {
    Cells cells(view.tree(), &view);
    const Style& s = cells.style(node);
    bool row = s.display == Display::Flex &&
               (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
    int32_t total = 0;
    for (uint32_t c : cells.children(node)) {
        if (tl_out_of_flow(cells.style(c))) continue;
        int32_t words = min_content_cols(view, grid, c);
        total = row ? total + words : std::max(total, words);
    }
    return total;
}

// --- one node ---

kiv_layout::LayoutOutput compute(View& view, uint32_t node, const kiv_layout::LayoutInput& in,
                                 const CellGrid& grid) {
    Cells cells(view.tree(), &view);
    const float cw = grid.cell_width, ch = grid.cell_height;
    const Style& s = cells.style(node);
    const GridRole& r = cells.grid_role(node);
    const bool perform = in.run_mode == RunMode::PerformLayout;
    const bool width_known = in.parent_size.width.has_value();
    const float pw = in.parent_size.width.value_or(0.0f);
    const OptF pw_basis = in.parent_size.width, ph_basis = in.parent_size.height;

    // Sizing: kind, surface and insets.
    const CellKind k = kind(cells, node);
    bool has_surface = false;
    if (k.boxed) has_surface = surface(r.background, colour_under(cells, node));
    Insets ins = insets(cells, node, k, width_known, grid, has_surface, pw);

    // Width from the style; text of a fixed width keeps its last partly filled cell.
    OptI style_w;
    if (OptF v = s.size.width.resolve(pw_basis))
        style_w = k.text_leaf && r.text_bearing && !r.control ? covering_cells(*v, cw)
                                                              : std::max(0, nearest_cells(*v, cw));
    OptI min_w = tl_cells(s.min_size.width, pw_basis, cw);
    OptI max_w = tl_cells(s.max_size().width, pw_basis, cw);

    // Height from the style, only for nodes that keep it; thin bars keep one row.
    OptI style_rows, min_h;
    if (k.keeps_height) {
        style_rows = tl_cells(s.size.height, ph_basis, ch);
        min_h = tl_cells(s.min_size.height, ph_basis, ch);
    }
    if (!style_rows || *style_rows == 0) {
        OptF hv = s.size.height.resolve(ph_basis);
        OptF wv = s.size.width.resolve(pw_basis);
        bool bar = hv && *hv >= 3.9999f && *hv < 15.9999f && !r.control && !r.text_bearing && !r.graphic &&
                   !cells.has_text(node) && (!wv || *wv > *hv);
        if (bar)
            for (uint32_t c : cells.children(node))
                if (cells.child_count(c) > 0 || cells.has_text(c) || cells.grid_role(c).graphic) bar = false;
        if (bar && (outlined(r.border_color, s) || surface(r.background, colour_under(cells, node)))) style_rows = 1;
    }
    OptI max_h = tl_cells(s.max_size().height, ph_basis, ch);
    if (pin(cells, node)) {
        style_w = 1;
        style_rows = 1;
    }

    // What the input fixes.
    OptI known_w, known_h, avail_w, avail_h;
    if (in.known_dimensions.width) known_w = input_cells(*in.known_dimensions.width, cw);
    if (in.known_dimensions.height) known_h = input_cells(*in.known_dimensions.height, ch);
    if (in.available_space.width.is_definite()) avail_w = input_cells(in.available_space.width.value, cw);
    if (in.available_space.height.is_definite()) avail_h = input_cells(in.available_space.height.value, ch);

    OptI width;
    bool width_det = false;
    if (known_w) {
        width = known_w;
        width_det = true;
    } else if (style_w) {
        int32_t w = *style_w;
        bool narrow_box = k.boxed && w >= 1 && w <= 5;
        bool plain_control = r.control && !k.text_leaf && !k.icon_control && !k.empty;
        if (narrow_box || plain_control) w = std::max(w, ins.left() + ins.right() + children_words(view, grid, node));
        width = clamp(w, min_w, max_w);
        width_det = true;
    } else {
        width = avail_w;
        width_det = !cells.parent(node) && avail_w.has_value();
    }
    OptI height;
    bool height_det = false;
    if (known_h) {
        height = known_h;
        height_det = true;
    } else if (style_rows && (!r.rows_box || r.embedded)) {
        height = clamp(*style_rows, min_h, max_h);
        height_det = true;
    }

    const int32_t lr = ins.left() + ins.right(), tb = ins.top() + ins.bottom();

    // A splitter with nothing visible is one cell thick.
    if (r.splitter != 0) {
        std::vector<uint32_t> children = cells.children(node);
        if (std::all_of(children.begin(), children.end(), [&](uint32_t c) { return hidden(cells, c); })) {
            int32_t w = 1, h = 1;
            if (r.splitter == 1)
                h = height.value_or(1);
            else
                w = width_det ? *width : 1;
            if (perform) {
                tl_store_insets(view, node, Insets{});
                tl_hide_children(view, node);
            }
            return tl_output(w, h, grid);
        }
    }

    // An icon control shows its label in place of its icon.
    if (k.icon_control) {
        int32_t w = known_w ? *known_w : clamp(lr + r.label_len, std::nullopt, max_w);
        int32_t h = tb + 1;
        if (perform) {
            tl_store_insets(view, node, ins);
            tl_hide_children(view, node);
        }
        return tl_output(w, h, grid);
    }

    if (k.text_leaf) {
        CellExtents known{std::nullopt, std::nullopt};
        if (width_det) known.width = std::max(0, *width - lr);
        if (height_det) known.height = std::max(0, *height - tb);
        OptI room_w = width_det ? width : avail_w;
        if (max_w) room_w = room_w ? std::min(*room_w, *max_w) : *max_w;
        if (room_w) room_w = std::max(0, *room_w - lr);
        OptI room_h = height_det ? height : avail_h;
        if (room_h) room_h = std::max(0, *room_h - tb);
        LayoutInput leaf = input(in.run_mode, known, {room_w, room_h}, {std::nullopt, std::nullopt}, grid);
        leaf.parent_size = in.parent_size;
        if (in.available_space.width.kind == kiv_layout::AvailableKind::MinContent && !width_det)
            leaf.available_space.width = AvailableSpace::min_content();
        LayoutOutput measured = view.measure_leaf(node, leaf, true);
        int32_t w = width_det ? *width : clamp(lr + covering_cells(measured.size.width, cw), min_w, max_w);
        int32_t h = height_det ? *height : tb + covering_cells(measured.size.height, ch);
        if (perform) tl_store_insets(view, node, ins);
        return tl_output(w, h, grid);
    }

    if (k.empty) {
        int32_t w = width_det ? *width : clamp(lr, min_w, max_w);
        int32_t h = height_det ? *height : clamp(tb, min_h, max_h);
        if (perform) {
            tl_store_insets(view, node, ins);
            tl_hide_children(view, node);
        }
        return tl_output(w, h, grid);
    }

    // --- the container procedure ---
    auto side = [&](const Length& l) { return l.resolve(pw_basis).value_or(0.0f); };
    const bool wide_padding = has_surface || side(s.padding.top) >= 11.9999f || side(s.padding.bottom) >= 11.9999f;
    const bool boxed_frame = framed_box(s, r.border_width);
    TlPartition parts = tl_partition(cells, node);

    // Splitters on an edge take a column or row of their own.
    bool edge_left = false, edge_right = false, edge_top = false, edge_bottom = false, oof_splitter = false;
    for (const TlChild& c : parts.out_of_flow) {
        const Style& cs = cells.style(c.node);
        uint8_t splitter = cells.grid_role(c.node).splitter;
        if (splitter == 1) {
            if (tl_zero_length(cs.inset().right) && cs.inset().left.is_auto()) edge_right = true;
            if (tl_zero_length(cs.inset().left) && cs.inset().right.is_auto()) edge_left = true;
        } else if (splitter == 2) {
            if (tl_zero_length(cs.inset().bottom) && cs.inset().top.is_auto()) edge_bottom = true;
            if (tl_zero_length(cs.inset().top) && cs.inset().bottom.is_auto()) edge_top = true;
        }
        if (holds_splitter(cells, c.node)) oof_splitter = true;
    }
    bool padded = has_surface;
    for (const Length* p : {&s.padding.left, &s.padding.right, &s.padding.top, &s.padding.bottom})
        if (side(*p) > 0.0001f) padded = true;

    // Frame economy: one frame where a single child would draw the same one.
    if (ins.has_frame() && !r.screen && !padded && !r.root && parts.out_of_flow.empty() &&
        frames_one_frame(cells, node, grid))
        ins = Insets{};
    if (!(has_surface && (!ins.has_frame() || r.screen || padded || r.root))) {
        int32_t controls = 0;
        for (const TlChild& c : parts.in_flow) {
            const GridRole& cr = cells.grid_role(c.node);
            if (cr.control) {
                ++controls;
                continue;
            }
            if (!cr.text_bearing && !cr.rows_box && !cells.has_text(c.node)) {
                int32_t inner = 0, others = 0;
                for (uint32_t g : cells.children(c.node)) {
                    if (hidden(cells, g) || tl_out_of_flow(cells.style(g))) continue;
                    (cells.grid_role(g).control ? inner : others) += 1;
                }
                if (inner == 1 && others == 0) {
                    ++controls;
                    continue;
                }
            }
            if (cells.child_count(c.node) == 0 && !cells.has_text(c.node) && !cr.graphic) continue;
            controls = 0;
            break;
        }
        if (controls > 0) ins = tl_plain_insets(cells, node, k, width_known, grid, pw);
    }

    // Reach context: inside a decorated popup, or content hosted by a list that bleeds.
    bool reach_context = false;
    if (popup_panel(cells, node)) {
        reach_context = !r.overlay || tl_decorated(cells, node);
    } else if (!cells.parent(node)) {
        if (auto host = cells.host(node)) reach_context = rows_reach(cells, *host, cw) != std::pair<int32_t, int32_t>{0, 0};
    }

    const bool saved_context = view.frame_context;
    const bool horizontal =
        s.display != Display::Block &&
        (s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse);
    const bool reverse =
        s.display != Display::Block &&
        (s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse);
    const bool wrap = s.display == Display::Flex && s.flex_wrap != kiv_layout::FlexWrap::NoWrap;
    const float column_gap = side(s.gap.width), row_gap = side(s.gap.height);

    int32_t bar_column = 0, bar_row = 0;
    bool bar_checked = false, unframed = false;
    int32_t columns = 0, rows = 0, content_columns = 0, content_rows = 0;
    int32_t off_left = 0, off_right = 0, off_top = 0, off_bottom = 0;
    TlChildren children(view, grid);
    for (;;) {
        view.frame_context = saved_context || ins.frame.left || ins.frame.right || ins.frame.top ||
                             ins.frame.bottom || reach_context;
        const bool framed = view.frame_context;
        auto columns_gap = [&] { return column_gap >= 23.9999f ? 2 : column_gap > 0.0001f ? 1 : 0; };
        int32_t main_gap, cross_gap;
        if (horizontal) {
            main_gap = columns_gap();
            cross_gap = row_gap >= 15.9999f && !framed ? 1 : 0;
        } else {
            main_gap = (row_gap >= 15.9999f && !framed) || (oof_splitter && row_gap > 0.0001f) ? 1 : 0;
            cross_gap = columns_gap();
        }
        if (perform) tl_store_insets(view, node, ins);

        off_left = ins.left() + (edge_left && ins.padding.left == 0 ? 1 : 0);
        off_right = ins.right() + (edge_right && ins.padding.right == 0 ? 1 : 0) + bar_column;
        off_top = ins.top() + (edge_top && ins.padding.top == 0 ? 1 : 0);
        off_bottom = ins.bottom() + (edge_bottom && ins.padding.bottom == 0 ? 1 : 0) + bar_row;
        OptI inner_w, inner_h;
        if (width_det) inner_w = std::max(0, *width - off_left - off_right);
        if (height_det)
            inner_h = std::max(0, *height - off_top - off_bottom);
        else if (style_rows)
            inner_h = std::max(0, *style_rows - off_top - off_bottom);
        OptI room_w = width_det ? width : avail_w;
        if (room_w) room_w = std::max(0, *room_w - off_left - off_right);
        OptI room_h = avail_h;
        if (room_h) room_h = std::max(0, *room_h - off_top - off_bottom);
        // Children resolve against the content box, as they would in points.
        const CellExtents extents{inner_w, inner_h};

        std::vector<std::pair<uint32_t, int32_t>> in_flow;
        in_flow.reserve(parts.in_flow.size());
        for (const TlChild& c : parts.in_flow) in_flow.emplace_back(c.node, static_cast<int32_t>(c.index));
        kiv_layout::Size<int32_t> content;
        if (s.display == Display::Grid) {
            GridContainer g;
            g.tracks = tracks(s, grid, width_known, room_w.value_or(0));
            g.column_gap = columns_gap();
            g.row_gap = row_gap >= 15.9999f && !framed ? 1 : 0;
            g.width = inner_w;
            g.height = inner_h;
            g.available_width = room_w;
            g.offset_left = off_left;
            g.offset_top = off_top;
            g.parent = extents;
            g.perform = perform;
            content = arrange_grid(cells, in_flow, g, children);
        } else {
            FlexContainer f;
            f.horizontal = horizontal;
            f.reverse = reverse;
            f.wrap = wrap;
            f.justify = s.justify_content;
            f.align_items = s.display == Display::Block ? std::optional(kiv_layout::ItemAlignment::Stretch)
                                                        : s.align_items;
            f.main = horizontal ? inner_w : inner_h;
            f.cross = horizontal ? inner_h : inner_w;
            f.available_main = horizontal ? room_w : room_h;
            f.available_cross = horizontal ? room_h : room_w;
            f.main_gap = main_gap;
            f.cross_gap = cross_gap;
            f.surface = has_surface;
            f.frame_context = framed;
            f.rows_box = r.rows_box;
            f.screen = r.screen;
            f.offset_left = off_left;
            f.offset_top = off_top;
            f.parent = extents;
            f.percent_basis = {tl_points(inner_w, cw), tl_points(inner_h, ch)};
            f.perform = perform;
            content = arrange_flex(cells, grid, in_flow, f, children);
        }
        content_columns = content.width;
        content_rows = content.height;

        const int32_t across = off_left + off_right, down = off_top + off_bottom;
        columns = width_det ? *width : clamp(across + content_columns, min_w, max_w);
        if (height_det) {
            rows = *height;
        } else {
            int32_t wanted = down + content_rows;
            if (style_rows) wanted = std::min(wanted, *style_rows);
            rows = clamp(wanted, min_h, max_h);
        }

        // Retries: a framed box with a surface keeps room for a line between its frame; a box
        // around a single row gives up frame lines a cell grid cannot spare.
        if (boxed_frame && !ins.has_frame() && has_surface && !height_det && rows <= 2) {
            height = clamp(3, std::nullopt, max_h);
            height_det = true;
            continue;
        }
        if (!unframed && !boxed_frame && !wide_padding && content_rows <= 1 &&
            (ins.frame.top || ins.frame.bottom || (ins.frame.left && ins.frame.right))) {
            ins = tl_plain_insets(cells, node, k, width_known, grid, pw);
            unframed = true;
            continue;
        }
        // Room for a scroll bar, once.
        if (!bar_checked) {
            bar_checked = true;
            if (r.list_axis == 1 && columns - across >= 2 && rows - down < content_rows) {
                bool parent_line = false;
                if (auto p = cells.parent(node); p && width_known) {
                    auto stored = cells.stored_insets(*p);
                    parent_line = stored && stored->frame.right && !stored->padding.right &&
                                  columns == input_cells(pw, cw);
                }
                if (!parent_line) {
                    bar_column = 1;
                    continue;
                }
            } else if (r.list_axis == 2 && rows - down >= 2 && columns - across < content_columns) {
                bar_row = 1;
                continue;
            }
        }
        break;
    }

    if (!known_w && !width_det && min_w) columns = std::max(columns, *min_w);

    // Room for out-of-flow labels the content alone would not make.
    if (!known_h && !height_det && !parts.out_of_flow.empty()) {
        int32_t need = -1;
        int32_t room = std::max(0, columns - ins.frame.left - ins.frame.right);
        for (const TlChild& c : parts.out_of_flow) {
            const Style& cs = cells.style(c.node);
            if (!tl_len(cs.inset().top) || !cs.inset().bottom.is_auto() || cells.grid_role(c.node).overlay ||
                holds_control(cells, c.node) || !first_text(cells, c.node))
                continue;
            int32_t top = nearest_cells(cs.inset().top.value, ch);
            if (top < 0) continue;
            auto [w, h] = measure(view, grid, c.node, true, {std::nullopt, std::nullopt}, {room, std::nullopt},
                                  {room, std::nullopt});
            need = std::max(need, h + top);
        }
        int32_t frames = ins.frame.top + ins.frame.bottom;
        if (need >= 0 && rows < frames + need) {
            int32_t grown = clamp(frames + need, min_h, max_h);
            if (OptI sr = tl_cells(s.size.height, ph_basis, ch)) grown = std::min(grown, std::max(rows, *sr));
            rows = grown;
        }
    }
    if (style_w && !known_w && !parts.out_of_flow.empty()) {
        int32_t need = -1;
        for (const TlChild& c : parts.out_of_flow) {
            const Style& cs = cells.style(c.node);
            if (cs.inset().left.is_auto() || cs.inset().right.is_auto() || !cs.size.width.is_auto() ||
                cells.grid_role(c.node).overlay || holds_control(cells, c.node) || !first_text(cells, c.node))
                continue;
            auto [w, h] = measure(view, grid, c.node, true, {std::nullopt, std::nullopt},
                                  {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt});
            auto inset = [&](const Length& l) { return tl_len(l) ? std::max(0, nearest_cells(l.value, cw)) : 0; };
            need = std::max(need, inset(cs.inset().left) + w + inset(cs.inset().right));
        }
        int32_t sum = ins.frame.left + ins.frame.right + need;
        int32_t sw = *style_w;
        if (need >= 0 && columns < sum && sum <= sw + (sw + 3) / 4) columns = clamp(sum, std::nullopt, max_w);
    }

    if (perform) {
        tl_store_insets(view, node, ins);
        for (const TlChild& c : parts.hidden) tl_hide(view, c.node, c.index);

        // Out-of-flow children, inside the box less its frame lines.
        const int32_t inner_cols = std::max(0, columns - ins.frame.left - ins.frame.right);
        const int32_t inner_rows = std::max(0, rows - ins.frame.top - ins.frame.bottom);
        const OptF inner_wp = static_cast<float>(inner_cols) * cw, inner_hp = static_cast<float>(inner_rows) * ch;
        const CellExtents inner{inner_cols, inner_rows};
        for (const TlChild& c : parts.out_of_flow) {
            const Style& cs = cells.style(c.node);
            OptI left = tl_offset(cs.inset().left, inner_wp, cw), right = tl_offset(cs.inset().right, inner_wp, cw);
            OptI top = tl_offset(cs.inset().top, inner_hp, ch), bottom = tl_offset(cs.inset().bottom, inner_hp, ch);
            CellExtents known{std::nullopt, std::nullopt};
            if (left && right && cs.size.width.is_auto()) known.width = std::max(0, inner_cols - *left - *right);
            if (top && bottom && cs.size.height.is_auto()) known.height = std::max(0, inner_rows - *top - *bottom);
            auto [w, h] = measure(view, grid, c.node, true, known, {inner_cols, std::nullopt}, inner);
            int32_t x = left ? *left : right ? inner_cols - *right - w : 0;
            int32_t y = top ? *top : bottom ? inner_rows - *bottom - h : 0;
            const int32_t px = x + ins.frame.left, py = y + ins.frame.top;

            // A one-row badge over a sibling's text would hide letters: it is dropped instead.
            bool overlapping = false;
            if (h == 1 && w >= 1 && !holds_control(cells, c.node) && !parts.in_flow.empty()) {
                bool c_pin = pin(cells, c.node);
                bool c_glyphs = holds_glyphs(cells, c.node) && !holds_meter(cells, c.node);
                for (const TlChild& sib : parts.in_flow) {
                    if (!(sib.index < c.index || c_glyphs)) continue;
                    const kiv_layout::Layout& at = cells.placed(sib.node);
                    int32_t sx = nearest_cells(at.location.x, cw), sy = nearest_cells(at.location.y, ch);
                    int32_t sw = nearest_cells(at.size.width, cw), sh = nearest_cells(at.size.height, ch);
                    if (w >= sw) continue;
                    bool meets = py >= sy && py < sy + sh && px < sx + sw && px + w > sx;
                    if (!meets) continue;
                    bool glyphs = c_pin ? glyphs_at(cells, sib.node, sx, sy, px, py, grid)
                                        : glyphs_on(cells, sib.node, sy, py, grid);
                    if (glyphs) {
                        overlapping = true;
                        break;
                    }
                }
            }
            bool fits = x >= 0 && y >= 0 && x + w <= inner_cols && y + h <= inner_rows;
            if (overlapping || (!fits && ring(cells, c.node, kind(cells, c.node), true, *inner_wp)))
                tl_hide(view, c.node, c.index);
            else
                place(view, grid, c.index, c.node, px, py, w, h, inner);
        }
    }
    view.frame_context = saved_context;

    return tl_output(columns, rows, grid, ins.padding.left + content_columns, ins.padding.top + content_rows);
}

}  // namespace kiv_core::core::terminal_layout
