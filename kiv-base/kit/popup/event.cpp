#include "kiv-base/kit/popup/event.h"

#include "kiv-core/element/events/events.h"
#include "kiv-core/element/json.h"

namespace kiv_base::popup {

void PlacedPopupEvent::place(const kiv_core::element::events::OverlayPosition& p) {
    placement = static_cast<kiv_core::ops::Placement>(p.placement);
    bounds = p.bounds;
    available = p.available;
}

kiv_core::element::Json bounds_json(const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& bounds) {
    using kiv_core::element::Json;
    return Json{{"origin", Json{{"x", bounds.origin.x.value}, {"y", bounds.origin.y.value}}},
                {"size", size_json(bounds.size)}};
}

kiv_core::element::Json size_json(const kiv_core::geometry::Size<kiv_core::geometry::Points>& size) {
    using kiv_core::element::Json;
    return Json{{"width", size.width.value}, {"height", size.height.value}};
}

}  // namespace kiv_base::popup
