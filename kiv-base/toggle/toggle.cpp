#include "kiv-base/toggle/toggle.h"

#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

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
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;

KIV_PROPS_DEFINE(ToggleProps, KIV_TOGGLE_PROPS)

KIV_EVENTS_DEFINE(ToggleEvent, KIV_TOGGLE_EVENTS)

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

KIV_PROPS_DEFINE(ToggleGroupProps, KIV_TOGGLE_GROUP_PROPS)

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
