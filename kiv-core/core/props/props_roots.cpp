// Properties of root-like nodes (screens, modals, overlays, header items, tooltips), and the
// properties that feed the style system or belong to the whole application: classes, parts, themes,
// projected states and data, extra edges, and the root's direction, appearance and key map.

#include "kiv-core/core/props/props_dispatch.h"

#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/log/log.h"

namespace kiv_core::core {

namespace {

namespace p = ops::prop;
namespace sc = ops::screen_prop;
namespace mo = ops::modal_prop;
namespace ov = ops::overlay_prop;

template <class T>
std::optional<uint8_t> byte_of(const std::optional<T>& v) {
    return v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
}

void store_screen_setting(RootState& r, const ops::ScreenProp& setting) {
    if (auto* v = setting.get_if<sc::Title>())
        r.title = v->value;
    else if (auto* v = setting.get_if<sc::HeaderVisible>())
        r.header_visible = v->value;
    else if (auto* v = setting.get_if<sc::HidesBottomBarWhenPushed>())
        r.hides_bottom_bar = v->value;
    else if (auto* v = setting.get_if<sc::HeaderLargeTitle>())
        r.large_title = v->value;
    else if (auto* v = setting.get_if<sc::HeaderTransparent>())
        r.transparent = v->value;
    else if (auto* v = setting.get_if<sc::HeaderBackTitle>())
        r.back_title = v->value;
    else if (auto* v = setting.get_if<sc::HeaderRightSystemItem>())
        r.right_system_item = byte_of(v->value);
    else if (auto* v = setting.get_if<sc::HeaderLeftSystemItem>())
        r.left_system_item = byte_of(v->value);
    else if (auto* v = setting.get_if<sc::HeaderRightSymbol>())
        r.right_symbol = v->value;
    else if (auto* v = setting.get_if<sc::HeaderLeftSymbol>())
        r.left_symbol = v->value;
    else if (auto* v = setting.get_if<sc::HeaderBackVisible>())
        r.back_visible = v->value;
    else if (auto* v = setting.get_if<sc::PopOnSwipe>())
        r.pop_on_swipe = v->value;
    else if (auto* v = setting.get_if<sc::PopOnBack>())
        r.pop_on_back_blocked = !v->value;
    else if (auto* v = setting.get_if<sc::Animation>())
        r.animation = static_cast<uint8_t>(v->value);
}

void store_modal_setting(mount::ModalConfig& m, const ops::ModalProp& setting) {
    if (auto* v = setting.get_if<mo::NativeMode>())
        m.animation = v->value;
    else if (auto* v = setting.get_if<mo::Presentation>())
        m.presentation = static_cast<uint8_t>(v->value);
    else if (auto* v = setting.get_if<mo::StatusBarTranslucent>())
        m.status_bar_translucent = v->value;
    else if (auto* v = setting.get_if<mo::SupportedOrientations>())
        m.orientations = v->value;
    else if (auto* v = setting.get_if<mo::CloseOnEscape>())
        m.close_on_escape = v->value;
    else if (auto* v = setting.get_if<mo::CloseOnBackdropPress>())
        m.close_on_backdrop = v->value;
    else if (auto* v = setting.get_if<mo::CloseOnSwipe>())
        m.close_on_swipe = v->value;
}

// The anchor values an anchor kind uses: none, two for a point, four for a rectangle, else one.
size_t anchor_values_used(uint8_t kind) {
    switch (kind) {
    case 0: return 0;
    case 2: return 2;
    case 3: return 4;
    default: return 1;
    }
}

bool same_overlay(const OverlayState& a, const OverlayState& b) {
    if (a.anchor_kind != b.anchor_kind || a.anchor_node != b.anchor_node ||
        a.anchor_beside != b.anchor_beside)
        return false;
    for (size_t i = 0; i < anchor_values_used(a.anchor_kind); ++i)
        if (!(a.anchor_values[i] == b.anchor_values[i])) return false;
    return a.placement == b.placement && a.align == b.align && a.offset == b.offset && a.margin == b.margin &&
           a.hint == b.hint && a.hint_open == b.hint_open && a.mode == b.mode;
}

void store_overlay_setting(OverlayState& o, const ops::OverlayProp& setting) {
    if (auto* v = setting.get_if<ov::Anchor>()) {
        ops::OverlayAnchor anchor = v->value.value_or(ops::OverlayAnchor{0, 0, {}, 0});
        o.anchor_kind = anchor.kind;
        o.anchor_node = anchor.node;
        o.anchor_values = anchor.values;
        o.anchor_beside = anchor.beside;
    } else if (auto* v = setting.get_if<ov::Placement>()) {
        o.placement = static_cast<uint8_t>(v->value);
    } else if (auto* v = setting.get_if<ov::Align>()) {
        o.align = static_cast<uint8_t>(v->value);
    } else if (auto* v = setting.get_if<ov::Offset>()) {
        o.offset = v->value;
    } else if (auto* v = setting.get_if<ov::Margin>()) {
        o.margin = v->value;
    } else if (auto* v = setting.get_if<ov::HintDelay>()) {
        o.hint = v->value;
    } else if (auto* v = setting.get_if<ov::OverlayMode>()) {
        o.mode = v->value;
    } else if (auto* v = setting.get_if<ov::HintOpen>()) {
        o.hint_open = v->value;
    }
}

}  // namespace

bool PropDispatch::roots(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);

    if (auto* screen = prop.get_if<p::Screen>()) {
        if (!n.root_state()) return true;
        // On a modal, the screen's animation is the modal's.
        if (auto* animation = screen->value.get_if<sc::Animation>(); animation && n.kind == NodeKind::Modal) {
            n.root_state()->modal.animation = static_cast<uint8_t>(animation->value);
            core.mark(key, dirty::MODAL);
            return true;
        }
        store_screen_setting(*n.root_state(), screen->value);
        n.root_state()->laid_out = 0;
        core.layout_dirty = true;
        core.mark(key, dirty::SCREEN);
        return true;
    }
    if (auto* modal = prop.get_if<p::Modal>()) {
        if (!n.root_state()) return true;
        store_modal_setting(n.root_state()->modal, modal->value);
        core.mark(key, dirty::MODAL);
        return true;
    }
    if (auto* overlay = prop.get_if<p::Overlay>()) {
        if (!n.root_state() || !n.root_state()->overlay) return true;
        OverlayState& state = *n.root_state()->overlay;
        OverlayState before = state;
        store_overlay_setting(state, overlay->value);
        if (same_overlay(before, state)) return true;
        overlay::touched(core, key);
        auto& world = core.settling.overlays;
        // Anchored at a node, the overlay no longer stands among its siblings, and the tree
        // changing anywhere may make or take its anchor.
        auto at_node = [](uint8_t kind) { return kind == 1 || kind == 4 || kind == 5; };
        if (at_node(before.anchor_kind) != at_node(state.anchor_kind)) {
            core.element_child_changed(key);
            if (at_node(state.anchor_kind))
                world.node_anchored.push_back(key);
            else
                std::erase(world.node_anchored, key);
        }
        // Placed again by the next layout.
        state.placed = 255;
        n.root_state()->laid_out = 0;
        core.layout_dirty = true;
        return true;
    }
    if (auto* slot = prop.get_if<p::HeaderSlot>()) {
        if (!n.root_state()) return true;
        auto value = static_cast<uint8_t>(slot->value);
        if (n.root_state()->header_slot == value) return true;
        n.root_state()->header_slot = value;
        if (n.parent != NO_KEY) core.mark(n.parent, dirty::SCREEN);
        return true;
    }
    if (auto* tooltip = prop.get_if<p::Tooltip>()) {
        if (core.prop_world.hooks.set_tooltip) core.prop_world.hooks.set_tooltip(key, tooltip->value);
        return true;
    }
    return false;
}

bool PropDispatch::classes_and_root(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);
    PropHooks& hooks = core.prop_world.hooks;

    if (auto* v = prop.get_if<p::Class>()) {
        if (hooks.set_classes) hooks.set_classes(key, v->value, std::nullopt);
        return true;
    }
    if (auto* v = prop.get_if<p::ClassList>()) {
        if (hooks.set_classes) hooks.set_classes(key, std::nullopt, v->value);
        return true;
    }
    // The state styles are parts 0 to 10 in this order; the header is part 11.
    auto part_style = [&](uint8_t part, const ops::StyleDecls& decls) {
        if (hooks.set_part_style) hooks.set_part_style(key, part, decls.patch);
        return true;
    };
    if (auto* v = prop.get_if<p::ActiveStyle>()) return part_style(0, v->value);
    if (auto* v = prop.get_if<p::HoverStyle>()) return part_style(1, v->value);
    if (auto* v = prop.get_if<p::FocusStyle>()) return part_style(2, v->value);
    if (auto* v = prop.get_if<p::DisabledStyle>()) return part_style(3, v->value);
    if (auto* v = prop.get_if<p::SelectedStyle>()) return part_style(4, v->value);
    if (auto* v = prop.get_if<p::CheckedStyle>()) return part_style(5, v->value);
    if (auto* v = prop.get_if<p::IndeterminateStyle>()) return part_style(6, v->value);
    if (auto* v = prop.get_if<p::ExpandedStyle>()) return part_style(7, v->value);
    if (auto* v = prop.get_if<p::PressedStyle>()) return part_style(8, v->value);
    if (auto* v = prop.get_if<p::FocusWithinStyle>()) return part_style(9, v->value);
    if (auto* v = prop.get_if<p::FocusVisibleStyle>()) return part_style(10, v->value);
    if (auto* v = prop.get_if<p::HeaderStyle>()) return part_style(11, v->value);
    if (auto* v = prop.get_if<p::HeaderClass>()) {
        if (hooks.set_part_class) hooks.set_part_class(key, 11, v->value);
        return true;
    }
    if (auto* v = prop.get_if<p::HeaderClassList>()) {
        if (hooks.set_part_class_list) hooks.set_part_class_list(key, 11, v->value);
        return true;
    }
    if (auto* v = prop.get_if<p::ProjectedStates>()) {
        if (n.projected_states == v->value) return true;
        n.projected_states = v->value;
        // Class rules read the copy the class machinery keeps, which also tells the platform and
        // follows projected focus.
        core.set_projected_states(key, v->value);
        return true;
    }
    if (auto* v = prop.get_if<p::ProjectedData>()) {
        if (hooks.set_projected_data) hooks.set_projected_data(key, v->value);
        return true;
    }
    if (auto* v = prop.get_if<p::ClassTheme>()) {
        if (hooks.set_class_theme) hooks.set_class_theme(v->value);
        return true;
    }
    if (auto* v = prop.get_if<p::UiTheme>()) {
        if (hooks.set_ui_theme) hooks.set_ui_theme(v->value);
        return true;
    }

    auto extra_edges = [&](size_t slot, const ops::EdgeValues& edges) {
        const auto& kept = n.extras().env_insets;
        std::array<ops::EdgeValues, 2> pair = kept ? *kept : std::array<ops::EdgeValues, 2>{};
        if (pair[slot] == edges) return true;
        pair[slot] = edges;
        if (pair[0] == ops::EdgeValues{} && pair[1] == ops::EdgeValues{})
            n.extras_mut().env_insets.reset();
        else
            n.extras_mut().env_insets = std::make_unique<std::array<ops::EdgeValues, 2>>(pair);
        if (hooks.restyle) hooks.restyle(key);
        return true;
    };
    if (auto* v = prop.get_if<p::ExtraPadding>()) return extra_edges(0, v->value);
    if (auto* v = prop.get_if<p::ExtraMargin>()) return extra_edges(1, v->value);

    // Properties of the whole application, which only the root takes.
    if (auto* rtl = prop.get_if<p::LayoutDirectionRtl>()) {
        if (key != core.root || n.rtl == rtl->value) return true;
        n.direction = rtl->value;
        core.mount.push_back(mount::item::RootDirection{rtl->value});
        // The root and every node that inherits from it are laid out and resolved again in the
        // new direction, and so are nodes outside the tree, which follow the root until inserted.
        core.update_direction(key);
        for (Key k = 0, end = core.slot_end(); k < end; ++k)
            if (k != key && core.contains(k) && core.node(k).parent == NO_KEY) core.update_direction(k);
        if (hooks.root_direction_changed) hooks.root_direction_changed();
        return true;
    }
    if (auto* keymap = prop.get_if<p::Keymap>()) {
        if (key != core.root) return true;
        core.mount.push_back(mount::item::Keymap{std::make_shared<const ops::KeyBindingList>(keymap->value)});
        return true;
    }
    if (auto* appearance = prop.get_if<p::Appearance>()) {
        if (key != core.root) return true;
        if (hooks.set_appearance)
            hooks.set_appearance(appearance->value);
        else
            core.mount.push_back(mount::item::Appearance{static_cast<uint8_t>(appearance->value)});
        return true;
    }
    return false;
}

}  // namespace kiv_core::core
