#pragma once
// Icons of the tray item and of menu items: a picture fetched like any other, at the size an icon
// shows and the sharpest screen's scale, turned into the pixels the desktop's menus and tray take.

#include "kiv-host/menu/tray_host.h"
#include "kiv-host/window/screens.h"
#include "kiv-platform-macos/image/fetch.h"

#include <tl/expected.hpp>

#include <functional>
#include <optional>
#include <string>

namespace kiv_platform_macos::image {

using IconResult = tl::expected<kiv_host::menu::TrayIcon, std::string>;
using IconDone = std::function<void(IconResult)>;

// The scale icons are drawn at: the largest backing scale of the screens, at least 1.
float menu_icon_scale(const kiv_host::window::Screens& screens);

// The picture's first frame fitted into a square of `points` × `scale` pixels a side (keeping its
// proportions; every side at least one pixel).
kiv_host::menu::TrayIcon icon_pixels(const Picture& picture, float points, float scale);

// Fetches an icon on the main thread's terms: `done` runs there, never after the load was dropped.
std::optional<Load> load_icon(const loader::Context& context, kiv_host::loop::RunLoop* loop,
                              const kiv_core::ops::ImageSource& source, float points, float scale, IconDone done);

}  // namespace kiv_platform_macos::image
