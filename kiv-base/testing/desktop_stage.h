#pragma once
// The widget stage on a real desktop: one widget tree, built on the engine thread by the test, runs
// as the page of an application behind a Qt window on the test program's private X server (the
// real driver on its engine thread, the surface and its mounter, the Qt host with its frame clock,
// clipboard, menus and native editors). The test plays the user through the X server, as a
// keyboard and a mouse do: key presses (modifier keys held around them), pointer moves, button
// presses and wheel notches made by the server's XTEST extension reach the window through the
// server's input focus and the window under the pointer. Each step waits until Qt has read what the
// server delivered and the engine has settled. The window is mapped, raised and holds the input
// focus from the start. It reads back what is mounted (frames, texts, test ids, state flags), what
// the tree's listeners noted, and the window's pixels as the X server holds them (the native
// editors drawn in them).
//
// The page is the widget stage's: white, filling the window, the tree at its top-left corner, 16
// points in, at the tree's own size. The engine's timers run on a clock that moves one frame with
// each frame the desktop's frame clock delivers.

#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/geometry/geometry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace kiv_core::core {
class Core;
}
namespace kiv_host::window {
class HostWindow;
class NativeEditor;
}
namespace kiv_platform_macos::surface {
class Surface;
}

namespace kiv_base::testing {

struct DesktopStageOptions {
    float width = 240;
    float height = 120;
    // What the engine's wall clock reads at the start; none: 2024-05-08 10:00 UTC.
    std::optional<double> unix_ms;
    // The longest any one wait lasts, in real time.
    std::chrono::milliseconds wait = std::chrono::seconds(20);
};

class DesktopStage : public UserStage {
public:
    // Whether the desktop is there (a private X server with XTEST could be reached); why not when
    // it is not.
    static bool available();
    static std::string problem();

    // Starts the application, waits until its window is on screen with the input focus, and
    // settles. Main thread; `available()` must hold.
    explicit DesktopStage(WidgetStage::Build build, DesktopStageOptions options = {});
    ~DesktopStage() override;
    DesktopStage(const DesktopStage&) = delete;
    DesktopStage& operator=(const DesktopStage&) = delete;

    std::string_view host() const override { return "desktop"; }
    // Whether the start settled with the tree mounted and the window holding the input focus.
    bool started() const override { return m_started; }

    // Turns Qt's event loop and the engine until both are quiet: the engine idle with nothing
    // due, every batch it sent mounted and none for a few of the desktop's frames (the surface's
    // own animations may go on; a screenshot waits for them too). False when that did not happen
    // in time.
    bool settle() override;
    bool on_engine(const std::function<void(kiv_core::core::Core&)>& look) override;
    bool change(std::function<void()> change) override;
    // Turns Qt's loop until `done` holds (bounded by the stage's wait), then settles.
    bool wait(const std::function<bool()>& done);

    // --- the user, through the X server; each waits for delivery, then for the engine to settle
    // (its batches mounted, quiet for a few frames; the surface's own animations may go on), and
    // answers whether it did ---
    bool hover(float x, float y) override;
    bool hover(std::string_view test_id) override;
    bool press(float x, float y) override;
    bool press(std::string_view test_id) override;
    bool release(float x, float y) override;
    bool release(std::string_view test_id) override;
    bool click(float x, float y) override;
    bool click(std::string_view test_id) override;
    bool wheel(float x, float y, int notches) override;
    bool key(uint16_t key_code, uint32_t modifiers = 0) override;
    bool tab(bool back = false) override;
    // Each character from the key that makes it on the US layout (Shift for its shifted level);
    // others from a spare key the stage gives the character.
    bool type(std::string_view text) override;
    // A key pressed without waiting for anything: the keystroke is sent and the server has it.
    bool send_key(uint16_t key_code, uint32_t modifiers = 0);
    // The input method shows `marked` as the composition, or ends it committing `commit`; the step
    // goes to the widget that has the keyboard focus (there is no input method on the test server
    // to type into).
    bool compose(std::string_view marked, std::string_view commit = {});
    // The keyboard focus goes to another window of the desktop (and comes back with `return_focus`).
    bool focus_elsewhere();
    bool return_focus();

    // Whether the focused widget is a native editor of this stage's window; the widget itself.
    bool editor_has_focus() const;
    QWidget* focus_widget() const;
    // The stage's native editor that has the focus, or null.
    std::shared_ptr<kiv_host::window::NativeEditor> focused_editor() const;

    // --- what shows ---
    std::vector<WidgetView> views() const override;
    std::optional<WidgetView> view(std::string_view test_id) const override;
    std::optional<std::string> focused_text() const override;
    std::string listing() const override;
    // How many views carry the test id.
    size_t count(std::string_view test_id) const;
    // The window's content as the X server holds it, once the surface wants no more frames and Qt
    // painted what it waited to paint; null when that did not happen in time.
    std::shared_ptr<kiv_host::canvas::Image> screenshot() override;
    // A part of the content (points) as the X server holds it now, nothing painted first.
    std::shared_ptr<kiv_host::canvas::Image> read(const kiv_host::geometry::Rect& part);
    // That picture against `kiv-base/tests/reference/<name>.png`.
    kiv_host::testing::ImageMatch matches(std::string_view name, kiv_host::testing::Tolerance tolerance = {
                                                                     .channel = 2, .pixel_share = 0.001}) override;
    // The lines a wheel notch scrolls on this desktop.
    int wheel_scroll_lines() const;

    // --- what the tree noted ---
    std::vector<std::string> notes() const override { return m_notes.lines(); }
    void clear_notes() override { m_notes.clear(); }
    // The notes since the last call, which clears them.
    std::vector<std::string> take_notes();

    kiv_platform_macos::surface::Surface& surface();
    kiv_host::window::HostWindow& window();
    // Qt's loop turned once, for `max_ms` at most.
    void pump(int max_ms = 0);

    struct Impl;

private:
    Notes m_notes;
    std::unique_ptr<Impl> m_impl;
    bool m_started = false;
};

// --- one table, two hosts ---
// The hosts a key table runs on: the headless widget stage and the desktop stage.
enum class Host { Headless, Desktop };
inline constexpr Host BOTH_HOSTS[] = {Host::Headless, Host::Desktop};
// Names a parameterised test's instance by its host (gtest's TestParamInfo).
struct HostName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return info.param == Host::Headless ? "Headless" : "Desktop";
    }
};
struct HostStageOptions {
    float width = 240;
    float height = 120;
    std::optional<double> unix_ms;
};
// The stage of the tree on that host; null when the desktop cannot be reached (see
// `DesktopStage::problem`).
std::unique_ptr<UserStage> make_stage(Host host, WidgetStage::Build build, HostStageOptions options = {});

}  // namespace kiv_base::testing
