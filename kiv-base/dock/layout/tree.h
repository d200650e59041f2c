#pragma once
// The pane tree of one region of a dock area, its queries and its five primitive edits. The center's
// tree always has a split at its root; a dock's tree collapses a root split with one child into that
// child. After every edit the tree is brought back into normal form (`normalize`): no empty
// container and no single-child split below the root, no split directly inside a split of the same
// axis, every active index within its group.

#include "kiv-base/dock/layout/node.h"
#include "kiv-core/ops/keywords.h"

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_base::dock::layout {

using kiv_core::ops::Placement;

// Where a panel goes: into a tab group, or beside any node as a new group of its own.
struct Insert {
    struct Tab {
        NodeId group = 0;
        // Absent: append.
        std::optional<size_t> index;
        bool activate = false;
        bool operator==(const Tab&) const = default;
    };
    struct Split {
        NodeId target = 0;
        Placement side = Placement::Right;
        // The new group's length; a value that is not finite and positive counts as absent.
        std::optional<Points> size;
        bool operator==(const Split&) const = default;
    };
    std::variant<Tab, Split> value;

    // The node the insert is aimed at: the group of a tab insert, the target of a split insert.
    NodeId target() const;
    bool operator==(const Insert&) const = default;
};

// Where a panel stands in a tree: the path of child indexes down to its group, the group's id and
// the panel's index among its tabs.
struct PanelPlace {
    std::vector<size_t> path;
    NodeId group = 0;
    size_t index = 0;
    bool operator==(const PanelPlace&) const = default;
};

struct PaneTree {
    PaneNode root;
    bool root_collapses = false;

    // A tree with a placeholder root: an empty horizontal split with a fresh id.
    static PaneTree with_placeholder(bool root_collapses);

    const PaneNode* find_node(NodeId id) const;
    std::optional<std::vector<size_t>> path_of_node(NodeId id) const;
    // The id of the tab group holding the panel.
    std::optional<NodeId> find_panel_node(std::string_view panel) const;
    std::vector<PanelId> panels() const;
    // Where the panel stands: in the first group holding it, depth-first.
    std::optional<PanelPlace> place_of_panel(std::string_view panel) const;

    // Inserts the panel; false when the target does not exist, or a tab insert names a node that is
    // no tab group. Does not normalize.
    bool apply_insert(PanelId panel, const Insert& insert);
    // Removes the panel from its group; false when no group holds it. Does not normalize.
    bool detach_panel(std::string_view panel);
    // Removes the panel standing at `place`, as `place_of_panel` found it. Does not normalize.
    void detach_at(const PanelPlace& place);
    // Makes `index` the group's active index and normalizes.
    bool set_active(NodeId group, size_t index);
    // Makes the panel standing at `place` its group's active one and normalizes.
    bool select_at(const PanelPlace& place);
    // Replaces a split's sizes (only with one entry per child) and normalizes.
    bool set_sizes(NodeId split, const std::vector<std::optional<Points>>& sizes);
    // Makes the node the root (a center tree wraps a tab group in a split) and normalizes.
    void install_root(PaneNode node);
    // Runs normalization passes until one changes nothing, at most `MAX_PASSES`; true when any did.
    bool normalize();

    static constexpr int MAX_PASSES = 64;

    bool operator==(const PaneTree&) const = default;

private:
    // The node at the path, made this tree's own on the way down: the nodes along the path are
    // copied while another tree still holds them, the nodes beside it stay shared.
    PaneNode& node_at(const std::vector<size_t>& path);
    bool activate_at(const std::vector<size_t>& path, size_t index);
};

}  // namespace kiv_base::dock::layout
