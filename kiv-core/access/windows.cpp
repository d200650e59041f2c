#include "kiv-core/access/windows.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::access {

namespace {

using desktop::WindowLevel;
using desktop::window::WindowKind;

template <typename T>
bool listed_or_empty(const std::vector<T>& list, T value) {
    return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
}

bool kind_granted(const WindowsGrant& grant, WindowKind kind) {
    if (kind == WindowKind::Overlay && !grant.overlay) return false;
    return listed_or_empty(grant.kinds, kind);
}

bool level_granted(const WindowsLayer& layer, WindowLevel level) {
    return layer.windows && listed_or_empty(layer.windows->levels, level);
}

bool click_through_granted(const WindowsLayer& layer) { return layer.windows && layer.windows->overlay; }

}  // namespace

std::string_view kind_name(WindowKind kind) {
    switch (kind) {
    case WindowKind::Normal: return "normal";
    case WindowKind::Dialog: return "dialog";
    case WindowKind::Panel: return "panel";
    case WindowKind::Popup: return "popup";
    case WindowKind::Overlay: return "overlay";
    }
    return "normal";
}

std::string_view level_name(WindowLevel level) {
    switch (level) {
    case WindowLevel::Normal: return "normal";
    case WindowLevel::Floating: return "floating";
    case WindowLevel::AboveDock: return "aboveDock";
    case WindowLevel::DesktopIcon: return "desktopIcon";
    }
    return "normal";
}

std::shared_ptr<const WindowAccess> WindowAccess::all() {
    WindowsGrant every;
    every.overlay = true;
    return std::make_shared<const WindowAccess>(WindowsLayer{every}, std::nullopt);
}

bool WindowAccess::unrestricted() const {
    WindowsGrant every;
    every.overlay = true;
    return !m_ceiling && m_granted.windows == every;
}

std::optional<std::string> WindowAccess::check_window(WindowKind kind, const desktop::window::WindowAttributes& attributes,
                                                      size_t open) const {
    if (!m_granted.windows || (m_ceiling && !m_ceiling->windows))
        return std::string("windows of the app's own are not granted by capabilities.windows");
    const WindowsGrant& granted = *m_granted.windows;
    const WindowsGrant* ceiling = m_ceiling ? &*m_ceiling->windows : nullptr;
    if (!kind_granted(granted, kind) || (ceiling && !kind_granted(*ceiling, kind)))
        return fmt::format("a window of kind `{}` is not granted by capabilities.windows{}", kind_name(kind),
                           kind == WindowKind::Overlay ? " (overlays need `overlay: true`)" : "");
    if ((granted.max && open >= *granted.max) || (ceiling && ceiling->max && open >= *ceiling->max))
        return std::string("capabilities.windows.max windows are open already");
    // The level has a rule of its own below, without the exception for `normal`.
    desktop::window::WindowAttributes rest = attributes;
    rest.level.reset();
    if (auto denied = deny_window_attributes(rest); !denied.empty())
        return fmt::format("the window attribute `{}` is not granted by capabilities.windows", denied.front());
    if (attributes.level) {
        const WindowLevel level = *attributes.level;
        if (!listed_or_empty(granted.levels, level) || (ceiling && !listed_or_empty(ceiling->levels, level)))
            return fmt::format("the window level `{}` is not granted by capabilities.windows.levels", level_name(level));
    }
    return std::nullopt;
}

std::vector<std::string> WindowAccess::deny_window_attributes(desktop::window::WindowAttributes& attributes) const {
    std::vector<std::string> denied;
    if (attributes.level && *attributes.level != WindowLevel::Normal) {
        const WindowLevel level = *attributes.level;
        if (!level_granted(m_granted, level) || (m_ceiling && !level_granted(*m_ceiling, level))) {
            attributes.level.reset();
            denied.emplace_back("level");
        }
    }
    if (attributes.pointer_events == desktop::window::WindowPointerEvents::None) {
        if (!click_through_granted(m_granted) || (m_ceiling && !click_through_granted(*m_ceiling))) {
            attributes.pointer_events.reset();
            denied.emplace_back("pointerEvents");
        }
    }
    return denied;
}

}  // namespace kiv_core::access
