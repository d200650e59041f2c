#include "kiv-platform-macos/input/input.h"

#include "kiv-core/animation/animator.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/input/detail.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/native/web_host.h"
#include "kiv-platform-macos/navigation/nav.h"
#include "kiv-platform-macos/scroll/scroll.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-platform-macos/text/selection.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/view/pick_index.h"
#include "kiv-platform-macos/view/responder.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::input {

using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::MouseButton;
using kiv_core::ops::PagePoint;
using kiv_core::ops::Tag;
using kiv_host::window::EventType;
namespace modifier = kiv_host::window::modifier;

namespace {

using detail::listens;
using detail::listens_to_press;
using detail::narrow;
using detail::page;

// Whether Control is the desktop's primary modifier (the Linux desktops): then a Control-click is a
// click, not the secondary click it is where Command is primary.
constexpr bool CONTROL_IS_PRIMARY = modifier::PRIMARY == modifier::CONTROL;

// The hit slop as (top, right, bottom, left): the one the view state carries, else the props'.
std::array<float, 4> slop_of(const KivView& view) {
    if (const auto& own = view.state().extras().hit_slop) return *own;
    const auto& s = view.state().props->hit_slop;
    return {s.top, s.right, s.bottom, s.left};
}

bool clips(const KivView& view) {
    auto tag = view.state().tag;
    return view.state().style->overflow != 0 || (tag >= Tag::Image && tag <= Tag::Cell);
}

std::optional<MouseButton> button_of(int number) {
    if (number < 0 || number > 4) return std::nullopt;
    return MouseButton(number);
}

}  // namespace

kiv_core::ops::Modifiers modifiers_of(uint32_t flags) {
    return {.control = (flags & modifier::CONTROL) != 0,
            .alt = (flags & modifier::OPTION) != 0,
            .shift = (flags & modifier::SHIFT) != 0,
            .platform = (flags & modifier::COMMAND) != 0};
}

Mouse Mouse::of(const Event& event) {
    Mouse m;
    m.modifiers = modifiers_of(event.modifier_flags);
    switch (event.type) {
    case EventType::MouseMoved: break;
    case EventType::LeftMouseDragged: m.pressed = MouseButton::Left; break;
    case EventType::RightMouseDragged: m.pressed = MouseButton::Right; break;
    case EventType::OtherMouseDragged:
        if (event.button_number >= 2) m.pressed = button_of(event.button_number);
        break;
    default:
        for (int bit = 0; bit < 5; ++bit)
            if (event.pressed_buttons & (1u << bit)) {
                m.pressed = MouseButton(bit);
                break;
            }
    }
    return m;
}

std::vector<KivView*> chain(KivView& view) {
    std::vector<KivView*> out;
    for (KivView* v = &view; v; v = v->parent_view()) out.push_back(v);
    return out;
}

Point window_to_root(const KivView& root, Point window_point) {
    if (!root.superview()) return window_point;
    // The topmost view is the window's content: window points are its coordinates. Each view below
    // it has its frame in its superview's bounds.
    std::vector<const view::NativeView*> path;
    for (const view::NativeView* v = &root; v->superview(); v = v->superview()) path.push_back(v);
    Point q = window_point;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const auto f = (*it)->frame();
        q = {q.x - f.x, q.y - f.y};
        if (*it != &root) {
            const auto b = (*it)->bounds_origin();
            q = {q.x + b.x, q.y + b.y};
        }
    }
    return q;
}

std::optional<Point> into_child(const KivView& child, Point p) {
    auto f = child.frame();
    Point q{double(float(p.x) - float(f.x)), double(float(p.y) - float(f.y))};
    auto t = child.state().transform();
    if (!t) return q;
    // The projective part of the row-vector matrix: rows and columns x, y and w.
    const auto& m = *t;
    double a = m[0], b = m[1], c = m[3];
    double d = m[4], e = m[5], f2 = m[7];
    double g = m[12], h = m[13], i = m[15];
    double det = a * (e * i - f2 * h) - b * (d * i - f2 * g) + c * (d * h - e * g);
    if (std::abs(det) < 1e-12) return std::nullopt;
    // Inverse by cofactors; the point is a row vector (x, y, 1) multiplied on the left.
    double inv[9] = {(e * i - f2 * h) / det,  -(b * i - c * h) / det, (b * f2 - c * e) / det,
                     -(d * i - f2 * g) / det, (a * i - c * g) / det,  -(a * f2 - c * d) / det,
                     (d * h - e * g) / det,   -(a * h - b * g) / det, (a * e - b * d) / det};
    double x = q.x * inv[0] + q.y * inv[3] + inv[6];
    double y = q.x * inv[1] + q.y * inv[4] + inv[7];
    double w = q.x * inv[2] + q.y * inv[5] + inv[8];
    if (std::abs(w) < 1e-12) return std::nullopt;
    return Point{x / w, y / w};
}

namespace {

Point plus_offset(const KivView& parent, Point p) {
    if (!parent.container()) return p;
    auto [ox, oy] = parent.container_bounds_origin();
    return {p.x + ox, p.y + oy};
}

}  // namespace

Point local(KivView& view, Point p) {
    auto views = chain(view);
    Point q = p;
    for (size_t k = views.size(); k-- > 1;) {
        KivView& parent = *views[k];
        auto next = into_child(*views[k - 1], plus_offset(parent, q));
        if (!next) return p;
        q = *next;
    }
    return q;
}

namespace {

namespace pick_index = view::pick_index;

// How a subview takes part in an indexed hit test: a node view that clips, or a plain box or text
// that does not, takes hits only within its frame and hit slop; one that is transformed, reaches
// past its box, or is not a node view is asked for every point.
pick_index::Entry classify_subview(view::NativeView& sub, pick_index::Box& box) {
    KivView* child = KivView::from(&sub);
    if (!child) return pick_index::Entry::Always;
    if (!child->can_target()) return pick_index::Entry::Never;
    const auto& st = child->state();
    if (child->id() == 1 || st.transform()) return pick_index::Entry::Always;
    if (!((st.tag == Tag::View || st.tag == Tag::Text) || clips(*child))) return pick_index::Entry::Always;
    const auto f = child->frame();
    const auto s = slop_of(*child);
    // The frame and the slop together: a clipping view searches its children anywhere inside its
    // frame, even where a negative slop leaves it out itself.
    box.x0 = float(std::min(f.x, f.x - double(s[3])));
    box.y0 = float(std::min(f.y, f.y - double(s[0])));
    box.x1 = float(std::max(f.x + f.width, f.x + f.width + double(s[1])));
    box.y1 = float(std::max(f.y + f.height, f.y + f.height + double(s[2])));
    return pick_index::Entry::Box;
}

// Calls `visit` with the positions of `holder`'s subviews that may take a hit at `p` (in the
// coordinates their frames are in), topmost first, until it answers a hit.
template <typename Visit>
std::optional<Hit> pick_among(view::NativeView& holder, Point p, Visit visit) {
    const size_t count = holder.subviews().size();
    if (count >= pick_index::INDEXED_FROM) {
        std::vector<uint32_t> positions;
        if (pick_index::candidates(holder, p.x, p.y, &classify_subview, positions)) {
            for (const uint32_t k : positions)
                if (auto hit = visit(size_t(k))) return hit;
            return std::nullopt;
        }
    }
    for (size_t k = count; k-- > 0;)
        if (auto hit = visit(k)) return hit;
    return std::nullopt;
}

}  // namespace

std::optional<Hit> pick_in(KivView& v, Point p) {
    if (!v.can_target()) return std::nullopt;
    const auto& st = v.state();
    uint8_t setting = st.props->pointer_events;
    auto size = v.frame();
    double w = size.width, h = size.height;
    bool inside = p.x >= 0 && p.x < w && p.y >= 0 && p.y < h;
    auto s = slop_of(v);
    bool in_slop = p.x >= -s[3] && p.x < w + s[1] && p.y >= -s[0] && p.y < h + s[2];
    bool clip = clips(v);
    bool self_hit = in_slop;
    // A plain box that does not clip can still hold children that stick out of it; with no
    // record of how far they reach, a point outside it leaves the whole subtree alone.
    if (v.id() != 1 && (st.tag == Tag::View || st.tag == Tag::Text) && !clip && !in_slop) return std::nullopt;
    bool search_children = clip ? inside : true;
    bool takes_self = self_hit && setting != 2;
    if (setting == 3) return self_hit ? std::optional<Hit>(Hit{&v, false}) : std::nullopt;
    if (!search_children) return takes_self ? std::optional<Hit>(Hit{&v, false}) : std::nullopt;

    const auto& subviews = v.subviews();
    auto hit = pick_among(v, p, [&](size_t k) -> std::optional<Hit> {
        view::NativeView* sub = subviews[k].get();
        if (sub == static_cast<view::NativeView*>(v.container())) {
            view::NativeView& holder = *v.container();
            const auto& children = holder.subviews();
            const Point q = plus_offset(v, p);
            return pick_among(holder, q, [&](size_t c) -> std::optional<Hit> {
                KivView* child = KivView::from(children[c].get());
                if (!child) return std::nullopt;
                auto inner = into_child(*child, q);
                if (!inner) return std::nullopt;
                return pick_in(*child, *inner);
            });
        }
        if (KivView* child = KivView::from(sub)) {
            auto inner = into_child(*child, p);
            if (!inner) return std::nullopt;
            return pick_in(*child, *inner);
        }
        for (const auto& n : *st.extras().natives)
            if (n.view.get() == sub && !sub->hidden() && p.x >= n.x && p.x < n.x + n.width && p.y >= n.y &&
                p.y < n.y + n.height)
                return Hit{&v, true};
        return std::nullopt;
    });
    if (hit) return hit;
    return takes_self ? std::optional<Hit>(Hit{&v, false}) : std::nullopt;
}

bool hoverable(const KivView& view, uint16_t state_mask) {
    return (state_mask & state_bit::HOVERED) != 0 || listens(view, EventKind::MouseEnter) || listens(view, EventKind::MouseLeave) ||
           listens(view, EventKind::MouseMove);
}

namespace {

// Whether a press on the view's hosted text field is also the node's own press: the field's editor
// takes it for the caret and the focus, and an input node that listens to presses (and is not
// disabled) hears it as well, as a click on a field both edits it and clicks it.
bool takes_field_press(const KivView& view) {
    return view.state().tag == Tag::Input && listens_to_press(view) && !view.state().props->accessibility.state.disabled;
}

// The hosted native control under `p` (in `root`'s coordinates) and `p` in its own coordinates.
std::optional<std::pair<std::shared_ptr<view::NativeView>, Point>> native_hit(KivView& root, Point p) {
    auto hit = pick_in(root, p);
    if (!hit || !hit->native) return std::nullopt;
    Point q = local(*hit->view, p);
    const auto& natives = *hit->view->state().extras().natives;
    for (auto it = natives.rbegin(); it != natives.rend(); ++it)
        if (!it->view->hidden() && q.x >= it->x && q.x < it->x + it->width && q.y >= it->y &&
            q.y < it->y + it->height)
            return std::pair{it->view, Point{q.x - it->x, q.y - it->y}};
    return std::nullopt;
}

}  // namespace

std::shared_ptr<view::NativeView> native_at(KivView& root, Point p) {
    auto found = native_hit(root, p);
    return found ? found->first : nullptr;
}

KivView* file_drop_target(KivView& root, Point p) {
    auto hit = pick_in(root, p);
    if (!hit) return nullptr;
    for (KivView* v = hit->view; v; v = v->parent_view()) {
        if (listens(*v, EventKind::FileDrop)) return v;
        if (v->state().tag == Tag::Stack || v->id() == 1) return nullptr;
    }
    return nullptr;
}

// Input ---------------------------------------------------------------------------------------------

Input::Input(std::weak_ptr<view::SurfaceLink> surface)
    : m_surface(std::move(surface)), m_area([](KivView& view, Point p) { return local(view, p); }) {}

bool Input::can_copy() const { return !m_area.empty() || text::can_copy(m_selected); }

bool Input::copy(kiv_host::system::Clipboard& clipboard) {
    if (auto area = m_area.text()) {
        clipboard.set_text(*area);
        return true;
    }
    return text::write_selection(m_selected, clipboard);
}

bool Input::select_all() {
    auto s = m_surface.lock();
    if (s && m_area.select_all(*s)) return true;
    return text::select_all(m_selected);
}

void Input::clear_selection() {
    text::clear(m_selected);
    if (auto s = m_surface.lock()) m_area.clear(*s);
}

std::shared_ptr<Input> Input::create(std::weak_ptr<view::SurfaceLink> surface) {
    return std::shared_ptr<Input>(new Input(std::move(surface)));
}

void Input::note_scroll_commit(const std::shared_ptr<KivView>& view) {
    if (!view) return;
    std::erase_if(m_scroll_commits, [&](const std::weak_ptr<KivView>& w) {
        const auto v = w.lock();
        return !v || v == view;
    });
    m_scroll_commits.push_back(view);
}

std::shared_ptr<KivView> Input::event_root() const {
    if (auto root = m_event_root.lock()) return root;
    auto s = m_surface.lock();
    return s ? s->root_view() : nullptr;
}

Point Input::input_point() const {
    if (m_last_location) return *m_last_location;
    auto root = event_root();
    if (!root) return {};
    auto f = root->frame();
    return {f.width / 2, f.height / 2};
}

std::optional<Hit> Input::pick(Point p) {
    auto root = event_root();
    if (!root) return std::nullopt;
    return pick_in(*root, p);
}

void Input::post(uint32_t node, EventKind kind, EventPayload payload) {
    if (auto s = m_surface.lock()) s->event(node, kind, std::move(payload));
}

bool Input::input(const Event& event) {
    // A scroll shows at once but moves the views' bounds a little later: a press right after it,
    // and a pointer move over content that follows the pointer, are tested against the content
    // where it shows.
    const bool moved = event.type == EventType::MouseMoved || event.type == EventType::MouseEntered;
    auto root = event_root();
    Point p = narrow(root ? window_to_root(*root, event.location) : event.location);
    if (event.is_mouse_down()) {
        if (auto s = m_surface.lock()) scroll::commit_pending(*s);
    } else if (moved && !(m_hover_tracking.empty() && m_hovered.empty())) {
        // A move asks only the scroll views under the pointer: the others' bounds wait for their
        // own commit, which a move every frame of a scroll would otherwise bring forward each frame.
        if (auto hit = pick(p)) scroll::commit_ancestors(*hit->view);
    }
    double ms = event.timestamp * 1000;
    if (event.is_mouse_down() && m_hooks.modality) m_hooks.modality(false);
    // A press in a window-drag area takes the events up to its release.
    if (m_window_press && window_press_event(event, p, ms)) return true;
    switch (event.type) {
    case EventType::LeftMouseDown:
        if ((event.modifier_flags & modifier::CONTROL) && !CONTROL_IS_PRIMARY) {
            // A Control-click is the one-button mouse's secondary click; its release reports the
            // right button. Where Control is the primary modifier, it is a click with Control held.
            m_last_location = p;
            m_secondary_click = true;
            context_menu(event.modifier_flags, p);
            return true;
        }
        m_secondary_click = false;
        if (window_part_press(event, p) || window_press(event, p, ms)) return true;
        m_last_location = p;
        click_focus(p);
        press_native(p, uint32_t(std::max(event.click_count, 1)));
        down(uint32_t(std::max(event.click_count, 1)), event.modifier_flags, p, ms);
        return true;
    case EventType::RightMouseDown:
        m_last_location = p;
        context_menu(event.modifier_flags, p);
        return true;
    case EventType::OtherMouseDown:
        m_last_location = p;
        if (event.button_number == 3)
            if (auto s = m_surface.lock()) navigation::go_back(*s);
        return true;
    case EventType::LeftMouseUp: {
        m_last_location = p;
        bool secondary = std::exchange(m_secondary_click, false);
        mouse_up(Mouse::of(event), secondary ? MouseButton::Right : MouseButton::Left, p);
        up(p, ms);
        set_cursor_at(true, p);
        // A window button acts when the release lands on the button that was pressed.
        if (auto part = std::exchange(m_pending_part, std::nullopt)) {
            auto pressed = part->first.lock();
            auto hit = pick(p);
            if (pressed && hit && m_hooks.window_control) {
                auto views = chain(*hit->view);
                if (std::find(views.begin(), views.end(), pressed.get()) != views.end())
                    m_hooks.window_control(part->second, (event.modifier_flags & modifier::OPTION) != 0);
            }
        }
        return true;
    }
    case EventType::RightMouseUp:
        m_last_location = p;
        mouse_up(Mouse::of(event), MouseButton::Right, p);
        return true;
    case EventType::OtherMouseUp:
        m_last_location = p;
        if (event.button_number >= 2 && event.button_number <= 4)
            mouse_up(Mouse::of(event), MouseButton(event.button_number), p);
        return true;
    case EventType::MouseMoved:
    case EventType::MouseEntered: {
        m_last_location = p;
        Mouse m = Mouse::of(event);
        hover(m, p);
        mouse_moved(m, p);
        page_moved(event, p);
        if (auto hit = pick(p))
            for (KivView* v : chain(*hit->view))
                if (v->state().parts().scroll) scroll::hovered(m_surface.lock().get(), *v);
        set_cursor_at(event.type == EventType::MouseEntered, p);
        return true;
    }
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged: {
        m_last_location = p;
        Mouse m = Mouse::of(event);
        hover(m, p);
        mouse_moved(m, p);
        drag(p, ms);
        return true;
    }
    case EventType::MouseExited: {
        Point q = m_last_location.value_or(p);
        m_last_location.reset();
        m_cursor = 255;
        if (!m_pointer) set_hovered({}, Mouse::of(event), q);
        m_pages.left();
        return true;
    }
    case EventType::ScrollWheel:
        // A scroll over a page is the page's.
        if (page_wheel(event, p, ms)) return true;
        // Left to the native view around the surface: the event is not taken here.
        if (forwards_scroll(event)) return false;
        wheel_event(event, p, ms);
        return true;
    case EventType::Magnify:
    case EventType::Rotate: magnify_or_rotate(event, p); return true;
    case EventType::FlagsChanged: modifiers_changed(event); return false;
    case EventType::KeyDown:
    case EventType::KeyUp:
        if (auto s = m_surface.lock()) return key(*s, *this, event, event.type == EventType::KeyDown);
        return false;
    default: return false;
    }
}

void Input::click_focus(Point p) {
    // A click gives the keyboard to the view it lands on when that view takes focus, as the
    // window does before the press reaches the view.
    auto hit = pick(p);
    if (!hit || hit->native) return;
    KivView& v = *hit->view;
    if (!view::accepts_first_responder(v, is_key_stop(v), true, false)) return;
    focus(v);
}

void Input::press_native(Point p, uint32_t click_count) {
    // Hosted native views take their own presses; an input's padding hands them to its editor.
    auto root = event_root();
    if (!root) return;
    auto found = native_hit(*root, p);
    if (!found || text_input::press(*found->first, found->second, click_count)) return;
    // A page takes the press, and the window's keys with it.
    if (native::press_page(*found->first, found->second.x, found->second.y)) root->make_first_responder(found->first);
}

void Input::page_moved(const Event& event, Point p) {
    auto root = event_root();
    auto found = root ? native_hit(*root, p) : std::nullopt;
    m_pages.moved(found ? found->first : nullptr, found ? found->second : Point{}, event.modifier_flags);
}

bool Input::page_wheel(const Event& event, Point p, double ms) {
    auto root = event_root();
    auto found = root ? native_hit(*root, p) : std::nullopt;
    return m_pages.wheel(event, found ? found->first : nullptr, found ? found->second : Point{}, ms);
}

void Input::reset() {
    m_pages.reset();
    m_window_press.reset();
    m_event_root.reset();
    m_pending_part.reset();
    m_pointer.reset();
    m_pinch.reset();
    m_rotation.reset();
    m_wheel_zoom.reset();
    m_scroll_gesture.reset();
    m_momentum_target.reset();
    m_wheel_latch.reset();
    m_hover_tracking.clear();
    m_hovered.clear();
    m_hovered_link.reset();
    m_gestures.clear();
    m_responder_blocks_native = false;
}

void Input::mouse_up(const Mouse& mouse, MouseButton button, Point p) {
    auto hit = pick(p);
    if (!hit) return;
    for (KivView* v : chain(*hit->view)) {
        if (!listens(*v, EventKind::MouseUp)) continue;
        kiv_core::ops::MouseEvent e{.position = page(local(*v, p)),
                                    .page_position = page(p),
                                    .modifiers = mouse.modifiers,
                                    .pressed_button = std::nullopt,
                                    .button = button};
        post(v->id(), EventKind::MouseUp, kiv_core::ops::payload::Mouse{e});
    }
}

void Input::mouse_moved(const Mouse& mouse, Point p) {
    auto hovered = m_hovered;
    if (hovered.empty()) return;
    // Modifier changes under a still pointer are reported from now on.
    m_flags_monitor = true;
    for (const auto& v : hovered) {
        if (!listens(*v, EventKind::MouseMove)) continue;
        kiv_core::ops::MouseEvent e{.position = page(local(*v, p)),
                                    .page_position = page(p),
                                    .modifiers = mouse.modifiers,
                                    .pressed_button = mouse.pressed,
                                    .button = std::nullopt};
        post(v->id(), EventKind::MouseMove, kiv_core::ops::payload::Mouse{e});
    }
}

void Input::modifiers_changed(const Event& event) {
    if (!m_flags_monitor || m_pointer || (event.pressed_buttons & 0x1f) != 0 || !m_last_location) return;
    mouse_moved(Mouse{modifiers_of(event.modifier_flags), std::nullopt}, *m_last_location);
}

// Press tracking -------------------------------------------------------------------------------------

void Pointer::record(double ms, Point p) {
    samples[next] = {ms, p};
    count = std::min(count + 1, SAMPLES);
    next = (next + 1) % SAMPLES;
}

Point Pointer::velocity() const {
    if (count < 2) return {};
    auto at = [&](size_t back) { return samples[(next + SAMPLES - 1 - back) % SAMPLES]; };
    auto newest = at(0);
    std::optional<std::pair<double, Point>> reference;
    for (size_t back = 1; back < count; ++back) {
        auto s = at(back);
        if (newest.first - s.first > 100) break;
        reference = s;
    }
    if (!reference) return {};
    double dt = newest.first - reference->first;
    if (dt < 1) return {};
    return {(newest.second.x - reference->second.x) * 1000 / dt,
            (newest.second.y - reference->second.y) * 1000 / dt};
}

void Input::gestures(const std::shared_ptr<KivView>& view, GestureValues values) {
    if (values.empty())
        m_gestures.erase(view->id());
    else
        m_gestures[view->id()] = {view, values};
}

void Input::bind_gestures(const std::shared_ptr<KivView>& view, const kiv_core::mount::Gestures* bound) {
    if (!bound) return gestures(view, {});
    auto surface = m_surface.lock();
    auto* animator = surface ? surface->gesture_animator() : nullptr;
    auto value = [&](std::optional<uint32_t> node) -> std::optional<float> {
        if (!node) return std::nullopt;
        return animator ? animator->value(*node) : 0.0f;
    };
    gestures(view, {value(bound->pan_x), value(bound->pan_y), value(bound->pinch), value(bound->rotation)});
}

GestureValues Input::gesture_values(const KivView& view) const {
    auto it = m_gestures.find(view.id());
    if (it == m_gestures.end()) return {};
    auto alive = it->second.first.lock();
    return alive.get() == &view ? it->second.second : GestureValues{};
}

void Input::command(const kiv_core::ops::Command& command) {
    if (auto* set = std::get_if<kiv_core::ops::command::SetJsResponder>(&command)) {
        m_responder_blocks_native = set->block;
        auto pointer = std::exchange(m_pointer, std::nullopt);
        if (!pointer) return;
        if (pointer->moved) cancel_press(*pointer);
        if (set->block && pointer->mode == PointerMode::Panning) {
            pan_end(*pointer, false);
            pointer->mode = PointerMode::Settled;
            pointer->pan_view.reset();
        }
        m_pointer = std::move(pointer);
    } else if (std::holds_alternative<kiv_core::ops::command::ClearJsResponder>(command)) {
        m_responder_blocks_native = false;
    }
}

kiv_core::ops::PanReport Input::pan_report(const Pointer& pointer, Point translation) const {
    // The values the pan drives, as the animator holds them now.
    std::pair<std::optional<float>, std::optional<float>> values;
    auto surface = m_surface.lock();
    if (auto* animator = surface ? surface->gesture_animator() : nullptr)
        values = animator->pan_values(pointer.pan_view->id());
    auto v = pointer.velocity();
    return {.value_x = values.first,
            .value_y = values.second,
            .translation = page(translation),
            .velocity = page(v)};
}

void Input::report(kiv_core::ops::TouchPhase phase, const Pointer& pointer, std::optional<uint32_t> claimed) {
    if (!pointer.picked) return;
    Point at = local(*pointer.picked, pointer.last);
    kiv_core::ops::TouchPoint touch{
        .path = phase == kiv_core::ops::TouchPhase::Start ? pointer.touch_targets : std::vector<uint32_t>{},
        .pageX = float(pointer.last.x),
        .pageY = float(pointer.last.y),
        .locationX = float(at.x),
        .locationY = float(at.y),
        .identifier = pointer.serial,
        .target = pointer.picked->id(),
        .changed = true};
    kiv_core::ops::TouchEvent e{
        .touches = {std::move(touch)}, .claimed = claimed, .timestamp = pointer.last_ms, .phase = phase};
    post(1, EventKind::Touch, kiv_core::ops::payload::Touch{std::move(e)});
}

void Input::pan_move(const Pointer& pointer, Point translation) {
    auto surface = m_surface.lock();
    auto* animator = surface ? surface->gesture_animator() : nullptr;
    if (!animator || !pointer.pan_view) return;
    animator->pan_moved(pointer.pan_view->id(), float(translation.x), float(translation.y));
    surface->write_gesture_values();
}

void Input::pan_end(const Pointer& pointer, bool write_first) {
    if (!pointer.pan_view) return;
    if (write_first)
        if (auto surface = m_surface.lock()) surface->write_gesture_values();
    if (!listens(*pointer.pan_view, EventKind::PanEnd)) return;
    Point t{pointer.last.x - pointer.start.x, pointer.last.y - pointer.start.y};
    post(pointer.pan_view->id(), EventKind::PanEnd, kiv_core::ops::payload::Pan{pan_report(pointer, t)});
}

bool Press::listens(EventKind kind) const {
    if (link_listeners) return link_listeners->has(kind);
    return detail::listens(*view, kind);
}

void Input::set_state_bit(KivView& view, uint16_t bit, bool on) {
    auto& bits = view.state().state_bits;
    if (bool(bits & bit) == on) return;
    bits = on ? uint16_t(bits | bit) : uint16_t(bits & ~bit);
    if (auto s = m_surface.lock(); s && s->has_engine()) s->set_states(view.id(), bits);
}

void Input::release_pressed(Pointer& pointer) {
    auto views = std::exchange(pointer.pressed_views, {});
    for (const auto& v : views) set_state_bit(*v, state_bit::PRESSED, false);
}

void Input::down(uint32_t click_count, uint32_t flags, Point p, double ms) {
    // A press that never saw its release (the window lost the button) ends as cancelled.
    if (auto old = std::exchange(m_pointer, std::nullopt)) finish(std::move(*old), true);
    const bool shift = (flags & modifier::SHIFT) != 0;
    auto hit = pick(p);
    if (!hit) {
        clear_selection();
        return;
    }
    auto surface = m_surface.lock();

    // What the press selects in: a selectable text on its own, else the selectable area around the
    // picked view.
    std::shared_ptr<KivView> selection;
    bool in_area = false;
    if (!hit->native) {
        if (text::selectable_text(*hit->view)) {
            selection = KivView::shared(hit->view);
        } else if (auto* area = selection::area_of(*hit->view)) {
            selection = KivView::shared(area);
            in_area = true;
        }
    }

    m_responder_blocks_native = false;
    take_momentum_target();

    Pointer pointer{.serial = 0, .start = p, .last = p, .last_ms = ms};
    pointer.picked = KivView::shared(hit->view);
    const auto views = chain(*hit->view);

    // A press on a scroll bar's thumb drags the thumb and nothing else.
    if (!hit->native)
        for (KivView* v : views) {
            Point q = local(*v, p);
            if (!scroll::grabs_thumb(*v, float(q.x), float(q.y))) continue;
            pointer.serial = ++m_pointer_serial;
            pointer.mode = PointerMode::Thumb;
            pointer.thumb_view = KivView::shared(v);
            pointer.grab = p;
            pointer.touch_targets.clear();
            pointer.record(ms, p);
            scroll::thumb_begin(surface.get(), *v);
            m_pointer = std::move(pointer);
            return;
        }

    for (KivView* v : views) {
        if (listens(*v, EventKind::Touch)) pointer.touch_targets.push_back(v->id());
        if (state_mask(*v) & state_bit::PRESSED) pointer.pressed_views.push_back(KivView::shared(v));
        if (hit->native || selection) continue;
        auto values = gesture_values(*v);
        PanCandidate candidate{KivView::shared(v), values.pan_x.has_value(), values.pan_y.has_value()};
        if (!candidate.horizontal && !candidate.vertical &&
            (listens(*v, EventKind::PanStart) || listens(*v, EventKind::PanEnd)))
            candidate.horizontal = candidate.vertical = true;
        if (candidate.horizontal || candidate.vertical) pointer.candidates.push_back(std::move(candidate));
        // The innermost view with a pan activation rule guards the pans up to and including its own.
        if (!pointer.gate.armed() && v->state().props->pan_activation)
            pointer.gate.arm(*v->state().props->pan_activation, v->id(), pointer.candidates.size());
    }

    // A press stops a scroll view's programmatic scrolling where it is.
    bool interrupted = false;
    for (KivView* v : views) {
        const auto* state = v->state().parts().scroll.get();
        if (!state || state->phase.kind != scroll::Phase::Kind::Animating ||
            !state->phase.animation.scroll_end)
            continue;
        scroll::interrupt(surface.get(), *v);
        scroll::emit(surface.get(), *v, EventKind::ScrollEnd);
        interrupted = true;
    }

    std::optional<Press> press;
    if (!interrupted && (!hit->native || takes_field_press(*hit->view))) {
        ++m_press_sequence;
        Press found{.sequence = m_press_sequence,
                    .click_count = std::max(click_count, 1u),
                    .modifiers = modifiers_of(flags)};
        // A press on a field is its input's own; a pressable link inside the picked text takes the
        // press itself.
        Point q = local(*hit->view, p);
        if (hit->native) {
            found.view = hit->view;
            found.node = hit->view->id();
        } else if (auto link = text::link_at(*hit->view, q.x, q.y)) {
            kiv_core::mount::EventSet mask{link->listeners};
            if (kiv_core::input::has_press(mask)) {
                found.view = hit->view;
                found.node = link->node;
                found.link_listeners = mask;
            }
        }
        if (!found.view)
            for (KivView* v : views) {
                if (!listens_to_press(*v) || v->state().props->accessibility.state.disabled) continue;
                found.view = v;
                found.node = v->id();
                break;
            }
        if (found.view) {
            found.view_ref = KivView::shared(found.view);
            press = std::move(found);
        }
    }

    if (selection && in_area) {
        text::clear(m_selected);
        if (surface) m_area.down(*surface, *selection, std::max(click_count, 1u), shift, press.has_value(), p);
    } else if (selection) {
        if (surface) m_area.clear(*surface);
        Point q = local(*selection, p);
        text::selection_down(m_selected, selection, std::max(click_count, 1u), shift, press.has_value(), q.x, q.y);
    } else {
        clear_selection();
    }
    if (selection) {
        pointer.selection_target = selection;
        pointer.selection_area = in_area;
        pointer.mode = PointerMode::Selecting;
    }

    pointer.serial = ++m_pointer_serial;
    pointer.record(ms, p);
    if (!pointer.touch_targets.empty()) report(kiv_core::ops::TouchPhase::Start, pointer);
    for (const auto& v : pointer.pressed_views) set_state_bit(*v, state_bit::PRESSED, true);

    if (press) {
        press->pressed_in = true;
        if (press->listens(EventKind::PressDown)) press_event(*press, EventKind::PressDown, p);
        if (press->listens(EventKind::LongPress)) {
            double delay = press->view->state().props->delay_long_press.value_or(LONG_PRESS_MS);
            if (!(delay > 0)) delay = 0;
            if (surface) {
                std::weak_ptr<Input> self = weak_from_this();
                uint64_t sequence = press->sequence;
                surface->post_after(std::floor(delay), [self, sequence] {
                    if (auto input = self.lock()) input->long_press_due(sequence);
                });
            }
        }
    }
    pointer.press = std::move(press);
    m_pointer = std::move(pointer);
}

void Input::long_press_due(uint64_t sequence) {
    if (!m_pointer || !m_pointer->press || m_pointer->press->sequence != sequence) return;
    Press& press = *m_pointer->press;
    if (!press.pressed_in) {
        press.pressed_in = true;
        if (press.listens(EventKind::PressDown)) press_event(press, EventKind::PressDown, m_pointer->last);
    }
    press.long_press_delivered = true;
    press_event(press, EventKind::LongPress, m_pointer->last);
}

void Input::drag(Point p, double ms) {
    auto pointer = std::exchange(m_pointer, std::nullopt);
    if (!pointer) return;
    if (p == pointer->last) {
        m_pointer = std::move(pointer);
        return;
    }
    pointer->last = p;
    pointer->last_ms = ms;
    pointer->record(ms, p);
    bool was_moved = std::exchange(pointer->moved, true);
    double dx = p.x - pointer->start.x, dy = p.y - pointer->start.y;

    // A drag that selects text is not a click.
    if (pointer->mode == PointerMode::Selecting && pointer->selection_target) {
        bool selecting = false;
        if (pointer->selection_area) {
            if (auto s = m_surface.lock()) selecting = m_area.drag(*s, float(dx), float(dy), p);
        } else {
            Point q = local(*pointer->selection_target, p);
            selecting = text::selection_drag(*pointer->selection_target, dx, dy, q.x, q.y);
        }
        if (selecting) {
            pointer->selection_dragged = true;
            cancel_press(*pointer);
        }
    }

    // A pan activation rule is asked at every step until it decides. When it activates, the touch is
    // claimed for its node (a script responder takes the pan from there) and only the candidates up
    // to the guarding view stay.
    const std::optional<uint32_t> claimed = pointer->gate.step(pointer->candidates, float(dx), float(dy));
    if (claimed && pointer->mode == PointerMode::Deciding) pointer->mode = PointerMode::Settled;

    bool touches = !pointer->touch_targets.empty();
    if (touches) report(kiv_core::ops::TouchPhase::Move, *pointer, claimed);
    double dist = std::hypot(dx, dy);
    // Beyond the decision distance it is settled whether a view pans with the drag; the answer is
    // final for this press. With touch listeners the decision waits for a second step, so that a
    // script responder can claim the touch first. While a gate still waits, only the views up to the
    // guarding one may pan, and the decision is asked again at the next step.
    if (pointer->mode == PointerMode::Deciding && dist > PAN_DECISION && (!touches || was_moved)) {
        size_t eligible = pointer->candidates.size();
        if (pointer->gate.armed())
            eligible = std::min(eligible, pointer->gate.keep());
        else
            pointer->mode = PointerMode::Settled;
        if (!m_responder_blocks_native)
            for (size_t k = 0; k < eligible; ++k) {
                const auto& c = pointer->candidates[k];
                if (!((c.horizontal && std::abs(dx) > std::abs(dy)) || (c.vertical && std::abs(dx) <= std::abs(dy))))
                    continue;
                pointer->gate.disarm();
                pointer->pan_view = c.view;
                pointer->mode = PointerMode::Panning;
                // The pan takes its bound values from where they are now, even mid-animation.
                if (auto surface = m_surface.lock())
                    if (auto* animator = surface->gesture_animator()) animator->pan_began(c.view->id());
                if (listens(*c.view, EventKind::PanStart))
                    post(c.view->id(), EventKind::PanStart, kiv_core::ops::payload::Pan{pan_report(*pointer, {})});
                break;
            }
    }
    if (dist > PRESS_DRAG_LIMIT || pointer->mode == PointerMode::Panning) {
        cancel_press(*pointer);
        release_pressed(*pointer);
    }
    if (pointer->mode == PointerMode::Panning) pan_move(*pointer, {dx, dy});
    if (pointer->mode == PointerMode::Thumb && pointer->thumb_view)
        scroll::thumb_move(m_surface.lock().get(), *pointer->thumb_view, float(p.x - pointer->grab.x),
                           float(p.y - pointer->grab.y));
    m_pointer = std::move(pointer);
}

void Input::cancel_press(Pointer& pointer) {
    auto press = std::exchange(pointer.press, std::nullopt);
    if (press && press->pressed_in && press->listens(EventKind::PressUp))
        press_event(*press, EventKind::PressUp, pointer.last);
}

void Input::up(Point p, double ms) {
    auto pointer = std::exchange(m_pointer, std::nullopt);
    if (!pointer) return;
    pointer->last = p;
    pointer->last_ms = ms;
    pointer->record(ms, p);
    finish(std::move(*pointer), false);
}

void Input::finish(Pointer pointer, bool cancelled) {
    if (!pointer.touch_targets.empty())
        report(cancelled ? kiv_core::ops::TouchPhase::Cancel : kiv_core::ops::TouchPhase::End, pointer);
    release_pressed(pointer);
    switch (std::exchange(pointer.mode, PointerMode::Settled)) {
    case PointerMode::Panning:
        pan_move(pointer, {pointer.last.x - pointer.start.x, pointer.last.y - pointer.start.y});
        pan_end(pointer, true);
        return;
    case PointerMode::Thumb:
        if (pointer.thumb_view) scroll::thumb_end(m_surface.lock().get(), *pointer.thumb_view);
        return;
    case PointerMode::Selecting: {
        const bool area_dragged = pointer.selection_area && m_area.take_dragged();
        if (std::exchange(pointer.selection_dragged, false) || area_dragged) cancel_press(pointer);
        break;
    }
    default: break;
    }
    auto press = std::exchange(pointer.press, std::nullopt);
    if (!press) return;
    bool press_out = press->listens(EventKind::PressUp);
    if (cancelled) {
        if (press->pressed_in && press_out) press_event(*press, EventKind::PressUp, pointer.last);
        return;
    }
    if (!press->pressed_in) return;
    Point q = local(*press->view, pointer.last);
    auto s = slop_of(*press->view);
    auto f = press->view->frame();
    bool outside = q.x < -RELEASE_SLOP - s[3] || q.y < -RELEASE_SLOP - s[0] ||
                   q.x > f.width + s[1] + RELEASE_SLOP || q.y > f.height + s[2] + RELEASE_SLOP;
    if (press_out) press_event(*press, EventKind::PressUp, pointer.last);
    if (outside || press->long_press_delivered || !press->listens(EventKind::Press)) return;
    press_event(*press, EventKind::Press, pointer.last);
}

void Input::press_event(const Press& press, EventKind kind, Point p) {
    if (kiv_core::log::enabled(kiv_core::log::Level::Debug))
        kiv_core::log::write(
            kiv_core::log::Level::Debug, "kiv::input",
            std::string(kiv_core::ops::prop_name(kind)) + " on " + std::to_string(press.node));
    kiv_core::ops::PressEvent e{.position = page(local(*press.view, p)),
                                .page_position = page(p),
                                .modifiers = press.modifiers,
                                .click_count = press.click_count};
    post(press.node, kind, kiv_core::ops::payload::Press{e});
}

}  // namespace kiv_platform_macos::input
