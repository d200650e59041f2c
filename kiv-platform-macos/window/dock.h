#pragma once
// Window progress on the application's launcher tile. Any window may carry progress; the tile shows
// the progress set most recently and falls back to the next newest when that window's progress goes.
// This desktop offers no tile to draw on, so the tile is a model whose drawing does nothing; what it
// would show is kept for whoever asks.

#include "kiv-core/desktop/window.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_platform_macos::window::dock {

using kiv_core::desktop::window::WindowProgress;

// What the tile shows: nothing, or a bar (a value, or indeterminate when there is none).
struct TileBar {
    std::optional<float> value;  // none: indeterminate
    bool operator==(const TileBar&) const = default;
};

// The bar a progress shows: its value unless it has none or is indeterminate.
TileBar bar_of(const WindowProgress& progress);

class Dock {
public:
    struct Entry {
        uint64_t surface;
        uint32_t window;
        WindowProgress progress;
    };

    // Replaces the window's progress (none clears it) and shows the newest entry.
    void set(uint64_t surface, uint32_t window, std::optional<WindowProgress> progress);
    // What the tile shows now.
    const std::optional<TileBar>& shown() const { return m_shown; }
    // How many times the tile was drawn again.
    int redraws() const { return m_redraws; }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    void show(const std::optional<WindowProgress>& progress);

    std::vector<Entry> m_entries;
    std::optional<TileBar> m_shown;
    int m_redraws = 0;
};

// The process's tile, main thread only.
Dock& tile();

}  // namespace kiv_platform_macos::window::dock
