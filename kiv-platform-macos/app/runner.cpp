#include "kiv-platform-macos/app/runner.h"

#include "kiv-host/audio/output.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/qt/qt_app_instance.h"
#include "kiv-host/qt/qt_file_panels.h"
#include "kiv-host/qt/qt_application.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_hot_keys.h"
#include "kiv-host/qt/qt_notifications.h"
#include "kiv-host/qt/qt_portal_color_picking.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-platform-apple/unified_log/unified_log.h"
#include "kiv-platform-macos/app/second_launch.h"
#include "kiv-platform-macos/screen_color/screen_color.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kiv_platform_macos::app {

namespace {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int run_native(SurfaceSeam seam, const std::vector<std::string>& arguments) {
    return run_backed(
        [seam = std::move(seam)](HostServices, const AppOptions&, Desktop) {
            // Stands in for the surface's link while no engine runs behind the window: it drops what it
            // is told.
            auto link = std::make_shared<window::RecordingSurfaceLink>();
            link->running = false;
            return Backing{std::move(link), seam};
        },
        arguments);
}

int run_backed(const BackingMaker& make, const std::vector<std::string>& arguments) {
    const auto app_dir_env = environment_variable("KIV_APP_DIR");
    // From here on every line goes to the system log; a development run (its application directory
    // named in the environment) logs everything and copies it to stderr.
    kiv_platform_apple::unified_log::install({.prefix = "", .verbose = app_dir_env.has_value()});
    const auto app_dir = application_directory(app_dir_env, std::filesystem::path("/proc/self/exe"));
    return run_backed(make, runner_options(app_dir, arguments, environment_variable("KIV_CHUNK_DIR")), arguments);
}

int run_backed(const BackingMaker& make, AppOptions options, const std::vector<std::string>& arguments) {
#if defined(__GLIBC__)
    // The engine thread builds the node tree while this thread mounts it. In an arena of its own the
    // allocator grows the engine's heap by what each allocation lacks, a system call for every few
    // pages of a large tree; the process's one arena grows in large steps and leaves less unused.
    mallopt(M_ARENA_MAX, 1);
#endif
    std::error_code no_directory;
    const auto cwd = std::filesystem::current_path(no_directory);
    const auto urls = launch_urls(arguments, cwd);

    if (auto qt = kiv_host::qt::QtApplication::start()) {
        // A second launch hands its arguments and working directory to the running instance, which
        // opens the URLs among them and comes forward, and ends.
        auto launch = claim_or_hand_over(options.id, launch_runtime_dir(), arguments, cwd);
        if (launch.exit) return *launch.exit;
        // Without a socket to meet at, or with an instance that only the desktop's bus reaches, the URLs
        // go over the bus (or the instance is brought forward).
        kiv_host::qt::QtAppInstance instance(options.id);
        if (!instance.first() && instance.hand_over(urls)) return 0;
        kiv_host::qt::QtHost host;
        kiv_host::qt::QtSystemInfo system;
        kiv_host::qt::QtClipboard clipboard;
        auto widget = [&host](uint64_t id) { return host.widget(id); };
        kiv_host::qt::QtAlertHost alerts(widget);
        kiv_host::qt::QtMenuHost menus(widget, &host);
        kiv_host::qt::QtTrayHost tray;
        auto hot_keys = kiv_host::qt::make_hot_keys();
        kiv_host::qt::QtFilePanels file_panels(widget);
        auto color_sampler = kiv_host::qt::portal_checked_sampler(screen_color::portal_sampler());
        auto audio = kiv_host::audio::pulse_device(options.name);
        HostServices services{host,           system,           clipboard,   alerts, menus, tray, hot_keys.get(),
                              &file_panels, color_sampler.get()};
        kiv_host::qt::QtNotifications notifications("", options.name);
        services.notifications = &notifications;
        services.audio = audio.get();
        Backing backing = make(services, options, Desktop::Display);
        App app(services, options, *backing.link, std::move(backing.seam));
        instance.set_handlers([&app](std::vector<std::string> opened) { app.open_urls(opened); },
                              [&app] { app.reopen(); });
        std::optional<SecondLaunches> later;
        if (launch.claim && launch.claim->role() == kiv_core::single_instance::Claim::Role::First)
            later.emplace(*launch.claim, app, host.run_loop());
        if (!urls.empty()) app.open_urls(urls);
        return app.run(backing.main_window, backing.placement);
    }
    // Chunks, files and pictures are read off the main thread, as on the desktop.
    kiv_host::headless::HeadlessHost host(kiv_core::time::Clock::system(),
                                          kiv_host::headless::BackgroundWork::Threads);
    kiv_host::headless::HeadlessSystemInfo system;
    kiv_host::headless::HeadlessClipboard& clipboard = host.clipboard();
    kiv_host::headless::HeadlessAlertHost alerts;
    kiv_host::headless::HeadlessMenuHost menus;
    kiv_host::headless::HeadlessTrayHost tray(false);
    kiv_host::headless::HeadlessHotKeys hot_keys;
    // Without a display nothing is heard: the sound goes to a silent device that only counts it.
    kiv_host::audio::RecordingDevice audio;
    HostServices services{host, system, clipboard, alerts, menus, tray, &hot_keys};
    services.audio = &audio;
    Backing backing = make(services, options, Desktop::Headless);
    App app(services, options, *backing.link, std::move(backing.seam));
    if (!urls.empty()) app.open_urls(urls);
    return app.run(backing.main_window, backing.placement);
}

}  // namespace kiv_platform_macos::app
