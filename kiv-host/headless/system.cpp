#include "kiv-host/headless/system.h"

#include <fmt/core.h>

#include <algorithm>

namespace kiv_host::headless {

using namespace kiv_host::system;
using namespace kiv_host::menu;

bool HeadlessSystemInfo::open_url(std::string_view url) {
    if (is_openable_url(url)) m_asked.emplace_back(url);
    // No desktop runs a handler for it.
    return false;
}

void HeadlessSystemInfo::changed(SystemChange change) {
    if (m_listener) m_listener(change);
}

void HeadlessSystemInfo::set_locale(LocaleFacts facts) {
    bool zone = facts.time_zone != m_locale.time_zone;
    m_locale = std::move(facts);
    changed(zone ? SystemChange::TimeZone : SystemChange::Locale);
}

void HeadlessSystemInfo::set_dark(bool dark) {
    m_dark = dark;
    changed(SystemChange::Appearance);
}

void HeadlessSystemInfo::set_reduce_motion(bool on) {
    m_reduce_motion = on;
    changed(SystemChange::Accessibility);
}

void HeadlessSystemInfo::set_screen_reader(bool on) {
    m_screen_reader = on;
    changed(SystemChange::Accessibility);
}

void HeadlessSystemInfo::set_app_state(AppState state) {
    m_app_state = state;
    changed(SystemChange::AppState);
}

std::vector<std::string> HeadlessClipboard::types() {
    std::vector<std::string> out;
    for (const auto& [type, bytes] : m_content) out.push_back(type);
    return out;
}

std::optional<std::vector<uint8_t>> HeadlessClipboard::read(std::string_view type) {
    for (const auto& [t, bytes] : m_content)
        if (t == type) return bytes;
    return std::nullopt;
}

namespace {

// The enabled item with `tag`, searched through enabled submenus.
const MenuEntry* find_enabled(const Menu& menu, uint32_t tag) {
    for (const auto& entry : menu) {
        if (!entry.enabled) continue;
        if (entry.kind == MenuEntry::Kind::Item && entry.tag == tag) return &entry;
        if (entry.kind == MenuEntry::Kind::Submenu)
            if (const auto* found = find_enabled(entry.items, tag)) return found;
    }
    return nullptr;
}

// The enabled item sending `action`, searched through enabled submenus.
const MenuEntry* find_enabled_action(const Menu& menu, StandardAction action) {
    for (const auto& entry : menu) {
        if (!entry.enabled) continue;
        if (entry.kind == MenuEntry::Kind::Item && entry.action == action) return &entry;
        if (entry.kind == MenuEntry::Kind::Submenu)
            if (const auto* found = find_enabled_action(entry.items, action)) return found;
    }
    return nullptr;
}

}  // namespace

bool HeadlessMenuHost::choose_action(StandardAction action) {
    const MenuEntry* entry = action == StandardAction::None ? nullptr : find_enabled_action(m_bar, action);
    if (!entry) return false;
    if (m_listener) m_listener(MenuChoice{entry->tag, entry->action});
    return true;
}

std::optional<MenuChoice> HeadlessMenuHost::popup(const Menu& menu, MenuAnchor at) {
    m_popups.push_back({menu, at});
    if (m_answers.empty()) return std::nullopt;
    auto answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

bool HeadlessMenuHost::choose(uint32_t tag) {
    const MenuEntry* entry = tag == 0 ? nullptr : find_enabled(m_bar, tag);
    if (!entry) return false;
    if (m_listener) m_listener(MenuChoice{entry->tag, entry->action});
    return true;
}

bool HeadlessTrayHost::show(TrayItem item) {
    if (!m_available) return false;
    m_item = std::move(item);
    return true;
}

std::optional<std::array<double, 4>> HeadlessTrayHost::frame() {
    if (!m_item) return std::nullopt;
    // A fixed slot at the top right of the headless screen.
    return std::array<double, 4>{1200, 0, 24, 24};
}

bool HeadlessTrayHost::click(TrayClick click) {
    if (!m_item) return false;
    if (click == TrayClick::Primary && m_click) {
        m_click(click);
        return false;
    }
    m_menu_open = !m_item->menu.empty();
    return m_menu_open;
}

bool HeadlessTrayHost::choose(uint32_t tag) {
    if (!m_menu_open || !m_item) return false;
    m_menu_open = false;
    if (tag == 0 || !find_enabled(m_item->menu, tag)) return false;
    if (m_choice) m_choice(tag);
    return true;
}

void HeadlessAlertHost::begin_sheet(AlertWindow window, Alert alert, std::function<void(int32_t)> done) {
    m_sheets[window].push_back({std::move(alert), std::move(done)});
}

void HeadlessAlertHost::end_sheet(AlertWindow window) { answer_sheet(window, ABORTED); }

bool HeadlessAlertHost::answer_sheet(AlertWindow window, int32_t response) {
    auto it = m_sheets.find(window);
    if (it == m_sheets.end() || it->second.empty()) return false;
    Sheet sheet = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) m_sheets.erase(it);
    if (response != ABORTED && (response < 0 || size_t(response) >= sheet.alert.buttons.size()))
        response = ABORTED;
    // Answered after the sheet is gone, so that the answer may put up the next one.
    if (sheet.done) sheet.done(response);
    return true;
}

bool HeadlessAlertHost::escape_sheet(AlertWindow window) {
    auto shown = sheet(window);
    if (!shown) return false;
    for (size_t i = 0; i < shown->buttons.size(); ++i)
        if (shown->buttons[i].key_equivalent == "\x1b") return answer_sheet(window, int32_t(i));
    return shown->cancelable && answer_sheet(window, ABORTED);
}

bool HeadlessAlertHost::close_sheet(AlertWindow window) {
    auto shown = sheet(window);
    return shown && shown->cancelable && answer_sheet(window, ABORTED);
}

std::optional<Alert> HeadlessAlertHost::sheet(AlertWindow window) const {
    auto it = m_sheets.find(window);
    if (it == m_sheets.end() || it->second.empty()) return std::nullopt;
    return it->second.front().alert;
}

int32_t HeadlessAlertHost::run_modal(Alert alert) {
    m_modals.push_back(alert);
    if (m_answers.empty()) return ABORTED;
    int32_t response = m_answers.front();
    m_answers.pop_front();
    return response >= 0 && size_t(response) < alert.buttons.size() ? response : ABORTED;
}

tl::expected<void, std::string> HeadlessHotKeys::register_key(uint32_t, HotKey) {
    return tl::make_unexpected(std::string("no display: a hot key cannot be grabbed"));
}

}  // namespace kiv_host::headless
