#include "kiv-platform-macos/global_shortcut/global_shortcut.h"

#include "kiv-core/log/log.h"
#include "kiv-host/menu/menu.h"
#include "kiv-host/system/hot_keys.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <algorithm>
#include <array>

namespace kiv_platform_macos::global_shortcut {

using chrome::Key;
using kiv_core::ops::PayloadValue;

namespace {

// F1 to F20 in order.
constexpr std::array<uint16_t, 20> F_KEY_CODES{0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D,
                                               0x67, 0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};

void report(view::SurfaceLink& surface, kiv_core::ops::PayloadFields fields) {
    surface.event(1, kiv_core::ops::EventKind::Menu, kiv_core::ops::payload::Fields{std::move(fields)});
}

}  // namespace

std::optional<uint16_t> key_code(const chrome::Shortcut& s) {
    switch (s.key.kind) {
    case Key::Kind::Enter: return 0x24;
    case Key::Kind::Escape: return 0x35;
    case Key::Kind::Tab: return 0x30;
    case Key::Kind::Backspace: return 0x33;
    case Key::Kind::Delete: return 0x75;
    case Key::Kind::Insert: return 0x72;
    case Key::Kind::Space: return 0x31;
    case Key::Kind::Up: return 0x7E;
    case Key::Kind::Down: return 0x7D;
    case Key::Kind::Left: return 0x7B;
    case Key::Kind::Right: return 0x7C;
    case Key::Kind::Home: return 0x73;
    case Key::Kind::End: return 0x77;
    case Key::Kind::PageUp: return 0x74;
    case Key::Kind::PageDown: return 0x79;
    case Key::Kind::F:
        if (s.key.number < 1 || s.key.number > F_KEY_CODES.size()) return std::nullopt;
        return F_KEY_CODES[s.key.number - 1];
    case Key::Kind::Char: return input::us_key_code(s.key.character);
    }
    return std::nullopt;
}

uint32_t modifiers(const chrome::Shortcut& s) {
    uint32_t m = 0;
    if (s.ctrl) m |= kiv_host::menu::MOD_CONTROL;
    if (s.alt) m |= kiv_host::menu::MOD_OPTION;
    if (s.shift) m |= kiv_host::menu::MOD_SHIFT;
    if (s.meta) m |= kiv_host::menu::MOD_COMMAND;
    return m;
}

GlobalShortcuts::GlobalShortcuts(kiv_host::system::HotKeys& keys) : m_keys(keys) {}

GlobalShortcuts::~GlobalShortcuts() {
    *m_alive = false;
    if (m_listening) m_keys.set_press_listener(nullptr);
    for (const auto& g : m_globals) m_keys.unregister(g.hot_key);
}

void GlobalShortcuts::register_shortcut(uint64_t surface, std::weak_ptr<view::SurfaceLink> link, uint32_t id,
                                        const chrome::Shortcut& shortcut) {
    bool registered = false;
    if (auto code = key_code(shortcut)) {
        if (!m_listening) {
            std::weak_ptr<bool> alive = m_alive;
            m_keys.set_press_listener([this, alive](uint32_t hot_key) {
                if (alive.lock()) pressed(hot_key);
            });
            m_listening = true;
        }
        uint32_t hot_key = ++m_last_hot_key;
        auto result = m_keys.register_key(hot_key, kiv_host::system::HotKey{*code, modifiers(shortcut)});
        if (result) {
            m_globals.push_back({surface, link, hot_key, id});
            registered = true;
        } else {
            kiv_core::log::info(LOG_TARGET, "RegisterEventHotKey: {}", result.error());
        }
    }
    if (auto s = link.lock()) report_registration(*s, id, registered);
}

void report_registration(view::SurfaceLink& surface, uint32_t id, bool registered) {
    report(surface, {{kiv_core::element::SharedString::from_static("id"), PayloadValue::number(id)},
                     {kiv_core::element::SharedString::from_static("registered"), PayloadValue::boolean(registered)}});
}

void GlobalShortcuts::drop(const std::vector<Global>& removed) {
    for (const auto& g : removed) m_keys.unregister(g.hot_key);
}

void GlobalShortcuts::unregister(uint64_t surface, uint32_t id) {
    std::vector<Global> removed;
    auto keep = std::stable_partition(m_globals.begin(), m_globals.end(),
                                      [&](const Global& g) { return !(g.surface == surface && g.id == id); });
    removed.assign(keep, m_globals.end());
    m_globals.erase(keep, m_globals.end());
    drop(removed);
}

void GlobalShortcuts::release(uint64_t surface) {
    std::vector<Global> removed;
    auto keep = std::stable_partition(m_globals.begin(), m_globals.end(),
                                      [&](const Global& g) { return g.surface != surface; });
    removed.assign(keep, m_globals.end());
    m_globals.erase(keep, m_globals.end());
    drop(removed);
}

void GlobalShortcuts::pressed(uint32_t hot_key) {
    auto found = std::find_if(m_globals.begin(), m_globals.end(),
                              [&](const Global& g) { return g.hot_key == hot_key; });
    if (found == m_globals.end()) return;
    // A press for a surface that is gone is dropped.
    if (auto s = found->link.lock())
        report(*s, {{kiv_core::element::SharedString::from_static("id"), PayloadValue::number(found->id)}});
}

}  // namespace kiv_platform_macos::global_shortcut
