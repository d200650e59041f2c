// The scroll view's own overlay: a bar that shows while the content moves or the pointer hovers,
// fades after a pause and can be dragged, and the spinner of the built-in pull-to-refresh. Both live
// in one view above the content that does not scroll with it.

#include "kiv-platform-macos/scroll/scroll.h"

#include "kiv-core/scroll/physics.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::scroll {

using kiv_core::ops::EventKind;
using kiv_host::layer::Layer;

namespace {

constexpr float BAR = 6;
constexpr float BAR_INSET = 8;  // from the far edge to the bar's outer side
constexpr float GRAB_BAND = 12;
constexpr float GRAB_SLACK = 4;
constexpr double FADE_AFTER_MS = 700;
constexpr double FADE_MS = 300;
constexpr float SPOKE_RADIUS = 7.25f;
constexpr float PULL_FOR_SPINNER = 64;

ScrollState* overlay_state(KivView& view) { return view.state().parts().scroll.get(); }

float content_length(const ScrollState& s) {
    const auto& in = s.behavior.insets;
    return float(s.horizontal ? s.content_width + in.left + in.right : s.content_height + in.top + in.bottom);
}

std::optional<kiv_core::scroll::Span> span_of(KivView& view) {
    auto& s = *overlay_state(view);
    auto e = extents(view);
    return kiv_core::scroll::indicator_span(s.horizontal ? e.width : e.height, content_length(s), float(s.offset()));
}

// The bar's rectangle in the view: x, y, width, height.
std::array<float, 4> bar_rect(const ScrollState& s, kiv_core::scroll::Span span, Extents e) {
    float length = std::max(span.length, 0.0f);
    if (!s.horizontal) return {e.width - BAR_INSET, span.start, BAR, length};
    float x = s.mirrored ? e.width - span.start - length : span.start;
    return {x, e.height - BAR_INSET, length, BAR};
}

std::shared_ptr<Layer> overlay_layer(KivView& view) {
    auto& s = *overlay_state(view);
    if (!s.overlay) {
        s.overlay = std::make_shared<view::NativeView>(view::ViewClass::Foreign);
        auto f = view.frame();
        s.overlay->set_frame({0, 0, std::max(0.0, f.width), std::max(0.0, f.height)});
        view.add_subview(s.overlay);
    }
    auto layer = Layer::create();
    layer->set_anchor_point({0, 0});
    s.overlay->layer()->add_sublayer(layer);
    return layer;
}

kiv_host::canvas::Color bar_colour(bool dark) {
    return dark ? kiv_host::canvas::Color{1, 1, 1, 0.55} : kiv_host::canvas::Color{0, 0, 0, 0.45};
}

bool spinner_shows(KivView& view) {
    auto& s = *overlay_state(view);
    return !s.horizontal && s.y < 0 && !s.behavior.refresh_extent &&
           (s.refreshing || view.state().listeners.has(EventKind::Refresh));
}

void show_bar(SurfaceLink* surface, ScrollState& s, double now) {
    s.last_activity = now;
    s.bar_opacity = 1;
    if (surface) s.dark = surface->dark();
}

}  // namespace

void update_overlays(KivView& view) {
    auto* s = overlay_state(view);
    if (!s) return;
    auto e = extents(view);
    if (s->overlay) {
        auto f = s->overlay->frame();
        if (f.width != e.width || f.height != e.height) s->overlay->set_frame({0, 0, e.width, e.height});
    }
    auto span = span_of(view);
    if (!s->bars_enabled || s->bar_opacity <= 0 || !span) {
        if (s->bar) s->bar->set_hidden(true);
    } else {
        if (!s->bar) s->bar = overlay_layer(view);
        auto r = bar_rect(*s, *span, e);
        s->bar->set_frame({r[0], r[1], r[2], r[3]});
        s->bar->set_corner_radius(BAR / 2);
        s->bar->set_background_color(bar_colour(s->dark));
        s->bar->set_opacity(s->bar_opacity);
        s->bar->set_hidden(false);
    }

    if (!spinner_shows(view)) {
        if (s->spinner) s->spinner->set_hidden(true);
        return;
    }
    if (!s->spinner) {
        s->spinner = overlay_layer(view);
        for (int i = 0; i < 8; ++i) {
            auto spoke = Layer::create();
            spoke->set_corner_radius(1.25);
            s->spinner->add_sublayer(spoke);
        }
    }
    s->spinner->set_hidden(false);
    float p = s->refreshing ? 1.0f : std::min(float(-s->y) / PULL_FOR_SPINNER, 1.0f);
    s->spinner->set_frame({0.5 * e.width, s->behavior.insets.top - s->y - 28, 0, 0});
    int shown = std::min(int(std::ceil(8 * p)), 8);
    int step = int(std::floor(s->spinner_angle / (M_PI / 4)));
    double grey = s->dark ? 1 : 0.25;
    const auto& spokes = s->spinner->sublayers();
    for (int i = 0; i < 8 && i < int(spokes.size()); ++i) {
        auto& spoke = *spokes[size_t(i)];
        double theta = i * M_PI / 4;
        double cx = SPOKE_RADIUS * std::sin(theta), cy = -SPOKE_RADIUS * std::cos(theta);
        // Centred on its position, turned to point away from the centre.
        spoke.set_frame({cx - 1.25, cy - 2.75, 2.5, 5.5});
        spoke.set_transform(kiv_host::geometry::Transform3D::rotation(theta, 0, 0, 1));
        double alpha = p < 1 ? 0.8 : 1 - 0.85 * (((step - i) % 8 + 8) % 8) / 8.0;
        spoke.set_background_color({grey, grey, grey, alpha});
        spoke.set_hidden(i >= shown);
    }
}

bool fade_and_turn(KivView& view, double now) {
    auto* s = overlay_state(view);
    if (!s) return false;
    bool changed = false, more = false;
    if (s->phase.kind == Phase::Kind::Thumb) {
        s->last_activity = now;
    } else if (s->bar_opacity > 0) {
        double e = now - s->last_activity;
        float next = e < FADE_AFTER_MS ? 1.0f : float(std::max(1 - (e - FADE_AFTER_MS) / FADE_MS, 0.0));
        changed = next != s->bar_opacity;
        s->bar_opacity = next;
        more = next > 0;
    }
    if (!s->horizontal && s->y < 0 && s->refreshing && !s->behavior.refresh_extent) {
        s->spinner_angle = float(std::fmod(2 * M_PI * now / 1000.0, 2 * M_PI));
        changed = more = true;
    }
    if (changed) update_overlays(view);
    return more;
}

void hovered(SurfaceLink* surface, KivView& view) {
    auto* s = overlay_state(view);
    if (!s || (surface && surface->bars_only_when_scrolling())) return;
    if (!s->bars_enabled || !s->behavior.enabled || !span_of(view)) return;
    s->last_activity = surface ? surface->now() * 1000.0 : 0;
    if (s->bar_opacity != 1) {
        s->bar_opacity = 1;
        if (surface) s->dark = surface->dark();
        update_overlays(view);
        start_ticking(surface, view);
    }
}

bool grabs_thumb(KivView& view, float x, float y) {
    auto* s = overlay_state(view);
    if (!s || !s->bars_enabled || !s->behavior.enabled) return false;
    auto span = span_of(view);
    if (!span) return false;
    auto e = extents(view);
    auto r = bar_rect(*s, *span, e);
    float across = s->horizontal ? y : x, cross = s->horizontal ? e.height : e.width;
    if (across < cross - GRAB_BAND || across > cross) return false;
    float along = s->horizontal ? x : y;
    float start = s->horizontal ? r[0] : r[1];
    return along >= start - GRAB_SLACK && along <= start + span->length + GRAB_SLACK;
}

void thumb_begin(SurfaceLink* surface, KivView& view) {
    auto* s = overlay_state(view);
    if (!s) return;
    interrupt(surface, view);
    s->phase = Phase{};
    s->phase.kind = Phase::Kind::Thumb;
    s->phase.start = s->offset();
    show_bar(surface, *s, surface ? surface->now() * 1000.0 : 0);
    update_overlays(view);
    emit(surface, view, EventKind::ScrollDragStart);
}

void thumb_move(SurfaceLink* surface, KivView& view, float dx, float dy) {
    auto* s = overlay_state(view);
    if (!s || s->phase.kind != Phase::Kind::Thumb) return;
    auto span = span_of(view);
    if (!span) return;
    auto e = extents(view);
    float extent = s->horizontal ? e.width : e.height;
    float track = (extent - 4) - span->length;
    float d = s->horizontal ? (s->mirrored ? -dx : dx) : dy;
    float most = float(s->horizontal ? max_x(*s, e.width) : max_y(*s, e.height));
    float change = track > 0 ? most * d / track : 0;
    moved_to(surface, view, std::clamp(s->phase.start + change, min_offset(*s), upper_bound(*s, e)));
}

void thumb_end(SurfaceLink* surface, KivView& view) {
    auto* s = overlay_state(view);
    if (!s || s->phase.kind != Phase::Kind::Thumb) return;
    s->phase = Phase{};
    s->last_activity = surface ? surface->now() * 1000.0 : 0;
    start_ticking(surface, view);
    emit(surface, view, EventKind::ScrollDragEnd);
    release(surface, view, 0, 0);
}

}  // namespace kiv_platform_macos::scroll
