#pragma once
// System-wide hot keys on X11: a passive key grab on the root window, taken four times so that the
// key also fires with Num Lock or Caps Lock on. Grabs are checked requests, so a key that another
// client holds comes back as an error value instead of reaching an error handler that ends the process.

#include "kiv-host/system/hot_keys.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kiv_host::x11 {

class XcbHotKeys final : public system::HotKeys {
public:
    // The X key symbol of a desktop virtual key code (the host's key table).
    using KeysymOf = std::function<std::optional<uint32_t>(uint16_t key_code)>;

    // Uses `connection` (not owned) and its first screen's root window.
    XcbHotKeys(xcb_connection_t* connection, KeysymOf keysym_of);
    ~XcbHotKeys() override;

    tl::expected<void, std::string> register_key(uint32_t id, system::HotKey key) override;
    void unregister(uint32_t id) override;
    void set_press_listener(std::function<void(uint32_t id)> listener) override {
        m_listener = std::move(listener);
    }

    // Feeds an event from the connection; true when it was a press of a registered hot key (the
    // listener has been told) or a keyboard mapping change this object took in.
    bool handle_event(const xcb_generic_event_t* event);

    // The X keycode this keyboard gives a virtual key code, or none.
    std::optional<uint8_t> keycode_for(uint16_t key_code) const;

private:
    struct Grab {
        system::HotKey key;
        uint8_t keycode;
        uint16_t modifiers;
    };
    void read_keyboard();
    std::optional<uint8_t> keycode_of(uint32_t keysym) const;
    uint16_t x11_modifiers(uint32_t modifiers) const;
    std::vector<uint16_t> lock_variants() const;
    void ungrab(const Grab& grab);

    xcb_connection_t* m_connection;
    uint32_t m_root = 0;
    KeysymOf m_keysym_of;
    uint8_t m_min_keycode = 8;
    uint8_t m_keysyms_per_keycode = 0;
    std::vector<uint32_t> m_keysyms;
    uint16_t m_num_lock = 0;
    std::map<uint32_t, Grab> m_grabs;
    std::function<void(uint32_t)> m_listener;
};

}  // namespace kiv_host::x11
