// Overlays and lifted views: their records and lists, hints, tooltips, watches and dismissal.

#include "kiv-core/core/overlays/overlays.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/layout/detached.h"
#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/core/overlays/overlay_scope.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/element/task/executor.h"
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

void queue_reason(Core& core, Key key, ops::EventKind kind, HintReason reason) {
    static constexpr std::string_view NAMES[] = {"pointer", "focus", "escape"};
    const Node& n = core.node(key);
    if (!n.listeners.has(kind)) return;
    ops::PayloadFields fields;
    fields.push_back({"reason", ops::PayloadValue::text(std::string(NAMES[static_cast<uint8_t>(reason)]))});
    core.events.push_back(JsEvent{n.id, kind, std::move(fields)});
}

// Applies an op the core makes for a tooltip; false (logged) when it is refused.
bool tooltip_op(Core& core, ops::Op op) {
    if (auto done = core.apply_op(std::move(op)); !done) {
        log::error(overlay::TARGET, "a tooltip is not made: {}", done.error().debug());
        return false;
    }
    return true;
}

ops::Op tooltip_setting(uint32_t id, ops::OverlayProp setting) {
    return ops::op::SetProp{id, std::make_shared<const ops::Prop>(ops::prop::Overlay{std::move(setting)})};
}

// Inserts the content into the tooltip's overlay and records the outcome.
void show_content(Core& core, uint32_t host, uint32_t content, uint32_t overlay_id) {
    auto& tooltips = core.settling.overlays.tooltips;
    if (auto done = core.insert(overlay_id, content, std::nullopt); !done) {
        log::error("js", "a tooltip's element is not shown: {}", done.error().debug());
        tooltips[host] = CoreTooltip{0, 0, overlay_id};
        return;
    }
    tooltips[host] = CoreTooltip{1, content, overlay_id};
    // As its host's tooltip, the overlay no longer stands among the host's children.
    if (auto overlay = core.ids.get(overlay_id)) core.element_child_changed(*overlay);
}

void make_tooltip(Core& core, uint32_t host, uint32_t content) {
    uint32_t id = core.comps().take_id();
    if (!tooltip_op(core, ops::op::Create{id, ops::Tag::Overlay})) return;
    bool made = tooltip_op(core, tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::HintDelay{
                                                  ops::HintDelayValue{0, 500'000'000}}))) &&
                tooltip_op(core, tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::Placement{ops::Placement::Top}))) &&
                tooltip_op(core, tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::Offset{4.0f}))) &&
                tooltip_op(core, tooltip_setting(id, ops::OverlayProp(ops::overlay_prop::Margin{4.0f})));
    if (!made) return;
    if (auto key = core.ids.get(id)) {
        // A tooltip never takes the pointer from its subject: its view takes no input at all,
        // whatever its style says.
        Node& o = core.node(*key);
        if (!o.view_props) o.view_props = std::make_unique<mount::ViewProps>();
        o.view_props->pointer_events = 1;
    }
    if (auto done = core.insert(host, id, std::nullopt); !done) {
        log::error(overlay::TARGET, "a tooltip is not made: {}", done.error().debug());
        (void)core.release(id);
        return;
    }
    show_content(core, host, content, id);
}

// The overlay leaves the lists the overlay phase keeps; the hover watches are worked out again
// when it was a hint with an anchor.
void forget_record(Core& core, Key key) {
    auto& world = core.settling.overlays;
    world.open.erase(std::remove(world.open.begin(), world.open.end(), key), world.open.end());
    std::erase(world.anchored, key);
    std::erase(world.node_anchored, key);
    if (const Node& n = core.node(key); n.root_state && n.root_state->overlay && n.root_state->overlay->hover_count)
        world.hovers_dirty = true;
}

}  // namespace

bool NativeOverlayAnchor::operator==(const NativeOverlayAnchor& o) const {
    if (kind == Kind::None && o.kind == Kind::None) return true;
    return kind == o.kind && (kind != Kind::Node || node == o.node) && rect == o.rect && placement == o.placement;
}

void forget_settled(Core& core, Key key) {
    scrollbars::release(core, key);
    overlay::forget(core, key);
    auto& bars = core.settling.bars.hosts;
    bars.erase(std::remove(bars.begin(), bars.end(), key), bars.end());
    auto& followers = core.settling.followers;
    followers.erase(std::remove(followers.begin(), followers.end(), key), followers.end());
}

void connect_settling(Core& core) {
    core.prop_world.hooks.set_tooltip = [&core](Key key, ops::TooltipValue value) {
        overlay::set_tooltip(core, key, value.kind != 0, value.node);
    };
}

namespace overlay {

OverlayState* state(Core& core, Key key) {
    Node& n = core.node(key);
    return n.root_state ? n.root_state->overlay.get() : nullptr;
}

const OverlayState* state(const Core& core, Key key) {
    const Node& n = core.node(key);
    return n.root_state ? n.root_state->overlay.get() : nullptr;
}

void touched(Core& core, Key key) { core.settling.overlays.changed.push_back(key); }

bool is_hint(const Core& core, Key key) {
    const OverlayState* s = state(core, key);
    return s && s->hint.has_value();
}

void cancel_hint_task(Core& core, OverlayState& s) {
    if (!s.hint_task) return;
    uint64_t task = *std::exchange(s.hint_task, std::nullopt);
    if (core.event_store) core.event_store->hint_tasks.erase(task);
    if (core.component_store) core.component_store->executor->cancel(task);
}

void made(Core& core, Key key) {
    Node& n = core.node(key);
    auto& world = core.settling.overlays;
    if (n.root_state) {
        if (n.root_state->overlay) {
            cancel_hint_task(core, *n.root_state->overlay);
            if (n.root_state->overlay->hover_count) world.hovers_dirty = true;
        }
        n.root_state->overlay = std::make_unique<OverlayState>();
        // Until told otherwise an overlay opens below its anchor, centred on it.
        n.root_state->overlay->placement = 1;
        n.root_state->overlay->align = 1;
    }
    erase_first(world.open, key);
    world.open.push_back(key);
    touched(core, key);
}

void fix_view(Core& core, Key key) {
    Node& n = core.node(key);
    if (n.parent != NO_KEY) core.unlink(key, true);
    n.fixed = true;
    n.root_state = std::make_unique<RootState>();
    if (!n.layout_node) fatal("a view has a layout");
    if (!n.kept_layout_style) n.kept_layout_style = std::make_unique<kiv_layout::Style>(core.layout.style(*n.layout_node));
    core.settling.overlays.fixed_views.push_back(key);
    core.settling.overlays.moved.push_back(key);
    made(core, key);
    core.sync_layout_style(key);
    core.pending_roots.push_back(key);
}

void unfix_view(Core& core, Key key) {
    set_native_anchor(core, key, NativeOverlayAnchor{});
    drop_room(core, key);
    Node& n = core.node(key);
    if (n.root_state && n.root_state->overlay && n.root_state->anchor_host && n.created)
        core.mount.push_back(mount::item::Remove{n.id});
    if (n.parent != NO_KEY) core.unlink(key, true);
    if (!n.layout_node) fatal("a view has a layout");
    if (n.root_state && n.root_state->overlay) forget_record(core, key);
    erase_first(core.settling.overlays.fixed_views, key);
    core.settling.overlays.moved.push_back(key);
    n.fixed = false;
    n.root_state.reset();
    auto& roots = core.pending_roots;
    roots.erase(std::remove(roots.begin(), roots.end(), key), roots.end());
    if (!keeps_layout_style(n.kind)) {
        if (auto saved = std::move(n.kept_layout_style)) core.layout.set_style(*n.layout_node, *saved);
    } else {
        core.sync_layout_style(key);
    }
    core.layout_dirty = true;
}

uint32_t room_node(Core& core, Key key) {
    uint32_t ln = *core.node(key).layout_node;
    if (auto room = core.layout.parent(ln)) return *room;
    return core.layout.insert(overlay_root_style(0, 0), std::nullopt, {ln});
}

void drop_room(Core& core, Key key) {
    const Node& n = core.node(key);
    if (!n.layout_node || (n.kind != NodeKind::Overlay && !n.fixed)) return;
    // Overlays and fixed views are never laid out in their parent: a layout parent is their room.
    if (auto room = core.layout.parent(*n.layout_node)) core.layout.remove(*room);
}

void forget(Core& core, Key key) {
    drop_room(core, key);
    auto& o = core.settling.overlays;
    forget_record(core, key);
    o.fixed_views.erase(std::remove(o.fixed_views.begin(), o.fixed_views.end(), key), o.fixed_views.end());
    if (OverlayState* s = state(core, key)) cancel_hint_task(core, *s);
    uint32_t id = core.node(key).id;
    if (auto it = o.tooltips.find(id); it != o.tooltips.end()) {
        // The tooltip goes with its host; its content stays alive, detached.
        CoreTooltip record = it->second;
        o.tooltips.erase(it);
        if (record.state == 1 && record.content != record.overlay) detach_tooltip_content(core, record.content);
        if (record.overlay != id && core.ids.contains(record.overlay)) (void)core.release(record.overlay);
    }
}

std::optional<Key> hint_anchor(const Core& core, Key key) { return hint_anchor(core.overlay_view(), key); }

void hint_changed(Core& core, Key key, bool shown, HintReason reason) {
    queue_reason(core, key, shown ? ops::EventKind::Show : ops::EventKind::Dismiss, reason);
}

void rewatch(Core& core, const Watched& before, const Watched& after, uint8_t bit) {
    // Both lists are sorted: a list of a thousand hints' anchors is looked through in log time.
    auto holds = [](const Watched& list, const std::pair<Key, uint32_t>& entry) {
        return std::binary_search(list.begin(), list.end(), entry);
    };
    auto touched = [&](Key k) {
        core.mark(k, dirty::LISTENERS);
        // A watched part of a text's run is reported through its text.
        if (core.node(k).in_text_block) {
            Key t = k;
            while (core.node(t).in_text_block && core.node(t).parent != NO_KEY) t = core.node(t).parent;
            if (core.node(t).kind == NodeKind::Text) core.mark(t, dirty::TEXT_LAYOUT);
        }
    };
    for (const auto& entry : before) {
        if (holds(after, entry)) continue;
        if (!core.contains(entry.first) || core.node(entry.first).id != entry.second) continue;
        Node& n = core.node(entry.first);
        if (!(n.extras().watchers & bit)) continue;
        n.extras_mut().watchers &= static_cast<uint8_t>(~bit);
        touched(entry.first);
    }
    for (const auto& entry : after) {
        if (holds(before, entry)) continue;
        Node& n = core.node(entry.first);
        if (n.extras().watchers & bit) continue;
        n.extras_mut().watchers |= bit;
        touched(entry.first);
    }
}

NativeOverlayAnchor native_anchor(const OverlayState& s) {
    NativeOverlayAnchor a;
    a.kind = static_cast<NativeOverlayAnchor::Kind>(s.native_kind);
    a.node = s.native_node;
    a.rect = s.native_rect;
    a.placement = s.native_placement;
    return a;
}

void set_native_anchor(Core& core, Key key, const NativeOverlayAnchor& anchor) {
    set_native_anchor(core.overlay_scope(), key, anchor);
}

void set_tooltip(Core& core, Key key, bool has, uint32_t content) {
    uint32_t host = core.node(key).id;
    auto& tooltips = core.settling.overlays.tooltips;
    auto it = tooltips.find(host);
    if (it == tooltips.end()) {
        if (has) make_tooltip(core, host, content);
        return;
    }
    CoreTooltip record = it->second;
    if (record.content == record.overlay && record.state == 1) {
        // The tooltip's element is its own overlay.
        if (has && content == record.overlay) return;
        tooltips.erase(it);
        detach_tooltip_content(core, record.overlay);
        if (has) make_tooltip(core, host, content);
        return;
    }
    if (!has) {
        tooltips.erase(it);
        if (record.state == 1) detach_tooltip_content(core, record.content);
        if (core.ids.contains(record.overlay)) (void)core.release(record.overlay);
        return;
    }
    if (record.state == 1 && record.content == content) return;
    if (record.state == 1)
        if (auto old = core.ids.get(record.content); old && core.node(*old).parent != NO_KEY) core.detach(*old);
    show_content(core, host, content, record.overlay);
}

void detach_tooltip_content(Core& core, uint32_t content) {
    auto key = core.ids.get(content);
    if (!key || core.node(*key).parent == NO_KEY) return;
    const Node& n = core.node(*key);
    bool has_bar = (n.scroll && n.scroll->bar) || (n.input && n.input->bar);
    if (has_bar) {
        scrollbars::release(core, *key);
        core.pending_scrollbars.push_back(*key);
    }
    core.unlink(*key, true);
}

std::optional<uint32_t> last_native_in(const Core& core, Key key) {
    const Node& n = core.node(key);
    if (n.kind == NodeKind::Overlay || n.fixed || !n.created) return std::nullopt;
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        if (auto found = last_native_in(core, *it)) return found;
    return n.id;
}

void press_outside(Core& core, const std::vector<uint32_t>& pressed, float x, float y) {
    std::vector<Key> open = core.settling.overlays.open;
    for (Key k : open) {
        if (!core.contains(k)) continue;
        const Node& o = core.node(k);
        const OverlayState* s = state(core, k);
        if (!s || !o.root_state->anchor_host || !o.listeners.has(ops::EventKind::PressOutside)) continue;
        bool inside = false;
        for (uint32_t id : pressed) {
            if (id == o.id || ((s->anchor_kind == 1 || s->anchor_kind == 4 || s->anchor_kind == 5) && id == s->anchor_node)) {
                inside = true;
                break;
            }
            // A press inside an overlay opened from within this one is inside it too.
            auto pk = core.ids.get(id);
            if (!pk) continue;
            const Node& p = core.node(*pk);
            if (p.kind != NodeKind::Overlay && !p.fixed) continue;
            for (Key a = *pk; a != NO_KEY; a = core.node(a).parent)
                if (a == k) {
                    inside = true;
                    break;
                }
            if (inside) break;
        }
        if (inside) continue;
        ops::PayloadFields fields;
        fields.push_back({"pagePosition", ops::PayloadValue::point({geometry::Points(x), geometry::Points(y)})});
        core.events.push_back(JsEvent{o.id, ops::EventKind::PressOutside, std::move(fields)});
    }
}

std::vector<JsEvent> context_menu_presses_outside(Core& core, uint32_t target, float x, float y, uint32_t last) {
    if (last != 0) return {};
    bool listening = false;
    for (Key k : core.settling.overlays.open)
        if (core.contains(k) && state(core, k) && core.node(k).root_state->anchor_host &&
            core.node(k).listeners.has(ops::EventKind::PressOutside))
            listening = true;
    auto key = core.ids.get(target);
    if (!listening || !key) return {};
    std::vector<uint32_t> pressed;
    for (Key k = *key; k != NO_KEY; k = core.node(k).parent) pressed.push_back(core.node(k).id);
    size_t before = core.events.size();
    press_outside(core, pressed, x, y);
    std::vector<JsEvent> out(std::make_move_iterator(core.events.begin() + static_cast<std::ptrdiff_t>(before)),
                             std::make_move_iterator(core.events.end()));
    core.events.resize(before);
    return out;
}

bool cancel(Core& core) {
    const auto& open = core.settling.overlays.open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (!core.contains(*it)) continue;
        const Node& o = core.node(*it);
        if (!state(core, *it) || !o.root_state->anchor_host || !o.listeners.has(ops::EventKind::Cancel)) continue;
        core.events.push_back(JsEvent{o.id, ops::EventKind::Cancel, ops::PayloadFields{}});
        return true;
    }
    return false;
}

void escape(Core& core) {
    std::vector<Key> open = core.settling.overlays.open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (!core.contains(*it)) continue;
        OverlayState* s = state(core, *it);
        const Node& o = core.node(*it);
        if (!s || !o.root_state->anchor_host) continue;
        if (s->hint) {
            overlay::touched(core, *it);
            // Neither the pointer nor focus holds it open any more. Whether the application's own
            // say (`hint_open`) changes is the application's: it hears the dismissal.
            cancel_hint_task(core, *s);
            s->hovered = false;
            s->focused = false;
            s->shown = false;
            hint_changed(core, *it, false, HintReason::Escape);
            return;
        }
        if (o.listeners.has(ops::EventKind::Cancel)) {
            cancel(core);
            return;
        }
    }
}

// --- hints under the pointer ---

void hover_hints(Core& core, uint32_t node, bool entered) {
    auto k = core.ids.get(node);
    if (!k || !core.contains(*k) || !(core.node(*k).extras().watchers & 2)) return;
    for (Key o : overlay_hover(core, core.settling.overlays.open, *k)) {
        OverlayState& s = *state(core, o);
        overlay::touched(core, o);
        if (entered) {
            if (s.hovered || s.hint_task) continue;
            const time::Duration delay{s.hint->seconds, s.hint->nanos};
            auto task = element::task::act_after(core.comps().executor, node, delay,
                                                 element::task::Action::of(actions::ShowHint{core.node(o).id}));
            s.hint_task = task.id();
            // The task runs while it is kept; dropping it cancels the opening.
            core.event_state().hint_tasks.emplace(task.id(), std::move(task));
            continue;
        }
        cancel_hint_task(core, s);
        const bool was_hovered = std::exchange(s.hovered, false);
        // Focus may hold it open. One the application holds open hears the pointer leave all the
        // same: whether it then closes is the application's to say.
        if (was_hovered && !s.shown) hint_changed(core, o, false, HintReason::Pointer);
    }
}

void show_hint(Core& core, uint32_t id) {
    auto k = core.ids.get(id);
    if (!k || !core.contains(*k)) return;
    OverlayState* s = state(core, *k);
    if (!s || !s->hint) return;
    if (s->hint_task) {
        if (core.event_store) core.event_store->hint_tasks.erase(*s->hint_task);
        s->hint_task.reset();
    }
    if (s->hovered) return;
    s->hovered = true;
    overlay::touched(core, *k);
    if (!s->shown) hint_changed(core, *k, true, HintReason::Pointer);
}

void touch_hints(Core& core, const ops::TouchEvent& event) {
    const std::vector<Key> hints = hint_touches(core, core.settling.overlays.open);
    for (Key o : hints) {
        // A text run inside a text has no view of its own: its text's view is what a touch hits.
        Key at = *hint_anchor(core, o);
        while (!core.node(at).created && core.node(at).parent != NO_KEY) at = core.node(at).parent;
        const uint32_t id = core.node(at).id;
        bool touched = false;
        for (const auto& p : event.touches)
            if (p.changed && std::find(p.path.begin(), p.path.end(), id) != p.path.end()) touched = true;
        if (!touched) continue;
        OverlayState& s = *state(core, o);
        overlay::touched(core, o);
        cancel_hint_task(core, s);
        const bool was_open = s.hovered || s.shown;
        s.hovered = false;
        s.shown = false;
        if (was_open) hint_changed(core, o, false, HintReason::Pointer);
    }
}

// Placement over the whole core (overlay_place.h).
ResolvedAnchor resolved_anchor(const Core& core, Key key) { return resolved_anchor(core.overlay_view(), key); }
std::optional<Rect> page_rect(const Core& core, Key key) { return page_rect(core.overlay_view(), key); }
std::optional<HostBounds> host_bounds(const Core& core, uint32_t host) {
    return host_bounds(core.overlay_view(), host);
}
std::optional<std::pair<float, float>> anchored_room(const Core& core, Key key, uint32_t host,
                                                     const HostBounds& bounds) {
    return anchored_room(core.overlay_view(), key, host, bounds);
}
std::pair<float, float> overlay_origin(Core& core, Key key, const Rect& box) {
    return overlay_origin(core.overlay_scope(), key, box);
}
std::optional<Key> framed(const Core& core, Key key) { return framed(core.overlay_view(), key); }
std::optional<FramedBox> framed_box(const Core& core, Key key) { return framed_box(core.overlay_view(), key); }

}  // namespace overlay
}  // namespace kiv_core::core
