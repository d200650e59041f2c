#include "kiv-core/core/cells/cell_frames.h"

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-layout/style/style.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core::terminal_layout {

namespace {

constexpr uint32_t BLACK_UNDER_NOTHING = 0x000000FFu;

uint32_t rgba_channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFFu; }
uint32_t rgba_alpha(uint32_t colour) { return colour & 0xFFu; }

// The spread of red, green and blue: largest minus smallest.
uint32_t rgb_spread(uint32_t colour) {
    uint32_t r = rgba_channel(colour, 24), g = rgba_channel(colour, 16), b = rgba_channel(colour, 8);
    return std::max({r, g, b}) - std::min({r, g, b});
}

bool same_rgb(uint32_t a, uint32_t b) { return (a | 0xFFu) == (b | 0xFFu); }

std::optional<float> width_basis(bool parent_width_known, float parent_width) {
    return parent_width_known ? std::optional<float>(parent_width) : std::nullopt;
}

bool flows_in_parent(const kiv_layout::Style& style) { return !style.is_absolutely_positioned(); }

bool is_point_length(const kiv_layout::Length& length) { return length.kind == kiv_layout::LengthKind::Points; }

// A length counts along the box's sides when it is in points or a percentage of a known parent width.
float side_points(const kiv_layout::Length& length, std::optional<float> width) { return length.resolve_or_zero(width); }

// Whether a border made of `border_width` covers the whole box (a disc or ring drawn by its border).
// The width counts when it resolves; the height only as a length; with neither, only a huge border.
bool border_fills_box(const kiv_layout::Style& style, float border_width, std::optional<float> percent_basis) {
    if (border_width <= 0.0f) return false;
    std::optional<float> w = style.size.width.resolve(percent_basis);
    std::optional<float> h = is_point_length(style.size.height) ? std::optional<float>(style.size.height.value) : std::nullopt;
    if (!w && !h) return border_width >= 1000.0f;
    float m = w && h ? std::min(*w, *h) : (w ? *w : *h);
    return 2.0f * border_width >= m - 0.0001f;
}

// Columns that a horizontal padding or margin keeps: only what reads as spacing on a grid.
int32_t coarse_columns(float points) {
    if (points >= 23.9999f) return 2;
    if (points >= 7.9999f) return 1;
    return 0;
}

// Whether the node begins (or ends, `left` false) the line of children next to its parent's frame
// line on that side, with no padding between them.
bool touches_parent_line(CellTree& tree, uint32_t node, bool left) {
    std::optional<uint32_t> parent = tree.parent(node);
    if (!parent || !flows_in_parent(tree.style(node))) return false;
    std::optional<Insets> stored = tree.stored_insets(*parent);
    if (!stored) return false;
    if (left ? (stored->frame.left == 0 || stored->padding.left != 0)
             : (stored->frame.right == 0 || stored->padding.right != 0))
        return false;
    const kiv_layout::Style& parent_style = tree.style(*parent);
    // A block container lays its children out as a column, whatever its flex direction says.
    bool block = parent_style.display == kiv_layout::Display::Block ||
                 parent_style.display == kiv_layout::Display::FlowRoot;
    auto direction = parent_style.flex_direction;
    if (block || direction == kiv_layout::FlexDirection::Column ||
        direction == kiv_layout::FlexDirection::ColumnReverse)
        return true;
    size_t count = tree.child_count(*parent);
    if (count == 0) return false;
    bool reverse = direction == kiv_layout::FlexDirection::RowReverse;
    // The first child in visual order sits at the left line, the last one at the right line.
    size_t index = (left != reverse) ? 0 : count - 1;
    return tree.child_at(*parent, index) == node;
}

// Whether a margin is more than a rounding error away from zero. A percentage whose basis is unknown
// counts when it is not zero.
bool margin_off_zero(const kiv_layout::Length& margin, std::optional<float> width) {
    if (margin.kind == kiv_layout::LengthKind::Percent && !width) return margin.value != 0.0f;
    std::optional<float> v = margin.resolve(width);
    return v && std::fabs(*v) > 0.0001f;
}

// The node's own background shows, as a boxed node's surface does.
bool shows_own_surface(CellTree& tree, uint32_t node) {
    return tree.kind(node).boxed && surface(tree.role(node).background, colour_under(tree, node));
}

struct ReachSide {
    int32_t bleed = 0;
    int32_t inset = 0;
};

ReachSide reach_side(CellTree& tree, uint32_t node, const CellGrid& grid, bool left, bool wide, bool node_surface,
                     std::optional<float> width) {
    const kiv_layout::Style& own = tree.style(node);
    if (margin_off_zero(left ? own.margin.left : own.margin.right, width)) return {};
    uint32_t current = node;
    for (;;) {
        std::optional<uint32_t> parent = tree.parent(current);
        if (!parent) return {};
        const kiv_layout::Style& style = tree.style(current);
        const kiv_layout::Style& parent_style = tree.style(*parent);
        if (!style.size.width.is_auto()) return {};
        bool block = parent_style.display == kiv_layout::Display::Block ||
                     parent_style.display == kiv_layout::Display::FlowRoot;
        if (!block) {
            auto direction = parent_style.flex_direction;
            if (direction != kiv_layout::FlexDirection::Column && direction != kiv_layout::FlexDirection::ColumnReverse)
                return {};
            auto align = style.align_self ? style.align_self : parent_style.align_items;
            if (align && *align != kiv_layout::ItemAlignment::Normal && *align != kiv_layout::ItemAlignment::Stretch)
                return {};
        }
        std::optional<Insets> stored = tree.stored_insets(*parent);
        int32_t padding = stored ? (left ? stored->padding.left : stored->padding.right) : 0;
        int32_t line = stored ? (left ? stored->frame.left : stored->frame.right) : 0;
        if (padding >= 1) {
            int32_t inset = wide ? 0 : padding;
            if (!tree.parent(*parent) && tree.host(*parent)) return {padding, inset};
            if (tree.popup_panel(*parent)) return {current == node ? padding : 0, inset};
            if (line) return {node_surface ? padding : 0, 0};
            if (current == node && (wide || tree.role(node).control || node_surface)) {
                Reach above = reach(tree, *parent, grid, false, 0.0f);
                if ((left ? above.left_bleed : above.right_bleed) >= 1) return {padding, inset};
            }
            return {};
        }
        if (line) return {};
        const kiv_layout::Style& p = tree.style(*parent);
        if (flows_in_parent(p) && tree.parent(*parent) && !margin_off_zero(left ? p.margin.left : p.margin.right, std::nullopt) &&
            !tree.role(*parent).rows_box && !shows_own_surface(tree, *parent)) {
            current = *parent;
            continue;
        }
        return {};
    }
}

}  // namespace

// --- whole-cell rounding -------------------------------------------------------------------------

int32_t nearest_cells(float points, float cell) {
    double x = static_cast<double>(points) / static_cast<double>(cell);
    double magnitude = std::fabs(x);
    double n = std::floor(magnitude + 0.0001);
    if (magnitude - n > 0.5001) n += 1.0;
    int32_t cells = static_cast<int32_t>(n);
    return x < 0 ? -cells : cells;
}

int32_t measured_cells(float points, float cell) {
    double v = std::floor((static_cast<double>(points) + 0.0001) / cell + 0.0001);
    return v > 0 ? static_cast<int32_t>(v) : 0;
}

int32_t input_cells(float points, float cell) {
    double v = std::floor(static_cast<double>(points) / cell + 0.0001);
    return v > 0 ? static_cast<int32_t>(v) : 0;
}

int32_t covering_cells(float points, float cell) {
    double v = std::ceil(static_cast<double>(points) / cell - 0.0001);
    return v > 0 ? static_cast<int32_t>(v) : 0;
}

int32_t clamp(int32_t value, std::optional<int32_t> min, std::optional<int32_t> max) {
    if (max && value >= *max) value = *max;
    if (min && *min >= value) value = *min;
    return std::max(value, 0);
}

// --- colours -------------------------------------------------------------------------------------

float lightness(uint32_t colour) {
    auto linear = [](uint32_t c) {
        double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    double y = 0.2126 * linear(rgba_channel(colour, 24)) + 0.7152 * linear(rgba_channel(colour, 16)) +
               0.0722 * linear(rgba_channel(colour, 8));
    double l = y > 216.0 / 24389.0 ? 116.0 * std::cbrt(y) - 16.0 : y * 24389.0 / 27.0;
    return static_cast<float>(l);
}

bool saturated(uint32_t colour) { return rgb_spread(colour) > 50; }

uint32_t composite(uint32_t colour, uint32_t under) {
    double a = rgba_alpha(colour) / 255.0;
    uint32_t out = 0xFFu;
    for (int shift : {24, 16, 8}) {
        double c = (rgba_channel(colour, shift) / 255.0 * a + rgba_channel(under, shift) / 255.0 * (1.0 - a)) * 255.0;
        uint32_t v = std::min<uint32_t>(static_cast<uint32_t>(std::lround(c)), 255u);
        out |= v << shift;
    }
    return out;
}

bool surface(uint32_t background, uint32_t under) {
    if (rgba_alpha(background) / 255.0 <= 0.03) return false;
    uint32_t over = composite(background, under);
    if (std::fabs(lightness(over) - lightness(under)) >= 1.5f) return true;
    return rgb_spread(background) >= 51 && !same_rgb(over, under);
}

uint32_t colour_under(CellTree& tree, uint32_t node) {
    for (std::optional<uint32_t> at = tree.parent(node); at; at = tree.parent(*at)) {
        uint32_t background = tree.role(*at).background;
        if (rgba_alpha(background) == 0xFFu) return background;
    }
    const std::optional<CellGrid>& grid = tree.grid();
    return grid ? grid->background : BLACK_UNDER_NOTHING;
}

bool stands_out(CellTree& tree, uint32_t node, uint32_t colour) {
    if (rgba_alpha(colour) == 0) return false;
    uint32_t under = colour_under(tree, node);
    return std::fabs(lightness(composite(colour, under)) - lightness(under)) >= 15.0f;
}

// --- frames --------------------------------------------------------------------------------------

bool outlined(uint32_t border_color, const kiv_layout::Style& style) {
    if (border_color == 0) return false;
    for (const kiv_layout::Length* b : {&style.border.left, &style.border.right, &style.border.top, &style.border.bottom})
        if (is_point_length(*b) && b->value > 0.0f) return true;
    return false;
}

bool framed_box(const kiv_layout::Style& style, float border_width) {
    for (const kiv_layout::Length* b : {&style.border.left, &style.border.right, &style.border.top, &style.border.bottom})
        if (!is_point_length(*b) || !(b->value > 0.0f)) return false;
    if (!is_point_length(style.size.height)) return false;
    float height = style.size.height.value;
    bool tall = !is_point_length(style.size.width) || border_fills_box(style, border_width, std::nullopt);
    return height >= (tall ? 47.9999f : 39.9999f);
}

Insets insets(CellTree& tree, uint32_t node, const CellKind& kind, bool parent_width_known, const CellGrid& grid,
              bool has_surface, float parent_width) {
    const kiv_layout::Style& style = tree.style(node);
    FrameRole role = tree.role(node);
    std::optional<float> width = width_basis(parent_width_known, parent_width);
    float pad_left = side_points(style.padding.left, width), pad_right = side_points(style.padding.right, width);
    float pad_top = side_points(style.padding.top, width), pad_bottom = side_points(style.padding.bottom, width);
    bool popup = tree.popup_panel(node);
    int32_t lead = tree.disclosure_lead(node);
    int32_t caret = role.input ? 1 : 0;
    Insets out;

    if (has_surface) {
        out.padding.left = pad_left >= 11.9999f && !popup ? 2 : pad_left >= 3.9999f ? 1 : 0;
        out.padding.left = std::max(out.padding.left, lead);
        if (popup)
            out.padding.right = pad_right >= 3.9999f ? 1 : 0;
        else
            out.padding.right = pad_right >= 11.9999f ? 2 : pad_right >= 3.9999f ? 1 : 0;
        out.padding.right += caret;
        out.padding.top = !popup && pad_top >= 11.9999f ? 1 : 0;
        out.padding.bottom = !popup && pad_bottom >= 11.9999f ? 1 : 0;
    } else {
        enum class Way { FrameTest, Lines, Surface, Nothing };
        bool boxed = kind.boxed;
        bool empty_overlay = role.overlay && kind.empty;
        // What a node that is not boxed gets: a ring draws its outline, a control shows as itself,
        // anything else keeps a background that shows.
        auto plain = [&](bool allow_nothing) {
            if (tree.ring(node, kind, parent_width_known, parent_width)) return Way::Lines;
            if (allow_nothing && role.control) return Way::Nothing;
            return Way::Surface;
        };
        Way way;
        std::optional<float> w = style.size.width.resolve(width);
        bool sized_empty = kind.empty && flows_in_parent(style) && !role.control && w &&
                           nearest_cells(*w, grid.cell_width) >= 2 && is_point_length(style.size.height);
        if (sized_empty) {
            bool tall = nearest_cells(style.size.height.value, grid.cell_height) >= 2;
            way = boxed || empty_overlay || tall ? Way::FrameTest : plain(false);
        } else {
            way = boxed || empty_overlay ? Way::FrameTest : plain(true);
        }
        if (way == Way::FrameTest)
            way = border_fills_box(style, role.border_width, width) ? plain(true) : Way::Lines;

        bool node_surface = false;
        if (way == Way::Lines) {
            out.frame.left = side_points(style.border.left, width) > 0.0f ? 1 : 0;
            out.frame.right = side_points(style.border.right, width) > 0.0f ? 1 : 0;
            out.frame.top = side_points(style.border.top, width) > 0.0f ? 1 : 0;
            out.frame.bottom = side_points(style.border.bottom, width) > 0.0f ? 1 : 0;
        } else if (way == Way::Surface) {
            node_surface = surface(role.background, colour_under(tree, node));
        }

        auto across = [&](float pad, bool touches) {
            int32_t cells = coarse_columns(pad);
            if (pad >= 3.9999f && (node_surface || touches)) cells = std::max(cells, 1);
            if (!boxed) cells = std::min(cells, 1);
            return cells;
        };
        out.padding.left = std::max(across(pad_left, touches_parent_line(tree, node, true)), lead);
        out.padding.right = across(pad_right, touches_parent_line(tree, node, false)) + caret;
        auto down = [&](float pad) {
            if (role.screen) return std::max(nearest_cells(pad, grid.cell_height), 0);
            return boxed && pad >= 23.9999f ? 1 : 0;
        };
        out.padding.top = down(pad_top);
        out.padding.bottom = down(pad_bottom);

        if (out.has_frame() && popup) {
            out.padding.left = std::max(pad_left >= 3.9999f ? 1 : 0, lead);
            out.padding.right = (pad_right >= 3.9999f ? 1 : 0) + caret;
            out.padding.top = 0;
            out.padding.bottom = 0;
        }
    }

    Reach r = reach(tree, node, grid, parent_width_known, parent_width);
    out.padding.left = std::max(out.padding.left, r.left_inset);
    out.padding.right = std::max(out.padding.right, r.right_inset);
    return out;
}

kiv_layout::Rect<int32_t> margins(const CellGrid& grid, const kiv_layout::Style& style, bool parent_width_known,
                                  bool frame_context, bool exact, float parent_width) {
    std::optional<float> width = width_basis(parent_width_known, parent_width);
    auto value = [&](const kiv_layout::Length& margin) { return std::max(margin.resolve(width).value_or(0.0f), 0.0f); };
    kiv_layout::Rect<int32_t> out;
    if (exact) {
        out.left = std::max(nearest_cells(value(style.margin.left), grid.cell_width), 0);
        out.right = std::max(nearest_cells(value(style.margin.right), grid.cell_width), 0);
        out.top = std::max(nearest_cells(value(style.margin.top), grid.cell_height), 0);
        out.bottom = std::max(nearest_cells(value(style.margin.bottom), grid.cell_height), 0);
        return out;
    }
    out.left = coarse_columns(value(style.margin.left));
    out.right = coarse_columns(value(style.margin.right));
    out.top = !frame_context && value(style.margin.top) >= 15.9999f ? 1 : 0;
    out.bottom = !frame_context && value(style.margin.bottom) >= 15.9999f ? 1 : 0;
    return out;
}

std::pair<int32_t, int32_t> rows_reach(CellTree& tree, uint32_t node, float cell_width) {
    for (std::optional<uint32_t> at = node; at; at = tree.parent(*at)) {
        if (!tree.holds_rows(*at)) return {0, 0};
        kiv_layout::Rect<float> margin = tree.last_margin(*at);
        int32_t left = margin.left < 0.0f ? nearest_cells(-margin.left, cell_width) : 0;
        int32_t right = margin.right < 0.0f ? nearest_cells(-margin.right, cell_width) : 0;
        if (left != 0 || right != 0) return {left, right};
    }
    return {0, 0};
}

Reach reach(CellTree& tree, uint32_t node, const CellGrid& grid, bool parent_width_known, float parent_width) {
    if (!tree.parent(node)) {
        std::optional<uint32_t> host = tree.host(node);
        if (!host) return {};
        auto [left, right] = rows_reach(tree, *host, grid.cell_width);
        return {0, left, 0, right};
    }
    if (!tree.frame_context() || !flows_in_parent(tree.style(node))) return {};

    FrameRole role = tree.role(node);
    bool node_surface = shows_own_surface(tree, node);
    bool wide = false;
    if (tree.holds_rows(node)) {
        wide = true;
    } else {
        // A text shows over a surface only when it is a box of its own.
        if (role.text_bearing && !node_surface) return {};
        if (!role.text_bearing && tree.popup_panel(node) && !node_surface) return {};
        size_t count = tree.child_count(node);
        bool cards = count > 0;
        for (size_t i = 0; i < count && cards; ++i) {
            uint32_t child = tree.child_at(node, i);
            if (tree.role(child).control) continue;
            cards = shows_own_surface(tree, child);
        }
        wide = cards;
    }
    std::optional<float> width = width_basis(parent_width_known, parent_width);
    ReachSide l = reach_side(tree, node, grid, true, wide, node_surface, width);
    ReachSide r = reach_side(tree, node, grid, false, wide, node_surface, width);
    return {l.bleed, l.inset, r.bleed, r.inset};
}

float list_bar_room(uint8_t list_axis, const geometry::Bounds<float>& list_box, const std::optional<BarParent>& parent,
                    bool flag, const CellGrid& grid) {
    if (list_axis == 1) {
        if (flag || input_cells(list_box.size.width, grid.cell_width) < 2) return 0.0f;
        if (parent && parent->insets.frame.right != 0 && parent->insets.padding.right == 0) {
            int32_t edge = input_cells(list_box.origin.x + list_box.size.width, grid.cell_width);
            // The parent's own frame line serves as the bar.
            if (edge == input_cells(parent->width, grid.cell_width) - parent->insets.frame.right) return 0.0f;
        }
        return grid.cell_width;
    }
    if (list_axis == 2) return flag && input_cells(list_box.size.height, grid.cell_height) > 1 ? grid.cell_height : 0.0f;
    return 0.0f;
}

}  // namespace kiv_core::core::terminal_layout
