#pragma once
// What the engine is started with (`EngineConfig`), apart from the driver that runs it: the platform
// layer and the stages build a configuration without compiling the core's definitions.

#include "kiv-core/access/windows.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/engine_context.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/environment_overrides.h"
#include "kiv-engine/driver/messages.h"
#include "kiv-engine/driver/script.h"
#include "kiv-engine/error/app_error.h"
#include "kiv-engine/host_channel/host_channel.h"
#include "kiv-engine/net/net.h"
#include "kiv-engine/storage/file_storage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::access {
class Access;
class MediaFiles;
}  // namespace kiv_core::access
namespace kiv_core::core {
class Core;
}
namespace kiv_core::element::component {
struct Root;
}

namespace kiv_engine::driver {

using kiv_core::time::Duration;
using kiv_core::time::Instant;

struct CoreSide;

// A script application's probation: the embedder's confirmation and failure report. Held shared, so
// a confirmation that comes late never calls into hooks that were already released.
class ProbationHooks {
public:
    virtual ~ProbationHooks() = default;
    virtual void begin() {}
    virtual void confirm() = 0;
    virtual void failed(const error::AppError& error) = 0;
};

// The node limit of a script application unless its configuration names another.
inline constexpr size_t DEFAULT_NODE_LIMIT = 2'000'000;

struct EngineConfig {
    // A native application's root component; without one (and without a script) nothing is mounted.
    std::shared_ptr<const kiv_core::element::component::Root> root;
    ScriptStart script;
    std::shared_ptr<ProbationHooks> probation;
    // The limits the script host of a script application runs under.
    ScriptLimits script_limits;
    // How the probation's trial thread waits out its period; empty: it sleeps.
    std::function<void(Duration)> trial_wait;
    std::shared_ptr<const error::PackageInfo> package;
    // Where the embedding application meets the script; none: an empty channel of the engine's own.
    std::shared_ptr<host_channel::HostChannel> host_channel;

    kiv_core::platform::Environment environment;
    EnvironmentOverrides overrides;
    float width = 0, height = 0;
    bool lazy_rows = false;

    // A manual clock the engine's timers follow instead of real time.
    std::optional<kiv_core::time::Clock> clock;
    // Whether that clock moves one frame interval with each frame the platform delivers.
    bool clock_moves_with_frames = false;
    kiv_core::element::engine_context::EngineContext context;

    std::shared_ptr<Network> network;
    std::shared_ptr<Assets> assets;
    std::shared_ptr<kiv_core::element::task::WorkerRuntime> runtime;
    std::vector<std::vector<uint8_t>> fonts;
    bool timing = false;

    // The platform's services for the core (its backends and component hooks), installed before
    // the application starts.
    std::function<void(kiv_core::core::Core&, CoreSide&)> install;
    // The UI sets the application runs with; merged and installed in the core at the start.
    std::vector<kiv_core::element::component::Registry> registries;

    // --- window capabilities, storage and the main window ---
    // What capabilities.windows grants the application's own windows; none: unrestricted.
    std::shared_ptr<const kiv_core::access::WindowAccess> windows;
    // Where the application's key-value entries (window placements among them) are kept.
    ::kiv_engine::storage::StorageConfig storage;
    // The image disk cache: its size limit and directory (by default 256 MiB in the user's cache
    // directory, under the application's own directory), or off.
    ::kiv_engine::cache::CacheOptions cache;
    // The main window's options; a native root's own when unset.
    std::optional<kiv_core::desktop::window::MainWindowOptions> main_window;
    // The main window's options: the configured ones, else the native root's.
    std::optional<kiv_core::desktop::window::MainWindowOptions> main_window_options() const;
    // Where the main window opens: the placement kept for it, fitted to `displays`; none when it has
    // no options asking for that, no storage, or nothing readable kept.
    std::optional<kiv_core::desktop::window_state::WindowPlacement> main_window_placement(
        const std::vector<kiv_core::desktop::window_state::Display>& displays) const;
    // --- end window capabilities, storage and the main window ---
    // --- the application's capability rules ---
    // The application's capability policy (`app_access`), from its kiv.json: the core gates
    // commands and screens node properties and media sources by it, reads local media files only
    // under the roots it grants, the network checks every request and redirect by it, and the
    // window checks follow it unless `windows` is given.
    Policy policy;
    // The directories `${pluginDir}` and `${homeDir}` file grants are anchored at (the
    // environment's when unset).
    TrustedPathsConfig trusted_paths;
    // The most nodes a script application may hold; its ids may pass it only by the id pages
    // already in use. A native application's own components are not limited.
    size_t node_limit = DEFAULT_NODE_LIMIT;
    // The URL schemes the application claims beyond a native root's own; "file" for accepting
    // files. Links and files opened with the application are checked against them.
    std::vector<std::string> url_schemes;
    // --- end the application's capability rules ---
};

// The capability rules of the application the engine starts: its policy's, native root or script
// alike (an application that declares no capabilities is unrestricted).
std::shared_ptr<const kiv_core::access::Access> app_access(const EngineConfig& config);

// The local media files the application may read: under the `fs.read` roots of `access`, anchored at
// the trusted directories and the application's data directory; none but on a desktop.
std::shared_ptr<const kiv_core::access::MediaFiles> media_files(const kiv_core::access::Access& access,
                                                                const EngineConfig& config);

}  // namespace kiv_engine::driver
