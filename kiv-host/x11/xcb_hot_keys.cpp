#include "kiv-host/x11/xcb_hot_keys.h"

#include "kiv-host/x11/xcb_reply.h"

#include "kiv-host/menu/menu.h"

#include <fmt/core.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kiv_host::x11 {

namespace {

constexpr uint32_t NUM_LOCK_KEYSYM = 0xff7f;
constexpr uint8_t BAD_ACCESS = 10;
// The modifiers a hot key is told apart by; lock keys and pointer buttons are not among them.
constexpr uint16_t MEANINGFUL = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

}  // namespace

XcbHotKeys::XcbHotKeys(xcb_connection_t* connection, KeysymOf keysym_of)
    : m_connection(connection), m_keysym_of(std::move(keysym_of)) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    read_keyboard();
}

XcbHotKeys::~XcbHotKeys() {
    for (const auto& [id, grab] : m_grabs) ungrab(grab);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void XcbHotKeys::read_keyboard() {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    m_min_keycode = setup->min_keycode;
    uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr));
    m_keysyms.clear();
    m_keysyms_per_keycode = 0;
    if (mapping) {
        m_keysyms_per_keycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }

    // Num Lock sits on whichever modifier the keyboard puts it; usually Mod2.
    m_num_lock = 0;
    auto modifiers =
        reply(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!modifiers) return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    uint8_t per_modifier = modifiers->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < per_modifier; ++i) {
            xcb_keycode_t keycode = keycodes[modifier * per_modifier + i];
            if (keycode == 0 || m_keysyms_per_keycode == 0) continue;
            size_t row = size_t(keycode - m_min_keycode) * m_keysyms_per_keycode;
            for (size_t column = 0; column < m_keysyms_per_keycode && row + column < m_keysyms.size();
                 ++column)
                if (m_keysyms[row + column] == NUM_LOCK_KEYSYM) m_num_lock = uint16_t(1u << modifier);
        }
    }
}

std::optional<uint8_t> XcbHotKeys::keycode_of(uint32_t keysym) const {
    if (m_keysyms_per_keycode == 0) return std::nullopt;
    size_t keycodes = m_keysyms.size() / m_keysyms_per_keycode;
    // The unshifted symbol of a key first, then the shifted one.
    for (size_t column = 0; column < std::min<size_t>(2, m_keysyms_per_keycode); ++column)
        for (size_t k = 0; k < keycodes; ++k)
            if (m_keysyms[k * m_keysyms_per_keycode + column] == keysym) return uint8_t(m_min_keycode + k);
    return std::nullopt;
}

std::optional<uint8_t> XcbHotKeys::keycode_for(uint16_t key_code) const {
    auto keysym = m_keysym_of ? m_keysym_of(key_code) : std::nullopt;
    return keysym ? keycode_of(*keysym) : std::nullopt;
}

uint16_t XcbHotKeys::x11_modifiers(uint32_t modifiers) const {
    uint16_t out = 0;
    if (modifiers & menu::MOD_SHIFT) out |= XCB_MOD_MASK_SHIFT;
    if (modifiers & menu::MOD_CONTROL) out |= XCB_MOD_MASK_CONTROL;
    if (modifiers & menu::MOD_OPTION) out |= XCB_MOD_MASK_1;
    if (modifiers & menu::MOD_COMMAND) out |= XCB_MOD_MASK_4;
    return out;
}

std::vector<uint16_t> XcbHotKeys::lock_variants() const {
    std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
    if (m_num_lock != 0 && m_num_lock != XCB_MOD_MASK_LOCK) {
        variants.push_back(m_num_lock);
        variants.push_back(uint16_t(m_num_lock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

void XcbHotKeys::ungrab(const Grab& grab) {
    for (uint16_t variant : lock_variants())
        xcb_ungrab_key(m_connection, grab.keycode, m_root, uint16_t(grab.modifiers | variant));
}

tl::expected<void, std::string> XcbHotKeys::register_key(uint32_t id, system::HotKey key) {
    unregister(id);
    auto keycode = keycode_for(key.key_code);
    if (!keycode) return tl::make_unexpected(fmt::format("no key has the code {}", key.key_code));
    for (const auto& [other, grab] : m_grabs)
        if (grab.key == key) return tl::make_unexpected(std::string("this hot key is already registered"));

    Grab grab{key, *keycode, x11_modifiers(key.modifiers)};
    std::vector<std::pair<uint16_t, xcb_void_cookie_t>> cookies;
    for (uint16_t variant : lock_variants()) {
        uint16_t modifiers = uint16_t(grab.modifiers | variant);
        cookies.emplace_back(modifiers, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, grab.keycode,
                                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::vector<uint16_t> taken;
    bool refused = false, failed = false;
    for (auto [modifiers, cookie] : cookies) {
        auto error = reply(xcb_request_check(m_connection, cookie));
        if (!error) {
            taken.push_back(modifiers);
        } else if (error->error_code == BAD_ACCESS) {
            refused = true;
        } else {
            failed = true;
        }
    }
    if (refused || failed) {
        // All four or none: a key that fires only with Caps Lock off would puzzle everyone.
        for (uint16_t modifiers : taken) xcb_ungrab_key(m_connection, grab.keycode, m_root, modifiers);
        xcb_flush(m_connection);
        return tl::make_unexpected(
            std::string(refused ? "another program holds this hot key" : "the X server refused the hot key"));
    }
    m_grabs.emplace(id, grab);
    return {};
}

void XcbHotKeys::unregister(uint32_t id) {
    auto it = m_grabs.find(id);
    if (it == m_grabs.end()) return;
    ungrab(it->second);
    m_grabs.erase(it);
    // A round trip: once it returns, the server has let the key go and another client can take it.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool XcbHotKeys::handle_event(const xcb_generic_event_t* event) {
    uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        read_keyboard();
        return true;
    }
    if (type != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    uint16_t modifiers = press->state & MEANINGFUL;
    for (const auto& [id, grab] : m_grabs) {
        if (grab.keycode != press->detail || grab.modifiers != modifiers) continue;
        if (m_listener) m_listener(id);
        return true;
    }
    return false;
}

}  // namespace kiv_host::x11
