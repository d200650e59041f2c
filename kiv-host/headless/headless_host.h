#pragma once
// The headless backend: a host without a display for tests and display-less runs. Time is a manual
// clock that moves only through the run loop's `advance`; windows are plain records that keep what
// was asked of them; input is injected; frame clocks tick on demand; a screenshot composites a
// window's layer tree with the same compositor a real window uses.

#include "kiv-host/headless/headless_frame_clock.h"
#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-host/headless/manual_background.h"
#include "kiv-host/host.h"
#include "kiv-host/layer/compositor.h"

#include <algorithm>
#include <map>
#include <memory>

namespace kiv_host::headless {

class HeadlessHost;
class HeadlessClipboard;

class HeadlessScreens : public window::Screens {
public:
    HeadlessScreens();
    std::vector<window::Screen> screens() const override { return m_screens; }
    void on_change(std::function<void()> observer) override { m_observer = std::move(observer); }
    // Replaces the displays (as a monitor being plugged or unplugged) and tells the observer.
    void set_screens(std::vector<window::Screen> screens);
    // The default display: 1440×900 points at scale 1 and 60 Hz, with a 25-point menu bar.
    static window::Screen default_screen();

private:
    std::vector<window::Screen> m_screens;
    std::function<void()> m_observer;
};

class HeadlessKeyMonitor : public window::KeyMonitor {
public:
    window::MonitorId add_key_monitor(Handler handler) override;
    window::MonitorId add_flags_monitor(Handler handler) override;
    void remove_monitor(window::MonitorId id) override;
    uint32_t current_modifiers() const override { return m_modifiers; }

    // Runs the monitors that see this event; answers whether one swallowed it.
    bool offer(window::HostWindow* window, const window::Event& event);

private:
    struct Entry {
        bool flags = false;
        Handler handler;
    };
    std::map<window::MonitorId, Entry> m_monitors;
    window::MonitorId m_next = 1;
    uint32_t m_modifiers = 0;
};

class HeadlessAxExport : public window::AxExport {
public:
    bool active() const override { return m_active; }
    void set_active(bool active) { m_active = active; }
    void attach(window::HostWindow* window, window::AxAdapter* adapter) override;
    void notify(window::HostWindow* window, window::AxNodeId node, window::AxNotification what) override;
    void announce(const std::string& text, window::AxPriority priority) override;

    window::AxAdapter* adapter(window::HostWindow* window) const;
    struct Posted {
        window::HostWindow* window;
        window::AxNodeId node;
        window::AxNotification what;
    };
    const std::vector<Posted>& notifications() const { return m_notifications; }
    const std::vector<std::pair<std::string, window::AxPriority>>& announcements() const {
        return m_announcements;
    }

private:
    bool m_active = false;
    std::map<window::HostWindow*, window::AxAdapter*> m_adapters;
    std::vector<Posted> m_notifications;
    std::vector<std::pair<std::string, window::AxPriority>> m_announcements;
};

// How a headless host's background work runs: queued until a test runs it, or on worker threads (a
// program running headless, whose chunk and file reads nobody else would run).
enum class BackgroundWork : uint8_t { Manual, Threads };

class HeadlessHost : public Host {
public:
    explicit HeadlessHost(kiv_core::time::Clock clock = kiv_core::time::Clock::manual(),
                          BackgroundWork work = BackgroundWork::Manual);
    ~HeadlessHost() override;

    loop::RunLoop& run_loop() override { return m_loop; }
    loop::Background& background() override {
        return m_workers ? static_cast<loop::Background&>(*m_workers) : m_background;
    }
    const loop::MediaClock& media_clock() const override { return m_media; }
    window::Screens& screens() override { return m_screens; }
    window::KeyMonitor& key_monitor() override { return m_keys; }
    window::AxExport& ax_export() override { return m_ax; }
    std::shared_ptr<window::HostWindow> create_window(const window::WindowOptions& options) override;
    std::vector<std::shared_ptr<window::HostWindow>> windows() const override;
    std::shared_ptr<window::HostWindow> key_window() const override;

    // What the tests drive.
    HeadlessRunLoop& loop() { return m_loop; }
    ManualBackground& manual_background() { return m_background; }
    HeadlessScreens& headless_screens() { return m_screens; }
    HeadlessKeyMonitor& headless_keys() { return m_keys; }
    HeadlessAxExport& headless_ax() { return m_ax; }
    HeadlessFrameClocks& frame_clocks() { return m_clocks; }
    // The desktop's clipboard: what the application copies and pastes through, and what the
    // windows' native editors copy to and paste from.
    HeadlessClipboard& clipboard() { return *m_clipboard; }
    // The desktop's setting of how many lines a wheel notch scrolls (3 until changed, as the usual
    // desktop default).
    int wheel_scroll_lines() const { return m_wheel_lines; }
    void set_wheel_scroll_lines(int lines) { m_wheel_lines = std::clamp(lines, 1, 100); }

    // Delivers an event as the window system would: key monitors first (for key and flag events), a
    // press on a window that can become key makes it key, then the window's delegate. Answers whether
    // someone handled it.
    bool inject(window::HostWindow& window, const window::Event& event);
    // A mouse wheel turned by `notches_x` and `notches_y` notches (positive: away from the user and
    // to the right, as scroll deltas count) at `at`, delivered as the desktop turns notches into
    // lines: `wheel_scroll_lines` a notch.
    bool inject_wheel(window::HostWindow& window, geometry::Point at, uint32_t modifiers, int notches_x,
                      int notches_y);
    // Drags over a window: the delegate's answer, or whether it took the drop.
    uint32_t inject_drag_enter(window::HostWindow& window, const window::DragInfo& drag);
    uint32_t inject_drag_update(window::HostWindow& window, const window::DragInfo& drag);
    void inject_drag_exit(window::HostWindow& window);
    bool inject_drop(window::HostWindow& window, const window::DragInfo& drag);
    // Calls every running frame clock with media time `t`.
    size_t tick(double t);
    // The window's content as composited now (content size × backing scale), and as PNG bytes.
    std::shared_ptr<canvas::Image> window_image(window::HostWindow& window);
    tl::expected<std::vector<uint8_t>, std::string> screenshot(window::HostWindow& window);

    // Bookkeeping the windows use.
    void window_ordered_front(window::HostWindow* window);
    void window_closed(window::HostWindow* window);
    void set_key(window::HostWindow* window);
    HeadlessFrameClocks& clocks() { return m_clocks; }

private:
    kiv_core::time::Clock m_clock;
    HeadlessRunLoop m_loop;
    ManualBackground m_background;
    loop::MediaClock m_media;
    HeadlessScreens m_screens;
    HeadlessKeyMonitor m_keys;
    HeadlessAxExport m_ax;
    HeadlessFrameClocks m_clocks;
    std::unique_ptr<HeadlessClipboard> m_clipboard;
    int m_wheel_lines = 3;
    std::vector<std::shared_ptr<window::HostWindow>> m_windows;  // front to back
    window::HostWindow* m_key = nullptr;
    uint64_t m_next_id = 1;
    // Last, so that it finishes its tasks and joins before the rest goes.
    std::unique_ptr<loop::ThreadBackground> m_workers;
    // What each window showed at the last look: the compositor that keeps its layers' pixels and the
    // window's pixels it composited into.
    struct Shown {
        std::unique_ptr<layer::Compositor> compositor;
        std::shared_ptr<canvas::Image> image;
        bool edited = false;  // editors drew over the image
    };
    std::map<window::HostWindow*, Shown> m_shown;
};

}  // namespace kiv_host::headless
