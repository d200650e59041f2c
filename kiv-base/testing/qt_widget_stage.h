#pragma once
// The widget stage on a real desktop: one widget tree, built on the engine thread by the test, runs
// as the page of an application behind a Qt window on the test program's private X server (the
// real driver on its engine thread, the surface and its mounter, the Qt host with its frame clock,
// clipboard, menus and native editors). The test plays the user through Qt itself: mouse presses
// on the window's widget, keys typed and input method steps sent to the widget that has the
// keyboard focus (the native editor of a focused field), and focus moved to another window. It
// reads back what is mounted (frames, texts, test ids, state flags), what the tree's listeners
// noted, and the window's layers as composited.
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

struct QtWidgetStageOptions {
    float width = 240;
    float height = 120;
    // The longest any one wait lasts, in real time.
    std::chrono::milliseconds wait = std::chrono::seconds(20);
};

class QtWidgetStage {
public:
    // Whether the desktop is there (a private X server could be started); why not when it is not.
    static bool available();
    static std::string problem();

    // Starts the application and settles it. Main thread; `available()` must hold.
    explicit QtWidgetStage(WidgetStage::Build build, QtWidgetStageOptions options = {});
    ~QtWidgetStage();
    QtWidgetStage(const QtWidgetStage&) = delete;
    QtWidgetStage& operator=(const QtWidgetStage&) = delete;

    // Whether the start settled with the tree mounted.
    bool started() const { return m_started; }

    // Turns Qt's event loop and the engine until both are quiet: the engine idle with nothing
    // due, every batch it sent mounted, no frame wanted. False when that did not happen in time.
    bool settle();
    // Runs `look` on the engine thread with its core and waits for it.
    bool on_engine(const std::function<void(kiv_core::core::Core&)>& look);
    // Runs `change` on the engine thread inside the component runtime, under an owner of its own,
    // then settles.
    bool change(std::function<void()> change);

    // --- the user; each settles and answers whether it did ---
    // A left click on the window's content at a point of it, or in the middle of the view with
    // the test id.
    bool click(float x, float y);
    bool click(std::string_view test_id);
    // Text typed (UTF-8), one key press a character, into the widget that has the keyboard focus.
    bool type(std::string_view text);
    // The input method shows `marked` as the composition, or ends it committing `commit`; the step
    // goes to the widget that has the keyboard focus.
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
    std::vector<WidgetView> views() const;
    std::optional<WidgetView> view(std::string_view test_id) const;
    // How many views carry the test id.
    size_t count(std::string_view test_id) const;
    // The window's layers as composited now (what the window puts on screen under its native
    // widgets).
    std::shared_ptr<kiv_host::canvas::Image> screenshot();
    // That picture against `kiv-base/tests/reference/<name>.png`.
    kiv_host::testing::ImageMatch matches(std::string_view name, kiv_host::testing::Tolerance tolerance = {
                                                                     .channel = 2, .pixel_share = 0.001});

    // --- what the tree noted ---
    std::vector<std::string> notes() const { return m_notes.lines(); }
    void clear_notes() { m_notes.clear(); }
    // The notes since the last call, which clears them.
    std::vector<std::string> take_notes();

    kiv_platform_macos::surface::Surface& surface();
    kiv_host::window::HostWindow& window();

    struct Impl;

private:
    Notes m_notes;
    std::unique_ptr<Impl> m_impl;
    bool m_started = false;
};

}  // namespace kiv_base::testing
