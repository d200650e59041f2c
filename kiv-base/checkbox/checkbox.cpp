#include "kiv-base/checkbox/checkbox.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/choices.h"

#include <memory>

namespace kiv_base::checkbox {

namespace {

using kiv_core::element::component::EventSpec;
using kiv_core::ops::AccessibilityRole;

}  // namespace

KIV_PROPS_DEFINE(CheckboxProps, KIV_CHECKBOX_PROPS)

KIV_EVENTS_DEFINE(CheckboxEvent, KIV_CHECKBOX_EVENTS)

ElNode Checkbox::view(Props& props, uint32_t emitter) {
    using kiv_core::element::builder::View;
    namespace flow = kiv_core::element::flow;
    const bool cells = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto checked = props.checked;
    const auto indeterminate = props.indeterminate;
    const auto role = props.role;
    const auto indicator = props.indicator;

    auto root = View()
                    .disabled(props.disabled)
                    .role([role] { return role.get().value_or(AccessibilityRole::Checkbox); })
                    .optional_label(props.accessibility_label)
                    .accessibility_state([checked, indeterminate] {
                        kiv_core::ops::AccessibilityState state;
                        state.checked = indeterminate.get() ? uint8_t(2) : uint8_t(checked.get() ? 1 : 0);
                        return state;
                    })
                    .checked_style(props.checked_style)
                    .indeterminate_style(props.indeterminate_style)
                    .hit_slop(props.hit_slop)
                    // In character cells the mark and the label stand in a row.
                    .when(cells, [](View v) { return std::move(v).flex_row(); })
                    .on_press([checked, indeterminate, emitter] {
                        // The mixed state always proposes checked.
                        const bool proposed = indeterminate.get_untracked() || !checked.get_untracked();
                        kiv_core::element::reactive::emit(emitter, std::make_unique<CheckboxEvent>(proposed));
                    });

    ElNode mark;
    if (cells) {
        // The kit's check mark stands where the indicator box would.
        mark = terminal::mark_view([checked, indeterminate]() -> const terminal::Mark& {
            return terminal::box_mark(checked.get(), indeterminate.get());
        });
    } else {
        // Checked shows only outside the mixed state.
        auto checked_shown = [checked, indeterminate] { return checked.get() && !indeterminate.get(); };
        mark = View()
                   .project_checked(checked_shown)
                   .project_indeterminate(indeterminate)
                   .project_disabled(props.disabled)
                   .app_class(props.indicator_class)
                   .inline_style(props.indicator_style)
                   .child(flow::dynamic(flow::render_fn([indicator] {
                       flow::Elements placed;
                       if (const auto slot = indicator.get()) placed.push_back(slot->element());
                       return placed;
                   })));
    }
    return std::move(root)
        .child(std::move(mark))
        .child(terminal::beside_mark(cells, kiv_core::element::prop::into_element(props.children)));
}

}  // namespace kiv_base::checkbox
