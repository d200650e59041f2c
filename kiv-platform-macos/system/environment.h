#pragma once
// Keeps every shell's engine informed about the machine: appearance, locale and regional settings,
// accessibility settings, the application's activity, the pixel ratio, the system's version and the
// main window's state, rebuilt whenever the desktop reports a change; and the display list when the
// screens change. Main thread only.

#include "kiv-core/platform/environment.h"
#include "kiv-host/system/system_info.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::system {

// Regional settings from the host's locale facts: the locale identifier's region and keywords, then
// the hour cycle of the hour pattern, the first weekday (Monday numbered 1), the measurement system
// and its temperature unit, the preferred languages and the time zone as the desktop states them.
kiv_core::platform::LocaleSettings locale_settings(const kiv_host::system::LocaleFacts& facts);
// Whether a language (a BCP 47 tag) is written right to left.
bool right_to_left(std::string_view language);

// The environment for a shell, built on its current one.
kiv_core::platform::Environment build_environment(app::Shell& shell);

// Rebuilds the shell's environment and hands it to the engine when it changed.
void update(app::Shell& shell);

// Starts following the desktop for this shell (the first call starts listening to the host).
void watch_environment(app::Shell& shell);
// The desktop changed: every shell's environment is rebuilt.
void system_changed();
// The screens changed: every shell hears the new display list and its windows' states.
void screens_changed();

// The application forces an appearance (0 system, 1 light, 2 dark) on its windows.
void set_appearance(app::Shell& shell, uint8_t appearance);

// Keeps the colour behind the content equal to the content's own opaque background; without one, the
// shell's own (near black when dark, white when light) or nothing when it paints none.
void follow_background(app::Shell& shell, std::optional<uint32_t> content_background);

}  // namespace kiv_platform_macos::system
