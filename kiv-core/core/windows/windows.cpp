// Windows, screens and root sizes: the main window's options and saved placement, fitting windows
// to their content, the sizes roots are laid out for, screen configurations, input accessories,
// the stacking order of native views and layout direction.

#include "kiv-core/core/windows/windows.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/core/classes/classes.h"
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/overlays/overlay_world.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/core/windows/window_part.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/style/style.h"
#include "kiv-core/text/measure_cache.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>
#include <utility>

namespace kiv_core::desktop {

std::string placement_key(std::string_view name) { return fmt::format("kiv.window:{}", name); }

}  // namespace kiv_core::desktop

namespace kiv_core::core {

uint8_t WindowRecord::fit_mode() const {
    auto mode = pending.size_to_content ? pending.size_to_content : applied.size_to_content;
    if (!mode) return 0;
    switch (*mode) {
    case desktop::window::SizeToContent::Both: return 1;
    case desktop::window::SizeToContent::Width: return 2;
    case desktop::window::SizeToContent::Height: return 3;
    default: return 0;
    }
}

std::optional<desktop::window::WindowAttributes> WindowRecord::take_diff() {
    auto taken = std::exchange(pending, desktop::window::WindowAttributes{});
    auto changes = desktop::window::WindowAttributes::diff(applied, taken);
    if (changes) applied.merge(*changes);
    return changes;
}

void WindowPart::set_main_window(const desktop::window::MainWindowOptions& options) {
    m_windows.main_restore_bounds = options.restore_bounds;
    if (!options.default_visible || *options.default_visible) m_windows.main_shown = true;
    m_windows.main_options_known = true;
    if (auto early = std::move(m_windows.early_main_placement)) {
        m_windows.early_main_placement.reset();
        keep_window_placement(ops::ROOT_NODE, early->first, early->second);
    }
    bool unset = !options.title && !options.min_size && !options.max_size &&
                 options.other_attributes.empty() && !options.default_size && !options.default_position &&
                 !options.display && !options.default_mode;
    if (unset) return;
    // The root node carries the main window: its options go out as the options of window 1.
    desktop::window::OpenWindow open;
    open.options.id = "main";
    open.options.default_size = options.default_size;
    open.options.default_position = options.default_position;
    open.options.display = options.display;
    open.options.default_mode = options.default_mode;
    open.options.restore_bounds = options.restore_bounds;
    open.options.attributes.title = options.title;
    open.options.attributes.min_size = options.min_size;
    open.options.attributes.max_size = options.max_size;
    desktop::DesktopCommand command;
    command.value = desktop::command::OpenWindow{std::move(open)};
    apply_main_window_command(std::move(command));
}

void WindowPart::keep_window_placement(uint32_t window_id, const desktop::window_state::WindowPlacement& placement,
                                 bool shown) {
    std::string name;
    if (window_id == ops::ROOT_NODE) {
        if (!m_windows.main_options_known) {
            // Whether it may be kept is known only with the options.
            m_windows.early_main_placement = std::pair(placement, shown);
            return;
        }
        m_windows.main_shown |= shown;
        // A main window that opens hidden is not saved until it has been shown.
        if (!m_windows.main_shown || !m_windows.main_restore_bounds) return;
        name = "main";
    } else {
        auto at = std::find_if(m_windows.registry.begin(), m_windows.registry.end(), [&](const auto& entry) {
            return entry.second.first == window_id && entry.second.second;
        });
        if (at == m_windows.registry.end()) return;
        name = at->first;
    }
    if (!m_windows.storage) return;
    std::string key = desktop::placement_key(name);
    std::string value = desktop::window_state::stored_placement(placement);
    // The store writes nothing for a placement it already holds.
    if (auto stored = m_windows.storage->set(key, value); !stored)
        log::warn("kiv_core::core::windows", "the placement of window `{}` is not kept: the storage is full ({} bytes)",
                  name, stored.error().total);
}

void WindowPart::fit_window(Key key, uint32_t layout_node) {
    const Node& n = node(key);
    auto at = m_windows.records.find(n.id);
    if (at == m_windows.records.end()) return;
    WindowRecord& record = at->second;
    uint8_t mode = record.fit_mode();
    if (mode == 0) {
        record.fitted.reset();
        return;
    }
    const kiv_layout::Layout& l = m_layout.layout(layout_node);
    std::pair<float, float> size{std::ceil(l.size.width), std::ceil(l.size.height)};
    if (record.fitted == size) return;
    record.fitted = size;
    auto command = std::make_shared<desktop::DesktopCommand>();
    desktop::window::request::SetContentSize fit;
    if (mode == 1 || mode == 2) fit.width = size.first;
    if (mode == 1 || mode == 3) fit.height = size.second;
    command->value = desktop::command::Request{fit};
    m_commands.emplace_back(n.id, ops::command::Desktop{std::move(command)});
}

void WindowPart::set_root_size(uint32_t id, std::array<float, 4> inset, std::pair<float, float> size) {
    auto found = m_ids.get(id);
    if (!found) return;
    Node& n = node(*found);
    if (!n.root_state()) return;
    RootState& r = *n.root_state();
    if (r.size_known && r.size == size && r.inset == inset) return;
    r.size_known = true;
    r.size = size;
    r.inset = inset;
    m_layout_dirty = true;
}

std::optional<std::pair<float, float>> root_view_size(const Windows& windows, const Node& n,
                                                      std::pair<float, float> viewport) {
    if (n.root_state() && n.root_state()->size_known) return n.root_state()->size;
    bool registered = std::any_of(windows.registry.begin(), windows.registry.end(),
                                  [&](const auto& entry) { return entry.second.first == n.id; });
    if (registered) {
        auto at = windows.records.find(n.id);
        if (at == windows.records.end()) return std::nullopt;
        return at->second.size;
    }
    return viewport;
}

std::optional<std::pair<float, float>> WindowPart::root_view_size(Key key) const {
    return core::root_view_size(m_windows, node(key), std::pair(m_width, m_height));
}

std::optional<std::pair<float, float>> WindowPart::screen_size(Key key) const {
    const Node& n = node(key);
    if (n.parent == NO_KEY) return std::nullopt;
    const Node& stack = node(n.parent);
    if (stack.kind != NodeKind::Stack || !stack.layout_node) return std::nullopt;
    const kiv_layout::Layout& l = m_layout.layout(*stack.layout_node);
    if (const auto& cell = m_measure_cache.cell()) {
        return std::pair(std::round(l.size.width / cell->width) * cell->width,
                         std::round(l.size.height / cell->height) * cell->height);
    }
    kiv_layout::Layout f = rounded(l, 0, 0, m_scale, m_scale);
    return std::pair(f.size.width, f.size.height);
}

float WindowPart::top_overlap(Key key) const {
    float sum = 0;
    for (Key k = key;;) {
        const Node& n = node(k);
        if (k == m_root) return std::max(m_windows.root_top_inset - sum, 0.0f);
        if (n.kind == NodeKind::Modal)
            return std::max((n.root_state() ? n.root_state()->top_inset : 0.0f) - sum, 0.0f);
        if (n.kind == NodeKind::Screen || n.kind == NodeKind::HeaderItem ||
            n.kind == NodeKind::InputAccessory || n.kind == NodeKind::Overlay || n.fixed || n.apart)
            return std::max(-sum, 0.0f);
        if (!std::isnan(n.last_frame[1])) sum += n.last_frame[1];
        if (n.parent == NO_KEY) return 0.0f;
        k = n.parent;
    }
}

std::optional<mount::ScreenConfig> WindowPart::screen_config(Key key) {
    const Node& n = node(key);
    if (n.kind != NodeKind::Screen || !n.root_state()) return std::nullopt;
    const RootState& r = *n.root_state();
    mount::ScreenConfig config;
    config.header_colors = r.header_colors;
    config.header_items = r.header_items;
    config.title = r.title;
    config.back_title = r.back_title;
    config.right_symbol = r.right_symbol;
    config.left_symbol = r.left_symbol;
    config.header_offset = r.laid_out ? r.laid_out_offset : 0.0f;
    config.header_visible = r.header_visible;
    config.large_title = r.large_title;
    config.transparent = r.transparent;
    config.hides_bottom_bar = r.hides_bottom_bar;
    config.back_visible = r.back_visible;
    config.pop_on_swipe = r.pop_on_swipe;
    config.pop_on_back_blocked = r.pop_on_back_blocked;
    config.animation = r.animation;
    config.right_system_item = r.right_system_item.value_or(0xFF);
    config.left_system_item = r.left_system_item.value_or(0xFF);
    for (Key child : n.children) {
        const Node& c = node(child);
        if (c.kind != NodeKind::HeaderItem || !c.created || !c.root_state()) continue;
        uint8_t slot = c.root_state()->header_slot;
        config.header_items[slot <= 2 ? slot : 3] = c.id;
    }
    {
        if (auto header = part_resolved(key, classes::Part::Header)) {
            // The header part's background, text and bottom border colours colour the navigation
            // header.
            std::optional<style::Color> background;
            if ((header->view.background_color.value & 0xFF) != 0) background = header->view.background_color;
            std::optional<style::Color> text;
            if (header->text.color && (header->text.color->value & 0xFF) != 0) text = header->text.color;
            std::optional<style::Color> border;
            const style::Borders& borders = header->view.borders;
            if (borders.widths[2] > 0.0f) border = borders.colors[2];
            config.header_colors = {background, text, border};
        }
    }
    return config;
}

void WindowPart::set_status_bar(Key key, uint16_t setting) {
    Node& n = node(key);
    if (!n.root_state()) return;
    RootState& r = *n.root_state();
    r.status_bar = setting;
    auto& waiting = m_windows.status_bar_nodes;
    if ((setting & 0xFF) == 0xFF) {
        r.status_entry.reset();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), key), waiting.end());
        m_windows.status_bars_changed = true;
        return;
    }
    // An entered setting changes in place (least form: the status-bar stack reads the node's
    // setting when it is told of the change).
    if (!r.status_entry && std::find(waiting.begin(), waiting.end(), key) == waiting.end())
        waiting.push_back(key);
    m_windows.status_bars_changed = true;
}

void WindowPart::accessory_attached(Key key, bool attached) {
    const Node& n = node(key);
    if (n.kind != NodeKind::InputAccessory || !n.root_state() || !n.root_state()->accessory_id) return;
    const std::string& name = *n.root_state()->accessory_id;
    if (attached) {
        m_windows.accessories[name] = n.id;
    } else {
        auto at = m_windows.accessories.find(name);
        if (at == m_windows.accessories.end() || at->second != n.id) return;
        m_windows.accessories.erase(at);
    }
    for (Key k = 0; k < m_nodes.end(); ++k) {
        const Node* found = m_nodes.find_full(k);
        if (!found) continue;
        const Node& input = *found;
        if (input.input() && input.input()->accessory_id == name) mark(k, dirty::INPUT);
    }
}

uint32_t WindowPart::render_index(Key parent, size_t count) const {
    const Node& p = node(parent);
    if (count > p.children.size()) fatal("render index past the children");
    uint32_t index = 0;
    for (size_t i = 0; i < count; ++i) {
        const Node& c = node(p.children[i]);
        if (!c.layout_node || hosts_own_hierarchy(c.kind) || c.fixed || c.apart) continue;
        ++index;
    }
    return index;
}

std::optional<uint32_t> WindowPart::native_before(Key parent, Key child) const {
    const Node& p = node(parent);
    auto at = std::find(p.children.begin(), p.children.end(), child);
    if (at == p.children.end()) return std::nullopt;
    return native_before(parent, child, static_cast<size_t>(at - p.children.begin()));
}

std::optional<uint32_t> WindowPart::native_before(Key parent, Key child, size_t position) const {
    const Node& p = node(parent);
    if (position >= p.children.size() || p.children[position] != child) return native_before(parent, child);
    // Most children stack in plain children order: then the answer is the next counted sibling
    // when it stacks like this child, and a move costs no walk over all its siblings.
    if (const Node& c = node(child); !c.apart && !c.sticky_insets()) {
        bool followed = false;
        for (size_t i = position + 1; i < p.children.size(); ++i) {
            const Node& s = node(p.children[i]);
            if (!has_stacked_view(s)) continue;
            if (!s.apart && !s.sticky_insets() && s.z_index == c.z_index) return s.id;
            followed = true;
            break;
        }
        // No stacked sibling follows, and while every view stacks in children order none of those
        // before it stacks above it either: the child goes last, as each child of a long list
        // appended one at a time does.
        if (!followed && c.z_index == 0 && m_nodes.all_in_children_order()) return overlay_above(parent);
    }
    // Views stack by z-index, sticky views above the others of their z, then in children order.
    // A node laid out apart from its parent stacks above everything.
    auto stacking = [&](const Node& s, size_t place) {
        if (s.apart) return std::tuple(INT32_MAX, true, place);
        return std::tuple(s.z_index, s.sticky_insets().has_value(), place);
    };
    auto own = stacking(node(child), position);
    std::optional<std::tuple<int32_t, bool, size_t>> best;
    std::optional<uint32_t> answer;
    for (size_t i = 0; i < p.children.size(); ++i) {
        Key k = p.children[i];
        if (k == child) continue;
        const Node& s = node(k);
        if (!has_stacked_view(s)) continue;
        auto rank = stacking(s, i);
        if (rank <= own) continue;
        if (!best || rank < *best) {
            best = rank;
            answer = s.id;
        }
    }
    if (answer) return answer;
    return overlay_above(parent);
}

std::optional<uint32_t> WindowPart::overlay_above(Key parent) const {
    // Overlays shown in the parent's view stay above its children: a child appended last goes
    // below the first of them.
    uint32_t host = node(parent).id;
    for (Key o : m_overlays.open) {
        if (!m_nodes.contains(o)) continue;
        const Node& n = node(o);
        if (n.root_state() && n.root_state()->anchor_active && n.root_state()->anchor_host == host)
            return n.id;
    }
    return std::nullopt;
}

bool WindowPart::resolve_rtl(Key key) const {
    const Node& n = node(key);
    if (n.direction) return *n.direction;
    if (n.parent != NO_KEY) return node(n.parent).rtl;
    if (key == m_root) return false;
    return node(m_root).rtl;
}

void WindowPart::update_direction(Key key) {
    bool rtl = resolve_rtl(key);
    if (rtl == node(key).rtl) return;
    flip_direction(key, rtl);
    update_children_direction(key);
}

void WindowPart::update_children_direction(Key key) {
    for (Key child : std::vector<Key>(node(key).children)) {
        bool rtl = resolve_rtl(child);
        if (rtl == node(child).rtl) continue;
        flip_direction(child, rtl);
        update_children_direction(child);
    }
}

void WindowPart::flip_direction(Key key, bool rtl) {
    Node& n = node(key);
    n.rtl = rtl;
    // A horizontal list lays its rows out from the right edge when right to left.
    if (n.list()) {
        bool was = n.list()->mirrored;
        n.list()->set_mirrored(rtl && n.scroll() && n.scroll()->horizontal);
        if (n.list()->mirrored != was) mark(key, dirty::SCROLL);
    }
    auto direction = rtl ? kiv_layout::Direction::Rtl : kiv_layout::Direction::Ltr;
    if (n.extras().kept_layout_style) {
        n.extras_mut().kept_layout_style->direction = direction;
        sync_layout_style(key);
    } else if (n.layout_node) {
        kiv_layout::Style style = m_layout.style(*n.layout_node);
        style.direction = direction;
        m_layout.set_style(*n.layout_node, std::move(style));
        m_layout_dirty = true;
    }
    mark(key, dirty::VIEW_STYLE);
    // What the node resolved against the old direction resolves again: start and end edges, class
    // rules that read the direction, and the sibling spacing it receives (its end side moves).
    // A node styled by a finished style alone has no declarations to resolve again.
    if (needs_direction_restyle(key)) restyle(key);
    Node& m = node(key);
    if (m.kind == NodeKind::Scroll && m.scroll() && m.scroll()->horizontal) {
        m.scroll()->start_applied = false;
        // Back to left to right, the view starts at its left edge again.
        if (!rtl) m_commands.emplace_back(m.id, ops::command::ScrollTo{0, 0, false});
        mark(key, dirty::SCROLL);
    }
    if (m.kind == NodeKind::Input) {
        measure_input(key);
        mark(key, dirty::INPUT);
    } else if (m.kind == NodeKind::Text) {
        mark_text_block(key);
    }
}

bool WindowPart::reads_direction(Key key) const {
    const Node& n = node(key);
    return n.cls.has_space || (n.cls.classes && (n.cls.classes->deps & ::kiv_core::classes::dep::DIRECTION));
}

bool WindowPart::needs_direction_restyle(Key key) const {
    if (reads_direction(key)) return true;
    const Node& n = node(key);
    return n.logical() && (n.patch || class_styled(key));
}

}  // namespace kiv_core::core
