#pragma once
// A stage for the component library's widgets: one widget tree, built on the engine thread by the
// test, runs as the page of an application on the application stage (the real driver on its engine
// thread, the surface and its mounter, the headless host), with the library's UI set "kiv/base"
// merged. The test plays the user with host events (pointer moves, presses and releases, keys, Tab
// focus), changes the tree's state on the engine thread, and reads back what is mounted (frames,
// texts, test ids, roles, accessibility states, the engine's state flags), what the tree's listeners
// noted, and the window's pixels against reference pictures under `kiv-base/tests/reference/`.
//
// The page fills the window with a white background and lays the tree out at its top-left corner,
// 16 points in, at the tree's own size.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/props/accessibility.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/geometry/geometry.h"
#include "kiv-host/testing/pixel_diff.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::testing {
class AppStage;
}
namespace kiv_core::core {
class Core;
}

namespace kiv_base::testing {

// Lines the tree's listeners note on the engine thread, for the test to read on the main thread. A
// copy shares the lines.
class Notes {
public:
    Notes();
    void add(std::string line) const;
    std::vector<std::string> lines() const;
    void clear() const;

private:
    struct Shared {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Shared> m_shared;
};

struct WidgetStageOptions {
    float width = 240;
    float height = 120;
    // The most display frames one settle steps: a low limit stops an animation part of the way.
    uint32_t max_frames = 600;
    // The longest any one wait of the stage lasts, in real time.
    std::chrono::milliseconds wait = std::chrono::seconds(20);
    // What the engine's wall clock reads at the start; none: the application stage's default.
    std::optional<double> unix_ms;
    // The system and idiom the application starts in, in place of the Linux desktop: a phone's for
    // a touch host (not a desktop), the terminal idiom of character-cell hosts.
    std::optional<kiv_core::platform::OsKind> os;
    std::optional<kiv_core::platform::Idiom> idiom;
    // The application's directory, whose kiv.json grants what the application may reach; none: the
    // application has no files.
    std::optional<std::filesystem::path> app_dir;
};

// One mounted view, read on the main thread (frame, text, what the engine sent of it) and on the
// engine thread (its state flags).
struct WidgetView {
    uint32_t id = 0;
    int depth = 0;
    // In the window's content coordinates (points, y down).
    kiv_host::geometry::Rect frame;
    std::string text;
    std::optional<std::string> test_id;
    kiv_core::props::Accessibility access;
    // The view's state flags (the bits of `kiv_core::classes::state`): hover, press and focus as the
    // platform tracks them, with the engine node's own and projected flags (disabled, selected,
    // checked, ...).
    uint16_t states = 0;
    bool hidden = false;
};

// What a key table needs of a stage, so that the same rows run on the headless host (`WidgetStage`)
// and on a real desktop (`DesktopStage`): the user's keys, typing, pointer and wheel, the engine
// reached and settled, and what shows. Each user's step settles and answers whether it did.
class UserStage {
public:
    virtual ~UserStage() = default;
    // "headless" or "desktop", for the tests' messages.
    virtual std::string_view host() const = 0;
    virtual bool started() const = 0;

    // Turns the host and the engine until both are quiet; false when that did not happen in time.
    virtual bool settle() = 0;
    // Runs `look` on the engine thread with its core and waits for it.
    virtual bool on_engine(const std::function<void(kiv_core::core::Core&)>& look) = 0;
    // Runs `change` on the engine thread inside the component runtime, under an owner of its own,
    // then settles.
    virtual bool change(std::function<void()> change) = 0;

    // The pointer moves to a point of the window's content, or to the middle of the view with the
    // test id; the left button goes down or up there; a click is both.
    virtual bool hover(float x, float y) = 0;
    virtual bool hover(std::string_view test_id) = 0;
    virtual bool press(float x, float y) = 0;
    virtual bool press(std::string_view test_id) = 0;
    virtual bool release(float x, float y) = 0;
    virtual bool release(std::string_view test_id) = 0;
    virtual bool click(float x, float y) = 0;
    virtual bool click(std::string_view test_id) = 0;
    // Wheel notches at a point: positive down, negative up.
    virtual bool wheel(float x, float y, int notches) = 0;
    // A key pressed and released: the desktop key code (`kiv_host::window::key`), modifier bits
    // (`kiv_host::window::modifier`).
    virtual bool key(uint16_t key_code, uint32_t modifiers = 0) = 0;
    // Keyboard focus moves to the next key stop (Shift-Tab: the previous one).
    virtual bool tab(bool back = false) = 0;
    // UTF-8 text typed, one key press a character (Shift for a capital letter).
    virtual bool type(std::string_view text) = 0;

    virtual std::vector<WidgetView> views() const = 0;
    virtual std::optional<WidgetView> view(std::string_view test_id) const = 0;
    // The text of the native editor that has the keyboard focus (the focused field's), as the
    // host's editor holds it; none when no editor has the focus.
    virtual std::optional<std::string> focused_text() const = 0;
    virtual std::string listing() const = 0;
    virtual std::shared_ptr<kiv_host::canvas::Image> screenshot() = 0;
    virtual kiv_host::testing::ImageMatch matches(std::string_view name, kiv_host::testing::Tolerance tolerance = {
                                                                             .channel = 2, .pixel_share = 0.001}) = 0;
    virtual std::vector<std::string> notes() const = 0;
    virtual void clear_notes() = 0;
};

class WidgetStage : public UserStage {
public:
    // Makes the tree: runs once on the engine thread, inside the page's view, so signals made here
    // belong to the page. `notes` is the stage's notebook for the tree's listeners.
    using Build = std::function<kiv_core::element::builder::ElNode(const Notes& notes)>;

    // Starts the application and settles it. Main thread.
    explicit WidgetStage(Build build, WidgetStageOptions options = {});
    ~WidgetStage();
    WidgetStage(const WidgetStage&) = delete;
    WidgetStage& operator=(const WidgetStage&) = delete;

    // Whether the start settled with the tree mounted.
    std::string_view host() const override { return "headless"; }
    bool started() const override { return m_started; }

    // --- the user; each settles and answers whether it did ---
    // The pointer moves to a point of the window, or to the middle of the view with the test id.
    bool hover(float x, float y) override;
    bool hover(std::string_view test_id) override;
    // The pointer moves to the window's bottom-right corner, off the tree.
    bool leave();
    // The left button goes down (and stays down) or up in the middle of the view with the test id.
    bool press(std::string_view test_id) override;
    bool release(std::string_view test_id) override;
    // The same at a point of the window (a press beside a view, or one that ends elsewhere).
    bool press(float x, float y) override;
    bool release(float x, float y) override;
    // Down and up in the middle of the view with the test id.
    bool click(std::string_view test_id) override;
    bool click(float x, float y) override;
    // Wheel notches at a point as a mouse's wheel reports them (the host scrolls its desktop's
    // lines a notch), positive down.
    bool wheel(float x, float y, int notches) override;
    // A key pressed and released: the desktop key code (`kiv_host::window::key`), modifier bits.
    bool key(uint16_t key_code, uint32_t modifiers = 0) override;
    // Keyboard focus moves to the next key stop (Shift-Tab: the previous one).
    bool tab(bool back = false) override;
    // An accessibility action ("increment", "decrement", ...) performed on the node, as assistive
    // technology asks for it; true when the node handled it.
    bool accessibility_action(uint32_t node, const char* action);
    // Types UTF-8 text on the keyboard, one key press for each character (Shift for a capital
    // letter): the presses go where the desktop sends keys, into the editor of the focused field.
    bool type(std::string_view text) override;

    // Runs `change` on the engine thread inside the component runtime, under an owner of its own
    // that goes when it returns (it sets the tree's signals), then settles.
    bool change(std::function<void()> change) override;
    // The same without settling: answers once `change` ran, while what it started (a layout on
    // the blocking pool, a motion) is still under way.
    bool change_now(std::function<void()> change);
    // Settles the application stage; runs `look` on the engine thread.
    bool settle() override;
    bool on_engine(const std::function<void(kiv_core::core::Core&)>& look) override;

    // --- what shows ---
    std::vector<WidgetView> views() const override;
    // The first view with the test id.
    std::optional<WidgetView> view(std::string_view test_id) const override;
    std::optional<std::string> focused_text() const override;
    // One line per view: indentation, id, test id, frame, role, accessibility state, state flags,
    // label and text.
    std::string listing() const override;
    std::shared_ptr<kiv_host::canvas::Image> screenshot() override;
    // The window's pixels against `kiv-base/tests/reference/<name>.png` (see pixel_diff.h for how a
    // reference is made and what a mismatch leaves behind).
    kiv_host::testing::ImageMatch matches(std::string_view name, kiv_host::testing::Tolerance tolerance = {
                                                                     .channel = 2, .pixel_share = 0.001}) override;
    // The same once the stage has settled far enough, for at most 20 seconds of settling: each settle
    // waits for the engine's next frames, never for a clock.
    kiv_host::testing::ImageMatch settled_matches(std::string_view name);

    // --- what the tree noted ---
    std::vector<std::string> notes() const override { return m_notes.lines(); }
    void clear_notes() override { m_notes.clear(); }

    // The application stage underneath, for what this stage does not offer.
    kiv_platform_macos::testing::AppStage& app() { return *m_app; }

private:
    std::optional<kiv_host::geometry::Rect> frame_of(std::string_view test_id) const;

    Notes m_notes;
    std::unique_ptr<kiv_platform_macos::testing::AppStage> m_app;
    float m_width = 0;
    float m_height = 0;
    bool m_started = false;
};

// Readable names of the state flags ("hovered active"), of a role ("button") and of an accessibility
// state ("selected checked=mixed"), as the listing writes them.
std::string state_names(uint16_t states);
std::string role_name(kiv_core::ops::AccessibilityRole role);
std::string access_state_text(const kiv_core::ops::AccessibilityState& state);

}  // namespace kiv_base::testing
