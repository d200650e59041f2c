#include "kiv-core/element/responder/responder.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/ops/payload.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::element::responder {

namespace {

struct Counted {
    uint32_t count = 0;
    Point centroid;
};

// In the end and cancel phases only the touches that stay down (changed flag clear) count. A touch
// without a finite page position counts as not down: one such point would otherwise make the
// centroid, and every translation and velocity after it, NaN for the rest of the gesture.
Counted count(const ops::TouchEvent& event) {
    const bool lifting = static_cast<uint8_t>(event.phase) >= 2;
    // Summed in double: the mean of finite floats is a finite float, their sum need not be.
    double x = 0, y = 0;
    uint32_t n = 0;
    for (const ops::TouchPoint& t : event.touches) {
        if (lifting && t.changed) continue;
        if (!std::isfinite(t.pageX) || !std::isfinite(t.pageY)) continue;
        x += t.pageX;
        y += t.pageY;
        ++n;
    }
    const auto d = static_cast<double>(std::max<uint32_t>(n, 1));
    return Counted{n, Point{geometry::Points(static_cast<float>(x / d)), geometry::Points(static_cast<float>(y / d))}};
}

}  // namespace

PanGesture PanGesture::begin(const ops::TouchEvent& event) {
    const Counted c = count(event);
    PanGesture g;
    g.centroid = g.origin = g.last_centroid = c.centroid;
    // A start without a finite time starts the clock at 0: the next event's interval stays a number.
    g.time = std::isfinite(event.timestamp) ? event.timestamp : 0;
    g.last_count = g.touches = c.count;
    return g;
}

void PanGesture::update(const ops::TouchEvent& event) {
    // An event without a finite time cannot be placed in the sequence.
    if (!std::isfinite(event.timestamp)) return;
    const Counted c = count(event);
    if (c.count == last_count && event.timestamp == time) return;
    touches = c.count;
    if (c.count == last_count) {
        const float sx = c.centroid.x.value - last_centroid.x.value;
        const float sy = c.centroid.y.value - last_centroid.y.value;
        translation.x += geometry::Points(sx);
        translation.y += geometry::Points(sy);
        const double dt = std::max(event.timestamp - time, 1.0) / 1000.0;
        velocity.x = geometry::Points(static_cast<float>(0.7 * (sx / dt) + 0.3 * velocity.x.value));
        velocity.y = geometry::Points(static_cast<float>(0.7 * (sy / dt) + 0.3 * velocity.y.value));
    }
    centroid = last_centroid = c.centroid;
    time = event.timestamp;
    last_count = c.count;
}

ResponderEl& of(builder::ElNode& element) {
    std::shared_ptr<ResponderEl>& record = element.responder;
    if (!record) {
        record = std::make_shared<ResponderEl>();
    } else if (record.use_count() > 1) {
        // Shared with another description: this element gets its own copy.
        record = std::make_shared<ResponderEl>(*record);
    }
    return *record;
}

}  // namespace kiv_core::element::responder
