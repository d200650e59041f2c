#pragma once
// An application run the way `run_native` runs it, for tests to play the user and the desktop: the
// root component behind the main window of the application's own shell, the real driver on its
// engine thread, the surface with its mounter, input and frame cycle, all on the headless host.
// Tests send host events (clicks, keys, wheel scrolling, window resizes, desktop settings) through
// the host's inject calls, and read back the window's pixels, a listing of the mounted views, the
// events that reached the engine's components and what the desktop services were asked.
//
// Nothing runs by itself: the host's clock and the engine's are manual. `settle` turns the host
// loop and the engine until both are quiet (the engine idle with nothing due, every batch mounted,
// no frame wanted), stepping display frames while the surface wants them; `advance` moves both
// clocks on. Every wait has a deadline in real time (the engine's network runs in real time).

//
// The header names the stage's parts without defining them (the driver, the application, the
// surface, the headless host and their services), so that a test reads only those it reaches.

#include "kiv-core/ops/event_kind.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/environment_overrides.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-macos/view/view_kind.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::core {
class Core;
}
namespace kiv_core::element::component {
struct Root;
}
namespace kiv_core::text {
class TextEngine;
}
namespace kiv_engine::script {
struct ScriptSource;
}
namespace kiv_host::headless {
class HeadlessHost;
}
namespace kiv_host::window {
class HostWindow;
}
namespace kiv_platform_macos::app {
class App;
class Shell;
struct AppOptions;
struct Backing;
}  // namespace kiv_platform_macos::app
namespace kiv_platform_macos::surface {
class Surface;
}
namespace kiv_platform_macos::view {
class KivView;
class NativeView;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::testing {

struct HeadlessServices;

struct StageOptions {
    // The main window's content size when the root's own window options give none.
    float width = 800;
    float height = 600;
    std::string name = "Stage";
    // The text engine; the platform's own (the fonts fontconfig finds) when unset. (The driver's
    // `TextEngineMaker`.)
    std::function<std::shared_ptr<kiv_core::text::TextEngine>()> text_engine;
    // What the engine's wall clock reads at the start (2024-05-08 10:00:00 UTC).
    double unix_ms = 1'715'162'400'000.0;
    // How far the engine's clock also moves each time it is read: time passes with the work done,
    // as on a real clock (a script's time budget runs out in a loop), while every run sees the same
    // instants. None: it moves only with frames and `advance`.
    std::optional<kiv_core::time::Duration> clock_step;
    // The longest any one wait lasts, in real time.
    std::chrono::milliseconds wait = std::chrono::seconds(20);
    // The most display frames one `settle` steps while the surface keeps wanting them.
    uint32_t max_frames = 600;
    // The application's directory: its files ("app.json", "kiv.json" with the capabilities) are
    // read from it as a launch reads them. None: the application has no files.
    std::optional<std::filesystem::path> app_dir;
    // Further options of the application (its assets, data directory, appearance...).
    std::function<void(app::AppOptions&)> options;
    // What the engine is told of its environment over what the desktop reports, from the start and
    // with every later report: a phone's system and idiom for a touch host, the terminal idiom.
    kiv_engine::driver::EnvironmentOverrides environment;
    // Prepares the headless desktop's services (a recogniser installed, answers chosen) before the
    // application starts.
    std::function<void(HeadlessServices&)> desktop;
    // A script application: its bundle runs on the script host in place of the native root, under
    // the default options' script limits (which `options` may change) and the grants of the kiv.json
    // in `app_dir`.
    std::shared_ptr<const kiv_engine::script::ScriptSource> script;
};

// One view of the mounted tree, in tree order.
struct MountedView {
    uint32_t id = 0;
    int depth = 0;
    view::ViewKind kind = view::ViewKind::View;
    // In the window's content coordinates (points, y down), as shown now (scrolling included).
    kiv_host::geometry::Rect frame;
    // What a text view shows; empty for other views.
    std::string text;
    bool hidden = false;
    // The window the view shows in (the main one or a secondary window).
    const kiv_host::window::HostWindow* window = nullptr;
};

// An event the engine handed to the components' listeners, and whether one handled it.
struct SeenEvent {
    uint32_t node = 0;
    kiv_core::ops::EventKind kind = kiv_core::ops::EventKind::Press;
    bool handled = false;
};

// Where a view shows in its window's content (points, y down): its frame moved by every ancestor's
// frame and scrolled by every ancestor's bounds, a scroll still waiting for its commit included.
kiv_host::geometry::Rect shown_frame(const view::NativeView& view);

class AppStage {
public:
    // Starts the application and settles it (its first batch mounted). Main thread.
    explicit AppStage(kiv_core::element::component::Root root, StageOptions options = {});
    ~AppStage();
    AppStage(const AppStage&) = delete;
    AppStage& operator=(const AppStage&) = delete;

    // Whether the start settled (the application is up and showing its first batch).
    bool started() const { return m_started; }

    // --- time ---
    // Runs until the engine is idle with nothing due, its batches are mounted and no frame is
    // wanted; false when that did not happen within the wait or the frame limit.
    bool settle();
    // The same, stepping no display frame: a motion that starts meanwhile stays at its start until
    // `frames` moves it on (a batch the surface holds back for its next frame stays held).
    bool settle_between_frames();
    // Steps `count` display frames, each moving the host's clock on by one frame's time, and runs
    // what the host has due after each; the engine is not waited for.
    void frames(uint32_t count);
    // Moves the host's and the engine's clocks on by `duration` (frames and timers run on the way),
    // then settles.
    bool advance(kiv_core::time::Duration duration);

    // --- the user ---
    // Delivers one host event to the main window as the window system would, then settles.
    bool send(kiv_host::window::Event event);
    // A left click (press and release) at a point of the window's content; with `clicks`, the
    // press and release of that click of a series (2: a double click's second).
    bool click(float x, float y, int clicks = 1);
    // A click in the middle of the first view showing `text`; false when none shows it.
    bool click_text(std::string_view text);
    void mouse_down(float x, float y, int clicks = 1);
    void mouse_up(float x, float y, int clicks = 1);
    bool mouse_move(float x, float y);
    // A key pressed and released: the desktop key code, the characters it types, modifier bits.
    bool key(uint16_t key_code, std::string characters = {}, uint32_t modifiers = 0);
    // A scroll over a point: a trackpad's points (precise) or a wheel's lines.
    bool wheel(float x, float y, double dx, double dy, bool precise = true);
    // A mouse wheel's notches over a point (positive: away from the user, to the right), which the
    // headless desktop turns into lines by its own setting, as a desktop does.
    bool wheel_notches(float x, float y, int notches_x, int notches_y);

    // --- the desktop ---
    // The main window's content changes size.
    bool resize(float width, float height);
    bool set_dark(bool dark);
    bool set_reduce_motion(bool on);

    // --- what shows ---
    // The main window's content as composited now.
    std::shared_ptr<kiv_host::canvas::Image> screenshot();
    // Writes it as PNG; false when it could not be written.
    bool screenshot_to(const std::string& path);
    // The mounted views under the root view, in tree order.
    std::vector<MountedView> mounted() const;
    // One line per view: indentation, kind, id, frame and text.
    std::string listing() const;
    // The first view (in tree order) whose text is exactly `text`.
    std::optional<MountedView> find_text(std::string_view text) const;
    // Every text shown, in tree order.
    std::vector<std::string> texts() const;

    // --- what the engine saw ---
    std::vector<SeenEvent> events() const;
    void clear_events();
    // How many batches the surface has mounted.
    uint64_t batches() const { return m_batches; }
    // Runs `look` on the engine thread with its core, between two messages, and waits for it. The
    // engine runs one turn before it (what is due at its clock's time, and nothing more).
    bool on_engine(const std::function<void(kiv_core::core::Core&)>& look);
    // The engine's manual clock (what the engine thread reads as now).
    const kiv_core::time::Clock& engine_clock() const { return m_engine_clock; }

    // --- the parts ---
    HeadlessServices& services() { return *m_services; }
    kiv_host::headless::HeadlessHost& host();
    app::App& app() { return *m_app; }
    app::Shell& shell();
    surface::Surface& surface();
    // The surface's root view (what `mounted` walks), without reading the surface's header.
    const std::shared_ptr<view::KivView>& root_view();
    kiv_host::window::HostWindow& window();

private:
    struct EngineSide;
    // Posts the engine a settle and waits for its answer; none when the wait ran out.
    std::optional<bool> engine_settled();
    bool settle_until_quiet(bool step_frames);
    // Runs what the host has due; answers how much ran.
    size_t run_host();
    void step_frame();
    std::chrono::steady_clock::time_point deadline() const;
    kiv_host::window::Event event_at(kiv_host::window::EventType type, float x, float y) const;

    StageOptions m_options;
    kiv_core::time::Clock m_engine_clock;
    std::unique_ptr<HeadlessServices> m_services;
    std::shared_ptr<EngineSide> m_engine;
    std::unique_ptr<app::Backing> m_backing;
    std::unique_ptr<app::App> m_app;
    uint64_t m_batches = 0;
    bool m_started = false;
};

}  // namespace kiv_platform_macos::testing
