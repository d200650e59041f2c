#pragma once
// The Qt backend's system services: the clipboard, alerts, menus and the tray on Qt, and what the
// desktop system facts need from Qt (application state, the bell, their change notices). Windows are
// named by host window id; `WindowLookup` finds the widget behind one (null when there is none).

#include "kiv-host/menu/menu_host.h"
#include "kiv-host/menu/tray_host.h"
#include "kiv-host/system/alert_host.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/system/desktop_system_info.h"

#include <functional>
#include <map>
#include <memory>

class QObject;
class QWidget;
class QMessageBox;
class QSystemTrayIcon;
class QMenu;
class QMenuBar;
class QAction;

namespace kiv_host::qt {

using WindowLookup = std::function<QWidget*(uint64_t window)>;

class QtClipboard final : public system::Clipboard {
public:
    std::vector<std::string> types() override;
    std::optional<std::vector<uint8_t>> read(std::string_view type) override;
    void write(system::ClipboardContent content) override;
};

class QtDesktopSettings;

// Desktop system facts with the application state and the bell from Qt, the appearance and
// accessibility settings the desktop tells over D-Bus, and a notice to the listener when any of them
// changes (for as long as this object lives).
class QtSystemInfo final : public system::SystemInfo {
public:
    // `settings_bus`: the D-Bus bus the desktop's settings are read from; empty for the session bus.
    explicit QtSystemInfo(const std::string& settings_bus = {});
    ~QtSystemInfo() override;
    system::LocaleFacts locale() override { return m_desktop.locale(); }
    bool dark() override { return m_desktop.dark(); }
    bool reduce_motion() override { return m_desktop.reduce_motion(); }
    bool screen_reader() override { return m_desktop.screen_reader(); }
    system::OsVersion os_version() override { return m_desktop.os_version(); }
    system::AppState app_state() override { return m_desktop.app_state(); }
    void beep() override { m_desktop.beep(); }
    bool open_url(std::string_view url) override { return m_desktop.open_url(url); }
    void set_hidden(bool hidden) override { m_desktop.set_hidden(hidden); }
    void set_change_listener(std::function<void(system::SystemChange)> listener) override {
        m_desktop.set_change_listener(std::move(listener));
    }

private:
    system::DesktopSystemInfo m_desktop;
    // The receiver of Qt's notices; going with this object, it takes their connections along.
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<QtDesktopSettings> m_settings;
};

// Linux has no sheets: a sheet is a window-modal box on its window, an app-modal alert a blocking one.
class QtAlertHost final : public system::AlertHost {
public:
    explicit QtAlertHost(WindowLookup windows);
    ~QtAlertHost() override;
    void begin_sheet(system::AlertWindow window, system::Alert alert,
                     std::function<void(int32_t)> done) override;
    void end_sheet(system::AlertWindow window) override;
    int32_t run_modal(system::Alert alert) override;
    bool abort_modal() override;

private:
    WindowLookup m_windows;
    // The receiver of the boxes' notices; going with the host, it takes their connections along.
    std::unique_ptr<QObject> m_context;
    std::map<system::AlertWindow, QMessageBox*> m_sheets;
    QMessageBox* m_modal = nullptr;
};

class QtHost;

// Linux menu bars belong to windows: with a host, every titled window of it shows the bar over its
// content, and the items' shortcuts work while that window is active. An editing item (cut, copy,
// paste, undo, redo, select all) goes to the text editor that has the keyboard focus as its key
// would; without one, and for every other item, the choice goes to the listener. The first bar set
// is the start-up one an empty bar puts back.
class QtMenuHost final : public menu::MenuHost {
public:
    explicit QtMenuHost(WindowLookup windows, QtHost* host = nullptr);
    ~QtMenuHost() override;
    void set_menu_bar(menu::Menu menu) override;
    void set_choice_listener(std::function<void(menu::MenuChoice)> listener) override {
        m_listener = std::move(listener);
    }
    std::optional<menu::MenuChoice> popup(const menu::Menu& menu, menu::MenuAnchor at) override;
    const menu::Menu& bar() const { return m_bar; }

    // Asked before a menu of the bar opens: whether an item with a standard action can act now.
    // Editing items in a focused text editor ask the editor instead. Unset: every item can.
    void set_validator(std::function<bool(menu::StandardAction)> validator) override {
        m_validator = std::move(validator);
    }

    // A choice made in a bar, as the window's menu hands it on.
    void chosen(const QAction* action);

private:
    QMenuBar* make_bar();

    WindowLookup m_windows;
    QtHost* m_host;
    menu::Menu m_bar;
    std::optional<menu::Menu> m_startup;
    std::function<void(menu::MenuChoice)> m_listener;
    std::function<bool(menu::StandardAction)> m_validator;
    // Lives while this host does: the bars' signals are connected to it.
    std::unique_ptr<QObject> m_receiver;
};

class QtTrayHost final : public menu::TrayHost {
public:
    QtTrayHost();
    ~QtTrayHost() override;
    bool available() override;
    bool show(menu::TrayItem item) override;
    void remove() override;
    void set_click_listener(std::function<void(menu::TrayClick)> listener) override {
        m_click = std::move(listener);
    }
    void set_choice_listener(std::function<void(uint32_t)> listener) override {
        m_choice = std::move(listener);
    }
    std::optional<std::array<double, 4>> frame() override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::function<void(menu::TrayClick)> m_click;
    std::function<void(uint32_t)> m_choice;
};

// Builds a Qt menu from menu records; each action carries its tag and standard action.
std::unique_ptr<QMenu> build_menu(const menu::Menu& menu);
// Fills a menu bar: one title per submenu of `menu`.
void fill_menu_bar(QMenuBar& bar, const menu::Menu& menu);
// The focused widget's own handling of an editing action, if it is a text editor: true when it took it.
bool edit_in_focused_editor(menu::StandardAction action);
// Whether the focused text editor can do an editing action now; none when no editor has the focus.
std::optional<bool> focused_editor_can(menu::StandardAction action);
// The choice an action of such a menu stands for.
menu::MenuChoice choice_of(const QAction* action);

}  // namespace kiv_host::qt
