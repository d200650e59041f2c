// The grid container: explicit grid, placement, track sizing, content alignment and the layout of
// items in their areas (CSS Grid Layout Level 1, sections 7 to 11).
#include "kiv-layout/compute/absolute_p.h"
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/compute/grid_p.h"
#include "kiv-layout/tree/grid_detail.h"

#include <algorithm>

namespace kiv_layout {

using namespace detail;

namespace {

// Rows or columns that named areas define beyond the template take auto track sizes.
void extend_for_areas(ExplicitAxis& axis, int needed, const std::vector<TrackSize>& auto_tracks) {
    while (axis.count() < needed) {
        std::size_t k = auto_tracks.empty() ? 0 : static_cast<std::size_t>(axis.count()) % auto_tracks.size();
        axis.tracks.push_back(auto_tracks.empty() ? TrackSize::automatic() : auto_tracks[k]);
        axis.auto_fit.push_back(false);
    }
}

struct TrackPositions {
    std::vector<float> start;  // start of each track in the content box
    std::vector<float> end;
};

TrackPositions position_tracks(const std::vector<GridTrack>& tracks, float inner, float gap,
                               ContentAlignment align) {
    TrackPositions p;
    std::size_t live = 0;
    float used = 0;
    for (const auto& t : tracks) {
        used += t.base;
        live += !t.collapsed;
    }
    used += live > 1 ? gap * static_cast<float>(live - 1) : 0.0f;
    float start = 0, between = 0;
    distribute_space(align, inner - used, live, false, start, between);
    float pos = start;
    std::size_t seen = 0;
    for (const auto& t : tracks) {
        p.start.push_back(pos);
        pos += t.base;
        p.end.push_back(pos);
        if (!t.collapsed && ++seen < live) pos += gap + between;
    }
    return p;
}

float sum_tracks(const std::vector<GridTrack>& tracks, float gap) {
    float s = 0;
    std::size_t live = 0;
    for (const auto& t : tracks) {
        s += t.base;
        live += !t.collapsed;
    }
    return s + (live > 1 ? gap * static_cast<float>(live - 1) : 0.0f);
}

// Shrink-to-fit width of an item in `room`.
float fit_content_width(LayoutTree& tree, NodeId node, Size<OptF> parent, float room) {
    auto measure = [&](AvailableSpace w) {
        return tree
            .compute_child_layout(
                node, size_request({}, parent, {w, AvailableSpace::max_content()}, RequestedAxis::Horizontal))
            .size.width;
    };
    float lo = measure(AvailableSpace::min_content()), hi = measure(AvailableSpace::max_content());
    return std::max(lo, std::min(hi, room));
}

}  // namespace

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& original) {
    LayoutInput input = resolve_intrinsic_keywords(tree, node, original);
    const Style& style = tree.style(node);
    BoxModel box = resolve_box(tree, node, input.parent_size, input.available_space.width, input.sizing_mode);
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
    Size<OptF> inner{opt_sub(size.width, pb.width), opt_sub(size.height, pb.height)};
    if (inner.width) inner.width = std::max(0.0f, *inner.width);
    if (inner.height) inner.height = std::max(0.0f, *inner.height);
    Size<AvailableSpace> room = content_room(input.available_space, box);
    Size<float> gap{style.gap.width.resolve_or_zero(inner.width),
                    style.gap.height.resolve_or_zero(inner.height)};
    bool rtl = style.direction == Direction::Rtl;

    // The explicit grid.
    auto limit = [&](OptF v, float p) { return v ? OptF(std::max(0.0f, *v - p)) : std::nullopt; };
    ExplicitAxis columns_axis =
        expand_template(style.grid_template_columns(), inner.width, limit(box.min_size.width, pb.width),
                        limit(box.max_size.width, pb.width), gap.width);
    ExplicitAxis rows_axis =
        expand_template(style.grid_template_rows(), inner.height, limit(box.min_size.height, pb.height),
                        limit(box.max_size.height, pb.height), gap.height);
    int area_rows = 0, area_columns = 0;
    for (const auto& a : style.grid_template_areas()) {
        area_rows = std::max(area_rows, a.row_end - 1);
        area_columns = std::max(area_columns, a.column_end - 1);
    }
    extend_for_areas(rows_axis, area_rows, style.grid_auto_rows());
    extend_for_areas(columns_axis, area_columns, style.grid_auto_columns());
    add_area_names(style.grid_template_areas(), rows_axis, columns_axis);

    Placement placement = place_grid_items(tree, node, style, rows_axis, columns_axis, inner);
    auto make_tracks = [&](const ExplicitAxis& axis, const std::vector<TrackSize>& autos, int offset,
                           int count, AbsoluteAxis which) {
        std::vector<GridTrack> tracks = build_tracks(axis, autos, offset, count);
        // Empty auto-fit tracks collapse.
        for (int e = 0; e < axis.count(); ++e) {
            if (!axis.auto_fit[static_cast<std::size_t>(e)]) continue;
            int t = e + offset;
            bool used = false;
            for (const GridItem& item : placement.items) {
                const Line<int>& l = item.lines(which);
                used |= l.start <= t && t < l.end;
            }
            if (!used) tracks[static_cast<std::size_t>(t)].collapsed = true;
        }
        return tracks;
    };
    std::vector<GridTrack> columns =
        make_tracks(columns_axis, style.grid_auto_columns(), placement.column_offset, placement.columns,
                    AbsoluteAxis::Horizontal);
    std::vector<GridTrack> rows = make_tracks(rows_axis, style.grid_auto_rows(), placement.row_offset,
                                              placement.rows, AbsoluteAxis::Vertical);

    GridSizing gs{tree, inner, gap, placement.items};
    ContentAlignment justify = style.justify_content.value_or(ContentAlignment::Normal);
    ContentAlignment align = style.align_content.value_or(ContentAlignment::Normal);
    bool stretch_columns = justify == ContentAlignment::Normal || justify == ContentAlignment::Stretch;
    bool stretch_rows = align == ContentAlignment::Normal || align == ContentAlignment::Stretch;

    // Columns, then the container's width when it has none.
    if (inner.width) {
        size_tracks(gs, columns, AbsoluteAxis::Horizontal, AvailableSpace::definite(*inner.width), nullptr,
                    stretch_columns);
    } else {
        AvailableSpace r = room.width;
        if (r.is_definite()) {
            // Fit-content: the max-content width, unless the room is smaller.
            std::vector<GridTrack> probe = columns;
            size_tracks(gs, probe, AbsoluteAxis::Horizontal, AvailableSpace::max_content(), nullptr, false);
            float w = std::min(sum_tracks(probe, gap.width), r.value);
            w = std::max(0.0f, box.clamp(AbsoluteAxis::Horizontal, w + pb.width) - pb.width);
            gs.inner.width = w;
            size_tracks(gs, columns, AbsoluteAxis::Horizontal, AvailableSpace::definite(w), nullptr,
                        stretch_columns);
        } else {
            size_tracks(gs, columns, AbsoluteAxis::Horizontal, r, nullptr, false);
            float w = sum_tracks(columns, gap.width);
            float clamped = std::max(0.0f, box.clamp(AbsoluteAxis::Horizontal, w + pb.width) - pb.width);
            gs.inner.width = clamped;
            if (clamped != w)
                size_tracks(gs, columns, AbsoluteAxis::Horizontal, AvailableSpace::definite(clamped), nullptr,
                            stretch_columns);
        }
    }
    float inner_width = *gs.inner.width;

    // Rows, then the container's height.
    if (inner.height) {
        size_tracks(gs, rows, AbsoluteAxis::Vertical, AvailableSpace::definite(*inner.height), &columns,
                    stretch_rows);
    } else {
        AvailableSpace r =
            room.height.kind == AvailableKind::MinContent ? room.height : AvailableSpace::max_content();
        size_tracks(gs, rows, AbsoluteAxis::Vertical, r, &columns, false);
        float h = sum_tracks(rows, gap.height);
        float clamped = std::max(0.0f, box.clamp(AbsoluteAxis::Vertical, h + pb.height) - pb.height);
        gs.inner.height = clamped;
        if (clamped != h)
            size_tracks(gs, rows, AbsoluteAxis::Vertical, AvailableSpace::definite(clamped), &columns,
                        stretch_rows);
    }
    float inner_height = *gs.inner.height;

    TrackPositions xs = position_tracks(columns, inner_width, gap.width, justify);
    TrackPositions ys = position_tracks(rows, inner_height, gap.height, align);
    Size<float> container{inner_width + pb.width, inner_height + pb.height};
    Point<float> origin{box.border.left + box.padding.left, box.border.top + box.padding.top};
    bool perform = input.run_mode == RunMode::PerformLayout;
    float extent_x = container.width, extent_y = container.height;
    OptF first_baseline;

    for (GridItem& item : placement.items) {
        const Style& s = *item.style;
        float ax0 = xs.start[static_cast<std::size_t>(item.column.start)];
        float ax1 = xs.end[static_cast<std::size_t>(item.column.end - 1)];
        float ay0 = ys.start[static_cast<std::size_t>(item.row.start)];
        float ay1 = ys.end[static_cast<std::size_t>(item.row.end - 1)];
        float area_w = ax1 - ax0, area_h = ay1 - ay0;
        // Percentages of a grid item resolve against its grid area.
        Size<OptF> area{area_w, area_h};
        BoxModel ib = resolve_box(tree, item.node, area, AvailableSpace::definite(area_w));
        // Logical margins: in right-to-left grids the inline start is the right side.
        float m_start = rtl ? ib.margin.right : ib.margin.left,
              m_end = rtl ? ib.margin.left : ib.margin.right;
        bool auto_start = rtl ? ib.margin_auto.right : ib.margin_auto.left;
        bool auto_end = rtl ? ib.margin_auto.left : ib.margin_auto.right;
        Size<OptF> preferred = known_or_preferred(LayoutInput{}, ib);

        ItemAlignment js = self_alignment(s.justify_self, style.justify_items, ItemAlignment::Normal);
        ItemAlignment as = self_alignment(s.align_self, style.align_items, ItemAlignment::Normal);
        bool has_ratio = ib.aspect_ratio.has_value();
        if (js == ItemAlignment::Normal)
            js = preferred.width || has_ratio ? ItemAlignment::Start : ItemAlignment::Stretch;
        if (as == ItemAlignment::Normal)
            as = preferred.height || has_ratio ? ItemAlignment::Start : ItemAlignment::Stretch;

        float w;
        if (preferred.width)
            w = *preferred.width;
        else if (js == ItemAlignment::Stretch && !auto_start && !auto_end)
            w = ib.clamp(AbsoluteAxis::Horizontal, area_w - m_start - m_end);
        else
            w = ib.clamp(AbsoluteAxis::Horizontal,
                         fit_content_width(tree, item.node, area, area_w - m_start - m_end));
        if (has_height_keyword(s)) {
            resolve_height_keywords(tree, item.node, ib, area, w);
            if (preferred.height) preferred.height = ib.clamp(AbsoluteAxis::Vertical, *preferred.height);
        }
        float h;
        if (preferred.height) {
            h = *preferred.height;
        } else if (as == ItemAlignment::Stretch && !ib.margin_auto.top && !ib.margin_auto.bottom) {
            h = ib.clamp(AbsoluteAxis::Vertical, area_h - ib.margin.top - ib.margin.bottom);
        } else if (has_ratio) {
            h = ib.clamp(AbsoluteAxis::Vertical, *apply_aspect_ratio({w, std::nullopt}, ib).height);
        } else {
            h = tree.compute_child_layout(item.node, size_request({w, std::nullopt}, area,
                                                                  {AvailableSpace::definite(area_w),
                                                                   AvailableSpace::definite(area_h)},
                                                                  RequestedAxis::Vertical))
                    .size.height;
        }

        auto place = [](ItemAlignment a, float free, bool auto_a, bool auto_b, float& ma, float& mb) {
            if (auto_a || auto_b) {
                if (free > 0) {
                    if (auto_a && auto_b)
                        ma += free / 2, mb += free / 2;
                    else if (auto_a)
                        ma += free;
                    else
                        mb += free;
                }
                return 0.0f;
            }
            switch (a) {
            case ItemAlignment::End:
            case ItemAlignment::FlexEnd:
            case ItemAlignment::SelfEnd: return free;
            case ItemAlignment::Center: return free / 2;
            default: return 0.0f;
            }
        };
        float ms = m_start, me = m_end, mt = ib.margin.top, mb = ib.margin.bottom;
        float ox = place(js, area_w - w - m_start - m_end, auto_start, auto_end, ms, me);
        float oy = place(as, area_h - h - ib.margin.top - ib.margin.bottom, ib.margin_auto.top,
                         ib.margin_auto.bottom, mt, mb);
        float lx = ax0 + ms + ox;  // logical x from the inline start
        float x = rtl ? inner_width - lx - w : lx;
        float y = ay0 + mt + oy;
        Point<float> loc{origin.x + x, origin.y + y};
        Rect<float> used{rtl ? me : ms, rtl ? ms : me, mt, mb};

        if (!first_baseline && item.row.start == placement.items.front().row.start) {
            if (perform || !first_baseline) {
                LayoutOutput o = tree.compute_child_layout(
                    item.node,
                    size_request({w, h}, area,
                                 {AvailableSpace::definite(area_w), AvailableSpace::definite(area_h)}));
                first_baseline = loc.y + o.first_baselines.y.value_or(h);
            }
        }
        if (!perform) continue;
        Point<float> rel = relative_offset(s, area);
        loc.x += rel.x;
        loc.y += rel.y;
        LayoutOutput o = tree.compute_child_layout(
            item.node, layout_request({w, h}, area,
                                      {AvailableSpace::definite(area_w), AvailableSpace::definite(area_h)}));
        store_child_layout(tree, item.node, item.order, loc, {w, h}, o.content_size, ib, used);
        extent_x = std::max(extent_x, loc.x + w + used.right + box.padding.right + box.border.right);
        extent_y = std::max(extent_y, loc.y + h + used.bottom + box.padding.bottom + box.border.bottom);
    }

    if (perform) {
        std::size_t n = tree.child_count(node);
        for (std::size_t i = 0; i < n; ++i) {
            NodeId child = tree.child_at(node, i);
            const Style& s = tree.style(child);
            if (s.display == Display::None) {
                hide_child(tree, child, static_cast<uint32_t>(i));
                continue;
            }
            if (!s.is_absolutely_positioned()) continue;
            // The containing block is the grid area the child's lines name, the padding box along auto edges.
            Line<std::optional<int>> cl = absolute_lines(s.grid_column(), columns_axis, placement.column_offset,
                                                         static_cast<int>(columns.size()));
            Line<std::optional<int>> rl =
                absolute_lines(s.grid_row(), rows_axis, placement.row_offset, static_cast<int>(rows.size()));
            auto edge = [](const TrackPositions& p, std::optional<int> line, bool is_start,
                           float padding_start, float inner, float padding_end) {
                if (!line) return is_start ? -padding_start : inner + padding_end;
                std::size_t k = static_cast<std::size_t>(*line);
                if (k >= p.start.size()) return p.end.empty() ? 0.0f : p.end.back();
                return p.start[k];
            };
            float x0 = edge(xs, cl.start, true, box.padding.left, inner_width, box.padding.right);
            float x1 = cl.end && static_cast<std::size_t>(*cl.end) > 0 &&
                               static_cast<std::size_t>(*cl.end) <= xs.end.size()
                           ? xs.end[static_cast<std::size_t>(*cl.end) - 1]
                           : inner_width + box.padding.right;
            float y0 = edge(ys, rl.start, true, box.padding.top, inner_height, box.padding.bottom);
            float y1 = rl.end && static_cast<std::size_t>(*rl.end) > 0 &&
                               static_cast<std::size_t>(*rl.end) <= ys.end.size()
                           ? ys.end[static_cast<std::size_t>(*rl.end) - 1]
                           : inner_height + box.padding.bottom;
            if (rtl) {
                float a = inner_width - x1, b = inner_width - x0;
                x0 = a;
                x1 = b;
            }
            Point<float> cb_origin{origin.x + x0, origin.y + y0};
            StaticPosition start;
            start.origin = cb_origin;
            start.room = {x1 - x0, y1 - y0};
            start.fraction = {rtl ? 1.0f : 0.0f, 0.0f};
            Point<float> far =
                lay_out_absolute_child_in(tree, child, static_cast<uint32_t>(i), cb_origin,
                                          {x1 - x0, y1 - y0}, start, style.direction, out.out_of_flow);
            extent_x = std::max(extent_x, far.x);
            extent_y = std::max(extent_y, far.y);
        }
    }

    if (perform) {
        GridDetail detail;
        auto tracks = [](const std::vector<GridTrack>& ts, const TrackPositions& p, float origin) {
            std::vector<GridTrackDetail> out;
            out.reserve(ts.size());
            for (std::size_t i = 0; i < ts.size(); ++i)
                out.push_back({origin + p.start[i], ts[i].base, ts[i].collapsed});
            return out;
        };
        detail.columns = tracks(columns, xs, origin.x);
        if (rtl)
            for (auto& c : detail.columns) c.start = origin.x + inner_width - (c.start - origin.x) - c.size;
        detail.rows = tracks(rows, ys, origin.y);
        for (const GridItem& item : placement.items)
            detail.items.push_back(
                {item.node,
                 {static_cast<uint32_t>(item.row.start), static_cast<uint32_t>(item.row.end)},
                 {static_cast<uint32_t>(item.column.start), static_cast<uint32_t>(item.column.end)}});
        tree.set_grid_detail(node, detail);
    }

    out.size = container;
    out.content_size = {extent_x, extent_y};
    out.first_baselines.y = first_baseline;
    return out;
}

}  // namespace kiv_layout
