#include "kiv-platform-macos/app/app.h"

#include "kiv-platform-apple/notifications/notifications.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/restart/restart.h"
#include "kiv-core/single_instance/second_instance.h"
#include "kiv-host/layer/layer.h"
#include "kiv-platform-macos/chrome/menus.h"
#include "kiv-platform-macos/system/dialogs.h"
#include "kiv-platform-macos/system/environment.h"
#include "kiv-platform-macos/tray/tray.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::app {

namespace {

constexpr std::string_view APP_LOG = "kiv_platform_macos::app";

double at_least_one_point(float v) { return std::isnan(v) ? 1.0 : std::max(1.0, double(v)); }

}  // namespace

App::App(HostServices services, AppOptions options, window::SurfaceLink& link, SurfaceSeam seam)
    : relaunch([] { return kiv_core::restart::spawn_after_exit(); }),
      m_services(services),
      m_options(std::move(options)),
      m_link(link),
      m_seam(std::move(seam)) {}

App::~App() {
    if (m_shell) m_shell->windows().set_main(nullptr, nullptr);
}

int App::run(const std::optional<kiv_core::desktop::window::MainWindowOptions>& window_options,
             const std::optional<window_state::WindowPlacement>& placement, bool has_source) {
    start(window_options, placement, has_source);
    if (m_refused) return end();
    m_services.host.run_loop().run();
    return end();
}

void App::start(const std::optional<kiv_core::desktop::window::MainWindowOptions>& window_options,
                const std::optional<window_state::WindowPlacement>& placement, bool has_source) {
    auto& loop = m_services.host.run_loop();
    if (!loop.is_main_thread()) kiv_core::fatal("run_app must be called on the main thread");
    // An application whose grants cannot be read would run with grants no one wrote: it does not
    // start, and says why.
    if (m_options.manifest_error) {
        m_refused = true;
        kiv_core::log::error(APP_LOG, "the app cannot start: {}", *m_options.manifest_error);
        return;
    }
    m_options.notifications = true;

    m_shell = Shell::make(m_services, m_link, 1);
    Shell& shell = *m_shell;
    // The application is launching: notification commands are carried out from here on.
    if (m_options.notifications) shell.notifications().enable();
    shell.app_name = m_options.name;
    shell.assets = m_options.assets;
    shell.hooks.quit = [this] { quit(); };
    shell.hooks.restart = [this] { restart(); };
    shell.hooks.exit_app = [this] {
        if (m_shell) close_main_window(*m_shell);
    };

    // The start-up menu, and the bar's choices for whichever shell shows it.
    m_services.menus.set_menu_bar(chrome::main_menu(m_options.name));
    std::weak_ptr<Shell> weak = m_shell;
    m_services.menus.set_choice_listener([weak](kiv_host::menu::MenuChoice choice) {
        if (auto s = weak.lock()) chrome::chosen(*s, choice);
    });
    m_services.menus.set_validator([weak](kiv_host::menu::StandardAction action) {
        auto s = weak.lock();
        return s && chrome::can_act(*s, action);
    });
    shell.hooks.hide_app = [this] { hide(); };

    const auto main_options = window_options.value_or(kiv_core::desktop::window::MainWindowOptions{});
    kiv_host::geometry::Size content{double(m_options.default_width), double(m_options.default_height)};
    if (main_options.default_size)
        content = {at_least_one_point(main_options.default_size->width.value),
                   at_least_one_point(main_options.default_size->height.value)};
    kiv_host::window::WindowOptions host_options;
    host_options.content_rect = {0, 0, content.width, content.height};
    namespace style = kiv_host::window::style;
    host_options.style_mask = style::TITLED | style::CLOSABLE | style::MINIATURIZABLE | style::RESIZABLE;
    host_options.title = m_options.name;
    m_main = m_services.host.create_window(host_options);
    shell.appearance = uint8_t(m_options.appearance);

    auto& windows = shell.windows();
    windows.set_never_activates(m_options.non_activating);
    windows.set_main(m_main, kiv_host::layer::Layer::create());
    if (m_options.appearance != Appearance::System) windows.set_appearance(m_options.appearance == Appearance::Dark);
    windows.set_close_main([this] { return m_shell && close_main_window(*m_shell); });
    windows.set_main_will_close([this] {
        stop_running();
        m_services.host.run_loop().post([this] {
            if (m_services.host.run_loop().is_main_thread()) finish_running();
        });
    });
    launch_main(main_options, placement);

    m_pending_source = has_source;
    bool shown = false;
    if (has_source) {
        if (main_options.default_visible == false) {
            kiv_core::log::write(kiv_core::log::Level::Info, APP_LOG,
                                 "the main window starts hidden (kiv.json window.defaultVisible: false)");
        } else {
            m_main->order_front(!m_options.non_activating);
            if (m_options.non_activating) windows.became_key(window::MAIN);
            shown = true;
        }
    }
    m_running = true;
    std::optional<window_state::WindowMode> mode = placement ? std::optional(placement->mode) : main_options.default_mode;
    if (mode == window_state::WindowMode::Normal) mode.reset();
    windows.main_pending_mode() = mode;
    if (shown) {
        windows.main_watch().hide_pending = false;
        if (auto m = std::exchange(windows.main_pending_mode(), std::nullopt))
            window_state::set_mode(windows.main_watch(), *m_main, *m);
    }
    system::watch_environment(shell);

    loop.post([this] { launch_finished(); });
}

int App::end() {
    if (m_refused) return 1;
    stop_running();
    m_shell.reset();
    m_stopped.reset();
    if (std::exchange(m_restart, false)) {
        auto started = relaunch();
        if (!started)
            kiv_core::log::write(kiv_core::log::Level::Error, APP_LOG,
                                 fmt::format("cannot restart the app: {}", started.error()));
    }
    return 0;
}

void App::launch_main(const kiv_core::desktop::window::MainWindowOptions& options,
                      const std::optional<window_state::WindowPlacement>& placement) {
    auto& windows = m_shell->windows();
    kiv_core::desktop::window::WindowAttributes attributes;
    attributes.title = options.title;
    attributes.min_size = options.min_size;
    attributes.max_size = options.max_size;
    windows.set_attributes(window::MAIN, attributes);

    const auto& screens = m_services.host.screens();
    auto frame = m_main->frame();
    auto place_at = [&](kiv_host::geometry::Point p) { m_main->set_frame({p.x, p.y, frame.width, frame.height}); };
    if (placement) {
        m_main->set_frame(window_state::rect_of(placement->bounds));
        return;
    }
    using PK = kiv_core::desktop::window::WindowPosition::Kind;
    auto screen = options.display ? window_state::screen(screens, *options.display) : std::nullopt;
    if (!screen) {
        auto all = screens.screens();
        if (!all.empty()) screen = all.front();
    }
    if (options.default_position && options.default_position->kind == PK::At) {
        place_at({options.default_position->point.x.value, options.default_position->point.y.value});
    } else if (screen) {
        place_at(window_state::centered_origin(screen->visible_frame, {frame.width, frame.height}));
    }
    if (options.default_position || options.display) return;

    // The application's own choice of display, when the window options make none.
    auto all = screens.screens();
    std::optional<size_t> index;
    if (auto* by_index = std::get_if<DisplayIndex>(&m_options.display)) {
        index = by_index->index;
    } else if (std::holds_alternative<OtherDisplay>(m_options.display)) {
        for (size_t i = 1; i < all.size(); ++i)
            if (all[i].frame != all[0].frame) {
                index = i;
                break;
            }
        if (!index) return;
    } else {
        return;
    }
    if (*index < all.size()) {
        place_at(window_state::centered_origin(all[*index].visible_frame, {frame.width, frame.height}));
    } else {
        kiv_core::log::write(kiv_core::log::Level::Warn, APP_LOG,
                             fmt::format("there is no display {} ({} connected): the window opens on the main one",
                                         *index + 1, all.size()));
    }
}

void App::launch_finished() {
    if (!std::exchange(m_pending_source, false)) return;
    if (!m_running || !m_shell) return;
    if (m_seam.load) m_seam.load(*m_shell);
    auto early = std::exchange(m_early_urls, {});
    for (const auto& url : early) deliver_url(url);
    auto launches = std::exchange(m_early_launches, {});
    for (const auto& launch : launches) deliver_launch(launch);
}

void App::deliver_launch(const kiv_core::single_instance::SecondInstance& launch) {
    if (m_pending_source || !m_shell || !m_link.engine_running()) {
        // The engine keeps the newest 16 unclaimed launches; so does the application until it runs.
        if (m_early_launches.size() == 16) m_early_launches.erase(m_early_launches.begin());
        m_early_launches.push_back(launch);
        return;
    }
    m_link.event(1, kiv_core::ops::EventKind::SecondInstance, kiv_core::ops::EventPayload::json(launch.to_json()));
}

void App::second_launch(const kiv_core::single_instance::SecondInstance& launch) {
    deliver_launch(launch);
    // Relative paths name files in the launch's working directory, never in this process's: without
    // an absolute one they name nothing.
    std::vector<std::string> arguments = launch.args;
    if (!std::filesystem::path(launch.cwd).is_absolute() && !arguments.empty())
        arguments.erase(std::remove_if(arguments.begin() + 1, arguments.end(),
                                       [](const std::string& a) {
                                           const size_t colon = a.find(':');
                                           const bool url = colon != std::string::npos && colon >= 2;
                                           return !url && std::filesystem::path(a).is_relative();
                                       }),
                        arguments.end());
    // Opening them brings the application forward, also when there are none.
    open_urls(launch_urls(arguments, launch.cwd));
}

void App::deliver_url(const std::string& url) {
    if (!m_shell || !m_link.engine_running()) {
        m_early_urls.push_back(url);
        return;
    }
    m_link.event(1, kiv_core::ops::EventKind::UrlScheme,
                 kiv_core::ops::EventPayload::fields(
                     {{kiv_core::element::SharedString::from_static("url"), kiv_core::ops::PayloadValue::text(url)}}));
}

void App::open_urls(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        if (url.empty()) continue;
        if (m_pending_source)
            m_early_urls.push_back(url);
        else
            deliver_url(url);
    }
    if (m_running) reopen();
}

void App::hide() {
    if (!m_running || m_hidden) return;
    m_hidden = true;
    m_hidden_windows.clear();
    for (const auto& window : m_services.host.windows())
        if (window->is_visible()) {
            m_hidden_windows.push_back(window);
            window->order_out();
        }
    m_services.system.set_hidden(true);
}

void App::reopen() {
    if (!m_running || !m_main || !m_shell) return;
    if (std::exchange(m_hidden, false)) {
        // Unhidden: the windows come back as they were shown, the main one in front.
        m_services.system.set_hidden(false);
        for (const auto& weak : std::exchange(m_hidden_windows, {}))
            if (auto window = weak.lock(); window && window != m_main) window->order_front(false);
    }
    auto& windows = m_shell->windows();
    if (m_main->state() == kiv_host::window::WindowState::Minimized) m_main->deminiaturize();
    m_main->order_front(true);
    windows.main_watch().hide_pending = false;
    if (auto mode = std::exchange(windows.main_pending_mode(), std::nullopt))
        window_state::set_mode(windows.main_watch(), *m_main, *mode);
}

void App::quit() {
    m_services.host.run_loop().post([this] {
        if (m_running && m_services.host.run_loop().is_main_thread()) finish_running();
    });
}

void App::restart() {
    m_services.host.run_loop().post([this] {
        if (!m_running || !m_services.host.run_loop().is_main_thread()) return;
        m_restart = true;
        finish_running();
    });
}

void App::finish_running() {
    if (m_running && m_main) {
        // Closed without asking: the window's observers are gone first, so no close question and no
        // close notice reach them.
        m_main->set_delegate(nullptr);
        m_main->close();
    }
    stop_running();
    auto& loop = m_services.host.run_loop();
    if (loop.modal_depth() == 0)
        loop.stop();
    else
        loop.post_after_modal([&loop] { loop.stop(); });
}

void App::stop_running() {
    if (!std::exchange(m_running, false)) return;
    if (!m_shell) return;
    if (m_seam.stop) m_seam.stop(*m_shell);
    m_shell->windows().close_all();
    system::dialogs().clear(m_shell->id());
    tray::shell_stopped(m_shell->id(), m_services.tray);
    m_stopped = m_shell;
}

bool App::close_main_window(const Shell& shell) {
    if (!m_running || &shell != m_shell.get()) return false;
    if (m_options.hide_on_close) {
        m_shell->windows().hide(window::MAIN);
        return true;
    }
    m_main->close();
    return true;
}

}  // namespace kiv_platform_macos::app
