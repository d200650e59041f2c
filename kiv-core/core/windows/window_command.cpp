// Window commands in the core: the window table, capability checks and saved placements.

#include "kiv-core/core/windows/window_command.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/components/engine.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/windows/windows.h"
#include "kiv-core/desktop/window_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kiv_core::core {

namespace {

namespace dc = desktop::command;
using desktop::window::WindowAttributes;
using desktop::window_state::WindowPlacement;

void queue_desktop(Core& core, uint32_t id, desktop::DesktopCommand command) {
    core.commands.emplace_back(
        id, ops::Command(ops::command::Desktop{std::make_shared<const desktop::DesktopCommand>(std::move(command))}));
}

// The placement moved onto the displays connected now (they may have changed since it was saved).
WindowPlacement fitted_to_displays(Core& core, const WindowPlacement& placement) {
    return core.comps().runtime.fit_window_placement(placement);
}

// The windows of the application's own that are open, besides the one at `id`: the main window is
// always open and counts for no limit.
size_t open_windows_besides(const Core& core, uint32_t id) {
    return static_cast<size_t>(std::count_if(core.windows.records.begin(), core.windows.records.end(), [&](const auto& r) {
        return r.first != id && r.first != ops::ROOT_NODE && !r.second.window_id.empty();
    }));
}

std::optional<WindowPlacement> saved_placement(Core& core, const std::string& window_id) {
    if (!core.windows.storage) return std::nullopt;
    auto text = core.windows.storage->get(desktop::placement_key(window_id));
    if (!text) return std::nullopt;
    // Unreadable text is as good as none: the window opens where its options say.
    auto placement = desktop::window_state::read_stored_placement(*text);
    if (!placement) return std::nullopt;
    return fitted_to_displays(core, *placement);
}

void open_window(Core& core, uint32_t id, dc::OpenWindow open) {
    desktop::window::WindowOptions& options = open.window.options;
    // The main window is open before anything asks: its options only set it up.
    if (id != ops::ROOT_NODE && core.windows.access) {
        auto refusal = core.windows.access->check_window(options.kind, options.attributes,
                                                          open_windows_besides(core, id));
        if (refusal) {
            core.deny(fmt::format("kiv/desktop: {}: the window does not open", *refusal));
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
        } else if (auto at = core.windows.registry.find(*options.parent); at != core.windows.registry.end()) {
            parent = at->second.first;
        }
    }
    std::optional<WindowPlacement> placement;
    if (options.restore_bounds) placement = saved_placement(core, options.id);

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
    core.windows.records[id] = std::move(record);
    core.windows.registry[options.id] = {id, options.restore_bounds};

    // The platform learns the resolved window from the command itself.
    open.window.parent = parent;
    open.window.placement = placement;
    queue_desktop(core, id, desktop::DesktopCommand{std::move(open)});
}

void set_attributes(Core& core, uint32_t id, WindowAttributes attributes) {
    attributes.sanitize();
    if (core.windows.access) {
        std::vector<std::string> denied = core.windows.access->deny_window_attributes(attributes);
        if (!denied.empty()) {
            std::string names;
            for (const std::string& name : denied) names += (names.empty() ? "" : ", ") + name;
            core.deny(fmt::format(
                "kiv/desktop: the window attributes {} are not granted by capabilities.windows: left as they are", names));
        }
    }
    if (attributes.size_to_content) {
        // The window's root lays out again, at its content size on the axes it now fits.
        if (auto key = core.key(id); key && core.node(*key).layout_node)
            core.layout.mark_dirty(*core.node(*key).layout_node);
        core.layout_dirty = true;
    }
    core.windows.records[id].pending.merge(attributes);
}

}  // namespace

bool is_window_command(const desktop::DesktopCommand& command) {
    if (std::holds_alternative<dc::OpenWindow>(command.value) || std::holds_alternative<dc::SetAttributes>(command.value))
        return true;
    auto* request = std::get_if<dc::Request>(&command.value);
    return request && std::holds_alternative<desktop::window::request::SetPlacement>(request->request);
}

void window_command(Core& core, uint32_t id, desktop::DesktopCommand command) {
    if (auto* open = std::get_if<dc::OpenWindow>(&command.value)) {
        open_window(core, id, std::move(*open));
    } else if (auto* set = std::get_if<dc::SetAttributes>(&command.value)) {
        set_attributes(core, id, std::move(set->attributes));
    } else if (auto* request = std::get_if<dc::Request>(&command.value);
               request && std::holds_alternative<desktop::window::request::SetPlacement>(request->request)) {
        auto& place = std::get<desktop::window::request::SetPlacement>(request->request);
        place.placement = fitted_to_displays(core, place.placement);
        queue_desktop(core, id, std::move(command));
    } else {
        queue_desktop(core, id, std::move(command));
    }
}

void flush_windows(Core& core) {
    Windows& windows = core.windows;
    for (auto it = windows.records.begin(); it != windows.records.end();) {
        if (it->first == ops::ROOT_NODE || core.key(it->first)) {
            ++it;
            continue;
        }
        std::erase_if(windows.registry, [&](const auto& named) { return named.second.first == it->first; });
        it = windows.records.erase(it);
    }
    // The table is ordered by node id, so changes go out in ascending window order.
    for (auto& [id, record] : windows.records) {
        if (auto changes = record.take_diff())
            queue_desktop(core, id, desktop::DesktopCommand{dc::SetAttributes{std::move(*changes)}});
    }
}

void apply_window_options(Core& core, uint32_t id, const std::shared_ptr<const desktop::window::WindowOptions>& fresh,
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
    components::emit(core, ops::op::Command{
                               ops::command::Desktop{std::make_shared<const desktop::DesktopCommand>(std::move(command))}, id});
}

}  // namespace kiv_core::core
