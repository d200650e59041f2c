// The diff view's events: their kinds, names, spec rows and script payloads, from the events list.

#include "kiv-base/diff/events.h"

#include "kiv-base/lib/event_payload.h"

#include "kiv-core/geometry/js_value.h"

namespace kiv_base::diff {

KIV_EVENTS_DEFINE(DiffViewEvent, KIV_DIFF_VIEW_EVENTS)

}  // namespace kiv_base::diff
