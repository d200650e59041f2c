#include "kiv-core/core/cells/cell_arrange.h"

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-layout/style/style.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kiv_core::core::terminal_layout {

namespace {

using kiv_layout::ContentAlignment;
using kiv_layout::GridPlacementKind;
using kiv_layout::ItemAlignment;

// Division rounding toward negative infinity: positions may be negative when a line overflows.
int32_t floor_half(int32_t value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// The main- and cross-axis views of an item's margins.
struct AxisMargins {
    int32_t start, end, cross_start, cross_end;
    bool auto_start, auto_end, auto_cross_start, auto_cross_end;
};

AxisMargins axis_margins(const Item& item, bool horizontal) {
    const auto& m = item.margins;
    const auto& a = item.auto_margins;
    if (horizontal) return {m.left, m.right, m.top, m.bottom, a.left, a.right, a.top, a.bottom};
    return {m.top, m.bottom, m.left, m.right, a.top, a.bottom, a.left, a.right};
}

std::optional<int32_t> minus_at_least_zero(std::optional<int32_t> extent, int32_t less) {
    if (!extent) return std::nullopt;
    return std::max(*extent - less, 0);
}

// A one-cell control that does not grow: a mark (without words) or a one-letter word.
bool one_cell_control(const Item& item) { return item.control && item.main == 1 && !(item.grow > 0.0f); }

// The cells between `previous` and `current` in a row, readable when either carries words.
int32_t row_separation(const Item& previous, const Item& current, int32_t gap, bool container_surface,
                       size_t line_size) {
    int32_t base = current.margins.left + gap + previous.margins.right -
                   std::min(previous.edge_right, previous.trails ? 1 : 0);
    int32_t minimum = 0;
    if (previous.negative_margin || current.negative_margin)
        minimum = 1;
    else if (current.control && previous.control && (container_surface || (current.surface && previous.surface)))
        minimum = 1;
    base = std::max(base, minimum);
    if (!current.control && current.labels == 0) return base;
    int32_t spacing = 2;
    bool current_mark = one_cell_control(current) && !current.words;
    if (line_size == 2 && current_mark && one_cell_control(previous) && !previous.words)
        spacing = 0;
    else if (current_mark)
        spacing = 1;
    else if (one_cell_control(previous))
        spacing = previous.words ? 2 : 1;
    int32_t need = spacing - previous.edge_right - current.edge_left;
    if ((previous.control || previous.labels > 0) && need >= base) return need;
    return base;
}

int32_t line_cells(const std::vector<Item>& items, std::span<const size_t> line, const std::vector<int32_t>& separations,
                    int32_t tail) {
    int32_t length = tail;
    for (size_t k = 0; k < line.size(); ++k) length += items[line[k]].main + separations[k];
    return length;
}

// One of the shrinking passes: a cell at a time from the item with the largest main size (weighted
// by its shrink factor when `weighted`) that is still above its floor; ties go to the later item.
int32_t shrink_pass(std::vector<Item>& items, std::span<const size_t> line, int32_t overflow, bool shrinking_only,
                    bool words_floor, bool weighted) {
    while (overflow > 0) {
        size_t best = line.size();
        float best_key = 0.0f;
        for (size_t k = 0; k < line.size(); ++k) {
            const Item& item = items[line[k]];
            if (item.labels > 0 || (shrinking_only && !(item.shrink > 0.0f))) continue;
            int32_t floor = words_floor ? std::max<int32_t>(item.hard_min, item.content_min) : item.hard_min;
            if (item.main <= floor) continue;
            float key = weighted ? item.shrink * static_cast<float>(item.main) : static_cast<float>(item.main);
            if (best == line.size() || key >= best_key) {
                best = k;
                best_key = key;
            }
        }
        if (best == line.size()) break;
        --items[line[best]].main;
        --overflow;
    }
    return overflow;
}

CellExtents main_cross(const CellExtents& size, bool horizontal) {
    return horizontal ? size : CellExtents{size.height, size.width};
}

std::optional<int32_t> cells_of(const kiv_layout::Length& length, std::optional<float> basis, float cell) {
    std::optional<float> points = length.resolve(basis);
    if (!points) return std::nullopt;
    return std::max(nearest_cells(*points, cell), 0);
}

}  // namespace

uint8_t align_class(std::optional<ItemAlignment> align_self, std::optional<ItemAlignment> align_items) {
    std::optional<ItemAlignment> align = align_self ? align_self : align_items;
    switch (align.value_or(ItemAlignment::Normal)) {
        case ItemAlignment::Normal:
        case ItemAlignment::Stretch:
            return ALIGN_STRETCH;
        case ItemAlignment::End:
        case ItemAlignment::FlexEnd:
        case ItemAlignment::SelfEnd:
            return ALIGN_END;
        case ItemAlignment::Center:
            return ALIGN_CENTER;
        default:
            return ALIGN_START;
    }
}

Item flex_item(CellTree& tree, const CellGrid& grid, uint32_t child, int32_t order, const FlexContainer& container) {
    const kiv_layout::Style& style = tree.style(child);
    FrameRole role = tree.role(child);
    CellKind kind = tree.kind(child);
    bool horizontal = container.horizontal;
    std::optional<float> width_basis = container.percent_basis.width;
    std::optional<float> height_basis = container.percent_basis.height;
    bool width_known = width_basis.has_value();
    float parent_width = width_basis.value_or(0.0f);

    Item item;
    item.node = child;
    item.order = order;
    item.auto_margins = {style.margin.left.is_auto(), style.margin.right.is_auto(), style.margin.top.is_auto(),
                         style.margin.bottom.is_auto()};

    item.align = align_class(style.align_self, container.align_items);
    bool cross_auto = horizontal ? (item.auto_margins.top || item.auto_margins.bottom)
                                 : (item.auto_margins.left || item.auto_margins.right);
    if (item.align == ALIGN_STRETCH && !cross_auto) {
        if (horizontal) {
            const kiv_layout::Length& height = style.size.height;
            item.stretch = height.is_auto() || (!height.resolve(height_basis) && !kind.keeps_height);
        } else {
            item.stretch = style.size.width.is_auto();
        }
    }

    item.margins = margins(grid, style, width_known, container.frame_context, tree.layers(child), parent_width);
    if (horizontal && tree.shows_nothing(child)) {
        if (!item.auto_margins.left) item.margins.left = 0;
        if (!item.auto_margins.right) item.margins.right = 0;
    }
    if (!horizontal) {
        Reach r = reach(tree, child, grid, width_known, parent_width);
        item.margins.left -= r.left_bleed;
        item.margins.right -= r.right_bleed;
    }
    if (container.screen) {
        std::optional<float> top = style.margin.top.resolve(width_basis);
        item.margins.top = top ? std::max(nearest_cells(*top, grid.cell_height), 0) : 0;
    }

    uint32_t under = colour_under(tree, child);
    item.surface = surface(role.background, under);
    if (horizontal) {
        item.trails = tree.trails(child);
        bool boxed_surface = kind.boxed && item.surface;
        Insets edges = insets(tree, child, kind, width_known, grid, boxed_surface, parent_width);
        item.edge_left = edges.left();
        item.edge_right = edges.right() + (item.trails ? 1 : 0);
        std::optional<int32_t> columns = cells_of(style.size.width, width_basis, grid.cell_width);
        bool icon_wider = kind.icon_control && columns && *columns > item.edge_left + role.label_len + item.edge_right;
        bool bare_glyphs = role.control && (role.background & 0xFFu) == 0 && !role.marked && tree.holds_glyphs(child) &&
                           !tree.holds_words(child) && columns && *columns > 2;
        if (icon_wider || bare_glyphs) {
            item.edge_left = std::max(item.edge_left, 1);
            item.edge_right = std::max(item.edge_right, 1);
        }
        std::optional<float> left = style.margin.left.resolve(width_basis);
        std::optional<float> right = style.margin.right.resolve(width_basis);
        item.negative_margin = (left && *left < 0.0f) || (right && *right < 0.0f);
        item.truncates = style.flex_shrink > 0.0f && role.truncates;
    }

    float main_cell = horizontal ? grid.cell_width : grid.cell_height;
    std::optional<float> main_basis = horizontal ? width_basis : height_basis;
    std::optional<int32_t> basis = cells_of(style.flex_basis, main_basis, main_cell);
    if (!basis && !horizontal && container.rows_box && style.size.height.kind == kiv_layout::LengthKind::Percent)
        basis = cells_of(style.size.height, height_basis, main_cell);
    item.basis_set = basis.has_value();
    item.basis = basis.value_or(0);
    std::optional<int32_t> min =
        cells_of(horizontal ? style.min_size.width : style.min_size.height, main_basis, main_cell);
    std::optional<int32_t> max =
        cells_of(horizontal ? style.max_size().width : style.max_size().height, main_basis, main_cell);
    item.min_set = min.has_value();
    item.min = min.value_or(0);
    item.max_set = max.has_value();
    item.max = max.value_or(0);
    item.grow = style.flex_grow;
    item.shrink = style.flex_shrink;
    item.labels = tree.labels_held(child);
    item.hard_min = kind.empty ? role.splitter : 1;
    item.control = role.control;
    item.words = tree.holds_words(child);
    return item;
}

int32_t give_gaps_and_labels(std::vector<Item>& items, std::span<const size_t> line, std::vector<int32_t>& separations,
                             int32_t overflow) {
    while (overflow > 0) {
        size_t best = 0;
        for (size_t k = 1; k < separations.size(); ++k)
            if (separations[k] > 1 && (best == 0 || separations[k] >= separations[best])) best = k;
        if (best == 0) break;
        --separations[best];
        --overflow;
    }
    while (overflow > 0) {
        size_t best = line.size();
        for (size_t k = 0; k < line.size(); ++k) {
            const Item& item = items[line[k]];
            if (item.labels > 0 && item.main > 4 * item.labels - 1 &&
                (best == line.size() || item.main >= items[line[best]].main))
                best = k;
        }
        if (best == line.size()) break;
        --items[line[best]].main;
        --overflow;
    }
    for (size_t k = line.size(); k-- > 0 && overflow > 0;) {
        Item& item = items[line[k]];
        if (item.labels <= 0 || item.main <= 0) continue;
        // A single label gives up its item whole: half an icon's label reads as nothing.
        int32_t given = item.labels == 1 ? item.main : std::min(overflow, item.main);
        item.main -= given;
        overflow -= given;
    }
    return std::max(overflow, 0);
}

kiv_layout::Size<int32_t> arrange_flex(std::vector<Item>& items, const FlexContainer& container, CellChildren& children) {
    if (items.empty()) return {0, 0};
    const bool horizontal = container.horizontal;
    const std::optional<int32_t> main_extent = container.main;
    const std::optional<int32_t> cross_extent = container.cross;
    const CellExtents parent = main_cross(container.parent, horizontal);
    const std::optional<int32_t> main_room = main_extent ? main_extent : container.available_main;
    const std::optional<int32_t> cross_room = cross_extent ? cross_extent : container.available_cross;

    // Hypothetical main sizes.
    for (Item& item : items) {
        if (item.grow > 0.0f && main_extent && !container.wrap) {
            item.main = 0;
            continue;
        }
        if (item.basis_set && (!(item.grow > 0.0f) || item.basis > 0)) {
            item.main = clamp(item.basis, item.min_set ? std::optional(item.min) : std::nullopt,
                              item.max_set ? std::optional(item.max) : std::nullopt);
            continue;
        }
        AxisMargins m = axis_margins(item, horizontal);
        int32_t main_margins = m.start + m.end, cross_margins = m.cross_start + m.cross_end;
        // The room along the main axis is only available to the item, never imposed: an item told
        // the whole line as its size would take the whole line, and every line of several measured
        // items would start out overflowing by its full length.
        CellExtents known;
        if (cross_extent && item.stretch) known.height = minus_at_least_zero(cross_extent, cross_margins);
        CellExtents available{minus_at_least_zero(main_room, main_margins),
                              minus_at_least_zero(cross_room, cross_margins)};
        item.main = children.measure(item.node, horizontal, known, available, parent).first;
    }

    // Lines.
    std::vector<std::vector<size_t>> lines;
    if (container.wrap && main_extent) {
        int32_t length = 0;
        lines.emplace_back();
        for (size_t i = 0; i < items.size(); ++i) {
            AxisMargins m = axis_margins(items[i], horizontal);
            int32_t add = m.start + m.end + items[i].main;
            int32_t gap = lines.back().empty() ? 0 : container.main_gap;
            if (!lines.back().empty() && length + gap + add > *main_extent) {
                lines.emplace_back();
                length = 0;
                gap = 0;
            }
            lines.back().push_back(i);
            length += gap + add;
        }
        for (Item& item : items)
            if (item.grow > 0.0f) item.main = 0;
    } else {
        lines.emplace_back();
        for (size_t i = 0; i < items.size(); ++i) lines.back().push_back(i);
    }

    const bool single = lines.size() == 1;
    int32_t content_main = 0, content_cross = 0, line_offset = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        const std::vector<size_t>& line = lines[l];
        const size_t n = line.size();

        // Separations: slot 0 is the first item's start margin.
        std::vector<int32_t> separations(n, 0);
        separations[0] = axis_margins(items[line[0]], horizontal).start;
        for (size_t k = 1; k < n; ++k) {
            const Item& previous = items[line[k - 1]];
            const Item& current = items[line[k]];
            if (horizontal) {
                separations[k] = row_separation(previous, current, container.main_gap, container.surface, n);
            } else {
                int32_t widest = std::max({container.main_gap, axis_margins(previous, false).end,
                                           axis_margins(current, false).start});
                separations[k] = std::min(widest, 1);
            }
        }
        const int32_t tail = axis_margins(items[line[n - 1]], horizontal).end;
        bool grows = std::any_of(line.begin(), line.end(), [&](size_t i) { return items[i].grow > 0.0f; });

        // Growth trial: growing items at their least size; where the others do not fit, gaps and
        // labels give way, but only when that is enough.
        if (horizontal && main_extent && grows) {
            int32_t trial = tail;
            for (size_t k = 0; k < n; ++k) {
                const Item& item = items[line[k]];
                trial += separations[k];
                if (!(item.grow > 0.0f)) {
                    trial += item.main;
                } else if (item.basis_set && item.basis > 0) {
                    trial += item.basis;
                } else {
                    CellExtents available{std::nullopt, cross_extent};
                    trial += children.measure(item.node, true, {}, available, parent).first;
                }
            }
            if (trial > *main_extent) {
                std::vector<int32_t> saved_separations = separations;
                std::vector<int32_t> saved_mains;
                for (size_t i : line) saved_mains.push_back(items[i].main);
                if (give_gaps_and_labels(items, line, separations, trial - *main_extent) > 0) {
                    separations = std::move(saved_separations);
                    for (size_t k = 0; k < n; ++k) items[line[k]].main = saved_mains[k];
                }
            }
        }

        // Growth.
        if (main_extent && grows) {
            int32_t length = line_cells(items, line, separations, tail);
            int32_t free = std::max(*main_extent - length, 0);
            double total = 0.0;
            for (size_t i : line)
                if (items[i].grow > 0.0f) total += items[i].grow;
            int32_t given = 0;
            for (size_t i : line) {
                Item& item = items[i];
                if (!(item.grow > 0.0f)) continue;
                int32_t share = static_cast<int32_t>(std::floor(item.grow * static_cast<double>(free) / total));
                item.main += share;
                given += share;
            }
            for (int32_t left = free - given; left > 0;) {
                for (size_t i : line) {
                    if (left == 0) break;
                    if (items[i].grow > 0.0f) {
                        ++items[i].main;
                        --left;
                    }
                }
            }
            for (size_t i : line) {
                Item& item = items[i];
                if (item.grow > 0.0f)
                    item.main = clamp(item.main, item.min_set ? std::optional(item.min) : std::nullopt,
                                      item.max_set ? std::optional(item.max) : std::nullopt);
            }
        }

        // Overflow.
        {
            int32_t length = line_cells(items, line, separations, tail);
            std::optional<int32_t> extent;
            if (horizontal) {
                std::optional<int32_t> room = main_extent ? main_extent : container.available_main;
                if (room && *room >= 2 && length > *room) extent = room;
            } else if (main_extent && length > *main_extent) {
                extent = main_extent;
            }
            if (extent) {
                int32_t overflow = length - *extent;
                if (horizontal) {
                    while (overflow > 0) {
                        size_t best = n;
                        for (size_t k = 0; k < n; ++k) {
                            const Item& item = items[line[k]];
                            if (item.truncates && item.main > 4 && (best == n || item.main >= items[line[best]].main))
                                best = k;
                        }
                        if (best == n) break;
                        --items[line[best]].main;
                        --overflow;
                    }
                    overflow = give_gaps_and_labels(items, line, separations, overflow);
                    if (overflow > 0)
                        for (size_t i : line) items[i].content_min = children.min_content_cols(items[i].node);
                }
                overflow = shrink_pass(items, line, overflow, true, true, true);
                overflow = shrink_pass(items, line, overflow, false, true, false);
                overflow = shrink_pass(items, line, overflow, true, false, true);
                shrink_pass(items, line, overflow, false, false, false);
            }
        }

        // Justify.
        const int32_t length = line_cells(items, line, separations, tail);
        int32_t free = 0, over = 0;
        if (main_extent) {
            free = std::max(*main_extent - length, 0);
            over = std::max(length - *main_extent, 0);
        }
        std::vector<int32_t> auto_start(n, 0), auto_end(n, 0);
        int32_t auto_count = 0;
        for (size_t i : line) {
            AxisMargins m = axis_margins(items[i], horizontal);
            auto_count += (m.auto_start ? 1 : 0) + (m.auto_end ? 1 : 0);
        }
        if (auto_count > 0) {
            int32_t share = free / auto_count, extra = free % auto_count;
            for (size_t k = 0; k < n; ++k) {
                AxisMargins m = axis_margins(items[line[k]], horizontal);
                if (m.auto_start) auto_start[k] = share + (extra-- > 0 ? 1 : 0);
                if (m.auto_end) auto_end[k] = share + (extra-- > 0 ? 1 : 0);
            }
            free = 0;
        }
        int32_t start = 0, increment = 0, remainder = 0;
        const int32_t count = static_cast<int32_t>(n);
        switch (container.justify.value_or(ContentAlignment::Normal)) {
            case ContentAlignment::End:
            case ContentAlignment::FlexEnd:
                start = free - over;
                break;
            case ContentAlignment::Center:
                start = free / 2 - over / 2;
                break;
            case ContentAlignment::SpaceBetween:
                if (count >= 2) {
                    increment = free / (count - 1);
                    remainder = free % (count - 1);
                }
                break;
            case ContentAlignment::SpaceEvenly:
                increment = free / (count + 1);
                start = increment;
                break;
            case ContentAlignment::SpaceAround:
                increment = free / count;
                start = increment / 2;
                break;
            default:
                break;
        }

        // Cross sizes.
        for (size_t i : line) {
            Item& item = items[i];
            AxisMargins m = axis_margins(item, horizontal);
            int32_t cross_margins = m.cross_start + m.cross_end;
            CellExtents known{item.main, std::nullopt};
            if (cross_extent && single && item.stretch) known.height = minus_at_least_zero(cross_extent, cross_margins);
            CellExtents available{item.main, minus_at_least_zero(cross_room, cross_margins)};
            int32_t cross = children.measure(item.node, horizontal, known, available, parent).second;
            if (single && cross_extent) cross = std::min(cross, std::max(*cross_extent - cross_margins, 0));
            item.cross = cross;
        }
        int32_t line_cross = 0;
        if (single && cross_extent) {
            line_cross = *cross_extent;
        } else if (!container.rows_box) {
            for (size_t i : line) {
                AxisMargins m = axis_margins(items[i], horizontal);
                line_cross = std::max(line_cross, m.cross_start + m.cross_end + items[i].cross);
            }
        }
        for (size_t i : line) {
            Item& item = items[i];
            if (!item.stretch) continue;
            AxisMargins m = axis_margins(item, horizontal);
            item.cross = std::max(line_cross - m.cross_start - m.cross_end, 0);
        }

        // Positions and placing.
        const int32_t line_main = main_extent ? *main_extent : length;
        int32_t position = start;
        for (size_t k = 0; k < n; ++k) {
            Item& item = items[line[k]];
            AxisMargins m = axis_margins(item, horizontal);
            position += separations[k] + auto_start[k];
            int32_t main_position = position;
            position += item.main + increment + (static_cast<int32_t>(k) < remainder ? 1 : 0) + auto_end[k];
            if (container.reverse) main_position = line_main - main_position - item.main;

            int32_t cross_position;
            int32_t to_end = line_cross - m.cross_end - item.cross;
            if (m.auto_cross_start && m.auto_cross_end)
                cross_position = floor_half(line_cross - item.cross);
            else if (m.auto_cross_start)
                cross_position = to_end;
            else if (m.auto_cross_end || item.align == ALIGN_START || item.align == ALIGN_STRETCH)
                cross_position = m.cross_start;
            else if (item.align == ALIGN_END)
                cross_position = to_end;
            else
                cross_position = floor_half(m.cross_start + to_end);

            if (!container.perform) continue;
            int32_t x = horizontal ? main_position : cross_position + line_offset;
            int32_t y = horizontal ? cross_position + line_offset : main_position;
            int32_t columns = horizontal ? item.main : item.cross;
            int32_t rows = horizontal ? item.cross : item.main;
            children.place(static_cast<uint32_t>(item.order), item.node, x + container.offset_left,
                           y + container.offset_top, columns, rows, container.parent);
        }

        content_main = std::max(content_main, length);
        content_cross += line_cross + (l > 0 ? container.cross_gap : 0);
        line_offset += line_cross + container.cross_gap;
    }

    return horizontal ? kiv_layout::Size<int32_t>{content_main, content_cross}
                      : kiv_layout::Size<int32_t>{content_cross, content_main};
}

kiv_layout::Size<int32_t> arrange_flex(CellTree& tree, const CellGrid& grid,
                                       std::span<const std::pair<uint32_t, int32_t>> in_flow,
                                       const FlexContainer& container, CellChildren& children) {
    std::vector<Item> items;
    items.reserve(in_flow.size());
    for (auto [node, index] : in_flow) items.push_back(flex_item(tree, grid, node, index, container));
    return arrange_flex(items, container, children);
}

// --- grid ----------------------------------------------------------------------------------------

std::vector<Track> tracks(const kiv_layout::Style& style, const CellGrid& grid, bool parent_width_known,
                          int32_t available_columns) {
    auto read = [&](const kiv_layout::TrackSize& track) {
        using kiv_layout::MaxTrackKind;
        switch (track.max.kind) {
            case MaxTrackKind::Fraction:
                return Track{TrackKind::Fraction, track.max.value, 0};
            case MaxTrackKind::Points:
                return Track{TrackKind::Fixed, 0.0f, std::max(nearest_cells(track.max.value, grid.cell_width), 0)};
            case MaxTrackKind::Percent:
                if (!parent_width_known) return Track{};
                return Track{TrackKind::Fixed, 0.0f,
                             std::max(nearest_cells(track.max.value * static_cast<float>(available_columns) *
                                                        grid.cell_width,
                                                    grid.cell_width),
                                      0)};
            default:
                return Track{};
        }
    };
    std::vector<Track> out;
    for (const kiv_layout::GridTemplateComponent& component : style.grid_template_columns().tracks) {
        if (!component.is_repeat) {
            out.push_back(read(component.track));
            continue;
        }
        const kiv_layout::GridRepeat& repeat = component.repeat;
        int32_t times = repeat.kind == kiv_layout::RepeatKind::Count ? repeat.count : 1;
        for (int32_t t = 0; t < times; ++t)
            for (const kiv_layout::TrackSize& track : repeat.tracks) out.push_back(read(track));
    }
    if (out.empty()) out.push_back(Track{TrackKind::Fraction, 1.0f, 0});
    return out;
}

int32_t grid_span(const kiv_layout::Line<kiv_layout::GridPlacement>& placement, bool is_column, int32_t column_count) {
    const kiv_layout::GridPlacement& start = placement.start;
    const kiv_layout::GridPlacement& end = placement.end;
    int64_t span = 1;
    if (start.is_span()) {
        span = start.number;
    } else if (start.kind == GridPlacementKind::Line && end.kind == GridPlacementKind::Line) {
        // A negative line counts from the end: the last line of the explicit columns is count + 1.
        auto line = [&](int64_t number) -> int64_t {
            if (number >= 0) return number;
            return is_column ? column_count + 2 + number : 2 + number;
        };
        int64_t a = line(start.number), b = line(end.number);
        span = !is_column && (a <= 0 || b <= 0) ? 1 : std::llabs(b - a);
    } else if (end.is_span()) {
        span = end.number;
    }
    int64_t most = is_column ? std::max(column_count, 1) : MAX_ROW_SPAN;
    return static_cast<int32_t>(std::clamp<int64_t>(span, 1, most));
}

std::vector<Placement> place_in_grid(std::span<const std::pair<int32_t, int32_t>> spans, int32_t column_count) {
    const int32_t columns = std::max(column_count, 1);
    std::vector<std::vector<bool>> taken;
    auto is_free = [&](int32_t row, int32_t column, int32_t width, int32_t height) {
        for (int32_t r = row; r < row + height && r < static_cast<int32_t>(taken.size()); ++r)
            for (int32_t c = column; c < column + width; ++c)
                if (taken[r][c]) return false;
        return true;
    };
    std::vector<Placement> out;
    out.reserve(spans.size());
    int32_t row = 0, column = 0;
    for (auto [column_span, row_span] : spans) {
        int32_t width = std::clamp(column_span, 1, columns);
        int32_t height = std::max(row_span, 1);
        if (column + width > columns) {
            ++row;
            column = 0;
        }
        while (column + width > columns || !is_free(row, column, width, height)) {
            if (++column + width > columns) {
                ++row;
                column = 0;
            }
        }
        if (static_cast<int32_t>(taken.size()) < row + height)
            taken.resize(row + height, std::vector<bool>(columns, false));
        for (int32_t r = row; r < row + height; ++r)
            for (int32_t c = column; c < column + width; ++c) taken[r][c] = true;
        out.push_back(Placement{row, column, height, width});
        column += width;
    }
    return out;
}

kiv_layout::Size<int32_t> arrange_grid(CellTree& tree, std::span<const std::pair<uint32_t, int32_t>> in_flow,
                                       const GridContainer& container, CellChildren& children) {
    std::vector<Track> columns_of = container.tracks;
    if (columns_of.empty()) columns_of.push_back(Track{TrackKind::Fraction, 1.0f, 0});
    const int32_t n = static_cast<int32_t>(columns_of.size());
    const int32_t column_gap = container.column_gap, row_gap = container.row_gap;

    std::vector<std::pair<int32_t, int32_t>> spans;
    spans.reserve(in_flow.size());
    for (auto [node, index] : in_flow) {
        const kiv_layout::Style& style = tree.style(node);
        spans.emplace_back(grid_span(style.grid_column(), true, n), grid_span(style.grid_row(), false, n));
    }
    std::vector<Placement> placed = place_in_grid(spans, n);

    // Column widths: fixed, else the widest single-column item; fractions share the free width.
    std::vector<int32_t> widths(n, 0);
    for (int32_t c = 0; c < n; ++c)
        if (columns_of[c].kind == TrackKind::Fixed) widths[c] = columns_of[c].columns;
    for (size_t i = 0; i < in_flow.size(); ++i) {
        const Placement& p = placed[i];
        if (p.column_span != 1 || columns_of[p.column].kind == TrackKind::Fixed) continue;
        CellExtents available{container.available_width, std::nullopt};
        int32_t measured = children.measure(in_flow[i].first, true, {}, available, container.parent).first;
        widths[p.column] = std::max(widths[p.column], measured);
    }
    double fractions = 0.0;
    for (const Track& track : columns_of)
        if (track.kind == TrackKind::Fraction) fractions += track.fraction;
    if (fractions > 0.0 && container.width) {
        int32_t fixed = 0;
        for (int32_t c = 0; c < n; ++c)
            if (columns_of[c].kind != TrackKind::Fraction) fixed += widths[c];
        int32_t free = std::max(*container.width - (n - 1) * column_gap - fixed, 0);
        int32_t shared = 0;
        for (int32_t c = 0; c < n; ++c) {
            if (columns_of[c].kind != TrackKind::Fraction) continue;
            widths[c] = static_cast<int32_t>(std::floor(columns_of[c].fraction * static_cast<double>(free) / fractions));
            shared += widths[c];
        }
        for (int32_t c = 0; c < n && shared < free; ++c) {
            if (columns_of[c].kind != TrackKind::Fraction) continue;
            ++widths[c];
            ++shared;
        }
    }
    auto across = [&](const Placement& p) {
        int32_t width = (p.column_span - 1) * column_gap;
        for (int32_t c = p.column; c < p.column + p.column_span; ++c) width += widths[c];
        return width;
    };

    // Row heights: single-row items set their row; taller spanning items enlarge their last row.
    int32_t rows = 0;
    for (const Placement& p : placed) rows = std::max(rows, p.row + p.row_span);
    std::vector<int32_t> heights(rows, 0);
    std::vector<int32_t> needs(in_flow.size(), 0);
    for (size_t i = 0; i < in_flow.size(); ++i) {
        int32_t width = across(placed[i]);
        CellExtents known{width, std::nullopt};
        needs[i] = children.measure(in_flow[i].first, true, known, known, container.parent).second;
        if (placed[i].row_span == 1) heights[placed[i].row] = std::max(heights[placed[i].row], needs[i]);
    }
    for (size_t i = 0; i < in_flow.size(); ++i) {
        const Placement& p = placed[i];
        if (p.row_span <= 1) continue;
        int32_t have = (p.row_span - 1) * row_gap;
        for (int32_t r = p.row; r < p.row + p.row_span; ++r) have += heights[r];
        if (have < needs[i]) heights[p.row + p.row_span - 1] += needs[i] - have;
    }
    if (container.height && rows > 0) {
        int32_t used = (rows - 1) * row_gap;
        for (int32_t h : heights) used += h;
        int32_t extra = *container.height - used;
        if (extra > 0) {
            for (int32_t r = 0; r < rows; ++r) heights[r] += extra / rows + (r < extra % rows ? 1 : 0);
        }
    }

    if (container.perform) {
        for (size_t i = 0; i < in_flow.size(); ++i) {
            const Placement& p = placed[i];
            int32_t x = container.offset_left + p.column * column_gap;
            for (int32_t c = 0; c < p.column; ++c) x += widths[c];
            int32_t y = container.offset_top + p.row * row_gap;
            for (int32_t r = 0; r < p.row; ++r) y += heights[r];
            int32_t height = (p.row_span - 1) * row_gap;
            for (int32_t r = p.row; r < p.row + p.row_span; ++r) height += heights[r];
            children.place(static_cast<uint32_t>(in_flow[i].second), in_flow[i].first, x, y, across(p), height,
                           container.parent);
        }
    }

    int32_t content_columns = std::max(n - 1, 0) * column_gap, content_rows = std::max(rows - 1, 0) * row_gap;
    for (int32_t w : widths) content_columns += w;
    for (int32_t h : heights) content_rows += h;
    return {content_columns, content_rows};
}

}  // namespace kiv_core::core::terminal_layout
