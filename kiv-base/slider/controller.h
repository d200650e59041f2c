#pragma once
// The controller every listener of a slider calls: it reads the props into the effective range and
// the shown value, maps values to track fractions and back, runs pointer gestures (press on the
// track or on a thumb, movement, release) and keyboard or accessibility moves, writes the slider's
// own value when the app does not own it, and sends "change" and "changeEnd". A small copyable
// record of handles, made once per slider when its view is built. Engine thread only.

#include "kiv-base/kit/numeric/numeric.h"
#include "kiv-base/lib/controlled.h"
#include "kiv-base/slider/value.h"

#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <optional>

namespace kiv_base::slider {

using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Owner;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

// The laid-out box of the element that hosts the thumbs, in the coordinate space of pointer
// positions, single precision as layout reports it.
struct TrackBounds {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TrackBounds&) const = default;
};

// The props the controller reads.
struct CtlProps {
    Prop<std::optional<SliderValue>> value;
    Prop<double> min;
    Prop<double> max;
    Prop<double> step;
    Prop<SliderScale> scale;
    Prop<bool> disabled;
};

struct Ctl {
    Owner owner;
    CtlProps props;
    // The `value` prop over the slider's own value.
    kiv_base::Controlled<SliderValue> value;
    Memo<bool> rtl;
    Stored<TrackBounds> bounds;
    Stored<std::optional<Drag>> drag;
    Signal<std::optional<SliderValue>> live;
    uint32_t events = 0;
    bool horizontal = true;
    Signal<std::optional<Thumb>> active;

    // Under the calling owner: the own value from `initial`, read once; `rtl` follows the layout
    // direction for a horizontal slider.
    static Ctl make(CtlProps props, SliderValue initial, bool horizontal, uint32_t events);

    // The range the props give (tracked).
    numeric::Range range() const;
    // The value shown: the gesture's, else the prop's, else the own one; NaN as min, clamped, a
    // range sorted. `shown` is tracked, `current` is not.
    SliderValue shown() const;
    SliderValue current() const;
    // Where a thumb sits, 0..1 along the track (tracked).
    double fraction(Thumb thumb) const;
    // The value at a fraction of the track, clamped and snapped.
    double value_at(const numeric::Range& r, double f) const;

    void press_track(float x, float y) const;
    void press_thumb(Thumb thumb) const;
    // The pointer's movement since the grant along the axis, positive toward larger values.
    void drag_to(double delta) const;
    void release() const;
    void nudge(Thumb thumb, Nudge nudge) const;

    // The track's length along the axis.
    float length() const;
};

// The fraction of a value on a range (NaN as min, clamped; 0 when the range is empty).
double fraction_of(const numeric::Range& r, double v);

}  // namespace kiv_base::slider
