#pragma once
// System-wide hot keys: a key with modifiers that reaches the application even when another one
// is in front. Keys are macOS virtual key codes and modifiers macOS modifier bits, as in the key tables.

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace kiv_host::system {

struct HotKey {
    uint16_t key_code = 0;
    // MOD_* bits of kiv-host/menu/menu.h (shift, control, option, command).
    uint32_t modifiers = 0;
    bool operator==(const HotKey&) const = default;
};

class HotKeys {
public:
    virtual ~HotKeys();
    // Claims the key for `id`. Fails with a message when the key has no counterpart here or another
    // program (or another id) holds it; a failure leaves nothing claimed.
    virtual tl::expected<void, std::string> register_key(uint32_t id, HotKey key) = 0;
    // Releases the key of `id`; an unknown id is ignored.
    virtual void unregister(uint32_t id) = 0;
    // Called on the main thread with the id of a pressed hot key.
    virtual void set_press_listener(std::function<void(uint32_t id)> listener) = 0;
};

}  // namespace kiv_host::system
