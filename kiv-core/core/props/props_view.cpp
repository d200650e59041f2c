// Properties every kind of node takes: view props (accessibility, hit slop, press and pan
// settings, ids, links, pointer events, focus, selection, window regions), and the image, surface,
// gesture and text-fitting properties of a node's own content.

#include "kiv-core/core/props/props_dispatch.h"

#include "kiv-core/ops/image_source.h"

#include <cmath>

namespace kiv_core::core {

namespace {

namespace p = ops::prop;

template <class T>
std::optional<uint8_t> as_byte(const std::optional<T>& v) {
    return v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
}

// Stores one plain view prop; nothing when the prop is another one. Answers whether it was one.
template <class Store>
bool plain_view_prop(const ops::Prop& prop, Store store) {
    using Props = mount::ViewProps;
    if (auto* v = prop.get_if<p::DelayLongPress>()) {
        std::optional<float> delay = v->value;
        if (delay && *delay < 0) delay = 0.0f;
        return store(&Props::delay_long_press, delay);
    }
    if (auto* v = prop.get_if<p::PanActivation>()) return store(&Props::pan_activation, v->value);
    if (auto* v = prop.get_if<p::HitSlop>()) return store(&Props::hit_slop, v->value);
    if (auto* v = prop.get_if<p::Ripple>()) return store(&Props::ripple, v->value);
    if (auto* v = prop.get_if<p::PanScrollHandoff>()) return store(&Props::pan_scroll_handoff, v->value);
    if (auto* v = prop.get_if<p::PointerEventsOverride>()) return store(&Props::pointer_events, v->value);
    if (auto* v = prop.get_if<p::ViewFlag>()) return store(&Props::view_flag, v->value != 0);
    if (auto* v = prop.get_if<p::Selectable>()) return store(&Props::selectable, v->value);
    if (auto* v = prop.get_if<p::WindowDrag>()) return store(&Props::window_drag, v->value);
    if (auto* v = prop.get_if<p::Focusable>()) return store(&Props::focusable, v->value);
    if (auto* v = prop.get_if<p::WindowControl>()) return store(&Props::window_control, as_byte(v->value));
    if (auto* v = prop.get_if<p::WindowResize>()) return store(&Props::window_resize, v->value);
    if (auto* v = prop.get_if<p::Element>()) return store(&Props::element, as_byte(v->value));
    if (auto* v = prop.get_if<p::LinkHref>()) {
        std::optional<element::SharedString> href = v->value;
        if (href && href->empty()) href.reset();
        return store(&Props::link_href, href);
    }
    if (auto* v = prop.get_if<p::TestId>()) return store(&Props::test_id, v->value);
    return false;
}

}  // namespace

uint16_t accessibility_states(const ops::AccessibilityState& state) {
    uint16_t bits = 0;
    if (state.disabled) bits |= 0x8;
    if (state.selected) bits |= 0x20;
    if (state.checked == uint8_t{1}) bits |= 0x40;
    if (state.checked == uint8_t{2}) bits |= 0x80;
    if (state.expanded == true) bits |= 0x100;
    if (state.pressed == uint8_t{1}) bits |= 0x200;
    if (state.busy) bits |= 0x400;
    if (state.invalid) bits |= 0x1000;
    return bits;
}

bool PropDispatch::view_props(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);
    auto ensure_props = [&]() -> mount::ViewProps& {
        if (!n.view_props) n.view_props = std::make_unique<mount::ViewProps>();
        return *n.view_props;
    };

    bool plain = plain_view_prop(prop, [&](auto field, auto value) {
        mount::ViewProps& props = ensure_props();
        if (props.*field == value) return true;
        props.*field = std::move(value);
        core.mark(key, dirty::VIEW_PROPS);
        if (prop.get_if<p::HitSlop>()) core.prop_world.hit_slop_nodes.push_back(key);
        // A span's test id and focusability are part of its text block's text.
        if ((prop.get_if<p::TestId>() || prop.get_if<p::Focusable>()) && n.kind == NodeKind::Text && n.in_text_block)
            mark_text_block(core, key);
        return true;
    });
    if (plain) return true;

    if (auto* native_id = prop.get_if<p::NativeId>()) {
        if (n.kind == NodeKind::InputAccessory && n.root_state()) {
            // Inputs find their accessory by this name: move the registration to the new one.
            bool attached = n.parent != NO_KEY;
            auto& attach = core.prop_world.hooks.accessory_attached;
            if (attached && attach) attach(key, false);
            n.root_state()->accessory_id = native_id->value;
            if (attached && attach) attach(key, true);
            return true;
        }
        std::optional<std::vector<uint8_t>> bytes;
        if (native_id->value)
            bytes = std::vector<uint8_t>(native_id->value->begin(), native_id->value->end());
        mount::ViewProps& props = ensure_props();
        if (props.native_id != bytes) {
            props.native_id = std::move(bytes);
            core.mark(key, dirty::VIEW_PROPS);
        }
        return true;
    }
    if (auto* pan = prop.get_if<p::PanEnabled>()) {
        if (n.pan_enabled != pan->value) {
            n.pan_enabled = pan->value;
            core.mark(key, dirty::LISTENERS | dirty::GESTURES);
        }
        return true;
    }
    if (auto* accessibility = prop.get_if<p::Accessibility>()) {
        bool had_props = n.view_props != nullptr;
        mount::ViewProps& props = ensure_props();
        props::Accessibility before = props.accessibility;
        props.accessibility.set(accessibility->value);
        uint16_t old_bits = accessibility_states(before.state);
        uint16_t new_bits = accessibility_states(props.accessibility.state);
        // Whether an overlay holds a list of options depends on the roles inside it.
        if (props.accessibility.role != before.role) ++core.settling.overlays.shape_changes;
        if (!(props.accessibility == before)) {
            // A new label alone updates just the label on the platform.
            bool label_only = had_props && accessibility->value.get_if<ops::accessibility_prop::Label>();
            core.mark(key, label_only ? dirty::ACCESSIBILITY_LABEL : dirty::VIEW_PROPS);
        }
        if (old_bits != new_bits && core.prop_world.hooks.set_accessibility_states)
            core.prop_world.hooks.set_accessibility_states(key, new_bits);
        return true;
    }
    return false;
}

bool PropDispatch::image_and_surface(Core& core, Key key, const ops::Prop& prop) {
    Node& n = core.node(key);

    if (auto* src = prop.get_if<p::Src>()) {
        if (!n.image()) return true;
        std::optional<ops::ImageSource> source = src->value;
        if (source) source = source->inlined();
        n.image()->source = source;
        // The author's size is the image's intrinsic size in layout.
        if (n.layout_node) {
            LeafContext* context = core.layout.context(*n.layout_node);
            auto* leaf = context ? std::get_if<ImageContext>(context) : nullptr;
            if (leaf) {
                std::optional<geometry::Size<float>> size;
                if (source && source->size)
                    size = geometry::Size<float>{static_cast<float>(source->size->width.value),
                                                 static_cast<float>(source->size->height.value)};
                bool changed = leaf->intrinsic.has_value() != size.has_value() ||
                               (size && !(leaf->intrinsic->width == size->width &&
                                          leaf->intrinsic->height == size->height));
                if (changed) {
                    leaf->intrinsic = size;
                    core.layout.mark_dirty(*n.layout_node);
                    core.layout_dirty = true;
                }
            }
        }
        core.mark(key, dirty::IMAGE);
        return true;
    }
    if (auto* image = prop.get_if<p::Image>()) {
        if (!n.image()) return true;
        ImageState& state = *n.image();
        const ops::ImageProp& setting = image->value;
        if (auto* placeholder = setting.get_if<ops::image_prop::Placeholder>()) {
            state.placeholder =
                placeholder->value ? std::optional(placeholder->value->inlined()) : std::nullopt;
        } else if (auto* blur = setting.get_if<ops::image_prop::BlurRadius>()) {
            state.blur_radius = std::isnan(blur->value) || blur->value < 0 ? 0.0f : blur->value;
        } else if (auto* fade = setting.get_if<ops::image_prop::FadeDuration>()) {
            state.fade_duration = fade->value;
        } else if (auto* tint = setting.get_if<ops::image_prop::SvgCurrentColor>()) {
            state.svg_current_color = tint->value;
        }
        core.mark(key, dirty::IMAGE);
        return true;
    }
    if (auto* elevation = prop.get_if<p::Elevation>()) {
        float value = std::isnan(elevation->value) || elevation->value < 0 ? 0.0f : elevation->value;
        if (n.extras().elevation != value) {
            n.extras_mut().elevation = value;
            core.mark(key, dirty::VIEW_STYLE);
        }
        return true;
    }
    if (auto* material = prop.get_if<p::BackdropMaterial>()) {
        if (n.extras().backdrop_material != material->value) {
            n.extras_mut().backdrop_material = material->value;
            core.mark(key, dirty::VIEW_STYLE);
        }
        return true;
    }
    if (auto* backdrop = prop.get_if<p::Backdrop>()) {
        if (n.extras().backdrop != backdrop->value) {
            n.extras_mut().backdrop = backdrop->value;
            core.mark(key, dirty::VIEW_STYLE);
        }
        return true;
    }
    auto gesture = [&](std::optional<uint32_t> mount::Gestures::*field,
                       const std::optional<ops::AnimatedRef>& v) {
        mount::Gestures& gestures = n.extras_mut().gestures;
        gestures.*field = v ? std::optional<uint32_t>(v->id) : std::nullopt;
        n.has_gestures = !(gestures == mount::Gestures{});
        core.mark(key, dirty::GESTURES);
        return true;
    };
    if (auto* pinch = prop.get_if<p::Pinch>()) return gesture(&mount::Gestures::pinch, pinch->value);
    if (auto* rotation = prop.get_if<p::Rotation>())
        return gesture(&mount::Gestures::rotation, rotation->value);

    auto font_setting = [&]<typename T, typename V>(T NodeExtras::*field, V value) {
        if (n.extras().*field == value) return true;
        n.extras_mut().*field = value;
        if (core.prop_world.hooks.font_settings_changed) core.prop_world.hooks.font_settings_changed(key);
        return true;
    };
    if (auto* v = prop.get_if<p::AllowFontScaling>())
        return font_setting(&NodeExtras::allow_font_scaling, v->value);
    if (auto* v = prop.get_if<p::MaxFontSizeMultiplier>())
        return font_setting(&NodeExtras::max_font_multiplier, v->value);

    auto fitting = [&]<typename T, typename V>(T NodeExtras::*field, V value) {
        if (n.extras().*field == value) return true;
        n.extras_mut().*field = value;
        // Laid out again with the new fitting rule.
        if (n.layout_node) {
            LeafContext* context = core.layout.context(*n.layout_node);
            if (auto* text = context ? std::get_if<TextContext>(context) : nullptr) text->prepared.reset();
        }
        queue_text(core, key);
        return true;
    };
    if (auto* v = prop.get_if<p::AdjustsFontSizeToFit>())
        return fitting(&NodeExtras::adjusts_font_to_fit, v->value);
    if (auto* v = prop.get_if<p::MinimumFontScale>()) return fitting(&NodeExtras::min_font_scale, v->value);
    return false;
}

}  // namespace kiv_core::core
