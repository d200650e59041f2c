#include "kiv-base/button/button.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/roving/roving.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/choices.h"

#include <memory>

namespace kiv_base::button {

namespace {

using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::prop::set_held;
using kiv_core::ops::AccessibilityRole;

void emit_button(uint32_t emitter, ButtonEvent::Kind kind) {
    kiv_core::element::reactive::emit(emitter, std::make_unique<ButtonEvent>(kind));
}

}  // namespace

std::vector<PropSpec> ButtonProps::spec(kiv_core::element::component::TsTypes&) {
    return {
        prop_rows::value<bool>("boolean", "disabled"),
        prop_rows::value<bool>("boolean", "selected"),
        prop_rows::value<Style>("Style", "selectedStyle"),
        prop_rows::value<std::optional<SharedString>>("string", "accessibilityLabel"),
        prop_rows::value<std::optional<AccessibilityRole>>("AccessibilityRole", "role"),
        prop_rows::value<Insets>("Insets", "hitSlop"),
        prop_rows::element("children", PropKind::Children),
    };
}

ButtonProps ButtonProps::initial() {
    return ButtonProps{Prop<bool>(false),
                       Prop<bool>(false),
                       Prop<Style>(Style{}),
                       Prop<std::optional<SharedString>>(std::nullopt),
                       Prop<std::optional<AccessibilityRole>>(std::nullopt),
                       Prop<Insets>(Insets{}),
                       Prop<Children>(Children{})};
}

tl::expected<bool, kiv_core::element::PropError> ButtonProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    if (name == "role") return set_held(role, std::move(value), name, [] { return std::nullopt; });
    if (name == "hitSlop") return set_held(hit_slop, std::move(value), name, [] { return Insets{}; });
    if (name == "disabled") return set_held(disabled, std::move(value), name, [] { return false; });
    if (name == "selected") return set_held(selected, std::move(value), name, [] { return false; });
    if (name == "selectedStyle")
        return set_held(selected_style, std::move(value), name, [] { return Style{}; });
    if (name == "accessibilityLabel")
        return set_held(accessibility_label, std::move(value), name, [] { return std::nullopt; });
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

void ButtonProps::set_children(bool present) { children.set(Children{present}); }

ButtonProps ButtonProps::held() const {
    return ButtonProps{disabled.hold(), selected.hold(), selected_style.hold(), accessibility_label.hold(),
                       role.hold(),     hit_slop.hold(), children.hold()};
}

void ButtonProps::update_from(const ButtonProps& newer) {
    disabled.update_from(newer.disabled);
    selected.update_from(newer.selected);
    selected_style.update_from(newer.selected_style);
    accessibility_label.update_from(newer.accessibility_label);
    role.update_from(newer.role);
    hit_slop.update_from(newer.hit_slop);
    children.update_from(newer.children);
}

std::vector<EventSpec> ButtonEvent::spec(kiv_core::element::component::TsTypes&) {
    return {EventSpec{"void", "press", "value", ""}, EventSpec{"void", "pressDown", "value", ""},
            EventSpec{"void", "pressUp", "value", ""}};
}

std::string_view ButtonEvent::name() const {
    static constexpr std::string_view NAMES[] = {"press", "pressDown", "pressUp"};
    return NAMES[static_cast<uint8_t>(kind)];
}

ElNode Button::view(Props& props, uint32_t emitter) {
    using kiv_core::element::builder::View;
    // Inside a bar the button is a member of its ring, disabled with the bar too.
    auto [root, disabled] = roving::bar_item(View(), std::nullopt, props.disabled);
    const auto role = props.role;
    const auto selected = props.selected;
    return std::move(root)
        .disabled(disabled)
        .role([role] { return role.get().value_or(AccessibilityRole::Button); })
        .optional_label(props.accessibility_label)
        .accessibility_state([selected] {
            kiv_core::ops::AccessibilityState state;
            state.selected = selected.get();
            return state;
        })
        .selected_style(props.selected_style)
        .hit_slop(props.hit_slop)
        .on_press([emitter] { emit_button(emitter, ButtonEvent::Kind::Press); })
        .on_press_down([emitter] { emit_button(emitter, ButtonEvent::Kind::PressDown); })
        .on(kiv_core::ops::EventKind::PressUp,
            [emitter] { emit_button(emitter, ButtonEvent::Kind::PressUp); })
        .child(props.children);
}

}  // namespace kiv_base::button
