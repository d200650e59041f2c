#include "kiv-platform-macos/selection/area.h"

#include "kiv-core/log/log.h"
#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv-platform-macos/text/selection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kiv_platform_macos::selection {

KivView* area_of(KivView& view) {
    KivView* area = nullptr;
    for (KivView* v = &view; v; v = v->parent_view())
        if (v->state().props->selectable) area = v;
    return area;
}

namespace {

// A text an area selects in: any whose user-select is not "none" (so "text" and "auto").
bool selectable_text(const KivView& v) {
    const auto& drawn = v.state().text;
    return drawn && drawn->text && drawn->text->selectable.value_or(true);
}

}  // namespace

void walk(KivView& view, Texts& texts, std::array<float, 2> origin) {
    if (view.hidden() || view.state().style_hidden()) return;
    if (selectable_text(view)) {
        const auto& drawn = *view.state().text;
        texts.views.push_back(KivView::shared(&view));
        texts.texts.push_back(drawn.text);
        texts.origins.push_back(origin);
        texts.bounds.push_back({origin[0] + float(drawn.rect.x), origin[1] + float(drawn.rect.y),
                                float(drawn.rect.width), float(drawn.rect.height)});
    }
    float gx = 0, gy = 0;
    if (const auto& s = view.state().parts().scroll) {
        gx = s->x - s->behavior.insets.left;
        gy = s->y - s->behavior.insets.top;
        if (s->mirrored) gx = -gx;
    }
    const size_t first = texts.size();
    std::vector<kiv_core::selection::Block> blocks;
    for (auto& child : view.child_views()) {
        auto f = child->frame();
        size_t before = texts.size();
        walk(*child, texts, {origin[0] + float(f.x) - gx, origin[1] + float(f.y) - gy});
        blocks.push_back({{float(f.x), float(f.y), float(f.width), float(f.height)}, {before, texts.size()}});
    }
    if (auto order = kiv_core::selection::reading_order(blocks)) {
        kiv_core::selection::reorder(texts.views, first, *order);
        kiv_core::selection::reorder(texts.texts, first, *order);
        kiv_core::selection::reorder(texts.origins, first, *order);
        kiv_core::selection::reorder(texts.bounds, first, *order);
    }
}

bool drag_starts(float dx, float dy, bool large_threshold) {
    return std::hypot(dx, dy) > (large_threshold ? LARGE_DRAG_THRESHOLD : DRAG_THRESHOLD);
}

std::optional<float> edge_step(float position, float length) {
    float d;
    if (position < EDGE_ZONE)
        d = position - EDGE_ZONE;
    else if (position > length - EDGE_ZONE)
        d = position - (length - EDGE_ZONE);
    else
        return std::nullopt;
    float size = std::min(std::fabs(d) / 96.0f, 1.0f) * 52.0f + 12.0f;
    return d < 0 ? -size : size;
}

float frame_factor(std::optional<double> elapsed) {
    if (!elapsed) return 1;
    return float(std::clamp(*elapsed * 60.0, 0.25, 4.0));
}

// The area's texts ---------------------------------------------------------------------------------

kiv_core::selection::Frame AreaTexts::frame(size_t run) const {
    const Box& b = m_texts.bounds[run];
    return {b.x, b.y, b.width, b.height};
}

uint32_t AreaTexts::offset_at(size_t run, float x, float y) const {
    const auto& origin = m_texts.origins[run];
    return text::offset_at(*m_texts.views[run], x - origin[0], y - origin[1]);
}

std::optional<kiv_core::selection::Frame> AreaTexts::range_bounds(size_t run, uint32_t start, uint32_t end) const {
    const auto rects = text::range_rects(*m_texts.views[run], start, end);
    if (rects.empty()) return std::nullopt;
    const auto& origin = m_texts.origins[run];
    float left = rects[0].x, top = rects[0].y, right = rects[0].x + rects[0].width,
          bottom = rects[0].y + rects[0].height;
    for (const auto& r : rects) {
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    return kiv_core::selection::Frame{left + origin[0], top + origin[1], right - left, bottom - top};
}

// The selection ------------------------------------------------------------------------------------

Texts AreaSelection::collect(KivView& area) const {
    Texts texts;
    walk(area, texts, {0, 0});
    return texts;
}

void AreaSelection::down(view::SurfaceLink& surface, KivView& area, uint32_t clicks, bool shift, bool large_threshold,
                         Point window_point) {
    if (m_active) {
        auto current = m_active->area.lock();
        if (!current || current.get() != &area) clear(surface);
    }
    const Point p = m_local(area, window_point);
    const Texts texts = collect(area);
    if (!m_active) {
        m_active.emplace(Active{});
        m_active->area = KivView::shared(&area);
    }
    m_active->large_threshold = large_threshold;
    m_active->dragged = false;
    clicks = std::max(clicks, 1u);
    m_active->started = clicks > 1 || shift;
    const AreaTexts model_texts(texts);
    m_active->model.texts_changed(model_texts);
    m_active->model.press(model_texts, clicks, shift, float(p.x), float(p.y));
    show(surface, texts);
    report(surface);
}

bool AreaSelection::drag(view::SurfaceLink& surface, float dx, float dy, Point window_point) {
    if (!m_active) return false;
    auto area = m_active->area.lock();
    if (!area) return false;
    if (!m_active->started) {
        if (!drag_starts(dx, dy, m_active->large_threshold)) return false;
        m_active->started = true;
    }
    m_active->dragged = true;
    m_active->last_pointer = window_point;
    extend(surface, *area, window_point);
    if (m_active && !m_active->autoscrolling && past_edge(*area, window_point)) {
        m_active->autoscrolling = true;
        m_active->last_frame.reset();
        // The step finds the selection through its surface, so it outlives neither.
        std::weak_ptr<view::SurfaceLink> weak = area->tree_surface();
        surface.add_frame_callback([weak](double now) {
            auto s = weak.lock();
            auto* input = s ? s->input_state() : nullptr;
            if (!input) return view::Next::finished();
            return input->area_selection().autoscroll_step(*s, now);
        });
    }
    return true;
}

void AreaSelection::extend(view::SurfaceLink& surface, KivView& area, Point window_point) {
    const Point p = m_local(area, window_point);
    const Texts texts = collect(area);
    if (m_active && m_active->model.drag(AreaTexts(texts), float(p.x), float(p.y))) {
        show(surface, texts);
        report(surface);
    }
}

std::optional<std::pair<std::shared_ptr<KivView>, std::array<float, 2>>> AreaSelection::past_edge(KivView& area,
                                                                                                 Point p) const {
    for (KivView* v = &area; v; v = v->parent_view()) {
        const auto* s = v->state().parts().scroll.get();
        if (!s) continue;
        const Point q = m_local(*v, p);
        const auto f = v->frame();
        std::array<float, 2> step{0, 0};
        if (s->horizontal) {
            auto d = edge_step(float(q.x), float(f.width));
            if (!d) continue;
            step[0] = *d;
        } else {
            auto d = edge_step(float(q.y), float(f.height));
            if (!d) continue;
            step[1] = *d;
        }
        if (scroll::can_scroll(*v, step[0], step[1])) return std::pair{KivView::shared(v), step};
    }
    return std::nullopt;
}

view::Next AreaSelection::autoscroll_step(view::SurfaceLink& surface, double now) {
    auto stop = [&] {
        if (m_active) m_active->autoscrolling = false;
        return view::Next::finished();
    };
    if (!m_active || !m_active->autoscrolling) return view::Next::finished();
    std::optional<double> elapsed;
    if (m_active->last_frame) elapsed = now - *m_active->last_frame;
    m_active->last_frame = now;
    const float factor = frame_factor(elapsed);
    auto area = m_active->area.lock();
    if (!m_active->started || !area || !m_active->last_pointer) return stop();
    auto edge = past_edge(*area, *m_active->last_pointer);
    if (!edge) return stop();
    auto& [scroller, step] = *edge;
    if (!scroll::autoscroll(&surface, *scroller, factor * step[0], factor * step[1])) return stop();
    extend(surface, *area, *m_active->last_pointer);
    return view::Next::again();
}

void AreaSelection::show(view::SurfaceLink& surface, const Texts& texts) {
    Active& active = *m_active;
    if (auto kept = active.kept.changed(active.model)) {
        std::vector<uint32_t> ids(kept->begin(), kept->end());
        surface.keep_rendered(std::move(ids));
    }
    std::vector<std::optional<std::pair<uint32_t, uint32_t>>> ranges(texts.size());
    if (auto b = active.model.bounds(); b && !active.model.is_empty() && texts.size() > 0) {
        const size_t last = std::min(b->second.run, texts.size() - 1);
        for (size_t r = b->first.run; r <= last; ++r) {
            const uint32_t length = kiv_core::selection::utf16_len(texts.texts[r]->text);
            const uint32_t from = r == b->first.run ? std::min(b->first.offset, length) : 0;
            const uint32_t to = r == b->second.run ? std::min(b->second.offset, length) : length;
            if (from < to) ranges[r] = std::pair{from, to};
        }
    }
    auto set_range = [](KivView& v, std::optional<std::pair<uint32_t, uint32_t>> range) {
        auto& drawn = v.state().text;
        if (!drawn || drawn->area == range) return;
        drawn->area = range;
        v.redraw();
    };
    for (const auto& weak : active.highlighted) {
        auto v = weak.lock();
        if (!v) continue;
        const bool current = std::any_of(texts.views.begin(), texts.views.end(), [&](auto& t) { return t == v; });
        if (!current) set_range(*v, std::nullopt);
    }
    active.highlighted.clear();
    for (size_t r = 0; r < texts.size(); ++r) {
        set_range(*texts.views[r], ranges[r]);
        if (ranges[r]) active.highlighted.push_back(texts.views[r]);
    }
}

void AreaSelection::hide(view::SurfaceLink& surface, Active& active) {
    if (!active.kept.keys().empty()) {
        active.kept = {};
        surface.keep_rendered({});
    }
    for (const auto& weak : active.highlighted)
        if (auto v = weak.lock(); v && v->state().text && v->state().text->area) {
            v->state().text->area.reset();
            v->redraw();
        }
    active.highlighted.clear();
}

void AreaSelection::report(view::SurfaceLink& surface) {
    if (!m_active) return;
    auto area = m_active->area.lock();
    if (!area || !area->state().listeners.has(kiv_core::ops::EventKind::SelectionChange)) return;
    Report now;
    if (!m_active->model.is_empty()) {
        const Texts texts = collect(*area);
        const AreaTexts model_texts(texts);
        now = {m_active->model.text(model_texts), m_active->model.start_offset(model_texts),
               m_active->model.selected_bounds(model_texts), m_active->model.is_whole()};
    }
    if (now == m_active->last) return;
    m_active->last = now;
    using kiv_core::ops::PayloadValue;
    using kiv_core::element::SharedString;
    kiv_core::ops::PayloadFields fields{{SharedString::from_static("text"), PayloadValue::text(now.text)},
                                        {SharedString::from_static("start"), PayloadValue::number(now.start)}};
    if (now.all) fields.push_back({SharedString::from_static("all"), PayloadValue::boolean(true)});
    if (now.bounds) {
        using kiv_core::geometry::Points;
        const auto& b = *now.bounds;
        fields.push_back({SharedString::from_static("bounds"),
                          PayloadValue::bounds({{Points(b.x), Points(b.y)}, {Points(b.width), Points(b.height)}})});
    }
    surface.event(area->id(), kiv_core::ops::EventKind::SelectionChange,
                  kiv_core::ops::payload::Fields{std::move(fields)});
}

void AreaSelection::end_batch(view::SurfaceLink& surface) {
    if (!m_active) return;
    auto area = m_active->area.lock();
    if (!area || !area->has_parent()) {
        hide(surface, *m_active);
        m_active.reset();
        return;
    }
    if (m_active->model.is_empty() && !m_active->started) return;
    const Texts texts = collect(*area);
    m_active->model.texts_changed(AreaTexts(texts));
    show(surface, texts);
    report(surface);
}

bool AreaSelection::select_all(view::SurfaceLink& surface) {
    if (!m_active) return false;
    auto area = m_active->area.lock();
    if (!area) return false;
    const Texts texts = collect(*area);
    m_active->model.select_all(AreaTexts(texts));
    show(surface, texts);
    report(surface);
    return true;
}

std::optional<std::string> AreaSelection::text() const {
    if (!m_active || m_active->model.is_empty()) return std::nullopt;
    auto area = m_active->area.lock();
    if (!area) return std::nullopt;
    const Texts texts = collect(*area);
    std::string out = m_active->model.text(AreaTexts(texts));
    if (out.empty()) return std::nullopt;
    return out;
}

void AreaSelection::clear(view::SurfaceLink& surface) {
    auto active = std::exchange(m_active, std::nullopt);
    if (!active) return;
    hide(surface, *active);
    const bool reported = active->last.start != 0 || !active->last.text.empty() || active->last.bounds;
    auto area = active->area.lock();
    if (!reported || !area) return;
    using kiv_core::ops::PayloadValue;
    using kiv_core::element::SharedString;
    surface.event(area->id(), kiv_core::ops::EventKind::SelectionChange,
                  kiv_core::ops::payload::Fields{{{SharedString::from_static("text"), PayloadValue::text("")},
                                                  {SharedString::from_static("start"), PayloadValue::number(0)}}});
}

}  // namespace kiv_platform_macos::selection
