// The grid track sizing algorithm (CSS Grid Layout sections 11.3 to 11.8): initial sizes, intrinsic
// contributions of items (single spans, then growing spans, then spans across flexible tracks),
// maximizing, flexible tracks and stretching of auto tracks.
#include "kiv-layout/compute/grid_p.h"

#include <algorithm>
#include <cmath>

namespace kiv_layout::detail {

namespace {

OptF fixed_min(const MinTrackSize& m, OptF basis) {
    if (m.kind == MinTrackKind::Points) return m.value;
    if (m.kind == MinTrackKind::Percent && basis) return m.value * *basis;
    return std::nullopt;
}
OptF fixed_max(const MaxTrackSize& m, OptF basis) {
    if (m.kind == MaxTrackKind::Points) return m.value;
    if (m.kind == MaxTrackKind::Percent && basis) return m.value * *basis;
    return std::nullopt;
}
OptF fit_content_limit(const MaxTrackSize& m, OptF basis) {
    if (m.kind == MaxTrackKind::FitContentPoints) return m.value;
    if (m.kind == MaxTrackKind::FitContentPercent) return basis ? OptF(m.value * *basis) : std::nullopt;
    return std::nullopt;
}
// A percentage against an indefinite size behaves as auto.
MinTrackKind min_kind(const MinTrackSize& m, OptF basis) {
    return m.kind == MinTrackKind::Percent && !basis ? MinTrackKind::Auto : m.kind;
}
MaxTrackKind max_kind(const MaxTrackSize& m, OptF basis) {
    if (m.kind == MaxTrackKind::Percent && !basis) return MaxTrackKind::Auto;
    if (m.kind == MaxTrackKind::FitContentPercent && !basis) return MaxTrackKind::MaxContent;
    return m.kind;
}
bool intrinsic_min(MinTrackKind k) {
    return k == MinTrackKind::Auto || k == MinTrackKind::MinContent || k == MinTrackKind::MaxContent;
}
bool intrinsic_max(MaxTrackKind k) {
    return k == MaxTrackKind::Auto || k == MaxTrackKind::MinContent || k == MaxTrackKind::MaxContent ||
           k == MaxTrackKind::FitContentPoints || k == MaxTrackKind::FitContentPercent;
}

class Sizer;

// An item's contributions to the tracks it spans, each measured when first asked for: an item whose
// own minimum size gives its minimum contribution is not laid out to find the others.
class Contributions {
public:
    Contributions(const Sizer& sizer, GridItem& item) : m_sizer(sizer), m_item(item) {}
    float min_content();
    float max_content();
    float minimum();

private:
    const Sizer& m_sizer;
    GridItem& m_item;
    OptF m_min_content, m_max_content;
};

class Sizer {
public:
    Sizer(GridSizing& gs, std::vector<GridTrack>& tracks, AbsoluteAxis axis, AvailableSpace room,
          const std::vector<GridTrack>* columns)
        : m_gs(gs),
          m_tracks(tracks),
          m_axis(axis),
          m_room(room),
          m_columns(columns),
          m_basis(along(gs.inner, axis)),
          m_gap(along(gs.gap, axis)) {}

    void run(bool stretch);

private:
    float area_width(const GridItem& item) const {
        float w = 0;
        for (int c = item.column.start; c < item.column.end; ++c)
            w += (*m_columns)[static_cast<std::size_t>(c)].base;
        return w + m_gs.gap.width * static_cast<float>(item.column.end - item.column.start - 1);
    }
    bool spans_flexible(const GridItem& item) const {
        const Line<int>& l = item.lines(m_axis);
        for (int t = l.start; t < l.end; ++t)
            if (max_kind(m_tracks[static_cast<std::size_t>(t)].sizing.max, m_basis) == MaxTrackKind::Fraction)
                return true;
        return false;
    }
    Contributions contributions(GridItem& item) const { return Contributions(*this, item); }
    // The item's min- or max-content contribution, margins included, measured now.
    float measure_content(GridItem& item, bool min) const;
    float minimum_contribution(Contributions& c, GridItem& item) const;
    void distribute(const std::vector<GridItem*>& group, int phase);
    float gaps_between(int n) const { return n > 1 ? m_gap * static_cast<float>(n - 1) : 0.0f; }
    float used_space() const {
        float s = 0;
        int live = 0;
        for (const auto& t : m_tracks) {
            s += t.base;
            live += !t.collapsed;
        }
        return s + gaps_between(live);
    }

    friend class Contributions;

    GridSizing& m_gs;
    std::vector<GridTrack>& m_tracks;
    AbsoluteAxis m_axis;
    AvailableSpace m_room;
    const std::vector<GridTrack>* m_columns;
    OptF m_basis;
    float m_gap;
};

float Sizer::measure_content(GridItem& item, bool min) const {
    const Style& s = *item.style;
    const float margins = item.box.margin_sum(m_axis);
    if (m_axis == AbsoluteAxis::Horizontal) {
        OptF& known = min ? item.min_content_width : item.max_content_width;
        if (!known)
            known = m_gs.tree
                        .compute_child_layout(item.node,
                                              size_request({std::nullopt, std::nullopt}, m_gs.inner,
                                                           {min ? AvailableSpace::min_content() : AvailableSpace::max_content(),
                                                            AvailableSpace::max_content()},
                                                           RequestedAxis::Horizontal))
                        .size.width;
        return *known + margins;
    }
    // Rows: the height at the width the item's columns give it, both contributions alike.
    float room_w = area_width(item) - item.box.margin_sum(AbsoluteAxis::Horizontal);
    OptF known_w;
    ItemAlignment j = self_alignment(s.justify_self, std::nullopt, ItemAlignment::Normal);
    bool auto_margins = item.box.margin_auto.left || item.box.margin_auto.right;
    if (!item.box.size.width && !item.box.aspect_ratio && !auto_margins &&
        (j == ItemAlignment::Normal || j == ItemAlignment::Stretch))
        known_w = item.box.clamp(AbsoluteAxis::Horizontal, room_w);
    float h = m_gs.tree
                  .compute_child_layout(item.node,
                                        size_request({known_w, std::nullopt}, {area_width(item), std::nullopt},
                                                     {AvailableSpace::definite(room_w), AvailableSpace::max_content()},
                                                     RequestedAxis::Vertical))
                  .size.height;
    return h + margins;
}

// The minimum contribution: an item whose preferred size is its own (points, or in the inline axis
// a content keyword other than fit-content, which follows the cell) is at least its min-content
// contribution; otherwise its own minimum size, or its content-based minimum. In the block axis the
// content keywords behave as auto, as a preferred size and as a minimum.
float Sizer::minimum_contribution(Contributions& c, GridItem& item) const {
    const Style& s = *item.style;
    const float margins = item.box.margin_sum(m_axis);
    const bool horizontal = m_axis == AbsoluteAxis::Horizontal;
    const Length& min_len = horizontal ? s.min_size.width : s.min_size.height;
    const Length& preferred = horizontal ? s.size.width : s.size.height;
    const bool own_size = preferred.kind == LengthKind::Points ||
                          (horizontal && (preferred.kind == LengthKind::MinContent ||
                                          preferred.kind == LengthKind::MaxContent));
    if (own_size) return c.min_content();
    // Down, a content keyword as the minimum behaves as auto too.
    if (!min_len.is_auto() && (horizontal || !min_len.is_intrinsic()))
        return along(item.box.min_size, m_axis).value_or(0.0f) + margins;
    if (s.is_scroll_container(m_axis) || (item.span(m_axis) > 1 && spans_flexible(item))) return margins;
    float minimum = c.min_content();
    // Limited by the fixed maximum of the tracks it spans, when they all have one.
    float fixed_sum = 0;
    bool all_fixed = true;
    const Line<int>& l = item.lines(m_axis);
    for (int t = l.start; t < l.end; ++t) {
        OptF f = fixed_max(m_tracks[static_cast<std::size_t>(t)].sizing.max, m_basis);
        if (!f)
            all_fixed = false;
        else
            fixed_sum += *f;
    }
    if (all_fixed) minimum = std::min(minimum, fixed_sum + gaps_between(item.span(m_axis)) + margins);
    return minimum;
}

float Contributions::min_content() {
    if (!m_min_content) {
        m_min_content = m_sizer.measure_content(m_item, true);
        // A row's height does not depend on the content question.
        if (m_sizer.m_axis == AbsoluteAxis::Vertical) m_max_content = m_min_content;
    }
    return *m_min_content;
}

float Contributions::max_content() {
    if (!m_max_content) {
        m_max_content = m_sizer.measure_content(m_item, false);
        if (m_sizer.m_axis == AbsoluteAxis::Vertical) m_min_content = m_max_content;
    }
    return *m_max_content;
}

float Contributions::minimum() { return m_sizer.minimum_contribution(*this, m_item); }

// Phases of distributing extra space (section 11.5.1).
enum Phase { BASE_INTRINSIC, BASE_CONTENT, BASE_MAX_CONTENT, LIMIT_INTRINSIC, LIMIT_MAX_CONTENT };

void Sizer::distribute(const std::vector<GridItem*>& group, int phase) {
    for (auto& t : m_tracks) t.planned = 0;
    bool under_max = m_room.kind == AvailableKind::MaxContent;
    bool under_min = m_room.kind == AvailableKind::MinContent;
    for (GridItem* item : group) {
        Contributions c = contributions(*item);
        const Line<int>& l = item->lines(m_axis);
        std::vector<std::size_t> affected;
        float current = gaps_between(l.end - l.start);
        for (int ti = l.start; ti < l.end; ++ti) {
            GridTrack& t = m_tracks[static_cast<std::size_t>(ti)];
            MinTrackKind mn = min_kind(t.sizing.min, m_basis);
            MaxTrackKind mx = max_kind(t.sizing.max, m_basis);
            bool limit_phase = phase >= LIMIT_INTRINSIC;
            current += limit_phase ? (std::isfinite(t.limit) ? t.limit : t.base) : t.base;
            bool hit = false;
            switch (phase) {
            case BASE_INTRINSIC: hit = intrinsic_min(mn); break;
            case BASE_CONTENT: hit = mn == MinTrackKind::MinContent || mn == MinTrackKind::MaxContent; break;
            case BASE_MAX_CONTENT:
                hit = mn == MinTrackKind::MaxContent || (under_max && mn == MinTrackKind::Auto);
                break;
            case LIMIT_INTRINSIC: hit = intrinsic_max(mx); break;
            case LIMIT_MAX_CONTENT:
                hit = mx == MaxTrackKind::MaxContent || mx == MaxTrackKind::Auto ||
                      mx == MaxTrackKind::FitContentPoints || mx == MaxTrackKind::FitContentPercent;
                break;
            }
            if (hit && !t.collapsed) affected.push_back(static_cast<std::size_t>(ti));
        }
        if (affected.empty()) continue;
        float size = phase == BASE_INTRINSIC ? (under_min ? c.min_content() : c.minimum())
                     : (phase == BASE_CONTENT || phase == LIMIT_INTRINSIC) ? c.min_content()
                                                                           : c.max_content();
        float extra = size - current;
        if (extra <= 0) continue;
        // Share equally, each track up to its limit; what is left goes to all of them.
        std::vector<float> increase(affected.size(), 0.0f);
        std::vector<bool> capped(affected.size(), false);
        for (int round = 0; round < 32 && extra > 1e-4f; ++round) {
            std::size_t open = 0;
            for (std::size_t k = 0; k < affected.size(); ++k) open += !capped[k];
            bool ignore_caps = open == 0;
            std::size_t n = ignore_caps ? affected.size() : open;
            float share = extra / static_cast<float>(n);
            float given = 0;
            for (std::size_t k = 0; k < affected.size(); ++k) {
                if (!ignore_caps && capped[k]) continue;
                const GridTrack& t = m_tracks[affected[k]];
                float cap = INF;
                if (!ignore_caps) {
                    if (phase < LIMIT_INTRINSIC)
                        cap = t.limit - t.base - increase[k];
                    else if (OptF fc = fit_content_limit(t.sizing.max, m_basis))
                        cap = *fc - (std::isfinite(t.limit) ? t.limit : t.base) - increase[k];
                }
                float g = std::min(share, std::max(0.0f, cap));
                if (g < share) capped[k] = true;
                increase[k] += g;
                given += g;
            }
            extra -= given;
            if (ignore_caps) break;
        }
        for (std::size_t k = 0; k < affected.size(); ++k)
            m_tracks[affected[k]].planned = std::max(m_tracks[affected[k]].planned, increase[k]);
    }
    for (auto& t : m_tracks) {
        if (t.planned == 0) continue;
        if (phase < LIMIT_INTRINSIC) {
            t.base += t.planned;
            if (t.limit < t.base) t.limit = t.base;
        } else {
            t.limit = (std::isfinite(t.limit) ? t.limit : t.base) + t.planned;
        }
    }
}

void Sizer::run(bool stretch) {
    // Initial base sizes and growth limits (11.4).
    for (auto& t : m_tracks) {
        t.base = fixed_min(t.sizing.min, m_basis).value_or(0.0f);
        t.limit = fixed_max(t.sizing.max, m_basis).value_or(INF);
        if (t.limit < t.base) t.limit = t.base;
        if (t.collapsed) t.base = t.limit = 0;
    }

    // Items spanning one non-flexible track (11.5 step 2).
    std::vector<GridItem*> multi, flexible;
    for (GridItem& item : m_gs.items) {
        const Line<int>& l = item.lines(m_axis);
        if (spans_flexible(item)) {
            flexible.push_back(&item);
            continue;
        }
        if (l.end - l.start > 1) {
            multi.push_back(&item);
            continue;
        }
        GridTrack& t = m_tracks[static_cast<std::size_t>(l.start)];
        if (t.collapsed) continue;
        MinTrackKind mn = min_kind(t.sizing.min, m_basis);
        MaxTrackKind mx = max_kind(t.sizing.max, m_basis);
        if (!intrinsic_min(mn) && !intrinsic_max(mx)) continue;
        Contributions c = contributions(item);
        if (mn == MinTrackKind::MinContent)
            t.base = std::max(t.base, c.min_content());
        else if (mn == MinTrackKind::MaxContent)
            t.base = std::max(t.base, c.max_content());
        else if (mn == MinTrackKind::Auto)
            t.base = std::max(t.base, m_room.kind == AvailableKind::MinContent   ? c.min_content()
                                      : m_room.kind == AvailableKind::MaxContent ? c.max_content()
                                                                                 : c.minimum());
        auto raise = [&](float v) { t.limit = std::isfinite(t.limit) ? std::max(t.limit, v) : v; };
        if (mx == MaxTrackKind::MinContent)
            raise(c.min_content());
        else if (mx == MaxTrackKind::MaxContent || mx == MaxTrackKind::Auto)
            raise(c.max_content());
        else if (OptF fc = fit_content_limit(t.sizing.max, m_basis))
            raise(std::min(c.max_content(), std::max(*fc, c.min_content())));
        if (t.limit < t.base) t.limit = t.base;
    }
    // Items spanning several tracks, by growing span (11.5 step 3).
    std::stable_sort(multi.begin(), multi.end(),
                     [&](const GridItem* a, const GridItem* b) { return a->span(m_axis) < b->span(m_axis); });
    for (std::size_t i = 0; i < multi.size();) {
        std::size_t j = i;
        while (j < multi.size() && multi[j]->span(m_axis) == multi[i]->span(m_axis)) ++j;
        std::vector<GridItem*> group(multi.begin() + static_cast<std::ptrdiff_t>(i),
                                     multi.begin() + static_cast<std::ptrdiff_t>(j));
        for (int phase = BASE_INTRINSIC; phase <= LIMIT_MAX_CONTENT; ++phase) distribute(group, phase);
        i = j;
    }
    // Items crossing flexible tracks give their minimum to the flexible tracks (11.5 step 4).
    for (GridItem* item : flexible) {
        Contributions c = contributions(*item);
        const Line<int>& l = item->lines(m_axis);
        float current = gaps_between(l.end - l.start), flex_sum = 0;
        std::vector<std::size_t> flex;
        for (int ti = l.start; ti < l.end; ++ti) {
            GridTrack& t = m_tracks[static_cast<std::size_t>(ti)];
            current += t.base;
            if (max_kind(t.sizing.max, m_basis) == MaxTrackKind::Fraction &&
                intrinsic_min(min_kind(t.sizing.min, m_basis)) && !t.collapsed) {
                flex.push_back(static_cast<std::size_t>(ti));
                flex_sum += t.sizing.max.value;
            }
        }
        float size = m_room.kind == AvailableKind::MinContent   ? c.min_content()
                     : m_room.kind == AvailableKind::MaxContent ? c.max_content()
                                                                : c.minimum();
        float extra = size - current;
        if (extra <= 0 || flex.empty()) continue;
        for (std::size_t k : flex) {
            float share = flex_sum > 0 ? m_tracks[k].sizing.max.value / flex_sum
                                       : 1.0f / static_cast<float>(flex.size());
            m_tracks[k].base += extra * share;
        }
    }
    for (auto& t : m_tracks) {
        if (!std::isfinite(t.limit)) t.limit = t.base;
        if (t.limit < t.base) t.limit = t.base;
    }

    // Maximize tracks (11.6).
    if (m_room.kind == AvailableKind::MaxContent) {
        for (auto& t : m_tracks)
            if (!t.is_flexible()) t.base = t.limit;
    } else if (m_room.is_definite()) {
        float free = m_room.value - used_space();
        for (int round = 0; round < 32 && free > 1e-4f; ++round) {
            std::size_t open = 0;
            for (const auto& t : m_tracks) open += t.base < t.limit;
            if (open == 0) break;
            float share = free / static_cast<float>(open);
            for (auto& t : m_tracks) {
                if (t.base >= t.limit) continue;
                float g = std::min(share, t.limit - t.base);
                t.base += g;
                free -= g;
            }
        }
    }

    // Expand flexible tracks (11.7).
    bool any_flexible = false;
    for (const auto& t : m_tracks) any_flexible |= t.is_flexible() && !t.collapsed;
    if (any_flexible) {
        float fr = 0;
        if (m_room.is_definite()) {
            std::vector<bool> inflexible(m_tracks.size(), false);
            for (int round = 0; round < 64; ++round) {
                float leftover = m_room.value - used_space(), flex_sum = 0;
                for (std::size_t k = 0; k < m_tracks.size(); ++k) {
                    const GridTrack& t = m_tracks[k];
                    if (t.is_flexible() && !inflexible[k] && !t.collapsed) {
                        leftover += t.base;
                        flex_sum += t.sizing.max.value;
                    }
                }
                fr = leftover / std::max(flex_sum, 1.0f);
                bool changed = false;
                for (std::size_t k = 0; k < m_tracks.size(); ++k) {
                    const GridTrack& t = m_tracks[k];
                    if (t.is_flexible() && !inflexible[k] && !t.collapsed &&
                        t.base > fr * t.sizing.max.value) {
                        inflexible[k] = true;
                        changed = true;
                    }
                }
                if (!changed) break;
            }
        } else if (m_room.kind == AvailableKind::MaxContent) {
            for (const auto& t : m_tracks)
                if (t.is_flexible() && !t.collapsed)
                    fr = std::max(fr, t.sizing.max.value > 1 ? t.base / t.sizing.max.value : t.base);
            for (GridItem* item : flexible) {
                Contributions c = contributions(*item);
                const Line<int>& l = item->lines(m_axis);
                float rest = c.max_content() - gaps_between(l.end - l.start), flex_sum = 0;
                for (int ti = l.start; ti < l.end; ++ti) {
                    const GridTrack& t = m_tracks[static_cast<std::size_t>(ti)];
                    if (t.is_flexible())
                        flex_sum += t.sizing.max.value;
                    else
                        rest -= t.base;
                }
                fr = std::max(fr, rest / std::max(flex_sum, 1.0f));
            }
        }
        for (auto& t : m_tracks)
            if (t.is_flexible() && !t.collapsed) t.base = std::max(t.base, fr * t.sizing.max.value);
    }

    // Stretch auto tracks (11.8).
    if (stretch && m_room.is_definite()) {
        float free = m_room.value - used_space();
        std::size_t autos = 0;
        for (const auto& t : m_tracks)
            autos += !t.collapsed && max_kind(t.sizing.max, m_basis) == MaxTrackKind::Auto;
        if (free > 0 && autos > 0)
            for (auto& t : m_tracks)
                if (!t.collapsed && max_kind(t.sizing.max, m_basis) == MaxTrackKind::Auto)
                    t.base += free / static_cast<float>(autos);
    }
}

}  // namespace

void size_tracks(GridSizing& gs, std::vector<GridTrack>& tracks, AbsoluteAxis axis, AvailableSpace room,
                 const std::vector<GridTrack>* columns, bool stretch) {
    Sizer(gs, tracks, axis, room, columns).run(stretch);
}

}  // namespace kiv_layout::detail
