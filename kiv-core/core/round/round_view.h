#pragma once
// What the round's phases outside the round's own file reach of the core: the focus path, fixed
// views and pointer-events marks (focus_marks.cpp), the followers (followers.cpp and the follow
// records of frame_services.cpp), the watch passes (watches.cpp) and the passes over the settled tree
// (settled.cpp). Those files take this view instead of the whole core; the core's operations they
// call hand over in core.cpp, and so do the core's members of the names declared below.

#include "kiv-core/core/store/nodes_view.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core::components {
struct Components;
}
namespace kiv_core::desktop {
struct MenuItem;
}

namespace kiv_core::core {

struct PropWorld;

struct RoundView : NodesView {
    RoundView(Core& core);

    LayoutTree& layout;
    PropWorld& prop_world;
    classes::CoreClasses& class_core;
    std::vector<mount::MountItem>& mount;
    std::unique_ptr<components::Components>& component_store;
    // Parents whose children moved, for the order watches (`Core::components`).
    std::vector<uint32_t>& reordered;
    std::vector<Key>& followers;
    Key& root;
    bool& tree_changed;
    bool& follow_due;
    bool& layout_dirty;
    uint64_t& batches;

    // The core's operations of the same names.
    components::Components& comps() const;
    void apply_actions() const;
    void mark(Key key, uint32_t bits) const;
    void states_changed(Key key) const;
    void update_focus_visible() const;
    bool mark_pointer_auto(Key key, uint8_t inherited) const;
    // As `Core::insert`; false when the core refused the edit.
    bool insert(uint32_t parent_id, uint32_t child_id, std::optional<uint32_t> anchor) const;
    void set_frame(Key key, std::array<float, 4> frame) const;
    bool update_overflow(Key key) const;
    void deny(std::string message) const;
};

// The core's members of the same names (frame_services.cpp): the node's follow record, the hooks
// that write follow records, and the menu whose icons the media rules refuse are removed.
namespace round {
follow::Following* following(const RoundView& core, Key key, bool create);
void connect_follow_hooks(const RoundView& core);
std::vector<desktop::MenuItem> check_menu_icons(const RoundView& core, const std::vector<desktop::MenuItem>& menu);
}  // namespace round

}  // namespace kiv_core::core
