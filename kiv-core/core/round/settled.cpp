// The passes the commit runs once over the settled tree after its last round: scroll requests,
// layout transitions, shader inputs, the native views that precede overlays, and the tree order.

#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_update.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/props/props.h"
#include "kiv-core/core/round/settling.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/core/scroll/scrollbars.h"
#include "kiv-core/shader/layer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>

namespace kiv_core::core {

namespace {

// The kept list answer of the overlay `key`, or where it would go: the list is sorted by overlay,
// so that a commit with many anchored overlays finds each one's in a few steps.
using HeldOptionsList = std::vector<OverlayWorld::HeldOptions>;

HeldOptionsList::iterator held_options_of(HeldOptionsList& held, Key key) {
    return std::lower_bound(held.begin(), held.end(), key,
                            [](const OverlayWorld::HeldOptions& h, Key k) { return h.overlay < k; });
}

}  // namespace

// What settles, as a node goes and as the core is made (round/settling.h).

void forget_settled(const RoundView& core, Key key) {
    scrollbars::release(core, key);
    overlay::forget(core, key);
    auto& bars = core.settling.bars.hosts;
    bars.erase(std::remove(bars.begin(), bars.end(), key), bars.end());
    auto& followers = core.settling.followers;
    followers.erase(std::remove(followers.begin(), followers.end(), key), followers.end());
    auto& held = core.settling.overlays.held_options;
    if (auto at = held_options_of(held, key); at != held.end() && at->overlay == key) held.erase(at);
}

void connect_settling(const RoundView& core) {
    core.prop_world.hooks.set_tooltip = [&whole = core.whole](Key key, ops::TooltipValue value) {
        overlay::set_tooltip(whole, key, value.kind != 0, value.node);
    };
}

}  // namespace kiv_core::core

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

// Whether the overlay holds a list of options below it. The search looks at every node of the
// overlay's first three levels, thousands in a long menu, while its answer changes only with the
// tree's shape and the roles in it: it is kept per overlay until one of those changed.
bool holds_options_kept(const RoundView& core, Key overlay) {
    OverlayWorld& world = core.settling.overlays;
    auto& kept = world.held_options;
    auto found = held_options_of(kept, overlay);
    const bool known = found != kept.end() && found->overlay == overlay;
    if (known && found->at == world.shape_changes) return found->options;
    const RoleOf role = [](const Node& n) { return role_of(n); };
    const bool options = holds_options(core, overlay, role).has_value();
    if (known)
        *found = {overlay, world.shape_changes, options};
    else
        kept.insert(found, {overlay, world.shape_changes, options});
    return options;
}

}  // namespace

void list_scrolls(const RoundView& core) {
    auto& pending = core.settling.settled.pending_scrolls;
    if (pending.empty()) return;
    std::vector<Key> taken;
    taken.swap(pending);
    for (Key k : taken) {
        if (!core.contains(k)) continue;
        Node& n = core.node(k);
        if (!n.scroll()) continue;
        ScrollState& s = *n.scroll();
        uint8_t mode = std::exchange(s.request_mode, uint8_t{255});
        if (mode == 255) continue;
        auto axis = [&](float v) { return s.horizontal ? std::pair(v, 0.0f) : std::pair(0.0f, v); };
        // Each scroll sent is numbered, so that the offsets the platform reports can be matched
        // against what is still on its way (the list's own model for a list).
        if (mode == 0 || mode == 1) {
            if (n.list())
                n.list()->model->issue_scroll_to(s.request_offset);
            else
                parent_viewport::issue(s, 1, s.request_offset);
            auto [x, y] = axis(s.request_offset);
            core.mount.push_back(mount::item::Command{ops::Command(ops::command::ScrollTo{x, y, mode == 1}), n.id});
        }
        if (s.request_delta == 0.0f) continue;
        if (n.list())
            n.list()->model->issue_scroll_by(s.request_delta);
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

void layout_transitions(const RoundView& core) {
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

namespace {

// What a shader's program reads from the views around it: 0 nothing that changes with them, 1 the
// content it draws over, 2 the picture a transition moves to, 3 the whole window (screen kinds);
// and whether it reads the backdrop painted beneath it.
struct PicturedInputs {
    uint8_t mode = 0;
    bool backdrop = false;
};

PicturedInputs pictured_inputs(const shader::ShaderLayer& layer) {
    const uint8_t samplers = layer.samplers();
    PicturedInputs reads;
    reads.backdrop = (samplers & shader::SAMPLES_BACKDROP) != 0;
    const bool pictures = (samplers & (shader::SAMPLES_CONTENT | shader::SAMPLES_FROM | shader::SAMPLES_TO)) != 0;
    if ((layer.kind == 3 || layer.kind == 4) && pictures)
        reads.mode = 3;
    else if (layer.kind == 1 && (samplers & shader::SAMPLES_CONTENT))
        reads.mode = 1;
    else if (layer.kind == 2 && (samplers & shader::SAMPLES_TO))
        reads.mode = 2;
    return reads;
}

// The items that change what their node's view shows, or where its children are: a content
// shader over that view must picture it again. Scrolling, commands, animations and the shader
// items themselves leave the pictured content as it was.
bool changes_pictured_content(const mount::MountItem& item) {
    namespace it = mount::item;
    return std::holds_alternative<it::Create>(item) || std::holds_alternative<it::Insert>(item) ||
           std::holds_alternative<it::Remove>(item) || std::holds_alternative<it::Frame>(item) ||
           std::holds_alternative<it::Overflow>(item) || std::holds_alternative<it::ViewStyle>(item) ||
           std::holds_alternative<it::Text>(item) || std::holds_alternative<it::Image>(item) ||
           std::holds_alternative<it::ScrollContent>(item) || std::holds_alternative<it::Drawing>(item) ||
           std::holds_alternative<it::ShaderLayer>(item) || std::holds_alternative<it::ViewProps>(item) ||
           std::holds_alternative<it::InputConfig>(item) || std::holds_alternative<it::InputValue>(item) ||
           std::holds_alternative<it::InputContent>(item) || std::holds_alternative<it::NativeProps>(item);
}

// Paint order among siblings: z-index, then positioned above not positioned. Views lifted into the
// top layer paint above every z-index.
std::pair<int32_t, bool> sibling_paint_rank(const RoundView& core, Key k) {
    const Node& n = core.node(k);
    if (n.fixed || n.kind == NodeKind::Overlay) return {INT32_MAX, true};
    bool positioned = n.sticky_insets().has_value();
    if (!positioned && n.layout_node)
        positioned = core.layout.style(*n.layout_node).position == kiv_layout::Position::Absolute;
    return {n.z_index, positioned};
}

// Whether a change of `changed` shows through the backdrop of the shader at `shader`: it is the
// shader or holds it, or it lies in a branch painted beneath the shader's.
bool painted_beneath_shader(const RoundView& core, Key changed, Key shader, const std::vector<Key>& chain) {
    auto on_chain = [&](Key k) { return std::find(chain.begin(), chain.end(), k) != chain.end(); };
    Key side = NO_KEY;
    Key at = changed;
    while (at != NO_KEY && !on_chain(at)) {
        side = at;
        at = core.node(at).parent;
    }
    if (at == NO_KEY) return false;  // another tree (a detached root): nothing in common
    if (at == changed) return true;
    if (at == shader) return false;
    // The shader's own branch below the common ancestor.
    Key own = shader;
    while (core.node(own).parent != at) own = core.node(own).parent;
    const auto changed_rank = sibling_paint_rank(core, side);
    const auto own_rank = sibling_paint_rank(core, own);
    if (changed_rank != own_rank) return changed_rank < own_rank;
    const auto& siblings = core.node(at).children;
    return std::find(siblings.begin(), siblings.end(), side) < std::find(siblings.begin(), siblings.end(), own);
}

}  // namespace

void shader_inputs(const RoundView& core) {
    auto& settled = core.settling.settled;
    const std::vector<uint32_t> removals = std::exchange(settled.removals, {});
    auto& shaders = settled.shader_nodes;
    if (shaders.empty()) return;
    const bool visible = std::any_of(core.mount.begin(), core.mount.end(), [](const mount::MountItem& item) {
        return !std::holds_alternative<mount::item::LayoutAnimation>(item);
    });
    if (!visible) return;

    // Shader nodes the id table no longer knows leave the set.
    shaders.erase(std::remove_if(shaders.begin(), shaders.end(), [&](uint32_t id) { return !core.ids.contains(id); }),
                  shaders.end());
    std::vector<uint32_t> refreshed;
    std::vector<Key> backdrops, contents;
    for (uint32_t id : shaders) {
        const std::optional<Key> k = core.ids.get(id);
        if (!k || !core.contains(*k)) continue;
        const Node& n = core.node(*k);
        const ShaderNode* node_shader = n.extras().shader.get();
        if (!node_shader || !node_shader->layer || !node_shader->layer->shader) continue;
        const PicturedInputs reads = pictured_inputs(*node_shader->layer);
        if (reads.mode >= 3) {
            refreshed.push_back(id);
            continue;
        }
        if (reads.backdrop) backdrops.push_back(*k);
        if (reads.mode == 1 || reads.mode == 2) contents.push_back(*k);
    }

    if (!backdrops.empty() || !contents.empty()) {
        std::vector<Key> changed, touched;
        bool everything = false;
        auto key_of = [&](uint32_t id) -> std::optional<Key> {
            const std::optional<Key> k = core.ids.get(id);
            return k && core.contains(*k) ? k : std::nullopt;
        };
        for (const mount::MountItem& item : core.mount) {
            const ShownBy shown = shown_by(item);
            if (shown.kind == ShownBy::Kind::NotANodeItem) everything = true;
            if (shown.kind != ShownBy::Kind::Node) continue;
            const std::optional<Key> k = key_of(shown.node);
            if (!k) continue;
            changed.push_back(*k);
            if (changes_pictured_content(item)) touched.push_back(*k);
        }
        for (uint32_t id : removals)
            if (const std::optional<Key> k = key_of(id)) {
                changed.push_back(*k);
                touched.push_back(*k);
            }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

        for (Key b : backdrops) {
            std::vector<Key> chain;
            for (Key a = b; a != NO_KEY; a = core.node(a).parent) chain.push_back(a);
            const bool refresh = everything || std::any_of(changed.begin(), changed.end(), [&](Key c) {
                                     return painted_beneath_shader(core, c, b, chain);
                                 });
            if (refresh) refreshed.push_back(core.node(b).id);
        }

        // Every node that holds a changed node, each walked up once.
        std::unordered_set<Key> holding;
        for (Key k : touched) {
            // A node already held has its ancestors held too.
            Key a = k;
            while (a != NO_KEY && holding.insert(a).second) a = core.node(a).parent;
        }
        for (Key c : contents)
            if (holding.contains(c)) refreshed.push_back(core.node(c).id);
    }

    std::vector<uint32_t> sent;
    for (uint32_t id : refreshed) {
        if (std::find(sent.begin(), sent.end(), id) != sent.end()) continue;
        sent.push_back(id);
        core.mount.push_back(mount::item::ShaderInput{id});
    }
}

void settled_overlay_anchors(const RoundView& core) {
    auto& world = core.settling.overlays;
    if (!core.tree_changed) return;
    // An overlay has a host only while it is anchored.
    for (Key k : std::vector<Key>(world.anchored)) {
        if (!core.contains(k)) continue;
        Node& n = core.node(k);
        if (!n.root_state() || !n.root_state()->overlay || !n.root_state()->anchor_host || !n.created)
            continue;
        OverlayState& s = *n.root_state()->overlay;
        std::optional<uint32_t> preceding;
        uint8_t own = role_of(n);
        bool options = own == ROLE_MENU || own == ROLE_LISTBOX || holds_options_kept(core, k);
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

void tree_order(const RoundView& core) {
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
        std::vector<Key> children = n.children.to_vector();
        if (n.list() && children.size() > 1) {
            bool horizontal = n.list()->horizontal;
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
