// Two phases of the commit round that keep the root and styled nodes in step with what changed
// around them: the root's key settings (back-press and key-command listening and the merged key
// map) when the key registries or the overlays' Escape and hint interest changed, and the
// environment edges (safe-area insets, keyboard height) that node styles add to their padding and
// margin. Also the style side of those edges: resolving them when a style is applied.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"

#include <algorithm>

namespace kiv_core::core {

void Core::apply_root_key_settings() {
    OverlayWorld& world = settling.overlays;
    // Both settings read the Escape interest; the key command listening also reads the hint
    // interest, so a change of either asks for both.
    const bool interest = std::exchange(world.interest_changed, false);
    bool back_changed = interest;
    bool keys_changed = interest;
    bool back_listeners = false;
    bool key_bindings = false;
    if (component_store && component_store->executor) {
        auto registries = component_store->executor->registry<element::Registries>();
        {
            auto back = registries->back->borrow();
            back_changed = std::exchange(back->changed, false) || back_changed;
            back_listeners = !back->listeners.empty();
        }
        {
            auto keys = registries->keys->borrow();
            keys_changed = std::exchange(keys->changed, false) || keys_changed;
            key_bindings = !keys->keys.empty();
        }
    }
    if (!back_changed && !keys_changed) return;
    events::EventState& ev = event_state();
    if (back_changed) {
        // Escape closes the top overlay through the back press, so an overlay that listens for it
        // needs the root to hear back presses.
        const bool on = back_listeners || world.escape_interest || ev.root_back_press;
        (void)apply_op(ops::op::Listen{ops::ROOT_NODE, ops::EventKind::BackPress, on});
    }
    if (keys_changed) {
        // The merged key map carries the engine's Escape binding while an overlay closes on Escape
        // or a shown hint would be dismissed by it.
        ev.escape_overlay = world.escape_interest || world.hint_interest;
        ops::KeyBindingList map = component_store ? keymap() : ev.app_keymap;
        (void)apply_op(ops::op::SetProp{ops::ROOT_NODE, std::make_shared<const ops::Prop>(ops::prop::Keymap{map})});
        const bool on = key_bindings || ev.root_key_command || world.escape_interest || world.hint_interest;
        (void)apply_op(ops::op::Listen{ops::ROOT_NODE, ops::EventKind::KeyCommand, on});
    }
}

void Core::refresh_env_edges() {
    // The keyboard's change also animates the layout it causes (the next phase).
    if (std::exchange(surroundings.keyboard_changed, false)) {
        cycle.keyboard_changed = true;
        const float ms = surroundings.environment ? surroundings.environment->keyboard_duration : 0.0f;
        cycle.keyboard_animation = ms / 1000.0f;
    }
    if (inset_users.empty()) return;
    std::vector<Key> changed;
    std::vector<uint32_t> kept;
    kept.reserve(inset_users.size());
    for (uint32_t id : inset_users) {
        auto k = key(id);
        if (!k || !node(*k).extras().env_edges) continue;
        kept.push_back(id);
        const EnvEdgeState& state = *node(*k).extras().env_edges;
        const auto& b = state.edges.bytes;
        const std::array<float, 4> padding = env_insets(id, {b[0], b[1], b[2], b[3]});
        const std::array<float, 4> margin = env_insets(id, {b[4], b[5], b[6], b[7]});
        for (size_t i = 0; i < 4; ++i)
            if (padding[i] != state.amounts[i] || margin[i] != state.amounts[4 + i]) {
                changed.push_back(*k);
                break;
            }
    }
    inset_users = std::move(kept);
    // Restyling resolves the edges again and stores what they resolve to now.
    for (Key k : changed)
        if (contains(k)) restyle(k);
}

void Core::apply_env_edges(Key key, const style::EnvEdges& edges, kiv_layout::Style& layout_style) {
    Node& n = node(key);
    auto listed = std::lower_bound(inset_users.begin(), inset_users.end(), n.id);
    const bool is_listed = listed != inset_users.end() && *listed == n.id;
    if (edges.is_empty()) {
        if (n.has_extras()) n.extras_mut().env_edges.reset();
        if (is_listed) inset_users.erase(listed);
    } else {
        const auto& b = edges.bytes;
        const std::array<float, 4> padding = env_insets(n.id, {b[0], b[1], b[2], b[3]});
        const std::array<float, 4> margin = env_insets(n.id, {b[4], b[5], b[6], b[7]});
        auto state = std::make_unique<EnvEdgeState>();
        state->edges = edges;
        for (size_t i = 0; i < 4; ++i) {
            state->amounts[i] = padding[i];
            state->amounts[4 + i] = margin[i];
        }
        n.extras_mut().env_edges = std::move(state);
        if (!is_listed) inset_users.insert(listed, n.id);
    }
    const NodeExtras& extras = n.extras();
    if (!extras.env_insets && !extras.env_edges) return;
    // Sides in the order top, right, bottom, left; only plain lengths grow (a percentage or auto
    // has no amount to add to).
    auto add = [](kiv_layout::Length& side, float amount) {
        if (amount != 0.0f && side.kind == kiv_layout::LengthKind::Points) side.value += amount;
    };
    auto extra = [&](size_t group, size_t side) -> float {
        float amount = 0.0f;
        if (extras.env_insets) {
            const ops::EdgeValues& e = (*extras.env_insets)[group];
            const float values[4] = {e.top, e.right, e.bottom, e.left};
            amount += values[side];
        }
        if (extras.env_edges) amount += extras.env_edges->amounts[group * 4 + side];
        return amount;
    };
    add(layout_style.padding.top, extra(0, 0));
    add(layout_style.padding.right, extra(0, 1));
    add(layout_style.padding.bottom, extra(0, 2));
    add(layout_style.padding.left, extra(0, 3));
    add(layout_style.margin.top, extra(1, 0));
    add(layout_style.margin.right, extra(1, 1));
    add(layout_style.margin.bottom, extra(1, 2));
    add(layout_style.margin.left, extra(1, 3));
}

}  // namespace kiv_core::core
