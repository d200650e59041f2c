#include "kiv-core/overlay/place.h"

#include <algorithm>

namespace kiv_core::overlay {

namespace {

using ops::Placement;

Placement opposite(Placement side) { return Placement(uint8_t(side) ^ 1u); }

// The room between the anchor (with the offset) and the bounds' edge on a side.
float room_on(Placement side, const Rect& a, const Rect& b, float offset) {
    switch (side) {
    case Placement::Top: return a[1] - offset - b[1];
    case Placement::Bottom: return b[1] + b[3] - (a[1] + a[3] + offset);
    case Placement::Left: return a[0] - offset - b[0];
    case Placement::Right: break;
    }
    return b[0] + b[2] - (a[0] + a[2] + offset);
}

}  // namespace

Placed place(const Rect& a, const Rect& b, const Settings& settings, bool right_to_left, float width, float height) {
    const Placement requested = Placement(std::min<uint8_t>(uint8_t(settings.placement), 3));
    const float extent = vertical(requested) ? height : width;
    const float room_requested = room_on(requested, a, b, settings.offset);
    const float room_opposite = room_on(opposite(requested), a, b, settings.offset);
    Placement side = requested;
    if (room_requested >= extent)
        side = requested;
    else if (room_opposite >= extent || room_opposite > room_requested)
        side = opposite(requested);

    Placed p;
    p.side = side;
    switch (side) {
    case Placement::Top: p.y = a[1] - settings.offset - height; break;
    case Placement::Bottom: p.y = a[1] + a[3] + settings.offset; break;
    case Placement::Left: p.x = a[0] - settings.offset - width; break;
    case Placement::Right: p.x = a[0] + a[2] + settings.offset; break;
    }
    ops::Align align = settings.align;
    if (vertical(side) && right_to_left && align != ops::Align::Center)
        align = align == ops::Align::Start ? ops::Align::End : ops::Align::Start;
    auto along = [&](float start, float length, float content) {
        switch (align) {
        case ops::Align::Start: return start;
        case ops::Align::End: return start + length - content;
        case ops::Align::Center: break;
        }
        return start + (length - content) * 0.5f;
    };
    const float room = std::max(room_on(side, a, b, settings.offset), 0.0f);
    if (vertical(side)) {
        p.x = along(a[0], a[2], width);
        p.available_width = b[2];
        p.available_height = room;
    } else {
        p.y = along(a[1], a[3], height);
        p.available_width = room;
        p.available_height = std::max(b[3], 0.0f);
    }
    p.x = std::max(std::min(p.x, b[0] + b[2] - width), b[0]);
    p.y = std::max(std::min(p.y, b[1] + b[3] - height), b[1]);
    return p;
}

Placed place_fitted(const Rect& a, const Rect& b, const Settings& settings, bool right_to_left, float width,
                    float height) {
    const Placed first = place(a, b, settings, right_to_left, width, height);
    Settings again = settings;
    again.placement = first.side;
    if (vertical(first.side))
        height = std::min(height, first.available_height);
    else
        width = std::min(width, first.available_width);
    return place(a, b, again, right_to_left, width, height);
}

}  // namespace kiv_core::overlay
