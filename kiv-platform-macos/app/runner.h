#pragma once
// The one call a compiled-in application makes: reads its directory, "app.json", the command line and
// the environment, and runs it on this desktop — Qt on the X display when one opens, else the headless
// host — until it stops.

#include "kiv-platform-macos/app/app.h"

#include <string>
#include <vector>

namespace kiv_platform_macos::app {

// `seam` starts and stops the engine behind the main window; without a surface it may be empty, and
// the shell then runs with a link that drops what would go to an engine.
int run_native(SurfaceSeam seam, const std::vector<std::string>& arguments);

}  // namespace kiv_platform_macos::app
