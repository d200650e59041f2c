#pragma once
// What a canvas drawing may paint, worked out from its operations alone: the drawing state a bounds
// scan keeps, the boxes of rectangles and text runs, and the area to redraw after a change.

#include "kiv-core/canvas/bounds.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_core::canvas {

// The value an animation writes into a canvas slot: a number or a colour packed as 0xRRGGBBAA.
struct AnimatedPropValue {
    enum class Kind : uint8_t { Number, Color };
    Kind kind = Kind::Number;
    float number = 0;
    uint32_t color = 0;

    static AnimatedPropValue of(float v) { return {Kind::Number, v, 0}; }
    static AnimatedPropValue rgba(uint32_t c) { return {Kind::Color, 0, c}; }
    // Colours bitwise, numbers as floats (a NaN equals nothing, 0 equals −0).
    bool same(const AnimatedPropValue& o) const {
        if (kind != o.kind) return false;
        return kind == Kind::Color ? color == o.color : number == o.number;
    }
};

namespace damage {

// The drawing state of a bounds scan, saved whole by `save`. A dirty flag says that the value in
// force depends on a changed slot.
struct State {
    Affine2 transform;
    float line_width = 1;
    float miter_limit = 10;
    float shadow_blur = 0;
    float shadow_x = 0, shadow_y = 0;
    float font_size = 10;
    uint8_t text_align = 0;
    uint8_t line_cap = 0;
    uint8_t line_join = 0;
    bool shadow_visible = false;
    bool source_over = true;
    // The composite leaves the pixels its shape does not reach as they were.
    bool within_shape = true;
    bool transform_dirty = false;
    bool line_width_dirty = false;
    bool line_dash_offset_dirty = false;
    bool alpha_dirty = false;
    bool fill_paint_dirty = false;
    bool stroke_paint_dirty = false;
};

// The bounds of the rectangle's four corners under the transform.
Bounds rect(const Affine2& t, float x, float y, float w, float h);

// Bounds of a text run drawn at (x, y) that hold it whatever its font's glyphs, direction and
// baseline setting: no glyph is taken to be wider than 1.5 em, start and end alignment reach both
// ways, half an em is added at each side, and the box reaches 1.5 em above and below y.
Bounds text_bounds(const State& state, std::string_view text, float x, float y, std::optional<float> max_width);

}  // namespace damage

// The area of a view to redraw: nothing, a rectangle (whole points, y down) or everything.
struct Damage {
    enum class Kind : uint8_t { None, Rect, Everything };
    Kind kind = Kind::None;
    float x = 0, y = 0, width = 0, height = 0;

    static Damage none() { return {}; }
    static Damage everything() { return {Kind::Everything}; }
    static Damage rect(float x, float y, float w, float h) { return {Kind::Rect, x, y, w, h}; }
    // Everything wins, none is neutral, two rectangles give their common bounding rectangle.
    static Damage unite(const Damage& a, const Damage& b);
    bool operator==(const Damage&) const = default;
};

}  // namespace kiv_core::canvas
