#pragma once
// The application's key map for one surface: its key bindings are matched against key presses before
// the windows see them (a key monitor, installed while a map with bindings is set). A match reaches the
// application as a key command on the root node, and the key is consumed or passed on as the binding
// says. Main thread only.

#include "kiv-core/keymap/keymap.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/key_monitor.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_platform_macos::view {
class NativeView;
class SurfaceLink;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::keymap {

using Bindings = std::shared_ptr<const std::vector<kiv_core::keymap::KeyBinding>>;

// The keystroke of a key-down event; none for a key that has no name or character.
std::optional<kiv_core::keymap::Keystroke> keystroke_of(const kiv_host::window::Event& event);

// Whether a foreign view holds an open input-method composition; the native text inputs answer.
using CompositionProbe = std::function<bool(const view::NativeView& responder)>;

class KeyMap : public std::enable_shared_from_this<KeyMap> {
public:
    static std::shared_ptr<KeyMap> create(kiv_host::window::KeyMonitor& monitor,
                                          std::weak_ptr<view::SurfaceLink> surface);
    ~KeyMap();
    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;

    // Stores the bindings, installing the monitor on first use; no bindings is `clear`.
    void set(Bindings bindings);
    // Drops the bindings and removes the monitor.
    void clear();
    bool installed() const { return m_monitor.has_value(); }

    // A key press in `window`; answers whether it is consumed.
    bool pressed(kiv_host::window::HostWindow* window, const kiv_host::window::Event& event);

    // Whether a modal window blocks input to `window` (the surface's windows answer); none blocks by default.
    void set_blocked(std::function<bool(kiv_host::window::HostWindow*)> blocked) {
        m_blocked = std::move(blocked);
    }
    void set_composition_probe(CompositionProbe probe) { m_composing = std::move(probe); }
    // Told of every key press the map looks at: the keyboard is the input modality from then on.
    void set_keyboard_report(std::function<void()> report) { m_keyboard_used = std::move(report); }

private:
    KeyMap(kiv_host::window::KeyMonitor& monitor, std::weak_ptr<view::SurfaceLink> surface)
        : m_keys(monitor), m_surface(std::move(surface)) {}

    kiv_host::window::KeyMonitor& m_keys;
    std::weak_ptr<view::SurfaceLink> m_surface;
    Bindings m_bindings;
    std::optional<kiv_host::window::MonitorId> m_monitor;
    std::function<bool(kiv_host::window::HostWindow*)> m_blocked;
    CompositionProbe m_composing;
    std::function<void()> m_keyboard_used;
};

}  // namespace kiv_platform_macos::keymap
