#include "kiv-base/time_field/time_field.h"

#include "kiv-base/lib/controlled.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"

#include <memory>

namespace kiv_base::time_field {

KIV_PROPS_DEFINE(TimeFieldProps, KIV_TIME_FIELD_PROPS)

KIV_EVENTS_DEFINE(TimeFieldEvent, KIV_TIME_FIELD_EVENTS)

ElNode TimeField::view(Props& props, uint32_t emitter) {
    namespace reactive = kiv_core::element::reactive;
    const auto value = kiv_base::Controlled<TimeOfDay>::make(props.value, props.default_value.get_untracked());
    TimeGetter time = [value] { return value.get(); };
    TimeChanged changed = std::make_shared<const std::function<void(TimeOfDay)>>([value, emitter](TimeOfDay t) {
        value.keep(t);
        reactive::emit(emitter, std::make_unique<TimeFieldEvent>(t));
    });
    FieldOptions options{props.precision,     props.hour_cycle,      props.disabled,
                         props.accessibility_label, props.segment_class, props.segment_style,
                         props.separator_class, props.separator_style, props.render_segment};
    auto parts = field(std::move(options), std::move(time), std::move(changed));
    kiv_core::element::builder::View row = kiv_core::element::builder::View().flex_row().disabled(props.disabled);
    for (auto& part : parts) row = std::move(row).child(std::move(part));
    return std::move(row).into_element();
}

}  // namespace kiv_base::time_field
