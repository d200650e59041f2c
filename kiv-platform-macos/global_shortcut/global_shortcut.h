#pragma once
// System-wide hot keys: an application's global shortcuts fire even while another application is in
// front. Registrations go to the host's hot keys; each result, and each press, reaches the registering
// surface's root node as a menu event. A key another program already holds is a reported failure
// ("registered" false), never the end of the process. Main thread only.

#include "kiv-platform-macos/chrome/menus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_host::system {
class HotKeys;
}
namespace kiv_platform_macos::view {
class SurfaceLink;
}

namespace kiv_platform_macos::global_shortcut {

inline constexpr std::string_view LOG_TARGET = "kiv_platform_macos::global_shortcut";

// The virtual key code of a shortcut's key; none for a key no keyboard has.
std::optional<uint16_t> key_code(const chrome::Shortcut& shortcut);
// The host's modifier bits of a shortcut.
uint32_t modifiers(const chrome::Shortcut& shortcut);

// Tells the surface's root node whether the shortcut with that id was registered.
void report_registration(view::SurfaceLink& surface, uint32_t id, bool registered);

// One registered hot key.
struct Global {
    uint64_t surface = 0;
    std::weak_ptr<view::SurfaceLink> link;
    uint32_t hot_key = 0;  // the id the host knows it by
    uint32_t id = 0;       // the application's shortcut id
};

class GlobalShortcuts {
public:
    explicit GlobalShortcuts(kiv_host::system::HotKeys& keys);
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // Registers the shortcut for the surface and reports the result to its root node.
    void register_shortcut(uint64_t surface, std::weak_ptr<view::SurfaceLink> link, uint32_t id,
                           const chrome::Shortcut& shortcut);
    // Removes the surface's hot key with that id; another surface's with the same id stays.
    void unregister(uint64_t surface, uint32_t id);
    // Removes all the surface's hot keys (it stops or goes).
    void release(uint64_t surface);
    // A hot key the host reports pressed.
    void pressed(uint32_t hot_key);

    const std::vector<Global>& registered() const { return m_globals; }

private:
    void drop(const std::vector<Global>& removed);

    kiv_host::system::HotKeys& m_keys;
    std::vector<Global> m_globals;
    bool m_listening = false;
    // Ids are handed out once, failed registrations included, so a late press never finds a stranger.
    uint32_t m_last_hot_key = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kiv_platform_macos::global_shortcut
