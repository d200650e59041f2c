// Normal form of a pane tree, reached by passes that each work children first.

#include "kiv-base/dock/layout/tree.h"

#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::dock::layout {

namespace {

constexpr std::string_view NORMALIZE_TARGET = "kiv_base::dock::layout::normalize";

bool is_single_child_split(const PaneNode& node) {
    const auto* s = node.as_split();
    return s && s->children.size() == 1;
}

// Replaces the same-axis child at `at` by its own children, rescaling their sizes to the slot's
// size when the slot and all of them have one; returns how many children were spliced in.
size_t splice_child(NodeKind::Split& parent, size_t at) {
    const auto& s = *parent.children[at].as_split();
    const std::optional<Points> slot = parent.sizes[at];
    std::vector<std::optional<Points>> sizes = s.sizes;
    sizes.resize(s.children.size());
    if (slot) {
        bool all = std::all_of(sizes.begin(), sizes.end(), [](const auto& v) { return v.has_value(); });
        float sum = 0.0f;
        if (all)
            for (const auto& v : sizes) sum += v->value;
        if (all && sum > 0.0f) {
            const float ratio = slot->value / sum;
            // A share that overflows or vanishes would not survive the layout's JSON: it becomes flexible.
            for (auto& v : sizes) {
                const float share = ratio * v->value;
                v = std::isfinite(share) && share > 0.0f ? std::optional<Points>(Points(share)) : std::nullopt;
            }
        }
    }
    // Held by value: the splice lets go of the node that holds them.
    const NodeList inner = s.children;
    parent.children.splice(at, inner);
    parent.sizes.erase(parent.sizes.begin() + static_cast<std::ptrdiff_t>(at));
    parent.sizes.insert(parent.sizes.begin() + static_cast<std::ptrdiff_t>(at), sizes.begin(), sizes.end());
    return inner.size();
}

template <class Test>
bool dock_any_child(const NodeKind::Split& split, const Test& test) {
    return std::any_of(split.children.begin(), split.children.end(), test);
}

std::optional<PaneNode> normalized_pass(const PaneNode& node);

// One normalization pass over a node, children first: the node it becomes, or none when the pass
// leaves it as it is. A node the pass changes is copied, with the nodes above it; the subtrees it
// leaves alone stay shared with the node given.
std::optional<PaneNode> normalized_once(const PaneNode& node) {
    if (node.known_normal()) return std::nullopt;
    std::optional<PaneNode> out = normalized_pass(node);
    // A pass that changes nothing in a subtree finds it so again until the subtree changes.
    if (!out) node.mark_normal();
    return out;
}

std::optional<PaneNode> normalized_pass(const PaneNode& node) {
    if (const auto* t = node.as_tabs()) {
        const size_t last = std::max<size_t>(t->panels.size(), 1) - 1;
        if (t->active_ix <= last) return std::nullopt;
        PaneNode out = node;
        out.as_tabs()->active_ix = last;
        return out;
    }
    const auto& given = *node.as_split();
    if (given.children.empty()) return std::nullopt;
    std::optional<PaneNode> out;
    const auto now = [&]() -> const NodeKind::Split& { return out ? *out->as_split() : given; };
    const auto own = [&]() -> NodeKind::Split& {
        if (!out) out = node;
        return *out->as_split();
    };
    // Keeps one size per child even for a node built without them.
    if (given.sizes.size() != given.children.size()) own().sizes.resize(given.children.size());
    for (size_t i = 0; i < given.children.size(); ++i)
        if (auto child = normalized_once(given.children[i])) own().children.set(i, std::move(*child));

    if (dock_any_child(now(), [](const PaneNode& c) { return c.is_empty(); })) {
        auto& s = own();
        for (size_t i = 0; i < s.children.size();) {
            if (s.children[i].is_empty()) {
                s.children.erase(i);
                s.sizes.erase(s.sizes.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    if (dock_any_child(now(), is_single_child_split)) {
        auto& s = own();
        for (size_t i = 0; i < s.children.size(); ++i)
            if (is_single_child_split(s.children[i])) s.children.adopt(i, s.children[i].as_split()->children, 0);
    }
    const auto same_axis = [axis = given.axis](const PaneNode& c) {
        const auto* inner = c.as_split();
        return inner && inner->axis == axis;
    };
    if (dock_any_child(now(), same_axis)) {
        auto& s = own();
        for (size_t i = 0; i < s.children.size();) {
            if (same_axis(s.children[i]))
                i += splice_child(s, i);
            else
                ++i;
        }
    }
    return out;
}

}  // namespace

bool PaneTree::normalize() {
    bool any = false;
    bool changed = true;
    int passes = 0;
    while (changed && passes < MAX_PASSES) {
        changed = false;
        if (auto next = normalized_once(root)) {
            root = std::move(*next);
            changed = true;
        }
        if (root_collapses && is_single_child_split(root)) {
            PaneNode child = root.as_split()->children.front();
            root = std::move(child);
            changed = true;
        }
        any = any || changed;
        ++passes;
    }
    if (changed)
        kiv_core::log::warn(NORMALIZE_TARGET,
                            "PaneTree::normalize exhausted {} passes without reaching a fixpoint; the tree may "
                            "still contain an empty container, a single-child split, same-axis split nesting, or "
                            "an unclamped Tabs active_ix",
                            MAX_PASSES);
    return any;
}

}  // namespace kiv_base::dock::layout
