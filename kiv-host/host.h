#pragma once
// One backend of the host layer: the facilities the platform code reaches through it. The headless and
// Qt backends each implement it; the platform code never names a backend.

#include "kiv-host/loop/background.h"
#include "kiv-host/loop/media_clock.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-host/window/ax_export.h"
#include "kiv-host/window/host_window.h"
#include "kiv-host/window/key_monitor.h"
#include "kiv-host/window/screens.h"

#include <memory>
#include <vector>

namespace kiv_host {

class Host {
public:
    virtual ~Host() = default;

    virtual loop::RunLoop& run_loop() = 0;
    virtual loop::Background& background() = 0;
    virtual const loop::MediaClock& media_clock() const = 0;
    virtual window::Screens& screens() = 0;
    virtual window::KeyMonitor& key_monitor() = 0;
    virtual window::AxExport& ax_export() = 0;

    virtual std::shared_ptr<window::HostWindow> create_window(const window::WindowOptions& options) = 0;
    // Open windows front to back.
    virtual std::vector<std::shared_ptr<window::HostWindow>> windows() const = 0;
    virtual std::shared_ptr<window::HostWindow> key_window() const = 0;
};

}  // namespace kiv_host
