#pragma once
// The desktop's appearance and accessibility settings over D-Bus: the colour scheme and reduced motion
// from the settings portal (org.freedesktop.portal.Settings), a running screen reader from the
// accessibility bus's status (org.a11y.Status). Both are read when this starts and again whenever the
// desktop says one changed; the answers arrive on the main thread. Without a bus, or without the
// services on it, nothing is ever reported and the desktop's defaults stay.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv_host::qt {

class QtDesktopSettings {
public:
    struct Listener {
        // None: the desktop states no colour-scheme preference.
        std::function<void(std::optional<bool> dark)> dark;
        std::function<void(bool on)> reduce_motion;
        std::function<void(bool on)> screen_reader;
    };

    // `bus_address` names the bus to ask ("unix:path=…"); empty for the session bus.
    QtDesktopSettings(const std::string& bus_address, Listener listener);
    ~QtDesktopSettings();
    QtDesktopSettings(const QtDesktopSettings&) = delete;
    QtDesktopSettings& operator=(const QtDesktopSettings&) = delete;

    // Whether a bus could be reached at all.
    bool connected() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// What the portal's "color-scheme" value means: 1 prefers dark, 2 prefers light, anything else states
// no preference.
std::optional<bool> dark_of_color_scheme(uint32_t scheme);

}  // namespace kiv_host::qt
