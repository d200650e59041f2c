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
    PaneNode inner = std::move(parent.children[at]);
    std::optional<Points> slot = parent.sizes[at];
    auto& s = *inner.as_split();
    std::vector<std::optional<Points>> sizes = std::move(s.sizes);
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
    const size_t count = s.children.size();
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(at));
    parent.sizes.erase(parent.sizes.begin() + static_cast<std::ptrdiff_t>(at));
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(at),
                           std::make_move_iterator(s.children.begin()), std::make_move_iterator(s.children.end()));
    parent.sizes.insert(parent.sizes.begin() + static_cast<std::ptrdiff_t>(at), sizes.begin(), sizes.end());
    return count;
}

}  // namespace

void normalize_node(PaneNode& node, bool& changed) {
    if (auto* t = node.as_tabs()) {
        const size_t last = std::max<size_t>(t->panels.size(), 1) - 1;
        if (t->active_ix > last) {
            t->active_ix = last;
            changed = true;
        }
        return;
    }
    auto& s = *node.as_split();
    if (s.children.empty()) return;
    // Keeps one size per child even for a node built without them.
    if (s.sizes.size() != s.children.size()) {
        s.sizes.resize(s.children.size());
        changed = true;
    }
    for (PaneNode& child : s.children) normalize_node(child, changed);

    for (size_t i = 0; i < s.children.size();) {
        if (s.children[i].is_empty()) {
            s.children.erase(s.children.begin() + static_cast<std::ptrdiff_t>(i));
            s.sizes.erase(s.sizes.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        } else {
            ++i;
        }
    }
    for (PaneNode& child : s.children) {
        if (is_single_child_split(child)) {
            PaneNode grandchild = std::move(child.as_split()->children.front());
            child = std::move(grandchild);
            changed = true;
        }
    }
    for (size_t i = 0; i < s.children.size();) {
        const auto* inner = s.children[i].as_split();
        if (inner && inner->axis == s.axis) {
            i += splice_child(s, i);
            changed = true;
        } else {
            ++i;
        }
    }
}

bool PaneTree::normalize() {
    bool any = false;
    bool changed = true;
    int passes = 0;
    while (changed && passes < MAX_PASSES) {
        changed = false;
        normalize_node(root, changed);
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
