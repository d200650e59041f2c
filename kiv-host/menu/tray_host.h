#pragma once
// The application's one item in the desktop's tray (status area). Where the desktop has no tray,
// `available()` is false and `show` reports that it showed nothing.

#include "kiv-host/menu/menu.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_host::menu {

using TrayIcon = Icon;

// A piece of the title with its own colour (0xRRGGBBAA), or the desktop's text colour.
struct TrayTitleRun {
    std::string text;
    std::optional<uint32_t> rgba;
    bool operator==(const TrayTitleRun&) const = default;
};

struct TrayItem {
    // None: the application's own icon.
    std::optional<TrayIcon> icon;
    std::string tooltip;
    std::vector<TrayTitleRun> title;
    // Whether the title stands left of the icon.
    bool title_left = false;
    // Opened by a click when there is no click listener, and by a secondary click always.
    Menu menu;
    bool operator==(const TrayItem&) const = default;
};

enum class TrayClick : uint8_t { Primary, Secondary };

class TrayHost {
public:
    virtual ~TrayHost();
    virtual bool available() = 0;
    // Shows or updates the item; false (and nothing shown) when there is no tray.
    virtual bool show(TrayItem item) = 0;
    virtual void remove() = 0;
    // With a listener, primary clicks go to it; without one they open the menu.
    virtual void set_click_listener(std::function<void(TrayClick)> listener) = 0;
    // Called on the main thread when an item of the tray's menu is chosen.
    virtual void set_choice_listener(std::function<void(uint32_t tag)> listener) = 0;
    // The item's frame on screen (x, y, width, height in points), when the desktop tells.
    virtual std::optional<std::array<double, 4>> frame() = 0;
};

}  // namespace kiv_host::menu
