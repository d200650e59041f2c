#include "kiv-base/date_picker/props.h"

#include "kiv-base/calendar/calendar.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/json.h"
#include "kiv-core/ops/choices.h"

namespace kiv_base::date_picker {

KIV_PROPS_DEFINE(DatePickerProps, KIV_DATE_PICKER_PROPS)

KIV_EVENTS_DEFINE(DatePickerEvent, KIV_DATE_PICKER_EVENTS)

}  // namespace kiv_base::date_picker
