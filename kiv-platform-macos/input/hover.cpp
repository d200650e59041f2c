// What lies under the pointer when no button is involved (the hovered views, their enter and leave
// events and hovered look, the cursor), secondary clicks, and the presses that belong to the window
// rather than to the content: window-drag areas, resize edges and window buttons made of nodes.
//
// Window moves and resizes are the window system's own (`begin_system_move`/`begin_system_resize`):
// no loop here waits for a release, so a broken grab or a closed window cannot hold the main
// thread. The one press that waits — a press in a drag area, which is a click until it has moved
// 3 points — is plain state, dropped by Escape, by its window going away and by a reset.

#include "kiv-platform-macos/input/detail.h"
#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/selection/area.h"
#include "kiv-platform-macos/text/selection.h"
#include "kiv-platform-macos/view/surface_link.h"

#include "kiv-host/window/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::input {

using detail::listens;
using detail::listens_to_press;
using detail::page;
using kiv_core::ops::EventKind;
using kiv_core::ops::Tag;
using kiv_host::window::Cursor;
using kiv_host::window::EventType;

namespace {

// How far a press in a window-drag area moves before it becomes a window move.
constexpr double WINDOW_DRAG_START = 3;
// How long a re-test of the hover waits after content moved while it keeps moving.
constexpr double REPICK_DEFER_MS = 120;

bool contains(const std::vector<std::shared_ptr<KivView>>& views, const KivView* v) {
    return std::any_of(views.begin(), views.end(), [v](const auto& x) { return x.get() == v; });
}


std::optional<kiv_host::window::ResizeEdge> resize_edge(uint8_t code) {
    using E = kiv_host::window::ResizeEdge;
    switch (code) {
    case 0: return E::Top;
    case 1: return E::Bottom;
    case 2: return E::Left;
    case 3: return E::Right;
    case 4: return E::TopLeft;
    case 5: return E::TopRight;
    case 6: return E::BottomLeft;
    case 7: return E::BottomRight;
    default: return std::nullopt;
    }
}

// The cursor code a resize edge shows.
uint8_t resize_cursor(uint8_t edge) {
    switch (edge) {
    case 0:
    case 1: return 15;
    case 2:
    case 3: return 14;
    case 4:
    case 7: return 17;
    default: return 18;
    }
}

// A view that ends the search for a window area: lists and nodes that take presses or touches.
bool stops_window_search(const KivView& v) {
    return v.state().tag == Tag::List || listens_to_press(v) || listens(v, EventKind::Touch);
}

}  // namespace

Cursor cursor_for(uint8_t code) {
    switch (code) {
    case 2: return Cursor::PointingHand;
    case 3: return Cursor::IBeam;
    case 7: return Cursor::Crosshair;
    case 8:
    case 9: return Cursor::OpenHand;
    case 10: return Cursor::ClosedHand;
    case 11: return Cursor::NotAllowed;
    case 14: return Cursor::ResizeLeftRight;
    case 15: return Cursor::ResizeUpDown;
    case 16: return Cursor::Hidden;
    // The desktop offers no diagonal resize cursor through the host: the open hand stands in.
    case 17:
    case 18: return Cursor::OpenHand;
    // Zoom cursors do not exist here; wait, progress and help show the arrow as well.
    default: return Cursor::Arrow;
    }
}

// Hover ---------------------------------------------------------------------------------------------

uint16_t Input::state_mask(const KivView& view) const {
    auto it = m_state_masks.find(view.id());
    return it == m_state_masks.end() ? 0 : it->second;
}

void Input::hover(const Mouse& mouse, Point p) {
    // Nothing reacts to hover: no hit test on every move.
    if (m_hover_tracking.empty() && m_hovered.empty()) return;
    std::vector<std::shared_ptr<KivView>> views;
    if (auto hit = pick(p))
        for (KivView* v : chain(*hit->view))
            if (hoverable(*v, state_mask(*v))) views.push_back(KivView::shared(v));
    set_hovered(std::move(views), mouse, p);
}

void Input::hover_post(KivView& view, EventKind kind, const Mouse& mouse, Point p) {
    kiv_core::ops::MouseEvent e{.position = page(local(view, p)),
                                .page_position = page(p),
                                .modifiers = mouse.modifiers,
                                .pressed_button = mouse.pressed,
                                .button = std::nullopt};
    post(view.id(), kind, kiv_core::ops::payload::Mouse{e});
}

void Input::set_hovered(std::vector<std::shared_ptr<KivView>> views, const Mouse& mouse, Point p) {
    auto old = std::exchange(m_hovered, std::move(views));
    auto surface = m_surface.lock();
    auto set_bit = [&](KivView& v, bool on) {
        if (!(state_mask(v) & state_bit::HOVERED)) return;
        auto& bits = v.state().state_bits;
        if (bool(bits & state_bit::HOVERED) == on) return;
        bits = on ? uint16_t(bits | state_bit::HOVERED) : uint16_t(bits & ~state_bit::HOVERED);
        if (surface && surface->has_engine()) surface->set_states(v.id(), bits);
    };
    // Leaves from the inside out, then enters from the outside in.
    for (const auto& v : old) {
        if (contains(m_hovered, v.get())) continue;
        set_bit(*v, false);
        if (listens(*v, EventKind::MouseLeave)) hover_post(*v, EventKind::MouseLeave, mouse, p);
    }
    const auto now = m_hovered;
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (contains(old, it->get())) continue;
        set_bit(**it, true);
        if (listens(**it, EventKind::MouseEnter)) hover_post(**it, EventKind::MouseEnter, mouse, p);
    }
}

std::optional<kiv_core::text::TextLink> Input::hovered_link() const {
    if (!m_hovered_link) return std::nullopt;
    return m_hovered_link->second;
}

void Input::hover_link(KivView* view, Point p) {
    std::optional<kiv_core::text::TextLink> link;
    if (view) {
        Point q = local(*view, p);
        link = text::link_at(*view, q.x, q.y);
    }
    const auto old = std::exchange(m_hovered_link, std::nullopt);
    if (!old && !link) return;
    if (old && link && old->second.node == link->node) {
        m_hovered_link = old;
        return;
    }
    if (link) m_hovered_link = std::pair{KivView::shared(view), *link};
    auto post_to = [&](const std::pair<std::weak_ptr<KivView>, kiv_core::text::TextLink>& entry, EventKind kind) {
        // Links marked 255 take no hover events.
        if (entry.second.flag == 255 || !kiv_core::mount::EventSet{entry.second.listeners}.has(kind)) return;
        auto v = entry.first.lock();
        if (!v) return;
        kiv_core::ops::MouseEvent e{.position = page(local(*v, p)),
                                    .page_position = page(p),
                                    .modifiers = {},
                                    .pressed_button = std::nullopt,
                                    .button = std::nullopt};
        post(entry.second.node, kind, kiv_core::ops::payload::Mouse{e});
    };
    if (old) post_to(*old, EventKind::MouseLeave);
    if (m_hovered_link) post_to(*m_hovered_link, EventKind::MouseEnter);
}

void Input::set_cursor_at(bool force, Point p) {
    // While a button is held the cursor and the hovered link stay what they were.
    if (m_pointer) return;
    uint8_t code = 1;
    auto hit = pick(p);
    hover_link(hit && !hit->native ? hit->view : nullptr, p);
    if (hit) {
        if (hit->native) {
            // The hosted control shows its own.
            m_cursor = 255;
            return;
        }
        // A text whose cursor is left to the content shows the pointing hand over a pressable link.
        const bool on_link = m_hovered_link && uint8_t(hit->view->state().style->cursor) == 0 &&
                             kiv_core::input::has_press(kiv_core::mount::EventSet{m_hovered_link->second.listeners});
        auto views = on_link ? std::vector<KivView*>{} : chain(*hit->view);
        if (on_link) code = 2;
        for (size_t k = 0; k < views.size(); ++k) {
            const KivView& v = *views[k];
            if (auto style = uint8_t(v.state().style->cursor); style != 0) {
                code = style;
                break;
            }
            if (auto edge = v.state().props->window_resize; edge && *edge <= 7) {
                code = resize_cursor(*edge);
                break;
            }
            if (text::selectable_text(v)) {
                code = 3;
                break;
            }
            // Text that may be selected as part of a selectable area (user-select not "none") shows
            // the text cursor too.
            if (k == 0 && v.state().text && v.state().text->text &&
                v.state().text->text->selectable.value_or(true) && selection::area_of(*views[0])) {
                code = 3;
                break;
            }
        }
    }
    if (force || code != m_cursor || m_cursor == 255) {
        auto root = event_root();
        if (auto* window = root ? root->window() : nullptr) window->set_cursor(cursor_for(code));
    }
    m_cursor = code;
}

void Input::content_moved(bool deferred) {
    if (!m_last_location) return;
    auto surface = m_surface.lock();
    if (!surface) return;
    double now = surface->now() * 1000;
    if (deferred) {
        m_repick_due = now + REPICK_DEFER_MS;
        // The pending re-test finds the later time when it runs.
        if (m_repick_pending) return;
    } else {
        if (m_repick_pending) return;
        m_repick_due = now;
    }
    m_repick_pending = true;
    schedule_repick(std::max(m_repick_due - now, 0.0));
}

void Input::schedule_repick(double ms) {
    auto surface = m_surface.lock();
    if (!surface) return;
    std::weak_ptr<Input> self = weak_from_this();
    surface->post_after(std::floor(ms), [self] {
        if (auto input = self.lock()) input->repick();
    });
}

void Input::repick() {
    auto surface = m_surface.lock();
    if (!surface) return;
    double remaining = m_repick_due - surface->now() * 1000;
    if (remaining > 1) return schedule_repick(std::max(remaining, 2.0));
    m_repick_pending = false;
    if (!m_last_location) return;
    // The buttons are up between presses; the modifiers are not known here.
    Mouse mouse;
    if (m_pointer) mouse.pressed = kiv_core::ops::MouseButton::Left;
    hover(mouse, *m_last_location);
    set_cursor_at(false, *m_last_location);
}

void Input::update_hover_tracking(KivView& view) {
    if (hoverable(view, state_mask(view))) {
        m_hover_tracking.insert(view.id());
        return;
    }
    m_hover_tracking.erase(view.id());
    std::erase_if(m_hovered, [&](const auto& v) { return v.get() == &view; });
}

void Input::track_states(KivView& view, uint16_t states) {
    m_state_masks[view.id()] = states;
    auto& bits = view.state().state_bits;
    bits &= uint16_t(states | state_bit::FOCUSED);
    update_hover_tracking(view);
}

void Input::view_deleted(uint32_t node) {
    m_hover_tracking.erase(node);
    m_state_masks.erase(node);
    m_gestures.erase(node);
}

void Input::views_cleared() {
    constexpr uint32_t ROOT = 1;
    std::erase_if(m_hover_tracking, [](uint32_t node) { return node != ROOT; });
    std::erase_if(m_state_masks, [](const auto& entry) { return entry.first != ROOT; });
    std::erase_if(m_gestures, [](const auto& entry) { return entry.first != ROOT; });
}

void Input::events_changed(KivView& view) {
    update_hover_tracking(view);
    // The cursor under the pointer is found again once, after the views of this batch have their
    // listeners: a pick for each view a batch mounts would walk the window once a view.
    content_moved(false);
    if (auto surface = m_surface.lock()) release_invalid_control_focus(*surface, view);
}

// Secondary clicks ------------------------------------------------------------------------------------

void Input::context_menu(uint32_t flags, Point p) {
    auto hit = pick(p);
    if (!hit) return;
    for (KivView* v : chain(*hit->view)) {
        if (listens(*v, EventKind::ContextMenu)) {
            kiv_core::ops::ContextMenuEvent e{.position = page(local(*v, p)),
                                              .page_position = page(p),
                                              .modifiers = modifiers_of(flags),
                                              .pointer_type = kiv_core::ops::PointerType::Mouse};
            post(v->id(), EventKind::ContextMenu, kiv_core::ops::payload::ContextMenu{e});
            return;
        }
        // A list keeps its secondary clicks; selectable text has a menu of its own.
        if (v->state().tag == Tag::List) return;
        if (text::selectable_text(*v) || v->state().props->selectable) {
            if (m_hooks.text_menu) m_hooks.text_menu(p);
            return;
        }
    }
}

// Window presses ------------------------------------------------------------------------------------

bool Input::window_drag(Point p) {
    auto hit = pick(p);
    if (!hit || hit->native) return false;
    for (KivView* v = hit->view; v; v = v->parent_view()) {
        if (auto drag = v->state().props->window_drag) return *drag;
        if (stops_window_search(*v)) return false;
    }
    return false;
}

bool Input::window_press(const Event& event, Point p, double ms) {
    if (event.click_count > 1 || !window_drag(p)) return false;
    auto root = event_root();
    if (!root || !root->window()) return false;
    auto hit = pick(p);
    if (!hit) return false;
    if (auto old = std::exchange(m_pointer, std::nullopt)) finish(std::move(*old), true);
    m_window_press = WindowPress{KivView::shared(hit->view), event, p, ms};
    return true;
}

bool Input::window_press_event(const Event& event, Point p, double ms) {
    auto root = event_root();
    auto* window = root ? root->window() : nullptr;
    // The window went away under the press: nothing more comes of it.
    if (!window || !window->is_visible()) {
        m_window_press.reset();
        return false;
    }
    const WindowPress& press = *m_window_press;
    double moved = std::hypot(p.x - press.start.x, p.y - press.start.y);
    switch (event.type) {
    case EventType::KeyDown:
        if (event.key_code != kiv_host::window::key::ESCAPE) return false;
        m_window_press.reset();
        return true;
    case EventType::LeftMouseDragged:
        if (moved < WINDOW_DRAG_START) return true;
        window->begin_system_move(press.event);
        m_window_press.reset();
        return true;
    case EventType::LeftMouseUp: {
        auto taken = std::exchange(m_window_press, std::nullopt);
        // A press that hardly moved was a click on the content after all, at the press point.
        auto hit = pick(taken->start);
        if (moved < WINDOW_DRAG_START && hit && hit->view == taken->view.get() && window_drag(taken->start)) {
            m_last_location = taken->start;
            down(1, taken->event.modifier_flags, taken->start, taken->ms);
            up(taken->start, ms);
        }
        return true;
    }
    // Everything but the release and drags waits its turn, as it would behind the window's own
    // tracking.
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
        // A new press means the release of this one was lost.
        m_window_press.reset();
        return false;
    default: return false;
    }
}

bool Input::window_part_press(const Event& event, Point p) {
    auto hit = pick(p);
    if (!hit || hit->native) return false;
    for (KivView* v = hit->view; v; v = v->parent_view()) {
        const auto& props = *v->state().props;
        if (auto control = props.window_control; control && *control <= 2) {
            // Performed at the release over the same view; the press itself goes on to the content.
            m_pending_part = std::make_pair(std::weak_ptr<KivView>(KivView::shared(v)), *control);
            return false;
        }
        if (auto edge = props.window_resize ? resize_edge(*props.window_resize) : std::nullopt) {
            auto root = event_root();
            auto* window = root ? root->window() : nullptr;
            if (!window) return false;
            if (auto old = std::exchange(m_pointer, std::nullopt)) finish(std::move(*old), true);
            window->begin_system_resize(event, *edge);
            return true;
        }
        if (stops_window_search(*v)) return false;
    }
    return false;
}

}  // namespace kiv_platform_macos::input
