#pragma once
// What an application may do with windows of its own: which kinds and levels it may open, how many
// at once, and whether it may open overlays and click-through windows. The grant is checked in two
// layers, the application's own and an optional ceiling set by whoever embeds it; a request passes
// only when both allow it.

#include "kiv-core/desktop/window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::access {

struct WindowsGrant {
    // Empty: every kind (levels: every level).
    std::vector<desktop::window::WindowKind> kinds;
    std::vector<desktop::WindowLevel> levels;
    // The most windows of the application's own open at once.
    std::optional<uint32_t> max;
    // Overlay windows and click-through windows.
    bool overlay = false;
    bool operator==(const WindowsGrant&) const = default;
};

// One layer of the window capabilities: none means windows of the application's own are not granted.
struct WindowsLayer {
    std::optional<WindowsGrant> windows;
    bool operator==(const WindowsLayer&) const = default;
};

class WindowAccess {
public:
    WindowAccess(WindowsLayer granted, std::optional<WindowsLayer> ceiling)
        : m_granted(std::move(granted)), m_ceiling(std::move(ceiling)) {}
    // Every kind, level and count, overlays included, and no ceiling.
    static std::shared_ptr<const WindowAccess> all();

    bool unrestricted() const;
    // Whether a window of `kind` with `attributes` may open while `open` windows of the application's
    // own are open: none when it may, else the refusal text.
    std::optional<std::string> check_window(desktop::window::WindowKind kind,
                                            const desktop::window::WindowAttributes& attributes, size_t open) const;
    // Resets the attributes of a change that are not granted and names them, in the order "level",
    // "pointerEvents".
    std::vector<std::string> deny_window_attributes(desktop::window::WindowAttributes& attributes) const;

private:
    WindowsLayer m_granted;
    std::optional<WindowsLayer> m_ceiling;
};

std::string_view kind_name(desktop::window::WindowKind kind);
std::string_view level_name(desktop::WindowLevel level);

}  // namespace kiv_core::access
