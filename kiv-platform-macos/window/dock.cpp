#include "kiv-platform-macos/window/dock.h"

#include <algorithm>

namespace kiv_platform_macos::window::dock {

using kiv_core::desktop::window::ProgressState;

TileBar bar_of(const WindowProgress& progress) {
    if (!progress.value || progress.state == ProgressState::Indeterminate) return {};
    return {progress.value};
}

void Dock::set(uint64_t surface, uint32_t window, std::optional<WindowProgress> progress) {
    const bool was_empty = m_entries.empty();
    std::erase_if(m_entries, [&](const Entry& e) { return e.surface == surface && e.window == window; });
    if (progress) m_entries.push_back({surface, window, *progress});
    if (was_empty && m_entries.empty()) return;
    show(m_entries.empty() ? std::nullopt : std::optional(m_entries.back().progress));
}

void Dock::show(const std::optional<WindowProgress>& progress) {
    m_shown = progress ? std::optional(bar_of(*progress)) : std::nullopt;
    ++m_redraws;
}

Dock& tile() {
    thread_local Dock dock;
    return dock;
}

}  // namespace kiv_platform_macos::window::dock
