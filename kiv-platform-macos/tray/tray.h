#pragma once
// The application's one tray item: icon, styled title, tooltip and menu. A primary click goes to the
// engine as an "onMenu" event with the tray's click id when it has one and opens the menu otherwise;
// a secondary click always opens the menu. The item belongs to the process and to the shell that set
// it last; it goes when that shell stops.

#include "kiv-core/ops/image_source.h"
#include "kiv-host/menu/tray_host.h"
#include "kiv-platform-macos/chrome/menus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::tray {

enum class TitlePlacement : uint8_t { Right, Left };

struct TitleRun {
    std::string text;
    std::optional<uint32_t> rgba;  // none: the desktop's text colour
};

struct Tray {
    std::optional<kiv_host::menu::TrayIcon> icon;
    // Where the icon comes from; it is fetched when it differs from the one shown.
    std::optional<kiv_core::ops::ImageSource> icon_source;
    std::string tooltip;
    std::vector<TitleRun> title;
    TitlePlacement placement = TitlePlacement::Right;
    std::vector<chrome::MenuItem> menu;
    uint32_t click = 0;  // 0: clicks open the menu
};

// The host item for a tray; an empty tooltip shows the application's name.
kiv_host::menu::TrayItem tray_item(const Tray& tray, const std::string& app_name);

// Shows, updates or (with none) removes the item. False when the desktop has no tray to show it in.
// An icon source is fetched at 18 points on the main thread; the item shows the icon once it arrives,
// and the same source set again is not fetched again.
bool set(app::Shell& shell, const std::optional<Tray>& tray);
// Icons of the tray item, in points.
constexpr float ICON_POINTS = 18;

// The shell stops: its item goes.
void shell_stopped(uint64_t shell_id, kiv_host::menu::TrayHost& host);

}  // namespace kiv_platform_macos::tray
