#include "kiv-base/button/button.h"

#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/choices.h"

#include <memory>

namespace kiv_base::button {

namespace {

using kiv_core::ops::AccessibilityRole;

void emit_button(uint32_t emitter, ButtonEvent::Kind kind) {
    kiv_core::element::reactive::emit(emitter, std::make_unique<ButtonEvent>(kind));
}

}  // namespace

KIV_PROPS_DEFINE(ButtonProps, KIV_BUTTON_PROPS)

KIV_EVENTS_DEFINE(ButtonEvent, KIV_BUTTON_EVENTS)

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
