#include "kiv-platform-macos/app/native_root.h"

#include "kiv-core/core/core.h"
#include "kiv-core/log/log.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/net/curl_network.h"
#include "kiv-platform-macos/fps/fps.h"
#include "kiv-platform-macos/net/url_session_network.h"
#include "kiv-platform-macos/surface/timer_clock.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace kiv_platform_macos::app {

namespace {

constexpr std::string_view NATIVE_LOG = "kiv_platform_macos::app";
// A headless run waits this long after the last batch before it takes its picture, and gives up
// waiting for a first batch after the longer span.
constexpr uint64_t QUIET_MS = 400;
constexpr uint64_t FIRST_BATCH_MS = 10'000;

struct NativeRootSlots {
    std::shared_mutex lock;
    std::shared_ptr<const Registries> registries = std::make_shared<const Registries>();
    ComponentsHook hook = nullptr;
};

NativeRootSlots& native_root_slots() {
    static NativeRootSlots slots;
    return slots;
}

// The main window's pixels as the compositor draws them.
void write_screenshot(kiv_host::window::HostWindow& window, const std::filesystem::path& path) {
    auto root = window.root_layer();
    if (!root) {
        kiv_core::log::error(NATIVE_LOG, "screenshot: the main window shows nothing");
        return;
    }
    auto image = kiv_host::layer::Compositor::snapshot(*root, window.backing_scale());
    if (auto written = image->write_png(path.string()); !written)
        kiv_core::log::error(NATIVE_LOG, "screenshot: cannot write {}: {}", path.string(), written.error());
    else
        kiv_core::log::info(NATIVE_LOG, "screenshot: {}", path.string());
}

// The headless run's ending: a picture once the engine has gone quiet, then the stop.
struct HeadlessEnding {
    std::filesystem::path path;
    kiv_host::loop::TimerId timer = 0;
    bool done = false;
};

// (Re)starts the wait for quiet: every batch moves the picture `ms` further away.
void arm_ending(const std::shared_ptr<HeadlessEnding>& ending, Shell& shell, uint64_t ms) {
    auto& loop = shell.run_loop();
    if (ending->timer) loop.cancel(ending->timer);
    std::weak_ptr<Shell> weak = shell.weak_from_this();
    ending->timer = loop.post_after(kiv_core::time::Duration::from_millis(ms), [ending, weak] {
        ending->timer = 0;
        auto shell = weak.lock();
        if (!shell || ending->done) return;
        ending->done = true;
        if (auto* main = shell->windows().main()) write_screenshot(*main, ending->path);
        if (shell->hooks.quit) shell->hooks.quit();
    });
}

}  // namespace

void set_ui_sets(Registries registries) {
    auto list = std::make_shared<const Registries>(std::move(registries));
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().registries = std::move(list);
}

std::shared_ptr<const Registries> ui_sets() {
    std::shared_lock guard(native_root_slots().lock);
    return native_root_slots().registries;
}

void set_components(ComponentsHook hook) {
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().hook = hook;
}

ComponentsHook components_hook() {
    std::shared_lock guard(native_root_slots().lock);
    return native_root_slots().hook;
}

kiv_engine::driver::EngineConfig native_config(std::shared_ptr<const kiv_core::element::component::Root> root,
                                               const AppOptions&) {
    kiv_engine::driver::EngineConfig config;
    config.root = std::move(root);
    config.install = [](kiv_core::core::Core& core, kiv_engine::driver::CoreSide& side) {
        side.mount_root = [&core](const kiv_core::element::component::Root& r) {
            core.mount_root(r);
            // The root's tree is built now, so the first batch already shows it.
            core.render_components();
        };
        // Events from the windows reach the listeners the root's components registered.
        side.native_event = [&core](uint32_t node, kiv_core::ops::EventKind kind,
                                    const kiv_core::ops::EventPayload& payload) {
            return core.component_event(node, kind, payload);
        };
    };
    config.network = std::make_shared<net::UrlSessionNetwork>(std::make_shared<kiv_host::net::CurlNetwork>(),
                                                              std::make_shared<kiv_host::net::CurlNetwork>());
    return config;
}

Backing native_backing(HostServices services, const AppOptions& options, Desktop desktop,
                       std::shared_ptr<const kiv_core::element::component::Root> root, NativeSurface how) {
    if (!how.frame_clock && desktop == Desktop::Headless) {
        // Nothing ticks a headless window's clock by itself: frames come from a timer at a common rate.
        auto* host = &services.host;
        how.frame_clock =
            [host](kiv_host::window::HostWindow*) -> std::shared_ptr<kiv_host::loop::FrameClock> {
            return surface::TimerFrameClock::create(host->run_loop(), host->media_clock(), 60);
        };
    }
    auto surface = surface::Surface::create(services.host);
    if (how.text_engine) surface->set_text_engine(how.text_engine);
    if (how.frame_clock) surface->set_frame_clock_maker(how.frame_clock);
    if (options.chunk_dir) surface->set_chunk_dir(options.chunk_dir->string());

    std::shared_ptr<HeadlessEnding> ending;
    if (desktop == Desktop::Headless)
        ending = std::make_shared<HeadlessEnding>(HeadlessEnding{how.screenshot});

    std::weak_ptr<surface::Surface> weak = surface;
    // The performance overlay, while it shows.
    auto hud = std::make_shared<std::shared_ptr<fps::Hud>>();
    SurfaceSeam seam;
    seam.load = [weak, root, options, mounted = how.mounted, ending, hud](Shell& shell) {
        auto surface = weak.lock();
        if (!surface) return;
        surface->set_shell(shell.shared_from_this());
        shell.hooks.fps = [weak, hud](bool on) {
            auto surface = weak.lock();
            if (!surface || on == (*hud != nullptr)) return;
            if (on)
                *hud = fps::Hud::show(surface, surface->root()->layer());
            else
                hud->reset();
        };
        std::weak_ptr<Shell> weak_shell = shell.weak_from_this();
        surface->set_mounted_observer([weak, weak_shell, mounted, ending] {
            auto surface = weak.lock();
            auto shell = weak_shell.lock();
            if (!surface || !shell) return;
            if (mounted) mounted(*surface, *shell);
            if (ending) arm_ending(ending, *shell, QUIET_MS);
        });
        if (auto* main = shell.windows().main()) surface->attach(*main);
        if (ending) arm_ending(ending, shell, FIRST_BATCH_MS);
        surface->start(native_config(root, options));
        if (options.fps || kiv_engine::perf::enabled_by_env()) shell.hooks.fps(true);
    };
    seam.stop = [weak, hud](Shell&) {
        hud->reset();
        if (auto surface = weak.lock()) {
            surface->stop();
            surface->detach();
        }
    };
    return Backing{surface, std::move(seam), root ? root->main_window : std::nullopt};
}

int run_native(kiv_core::element::component::Root root, const std::vector<std::string>& arguments) {
    auto shared = std::make_shared<const kiv_core::element::component::Root>(std::move(root));
    NativeSurface how;
    if (const char* path = std::getenv("KIV_SCREENSHOT"); path && *path) how.screenshot = path;
    return run_backed(
        [shared, how](HostServices services, const AppOptions& options, Desktop desktop) {
            return native_backing(services, options, desktop, shared, how);
        },
        arguments);
}

}  // namespace kiv_platform_macos::app
