#include "kiv-platform-macos/scroll/scroll.h"

#include "kiv-core/animation/animator.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/scroll/physics.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/sight/sight.h"
#include "kiv-platform-macos/text_input/text_input.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kiv_platform_macos::scroll {

using kiv_core::ops::EventKind;

ScrollBehavior ScrollBehavior::from(const kiv_core::mount::ScrollSettings& settings) {
    // Numbers from the script that are not finite count as none (offsets) or 0 (lengths), so that no
    // offset ever becomes one.
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    ScrollBehavior b;
    for (float offset : settings.snap_offsets)
        if (std::isfinite(offset)) b.snap_offsets.push_back(offset);
    // An application that draws its own refresh indicator says how far it pulls down.
    if (settings.refresh_enabled && std::isfinite(settings.refresh_height)) b.refresh_extent = settings.refresh_height;
    const auto& in = settings.content_inset;
    b.insets = {finite(in.top), finite(in.right), finite(in.bottom), finite(in.left)};
    b.snap_interval = finite(settings.snap_interval);
    b.deceleration_rate = settings.deceleration;
    b.paging = settings.paging;
    b.enabled = settings.scrollable;
    b.bounces = settings.bounces;
    b.snap_alignment = settings.snap_alignment;
    b.next_only = settings.interval_momentum_off;
    return b;
}

// Geometry ------------------------------------------------------------------------------------------

// Taken in single precision for a content a float measures exactly, as offsets are kept there.
double max_x(const ScrollState& s, float w) {
    if (s.content_width < FLOAT_EXACT)
        return std::max(0.0f, s.behavior.insets.left + s.behavior.insets.right + float(s.content_width) - w);
    return std::max(0.0, double(s.behavior.insets.left) + s.behavior.insets.right + s.content_width - w);
}
double max_y(const ScrollState& s, float h) {
    if (s.content_height < FLOAT_EXACT)
        return std::max(0.0f, s.behavior.insets.top + s.behavior.insets.bottom + float(s.content_height) - h);
    return std::max(0.0, double(s.behavior.insets.top) + s.behavior.insets.bottom + s.content_height - h);
}
double rest_extent(const ScrollState& s) { return s.behavior.refresh_extent.value_or(DEFAULT_REFRESH_EXTENT); }
double min_offset(const ScrollState& s) { return !s.horizontal && s.refreshing ? -rest_extent(s) : 0.0; }
double upper_bound(const ScrollState& s, Extents e) {
    double most = s.horizontal ? max_x(s, e.width) : max_y(s, e.height);
    return std::max(most, min_offset(s));
}
std::array<double, 2> reported(const ScrollState& s, Extents e) {
    double x = std::clamp(s.x, 0.0, max_x(s, e.width));
    double y = std::clamp(s.y, 0.0, max_y(s, e.height));
    return {kept_offset(x - s.behavior.insets.left), kept_offset(y - s.behavior.insets.top)};
}
std::array<double, 2> content_shift(const ScrollState& s) {
    double x = kept_offset(s.x - s.behavior.insets.left);
    return {s.mirrored ? -x : x, kept_offset(s.y - s.behavior.insets.top)};
}
Extents extents(const KivView& view) {
    const auto& p = view.state().placement;
    return {std::max(0.0f, p.width), std::max(0.0f, p.height)};
}

namespace {

ScrollState* state_of(KivView& view) { return view.state().parts().scroll.get(); }

}  // namespace

void start_ticking(SurfaceLink* surface, KivView& view) {
    auto* s = state_of(view);
    if (!s || s->ticking || !surface) return;
    s->ticking = true;
    std::weak_ptr<KivView> weak = std::static_pointer_cast<KivView>(view.shared_from_this());
    surface->add_frame_callback([surface, weak](double now) {
        auto v = weak.lock();
        if (!v || !v->state().parts().scroll) return view::Next::finished();
        return frame(surface, *v, now);
    });
}

namespace {

kiv_core::ops::EventPayload offset_payload(const KivView& view) {
    auto r = reported(*view.state().parts().scroll, extents(view));
    kiv_core::ops::payload::Offset o;
    o.offset = {kiv_core::geometry::Points(float(r[0])), kiv_core::geometry::Points(float(r[1]))};
    return kiv_core::ops::EventPayload(o);
}

double now_ms(SurfaceLink* surface) { return surface ? surface->now() * 1000.0 : 0.0; }

}  // namespace

// Configuration ------------------------------------------------------------------------------------

void config(SurfaceLink* surface, KivView& view, bool horizontal, bool scroll_bar, bool built_in, bool rtl) {
    auto* s = state_of(view);
    if (!s) return;
    s->horizontal = horizontal;
    s->bars_enabled = scroll_bar && !built_in;
    if (!scroll_bar) s->bar_opacity = 0;
    bool mirrored = rtl && horizontal;
    bool flipped = mirrored != s->mirrored;
    s->mirrored = mirrored;
    if (flipped)
        for (auto& child : view.child_views()) child->place();
    apply_offset(surface, view);
    update_overlays(view);
}

void behavior(SurfaceLink* surface, KivView& view, ScrollBehavior next) {
    auto* s = state_of(view);
    if (!s) return;
    bool insets_same = s->behavior.insets == next.insets;
    bool extent_changed = s->behavior.refresh_extent != next.refresh_extent;
    s->behavior = std::move(next);
    if (!s->behavior.enabled && (s->phase.kind == Phase::Kind::Thumb || s->phase.kind == Phase::Kind::Wheel))
        s->phase = Phase{};
    bool settle = extent_changed && !s->horizontal && s->refreshing && s->y < 0 &&
                  !(s->phase.kind == Phase::Kind::Wheel && s->phase.phased);
    if (!insets_same) apply_offset(surface, view);
    if (!insets_same || extent_changed) update_overlays(view);
    if (settle) animate_to(surface, view, -rest_extent(*s), SCROLL_TO_MS, false, false);
}

void content(SurfaceLink* surface, KivView& view, float width, float height) {
    auto* s = state_of(view);
    if (!s) return;
    s->content_width = width;
    s->content_height = height;
    auto e = extents(view);
    double most = s->horizontal ? max_x(*s, e.width) : max_y(*s, e.height);
    if (s->offset() > most + 0.5) start_ticking(surface, view);
    update_overlays(view);
}

void scroll_by(SurfaceLink* surface, KivView& view, float dx, float dy) {
    auto* s = state_of(view);
    if (!s) return;
    ++s->requests;
    float d = s->horizontal ? dx : dy;
    if (s->phase.kind == Phase::Kind::Thumb) s->phase.start = kept_offset(s->phase.start + d);
    if (s->phase.kind == Phase::Kind::Wheel) s->phase.raw = kept_offset(s->phase.raw + d);
    if (s->phase.kind == Phase::Kind::Animating) {
        s->phase.animation.from = kept_offset(s->phase.animation.from + d);
        s->phase.animation.to = kept_offset(s->phase.animation.to + d);
    }
    if (s->samples)
        for (auto& sample : *s->samples) sample.offset = kept_offset(sample.offset + d);
    s->report_pending = true;
    if (d != 0) moved_to(surface, view, s->offset() + d);
    report(surface, view);
}

namespace {

// The header's view: from the mounter's table, or, while a batch is being applied, by a search of the
// scroll view's descendants.
std::shared_ptr<KivView> header_view(SurfaceLink* surface, KivView& scroll_view, uint32_t node) {
    if (auto* mounter = surface ? surface->mounter() : nullptr) {
        auto it = mounter->views().find(node);
        return it == mounter->views().end() ? nullptr : it->second;
    }
    std::vector<std::shared_ptr<KivView>> queue = scroll_view.child_views();
    for (size_t i = 0; i < queue.size(); ++i) {
        if (queue[i]->id() == node) return queue[i];
        for (auto& c : queue[i]->child_views()) queue.push_back(c);
    }
    return nullptr;
}

void set_pin(KivView& header, float dx, float dy) {
    auto& p = header.state().placement;
    if (p.dx == dx && p.dy == dy) return;
    p.dx = dx, p.dy = dy;
    header.place();
}

}  // namespace

void pin_sticky(SurfaceLink* surface, KivView& view) {
    auto* s = state_of(view);
    if (!s || s->sticky_cells.empty()) return;
    float position = float(s->offset() - (s->horizontal ? s->behavior.insets.left : s->behavior.insets.top));
    auto cells = s->sticky_cells;
    bool horizontal = s->horizontal;
    auto* animator = surface ? surface->gesture_animator() : nullptr;
    for (const auto& cell : cells) {
        // A header with an animated value pins that far from the leading edge.
        float p = position;
        if (cell.animated && animator) {
            float v = animator->value(*cell.animated);
            if (std::isfinite(v)) p += v;
        }
        float shift = kiv_core::scroll::sticky_shift(p, cell.start, cell.end);
        auto header = header_view(surface, view, cell.node);
        if (!header) continue;
        if (horizontal)
            set_pin(*header, shift, 0);
        else
            set_pin(*header, 0, shift);
    }
}

void pin_animated_sticky(SurfaceLink* surface) {
    auto* animator = surface ? surface->gesture_animator() : nullptr;
    auto* mounter = surface ? surface->mounter() : nullptr;
    if (!animator || !mounter) return;
    auto ids = animator->listed_views;
    for (uint32_t id : ids) {
        auto it = mounter->views().find(id);
        if (it != mounter->views().end()) pin_sticky(surface, *it->second);
    }
}

void front_sticky(KivView& view) {
    auto* s = state_of(view);
    if (!s || s->sticky_cells.empty()) return;
    // A set, so that a view with many headers and many rows is ordered in linear time.
    std::unordered_set<uint32_t> sticky_ids;
    sticky_ids.reserve(s->sticky_cells.size());
    for (const auto& c : s->sticky_cells) sticky_ids.insert(c.node);
    auto is_sticky = [&](uint32_t id) { return sticky_ids.count(id) > 0; };
    auto children = view.child_views();
    size_t sticky_children = 0, at_end = 0;
    for (auto& c : children)
        if (is_sticky(c->id())) ++sticky_children;
    for (auto it = children.rbegin(); it != children.rend() && is_sticky((*it)->id()); ++it) ++at_end;
    if (at_end == sticky_children) return;
    view::NativeView& holder = view.container() ? static_cast<view::NativeView&>(*view.container()) : view;
    for (auto& c : children)
        if (is_sticky(c->id())) holder.add_subview(c);
}

void sticky(SurfaceLink* surface, KivView& view, std::vector<StickyCell> cells) {
    auto* s = state_of(view);
    if (!s) return;
    auto old = std::move(s->sticky_cells);
    s->sticky_cells = std::move(cells);
    std::unordered_set<uint32_t> kept_ids;
    kept_ids.reserve(s->sticky_cells.size());
    for (const auto& c : s->sticky_cells) kept_ids.insert(c.node);
    for (const auto& cell : old) {
        if (kept_ids.count(cell.node)) continue;
        if (auto header = header_view(surface, view, cell.node)) set_pin(*header, 0, 0);
    }
    front_sticky(view);
    pin_sticky(surface, view);
}

// Offsets ------------------------------------------------------------------------------------------

void moved_to(SurfaceLink* surface, KivView& view, double offset) {
    auto* s = state_of(view);
    if (!s || s->offset() == offset) return;
    // How far a vertical view is pulled beyond its top, noted whenever the pull changes.
    std::optional<float> pull;
    if (!s->horizontal && (offset < 0 || s->offset() < 0)) pull = float(std::max(-offset, 0.0));
    if (s->bars_enabled) {
        s->last_activity = now_ms(surface);
        s->bar_opacity = 1;
        if (surface) s->dark = surface->dark();
    }
    s->set_offset(offset);
    s->report_pending = true;
    apply_offset(surface, view);
    pin_sticky(surface, view);
    update_overlays(view);
    // Content moved under the pointer: what it hovers is asked again once the scrolling pauses.
    if (auto* in = surface ? surface->input_state() : nullptr) in->content_moved(true);
    // Values bound to the offset or the pull follow it in this same frame.
    if (auto* animator = surface ? surface->gesture_animator() : nullptr) {
        auto r = reported(*s, extents(view));
        bool changed = animator->scrolled(view.id(), float(r[0]), float(r[1]));
        if (pull && animator->pulled(view.id(), *pull)) changed = true;
        if (changed) surface->write_gesture_values();
    }
    if (view.window())
        start_ticking(surface, view);
    else
        report(surface, view);
}

void apply_offset(SurfaceLink* surface, KivView& view) {
    auto* s = state_of(view);
    if (!s) return;
    auto shift = content_shift(*s);
    view.moved_sight();
    // Outside a surface's tree nothing would ever run a later commit: move the bounds at once.
    auto owner = view.tree_surface();
    if (view.state().inputs_below != 0 || !owner || !surface) {
        view.commit_bounds_origin(shift[0], shift[1]);
        // The host's editors sit in the window, not in the scrolled content: they follow it here.
        text_input::moved(view);
        return;
    }
    auto [bx, by] = view.container_bounds_origin();
    view.set_layer_scroll(bx - shift[0], by - shift[1]);
    s->commit_deadline = now_ms(surface) + COMMIT_DELAY_MS;
    if (!s->commit_scheduled) {
        s->commit_scheduled = true;
        if (auto* in = owner->input_state()) in->note_scroll_commit(KivView::shared(&view));
        std::weak_ptr<SurfaceLink> weak = owner;
        uint32_t node = view.id();
        surface->post_after(COMMIT_DELAY_MS, [weak, node] { commit(weak, node); });
    }
}

void report(SurfaceLink* surface, KivView& view) {
    auto* s = state_of(view);
    if (!s || !s->report_pending) return;
    s->report_pending = false;
    if (surface && surface->has_engine()) {
        auto r = reported(*s, extents(view));
        surface->scroll(view.id(), s->requests, r[0], r[1]);
    }
}

void emit(SurfaceLink* surface, KivView& view, EventKind kind) {
    if (!state_of(view) || !surface) return;
    // Whether or not the node listens, the end of scrolling lets bound sticky headers snap.
    if (kind == EventKind::ScrollEnd)
        if (auto* animator = surface->gesture_animator(); animator && animator->scroll_ended(view.id()))
            surface->animator_needs_frames();
    if (!view.state().listeners.has(kind)) return;
    surface->event(view.id(), kind,
                   kind == EventKind::Refresh ? kiv_core::ops::EventPayload() : offset_payload(view));
}

void scroll_to(SurfaceLink* surface, KivView& view, std::optional<std::array<double, 2>> to, bool animated) {
    auto* s = state_of(view);
    if (!s) return;
    auto e = extents(view);
    const auto& in = s->behavior.insets;
    double largest = s->horizontal ? max_x(*s, e.width) : max_y(*s, e.height);
    double smallest = min_offset(*s);
    double target = !to ? largest : s->horizontal ? (*to)[0] + in.left : (*to)[1] + in.top;
    ++s->requests;
    s->report_pending = true;
    target = std::clamp(target, smallest, std::max(largest, smallest));
    interrupt(surface, view);
    if (animated)
        animate_to(surface, view, target, SCROLL_TO_MS, false, true);
    else
        moved_to(surface, view, target);
    report(surface, view);
}

// The deferred commit ------------------------------------------------------------------------------

void commit_now(KivView& view) {
    auto* s = state_of(view);
    if (!s) return;
    auto shift = content_shift(*s);
    view.commit_bounds_origin(shift[0], shift[1]);
    text_input::moved(view);
}

void commit(std::weak_ptr<SurfaceLink> weak, uint32_t node) {
    auto surface = weak.lock();
    if (!surface) return;
    auto* mounter = surface->mounter();
    if (!mounter) {
        surface->post_after(COMMIT_BUSY_RETRY_MS, [weak, node] { commit(weak, node); });
        return;
    }
    auto view = mounter->get(node);
    if (!view) return;
    auto* s = state_of(*view);
    if (!s) return;
    double now = surface->now() * 1000.0;
    if (s->commit_deadline - now > 1 || !s->phase.idle()) {
        s->held_since.reset();
        surface->post_after(COMMIT_RETRY_MS, [weak, node] { commit(weak, node); });
        return;
    }
    if (!s->held_since) s->held_since = now;
    if (surface->busy() && now - *s->held_since < COMMIT_HOLD_MS) {
        surface->post_after(COMMIT_RETRY_MS, [weak, node] { commit(weak, node); });
        return;
    }
    s->commit_scheduled = false;
    s->held_since.reset();
    commit_now(*view);
}

void commit_ancestors(KivView& view) {
    for (KivView* v = &view; v; v = v->parent_view()) {
        auto* s = state_of(*v);
        if (s && s->commit_scheduled) commit_now(*v);
    }
}

void commit_pending(SurfaceLink& surface) {
    auto* in = surface.input_state();
    if (!surface.mounter() || !in) return;
    // Committing runs no code that schedules commits: the list stays as it is during the walk.
    auto& waiting = in->scroll_commits();
    std::vector<std::shared_ptr<KivView>> views;
    views.reserve(waiting.size());
    std::erase_if(waiting, [&](const std::weak_ptr<KivView>& w) {
        auto v = w.lock();
        const auto* s = v ? state_of(*v) : nullptr;
        if (!s || !s->commit_scheduled) return true;
        views.push_back(std::move(v));
        return false;
    });
    for (const auto& v : views) commit_now(*v);
}

bool can_scroll(const KivView& view, float dx, float dy) {
    const auto* s = view.state().parts().scroll.get();
    if (!s || !s->behavior.enabled) return false;
    double lo = min_offset(*s), hi = upper_bound(*s, extents(view));
    if (!(hi > lo)) return false;
    float d = s->horizontal && dx != 0 ? (s->mirrored ? -dx : dx) : dy;
    if (d > 0) return s->offset() < hi - 0.5;
    if (d < 0) return s->offset() > lo + 0.5;
    return false;
}

bool autoscroll(SurfaceLink* surface, KivView& view, float dx, float dy) {
    auto* s = state_of(view);
    if (!s || !s->phase.idle()) return false;
    float d = s->horizontal ? (s->mirrored ? -dx : dx) : dy;
    double target = std::clamp(s->offset() + d, min_offset(*s), upper_bound(*s, extents(view)));
    if (target == s->offset()) return false;
    moved_to(surface, view, target);
    return true;
}

}  // namespace kiv_platform_macos::scroll
