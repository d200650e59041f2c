#pragma once
// The windows' part of the core: the window commands that keep the window table (window_command.cpp)
// over what they reach of the core, bound once when the core is made: the windows' records, the
// nodes, the layout tree and the flag that asks for a layout pass, and the commit's queued commands.
// `Core` holds one (`Core::window_part`); this header is not part of `core.h`, and the window
// functions over the core (window_command.h) hand over to it.

#include "kiv-core/core/store/node_store.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/desktop/window_state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::ops {
struct Command;
}

namespace kiv_core::core {

class Core;
class LayoutTree;
struct Windows;

class WindowPart {
public:
    using Key = uint32_t;

    // Binds what the windows reach of the core (core.cpp).
    explicit WindowPart(Core& core);
    WindowPart(const WindowPart&) = delete;
    WindowPart& operator=(const WindowPart&) = delete;

    // The functions of window_command.h, over this part.
    void window_command(uint32_t id, desktop::DesktopCommand command);
    void flush_windows();
    void apply_window_options(uint32_t id, const std::shared_ptr<const desktop::window::WindowOptions>& fresh,
                              const std::shared_ptr<const desktop::window::WindowOptions>& old);

private:
    void queue_desktop(uint32_t id, desktop::DesktopCommand command);
    // The placement moved onto the displays connected now (they may have changed since it was saved).
    desktop::window_state::WindowPlacement fitted_to_displays(const desktop::window_state::WindowPlacement& placement);
    size_t open_windows_besides(uint32_t id) const;
    std::optional<desktop::window_state::WindowPlacement> saved_placement(const std::string& window_id);
    void open_window(uint32_t id, desktop::command::OpenWindow open);
    void set_attributes(uint32_t id, desktop::window::WindowAttributes attributes);

    // Calls into other concerns, answered by the core's own handling (windows.cpp): as `Core::deny`
    // and `Core::key`, the component runtime's fitting of a placement to the displays, and
    // `components::emit`.
    void deny(std::string message) const;
    std::optional<Key> key(uint32_t id) const;
    desktop::window_state::WindowPlacement fit_window_placement(
        const desktop::window_state::WindowPlacement& placement) const;
    void emit_command(uint32_t id, desktop::DesktopCommand command) const;

    Windows& m_windows;
    NodeStore& m_nodes;
    LayoutTree& m_layout;
    bool& m_layout_dirty;
    std::vector<std::pair<uint32_t, ops::Command>>& m_commands;
    Core& m_core;
};

}  // namespace kiv_core::core
