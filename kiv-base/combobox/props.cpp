#include "kiv-base/combobox/props.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/json.h"
#include "kiv-core/ops/choices.h"

namespace kiv_base::combobox {

namespace {

using kiv_core::element::component::EventSpec;
using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsIn;
using kiv_core::element::js::JsOwned;

}  // namespace

KIV_PROPS_DEFINE(ComboboxProps, KIV_COMBOBOX_PROPS)

KIV_EVENTS_DEFINE(ComboboxEvent, KIV_COMBOBOX_EVENTS)

}  // namespace kiv_base::combobox
