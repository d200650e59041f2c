#pragma once
// What overlay placement reaches of the core, and nothing more. `OverlayView` reads: the nodes, the
// id table, the layout tree, the windows' records, the environment, the root and the viewport.
// `OverlayScope` adds what placing an overlay writes: the overlay's layout while it is measured on
// its own, the mount items that carry its native anchor and the events that report its position.
// `Core::overlay_view` and `Core::overlay_scope` hand them out, so that placement takes these
// instead of the whole core.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/store/node_store.h"
#include "kiv-core/id_table/id_table.h"

#include <utility>
#include <vector>

namespace kiv_core::platform {
struct Environment;
}

namespace kiv_core::core {

using IdTable = id_table::IdTable<uint32_t>;
class LayoutTree;
struct LayoutRecords;
struct Windows;

struct OverlayView {
    const NodeStore& nodes;
    const IdTable& ids;
    const LayoutTree& layout;
    const Windows& windows;
    // The environment last applied; none before the first.
    const platform::Environment* environment = nullptr;
    Key root = 0;
    // The device-pixel ratio and the root viewport's size.
    float scale = 1.0f;
    std::pair<float, float> viewport{0, 0};

    const Node& node(Key key) const { return nodes.node(key); }
    bool contains(Key key) const { return nodes.contains(key); }
};

struct OverlayScope {
    OverlayView view;
    NodeStore& nodes;
    LayoutTree& layout;
    LayoutRecords& layout_records;
    std::vector<mount::MountItem>& mount;
    std::vector<JsEvent>& events;

    Node& node(Key key) const { return nodes.node(key); }
};

}  // namespace kiv_core::core
