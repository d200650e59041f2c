#include "kiv-platform-macos/app/placement.h"

#include "kiv-core/core/windows.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/storage/file_storage.h"

namespace kiv_platform_macos::app {

std::optional<std::filesystem::path> app_data_dir(const std::optional<std::filesystem::path>& given,
                                                  const std::optional<std::string>& app_id) {
    if (given) return given;
    auto root = kiv_engine::storage::data_dir();
    if (!root) return std::nullopt;
    return *root / kiv_engine::storage::app_dir_name(app_id);
}

std::optional<window_state::WindowPlacement> main_window_placement(
    const std::optional<kiv_core::desktop::window::MainWindowOptions>& options,
    const std::optional<std::filesystem::path>& data_dir, const std::vector<window_state::Display>& displays) {
    if (!options || !options->restore_bounds || !data_dir) return std::nullopt;
    auto entries = kiv_engine::storage::read(*data_dir / "storage.json");
    if (!entries) {
        kiv_core::log::info("kiv_platform_macos::app", "the main window's placement is not restored: {}",
                            entries.error());
        return std::nullopt;
    }
    auto found = entries->find(kiv_core::desktop::placement_key("main"));
    if (found == entries->end()) return std::nullopt;
    auto placement = kiv_core::desktop::window_state::read_stored_placement(found->second);
    if (!placement) return std::nullopt;
    return placement->fit_on_displays(displays);
}

}  // namespace kiv_platform_macos::app
