// Overlays and lifted views: their records and lists, hints, tooltips, watches and dismissal, over
// the overlays' part of the core (overlay_part.h).

#include "kiv-core/core/overlays/overlays.h"

#include "kiv-core/core/layout/detached.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/overlays/overlay_part.h"
#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"

#include <algorithm>

namespace kiv_core::core {

namespace {

template <typename T>
void erase_first(std::vector<T>& list, const T& value) {
    if (auto at = std::find(list.begin(), list.end(), value); at != list.end()) list.erase(at);
}

ops::Op tooltip_setting(uint32_t id, ops::OverlayProp setting) {
    return ops::op::SetProp{id, std::make_shared<const ops::Prop>(ops::prop::Overlay{std::move(setting)})};
}

}  // namespace

OverlayView OverlayPart::view() const {
    return {m_nodes, m_ids, m_layout, m_windows, m_environment.get(), m_root, m_scale, {m_width, m_height}};
}

OverlayScope OverlayPart::scope() const { return {view(), m_nodes, m_layout, m_layout_records, m_mount, m_events}; }

OverlayRoundScope OverlayPart::round_scope() const {
    return {scope(), m_world, m_pending_roots, m_layout_dirty, m_mounting, m_services};
}

void OverlayPart::queue_reason(Key key, ops::EventKind kind, HintReason reason) {
    static constexpr std::string_view NAMES[] = {"pointer", "focus", "escape"};
    const Node& n = node(key);
    if (!n.listeners.has(kind)) return;
    ops::PayloadFields fields;
    fields.push_back({"reason", ops::PayloadValue::text(std::string(NAMES[static_cast<uint8_t>(reason)]))});
    m_events.push_back(JsEvent{n.id, kind, std::move(fields)});
}

// Applies an op the overlays make for a tooltip; false (logged) when it is refused.
bool OverlayPart::tooltip_op(ops::Op op) {
    if (auto done = m_services.apply_op(std::move(op)); !done) {
        log::error(overlay::TARGET, "a tooltip is not made: {}", done.error().debug());
        return false;
    }
    return true;
}

// Inserts the content into the tooltip's overlay and records the outcome.
void OverlayPart::show_content(uint32_t host, uint32_t content, uint32_t overlay_id) {
    auto& tooltips = m_world.tooltips;
    if (auto done = m_services.insert(overlay_id, content, std::nullopt); !done) {
        log::error("js", "a tooltip's element is not shown: {}", done.error().debug());
        tooltips[host] = CoreTooltip{0, 0, overlay_id};
        return;
    }
    tooltips[host] = CoreTooltip{1, content, overlay_id};
    // As its host's tooltip, the overlay no longer stands among the host's children.
    if (auto overlay = m_ids.get(overlay_id)) m_services.element_child_changed(*overlay);
}

void OverlayPart::make_tooltip(uint32_t host, uint32_t content) {
    uint32_t id = m_services.take_id();
    if (!tooltip_op(ops::op::Create{id, ops::Tag::Overlay})) return;
    bool made = tooltip_op(tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::HintDelay{
                                                  ops::HintDelayValue{0, 500'000'000}}))) &&
                tooltip_op(tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::Placement{ops::Placement::Top}))) &&
                tooltip_op(tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::Offset{4.0f}))) &&
                tooltip_op(tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::Margin{4.0f})));
    if (!made) return;
    if (auto key = m_ids.get(id)) {
        // A tooltip never takes the pointer from its subject: its view takes no input at all,
        // whatever its style says.
        Node& o = node(*key);
        if (!o.view_props) o.view_props = std::make_unique<mount::ViewProps>();
        o.view_props->pointer_events = 1;
    }
    if (auto done = m_services.insert(host, id, std::nullopt); !done) {
        log::error(overlay::TARGET, "a tooltip is not made: {}", done.error().debug());
        (void)m_services.release(id);
        return;
    }
    show_content(host, content, id);
}

// The overlay leaves the lists the overlay phase keeps; the hover watches are worked out again
// when it was a hint with an anchor.
void OverlayPart::forget_record(Key key) {
    auto& world = m_world;
    world.open.erase(std::remove(world.open.begin(), world.open.end(), key), world.open.end());
    std::erase(world.anchored, key);
    std::erase(world.node_anchored, key);
    if (const Node& n = node(key);
        n.root_state() && n.root_state()->overlay && n.root_state()->overlay->hover_count)
        world.hovers_dirty = true;
}

bool NativeOverlayAnchor::operator==(const NativeOverlayAnchor& o) const {
    if (kind == Kind::None && o.kind == Kind::None) return true;
    return kind == o.kind && (kind != Kind::Node || node == o.node) && rect == o.rect && placement == o.placement;
}

OverlayState* OverlayPart::state(Key key) {
    Node& n = node(key);
    return n.root_state() ? n.root_state()->overlay.get() : nullptr;
}

const OverlayState* OverlayPart::state(Key key) const {
    const Node& n = node(key);
    return n.root_state() ? n.root_state()->overlay.get() : nullptr;
}

void OverlayPart::touched(Key key) { m_world.changed.push_back(key); }

bool OverlayPart::is_hint(Key key) const {
    const OverlayState* s = state(key);
    return s && s->hint.has_value();
}

void OverlayPart::cancel_hint_task(OverlayState& s) {
    if (!s.hint_task) return;
    uint64_t task = *std::exchange(s.hint_task, std::nullopt);
    m_services.drop_hint_task(task);
}

void OverlayPart::made(Key key) {
    Node& n = node(key);
    auto& world = m_world;
    if (n.root_state()) {
        if (n.root_state()->overlay) {
            cancel_hint_task(*n.root_state()->overlay);
            if (n.root_state()->overlay->hover_count) world.hovers_dirty = true;
        }
        n.root_state()->overlay = std::make_unique<OverlayState>();
        // Until told otherwise an overlay opens below its anchor, centred on it.
        n.root_state()->overlay->placement = 1;
        n.root_state()->overlay->align = 1;
    }
    erase_first(world.open, key);
    world.open.push_back(key);
    touched(key);
}

void OverlayPart::fix_view(Key key) {
    Node& n = node(key);
    if (n.parent != NO_KEY) m_services.unlink(key, true);
    n.fixed = true;
    n.make_root_state();
    if (!n.layout_node) fatal("a view has a layout");
    if (!n.extras().kept_layout_style)
        n.extras_mut().kept_layout_style =
            std::make_unique<kiv_layout::Style>(m_layout.style(*n.layout_node));
    m_world.fixed_views.push_back(key);
    m_world.note_moved(key);
    made(key);
    m_services.sync_layout_style(key);
    m_pending_roots.push_back(key);
}

void OverlayPart::unfix_view(Key key) {
    set_native_anchor(key, NativeOverlayAnchor{});
    drop_room(key);
    Node& n = node(key);
    if (n.root_state() && n.root_state()->overlay && n.root_state()->anchor_host && n.created)
        m_mount.push_back(mount::item::Remove{n.id});
    if (n.parent != NO_KEY) m_services.unlink(key, true);
    if (!n.layout_node) fatal("a view has a layout");
    if (n.root_state() && n.root_state()->overlay) forget_record(key);
    erase_first(m_world.fixed_views, key);
    m_world.note_moved(key);
    n.fixed = false;
    n.drop_root_state();
    auto& roots = m_pending_roots;
    roots.erase(std::remove(roots.begin(), roots.end(), key), roots.end());
    if (!keeps_layout_style(n.kind)) {
        if (n.extras().kept_layout_style) {
            std::unique_ptr<kiv_layout::Style> saved = std::move(n.extras_mut().kept_layout_style);
            m_layout.set_style(*n.layout_node, *saved);
        }
    } else {
        m_services.sync_layout_style(key);
    }
    m_layout_dirty = true;
}

uint32_t OverlayPart::room_node(Key key) {
    uint32_t ln = *node(key).layout_node;
    if (auto room = m_layout.parent(ln)) return *room;
    return m_layout.insert(overlay_root_style(0, 0), std::nullopt, {ln});
}

void OverlayPart::drop_room(Key key) {
    const Node& n = node(key);
    if (!n.layout_node || (n.kind != NodeKind::Overlay && !n.fixed)) return;
    // Overlays and fixed views are never laid out in their parent: a layout parent is their room.
    if (auto room = m_layout.parent(*n.layout_node)) m_layout.remove(*room);
}

void OverlayPart::forget(Key key) {
    drop_room(key);
    auto& o = m_world;
    forget_record(key);
    o.fixed_views.erase(std::remove(o.fixed_views.begin(), o.fixed_views.end(), key), o.fixed_views.end());
    if (OverlayState* s = state(key)) cancel_hint_task(*s);
    uint32_t id = node(key).id;
    if (auto it = o.tooltips.find(id); it != o.tooltips.end()) {
        // The tooltip goes with its host; its content stays alive, detached.
        CoreTooltip record = it->second;
        o.tooltips.erase(it);
        if (record.state == 1 && record.content != record.overlay) detach_tooltip_content(record.content);
        if (record.overlay != id && m_ids.contains(record.overlay)) (void)m_services.release(record.overlay);
    }
}

std::optional<Key> OverlayPart::hint_anchor(Key key) const { return overlay::hint_anchor(view(), key); }

void OverlayPart::hint_changed(Key key, bool shown, HintReason reason) {
    queue_reason(key, shown ? ops::EventKind::Show : ops::EventKind::Dismiss, reason);
}

void OverlayPart::rewatch(const Watched& before, const Watched& after, uint8_t bit) {
    // Both lists are sorted: a list of a thousand hints' anchors is looked through in log time.
    auto holds = [](const Watched& list, const std::pair<Key, uint32_t>& entry) {
        return std::binary_search(list.begin(), list.end(), entry);
    };
    auto touched = [&](Key k) {
        mark(k, dirty::LISTENERS);
        // A watched part of a text's run is reported through its text.
        if (node(k).in_text_block) {
            Key t = k;
            while (node(t).in_text_block && node(t).parent != NO_KEY) t = node(t).parent;
            if (node(t).kind == NodeKind::Text) mark(t, dirty::TEXT_LAYOUT);
        }
    };
    for (const auto& entry : before) {
        if (holds(after, entry)) continue;
        if (!contains(entry.first) || node(entry.first).id != entry.second) continue;
        Node& n = node(entry.first);
        if (!(n.extras().watchers & bit)) continue;
        n.extras_mut().watchers &= static_cast<uint8_t>(~bit);
        touched(entry.first);
    }
    for (const auto& entry : after) {
        if (holds(before, entry)) continue;
        Node& n = node(entry.first);
        if (n.extras().watchers & bit) continue;
        n.extras_mut().watchers |= bit;
        touched(entry.first);
    }
}

namespace overlay {

NativeOverlayAnchor native_anchor(const OverlayState& s) {
    NativeOverlayAnchor a;
    a.kind = static_cast<NativeOverlayAnchor::Kind>(s.native_kind);
    a.node = s.native_node;
    a.rect = s.native_rect;
    a.placement = s.native_placement;
    return a;
}

}  // namespace overlay

void OverlayPart::set_native_anchor(Key key, const NativeOverlayAnchor& anchor) {
    overlay::set_native_anchor(scope(), key, anchor);
}

void OverlayPart::set_tooltip(Key key, bool has, uint32_t content) {
    uint32_t host = node(key).id;
    auto& tooltips = m_world.tooltips;
    auto it = tooltips.find(host);
    if (it == tooltips.end()) {
        if (has) make_tooltip(host, content);
        return;
    }
    CoreTooltip record = it->second;
    if (record.content == record.overlay && record.state == 1) {
        // The tooltip's element is its own overlay.
        if (has && content == record.overlay) return;
        tooltips.erase(it);
        detach_tooltip_content(record.overlay);
        if (has) make_tooltip(host, content);
        return;
    }
    if (!has) {
        tooltips.erase(it);
        if (record.state == 1) detach_tooltip_content(record.content);
        if (m_ids.contains(record.overlay)) (void)m_services.release(record.overlay);
        return;
    }
    if (record.state == 1 && record.content == content) return;
    if (record.state == 1)
        if (auto old = m_ids.get(record.content); old && node(*old).parent != NO_KEY) m_services.detach(*old);
    show_content(host, content, record.overlay);
}

void OverlayPart::detach_tooltip_content(uint32_t content) {
    auto key = m_ids.get(content);
    if (!key || node(*key).parent == NO_KEY) return;
    const Node& n = node(*key);
    bool has_bar = (n.scroll() && n.scroll()->bar) || (n.input() && n.input()->bar);
    if (has_bar) {
        m_services.release_bar(*key);
        m_pending_scrollbars.push_back(*key);
    }
    m_services.unlink(*key, true);
}

std::optional<uint32_t> OverlayPart::last_native_in(Key key) const {
    const Node& n = node(key);
    if (n.kind == NodeKind::Overlay || n.fixed || !n.created) return std::nullopt;
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        if (auto found = last_native_in(*it)) return found;
    return n.id;
}

void OverlayPart::press_outside(const std::vector<uint32_t>& pressed, float x, float y) {
    std::vector<Key> open = m_world.open;
    for (Key k : open) {
        if (!contains(k)) continue;
        const Node& o = node(k);
        const OverlayState* s = state(k);
        if (!s || !o.root_state()->anchor_host || !o.listeners.has(ops::EventKind::PressOutside)) continue;
        bool inside = false;
        for (uint32_t id : pressed) {
            if (id == o.id || ((s->anchor_kind == 1 || s->anchor_kind == 4 || s->anchor_kind == 5) && id == s->anchor_node)) {
                inside = true;
                break;
            }
            // A press inside an overlay opened from within this one is inside it too.
            auto pk = m_ids.get(id);
            if (!pk) continue;
            const Node& p = node(*pk);
            if (p.kind != NodeKind::Overlay && !p.fixed) continue;
            for (Key a = *pk; a != NO_KEY; a = node(a).parent)
                if (a == k) {
                    inside = true;
                    break;
                }
            if (inside) break;
        }
        if (inside) continue;
        ops::PayloadFields fields;
        fields.push_back({"pagePosition", ops::PayloadValue::point({geometry::Points(x), geometry::Points(y)})});
        m_events.push_back(JsEvent{o.id, ops::EventKind::PressOutside, std::move(fields)});
    }
}

std::vector<JsEvent> OverlayPart::context_menu_presses_outside(uint32_t target, float x, float y, uint32_t last) {
    if (last != 0) return {};
    bool listening = false;
    for (Key k : m_world.open)
        if (contains(k) && state(k) && node(k).root_state()->anchor_host &&
            node(k).listeners.has(ops::EventKind::PressOutside))
            listening = true;
    auto key = m_ids.get(target);
    if (!listening || !key) return {};
    std::vector<uint32_t> pressed;
    for (Key k = *key; k != NO_KEY; k = node(k).parent) pressed.push_back(node(k).id);
    size_t before = m_events.size();
    press_outside(pressed, x, y);
    std::vector<JsEvent> out(std::make_move_iterator(m_events.begin() + static_cast<std::ptrdiff_t>(before)),
                             std::make_move_iterator(m_events.end()));
    m_events.resize(before);
    return out;
}

bool OverlayPart::cancel() {
    const auto& open = m_world.open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (!contains(*it)) continue;
        const Node& o = node(*it);
        if (!state(*it) || !o.root_state()->anchor_host || !o.listeners.has(ops::EventKind::Cancel)) continue;
        m_events.push_back(JsEvent{o.id, ops::EventKind::Cancel, ops::PayloadFields{}});
        return true;
    }
    return false;
}

void OverlayPart::escape() {
    std::vector<Key> open = m_world.open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (!contains(*it)) continue;
        OverlayState* s = state(*it);
        const Node& o = node(*it);
        if (!s || !o.root_state()->anchor_host) continue;
        if (s->hint) {
            touched(*it);
            // Neither the pointer nor focus holds it open any more. Whether the application's own
            // say (`hint_open`) changes is the application's: it hears the dismissal.
            cancel_hint_task(*s);
            s->hovered = false;
            s->focused = false;
            s->shown = false;
            hint_changed(*it, false, HintReason::Escape);
            return;
        }
        if (o.listeners.has(ops::EventKind::Cancel)) {
            cancel();
            return;
        }
    }
}

// --- hints under the pointer ---

void OverlayPart::hover_hints(uint32_t node, bool entered) {
    auto k = m_ids.get(node);
    if (!k || !contains(*k) || !(this->node(*k).extras().watchers & 2)) return;
    for (Key o : m_services.overlay_hover(m_world.open, *k)) {
        OverlayState& s = *state(o);
        touched(o);
        if (entered) {
            if (s.hovered || s.hint_task) continue;
            const time::Duration delay{s.hint->seconds, s.hint->nanos};
            // The task runs while it is kept; dropping it cancels the opening.
            s.hint_task = m_services.start_hint_task(node, delay, this->node(o).id);
            continue;
        }
        cancel_hint_task(s);
        const bool was_hovered = std::exchange(s.hovered, false);
        // Focus may hold it open. One the application holds open hears the pointer leave all the
        // same: whether it then closes is the application's to say.
        if (was_hovered && !s.shown) hint_changed(o, false, HintReason::Pointer);
    }
}

void OverlayPart::show_hint(uint32_t id) {
    auto k = m_ids.get(id);
    if (!k || !contains(*k)) return;
    OverlayState* s = state(*k);
    if (!s || !s->hint) return;
    if (s->hint_task) {
        m_services.forget_hint_task(*s->hint_task);
        s->hint_task.reset();
    }
    if (s->hovered) return;
    s->hovered = true;
    touched(*k);
    if (!s->shown) hint_changed(*k, true, HintReason::Pointer);
}

void OverlayPart::touch_hints(const ops::TouchEvent& event) {
    const std::vector<Key> hints = m_services.hint_touches(m_world.open);
    for (Key o : hints) {
        // A text run inside a text has no view of its own: its text's view is what a touch hits.
        Key at = *hint_anchor(o);
        while (!node(at).created && node(at).parent != NO_KEY) at = node(at).parent;
        const uint32_t id = node(at).id;
        bool touched = false;
        for (const auto& p : event.touches)
            if (p.changed && std::find(p.path.begin(), p.path.end(), id) != p.path.end()) touched = true;
        if (!touched) continue;
        OverlayState& s = *state(o);
        this->touched(o);
        cancel_hint_task(s);
        const bool was_open = s.hovered || s.shown;
        s.hovered = false;
        s.shown = false;
        if (was_open) hint_changed(o, false, HintReason::Pointer);
    }
}

}  // namespace kiv_core::core
