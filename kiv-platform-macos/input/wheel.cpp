// The scroll wheel, trackpad scrolling and zoom gestures: "onWheel" for listening nodes, native
// scrolling of scroll containers (plain wheel steps, the trackpad's phased gesture and the momentum
// after it), and the scale and rotation transforms of pinches, rotations and the Control-wheel zoom.
// Desktops without trackpad phases send plain wheel steps; phased and momentum events come from
// backends that have them (and from tests).

#include "kiv-core/animation/animator.h"
#include "kiv-platform-macos/input/detail.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <cmath>

namespace kiv_platform_macos::input {

using detail::listens;
using detail::narrow;
using detail::page;
using kiv_core::ops::EventKind;
using kiv_host::window::EventType;
using kiv_host::window::Phase;
namespace modifier = kiv_host::window::modifier;

namespace {

constexpr uint8_t BEGAN = 1;
constexpr uint8_t CHANGED = 4;
constexpr uint8_t ENDED = 8;
constexpr uint8_t CANCELLED = 16;
constexpr uint8_t MAY_BEGIN = 32;
// How long wheel steps along one axis keep going to the view that took the first of them.
constexpr double WHEEL_LATCH_MS = 200;
// A line of a classic wheel, in points.
constexpr float LINE = 10;
// The zoom of Control and the wheel ends this long after its last notch.
constexpr double ZOOM_END_MS = 300;

// A native scroll view: a scroll view's, or a list's that scrolls itself.
bool is_scroll(const KivView& v) { return v.state().parts().scroll != nullptr; }

// The nearest node of the chain that listens to the wheel, and whether it keeps the wheel to itself
// (no scroll container lies between it and the pointer, and it is none).
std::optional<std::pair<KivView*, bool>> wheel_listener(const std::vector<KivView*>& views) {
    bool passed_scroll = false;
    for (KivView* v : views) {
        if (listens(*v, EventKind::Wheel)) return std::make_pair(v, !passed_scroll && !is_scroll(*v));
        if (is_scroll(*v)) passed_scroll = true;
    }
    return std::nullopt;
}

kiv_core::ops::PayloadFields fields(const char* name, float value) {
    return {{kiv_core::ops::SharedString(name), kiv_core::ops::PayloadValue::number(value)},
            {kiv_core::ops::SharedString("velocity"), kiv_core::ops::PayloadValue::number(0.0)}};
}

}  // namespace

// The trackpad gesture's samples ------------------------------------------------------------------

ScrollGesture ScrollGesture::start(double ms, bool touch_down, std::shared_ptr<KivView> target) {
    ScrollGesture g;
    g.target = std::move(target);
    g.touch_down = touch_down;
    g.record(ms);
    return g;
}

void ScrollGesture::record(double ms) {
    samples[next] = {ms, offset};
    count = std::min(count + 1, SAMPLES);
    next = (next + 1) % SAMPLES;
}

Point ScrollGesture::velocity() const {
    if (count < 2) return {};
    auto at = [&](size_t back) { return samples[(next + SAMPLES - 1 - back) % SAMPLES]; };
    auto newest = at(0);
    std::optional<std::pair<double, Point>> oldest;
    for (size_t back = 1; back < count; ++back) {
        auto s = at(back);
        if (newest.first - s.first > 100) break;
        oldest = s;
    }
    if (!oldest) return {};
    double dt = newest.first - oldest->first;
    if (dt < 1) return {};
    return {double(float((newest.second.x - oldest->second.x) * 1000 / dt)),
            double(float((newest.second.y - oldest->second.y) * 1000 / dt))};
}

// The wheel ----------------------------------------------------------------------------------------

void Input::wheel_event(const Event& event, Point p, double ms) {
    // Toward the end of the content is positive; a still axis stays a plain zero.
    float dx = 0.0f - float(event.delta_x), dy = 0.0f - float(event.delta_y);
    uint8_t phase = uint8_t(event.phase), momentum = uint8_t(event.momentum_phase);
    auto surface = m_surface.lock();
    if (dx != 0 || dy != 0) {
        if (auto hit = pick(p)) {
            if (auto listener = wheel_listener(chain(*hit->view))) {
                auto [v, consumes] = *listener;
                kiv_core::ops::WheelEvent e{.position = page(local(*v, p)),
                                            .page_position = page(p),
                                            .delta = page({double(dx), double(dy)}),
                                            .delta_mode = event.precise_deltas ? kiv_core::ops::DeltaMode::Points
                                                                               : kiv_core::ops::DeltaMode::Lines,
                                            .modifiers = modifiers_of(event.modifier_flags)};
                post(v->id(), EventKind::Wheel, kiv_core::ops::payload::Wheel{e});
                if (consumes && !hit->native) {
                    // The listener takes the wheel; a running gesture is still closed.
                    if (phase & (ENDED | CANCELLED)) gesture_event(phase, p, 0, 0, ms);
                    return;
                }
            }
        }
    }
    if (momentum != 0) {
        if (!m_momentum_target) return;
        if (momentum & BEGAN) {
            if (!scroll::momentum_begin(surface.get(), *m_momentum_target)) {
                m_momentum_target.reset();
                return;
            }
        }
        if ((momentum & (BEGAN | CHANGED)) && (dx != 0 || dy != 0))
            scroll::momentum(surface.get(), *m_momentum_target, dx, dy, ms);
        if (momentum & (ENDED | CANCELLED)) take_momentum_target();
        return;
    }
    if (phase != 0) return gesture_event(phase, p, dx, dy, ms);
    if (event.precise_deltas) return wheel_step(p, dx, dy, ms);
    if (event.delta_y != 0 && (event.modifier_flags & modifier::CONTROL) && wheel_zoom(p, dy)) return;
    wheel_step(p, LINE * dx, LINE * dy, ms);
}

void Input::take_momentum_target() {
    auto target = std::exchange(m_momentum_target, nullptr);
    if (target) scroll::momentum_end(m_surface.lock().get(), *target);
}

void Input::wheel_step(Point p, float dx, float dy, double ms) {
    if (dx == 0 && dy == 0) return;
    bool horizontal = std::abs(dx) > std::abs(dy);
    std::shared_ptr<KivView> target;
    if (m_wheel_latch) {
        auto& [view, h, time] = *m_wheel_latch;
        auto latched = view.lock();
        if (latched && h == horizontal && ms - time < WHEEL_LATCH_MS && latched->window()) target = latched;
    }
    if (!target) target = KivView::shared(scroll_target(p, dx, dy));
    if (!target) {
        m_wheel_latch.reset();
        return;
    }
    m_wheel_latch = std::make_tuple(std::weak_ptr<KivView>(target), horizontal, ms);
    scroll::wheel(m_surface.lock().get(), *target, dx, dy, ms);
}

KivView* Input::scroll_target(Point p, float dx, float dy) {
    auto hit = pick(p);
    if (!hit) return nullptr;
    bool horizontal = std::abs(dx) > std::abs(dy);
    auto views = chain(*hit->view);
    // Direction matters when some container scrolls along the wheel's main axis.
    bool match = std::any_of(views.begin(), views.end(), [&](KivView* v) {
        return v->state().parts().scroll && v->state().parts().scroll->horizontal == horizontal;
    });
    for (KivView* v : views) {
        if (!is_scroll(*v)) continue;
        if (match && (!v->state().parts().scroll || v->state().parts().scroll->horizontal != horizontal)) continue;
        if (scroll::can_scroll(*v, dx, dy)) return v;
    }
    return nullptr;
}

KivView* Input::gesture_target(Point p, float dx, float dy) {
    if (auto* v = scroll_target(p, dx, dy)) return v;
    auto hit = pick(p);
    if (!hit) return nullptr;
    // A container that cannot move further still takes the gesture, so that it bounces.
    bool horizontal = std::abs(dy) < std::abs(dx);
    for (KivView* v : chain(*hit->view)) {
        const auto& s = v->state().parts().scroll;
        if (s && s->behavior.enabled && s->behavior.bounces && s->horizontal == horizontal) return v;
    }
    return nullptr;
}

void Input::gesture_event(uint8_t phase, Point p, float dx, float dy, double ms) {
    auto surface = m_surface.lock();
    auto end_running = [&] {
        if (auto old = std::exchange(m_scroll_gesture, std::nullopt); old && old->target)
            scroll::wheel_end(surface.get(), *old->target, 0, 0);
    };
    if (phase & MAY_BEGIN) {
        take_momentum_target();
        end_running();
        auto hit = pick(p);
        if (!hit) return;
        KivView* target = nullptr;
        for (KivView* v : chain(*hit->view))
            if (is_scroll(*v)) {
                target = v;
                break;
            }
        if (!target) return;
        scroll::wheel_begin(surface.get(), *target);
        m_scroll_gesture = ScrollGesture::start(ms, true, KivView::shared(target));
        return;
    }
    if (phase & BEGAN) {
        take_momentum_target();
        if (!(m_scroll_gesture && m_scroll_gesture->touch_down)) {
            end_running();
            m_scroll_gesture = ScrollGesture::start(ms, false, nullptr);
        }
    }
    if (phase & (BEGAN | CHANGED)) {
        if (!m_scroll_gesture) return wheel_step(p, dx, dy, ms);
        if (dx == 0 && dy == 0) return;
        auto& g = *m_scroll_gesture;
        if (g.touch_down) {
            KivView* moved = gesture_target(p, dx, dy);
            if (moved == g.target.get()) {
                g.touch_down = false;
            } else {
                // The gesture goes another way than the container under the fingers scrolls.
                end_running();
                m_scroll_gesture = ScrollGesture::start(ms, false, nullptr);
            }
        }
        auto& gesture = *m_scroll_gesture;
        if (!gesture.target) {
            KivView* target = gesture_target(p, dx, dy);
            if (!target) return;
            gesture.target = KivView::shared(target);
            scroll::wheel_begin(surface.get(), *target);
        }
        gesture.offset.x += dx;
        gesture.offset.y += dy;
        gesture.record(ms);
        scroll::wheel(surface.get(), *gesture.target, dx, dy, ms);
        return;
    }
    if (phase & (ENDED | CANCELLED)) {
        auto g = std::exchange(m_scroll_gesture, std::nullopt);
        if (!g || !g->target) return;
        g->record(ms);
        Point v = g->velocity();
        scroll::wheel_end(surface.get(), *g->target, float(v.x), float(v.y));
        m_momentum_target = g->target;
    }
}

// Scrolling inside another native view -------------------------------------------------------------

bool Input::forwards_scroll(const Event& event) {
    const uint8_t phase = uint8_t(event.phase), momentum = uint8_t(event.momentum_phase);
    // Momentum, the later events of a gesture and the later steps of a wheel burst follow the
    // decision taken at their start.
    const bool decided = momentum != 0 || (phase == 0 && m_wheel_latch) ||
                         (phase != 0 && !(phase & (MAY_BEGIN | BEGAN)));
    if (decided) return m_forward_scroll;
    m_forward_scroll = false;
    auto root = event_root();
    const view::NativeView* around = root ? root->superview() : nullptr;
    if (!root || !root->window() || !around) return false;
    // The window's content view is the topmost view; a root placed straight in it is the window's
    // own content, and scrolling over it stays with the surface.
    const view::NativeView* top = around;
    while (top->superview()) top = top->superview();
    if (around == top) return false;
    if (auto hit = pick(narrow(window_to_root(*root, event.location)))) {
        for (KivView* v : chain(*hit->view)) {
            const auto* s = v->state().parts().scroll.get();
            if (!is_scroll(*v) || !s || !s->behavior.enabled) continue;
            if (scroll::upper_bound(*s, scroll::extents(*v)) > scroll::min_offset(*s)) return false;
        }
    }
    // Nothing here scrolls: the enclosing view scrolls instead, and no momentum of ours runs on.
    take_momentum_target();
    m_forward_scroll = true;
    return true;
}

// Pinch, rotation and the wheel zoom ----------------------------------------------------------------

std::optional<Transform> Input::transform_at(uint8_t kind, Point p) {
    auto hit = pick(p);
    if (!hit) return std::nullopt;
    for (KivView* v : chain(*hit->view)) {
        auto values = gesture_values(*v);
        bool can = kind == 0 ? values.scale || listens(*v, EventKind::PinchStart) || listens(*v, EventKind::PinchEnd)
                             : values.rotation || listens(*v, EventKind::RotationStart) ||
                                   listens(*v, EventKind::RotationEnd);
        if (can) return Transform{KivView::shared(v), 1, 0, kind == 0, kind == 1};
    }
    return std::nullopt;
}

void Input::transform_begin(const Transform& t) {
    uint32_t node = t.view->id();
    auto surface = m_surface.lock();
    if (auto* animator = surface ? surface->gesture_animator() : nullptr) {
        if (t.scales) animator->transform_began(node, false);
        if (t.rotates) animator->transform_began(node, true);
    }
    if (t.scales && listens(*t.view, EventKind::PinchStart))
        post(node, EventKind::PinchStart, kiv_core::ops::payload::Fields{fields("scale", 1)});
    if (t.rotates && listens(*t.view, EventKind::RotationStart))
        post(node, EventKind::RotationStart, kiv_core::ops::payload::Fields{fields("rotation", 0)});
}

void Input::transform_move(const Transform& t) {
    auto surface = m_surface.lock();
    auto* animator = surface ? surface->gesture_animator() : nullptr;
    if (!animator) return;
    if (t.scales) animator->transform_moved(t.view->id(), false, t.scale);
    if (t.rotates) animator->transform_moved(t.view->id(), true, t.rotation);
    surface->write_gesture_values();
}

void Input::transform_end(const Transform& t) {
    // The animator keeps the last value it was given: nothing springs back.
    uint32_t node = t.view->id();
    if (t.scales && listens(*t.view, EventKind::PinchEnd))
        post(node, EventKind::PinchEnd, kiv_core::ops::payload::Fields{fields("scale", t.scale)});
    if (t.rotates && listens(*t.view, EventKind::RotationEnd))
        post(node, EventKind::RotationEnd, kiv_core::ops::payload::Fields{fields("rotation", t.rotation)});
}

void Input::magnify_or_rotate(const Event& event, Point p) {
    bool magnify = event.type == EventType::Magnify;
    auto& slot = magnify ? m_pinch : m_rotation;
    uint8_t phase = uint8_t(event.phase);
    float m = float(magnify ? event.magnification : event.rotation);
    if (phase & BEGAN) {
        if (auto old = std::exchange(slot, std::nullopt)) transform_end(*old);
        auto t = transform_at(magnify ? 0 : 1, p);
        if (!t) return;
        transform_begin(*t);
        slot = std::move(t);
    }
    if ((phase & (BEGAN | CHANGED)) && slot) {
        if (magnify)
            slot->scale = std::max((m + 1) * slot->scale, 0.01f);
        else
            slot->rotation -= m;
        transform_move(*slot);
    }
    if (phase & (ENDED | CANCELLED))
        if (auto t = std::exchange(slot, std::nullopt)) transform_end(*t);
}

bool Input::wheel_zoom(Point p, float dy) {
    uint64_t sequence = m_press_sequence++;
    std::optional<Transform> t;
    if (m_wheel_zoom) t = std::exchange(m_wheel_zoom, std::nullopt)->first;
    if (!t) {
        t = transform_at(0, p);
        if (!t) return false;
        transform_begin(*t);
    }
    t->scale *= std::pow(1.1f, -dy);
    transform_move(*t);
    m_wheel_zoom = std::make_pair(std::move(*t), sequence);
    // Each notch puts the end of the zoom off again.
    if (auto surface = m_surface.lock()) {
        std::weak_ptr<Input> self = weak_from_this();
        surface->post_after(ZOOM_END_MS, [self, sequence] {
            auto input = self.lock();
            if (!input || !input->m_wheel_zoom || input->m_wheel_zoom->second != sequence) return;
            auto zoom = std::exchange(input->m_wheel_zoom, std::nullopt);
            input->transform_end(zoom->first);
        });
    }
    return true;
}

}  // namespace kiv_platform_macos::input
