#include "kiv_macos_app/root/native_root.h"

#include "kiv-base/lib/registry.h"
#include "kiv-core/access/access.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/log/log.h"
#include "kiv-host/layer/compositor.h"
#include "kiv-host/net/curl_network.h"
#include "kiv-host/system/speech.h"
#include "kiv-engine/driver/core_entries.h"
#include "kiv-engine/storage/file_storage.h"
#include "kiv-engine/updater/updater_over_network.h"
#include "kiv-engine/updates/next_package.h"
#include "kiv-js/host/host.h"
#include "kiv-platform-macos/fps/fps.h"
#include "kiv-platform-macos/image/assets.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/net/url_session_network.h"
#include "kiv-platform-macos/surface/timer_clock.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/window_state/window_state.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kiv_platform_macos::app {

namespace {

constexpr std::string_view NATIVE_LOG = "kiv_platform_macos::app";
// A headless run of an application that never reports its content busy waits this long after the
// last batch before it takes its picture, and gives up waiting for a first batch after the longer
// span.
constexpr uint64_t QUIET_MS = 400;
constexpr uint64_t FIRST_BATCH_MS = 10'000;
// However long the network lets a request run, the picture waits this much longer than that.
constexpr auto PAST_NETWORK_TIMEOUT = std::chrono::seconds(10);

struct NativeRootSlots {
    std::shared_mutex lock;
    // None until the application stores its sets.
    std::shared_ptr<const Registries> registries;
    ComponentsHook hook = nullptr;
    kiv_host::net::CurlOptions network;
    bool lazy_rows = false;
    // The process's network and the limits it was made with.
    std::shared_ptr<net::UrlSessionNetwork> process_network;
    kiv_host::net::CurlOptions network_made_with;
};

NativeRootSlots& native_root_slots() {
    static NativeRootSlots slots;
    return slots;
}

// The picture as a PNG file, compressed for speed rather than size: the headless run writes it
// once its content is shown and quits, and the default compression took longer than drawing it.
tl::expected<void, std::string> write_picture(const kiv_host::canvas::Image& image,
                                              const std::filesystem::path& path) {
    image.flush();
    const int width = image.width();
    const int height = image.height();
    if (width == 0 || height == 0) return tl::unexpected(std::string("an empty image has no PNG form"));
    // The image holds premultiplied ARGB words; a PNG holds straight colour.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    uint8_t* out = rgba.data();
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = image.row(y);
        for (int x = 0; x < width; ++x, out += 4) {
            const uint32_t v = kiv_host::canvas::unpremultiply_argb(row[x]);
            out[0] = uint8_t(v >> 24);
            out[1] = uint8_t(v >> 16);
            out[2] = uint8_t(v >> 8);
            out[3] = uint8_t(v);
        }
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = uint32_t(width);
    png.height = uint32_t(height);
    png.format = PNG_FORMAT_RGBA;
    png.flags = PNG_IMAGE_FLAG_FAST;
    if (!png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return tl::unexpected(why);
    }
    return {};
}

// The main window's pixels as the compositor draws them.
void write_screenshot(kiv_host::window::HostWindow& window, const std::filesystem::path& path) {
    auto root = window.root_layer();
    if (!root) {
        kiv_core::log::error(NATIVE_LOG, "screenshot: the main window shows nothing");
        return;
    }
    auto image = kiv_host::layer::Compositor::snapshot(*root, window.backing_scale());
    if (auto written = write_picture(*image, path); !written)
        kiv_core::log::error(NATIVE_LOG, "screenshot: cannot write {}: {}", path.string(), written.error());
    else
        kiv_core::log::info(NATIVE_LOG, "screenshot: {}", path.string());
}

// The headless run's ending: a picture of the first frame after the application's content stopped
// being busy, then the stop. An application tells that it is loading the way it tells assistive
// technology: a view's accessibility state says busy while its content is being brought up to date.
// One that never says so is pictured once the engine has gone quiet and its network is idle.
struct HeadlessEnding {
    std::filesystem::path path;
    // The requests of the engine's network still running: what the application waits for (its first
    // data) shows only once they have ended.
    std::function<size_t()> requests_running;
    // The latest the picture is taken, counted from the start.
    kiv_core::time::Duration wait = HEADLESS_WAIT;
    kiv_host::loop::TimerId timer = 0;
    kiv_host::loop::TimerId deadline = 0;
    // A mounted view has said busy; from then on only its end (or the deadline) takes the picture.
    bool seen_busy = false;
    bool done = false;
};

// Whether a view of the surface says its content is busy.
bool content_busy(surface::Surface& surface) { return surface.mount().content_busy(); }

void end_headless(const std::shared_ptr<HeadlessEnding>& ending, Shell& shell) {
    if (ending->done) return;
    ending->done = true;
    auto& loop = shell.run_loop();
    if (ending->timer) loop.cancel(ending->timer);
    if (ending->deadline) loop.cancel(ending->deadline);
    ending->timer = ending->deadline = 0;
    if (auto* main = shell.windows().main()) write_screenshot(*main, ending->path);
    if (shell.hooks.quit) shell.hooks.quit();
}

// (Re)starts the wait for quiet: every batch moves the picture `ms` further away, and so does a
// request still running when the wait is over.
void arm_ending(const std::shared_ptr<HeadlessEnding>& ending, Shell& shell, uint64_t ms) {
    auto& loop = shell.run_loop();
    if (ending->done) return;
    if (ending->timer) loop.cancel(ending->timer);
    std::weak_ptr<Shell> weak = shell.weak_from_this();
    ending->timer = loop.post_after(kiv_core::time::Duration::from_millis(ms), [ending, weak] {
        ending->timer = 0;
        auto shell = weak.lock();
        if (!shell || ending->done) return;
        if (ending->requests_running && ending->requests_running() > 0) {
            arm_ending(ending, *shell, QUIET_MS);
            return;
        }
        end_headless(ending, *shell);
    });
}

// After a batch is mounted: a busy content holds the picture back until it ends; the batch that ends
// it is the one pictured.
void batch_mounted(const std::shared_ptr<HeadlessEnding>& ending, surface::Surface& surface, Shell& shell) {
    if (ending->done) return;
    if (content_busy(surface)) {
        ending->seen_busy = true;
        if (ending->timer) shell.run_loop().cancel(ending->timer);
        ending->timer = 0;
        return;
    }
    if (ending->seen_busy) {
        end_headless(ending, shell);
        return;
    }
    arm_ending(ending, shell, QUIET_MS);
}

// However busy the application stays, the picture is taken `wait` after the start.
void arm_deadline(const std::shared_ptr<HeadlessEnding>& ending, Shell& shell) {
    std::weak_ptr<Shell> weak = shell.weak_from_this();
    ending->deadline = shell.run_loop().post_after(ending->wait, [ending, weak] {
        ending->deadline = 0;
        if (ending->done) return;
        kiv_core::log::warn(NATIVE_LOG, "screenshot: the content is still busy at the deadline");
        if (auto shell = weak.lock()) end_headless(ending, *shell);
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

void forget_ui_sets() {
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().registries.reset();
}

void set_components(ComponentsHook hook) {
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().hook = hook;
}

ComponentsHook components_hook() {
    std::shared_lock guard(native_root_slots().lock);
    return native_root_slots().hook;
}

void set_network_options(kiv_host::net::CurlOptions options) {
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().network = std::move(options);
}

kiv_host::net::CurlOptions network_options() {
    std::shared_lock guard(native_root_slots().lock);
    return native_root_slots().network;
}

void set_lazy_rows(bool on) {
    std::unique_lock guard(native_root_slots().lock);
    native_root_slots().lazy_rows = on;
}

bool lazy_rows() {
    std::shared_lock guard(native_root_slots().lock);
    return native_root_slots().lazy_rows;
}

std::shared_ptr<net::UrlSessionNetwork> process_network() {
    auto& slots = native_root_slots();
    std::unique_lock guard(slots.lock);
    const auto& limits = slots.network;
    const auto& made = slots.network_made_with;
    const bool same = slots.process_network && made.connect_timeout == limits.connect_timeout &&
                      made.total_timeout == limits.total_timeout && made.max_body_bytes == limits.max_body_bytes &&
                      made.trusted_certificates_pem == limits.trusted_certificates_pem;
    // Every engine of the process fetches through the one network; only new limits make another.
    if (!same) {
        slots.process_network =
            std::make_shared<net::UrlSessionNetwork>(std::make_shared<kiv_host::net::CurlNetwork>(limits),
                                                     std::make_shared<kiv_host::net::CurlNetwork>(limits));
        slots.network_made_with = limits;
    }
    return slots.process_network;
}

kiv_engine::driver::ScriptLimits script_limits(const AppOptions& options) {
    kiv_engine::driver::ScriptLimits limits;
    limits.heap_limit = options.heap_limit;
    limits.stack_limit = options.stack_limit;
    for (size_t i = 0; i < std::size(limits.counters); ++i) limits.counters[i] = options.script_counters[i];
    for (size_t i = 0; i < std::size(limits.budgets); ++i) {
        // A budget below nothing allows nothing; the largest one never runs out.
        const auto ms = std::max<int64_t>(options.script_budgets[i].count(), 0);
        limits.budgets[i] = kiv_core::time::Duration::from_millis(uint64_t(ms));
    }
    return limits;
}

kiv_engine::driver::EngineConfig app_config(const AppSource& source, const AppOptions& options) {
    kiv_engine::driver::EngineConfig config;
    // The application's assets: what scripts read and what `asset:` images show.
    if (options.assets) config.assets = std::make_shared<image::AssetReader>(image::AssetBase::directory(*options.assets));
    // The application's key-value entries live in its data directory (the kept window placements
    // among them).
    config.storage.data_root = options.data_dir ? options.data_dir : kiv_engine::storage::data_dir();
    config.storage.app_id = options.id;
    // A script application starts from the package its updater left for this start, once that
    // package has passed its check again; else from the bundle it ships.
    std::optional<std::filesystem::path> data_dir;
    if (config.storage.data_root)
        data_dir = *config.storage.data_root / kiv_engine::storage::app_dir_name(config.storage.app_id);
    auto start = kiv_engine::updates::start_from(source, data_dir, [&config]() -> std::optional<std::vector<uint8_t>> {
        if (!config.assets) return std::nullopt;
        auto bytes = config.assets->read(kiv_engine::UPDATER_CONFIG_ASSET);
        if (!bytes) return std::nullopt;
        return std::move(*bytes);
    });
    kiv_engine::set_app(config, start.app, kiv_js::host::factory());
    if (start.package) config.package = start.package;
    config.lazy_rows = lazy_rows();
    config.script_limits = script_limits(options);
    // An application that stored no sets runs with the component library's.
    if (auto sets = ui_sets())
        config.registries = *sets;
    else
        config.registries = {kiv_base::registry()};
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
    // What the application's kiv.json grants; its own directory anchors `${pluginDir}` roots.
    if (options.capabilities) config.policy.capabilities = *options.capabilities;
    config.url_schemes = options.url_schemes;
    if (options.app_dir) config.trusted_paths.bundle_dir = options.app_dir->string();
    config.network = process_network();
    return config;
}

kiv_engine::driver::EngineConfig native_config(std::shared_ptr<const kiv_core::element::component::Root> root,
                                               const AppOptions& options) {
    return app_config(AppSource{std::move(root)}, options);
}

Backing native_backing(HostServices services, const AppOptions& options, Desktop desktop,
                       std::shared_ptr<const kiv_core::element::component::Root> root, NativeSurface how) {
    return app_backing(services, options, desktop, AppSource{std::move(root)}, std::move(how));
}

Backing app_backing(HostServices services, const AppOptions& options, Desktop desktop, AppSource source,
                    NativeSurface how) {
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
    // The application's own native components, registered by name for the nodes that name them.
    if (auto hook = components_hook()) {
        view::NativeViewTable table;
        hook(table);
        surface->native()->set_components(std::move(table.components));
        surface->native()->set_web_schemes(std::move(table.web_schemes));
    }

    auto config = std::make_shared<kiv_engine::driver::EngineConfig>(app_config(source, options));
    // Speech commands reach the platform only where a recogniser is installed; elsewhere the engine
    // itself ends every start as unavailable, and `available()` answers false.
    const bool recognises = services.speech && services.speech->installed();
    config->install = [install = std::move(config->install), recognises](kiv_core::core::Core& core,
                                                                          kiv_engine::driver::CoreSide& side) {
        if (install) install(core, side);
        core.event_state().features.speech = recognises;
    };
    if (how.engine_clock) config->clock = how.engine_clock;
    if (how.configure) how.configure(*config);
    std::shared_ptr<HeadlessEnding> ending;
    if (desktop == Desktop::Headless) {
        ending = std::make_shared<HeadlessEnding>(HeadlessEnding{how.screenshot});
        // A request may run until the network's own time limit: the deadline lies past it, so that
        // what the application shows when its requests fail is what the picture shows.
        if (const auto limit = network_options().total_timeout) {
            const auto past = std::chrono::duration_cast<std::chrono::milliseconds>(*limit + PAST_NETWORK_TIMEOUT);
            ending->wait = std::max(ending->wait, kiv_core::time::Duration::from_millis(uint64_t(past.count())));
        }
        if (auto network = std::dynamic_pointer_cast<net::UrlSessionNetwork>(config->network)) {
            std::weak_ptr<net::UrlSessionNetwork> weak_network = network;
            ending->requests_running = [weak_network]() -> size_t {
                auto network = weak_network.lock();
                return network ? network->running() : 0;
            };
        }
    }

    std::weak_ptr<surface::Surface> weak = surface;
    // The performance overlay, while it shows.
    auto hud = std::make_shared<std::shared_ptr<fps::Hud>>();
    SurfaceSeam seam;
    seam.load = [weak, config, options, mounted = how.mounted, ending, hud](Shell& shell) {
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
        // How long the application took to show: a developer's first measure of its start.
        auto started = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>(
            std::chrono::steady_clock::now());
        surface->set_mounted_observer([weak, weak_shell, mounted, ending, started] {
            auto surface = weak.lock();
            auto shell = weak_shell.lock();
            if (!surface || !shell) return;
            if (*started) {
                const auto took = std::chrono::steady_clock::now() - **started;
                started->reset();
                kiv_core::log::info(NATIVE_LOG, "first frame: {} ms after the engine's start",
                                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
            }
            if (mounted) mounted(*surface, *shell);
            if (ending) batch_mounted(ending, *surface, *shell);
        });
        if (auto* main = shell.windows().main()) surface->attach(*main);
        if (ending) {
            arm_ending(ending, shell, FIRST_BATCH_MS);
            arm_deadline(ending, shell);
        }
        surface->start(*config);
        if (options.fps || kiv_engine::perf::enabled_by_env()) shell.hooks.fps(true);
    };
    seam.stop = [weak, hud](Shell&) {
        hud->reset();
        if (auto surface = weak.lock()) {
            surface->stop();
            surface->detach();
        }
    };
    // The main window opens where the application left it, on the displays connected now.
    auto placement = config->main_window_placement(window_state::displays(services.host.screens()));
    return Backing{surface, std::move(seam), source.main_window(), std::move(placement)};
}

std::filesystem::path headless_picture_path(const std::vector<std::string>& arguments, const char* env) {
    if (env && *env) return env;
    if (!arguments.empty()) {
        const auto program = std::filesystem::path(arguments.front()).filename();
        if (!program.empty()) return program.string() + ".png";
    }
    return "screenshot.png";
}

namespace {

BackingMaker backing_of(AppSource source, const std::vector<std::string>& arguments) {
    NativeSurface how;
    how.screenshot = headless_picture_path(arguments, std::getenv("KIV_SCREENSHOT"));
    return [source = std::move(source), how](HostServices services, const AppOptions& options, Desktop desktop) {
        return app_backing(services, options, desktop, source, how);
    };
}

}  // namespace

int run_native(kiv_core::element::component::Root root, const std::vector<std::string>& arguments) {
    AppSource source{std::make_shared<const kiv_core::element::component::Root>(std::move(root))};
    return run_backed(backing_of(std::move(source), arguments), arguments);
}

int run_app(AppSource source, AppOptions options, const std::vector<std::string>& arguments) {
    return run_backed(backing_of(std::move(source), arguments), std::move(options), arguments);
}

}  // namespace kiv_platform_macos::app
