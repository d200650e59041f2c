#include "kiv-base/plot/axis/axis_side.h"

#include "kiv-core/element/style/refinement.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/keys.h"

#include <algorithm>

namespace kiv_base::plot::axis {

namespace {

namespace setters = kiv_core::element::style::setters;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

void side_at(StyleRefinement& r, StyleKey key, float v) { setters::length(r, key, Length(Points(v))); }
void side_auto(StyleRefinement& r, StyleKey key) { setters::length(r, key, Length::automatic()); }
void side_justify(StyleRefinement& r, bool start) {
    setters::keyword(r, StyleKey::JustifyContent, start ? "flex-start" : "flex-end");
}

}  // namespace

float Side::edge() const { return placement == AxisPlacement::Right ? width - right : left; }

bool Side::starts() const {
    const bool in = labels == AxisLabelPlacement::Inside;
    const bool top_or_left = placement == AxisPlacement::Top || placement == AxisPlacement::Left;
    return top_or_left == in;
}

void Side::line(StyleRefinement& r) const {
    const float w = width, h = height;
    switch (placement) {
    case AxisPlacement::Bottom:
    case AxisPlacement::Top:
        setters::keyword(r, StyleKey::FlexDirection, "column");
        side_at(r, StyleKey::Left, left);
        side_at(r, StyleKey::Top, placement == AxisPlacement::Bottom ? h - bottom : top);
        side_at(r, StyleKey::Width, std::max(w - left - right, 0.0f));
        side_at(r, StyleKey::Height, 0);
        break;
    case AxisPlacement::Left:
    case AxisPlacement::Right:
        setters::keyword(r, StyleKey::FlexDirection, "row");
        side_at(r, StyleKey::Left, edge());
        side_at(r, StyleKey::Top, top);
        side_at(r, StyleKey::Width, 0);
        side_at(r, StyleKey::Height, std::max(h - top - bottom, 0.0f));
        break;
    }
    side_justify(r, starts());
}

void Side::tick(StyleRefinement& r, std::optional<float> position) const {
    if (!position) {
        setters::keyword(r, StyleKey::Display, "none");
        return;
    }
    const float p = *position;
    switch (placement) {
    case AxisPlacement::Bottom:
    case AxisPlacement::Top:
        setters::keyword(r, StyleKey::FlexDirection, "column");
        side_at(r, StyleKey::Left, p);
        side_at(r, StyleKey::Top, placement == AxisPlacement::Bottom ? height - bottom : top);
        break;
    case AxisPlacement::Left:
    case AxisPlacement::Right:
        setters::keyword(r, StyleKey::FlexDirection, "row");
        side_at(r, StyleKey::Left, edge());
        side_at(r, StyleKey::Top, p);
        break;
    }
    side_justify(r, starts());
}

void Side::anchor(StyleRefinement& r, std::optional<float> position) const {
    if (!position) {
        setters::keyword(r, StyleKey::Display, "none");
        return;
    }
    const float p = *position;
    // Centred on the tick as far as the plotting area's ends allow: a label never crosses them
    // into the room beside it, where the other axes' labels stand.
    const float half = std::max(std::min(p - low(), high() - p), 0.0f);
    const bool in = labels == AxisLabelPlacement::Inside;
    setters::keyword(r, StyleKey::FlexDirection, "row");
    if (!is_vertical(placement)) {
        side_at(r, StyleKey::Left, p - half);
        side_at(r, StyleKey::Width, 2 * half);
        if (placement == AxisPlacement::Bottom) {
            if (in)
                side_at(r, StyleKey::Bottom, bottom);
            else
                side_at(r, StyleKey::Top, height - bottom);
        } else {
            if (in)
                side_at(r, StyleKey::Top, top);
            else
                side_at(r, StyleKey::Bottom, height - top);
        }
        return;
    }
    side_at(r, StyleKey::Left, edge());
    side_at(r, StyleKey::Width, 0);
    if (!in) {
        const float m = std::max(height, half);
        side_at(r, StyleKey::Top, p - m);
        side_at(r, StyleKey::Height, 2 * m);
    } else {
        side_at(r, StyleKey::Top, 0);
        side_at(r, StyleKey::Height, p);
    }
    side_justify(r, (placement != AxisPlacement::Right) == in);
}

void Side::window(StyleRefinement& r, std::optional<float> position) const {
    window(r, first_half(position));
}

void Side::window(StyleRefinement& r, bool first_half) const {
    const bool vertical = is_vertical(placement);
    if (vertical) {
        setters::number(r, StyleKey::FlexGrow, 0.0f);
        setters::number(r, StyleKey::FlexShrink, 0.0f);
        setters::keyword(r, StyleKey::FlexDirection, "column");
    } else {
        setters::number(r, StyleKey::FlexGrow, 1.0f);
        setters::number(r, StyleKey::FlexShrink, 1.0f);
        side_at(r, StyleKey::FlexBasis, 0);
        side_at(r, StyleKey::MinWidth, 0);
        setters::keyword(r, StyleKey::FlexDirection, "row");
    }
    side_justify(r, first_half || (vertical && labels == AxisLabelPlacement::Inside));
}

void Side::label(StyleRefinement& r) const {
    if (!is_vertical(placement)) {
        side_auto(r, StyleKey::MarginLeft);
        side_auto(r, StyleKey::MarginRight);
    } else if (labels == AxisLabelPlacement::Inside) {
        side_auto(r, StyleKey::MarginTop);
    } else {
        side_auto(r, StyleKey::MarginTop);
        side_auto(r, StyleKey::MarginBottom);
    }
}

}  // namespace kiv_base::plot::axis
