#pragma once
// What a slider edits and how: its value (one number, or a start and an end), the scale that maps
// values onto the track, its thumbs, the keyboard moves, and the record of one pointer gesture.
// Plain values; their script forms are a number or `[start, end]`, and "linear" or "logarithmic".

#include "kiv-core/element/value.h"

#include <cstdint>
#include <optional>

namespace kiv_base::slider {

// One number, or a range of two. A range keeps its ends in the order given; it is sorted only
// when shown. Equal when the variants match and the numbers compare equal (so a NaN never does).
struct SliderValue {
    enum class Kind : uint8_t { Single = 0, Range = 1 };
    Kind kind = Kind::Single;
    double start = 0.0;  // the single value, or the range's start
    double end = 0.0;    // the range's end; unused for a single value

    static SliderValue single(double value) { return SliderValue{Kind::Single, value, 0.0}; }
    static SliderValue range(double start, double end) { return SliderValue{Kind::Range, start, end}; }
    bool is_range() const { return kind == Kind::Range; }
    bool operator==(const SliderValue& o) const {
        if (kind != o.kind) return false;
        return kind == Kind::Single ? start == o.start : start == o.start && end == o.end;
    }
};

enum class SliderScale : uint8_t { Linear = 0, Logarithmic = 1 };

// A single value has one thumb, the end thumb.
enum class Thumb : uint8_t { Start = 0, End = 1 };

// The keyboard and accessibility moves.
enum class Nudge : uint8_t { Up = 0, Down = 1, PageUp = 2, PageDown = 3, Home = 4, End = 5 };

// One pointer gesture, from its grant to its release.
struct Drag {
    SliderValue value;   // the value after the gesture's last step (at first the value at the press)
    double grab = 0.0;   // points along the track, from its start edge, where the pointer was granted
    Thumb thumb = Thumb::End;
    bool moved = false;      // a movement step has run
    bool undecided = false;  // began on two coinciding thumbs; the first movement picks one
    bool operator==(const Drag&) const = default;
};

}  // namespace kiv_base::slider

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::slider::SliderValue> {
    static Decoded<kiv_base::slider::SliderValue> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::slider::SliderValue& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::slider::SliderScale> {
    static Decoded<kiv_base::slider::SliderScale> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
