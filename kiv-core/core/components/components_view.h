#pragma once
// What the component side's render places (views/render_places.cpp) reach of the core: the nodes,
// the component store and the tree edits that take a holder out. Those files take this view
// instead of the whole core; its operations hand over in core.cpp, and the core's members of the
// names below hand over to these functions there.

#include "kiv-core/core/store/nodes_view.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core {

namespace components {
struct Components;
}

struct ComponentsView : NodesView {
    ComponentsView(Core& core) : NodesView(core) {}

    // The node of a front-end id, as `Core::key` finds it; none for an unknown id.
    std::optional<Key> key(uint32_t id) const { return ids.get(id); }
    Key slot_end() const { return store.end(); }

    // The core's operations of the same names.
    components::Components& comps() const;
    void unlink(Key child, bool emit) const;
    void detach_id(uint32_t id) const;
};

// Render places (render_places.cpp): which of the places that ask for one slot shows the content,
// and how places and holders end.
namespace views {
std::optional<uint32_t> shown_place(const ComponentsView& core, const std::vector<uint32_t>& places);
void forget_render_place(const ComponentsView& core, uint32_t id);
void remove_render_holder(const ComponentsView& core, uint32_t id, bool forget);
}  // namespace views

}  // namespace kiv_core::core
