#pragma once
// The windows' part of the core: the window commands that keep the window table (window_command.cpp),
// and the windows, screens and root sizes, the stacking order of native views and layout direction
// (windows.cpp), over what they reach of the core, bound once when the core is made: the windows'
// records, the nodes and the id table, the layout tree and the flag that asks for a layout pass, the
// measuring cache's cell size, the root, the viewport and the device-pixel ratio, the open overlays
// and the commit's queued commands. `Core` holds one (`Core::window_part`); this header is not part
// of `core.h`, and the core's own window and direction functions and the window functions over the
// core (window_command.h) hand over to it.

#include "kiv-core/core/store/node_store.h"
#include "kiv-core/desktop/command.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/id_table/id_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::ops {
struct Command;
}
namespace kiv_core::mount {
struct ScreenConfig;
}
namespace kiv_core::style {
struct Style;
}
namespace kiv_core::text {
class MeasureCache;
}

namespace kiv_core::core {

class Core;
class LayoutTree;
struct OverlayWorld;
struct Windows;
namespace classes {
enum class Part : uint8_t;
}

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

    // The core's windows, screens, root sizes, stacking order and direction (windows.cpp), as the
    // `Core` functions of the same names.
    void set_main_window(const desktop::window::MainWindowOptions& options);
    void keep_window_placement(uint32_t window_id, const desktop::window_state::WindowPlacement& placement, bool shown);
    void fit_window(Key key, uint32_t layout_node);
    void set_root_size(uint32_t id, std::array<float, 4> inset, std::pair<float, float> size);
    std::optional<std::pair<float, float>> root_view_size(Key key) const;
    std::optional<std::pair<float, float>> screen_size(Key key) const;
    float top_overlap(Key key) const;
    std::optional<mount::ScreenConfig> screen_config(Key key);
    void set_status_bar(Key key, uint16_t setting);
    void accessory_attached(Key key, bool attached);
    uint32_t render_index(Key parent, size_t count) const;
    std::optional<uint32_t> native_before(Key parent, Key child) const;
    std::optional<uint32_t> native_before(Key parent, Key child, size_t position) const;
    std::optional<uint32_t> overlay_above(Key parent) const;
    bool resolve_rtl(Key key) const;
    void update_direction(Key key);
    void update_children_direction(Key key);
    void flip_direction(Key key, bool rtl);
    bool reads_direction(Key key) const;
    bool needs_direction_restyle(Key key) const;

private:
    Node& node(Key key) const { return m_nodes.node(key); }

    void queue_desktop(uint32_t id, desktop::DesktopCommand command);
    // The placement moved onto the displays connected now (they may have changed since it was saved).
    desktop::window_state::WindowPlacement fitted_to_displays(const desktop::window_state::WindowPlacement& placement);
    size_t open_windows_besides(uint32_t id) const;
    std::optional<desktop::window_state::WindowPlacement> saved_placement(const std::string& window_id);
    void open_window(uint32_t id, desktop::command::OpenWindow open);
    void set_attributes(uint32_t id, desktop::window::WindowAttributes attributes);

    // Calls into other concerns, answered by the core's own handling (core.cpp): as `Core::deny`
    // and `Core::key`, the component runtime's fitting of a placement to the displays, and
    // `components::emit`; as `Core::apply_op` for the main window's options, `Core::mark`,
    // `Core::part_resolved` and `Core::class_styled`, and the restyling, layout style, input
    // measuring and text block marking a change of direction asks for.
    void deny(std::string message) const;
    std::optional<Key> key(uint32_t id) const;
    desktop::window_state::WindowPlacement fit_window_placement(
        const desktop::window_state::WindowPlacement& placement) const;
    void emit_command(uint32_t id, desktop::DesktopCommand command) const;
    void apply_main_window_command(desktop::DesktopCommand command) const;
    void mark(Key key, uint32_t bits) const;
    std::optional<style::Style> part_resolved(Key key, classes::Part part) const;
    bool class_styled(Key key) const;
    void restyle(Key key) const;
    void sync_layout_style(Key key) const;
    void measure_input(Key key) const;
    void mark_text_block(Key key) const;

    Windows& m_windows;
    NodeStore& m_nodes;
    const id_table::IdTable<uint32_t>& m_ids;
    LayoutTree& m_layout;
    bool& m_layout_dirty;
    const text::MeasureCache& m_measure_cache;
    const Key& m_root;
    const float& m_width;
    const float& m_height;
    const float& m_scale;
    const OverlayWorld& m_overlays;
    std::vector<std::pair<uint32_t, ops::Command>>& m_commands;
    Core& m_core;
};

}  // namespace kiv_core::core
