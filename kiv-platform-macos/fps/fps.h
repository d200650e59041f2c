#pragma once
// The performance overlay: a small translucent panel in the top-right corner of a window that shows,
// twice a second, the frame rate and timing figures of the engine and the main thread, and a bar trace
// of recent frame times against the frame budget. While one shows, its surface carries a performance
// monitor that the frame cycle, the drains and the engine feed; the overlay also times three
// main-thread phases of its own (tick, drain, canvas drawing) and logs a summary once a second.

#include "kiv-engine/perf/perf_monitor.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/layer/layer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::surface {
class Surface;
}

namespace kiv_platform_macos::fps {

using kiv_core::time::Duration;
using kiv_engine::perf::PerfSnapshot;
using kiv_engine::perf::Stat;

inline constexpr size_t TRACE_SLOTS = 120;
inline constexpr double PANEL_WIDTH = 262;
inline constexpr uint64_t REFRESH_MS = 500;

// --- phases the overlay times itself (main thread) ---
// After each frame's tick; moves the canvas time gathered since the last tick into its list.
void ticked(Duration duration);
// A drain that mounted a batch.
void drained(Duration duration);
// Canvas drawing time, gathered only while an overlay shows.
void add_canvas(Duration duration);
bool measuring();
// The summary of a list of durations; the list is emptied.
Stat drain_stat(std::vector<Duration>& list);
// The three phase statistics (tick, drain, canvas); the lists are emptied.
struct PhaseStats {
    Stat tick, drain, canvas;
};
PhaseStats take_phases();

// --- texts ---
// 999 as "999", 1000 as "1.0k", 1,000,000 as "1.0M".
std::string count(uint64_t n);
std::string label_text(const PerfSnapshot& snapshot);
std::string log_line(const PerfSnapshot& snapshot, const PhaseStats& phases);
// The frame budget in milliseconds for a refresh rate (60 Hz without one).
float budget_ms(std::optional<float> refresh_rate);

// --- the trace ---
struct Bar {
    kiv_host::geometry::Rect rect;  // flipped: y down from the top
    kiv_host::canvas::Color color;
};
// The bars for the most recent samples (milliseconds, oldest first) in a trace of `width` × `height`,
// filling the rightmost slots, and the budget line.
std::vector<Bar> trace_bars(const std::vector<float>& samples, float budget, double width, double height);
kiv_host::geometry::Rect budget_line(double width, double height);
void draw_trace(kiv_host::canvas::Canvas2D& canvas, const std::vector<float>& samples, float budget,
                double width, double height);
// The label's lines in a 10.5-point monospaced face, top down from the canvas's top-left corner.
void draw_label(kiv_host::canvas::Canvas2D& canvas, const std::string& label, double width, double height);
// How tall the label's lines stand.
double label_height(const std::string& label);

// One shown overlay; dropping the last handle hides it and clears its surface's monitor.
class Hud {
public:
    // Main thread: shows an overlay over `parent` (the window's root layer) measuring `surface`.
    static std::shared_ptr<Hud> show(const std::shared_ptr<surface::Surface>& surface,
                                     std::shared_ptr<kiv_host::layer::Layer> parent);
    ~Hud();
    Hud(const Hud&) = delete;
    Hud& operator=(const Hud&) = delete;

    // One refresh: samples the process, takes a snapshot, updates the label, the trace and the layout.
    void update();

    const std::string& label() const { return m_label; }
    const std::vector<float>& samples() const { return m_samples; }
    float budget() const { return m_budget; }
    uint64_t key() const { return m_key; }
    const std::shared_ptr<kiv_host::layer::Layer>& panel() const { return m_panel; }
    const std::shared_ptr<kiv_engine::perf::PerfMonitor>& monitor() const { return m_monitor; }

private:
    Hud() = default;
    static void schedule(uint64_t key, const std::shared_ptr<surface::Surface>& surface);

    std::weak_ptr<surface::Surface> m_surface;
    std::shared_ptr<kiv_engine::perf::PerfMonitor> m_monitor;
    std::shared_ptr<kiv_host::layer::Layer> m_parent;
    std::shared_ptr<kiv_host::layer::Layer> m_panel;
    std::shared_ptr<kiv_host::layer::Layer> m_trace;
    std::shared_ptr<kiv_host::layer::Layer> m_text;
    kiv_engine::perf::ProcessSampler m_sampler;
    std::string m_label;
    std::vector<float> m_samples;
    float m_budget = 0;
    uint64_t m_key = 0;
    uint64_t m_updates = 0;
};

}  // namespace kiv_platform_macos::fps
