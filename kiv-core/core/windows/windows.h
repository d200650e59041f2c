#pragma once
// The core's view of the application's windows: the main window's options and placement, the
// registry of secondary windows and their records, input accessories by name, status-bar settings
// waiting to be entered and the platform's header heights.

#include "kiv-core/access/windows.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/storage/store.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::desktop {

// The storage key a window's placement is kept under.
std::string placement_key(std::string_view name);

}  // namespace kiv_core::desktop

namespace kiv_core::core {

// The core's record of one desktop window, kept under the window's node id. A window opened by its
// options carries its id, parent and opening geometry; a record made by an attribute change alone
// carries only attributes. The platform cannot read this table: it learns the attributes from the
// window's opening command and then from the changes each commit takes out of `pending`.
struct WindowRecord {
    std::string window_id;
    // The node of the window it belongs to (1: the main window).
    std::optional<uint32_t> parent;
    // What the platform has been told, and the changes received since the last commit.
    desktop::window::WindowAttributes applied;
    desktop::window::WindowAttributes pending;
    // Where it opens: its saved placement when one was restored, otherwise the options' geometry.
    std::optional<desktop::window_state::WindowPlacement> placement;
    std::optional<geometry::Size<geometry::Points>> default_size;
    std::optional<desktop::window::WindowPosition> default_position;
    std::optional<desktop::window_state::DisplayId> display;
    std::optional<desktop::window_state::WindowMode> default_mode;
    // The content size the window was last fitted to, and its current size.
    std::optional<std::pair<float, float>> fitted;
    std::optional<std::pair<float, float>> size;

    // How the window follows its content: a pending change over what was applied. 1 width and
    // height, 2 width only, 3 height only, 0 none.
    uint8_t fit_mode() const;
    // Takes the pending changes, keeps those that really change something as applied and answers
    // them; none when nothing changes.
    std::optional<desktop::window::WindowAttributes> take_diff();
};

struct Windows {
    bool main_restore_bounds = false;
    bool main_shown = false;
    bool main_options_known = false;
    // A main-window placement reported before the options arrived.
    std::optional<std::pair<desktop::window_state::WindowPlacement, bool>> early_main_placement;
    // The window id map: window id → (window node id, whether its placement is restored).
    std::map<std::string, std::pair<uint32_t, bool>> registry;
    // The window table: window node id → its record.
    std::map<uint32_t, WindowRecord> records;
    // Accessory name → InputAccessory node id.
    std::map<std::string, uint32_t> accessories;
    std::vector<uint32_t> status_bar_nodes;
    bool status_bars_changed = false;
    // The top inset of the main window's content.
    float root_top_inset = 0.0f;
    // The platform's standard and large-title header heights; both 0 without a navigation bar.
    std::array<float, 2> header_heights{0.0f, 0.0f};
    // Where placements are kept.
    std::shared_ptr<storage::Store> storage;
    // What capabilities.windows grants; none runs unrestricted.
    std::shared_ptr<const access::WindowAccess> access;

    bool has_header_heights() const { return header_heights[0] != 0.0f || header_heights[1] != 0.0f; }
};

struct Node;

// The size of a root laid out apart (a screen, a modal, a window's root): what the platform
// reported for it, its window's record (none before the window reported one), or the viewport.
std::optional<std::pair<float, float>> root_view_size(const Windows& windows, const Node& n,
                                                      std::pair<float, float> viewport);

}  // namespace kiv_core::core
