#include "kiv-base/switch/switch.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/keywords.h"

#include <memory>

namespace kiv_base::switch_ {

namespace {

using kiv_core::element::component::EventSpec;

}  // namespace

KIV_PROPS_DEFINE(SwitchProps, KIV_SWITCH_PROPS)

KIV_EVENTS_DEFINE(SwitchEvent, KIV_SWITCH_EVENTS)

ElNode Switch::view(Props& props, uint32_t emitter) {
    using kiv_core::element::builder::View;
    const bool cells = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto checked = props.checked;

    ElNode mark;
    if (cells) {
        // The check box's mark stands where the track would.
        mark = terminal::mark_view(
            [checked]() -> const terminal::Mark& { return terminal::box_mark(checked.get()); });
    } else {
        auto thumb = View()
                         .project_checked(props.checked)
                         .project_disabled(props.disabled)
                         .app_class(props.thumb_class)
                         .inline_style(props.thumb_style);
        mark = View()
                   .project_checked(props.checked)
                   .project_disabled(props.disabled)
                   .app_class(props.track_class)
                   .inline_style(props.track_style)
                   .child(std::move(thumb));
    }

    return View()
        .disabled(props.disabled)
        .role(kiv_core::ops::AccessibilityRole::Switch)
        .optional_label(props.accessibility_label)
        .accessibility_state([checked] {
            kiv_core::ops::AccessibilityState state;
            state.checked = uint8_t(checked.get() ? 1 : 0);
            return state;
        })
        .checked_style(props.checked_style)
        .hit_slop(props.hit_slop)
        // In character cells the mark and the label stand in a row.
        .when(cells, [](View v) { return std::move(v).flex_row(); })
        .on_press([checked, emitter] {
            kiv_core::element::reactive::emit(emitter,
                                              std::make_unique<SwitchEvent>(!checked.get_untracked()));
        })
        .child(std::move(mark))
        .child(terminal::beside_mark(cells, kiv_core::element::prop::into_element(props.children)));
}

}  // namespace kiv_base::switch_
