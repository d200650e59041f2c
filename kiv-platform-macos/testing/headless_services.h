#pragma once
// The headless host and its desktop services kept in memory, as tests and benchmarks run an
// application behind headless windows: no tray shows, hot keys are the host's own.

#include "kiv-host/audio/output.h"
#include "kiv-host/headless/color_sampler.h"
#include "kiv-host/headless/file_panels.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/notifications.h"
#include "kiv-host/headless/speech.h"
#include "kiv-host/headless/system.h"
#include "kiv-platform-macos/app/shell.h"

#include <utility>

namespace kiv_platform_macos::testing {

struct HeadlessServices {
    explicit HeadlessServices(kiv_core::time::Clock clock = kiv_core::time::Clock::manual()) : host(std::move(clock)) {}

    app::HostServices services() {
        return {host, system, clipboard, alerts, menus, tray, &hot_keys, &file_panels, &color_sampler, &notifications, &audio, &speech};
    }

    kiv_host::headless::HeadlessHost host;
    kiv_host::headless::HeadlessSystemInfo system;
    // The host's own: the one its native editors copy to and paste from.
    kiv_host::headless::HeadlessClipboard& clipboard = host.clipboard();
    kiv_host::headless::HeadlessAlertHost alerts;
    kiv_host::headless::HeadlessMenuHost menus;
    kiv_host::headless::HeadlessTrayHost tray{false};
    kiv_host::headless::HeadlessHotKeys hot_keys;
    kiv_host::headless::HeadlessFilePanels file_panels;
    kiv_host::headless::HeadlessColorSampler color_sampler;
    kiv_host::headless::HeadlessNotifications notifications;
    kiv_host::audio::RecordingDevice audio;
    kiv_host::headless::HeadlessSpeech speech;
};

}  // namespace kiv_platform_macos::testing
