#pragma once
// Where the main window opens when its options ask for its bounds to be restored: the placement the
// engine kept in the application's store the last time, fitted to the displays connected now.

#include "kiv-core/desktop/window.h"
#include "kiv-platform-macos/window_state/window_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::app {

// The application's data directory: `given` when there is one, else the directory named after the
// application's id under the desktop's data root; none without a home for either.
std::optional<std::filesystem::path> app_data_dir(const std::optional<std::filesystem::path>& given,
                                                  const std::optional<std::string>& app_id);

// The stored placement of the main window in the store of `data_dir`, fitted to `displays`. None
// when the options do not ask for restored bounds, there is no data directory, or the store holds
// no usable placement (an unreadable store is as good as an empty one: the window opens where its
// options say).
std::optional<window_state::WindowPlacement> main_window_placement(
    const std::optional<kiv_core::desktop::window::MainWindowOptions>& options,
    const std::optional<std::filesystem::path>& data_dir, const std::vector<window_state::Display>& displays);

}  // namespace kiv_platform_macos::app
