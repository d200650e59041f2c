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
#include <string_view>

namespace kiv_platform_macos::image {

using IconResult = tl::expected<kiv_host::menu::TrayIcon, std::string>;
using IconDone = std::function<void(IconResult)>;

// The scale icons are drawn at: the largest backing scale of the screens, at least 1.
float menu_icon_scale(const kiv_host::window::Screens& screens);

// The picture's first frame fitted into a square of `points` × `scale` pixels a side (keeping its
// proportions; every side at least one pixel).
kiv_host::menu::TrayIcon icon_pixels(const Picture& picture, float points, float scale);

// Whether an icon's location names a template picture, one the desktop draws in its own text colour
// by the picture's alpha alone: the file name, without its extension and any "@2x"-style pixel-ratio
// suffix, ends in "Template" (as "StatusTemplate.png" or "StatusTemplate@2x.png"). Queries and
// fragments are not part of the name.
bool template_name(std::string_view uri);

// Fetches an icon on the main thread's terms: `done` runs there, never after the load was dropped.
// The icon is marked as a template when its source's name says so.
std::optional<Load> load_icon(const loader::Context& context, kiv_host::loop::RunLoop* loop,
                              const kiv_core::ops::ImageSource& source, float points, float scale, IconDone done);

}  // namespace kiv_platform_macos::image
