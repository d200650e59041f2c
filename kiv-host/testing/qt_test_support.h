#pragma once
// Test support for the Qt backend, so that tests play the user's part without reading a Qt header:
// the test program's Qt application on a private Xvfb, and hands on open popups and modal boxes.

#include "kiv-host/qt/qt_application.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kiv_host::qt::testing {

// Qt on the test program's own X server, made on first use; null when no X server could be started.
QtApplication* application();
// Why `application()` is null.
std::string problem();

// Handles events until `done` holds, for 10 s at most; the X server's answers decide, not a clock.
bool pump_until(const std::function<bool()>& done);
// Runs `attempt` from the event loop (nested loops too) until it answers true, for 10 s at most.
void retry_from_event_loop(std::function<bool()> attempt);
// Picks the item at `index` of the popup menu that is open, as Return on it would.
bool choose_in_open_popup(int index);
// Clicks the button titled `title` in the modal box in front.
bool click_in_open_modal(const std::string& title);
// The user presses Escape in the modal box in front, or its window's close control; false when
// no box is open.
bool escape_in_open_modal();
bool close_open_modal();
// The titles of the modal box's buttons with their places in the box, top to bottom, then left to
// right; empty when no box is open.
struct ModalButton {
    std::string title;
    int x = 0, y = 0;
};
std::vector<ModalButton> open_modal_buttons();

// The file dialog in front, as the user sees it; none when no file dialog is open.
struct FileDialogView {
    bool save = false;
    // What it chooses: "file", "files", "directory" or "any" (a name that need not exist).
    std::string mode;
    bool read_only = false;
    // Modal to its window only, and whether it has one.
    bool window_modal = false;
    bool has_window = false;
    std::string title, accept_label, directory;
    // What the file name field holds.
    std::string name;
    std::vector<std::string> name_filters;
};
std::optional<FileDialogView> open_file_dialog();
// The user types `names` into the file name field of the dialog in front (quoted when there are
// several) and presses its confirming button; false when no dialog is open or the button is off.
bool confirm_open_file_dialog(const std::vector<std::string>& names);
// Input as Qt hands it to a window's widget. Buttons: 0 left, 1 right, 2 middle. `shift`, `control`
// hold those modifiers; `key` is a printing character (its key) or one of the named keys below.
enum class MouseAction { Press, DoubleClick, Release, Move, Drag };  // a drag holds the button
void send_mouse(QWidget* widget, MouseAction action, double x, double y, int button = 0, bool shift = false);
void send_wheel(QWidget* widget, double x, double y, int notches_y, bool precise = false);
enum NamedKey : uint32_t { RETURN = 0x110000, ESCAPE, SHIFT, LEFT, RIGHT, UP, DOWN, HOME, END, TAB, BACKSPACE, F5, FORWARD_DELETE };
void send_key(QWidget* widget, bool press, uint32_t key, bool shift = false, bool control = false,
              bool repeat = false);
// A press of `key` holding the modifiers `held` (bits of `Held`), as Qt hands it to a widget; with
// Control or Super the key types no text.
enum Held : uint32_t { HELD_SHIFT = 1, HELD_CONTROL = 2, HELD_ALT = 4, HELD_SUPER = 8 };
void press_chord(QWidget* widget, uint32_t key, uint32_t held);
// How many lines one notch of the wheel scrolls on this desktop, and the user changing it.
int wheel_scroll_lines();
void set_wheel_scroll_lines(int lines);
// Types `text` (UTF-8) into a widget as key presses carrying it.
void type_text(QWidget* widget, const std::string& text);
// An input method's step: the composition shows `marked`, or ends committing `commit`.
void send_composition(QWidget* widget, const std::string& marked, const std::string& commit = {});
// A drag of local files over a widget, as Qt hands it: entering at (x, y), then dropped there when
// `drop`. Answers whether the widget accepted the last event.
bool send_file_drag(QWidget* widget, const std::vector<std::string>& paths, double x, double y, bool drop);
// What a screen reader reads of a widget through Qt's accessibility: the tree below its interface.
struct AccessibleSnapshot {
    int role = 0;  // Qt's role number
    std::string name, value, description;
    bool focused = false, disabled = false, invisible = false, checked = false, expanded = false;
    int x = 0, y = 0, width = 0, height = 0;  // on screen
    std::vector<AccessibleSnapshot> children;
};
AccessibleSnapshot read_accessible(QWidget* widget);
// Qt's role numbers the tests name.
namespace role {
constexpr int CLIENT = 0x0A, BUTTON = 0x2B, STATIC_TEXT = 0x29, EDITABLE_TEXT = 0x2A, CHECK_BOX = 0x2C, LIST = 0x21;
}
// Runs an accessibility action ("Press", "SetFocus") on the node at `path` (child indexes from the
// widget's own node); false when there is none.
bool accessible_action(QWidget* widget, const std::vector<int>& path, const std::string& action);
// The names of the actions the node at `path` offers; none when it offers no actions.
std::vector<std::string> accessible_action_names(QWidget* widget, const std::vector<int>& path);
// Sets the node's value as an assistive technology would.
bool set_accessible_value(QWidget* widget, const std::vector<int>& path, const std::string& value);
// Qt's accessibility event numbers the tests name.
namespace event {
constexpr int ALERT = 0x0002, OBJECT_CREATED = 0x8000, OBJECT_DESTROYED = 0x8001, OBJECT_REORDER = 0x8004,
              FOCUS = 0x8005, SELECTION_WITHIN = 0x8009, NAME_CHANGED = 0x800C, VALUE_CHANGED = 0x800E;
}
// Stand-ins for the desktop's settings portal and the accessibility bus's status on a bus of the
// test's own (see kiv-host/testing/dbus_daemon.h): they answer reads of the settings they hold and
// signal each change as the real services do. Settings never set are answered as unknown.
class FakeDesktopServices {
public:
    // Serves on the bus at `address`; `valid()` is false when it cannot own the services' names.
    explicit FakeDesktopServices(const std::string& address);
    ~FakeDesktopServices();
    FakeDesktopServices(const FakeDesktopServices&) = delete;
    FakeDesktopServices& operator=(const FakeDesktopServices&) = delete;
    bool valid() const;

    // The portal's "org.freedesktop.appearance" "color-scheme" (0 none, 1 dark, 2 light).
    void set_color_scheme(uint32_t scheme);
    // The portal's "org.gnome.desktop.interface" "enable-animations".
    void set_animations(bool on);
    // "ScreenReaderEnabled" of org.a11y.Status.
    void set_screen_reader(bool on);
    // How many reads the services answered.
    int reads() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A stand-in for the desktop's notification service (org.freedesktop.Notifications) on a bus of the
// test's own: it answers its server information, numbers and keeps every notification it is asked to
// show, keeps the numbers it is asked to close (signalling each as closed), and signals a press on
// a notification's action when the test plays the user.
class FakeNotificationService {
public:
    explicit FakeNotificationService(const std::string& address);
    ~FakeNotificationService();
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;
    bool valid() const;

    struct Shown {
        uint32_t number = 0;
        uint32_t replaces = 0;
        std::string app, title, body;
        std::vector<std::string> actions;
        bool suppress_sound = false;
    };
    std::vector<Shown> shown() const;
    std::vector<uint32_t> closed() const;
    // The user invokes `action` of notification `number`.
    void press(uint32_t number, const std::string& action = "default");

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The menu bar over the content of the window that holds `content`: each item as "Menu/Item" with its
// shortcut in portable text ("Ctrl+C", empty for none) and whether it is enabled now. Empty when the
// window shows no bar.
struct MenuBarItem {
    std::string path, shortcut;
    bool enabled = true;
    bool operator==(const MenuBarItem&) const = default;
};
std::vector<MenuBarItem> menu_bar_items(QWidget* content);
// Opens the bar's menu titled `title` as a click would (its items are checked for what they can do
// then), reads its items and closes it again.
std::vector<MenuBarItem> open_menu_bar_menu(QWidget* content, const std::string& title);
// Chooses the enabled item at `path` ("Edit/Copy") of the bar, as a click or its shortcut does.
bool choose_menu_bar_item(QWidget* content, const std::string& path);
// The bar's height on screen (0 without a shown bar).
int menu_bar_height(QWidget* content);

// The cursor shape a widget shows (Qt's shape number).
int cursor_shape(QWidget* widget);
// The widget that has the keyboard focus, or null.
QWidget* focus_widget();
// The part of a widget that shows and takes presses, in its own coordinates, as rectangles: its
// whole rectangle when it has no mask, none when its mask leaves nothing of it.
struct WidgetArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WidgetArea&) const = default;
};
std::vector<WidgetArea> shown_area(QWidget* widget);
// Where a press at (x, y) of `content` (its coordinates) goes, as Qt picks the widget among the
// window's: `content` itself, or the child of `content` the picked widget belongs to.
QWidget* widget_at(QWidget* content, int x, int y);
// The user switches to another application's window, which takes the keyboard focus: a small
// window with a text field, made when `other` is null and handed back for later switches.
QWidget* focus_other_window(QWidget* other);
// The user comes back to the window that holds `widget`; false when it could not be activated.
bool activate_window(QWidget* widget);
// Closes and deletes a window `focus_other_window` made (nothing for null).
void close_other_window(QWidget* other);

// A stand-in for the desktop portal's object as it answers property reads on a bus of the test's
// own: the Screenshot interface's "version" when it has that interface (none: it has not), and for
// anything else the errors the real properties interface gives. It answers no PickColor.
class FakeScreenshotPortal {
public:
    FakeScreenshotPortal(const std::string& address, std::optional<uint32_t> screenshot_version);
    ~FakeScreenshotPortal();
    FakeScreenshotPortal(const FakeScreenshotPortal&) = delete;
    FakeScreenshotPortal& operator=(const FakeScreenshotPortal&) = delete;
    bool valid() const;
    // How many property reads it answered.
    int reads() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// --- what the desktop stage needs of Qt for input made through the X server
// (kiv-host/testing/xtest_input.h) ---
// The X window of the top-level window that holds `widget`, made now when it has none yet; 0 for null.
uint32_t x_window(QWidget* widget);
// Where `widget`'s top-left corner is in its top-level window, in that window's pixels.
struct WindowOffset {
    int x = 0, y = 0;
};
WindowOffset offset_in_window(QWidget* widget);
// Whether the top-level window that holds `widget` is Qt's active window.
bool window_active(QWidget* widget);
// Qt's connection keeps the serial of the last client message of type `atom` it read (the marks of
// `XtestInput::mark`); from the first call on.
void watch_marks(uint32_t atom);
uint32_t last_mark();
// Paints what Qt's windows wait to paint, and waits until the X server has taken what Qt sent it.
void finish_painting();

}  // namespace kiv_host::qt::testing
