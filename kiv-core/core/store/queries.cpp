#include "kiv-core/core/store/queries.h"

#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/round/settling.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <type_traits>
#include <variant>

namespace kiv_core::core {

bool has_stacked_view(const Node& n) {
    return n.layout_node && n.created && n.kind != NodeKind::Overlay && !n.fixed;
}

namespace {

// Calls `f(key, node)` for every live node in slot order.
template <typename F>
void each_node(const NodesView& core, F&& f) {
    size_t seen = 0;
    for (Key k = 0; seen < core.node_count(); ++k) {
        if (!core.contains(k)) continue;
        ++seen;
        f(k, core.node(k));
    }
}

bool layer_kind(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

}  // namespace

std::vector<uint32_t> mounted_layout_nodes(const NodesView& core) {
    std::vector<uint32_t> out;
    each_node(core, [&](Key, const Node& n) {
        if (n.created && n.layout_node) out.push_back(*n.layout_node);
    });
    return out;
}

std::vector<std::pair<Key, uint32_t>> layout_nodes(const NodesView& core) {
    std::vector<std::pair<Key, uint32_t>> out;
    each_node(core, [&](Key k, const Node& n) {
        if (n.layout_node) out.emplace_back(k, *n.layout_node);
    });
    return out;
}

std::vector<Key> mounted_nodes(const NodesView& core) {
    std::vector<Key> out;
    each_node(core, [&](Key k, const Node& n) {
        if (n.created) out.push_back(k);
    });
    return out;
}

std::vector<Key> scroll_or_input_nodes(const NodesView& core) {
    std::vector<Key> out;
    each_node(core, [&](Key k, const Node& n) {
        if (n.scroll() || n.input()) out.push_back(k);
    });
    return out;
}

std::vector<std::pair<uint32_t, Key>> layout_roots(const NodesView& core, const std::vector<Key>& slots) {
    std::vector<std::pair<uint32_t, Key>> out;
    for (Key k : slots) {
        const Node& n = core.node(k);
        // Overlays and fixed views are laid out here only once anchored to a native host, which
        // the overlay record tells; without one they wait for their anchoring.
        if (!n.created || n.parent == NO_KEY || n.kind == NodeKind::Overlay || n.fixed) continue;
        uint32_t depth = 0;
        for (Key p = n.parent; p != NO_KEY; p = core.node(p).parent)
            if (layer_kind(core.node(p).kind)) ++depth;
        out.emplace_back(depth, k);
    }
    std::stable_sort(out.begin(), out.end());
    return out;
}

std::vector<Key> live_slots(const NodesView& core, const std::vector<uint32_t>& ids) {
    std::vector<Key> out;
    for (uint32_t id : ids)
        if (auto k = core.ids.get(id); k && core.contains(*k)) out.push_back(*k);
    return out;
}

std::vector<std::pair<uint32_t, Key>> overlay_depths(const NodesView& core, const std::vector<Key>& overlays) {
    std::vector<std::pair<uint32_t, Key>> out;
    out.reserve(overlays.size());
    for (Key k : overlays) {
        uint32_t depth = 0;
        for (Key p = core.node(k).parent; p != NO_KEY; p = core.node(p).parent) {
            const Node& a = core.node(p);
            if (a.kind == NodeKind::Overlay || a.fixed) ++depth;
        }
        out.emplace_back(depth, k);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

namespace {

bool lists(uint8_t role) { return role == ROLE_MENU || role == ROLE_LISTBOX; }

// Depth first, children in order, stopping at the first hit. `screened` leaves out nested overlays
// and fixed views below the start.
std::optional<Key> find_list(const NodeStore& nodes, Key key, int levels, bool screened, const RoleOf& role) {
    const Node& n = nodes.node(key);
    if (lists(role(n))) return key;
    if (levels == 0) return std::nullopt;
    for (Key c : n.children) {
        const Node& child = nodes.node(c);
        if (screened && (child.kind == NodeKind::Overlay || child.fixed)) continue;
        if (auto hit = find_list(nodes, c, levels - 1, screened, role)) return hit;
    }
    return std::nullopt;
}

}  // namespace

bool holds_list(const NodeStore& nodes, Key key, const RoleOf& role) {
    return find_list(nodes, key, 3, false, role).has_value();
}

bool holds_list(const NodesView& core, Key key, const RoleOf& role) { return holds_list(core.node_store(), key, role); }

std::optional<Key> holds_options(const NodesView& core, Key overlay, const RoleOf& role) {
    return find_list(core.node_store(), overlay, 3, true, role);
}

namespace {

// The overlay state of a live overlay that has a hint anchor; none otherwise.
const OverlayState* anchored_hint(const NodesView& core, Key o) {
    if (!core.contains(o) || !overlay::is_hint(core, o) || !overlay::hint_anchor(core, o)) return nullptr;
    return overlay::state(core, o);
}

template <typename Keep>
std::vector<Key> select_hints(const NodesView& core, const std::vector<Key>& open, Keep&& keep) {
    std::vector<Key> out;
    for (Key o : open)
        if (const OverlayState* s = anchored_hint(core, o); s && keep(o, *s)) out.push_back(o);
    return out;
}

bool inline_text_anchor(const Node& a) {
    return (a.kind == NodeKind::Text || a.kind == NodeKind::RawText) && !a.layout_node;
}

}  // namespace

std::vector<Key> focus_hints(const NodesView& core, const std::vector<Key>& open) {
    return select_hints(core, open, [](Key, const OverlayState&) { return true; });
}

std::vector<Key> hint_touches(const NodesView& core, const std::vector<Key>& open) {
    return select_hints(core, open,
                        [](Key, const OverlayState& s) { return s.hovered || s.shown || s.hint_task.has_value(); });
}

std::vector<Key> overlay_hover(const NodesView& core, const std::vector<Key>& open, Key node) {
    // A hint is anchored at the node by the node's id, or as its subject: an overlay inside the node,
    // reached through nodes that are not laid out themselves. Only those are looked at.
    std::vector<Key> near = core.settling.overlays.node_anchored;
    std::vector<Key> stack(core.node(node).children.begin(), core.node(node).children.end());
    while (!stack.empty()) {
        const Key k = stack.back();
        stack.pop_back();
        const Node& n = core.node(k);
        if (n.root_state() && n.root_state()->overlay) near.push_back(k);
        if (!n.layout_node) stack.insert(stack.end(), n.children.begin(), n.children.end());
    }
    std::vector<Key> hits;
    for (Key o : near)
        if (anchored_hint(core, o) && overlay::hint_anchor(core, o) == node) hits.push_back(o);
    std::sort(hits.begin(), hits.end());
    // Picked as the caller's list gives them.
    std::vector<Key> out;
    if (hits.empty()) return out;
    for (Key o : open)
        if (std::binary_search(hits.begin(), hits.end(), o)) out.push_back(o);
    return out;
}

std::vector<Key> overlay_scrolled(const NodesView& core, const std::vector<Key>& open, Key scrolled) {
    return select_hints(core, open, [&](Key o, const OverlayState& s) {
        if (s.anchor_kind != 0 || !s.hint_point || !(s.hovered || s.hint_task)) return false;
        Key anchor = *overlay::hint_anchor(core, o);
        if (!inline_text_anchor(core.node(anchor))) return false;
        for (Key k = anchor; k != NO_KEY; k = core.node(k).parent)
            if (k == scrolled) return true;
        return false;
    });
}

std::vector<uint32_t> hint_tooltips(const NodesView& core) {
    std::vector<uint32_t> out;
    for (const auto& [host, record] : core.settling.overlays.tooltips) {
        if (record.state == 0 || record.content == record.overlay) continue;
        auto content = core.ids.get(record.content);
        if (!content) continue;
        const Node& c = core.node(*content);
        if ((c.kind == NodeKind::Overlay || c.fixed) && anchored_hint(core, *content)) out.push_back(host);
    }
    // The table keeps no order of its own.
    std::sort(out.begin(), out.end());
    return out;
}

void remove_listed(std::vector<Key>& list, const std::vector<Key>& gone) {
    std::erase_if(list, [&](Key k) { return std::find(gone.begin(), gone.end(), k) != gone.end(); });
}

void remove_touch(TouchClaims& claims, uint32_t touch) {
    std::erase_if(claims, [&](const auto& claim) { return claim.first == touch; });
}

std::vector<uint32_t> nonzero_ids(const std::vector<uint32_t>& first, const std::vector<uint32_t>& second) {
    std::vector<uint32_t> out;
    for (const auto* list : {&first, &second})
        for (uint32_t id : *list)
            if (id != 0) out.push_back(id);
    return out;
}

std::pair<int32_t, bool> stacking_key(const StackEntry& e) {
    if (e.free_bar) return {std::numeric_limits<int32_t>::max(), false};
    return {e.z_index, e.sticky};
}

std::vector<size_t> stacking_order(const std::vector<StackEntry>& entries) {
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return stacking_key(entries[a]) < stacking_key(entries[b]); });
    return order;
}

std::vector<size_t> path_order(const std::vector<std::optional<std::vector<uint32_t>>>& paths) {
    std::vector<size_t> order(paths.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& x = paths[a];
        const auto& y = paths[b];
        if (!x || !y) return x.has_value() && !y.has_value();
        // Lexicographic: a prefix sorts before its extensions.
        return std::lexicographical_compare(x->begin(), x->end(), y->begin(), y->end());
    });
    return order;
}

namespace {

// A signed integer that orders like the IEEE 754 total order of the float.
int32_t total_order(float f) {
    auto bits = std::bit_cast<int32_t>(f);
    return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
}

}  // namespace

void sort_paced(std::vector<std::pair<float, Key>>& paced) {
    std::stable_sort(paced.begin(), paced.end(),
                     [](const auto& a, const auto& b) { return total_order(a.first) < total_order(b.first); });
}

std::vector<StickyRange> ranges_of(const std::vector<std::pair<uint32_t, StickyRange>>& ranges, uint32_t scroll) {
    std::vector<StickyRange> out;
    for (const auto& [view, range] : ranges)
        if (view == scroll) out.push_back(range);
    std::stable_sort(out.begin(), out.end(), [](const StickyRange& a, const StickyRange& b) { return a.node < b.node; });
    return out;
}

std::vector<uint32_t> sticky_changed(const std::vector<StickyRange>& before, const std::vector<StickyRange>& after) {
    std::vector<uint32_t> out;
    for (const StickyRange& r : before)
        if (std::find(after.begin(), after.end(), r) == after.end()) out.push_back(r.node);
    return out;
}

std::vector<std::string> lower_schemes(std::vector<std::string> schemes) {
    for (std::string& s : schemes)
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return schemes;
}

// --- mount items ---

namespace {

// Commands addressed to the application or the system as a whole rather than to a view.
bool viewless(const ops::Command& command) {
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            namespace cmd = ops::command;
            return std::is_same_v<T, cmd::ExitApp> || std::is_same_v<T, cmd::PostMessage> ||
                   std::is_same_v<T, cmd::SendInput> || std::is_same_v<T, cmd::SetJsResponder> ||
                   std::is_same_v<T, cmd::ClearJsResponder> || std::is_same_v<T, cmd::Announce> ||
                   std::is_same_v<T, cmd::ImageInfo> || std::is_same_v<T, cmd::AccessibilityFocus> ||
                   std::is_same_v<T, cmd::Measure> || std::is_same_v<T, cmd::MeasureScrollPosition> ||
                   std::is_same_v<T, cmd::SetClipboard> || std::is_same_v<T, cmd::ReadClipboard> ||
                   std::is_same_v<T, cmd::SetClipboardImage> || std::is_same_v<T, cmd::ReadClipboardImage> ||
                   std::is_same_v<T, cmd::ReadClipboardFiles> || std::is_same_v<T, cmd::PickImages> ||
                   std::is_same_v<T, cmd::PickFiles> || std::is_same_v<T, cmd::OpenUrl> ||
                   std::is_same_v<T, cmd::PickScreenColor> || std::is_same_v<T, cmd::FileRequest> ||
                   std::is_same_v<T, cmd::Speech> || std::is_same_v<T, cmd::Audio> ||
                   std::is_same_v<T, cmd::Notification> || std::is_same_v<T, cmd::Desktop> ||
                   std::is_same_v<T, cmd::HostCall> || std::is_same_v<T, cmd::HostPost>;
        },
        static_cast<const ops::CommandVariant&>(command));
}

}  // namespace

ShownBy shown_by(const mount::MountItem& item) {
    using Kind = ShownBy::Kind;
    if (auto* command = std::get_if<mount::item::Command>(&item)) {
        if (std::holds_alternative<ops::command::Tokens>(*command->command)) return {Kind::NotANodeItem, 0};
        if (viewless(*command->command)) return {Kind::NoNode, 0};
        return {Kind::Node, command->id};
    }
    // Items that set something of the whole window or run animations name no view.
    if (std::holds_alternative<mount::item::LayoutAnimation>(item) ||
        std::holds_alternative<mount::item::Animation>(item) ||
        std::holds_alternative<mount::item::RootDirection>(item) ||
        std::holds_alternative<mount::item::Appearance>(item) || std::holds_alternative<mount::item::Keymap>(item))
        return {Kind::NoNode, 0};
    if (auto node = mount::item_node(item)) return {Kind::Node, *node};
    return {Kind::NotANodeItem, 0};
}

}  // namespace kiv_core::core
