// Roots laid out apart from their parent: screens in their stack, modals in their window, header
// items, input accessories, overlays and fixed views. Each is laid out for the room it is shown in,
// and only again when that room, its header offset or its layout changes.

#include "kiv-core/core/layout/detached.h"

#include "kiv-core/core/core.h"
#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-layout/compute/compute.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::core {

namespace {

constexpr float MAX_CONTENT = std::numeric_limits<float>::infinity();

kiv_layout::AvailableSpace room(float size) {
    return std::isinf(size) ? kiv_layout::AvailableSpace::max_content()
                            : kiv_layout::AvailableSpace::definite(size);
}

}  // namespace

kiv_layout::Style overlay_root_style(float width, float height) {
    kiv_layout::Style style;
    style.size = {kiv_layout::Length::points(width), kiv_layout::Length::points(height)};
    // Insets and maximum sizes stay automatic, as a new record holds them.
    style.min_size = {kiv_layout::Length::automatic(), kiv_layout::Length::automatic()};
    style.margin = {kiv_layout::Length::zero(), kiv_layout::Length::zero(), kiv_layout::Length::zero(),
                    kiv_layout::Length::zero()};
    style.padding = style.margin;
    style.border = style.margin;
    style.direction = kiv_layout::Direction::Ltr;
    return style;
}

std::optional<std::pair<float, float>> Core::overlay_host_size(Key key) const {
    // The size of the host the overlay is shown in; a view fixed to the window without a host of
    // its own is shown in the window.
    const RootState& r = *node(key).root_state();
    auto bounds = overlay::host_bounds(*this, r.anchor_host.value_or(ops::ROOT_NODE));
    if (!bounds) return std::nullopt;
    return std::pair(bounds->width, bounds->height);
}

bool Core::lay_out_detached(uint32_t layout_node, kiv_layout::Size<kiv_layout::AvailableSpace> room) {
    return core::lay_out_detached(layout, layout_records, layout_node, room);
}

void Core::layout_detached(Key key) {
    Node& n = node(key);
    if (!n.layout_node || !n.root_state()) return;
    uint32_t ln = *n.layout_node;
    RootState& r = *n.root_state();

    if (n.kind == NodeKind::Overlay || n.fixed) {
        if (!r.anchor_active) return;
        const uint32_t host_id = r.anchor_host.value_or(ops::ROOT_NODE);
        auto bounds = overlay::host_bounds(*this, host_id);
        if (!bounds) return;
        // An anchored overlay has the room beside its anchor; any other the whole host.
        const bool anchored = n.kind == NodeKind::Overlay && overlay::resolved_anchor(*this, key).kind != 0;
        std::pair<float, float> available{bounds->width, bounds->height};
        if (anchored)
            if (auto beside = overlay::anchored_room(*this, key, host_id, *bounds)) available = *beside;
        // The overlay is laid out by its own style inside a room of that size, so that it takes
        // its own size and insets there; its placement moves it afterwards.
        uint32_t host_room = overlay::room_node(*this, key);
        if (r.laid_out && r.laid_out_size == available && r.laid_out_offset == 0.0f && !layout.dirty(ln) &&
            !layout.dirty(host_room))
            return;
        const kiv_layout::Style* kept = n.extras().kept_layout_style.get();
        if (kept && layout.style(ln).max_size() != kept->max_size()) {
            // A limit put on the overlay to fit an earlier room is not its own: start again from
            // its own style.
            kiv_layout::Style own = layout.style(ln);
            own.max_size_mut() = kept->max_size();
            layout.set_style(ln, std::move(own));
        }
        layout.set_style(host_room, overlay_root_style(available.first, available.second));
        r.laid_out = true;
        r.laid_out_size = available;
        r.laid_out_offset = 0.0f;
        r.placed = false;
        if (!lay_out_detached(host_room, {room(available.first), room(available.second)})) return;
        if (layout.grid() && anchored && overlay::framed_box(*this, key)) {
            // Drawn in cells, a framed overlay larger than its room cannot be moved into view:
            // it is held to that size and laid out again.
            const kiv_layout::Layout& l = layout.layout(ln);
            if (l.size.width > available.first + 0.5f || l.size.height > available.second + 0.5f) {
                layout.set_style(ln, overlay::sized(layout.style(ln), available.first, available.second));
                if (!lay_out_detached(host_room, {room(available.first), room(available.second)})) return;
            }
        }
        emit_frames(key);
        return;
    }

    bool header_heights = windows.has_header_heights();
    float offset = 0.0f;
    if (n.kind == NodeKind::Screen && !header_heights) {
        // Without a platform navigation bar the search header item is laid out by the core and
        // pushes the screen's content down by its height.
        for (Key child : std::vector<Key>(n.children)) {
            const Node& c = node(child);
            if (c.kind != NodeKind::HeaderItem || !c.created || !c.root_state() ||
                c.root_state()->header_slot != 3)
                continue;
            layout_detached(child);
            if (node(child).layout_node) offset = layout.layout(*node(child).layout_node).size.height;
        }
    }

    std::pair<float, float> available{MAX_CONTENT, MAX_CONTENT};
    uint8_t fit = 0;
    switch (n.kind) {
    case NodeKind::Screen: {
        auto size = screen_size(key);
        if (!size) return;
        available = *size;
        if (header_heights) {
            if (!r.header_visible)
                offset = 0.0f;
            else if (!r.large_title && !r.transparent && r.header_height)
                offset = *r.header_height;
            else
                offset = windows.header_heights[r.large_title ? 1 : 0] + top_overlap(n.parent);
        }
        break;
    }
    case NodeKind::Modal: {
        if (auto size = root_view_size(key)) available = *size;
        if (auto record = windows.records.find(n.id); record != windows.records.end()) {
            fit = record->second.fit_mode();
            if (fit == 1 || fit == 2) available.first = MAX_CONTENT;
            if (fit == 1 || fit == 3) available.second = MAX_CONTENT;
        }
        break;
    }
    case NodeKind::HeaderItem:
        if (r.header_slot == 3 && !header_heights) {
            auto size = screen_size(n.parent);
            if (!size) return;
            available.first = size->first;
        }
        break;
    case NodeKind::InputAccessory: available.first = viewport().first; break;
    default: break;
    }

    if (r.laid_out && r.laid_out_size == available && r.laid_out_offset == offset && !layout.dirty(ln))
        return;

    kiv_layout::Style style;
    if (n.kind == NodeKind::HeaderItem || n.kind == NodeKind::InputAccessory) {
        style = layout.style(ln);
        bool skip =
            std::isinf(available.first) || (n.kind == NodeKind::HeaderItem && available.first <= 0.0f);
        if (!skip) style.size.width = kiv_layout::Length::points(available.first);
    } else {
        const kiv_layout::Style* kept = n.extras().kept_layout_style.get();
        style = kept ? *kept : style::unstyled_layout();
        if (n.kind == NodeKind::Modal) {
            // A window that fits its content must not be held to a size on the axes it fits.
            if (!root_view_size(key)) {
                style.size = {kiv_layout::Length::automatic(), kiv_layout::Length::automatic()};
            } else {
                // On the axes it does not fit, the content is held to the window's size: what
                // grows inside it fills the window.
                const bool fits_width = fit == 1 || fit == 2, fits_height = fit == 1 || fit == 3;
                style.size.width = fits_width ? kiv_layout::Length::automatic()
                                              : kiv_layout::Length::points(available.first);
                style.size.height = fits_height ? kiv_layout::Length::automatic()
                                                : kiv_layout::Length::points(available.second);
            }
        }
        if (n.kind == NodeKind::Screen) {
            // A screen takes the whole of its stack, as the platform shows it: what grows inside it
            // fills the screen.
            style.size.width = kiv_layout::Length::points(available.first);
            style.size.height = kiv_layout::Length::points(available.second);
        }
        bool header_over_content =
            n.kind == NodeKind::Screen && header_heights && (r.transparent || r.large_title);
        if (offset != 0.0f && !header_over_content &&
            style.padding.top.kind == kiv_layout::LengthKind::Points)
            style.padding.top = kiv_layout::Length::points(style.padding.top.value + offset);
    }
    layout.set_style(ln, std::move(style));

    bool was_laid_out = r.laid_out;
    float old_offset = r.laid_out_offset;
    r.laid_out = true;
    r.laid_out_size = available;
    r.laid_out_offset = offset;
    if (!lay_out_detached(ln, {room(available.first), room(available.second)})) return;

    if (n.kind == NodeKind::Modal) fit_window(key, ln);
    emit_frames(key);
    if (n.kind == NodeKind::Screen && (!was_laid_out || old_offset != offset)) {
        if (auto config = screen_config(key))
            mount.push_back(mount::item::ScreenConfig{
                std::make_shared<const mount::ScreenConfig>(std::move(*config)), n.id});
    }
}

void Core::layout_detached_roots() {
    if (pending_roots.empty()) return;
    std::vector<std::pair<size_t, Key>> roots;
    for (Key k : pending_roots) {
        if (!contains(k)) continue;
        const Node& n = node(k);
        if (!n.created || n.parent == NO_KEY) continue;
        if ((n.kind == NodeKind::Overlay || n.fixed) && !(n.root_state() && n.root_state()->anchor_active))
            continue;
        size_t depth = 0;
        for (Key a = n.parent; a != NO_KEY; a = node(a).parent) ++depth;
        roots.emplace_back(depth, k);
    }
    // Outermost first: an inner root's room depends on the layout of the roots around it.
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (const auto& [depth, k] : roots)
        if (contains(k)) layout_detached(k);
}

}  // namespace kiv_core::core
