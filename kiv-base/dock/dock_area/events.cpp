#include "kiv-base/dock/dock_area/events.h"

#include "kiv-base/dock/dock_area/render_values.h"
#include "kiv-base/lib/event_payload.h"

#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"

namespace kiv_base::dock::dock_area {

KIV_EVENTS_DEFINE(DockAreaEvent, KIV_DOCK_AREA_EVENTS)

}  // namespace kiv_base::dock::dock_area

namespace kiv_core::element::value {

Result<JsOwned> JsValue<kiv_base::dock::dock_area::LayoutChange>::to_js(
    const kiv_base::dock::dock_area::LayoutChange& change, const JsHost& host) {
    Json data = Json::object();
    data["layout"] = kiv_base::dock::value::layout_to_json(change.layout);
    return JsValue<Json>::to_js(data, host);
}

}  // namespace kiv_core::element::value
