#pragma once
// The core's view of the application's windows: the main window's options and placement, the
// registry of secondary windows and their records, input accessories by name, status-bar settings
// waiting to be entered and the platform's header heights.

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
// The placement as compact JSON, with its shown flag.
std::string placement_json(const window_state::WindowPlacement& placement, bool shown);

}  // namespace kiv_core::desktop

namespace kiv_core::core {

// What the core keeps of a secondary window (the least form of the desktop shell's record): how
// it fits its content, the size it was last fitted to, and its current size.
struct WindowRecord {
    std::optional<desktop::window::SizeToContent> fit;
    std::optional<desktop::window::SizeToContent> options_fit;
    std::optional<std::pair<float, float>> fitted;
    std::optional<std::pair<float, float>> size;
    // 1 width and height, 2 width only, 3 height only, 0 none.
    uint8_t fit_mode() const;
};

struct Windows {
    bool main_restore_bounds = false;
    bool main_shown = false;
    bool main_options_known = false;
    // A main-window placement reported before the options arrived.
    std::optional<std::pair<desktop::window_state::WindowPlacement, bool>> early_main_placement;
    // Window name → (window node id, whether its placement is restored).
    std::map<std::string, std::pair<uint32_t, bool>> registry;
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

    bool has_header_heights() const { return header_heights[0] != 0.0f || header_heights[1] != 0.0f; }
};

}  // namespace kiv_core::core
