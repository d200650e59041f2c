#pragma once
// The runner of script applications: a directory holding "bundle.js" (with its chunks beside it),
// "app.json" and "kiv.json" runs as an application, on the desktop's display when there is one and
// headless otherwise. The directory is the one KIV_APP_DIR names or, for convenience, the runner's
// first argument when that is a directory; the other arguments are opened with the application.

#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/app/options.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv_macos_app {

// The largest "bundle.js" (and source map) the runner reads: the script heap could not hold more.
inline constexpr uintmax_t MAX_BUNDLE_BYTES = 256ull * 1024 * 1024;

// What the runner was started with, from the process.
struct Launch {
    // The program's name first, then its arguments.
    std::vector<std::string> arguments;
    std::optional<std::string> app_dir_env;
    std::optional<std::string> chunk_dir_env;
    // The running program, for the directory an installed application is looked up in.
    std::optional<std::filesystem::path> executable;
};

// Where the application is: its directory, the arguments left for the launch (the program's name,
// then the rest), and whether this is a development run (the directory was named, not found beside
// the program).
struct AppPlace {
    std::filesystem::path dir;
    std::vector<std::string> arguments;
    bool development = false;
};

// The application directory of a launch: KIV_APP_DIR when set; else a first argument that is an
// existing directory (taken out of the arguments); else the shared data directory beside the
// program. A directory that does not exist, and a first argument that names nothing and is neither an
// option nor a URL (a mistyped directory), give the message saying so.
tl::expected<AppPlace, std::string> find_app(const Launch& launch);

// A script application ready to run.
struct ScriptApp {
    kiv_engine::App source;
    kiv_platform_macos::app::AppOptions options;
};

// Reads the application at `dir`: the options as the runner fills them for a script (the assets
// under the directory, "app.json", the grants of "kiv.json", "--fps" among `arguments`, the chunk
// directory: KIV_CHUNK_DIR's, else the application directory), its main window's options ("window"
// of "kiv.json"), and "bundle.js" with "bundle.js.map" when there is one. The script runs under the
// default script limits: it is not trusted with the machine the way compiled-in code is. A missing,
// unreadable or oversized bundle gives the message naming its path.
tl::expected<ScriptApp, std::string> load_app(const std::filesystem::path& dir,
                                              const std::vector<std::string>& arguments,
                                              const std::optional<std::string>& chunk_dir_env);

// The whole start: finds the application, installs the log backend, reads the application and runs
// it until it quits; the exit code. A start that cannot go on says why on stderr and answers 1.
int run(const Launch& launch);

}  // namespace kiv_macos_app
