// Round phases that carry state down or up the tree: focus-within and the focus hints of open
// overlays, lifting fixed views into the window's layer, and the pointer-events marks.

#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/state.h"
#include "kiv-core/fatal.h"

#include <algorithm>

namespace kiv_core::core::round {

namespace {

using Path = std::vector<std::pair<Key, uint32_t>>;
constexpr uint16_t FOCUS_WITHIN = ::kiv_core::classes::state::FOCUS_WITHIN;

uint8_t class_pointer_byte(const Node& n) {
    const auto* props = n.cls.class_props.get();
    return props && props->extra_u8 ? *props->extra_u8 : 0xFF;
}

bool live_pair(const RoundView& core, Key k, uint32_t id) { return core.contains(k) && core.node(k).id == id; }

void apply_path(const RoundView& core, Path path) {
    FocusPath& focus = core.settling.focus;
    if (path == focus.path) {
        focus.path = std::move(path);
        core.update_focus_visible();
        return;
    }
    auto in = [](const Path& list, const std::pair<Key, uint32_t>& e) {
        return std::find(list.begin(), list.end(), e) != list.end();
    };
    for (const auto& entry : focus.path) {
        if (in(path, entry) || !live_pair(core, entry.first, entry.second)) continue;
        Node& n = core.node(entry.first);
        if (!(n.cls.states & FOCUS_WITHIN)) continue;
        n.cls.states &= static_cast<uint16_t>(~FOCUS_WITHIN);
        core.states_changed(entry.first);
    }
    for (const auto& entry : path) {
        Node& n = core.node(entry.first);
        if (n.cls.states & FOCUS_WITHIN) continue;
        n.cls.states |= FOCUS_WITHIN;
        core.states_changed(entry.first);
    }
    focus.path = std::move(path);
    focus.changed = true;
    focus.watched_change = true;
    core.update_focus_visible();
}

// Which open hint's anchor holds focus, and each hint's focused and shown flags.
void update_focus_hints(const RoundView& core) {
    const std::vector<Key> hints = focus_hints(core, core.settling.overlays.open);
    // Each hint's anchor, worked out once for the walk up the focus path and the flags.
    std::vector<std::optional<Key>> anchors;
    anchors.reserve(hints.size());
    for (Key o : hints) anchors.push_back(overlay::hint_anchor(core, o));
    std::optional<Key> focused_anchor;
    for (const auto& [k, id] : core.settling.focus.path) {
        (void)id;
        if (std::find(anchors.begin(), anchors.end(), std::optional<Key>(k)) != anchors.end()) {
            focused_anchor = k;
            break;
        }
        const Node& n = core.node(k);
        if (n.kind == NodeKind::Overlay || n.fixed) break;
    }
    bool keyboard = !core.class_core.pointer_focus;
    for (size_t i = 0; i < hints.size(); ++i) {
        const Key o = hints[i];
        const std::optional<Key>& anchor = anchors[i];
        OverlayState& s = *overlay::state(core, o);
        if (focused_anchor) {
            bool focused = *anchor == *focused_anchor;
            if (focused == s.focused) continue;
            s.focused = focused;
            overlay::touched(core, o);
            bool shown = focused && keyboard;
            if (s.hovered) {
                s.shown = shown;
            } else if (shown != s.shown) {
                s.shown = shown;
                overlay::hint_changed(core, o, shown, HintReason::Focus);
            }
        } else if (s.focused) {
            s.focused = false;
            overlay::touched(core, o);
            bool was_shown = s.shown;
            s.shown = false;
            if (!s.hovered && was_shown) overlay::hint_changed(core, o, false, HintReason::Focus);
        }
    }
}

}  // namespace

void settle_focus(const RoundView& core) {
    auto& cc = core.class_core;
    FocusPath& focus = core.settling.focus;
    bool refresh = std::exchange(focus.visible_refresh, false);
    std::optional<Path> next;
    if (cc.focus_blurred && !cc.focus_record.set) {
        // Focus left the application's views: the bits stay while an old path is there.
        if (focus.path.empty() && cc.focus_changed) {
            cc.focus_changed = cc.focus_blurred = false;
            next.emplace();
        }
    } else if (cc.focus_changed) {
        cc.focus_changed = cc.focus_blurred = false;
        next.emplace();
        if (cc.focus_record.set && live_pair(core, cc.focus_record.slot, cc.focus_record.id)) {
            for (Key k = cc.focus_record.slot; k != NO_KEY; k = core.node(k).parent)
                next->emplace_back(k, core.node(k).id);
        } else {
            cc.focus_record.set = false;
        }
    }
    if (!next) {
        if (refresh) core.update_focus_visible();
        return;
    }
    focus.keyboard = !cc.pointer_focus;
    apply_path(core, std::move(*next));
    if (!core.settling.overlays.open.empty()) update_focus_hints(core);
}

void place_fixed(const RoundView& core) {
    auto& queue = core.settling.overlays.fixed_queue;
    if (queue.empty()) return;
    std::vector<std::pair<Key, uint32_t>> taken;
    taken.swap(queue);
    for (auto [k, id] : taken) {
        if (!live_pair(core, k, id)) continue;
        const Node& n = core.node(k);
        bool kind_may = n.kind != NodeKind::Screen && n.kind != NodeKind::Modal && n.kind != NodeKind::HeaderItem &&
                        n.kind != NodeKind::InputAccessory && n.kind != NodeKind::Overlay;
        bool lift = n.fixed_wish && kind_may && (n.layout_node || n.kind == NodeKind::Text);
        bool change = lift != n.fixed;
        if (n.parent == NO_KEY) {
            if (change) lift ? overlay::fix_view(core, k) : overlay::unfix_view(core, k);
            continue;
        }
        Key parent = n.parent;
        const auto& siblings = core.node(parent).children;
        auto at = std::find(siblings.begin(), siblings.end(), k);
        if (at == siblings.end()) fatal("child");
        std::optional<uint32_t> next;
        if (at + 1 != siblings.end()) next = core.node(*(at + 1)).id;
        if (!change) continue;
        lift ? overlay::fix_view(core, k) : overlay::unfix_view(core, k);
        // Back between the same siblings.
        (void)core.insert(core.node(parent).id, id, next);
    }
}

void mark_pointer_events(const RoundView& core) {
    auto& queue = core.class_core.pointer_queue;
    if (queue.empty()) return;
    std::vector<Key> taken;
    taken.swap(queue);
    std::vector<Key> roots;
    for (Key k : taken) {
        if (!core.contains(k)) continue;
        std::optional<Key> remembered;
        for (Key a = k; a != NO_KEY; a = core.node(a).parent) {
            uint8_t v = class_pointer_byte(core.node(a));
            if (v == 1)
                remembered = a;
            else if (v != 0xFF && remembered)
                break;
        }
        roots.push_back(remembered.value_or(k));
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    struct Visit {
        Key key;
        uint8_t inherited;
        bool blocked;
    };
    for (Key r : roots) {
        uint8_t inherited = 0xFF;
        for (Key a = core.node(r).parent; a != NO_KEY; a = core.node(a).parent) {
            uint8_t v = class_pointer_byte(core.node(a));
            if (v != 0xFF) {
                inherited = v;
                break;
            }
        }
        core.mark_pointer_auto(r, inherited == 0xFF ? 0 : inherited);
        std::vector<Visit> stack{{r, inherited, false}};
        while (!stack.empty()) {
            Visit v = stack.back();
            stack.pop_back();
            Node& n = core.node(v.key);
            uint8_t own = class_pointer_byte(n);
            uint8_t value = own != 0xFF ? own : v.inherited;
            uint8_t mode = 0;
            bool blocked = v.blocked;
            if (value == 0 || value == 0xFF) {
                mode = 0;
            } else if (value == 1) {
                // An outer `none` already blocks the subtree: an inner one adds nothing.
                mode = n.cls.pointer_auto ? 2 : (v.blocked ? 0 : 1);
                if (!n.cls.pointer_auto) blocked = true;
            } else {
                mode = own != 0xFF ? own : 0;
                if (mode == 1 || mode == 3) blocked = true;
            }
            uint8_t handed = value == 2 || value == 3 ? 0 : value;
            if (mode != n.class_pointer_events) {
                n.class_pointer_events = mode;
                core.mark(v.key, dirty::VIEW_PROPS);
            }
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
                if (core.contains(*it)) stack.push_back({*it, handed, blocked});
        }
    }
}

}  // namespace kiv_core::core::round
