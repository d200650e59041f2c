#pragma once
// The Qt backend as a whole host: its run loop, a worker pool, the desktop's screens, and top-level
// windows that show a layer tree (`LayerWindow`) and report what happens to them to their delegate.
// Made on the main thread once the Qt application exists.

#include "kiv-host/host.h"

#include <functional>
#include <memory>
#include <vector>

class QMenuBar;
class QWidget;

namespace kiv_host::qt {

class QtHost final : public Host {
public:
    QtHost();
    ~QtHost() override;
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    loop::RunLoop& run_loop() override;
    loop::Background& background() override;
    const loop::MediaClock& media_clock() const override;
    window::Screens& screens() override;
    window::KeyMonitor& key_monitor() override;
    window::AxExport& ax_export() override;
    std::shared_ptr<window::HostWindow> create_window(const window::WindowOptions& options) override;
    std::vector<std::shared_ptr<window::HostWindow>> windows() const override;
    std::shared_ptr<window::HostWindow> key_window() const override;
    // The widget behind an open window, for the Qt system services (sheets, popups); null when none.
    QWidget* widget(uint64_t window) const;
    // The application's menu bar over the content of every titled window (panels and frameless windows
    // have none): `make` builds one bar for a window, now for the open ones and later for each new
    // one; null takes the bars away. The content keeps its size; the window grows by the bar.
    void set_menu_bar(std::function<QMenuBar*()> make);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::qt
