// Window commands in the core: the window table, capability checks and saved placements, over the
// windows' part of the core (window_part.h).

#include "kiv-core/core/windows/window_command.h"

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/windows/window_part.h"
#include "kiv-core/core/windows/windows.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/op.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kiv_core::core {

namespace {

namespace dc = desktop::command;
using desktop::window::WindowAttributes;
using desktop::window_state::WindowPlacement;

}  // namespace

void WindowPart::queue_desktop(uint32_t id, desktop::DesktopCommand command) {
    m_commands.emplace_back(
        id, ops::Command(ops::command::Desktop{std::make_shared<const desktop::DesktopCommand>(std::move(command))}));
}

WindowPlacement WindowPart::fitted_to_displays(const WindowPlacement& placement) {
    return fit_window_placement(placement);
}

// The windows of the application's own that are open, besides the one at `id`: the main window is
// always open and counts for no limit.
size_t WindowPart::open_windows_besides(uint32_t id) const {
    return static_cast<size_t>(std::count_if(m_windows.records.begin(), m_windows.records.end(), [&](const auto& r) {
        return r.first != id && r.first != ops::ROOT_NODE && !r.second.window_id.empty();
    }));
}

std::optional<WindowPlacement> WindowPart::saved_placement(const std::string& window_id) {
    if (!m_windows.storage) return std::nullopt;
    auto text = m_windows.storage->get(desktop::placement_key(window_id));
    if (!text) return std::nullopt;
    // Unreadable text is as good as none: the window opens where its options say.
    auto placement = desktop::window_state::read_stored_placement(*text);
    if (!placement) return std::nullopt;
    return fitted_to_displays(*placement);
}

void WindowPart::open_window(uint32_t id, dc::OpenWindow open) {
    desktop::window::WindowOptions& options = open.window.options;
    // The main window is open before anything asks: its options only set it up.
    if (id != ops::ROOT_NODE && m_windows.access) {
        auto refusal = m_windows.access->check_window(options.kind, options.attributes,
                                                          open_windows_besides(id));
        if (refusal) {
            deny(fmt::format("kiv/desktop: {}: the window does not open", *refusal));
            return;
        }
    }
    options.attributes.sanitize();
    // The main window keeps what the platform gave it where its options say nothing.
    if (id != ops::ROOT_NODE) options.attributes = WindowAttributes::resolve(options.kind, options.attributes);

    std::optional<uint32_t> parent;
    if (options.parent) {
        if (*options.parent == "main") {
            parent = ops::ROOT_NODE;
        } else if (auto at = m_windows.registry.find(*options.parent); at != m_windows.registry.end()) {
            parent = at->second.first;
        }
    }
    std::optional<WindowPlacement> placement;
    if (options.restore_bounds) placement = saved_placement(options.id);

    WindowRecord record;
    record.window_id = options.id;
    record.parent = parent;
    record.applied = options.attributes;
    record.placement = placement;
    if (!placement) {
        record.default_size = options.default_size;
        record.default_position = options.default_position;
        record.display = options.display;
        record.default_mode = options.default_mode;
        // Until the platform reports the window's size, its content lays out at the size it opens with.
        if (options.default_size)
            record.size = std::pair(options.default_size->width.value, options.default_size->height.value);
    }
    m_windows.records[id] = std::move(record);
    m_windows.registry[options.id] = {id, options.restore_bounds};

    // The platform learns the resolved window from the command itself.
    open.window.parent = parent;
    open.window.placement = placement;
    queue_desktop(id, desktop::DesktopCommand{std::move(open)});
}

void WindowPart::set_attributes(uint32_t id, WindowAttributes attributes) {
    attributes.sanitize();
    if (m_windows.access) {
        std::vector<std::string> denied = m_windows.access->deny_window_attributes(attributes);
        if (!denied.empty()) {
            std::string names;
            for (const std::string& name : denied) names += (names.empty() ? "" : ", ") + name;
            deny(fmt::format(
                "kiv/desktop: the window attributes {} are not granted by capabilities.windows: left as they are", names));
        }
    }
    if (attributes.size_to_content) {
        // The window's root lays out again, at its content size on the axes it now fits.
        if (auto key = this->key(id); key && m_nodes.node(*key).layout_node)
            m_layout.mark_dirty(*m_nodes.node(*key).layout_node);
        m_layout_dirty = true;
    }
    m_windows.records[id].pending.merge(attributes);
}


bool is_window_command(const desktop::DesktopCommand& command) {
    if (std::holds_alternative<dc::OpenWindow>(command.value) || std::holds_alternative<dc::SetAttributes>(command.value))
        return true;
    auto* request = std::get_if<dc::Request>(&command.value);
    return request && std::holds_alternative<desktop::window::request::SetPlacement>(request->request);
}

void WindowPart::window_command(uint32_t id, desktop::DesktopCommand command) {
    if (auto* open = std::get_if<dc::OpenWindow>(&command.value)) {
        open_window(id, std::move(*open));
    } else if (auto* set = std::get_if<dc::SetAttributes>(&command.value)) {
        set_attributes(id, std::move(set->attributes));
    } else if (auto* request = std::get_if<dc::Request>(&command.value);
               request && std::holds_alternative<desktop::window::request::SetPlacement>(request->request)) {
        auto& place = std::get<desktop::window::request::SetPlacement>(request->request);
        place.placement = fitted_to_displays(place.placement);
        queue_desktop(id, std::move(command));
    } else {
        queue_desktop(id, std::move(command));
    }
}

void WindowPart::flush_windows() {
    Windows& windows = m_windows;
    for (auto it = windows.records.begin(); it != windows.records.end();) {
        if (it->first == ops::ROOT_NODE || key(it->first)) {
            ++it;
            continue;
        }
        std::erase_if(windows.registry, [&](const auto& named) { return named.second.first == it->first; });
        it = windows.records.erase(it);
    }
    // The table is ordered by node id, so changes go out in ascending window order.
    for (auto& [id, record] : windows.records) {
        if (auto changes = record.take_diff())
            queue_desktop(id, desktop::DesktopCommand{dc::SetAttributes{std::move(*changes)}});
    }
}

void WindowPart::apply_window_options(uint32_t id, const std::shared_ptr<const desktop::window::WindowOptions>& fresh,
                          const std::shared_ptr<const desktop::window::WindowOptions>& old) {
    if (!fresh) return;
    desktop::DesktopCommand command;
    if (!old) {
        command.value = dc::OpenWindow{desktop::window::OpenWindow{*fresh, std::nullopt, std::nullopt}};
    } else if (fresh != old && !(*fresh == *old)) {
        command.value = dc::SetAttributes{fresh->attributes};
    } else {
        return;
    }
    emit_command(id, std::move(command));
}

}  // namespace kiv_core::core
