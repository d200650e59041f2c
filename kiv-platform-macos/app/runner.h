#pragma once
// The one call a compiled-in application makes: reads its directory, "app.json", the command line and
// the environment, and runs it on this desktop — Qt on the X display when one opens, else the headless
// host — until it stops.

#include "kiv-platform-macos/app/app.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv_platform_macos::app {

// `seam` starts and stops the engine behind the main window; without a surface it may be empty, and
// the shell then runs with a link that drops what would go to an engine.
int run_native(SurfaceSeam seam, const std::vector<std::string>& arguments);

// What runs behind the main window: the link the shell talks to the engine through, and the seam that
// starts and stops the engine. The link lives as long as the application runs.
struct Backing {
    std::shared_ptr<window::SurfaceLink> link;
    SurfaceSeam seam;
    // The application's own main-window options, when it has any.
    std::optional<kiv_core::desktop::window::MainWindowOptions> main_window;
    // Where the main window opens: the placement the application kept for it, when its options
    // restore bounds.
    std::optional<kiv_core::desktop::window_state::WindowPlacement> placement;
};
// How the application runs on its host: with a display, or headless (no display: nothing shows, and
// the run ends with a screenshot of the main window).
enum class Desktop : uint8_t { Display, Headless };
using BackingMaker =
    std::function<Backing(HostServices services, const AppOptions& options, Desktop desktop)>;

// Runs the application with what `make` puts behind its main window, once the host exists; a main
// window whose options ask for it opens where it was last placed. The options are the runner's: read
// from the application directory, the command line and the environment.
int run_backed(const BackingMaker& make, const std::vector<std::string>& arguments);
// The same with the options given; `arguments` gives only the URLs the launch opens.
int run_backed(const BackingMaker& make, AppOptions options, const std::vector<std::string>& arguments);

}  // namespace kiv_platform_macos::app
