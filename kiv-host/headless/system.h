#pragma once
// The headless system services: in-memory, scripted and deterministic, with hooks for tests to play
// the user's and the desktop's part (a changed setting, a chosen menu item, a pressed hot key).

#include "kiv-host/menu/menu_host.h"
#include "kiv-host/menu/tray_host.h"
#include "kiv-host/system/alert_host.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/system/hot_keys.h"
#include "kiv-host/system/system_info.h"

#include <deque>
#include <map>
#include <optional>
#include <set>

namespace kiv_host::headless {

// Fixed facts (en-US, UTC, light, nothing enabled) until a test changes them. Without a display there
// is no desktop to hand a URL to: `open_url` answers that it could not, and keeps what it was asked.
class HeadlessSystemInfo final : public system::SystemInfo {
public:
    system::LocaleFacts locale() override { return m_locale; }
    bool dark() override { return m_dark; }
    bool reduce_motion() override { return m_reduce_motion; }
    bool screen_reader() override { return m_screen_reader; }
    system::OsVersion os_version() override { return m_os_version; }
    system::AppState app_state() override { return m_app_state; }
    void beep() override { ++m_beeps; }
    bool open_url(std::string_view url) override;
    void set_hidden(bool hidden) override { set_app_state(hidden ? system::AppState::Hidden : system::AppState::Active); }
    void set_change_listener(std::function<void(system::SystemChange)> listener) override {
        m_listener = std::move(listener);
    }

    // Each setter tells the listener what changed, as the desktop would.
    void set_locale(system::LocaleFacts facts);
    void set_dark(bool dark);
    void set_reduce_motion(bool on);
    void set_screen_reader(bool on);
    void set_app_state(system::AppState state);
    void set_os_version(system::OsVersion version) { m_os_version = version; }

    int beeps() const { return m_beeps; }
    // The URLs the application asked to open (each answered as not opened).
    const std::vector<std::string>& asked_urls() const { return m_asked; }

private:
    void changed(system::SystemChange change);

    system::LocaleFacts m_locale;
    bool m_dark = false;
    bool m_reduce_motion = false;
    bool m_screen_reader = false;
    system::OsVersion m_os_version{1, 0};
    system::AppState m_app_state = system::AppState::Active;
    int m_beeps = 0;
    std::vector<std::string> m_asked;
    std::function<void(system::SystemChange)> m_listener;
};

class HeadlessClipboard final : public system::Clipboard {
public:
    std::vector<std::string> types() override;
    std::optional<std::vector<uint8_t>> read(std::string_view type) override;
    void write(system::ClipboardContent content) override { m_content = std::move(content); }

private:
    system::ClipboardContent m_content;
};

// Popups answer from a script, in order; a popup with no answer left closes without a choice.
class HeadlessMenuHost final : public menu::MenuHost {
public:
    struct Shown {
        menu::Menu menu;
        menu::MenuAnchor at;
    };

    void set_menu_bar(menu::Menu menu) override { m_bar = std::move(menu); }
    void set_choice_listener(std::function<void(menu::MenuChoice)> listener) override {
        m_listener = std::move(listener);
    }
    std::optional<menu::MenuChoice> popup(const menu::Menu& menu, menu::MenuAnchor at) override;

    void script_popup(std::optional<menu::MenuChoice> answer) { m_answers.push_back(answer); }
    // The user picks an item of the menu bar: false when the bar has no enabled item with that tag.
    bool choose(uint32_t tag);
    // The user picks the enabled item of the bar that sends `action`: false when there is none.
    bool choose_action(menu::StandardAction action);
    const menu::Menu& bar() const { return m_bar; }
    const std::vector<Shown>& popups() const { return m_popups; }

private:
    menu::Menu m_bar;
    std::function<void(menu::MenuChoice)> m_listener;
    std::deque<std::optional<menu::MenuChoice>> m_answers;
    std::vector<Shown> m_popups;
};

class HeadlessTrayHost final : public menu::TrayHost {
public:
    explicit HeadlessTrayHost(bool available = true) : m_available(available) {}

    bool available() override { return m_available; }
    bool show(menu::TrayItem item) override;
    void remove() override { m_item.reset(); }
    void set_click_listener(std::function<void(menu::TrayClick)> listener) override {
        m_click = std::move(listener);
    }
    void set_choice_listener(std::function<void(uint32_t)> listener) override {
        m_choice = std::move(listener);
    }
    std::optional<std::array<double, 4>> frame() override;

    const std::optional<menu::TrayItem>& item() const { return m_item; }
    // The user clicks the item: returns whether its menu opened (then `choose` may pick from it).
    bool click(menu::TrayClick click);
    // The user picks an item of the open menu: false when no menu is open or it has no such item.
    bool choose(uint32_t tag);

private:
    bool m_available;
    std::optional<menu::TrayItem> m_item;
    bool m_menu_open = false;
    std::function<void(menu::TrayClick)> m_click;
    std::function<void(uint32_t)> m_choice;
};

// Application-modal alerts answer from a script (none left: aborted); sheets stay up until the test
// answers them, the user dismisses them where they may be, or they are ended.
class HeadlessAlertHost final : public system::AlertHost {
public:
    void begin_sheet(system::AlertWindow window, system::Alert alert,
                     std::function<void(int32_t)> done) override;
    void end_sheet(system::AlertWindow window) override;
    int32_t run_modal(system::Alert alert) override;
    bool abort_modal() override { return false; }

    void script_modal(int32_t response) { m_answers.push_back(response); }
    // The user answers the sheet on `window`; false when none is up there.
    bool answer_sheet(system::AlertWindow window, int32_t response);
    // The user presses Escape on the sheet on `window`: a button that holds Escape answers, else a
    // cancelable sheet goes without a choice. False when nothing answered.
    bool escape_sheet(system::AlertWindow window);
    // The user presses the sheet's close control: a cancelable sheet goes without a choice, even when
    // a button holds Escape. False when nothing answered.
    bool close_sheet(system::AlertWindow window);
    std::optional<system::Alert> sheet(system::AlertWindow window) const;
    const std::vector<system::Alert>& modals() const { return m_modals; }

private:
    struct Sheet {
        system::Alert alert;
        std::function<void(int32_t)> done;
    };
    std::map<system::AlertWindow, std::deque<Sheet>> m_sheets;
    std::deque<int32_t> m_answers;
    std::vector<system::Alert> m_modals;
};

// Without a display nothing can grab a key for the whole desktop: every registration fails and no
// press ever arrives.
class HeadlessHotKeys final : public system::HotKeys {
public:
    tl::expected<void, std::string> register_key(uint32_t id, system::HotKey key) override;
    void unregister(uint32_t) override {}
    void set_press_listener(std::function<void(uint32_t)>) override {}
};

}  // namespace kiv_host::headless
