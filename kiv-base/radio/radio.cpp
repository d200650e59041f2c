#include "kiv-base/radio/radio.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"

#include <memory>
#include <utility>

namespace kiv_base::radio {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::builder::View;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;

}  // namespace

KIV_PROPS_DEFINE(RadioProps, KIV_RADIO_PROPS)

KIV_EVENTS_DEFINE(RadioEvent, KIV_RADIO_EVENTS)

ElNode Radio::view(Props& props, uint32_t emitter) {
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto ref = ambient::element_ref();
    const Prop<bool> checked = props.checked;
    const Prop<bool> disabled = props.disabled;
    // A press, or an arrow key landing here, asks to become checked; a checked radio asks nothing.
    auto select = [checked, emitter] {
        if (checked.get_untracked()) return;
        reactive::emit(emitter, std::make_unique<RadioEvent>(true));
    };
    std::optional<roving::Member> member;
    if (const auto group = reactive::use_context<RadioGroupContext>())
        member = group->ring.register_member(ref, checked, disabled, select);

    View root = roving::member(View(), ref, member)
                    .disabled(disabled)
                    .role(AccessibilityRole::Radio)
                    .optional_label(props.accessibility_label)
                    .accessibility_state([checked, disabled] {
                        AccessibilityState state;
                        state.selected = checked.get();
                        state.checked = checked.get() ? 1 : 0;
                        // The whole state replaces the one the disabled flag set: it says so again.
                        state.disabled = disabled.get();
                        return state;
                    })
                    .checked_style(props.checked_style)
                    .hit_slop(props.hit_slop)
                    .on_press(select);
    if (cells) {
        root.flex_row();
        std::move(root).child(terminal::mark_view([checked]() -> const terminal::Mark& {
            return terminal::radio_mark(checked.get());
        }));
    }
    return std::move(root).child(terminal::beside_mark(cells, kiv_core::element::builder::Children::into_element()));
}

KIV_PROPS_DEFINE(RadioGroupProps, KIV_RADIO_GROUP_PROPS)

ElNode RadioGroup::view(Props& props, uint32_t) {
    // A ring of its own even inside another bar: its arrows stay among its radios.
    reactive::provide_context(RadioGroupContext{roving::Roving::make(roving::BarKind::radio_group())});
    return View().role(AccessibilityRole::Radiogroup).child(props.children);
}

}  // namespace kiv_base::radio
