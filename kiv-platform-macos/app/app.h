#pragma once
// The application: its shell over the host, the main window with the start-up menu, launching (the
// engine starts through the surface once the loop runs), URLs opened with the application, and every
// way out — quit, restart, the main window closing — as one stop: the main window closes, the engine
// stops, the loop ends, and a restart starts the program again once this process has exited.

#include "kiv-core/desktop/window.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/app/shell.h"

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::single_instance {
class SecondInstance;
}

namespace kiv_platform_macos::app {

// What the surface does for the application: start the engine behind the main window once launching
// has finished, and stop it (waiting for the engine thread as long as it takes) when the application
// stops. Until the surface exists, both may be left empty and the shell runs without an engine.
struct SurfaceSeam {
    std::function<void(Shell&)> load;
    std::function<void(Shell&)> stop;
};

class App {
public:
    App(HostServices services, AppOptions options, window::SurfaceLink& link, SurfaceSeam seam = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // How a restart starts the program again; by default this program with its own arguments.
    std::function<tl::expected<void, std::string>()> relaunch;

    // Runs the application until it stops: the main window opens with `window_options` at `placement`
    // (when given), is shown unless the options say otherwise, and the loop runs. Main thread only.
    // `has_source`: there is an application to load (without one nothing is shown or loaded).
    int run(const std::optional<kiv_core::desktop::window::MainWindowOptions>& window_options = std::nullopt,
            const std::optional<window_state::WindowPlacement>& placement = std::nullopt, bool has_source = true);

    // `run` in its two halves, for a caller that turns the loop itself: `start` opens the main window
    // and queues the launch for the loop's first turn; `end`, once the loop is done, stops what still
    // runs and starts the program again when a restart was asked for.
    void start(const std::optional<kiv_core::desktop::window::MainWindowOptions>& window_options,
               const std::optional<window_state::WindowPlacement>& placement, bool has_source = true);
    int end();

    // Ask for the stop (and a restart) after the current work.
    void quit();
    void restart();
    // The stop itself.
    void finish_running();
    void stop_running();
    // The application asks to close the main window: hides it with `hide_on_close`, else closes it,
    // which stops the application. False when `shell` is not the main window's.
    bool close_main_window(const Shell& shell);
    // URLs the desktop opened with the application, in order.
    void open_urls(const std::vector<std::string>& urls);
    // A later launch of the application handed this one its arguments and working directory: the
    // application hears of it (the second-instance event on the root), the URLs and files among the
    // arguments are opened as the launch would have opened them, and the application comes forward.
    void second_launch(const kiv_core::single_instance::SecondInstance& launch);
    // The desktop asks for the application again: the main window comes back (and, after a hide, the
    // other windows hidden with it).
    void reopen();
    // Hides every shown window of the application (its Hide command); the application counts as
    // hidden until it is reopened.
    void hide();
    bool hidden() const { return m_hidden; }

    bool running() const { return m_running; }
    Shell* shell() { return m_shell.get(); }
    const AppOptions& options() const { return m_options; }

private:
    void launch_main(const kiv_core::desktop::window::MainWindowOptions& options,
                     const std::optional<window_state::WindowPlacement>& placement);
    void launch_finished();
    void deliver_url(const std::string& url);
    void deliver_launch(const kiv_core::single_instance::SecondInstance& launch);

    HostServices m_services;
    AppOptions m_options;
    window::SurfaceLink& m_link;
    SurfaceSeam m_seam;
    std::shared_ptr<Shell> m_shell;
    // A stopped shell lives on until the loop has returned: its windows may still be reporting.
    std::shared_ptr<Shell> m_stopped;
    std::shared_ptr<kiv_host::window::HostWindow> m_main;
    bool m_running = false;
    // The application did not start: its "kiv.json" could not be read.
    bool m_refused = false;
    bool m_pending_source = false;
    bool m_restart = false;
    std::vector<std::string> m_early_urls;
    // Second launches that came before the engine ran, the newest 16.
    std::vector<kiv_core::single_instance::SecondInstance> m_early_launches;
    bool m_hidden = false;
    std::vector<std::weak_ptr<kiv_host::window::HostWindow>> m_hidden_windows;
};

}  // namespace kiv_platform_macos::app
