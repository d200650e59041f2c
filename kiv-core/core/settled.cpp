// The passes the commit runs once over the settled tree after its last round: scroll requests,
// layout transitions, shader inputs, the native views that precede overlays, and the tree order.

#include "kiv-core/core/core.h"
#include "kiv-core/core/list_state.h"
#include "kiv-core/core/list_update.h"
#include "kiv-core/core/overlays.h"
#include "kiv-core/core/queries.h"
#include "kiv-core/core/round_phases.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core::round {

namespace {

// Frames compare by the total order of floats, so that NaN frames sort consistently.
bool float_less(float a, float b) {
    auto key = [](float f) {
        auto bits = std::bit_cast<int32_t>(f);
        return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
    };
    return key(a) < key(b);
}

uint8_t role_of(const Node& n) {
    return n.view_props ? static_cast<uint8_t>(n.view_props->accessibility.role) : 0;
}

}  // namespace

void list_scrolls(Core& core) {
    auto& pending = core.settling.settled.pending_scrolls;
    if (pending.empty()) return;
    std::vector<Key> taken;
    taken.swap(pending);
    for (Key k : taken) {
        if (!core.contains(k)) continue;
        Node& n = core.node(k);
        if (!n.scroll) continue;
        ScrollState& s = *n.scroll;
        uint8_t mode = std::exchange(s.request_mode, uint8_t{255});
        if (mode == 255) continue;
        auto axis = [&](float v) { return s.horizontal ? std::pair(v, 0.0f) : std::pair(0.0f, v); };
        // Each scroll sent is numbered, so that the offsets the platform reports can be matched
        // against what is still on its way (the list's own model for a list).
        if (mode == 0 || mode == 1) {
            if (n.list)
                n.list->model->issue_scroll_to(s.request_offset);
            else
                parent_viewport::issue(s, 1, s.request_offset);
            auto [x, y] = axis(s.request_offset);
            core.mount.push_back(mount::item::Command{ops::Command(ops::command::ScrollTo{x, y, mode == 1}), n.id});
        }
        if (s.request_delta == 0.0f) continue;
        if (n.list)
            n.list->model->issue_scroll_by(s.request_delta);
        else
            parent_viewport::issue(s, 0, s.request_delta);
        auto [dx, dy] = axis(s.request_delta);
        mount::MountItem by = mount::item::ScrollBy{n.id, dx, dy};
        // Scrolling back must not reach past content the platform has not heard of yet: it goes
        // just before the view's content size of this batch.
        auto at = core.mount.end();
        if (s.request_delta < 0.0f && s.content_item && s.content_item->first == core.batches &&
            s.content_item->second < core.mount.size()) {
            at = std::find_if(core.mount.begin() + static_cast<std::ptrdiff_t>(s.content_item->second),
                              core.mount.end(), [&](const mount::MountItem& item) {
                                  auto* c = std::get_if<mount::item::ScrollContent>(&item);
                                  return c && c->id == n.id;
                              });
        }
        core.mount.insert(at, std::move(by));
    }
}

void layout_transitions(Core& core) {
    auto& settled = core.settling.settled;
    if (settled.transitions.empty()) {
        settled.framed.clear();
        return;
    }
    std::vector<PendingTransition> pending = std::exchange(settled.transitions, {});
    std::vector<Key> framed = std::exchange(settled.framed, {});
    // A layout animation of the whole batch already says how every frame moves.
    if (std::any_of(core.mount.begin(), core.mount.end(),
                    [](const mount::MountItem& item) { return std::holds_alternative<mount::item::LayoutAnimation>(item); }))
        return;
    std::sort(framed.begin(), framed.end());
    framed.erase(std::unique(framed.begin(), framed.end()), framed.end());
    auto was_framed = [&](Key k) { return std::binary_search(framed.begin(), framed.end(), k); };

    struct Scope {
        Key node;
        ops::LayoutTransition transition;
        std::vector<Key> ancestors;  // parent first; empty for a node animated alone
    };
    std::vector<Scope> scopes;
    for (const PendingTransition& p : pending) {
        const std::optional<Key> k = core.ids.get(p.node);
        if (!k || !core.contains(*k)) continue;
        Scope scope{*k, p.transition, {}};
        if (!p.self_only)
            for (Key a = core.node(*k).parent; a != NO_KEY; a = core.node(a).parent) scope.ancestors.push_back(a);
        scopes.push_back(std::move(scope));
    }
    if (scopes.empty()) return;

    // A frame is covered by a scope when its node is the scope's node or lies inside it, or when
    // it moved together with a chain of framed ancestors up to one of the scope's ancestors (the
    // scope's own change pushed it).
    auto covering = [&](Key k) -> const Scope* {
        for (const Scope& scope : scopes) {
            if (k == scope.node) return &scope;
            bool chain = was_framed(k);
            for (Key a = core.node(k).parent; a != NO_KEY; a = core.node(a).parent) {
                if (a == scope.node) return &scope;
                if (chain && std::find(scope.ancestors.begin(), scope.ancestors.end(), a) != scope.ancestors.end())
                    return &scope;
                chain = chain && was_framed(a);
            }
        }
        return nullptr;
    };
    auto as_animation = [](const std::optional<ops::LayoutTransition>& t) -> std::optional<ops::LayoutAnimation> {
        if (!t) return std::nullopt;
        ops::LayoutAnimation animation;
        animation.update = *t;
        return animation;
    };

    std::vector<mount::MountItem> rebuilt;
    rebuilt.reserve(core.mount.size() + 2);
    std::optional<ops::LayoutTransition> in_force;
    for (mount::MountItem& item : core.mount) {
        if (auto* frame = std::get_if<mount::item::Frame>(&item)) {
            std::optional<ops::LayoutTransition> wanted;
            if (const std::optional<Key> k = core.ids.get(frame->id); k && core.contains(*k))
                if (const Scope* scope = covering(*k)) wanted = scope->transition;
            if (wanted != in_force) {
                rebuilt.push_back(mount::item::LayoutAnimation{as_animation(wanted)});
                in_force = wanted;
            }
        }
        rebuilt.push_back(std::move(item));
    }
    core.mount = std::move(rebuilt);
}

void shader_inputs(Core& core) {
    auto& settled = core.settling.settled;
    settled.removals.clear();
    // Shader nodes the id table no longer knows leave the set.
    settled.shader_nodes.erase(std::remove_if(settled.shader_nodes.begin(), settled.shader_nodes.end(),
                                              [&](uint32_t id) { return !core.ids.contains(id); }),
                               settled.shader_nodes.end());
}

void settled_overlay_anchors(Core& core) {
    auto& world = core.settling.overlays;
    if (!world.anchors_dirty && !core.tree_changed) return;
    world.anchors_dirty = false;
    RoleOf role = [](const Node& n) { return role_of(n); };
    for (Key k : std::vector<Key>(world.open)) {
        Node& n = core.node(k);
        if (!n.root_state || !n.root_state->overlay || !n.root_state->anchor_host || !n.created) continue;
        OverlayState& s = *n.root_state->overlay;
        std::optional<uint32_t> preceding;
        uint8_t own = role_of(n);
        bool options = own == ROLE_MENU || own == ROLE_LISTBOX || holds_options(core, k, role).has_value();
        if (!options) {
            for (Key c = k; c != NO_KEY && !preceding;) {
                Key parent = core.node(c).parent;
                if (parent == NO_KEY) break;
                const auto& siblings = core.node(parent).children;
                auto at = std::find(siblings.begin(), siblings.end(), c);
                for (auto it = std::make_reverse_iterator(at); it != siblings.rend(); ++it)
                    if (auto found = overlay::last_native_in(core, *it)) {
                        preceding = found;
                        break;
                    }
                if (preceding) break;
                if (core.node(parent).created) {
                    preceding = core.node(parent).id;
                    break;
                }
                c = parent;
            }
        }
        if (s.preceding == preceding) continue;
        s.preceding = preceding;
        core.mount.push_back(mount::item::ViewProps{n.mounted_props(), n.id});
    }
}

void tree_order(Core& core) {
    auto& settled = core.settling.settled;
    if (!settled.tree_order_wanted) return;
    if (!settled.tree_order_dirty && !core.tree_changed) return;
    settled.tree_order_dirty = false;
    std::vector<uint32_t> ids;
    std::vector<Key> stack{core.root};
    while (!stack.empty()) {
        Key k = stack.back();
        stack.pop_back();
        const Node& n = core.node(k);
        if (n.created) ids.push_back(n.id);
        std::vector<Key> children = n.children;
        if (n.list && children.size() > 1) {
            bool horizontal = n.list->horizontal;
            std::stable_sort(children.begin(), children.end(), [&](Key a, Key b) {
                const auto& fa = core.node(a).last_frame;
                const auto& fb = core.node(b).last_frame;
                int first = horizontal ? 0 : 1, second = horizontal ? 1 : 0;
                if (float_less(fa[first], fb[first])) return true;
                if (float_less(fb[first], fa[first])) return false;
                return float_less(fa[second], fb[second]);
            });
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (ids == settled.sent_order) return;
    settled.sent_order = ids;
    core.mount.push_back(mount::item::Order{std::move(ids)});
}

}  // namespace kiv_core::core::round
