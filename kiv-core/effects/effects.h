#pragma once
// A view's list-valued paint values (shadows, background and mask images, filters) and what drawing
// needs of them: gradient stops resolved against a box, repeating gradients unrolled, stop lists cut
// to a window, composed colour matrices and total blur.

#include "kiv-core/geometry/units.h"
#include "kiv-core/style/color.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::effects {

using style::Color;

// One shadow layer of a box.
struct BoxShadow {
    float x = 0.0f;
    float y = 0.0f;
    float blur = 0.0f;  // never negative
    float spread = 0.0f;
    Color color = Color::black();
    bool inset = false;
    bool operator==(const BoxShadow&) const = default;
};

struct GradientStop {
    std::optional<geometry::DefiniteLength> position;  // none: not written or not yet resolved
    Color color;
    bool operator==(const GradientStop&) const = default;
};

enum class GradientKindTag : uint8_t { Angle = 0, Corner = 1, Radial = 2, Conic = 3 };
enum class RadialSize : uint8_t { ClosestSide = 0, ClosestCorner = 1, FarthestSide = 2, FarthestCorner = 3 };

// The geometry of a gradient. Angles are radians, 0 pointing up and growing clockwise; centres are
// fractions of the box.
struct GradientKind {
    GradientKindTag tag = GradientKindTag::Angle;
    float angle = 3.14159265f;  // Angle: direction; Conic: start angle
    bool right = false;         // Corner
    bool bottom = false;        // Corner
    RadialSize size = RadialSize::FarthestCorner;  // Radial
    bool circle = false;                           // Radial
    float cx = 0.5f;                               // Radial, Conic
    float cy = 0.5f;

    static GradientKind linear(float radians) { return GradientKind{GradientKindTag::Angle, radians}; }
    static GradientKind corner(bool right, bool bottom) {
        GradientKind k;
        k.tag = GradientKindTag::Corner;
        k.angle = 0.0f;
        k.right = right;
        k.bottom = bottom;
        return k;
    }
    static GradientKind radial(RadialSize size, bool circle, float cx, float cy) {
        GradientKind k;
        k.tag = GradientKindTag::Radial;
        k.angle = 0.0f;
        k.size = size;
        k.circle = circle;
        k.cx = cx;
        k.cy = cy;
        return k;
    }
    static GradientKind conic(float start, float cx, float cy) {
        GradientKind k;
        k.tag = GradientKindTag::Conic;
        k.angle = start;
        k.cx = cx;
        k.cy = cy;
        return k;
    }

    // The direction of a linear gradient in a box of that size; none for radial and conic ones.
    std::optional<float> linear_angle(float width, float height) const;

    // Only the fields of the tag take part.
    bool operator==(const GradientKind& o) const;
};

// A resolved stop: a colour at a fraction of the gradient line.
using ResolvedStop = std::pair<Color, geometry::Percentage>;

struct Gradient {
    std::vector<GradientStop> stops;
    GradientKind kind;
    bool repeating = false;

    float line_length(float width, float height) const;
    // Fills `out` (cleared first) with one resolved stop per source stop.
    void resolve_stops(float width, float height, std::vector<ResolvedStop>& out) const;
    // The resolved stops, repeated over 0..extent for a repeating gradient, normalised so that the
    // extent maps to 1.
    std::vector<ResolvedStop> unrolled_stops(float width, float height, float extent) const;

    bool operator==(const Gradient&) const = default;
};

// Every stop of `stops` emitted once per period step k in [lo, hi].
std::vector<ResolvedStop> repeat_stops(const std::vector<ResolvedStop>& stops, float period, int32_t lo, int32_t hi);
// The stops restricted to 0..end, with a synthesised stop at each end.
std::vector<ResolvedStop> cut_stops(const std::vector<ResolvedStop>& stops, float end);
// Premultiplied interpolation on 8-bit channels.
Color mix_premultiplied(Color a, Color b, float t);

enum class FilterKind : uint32_t {
    Blur = 0,
    Brightness = 1,
    Contrast = 2,
    Grayscale = 3,
    HueRotate = 4,
    Invert = 5,
    Opacity = 6,
    Saturate = 7,
    Sepia = 8,
    DropShadow = 9,
};

struct Filter {
    FilterKind kind = FilterKind::Blur;
    float amount = 0.0f;  // radius, amount or angle in radians; DropShadow: unused
    // DropShadow only.
    float x = 0.0f;
    float y = 0.0f;
    float blur = 0.0f;
    Color color;

    bool operator==(const Filter& o) const;
};

// 4 rows (r, g, b, a out) by 5 columns (r, g, b, a in, offset), row-major, channels 0..1.
using ColorMatrix = std::array<float, 20>;
std::optional<ColorMatrix> compose_color_matrices(const std::vector<Filter>& filters);
float blur_radius(const std::vector<Filter>& filters);

struct Effects {
    std::vector<BoxShadow> box_shadows;
    std::vector<Gradient> background_images;
    std::vector<Filter> filters;
    std::vector<Filter> backdrop_filters;
    std::vector<Gradient> mask_images;

    bool empty() const {
        return box_shadows.empty() && background_images.empty() && filters.empty() && backdrop_filters.empty() &&
               mask_images.empty();
    }
    bool operator==(const Effects&) const = default;
};

// Shared and immutable; changing a list means cloning the record and sharing the clone.
using SharedEffects = std::shared_ptr<const Effects>;
// None when every list is empty: a style holds no empty effects record.
SharedEffects shared(Effects effects);

}  // namespace kiv_core::effects
