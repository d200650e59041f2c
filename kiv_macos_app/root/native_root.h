#pragma once
// What a compiled-in application with a native root hands the platform before it runs: the UI-set
// registries the engine merges when it starts, the hook that adds the application's own native view
// kinds, and the root component itself. `run_native` starts the engine thread with that root behind
// the main window, so its component tree shows there; `run_app` does the same for a script bundle.
//
// This is the composition root: the one place where the platform's runs meet the component
// library's registry (the UI sets when the application stored none) and the script host's factory,
// so the platform itself links neither. It keeps the platform's namespace, which its callers use.

#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/engine.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/net/curl_network.h"
#include "kiv-platform-macos/app/runner.h"
#include "kiv-platform-macos/surface/surface.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::view {
struct NativeViewTable;
}
namespace kiv_platform_macos::net {
class UrlSessionNetwork;
}

namespace kiv_platform_macos::app {

using Registries = std::vector<kiv_core::element::component::Registry>;
// Called with the platform's table of native view kinds before the main surface is made.
using ComponentsHook = void (*)(view::NativeViewTable& table);

// Process-wide slots; a later store replaces an earlier one.
void set_ui_sets(Registries registries);
// None while the application has stored none.
std::shared_ptr<const Registries> ui_sets();
// Back to none stored (tests).
void forget_ui_sets();
void set_components(ComponentsHook hook);
ComponentsHook components_hook();
// The limits of the network the engine fetches through (none by default); taken when the process's
// network is made, with the first engine configuration, so an application sets them before it runs.
void set_network_options(kiv_host::net::CurlOptions options);
kiv_host::net::CurlOptions network_options();
// Whether the engine makes the native views of a scroll view's content only as it comes near the
// visible area (off by default); taken with each engine configuration made afterwards.
void set_lazy_rows(bool on);
bool lazy_rows();

// Runs the application whose UI is `root` until it quits; the exit code. Without a display the run
// is headless: the main window's pixels are written as PNG and the application quits once its
// content has stopped being busy (the first batch after a mounted view's accessibility state said
// busy and none says so any more), or, for an application that never says busy, once the engine
// has been quiet for a moment after its last batch and no request of its network is running. The
// picture is taken HEADLESS_WAIT after the start at the latest, and never before the network's own
// time limit for a request has passed with some seconds to spare. It goes to the file named by
// KIV_SCREENSHOT, else to "<program>.png" in the working directory.
int run_native(kiv_core::element::component::Root root, const std::vector<std::string>& arguments);

// The application to load once launching has finished: a native root, or a script bundle run on the
// script host; either may carry its main window's options.
using AppSource = kiv_engine::App;

// Runs `source` with `options` until it quits; the exit code. The options are used as given (a script
// bundle runs under their script limits and the capabilities they carry); `arguments` gives only
// the URLs the launch opens and, headless, the picture's name. As `run_native` otherwise.
int run_app(AppSource source, AppOptions options, const std::vector<std::string>& arguments);

// Where a headless run writes its picture: `env` (KIV_SCREENSHOT's value) when it names a file, else
// "<program>.png" after the first argument's file name, else "screenshot.png".
std::filesystem::path headless_picture_path(const std::vector<std::string>& arguments, const char* env);

// The longest a headless run waits for its picture when its network sets no longer time limit.
inline constexpr kiv_core::time::Duration HEADLESS_WAIT = kiv_core::time::Duration::from_secs(30);

// How the main surface of a native application is made; what `run_native` uses, open to tests.
struct NativeSurface {
    kiv_engine::driver::TextEngineMaker text_engine;
    surface::FrameClockMaker frame_clock;
    // Called on the main thread after every drain or frame that mounted a batch.
    std::function<void(surface::Surface&, Shell&)> mounted;
    // Headless runs: where the screenshot goes.
    std::filesystem::path screenshot = "screenshot.png";
    // A manual clock for the engine's timers and wall-clock reads instead of the system's, so that
    // what a picture shows of the time is the same in every run.
    std::optional<kiv_core::time::Clock> engine_clock;
    // Sees the engine configuration last, before the engine starts (what a test stage records the
    // engine's side through).
    std::function<void(kiv_engine::driver::EngineConfig&)> configure;
};

// The main surface with `source` ready to start behind the main window once launching has
// finished; the surface is reachable through the backing's link.
Backing app_backing(HostServices services, const AppOptions& options, Desktop desktop, AppSource source,
                    NativeSurface how = {});
// The same for a native root.
Backing native_backing(HostServices services, const AppOptions& options, Desktop desktop,
                       std::shared_ptr<const kiv_core::element::component::Root> root, NativeSurface how = {});

// The network of the process, made on first use with the limits `network_options` gives then; the
// same one while those limits stay (limits stored later make a new one for later engines).
std::shared_ptr<net::UrlSessionNetwork> process_network();

// The engine configuration of an application: a root mounted under node 1, or a bundle run on the
// script host under the options' script limits; the asset reader, the stored UI sets (the component
// library's alone when none were stored), the process's network, the data directory, and the
// capabilities the application's kiv.json grants.
kiv_engine::driver::EngineConfig app_config(const AppSource& source, const AppOptions& options);
// The same for a native root.
kiv_engine::driver::EngineConfig native_config(std::shared_ptr<const kiv_core::element::component::Root> root,
                                               const AppOptions& options);

// The options' script limits as the engine takes them.
kiv_engine::driver::ScriptLimits script_limits(const AppOptions& options);

}  // namespace kiv_platform_macos::app
