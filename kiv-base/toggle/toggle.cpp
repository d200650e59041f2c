#include "kiv-base/toggle/toggle.h"

#include "kiv-base/roving/roving.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/js_value.h"

#include <memory>
#include <utility>

namespace kiv_base::toggle {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::SharedString;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::unknown_prop;
using kiv_core::element::prop::set_held;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;

namespace {

// A props-spec decoder that reads a T from a script value.
template <typename T>
kiv_core::element::component::PropDecode toggle_decoder() {
    return [](kiv_core::element::js::JsIn in) -> tl::expected<AnyValue, PropError> {
        auto decoded = kiv_core::element::value::from_js<T>(in);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
        return AnyValue::of<T>(std::move(*decoded));
    };
}

PropSpec toggle_value_row(std::string name, kiv_core::element::component::PropDecode decode) {
    return PropSpec{"", std::move(name), "", std::move(decode), true, PropKind::Value};
}

PropSpec toggle_children_row() { return PropSpec{"JSX.Element", "children", "", nullptr, true, PropKind::Children}; }

}  // namespace

std::vector<PropSpec> ToggleProps::spec(TsTypes&) {
    return {
        toggle_value_row("pressed", toggle_decoder<bool>()),
        toggle_value_row("disabled", toggle_decoder<bool>()),
        toggle_value_row("pressedStyle", toggle_decoder<builder::Style>()),
        toggle_value_row("accessibilityLabel", toggle_decoder<std::optional<SharedString>>()),
        toggle_value_row("hitSlop", toggle_decoder<Insets>()),
        toggle_children_row(),
    };
}

ToggleProps ToggleProps::initial() {
    return ToggleProps{Prop<bool>(false),           Prop<bool>(false),
                       Prop<builder::Style>(builder::Style()), Prop<std::optional<SharedString>>(std::nullopt),
                       Prop<Insets>(Insets{}),      Prop<builder::Children>(builder::Children{})};
}

tl::expected<bool, PropError> ToggleProps::set(std::string_view name, std::optional<AnyValue> value) {
    if (name == "pressed") return set_held(pressed, std::move(value), name, [] { return false; });
    if (name == "disabled") return set_held(disabled, std::move(value), name, [] { return false; });
    if (name == "pressedStyle")
        return set_held(pressed_style, std::move(value), name, [] { return builder::Style(); });
    if (name == "accessibilityLabel")
        return set_held(accessibility_label, std::move(value), name,
                        [] { return std::optional<SharedString>(); });
    if (name == "hitSlop") return set_held(hit_slop, std::move(value), name, [] { return Insets{}; });
    return tl::make_unexpected(unknown_prop(name));
}

void ToggleProps::set_children(bool present) { children.set(builder::Children{present}); }

ToggleProps ToggleProps::held() const {
    return ToggleProps{pressed.hold(),  disabled.hold(), pressed_style.hold(), accessibility_label.hold(),
                       hit_slop.hold(), children.hold()};
}

void ToggleProps::update_from(const ToggleProps& other) {
    pressed.update_from(other.pressed);
    disabled.update_from(other.disabled);
    pressed_style.update_from(other.pressed_style);
    accessibility_label.update_from(other.accessibility_label);
    hit_slop.update_from(other.hit_slop);
    children.update_from(other.children);
}

std::vector<EventSpec> ToggleEvent::spec(TsTypes&) {
    return {
        EventSpec{"", "change", "event", ""},
        EventSpec{"void", "pressDown", "value", ""},
        EventSpec{"void", "pressUp", "value", ""},
    };
}

std::string_view ToggleEvent::name() const {
    switch (byte) {
    case PRESS_DOWN:
        return "pressDown";
    case PRESS_UP:
        return "pressUp";
    default:
        return "change";
    }
}

tl::expected<kiv_core::element::js::JsOwned, std::string> ToggleEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    if (byte == PRESS_DOWN || byte == PRESS_UP) return host.own(host.undefined());
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(object.error());
    kiv_core::element::js::JsOwned owned = host.own(*object);
    auto set = host.set_field(owned.raw(), "pressed", host.new_bool(byte == PROPOSE_ON));
    if (!set) return tl::make_unexpected(set.error());
    return owned;
}

builder::ElNode Toggle::view(Props& props, uint32_t emitter) {
    auto [view, disabled] = roving::bar_item(builder::View(), props.pressed, props.disabled);
    const Prop<bool> pressed = props.pressed;
    const Prop<bool> off = disabled;
    auto state = [pressed, off] {
        AccessibilityState s;
        s.pressed = pressed.get() ? 1 : 0;
        // The interaction flag and the exported state agree on being disabled.
        s.disabled = off.get();
        return s;
    };
    return std::move(view)
        .disabled(disabled)
        .role(AccessibilityRole::Button)
        .optional_label(props.accessibility_label)
        .accessibility_state(state)
        .pressed_style(props.pressed_style)
        .hit_slop(props.hit_slop)
        .on_press([pressed, emitter] {
            const bool now = pressed.get_untracked();
            reactive::emit(emitter, std::make_unique<ToggleEvent>(now ? ToggleEvent::PROPOSE_OFF : ToggleEvent::PROPOSE_ON));
        })
        .on_press_down([emitter] { reactive::emit(emitter, std::make_unique<ToggleEvent>(ToggleEvent::PRESS_DOWN)); })
        .on(kiv_core::ops::EventKind::PressUp,
            [emitter] { reactive::emit(emitter, std::make_unique<ToggleEvent>(ToggleEvent::PRESS_UP)); })
        .child(props.children);
}

std::vector<PropSpec> ToggleGroupProps::spec(TsTypes&) {
    return {toggle_value_row("disabled", toggle_decoder<bool>()), toggle_children_row()};
}

ToggleGroupProps ToggleGroupProps::initial() {
    return ToggleGroupProps{Prop<bool>(false), Prop<builder::Children>(builder::Children{})};
}

tl::expected<bool, PropError> ToggleGroupProps::set(std::string_view name, std::optional<AnyValue> value) {
    if (name == "disabled") return set_held(disabled, std::move(value), name, [] { return false; });
    return tl::make_unexpected(unknown_prop(name));
}

void ToggleGroupProps::set_children(bool present) { children.set(builder::Children{present}); }

ToggleGroupProps ToggleGroupProps::held() const { return ToggleGroupProps{disabled.hold(), children.hold()}; }

void ToggleGroupProps::update_from(const ToggleGroupProps& other) {
    disabled.update_from(other.disabled);
    children.update_from(other.children);
}

builder::ElNode ToggleGroup::view(Props& props, uint32_t) {
    AccessibilityRole role = AccessibilityRole::Group;
    if (!roving::nested_bar(props.disabled)) {
        // Not in a bar: the group is a bar of its own.
        roving::provide_bar(roving::Bar{roving::Roving::make(roving::BarKind::toggle_group()),
                                        std::make_shared<std::optional<roving::OpenFn>>(), props.disabled,
                                        roving::NO_ORIENTATION});
        role = AccessibilityRole::Toolbar;
    }
    return builder::View().role(role).child(props.children);
}

}  // namespace kiv_base::toggle
