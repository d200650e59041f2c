// Properties of scroll views, lists and their cells: direction, scroll settings, the refresh
// control, the scroll bar, and the list's row model, sticky headers, slots and thresholds.

#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/props/props_dispatch.h"
#include "kiv-core/core/scroll/viewports.h"

#include "kiv-core/ops/command.h"

#include <cmath>

namespace kiv_core::core {

namespace {

namespace p = ops::prop;
namespace sp = ops::scroll_prop;

float at_least_zero(float v) { return std::isnan(v) || v < 0 ? 0.0f : v; }
float zoom_scale(float v) { return std::isnan(v) || v < 0.01f ? 0.01f : v; }

// Stores one scroll setting in the settings record; false for the settings that are commands.
bool store_setting(Core& core, Key key, mount::ScrollSettings& s, const ops::ScrollProp& setting) {
    uint32_t id = core.node(key).id;
    if (auto* v = setting.get_if<sp::PagingEnabled>())
        s.paging = v->value;
    else if (auto* v = setting.get_if<sp::SnapToInterval>())
        s.snap_interval = at_least_zero(v->value);
    else if (auto* v = setting.get_if<sp::SnapToOffsets>())
        s.snap_offsets = v->value;
    else if (auto* v = setting.get_if<sp::SnapToAlignment>())
        s.snap_alignment = static_cast<uint8_t>(v->value);
    else if (auto* v = setting.get_if<sp::DecelerationRate>())
        s.deceleration = v->value;
    else if (auto* v = setting.get_if<sp::Bounces>())
        s.bounces = v->value;
    else if (auto* v = setting.get_if<sp::ContentInset>())
        s.content_inset = v->value;
    else if (auto* v = setting.get_if<sp::KeyboardShouldPersistTaps>())
        s.persist_taps = static_cast<uint8_t>(v->value);
    else if (auto* v = setting.get_if<sp::ScrollEventThrottle>())
        s.event_throttle = at_least_zero(v->value);
    else if (auto* v = setting.get_if<sp::DisableIntervalMomentum>())
        s.interval_momentum_off = v->value;
    else if (auto* v = setting.get_if<sp::MinimumZoomScale>())
        s.min_zoom = zoom_scale(v->value);
    else if (auto* v = setting.get_if<sp::MaximumZoomScale>())
        s.max_zoom = zoom_scale(v->value);
    else if (auto* v = setting.get_if<sp::BouncesZoom>())
        s.bounces_zoom = v->value;
    else if (auto* v = setting.get_if<sp::Zoomable>())
        s.zoomable = v->value;
    else if (auto* v = setting.get_if<sp::CenterContent>())
        s.center_content = v->value;
    else if (auto* v = setting.get_if<sp::RefreshIndicator>()) {
        s.refresh_enabled = v->value && *v->value > 0;
        s.refresh_height = v->value.value_or(0.0f);
    } else if (auto* v = setting.get_if<sp::ContentOffset>()) {
        core.commands.emplace_back(id, ops::command::ScrollTo{v->value.x, v->value.y, false});
        return false;
    } else if (auto* v = setting.get_if<sp::ZoomScale>()) {
        core.commands.emplace_back(id, ops::command::ZoomTo{v->value, std::nullopt, false});
        return false;
    }
    return true;
}

}  // namespace

bool PropDispatch::scroll_and_list(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);

    if (auto* setting = prop.get_if<p::Scroll>()) {
        if (!n.scroll()) return true;
        mount::ScrollSettings settings =
            n.scroll()->settings ? *n.scroll()->settings : mount::ScrollSettings{};
        if (!store_setting(core, key, settings, setting->value)) return true;
        // The zoom range also decides whether the view's content may be culled: a view that zooms
        // can show any part of its content at any scale.
        ScrollState& state = *n.scroll();
        const bool zoomed = state.maximum_zoom > state.minimum_zoom;
        state.minimum_zoom = settings.min_zoom;
        state.maximum_zoom = settings.max_zoom;
        if (zoomed != (state.maximum_zoom > state.minimum_zoom) && state.cull_host) {
            state.cull_due = true;
            core.cycle.cull_due = true;
        }
        state.settings = std::make_shared<const mount::ScrollSettings>(std::move(settings));
        core.mark(key, dirty::SCROLL_SETTINGS);
        return true;
    }
    if (auto* horizontal = prop.get_if<p::Horizontal>()) {
        if (!n.scroll() || n.scroll()->horizontal == horizontal->value) return true;
        n.scroll()->horizontal = horizontal->value;
        if (n.list()) {
            n.list()->set_mirrored(n.rtl && horizontal->value);
            n.list()->set_horizontal(horizontal->value);
        }
        core.sync_layout_style(key);
        for (Key child : std::vector<Key>(n.children)) core.sync_layout_style(child);
        if (n.is_list_in_parent_viewport()) {
            // The spacer that stands for the list in its parent's scroll view follows the direction.
            viewport::sync_spacer(core, key, true);
            core.prop_world.spacer_changed = true;
            core.mark(key, dirty::SCROLL | dirty::VIEW_PROPS);
        } else {
            core.mark(key, dirty::SCROLL);
        }
        return true;
    }
    if (auto* refreshing = prop.get_if<p::Refreshing>()) {
        if (!n.scroll()) return true;
        n.scroll()->refreshing = refreshing->value;
        core.mark(key, dirty::REFRESHING);
        return true;
    }
    if (auto* value = prop.get_if<p::ScrollValue>()) {
        if (!n.scroll()) return true;
        n.scroll()->scroll_value = value->value ? std::optional<uint32_t>(value->value->id) : std::nullopt;
        core.mark(key, dirty::SCROLL);
        return true;
    }
    if (auto* value = prop.get_if<p::PullValue>()) {
        if (!n.scroll()) return true;
        n.scroll()->pull_value = value->value ? std::optional<uint32_t>(value->value->id) : std::nullopt;
        core.mark(key, dirty::SCROLL);
        return true;
    }
    if (auto* dismiss = prop.get_if<p::KeyboardDismissMode>()) {
        if (!n.scroll()) return true;
        n.scroll()->keyboard_dismiss = static_cast<uint8_t>(dismiss->value);
        core.mark(key, dirty::SCROLL);
        return true;
    }
    if (auto* bar = prop.get_if<p::Scrollbar>()) {
        bool indicator = bar->value.kind != ops::ScrollbarSetting::Kind::Hidden;
        if (n.scroll()) {
            n.scroll()->scrollbar_setting = bar->value;
            n.scroll()->indicator = indicator;
            core.mark(key, dirty::SCROLL);
        } else if (n.input()) {
            n.input()->scrollbar = bar->value;
            core.mark(key, dirty::INPUT);
        } else {
            return true;
        }
        core.pending_scrollbars.push_back(key);
        return true;
    }

    // The list's row model: the list keeps its own dirtiness and marks nothing here.
    if (auto* count = prop.get_if<p::Count>()) {
        if (n.list()) n.list()->set_count(count->value);
        return true;
    }
    if (auto* estimated = prop.get_if<p::EstimatedItemSize>()) {
        if (n.list()) n.list()->set_estimated(estimated->value);
        return true;
    }
    if (auto* columns = prop.get_if<p::NumColumns>()) {
        if (n.list()) n.list()->set_columns(columns->value);
        return true;
    }
    if (auto* splice = prop.get_if<p::Splice>()) {
        if (!n.list()) return true;
        n.list()->loads_at_start = n.listeners.has(ops::EventKind::LoadMoreAtStart);
        n.list()->splice(splice->value.start, splice->value.removed, splice->value.inserted);
        return true;
    }
    if (auto* inverted = prop.get_if<p::Inverted>()) {
        if (!n.list()) return true;
        if (n.list()->parent_viewport) {
            if (inverted->value) {
                n.list()->ignored |= ListState::IGNORED_INVERTED;
                warn_ignored(core, key, ListState::IGNORED_INVERTED);
            }
        } else if (n.list()->inverted != inverted->value) {
            n.list()->inverted = inverted->value;
            n.list()->measured_anchor = NAN;
            n.list()->dirty = true;
        }
        return true;
    }
    if (auto* alignment = prop.get_if<p::Alignment>()) {
        if (!n.list()) return true;
        auto value = static_cast<uint8_t>(alignment->value);
        if (n.list()->parent_viewport) {
            auto groups = static_cast<uint16_t>(value * 4);
            n.list()->ignored |= groups;
            warn_ignored(core, key, groups);
        } else if (n.list()->alignment != value) {
            n.list()->alignment = value;
            n.list()->measured_anchor = NAN;
            n.list()->dirty = true;
        }
        return true;
    }
    if (auto* follow = prop.get_if<p::MaintainVisibleContentPosition>()) {
        if (!n.list()) return true;
        n.list()->set_follow_end(follow->value.has_value(), follow->value.value_or(0.0f));
        // The model records the ignored setting itself; the warning reads it from there.
        if (n.list()->parent_viewport && follow->value) warn_ignored(core, key, 0);
        return true;
    }
    if (auto* sticky = prop.get_if<p::StickyHeaderIndices>()) {
        if (!n.list()) return true;
        n.list()->set_sticky(sticky->value);
        return true;
    }
    if (auto* offset = prop.get_if<p::StickyHeaderOffset>()) {
        if (!n.list()) return true;
        ListState& list = *n.list();
        if (list.sticky_offset_value) {
            list.sticky_offset_value.reset();
            list.dirty = true;
        }
        float value = std::isfinite(offset->value) ? offset->value : 0.0f;
        if (list.sticky_offset != value) {
            list.sticky_offset = value;
            list.dirty = true;
        }
        return true;
    }
    if (auto* offset = prop.get_if<p::StickyHeaderOffsetValue>()) {
        if (!n.list()) return true;
        ListState& list = *n.list();
        if (list.sticky_offset != 0.0f) {
            list.sticky_offset = 0.0f;
            list.dirty = true;
        }
        if (list.sticky_offset_value != offset->value) {
            list.sticky_offset_value = offset->value;
            list.dirty = true;
        }
        return true;
    }
    if (auto* viewability = prop.get_if<p::ViewabilityConfig>()) {
        if (n.list() && n.list()->viewability != viewability->value) {
            n.list()->viewability = viewability->value;
            n.list()->dirty = true;
        }
        return true;
    }
    if (auto* threshold = prop.get_if<p::LoadMoreThreshold>()) {
        if (n.list()) n.list()->load_more_threshold = at_least_zero(threshold->value);
        if (n.list()) n.list()->model->load_more_threshold = at_least_zero(threshold->value);
        return true;
    }
    if (auto* threshold = prop.get_if<p::LoadMoreAtStartThreshold>()) {
        if (n.list()) n.list()->load_more_at_start_threshold = at_least_zero(threshold->value);
        if (n.list()) n.list()->model->load_more_at_start_threshold = at_least_zero(threshold->value);
        return true;
    }
    if (auto* content = prop.get_if<p::ContentStyle>()) {
        if (n.list()) n.list()->set_content(content->value);
        return true;
    }
    if (auto* content_class = prop.get_if<p::ListContentClass>()) {
        if (n.list() && core.prop_world.hooks.set_part_class)
            core.prop_world.hooks.set_part_class(key, 12, content_class->value);
        return true;
    }

    // A list's cells.
    if (auto* slot = prop.get_if<p::Slot>()) {
        if (n.parent != NO_KEY && slot->value.kind == ops::ListSlot::Kind::Item) {
            // A row slot out of the list's reach is refused: the cell keeps the slot it had.
            const Node& parent = core.node(n.parent);
            if (parent.list() &&
                !parent.list()->model->row_slot_in_reach(slot->value.index, core.node_count())) {
                list::warn_slot_out_of_reach(n.id, slot->value.index, parent.list()->model->slots.size(),
                                             core.node_count());
                return true;
            }
        }
        const std::optional<ops::ListSlot> was = std::exchange(n.extras_mut().slot, slot->value);
        if (n.parent != NO_KEY) {
            Node& parent = core.node(n.parent);
            if (parent.list()) {
                // A cell given another slot leaves the one it filled.
                if (was && *was != slot->value && static_cast<uint32_t>(was->kind) <= 3)
                    parent.list()->model->remove_slot_cell(list::CellKind(was->kind), was->index, key);
                parent.list()->add_slot_cell(static_cast<uint32_t>(slot->value.kind), slot->value.index, key);
            }
        }
        return true;
    }
    if (auto* index = prop.get_if<p::CellIndex>()) {
        if (n.parent != NO_KEY) {
            Node& parent = core.node(n.parent);
            if (parent.list()) parent.list()->rendered(key, index->value);
        }
        return true;
    }
    if (auto* pan = prop.get_if<p::Pan>()) {
        mount::Gestures& gestures = n.extras_mut().gestures;
        gestures.pan_x = pan->value.x ? std::optional<uint32_t>(pan->value.x->id) : std::nullopt;
        gestures.pan_y = pan->value.y ? std::optional<uint32_t>(pan->value.y->id) : std::nullopt;
        n.has_gestures = !(gestures == mount::Gestures{});
        core.mark(key, dirty::GESTURES);
        return true;
    }
    return false;
}

}  // namespace kiv_core::core
