#pragma once
// Text forms of the geometry types for logs and debug output: "12pt", "50%", "3px (device)",
// "Point { x: 1pt, y: 2pt }". Numbers use the shortest decimal form of their float.

#include "kiv-core/css/number.h"
#include "kiv-core/geometry/shapes.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>

namespace kiv_core::geometry {

inline std::string to_string(Points p) { return css::format_f32(p.value) + "pt"; }
inline std::string to_string(Percentage p) { return css::format_f32(p.value * 100.0f) + "%"; }
inline std::string to_string(Radians r) { return css::format_f32(r.value) + "rad"; }
inline std::string to_string(DevicePixels p) { return std::to_string(p.value) + "px (device)"; }
inline std::string to_string(ScaledPixels p) { return css::format_f32(p.value) + "px (scaled)"; }
inline std::string to_string(float v) { return css::format_f32(v); }

template <typename U>
std::string to_string(const Point<U>& p) {
    return "Point { x: " + to_string(p.x) + ", y: " + to_string(p.y) + " }";
}
template <typename U>
std::string to_string(const Size<U>& s) {
    return "Size { width: " + to_string(s.width) + ", height: " + to_string(s.height) + " }";
}
template <typename U>
std::string to_string(const Bounds<U>& b) {
    return "Bounds { origin: " + to_string(b.origin) + ", size: " + to_string(b.size) + " }";
}
template <typename U>
std::string to_string(const Edges<U>& e) {
    return "Edges { top: " + to_string(e.top) + ", right: " + to_string(e.right) + ", bottom: " +
           to_string(e.bottom) + ", left: " + to_string(e.left) + " }";
}

// Formats any geometry value through its `to_string`.
struct GeometryFormatter {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
};

}  // namespace kiv_core::geometry

#define KIV_GEOMETRY_FORMATTER(T)                                                  \
    template <>                                                                    \
    struct fmt::formatter<T> : kiv_core::geometry::GeometryFormatter {             \
        template <typename Context>                                                \
        auto format(const T& v, Context& ctx) const {                              \
            std::string s = kiv_core::geometry::to_string(v);                      \
            return std::copy(s.begin(), s.end(), ctx.out());                      \
        }                                                                          \
    };

KIV_GEOMETRY_FORMATTER(kiv_core::geometry::Points)
KIV_GEOMETRY_FORMATTER(kiv_core::geometry::Percentage)
KIV_GEOMETRY_FORMATTER(kiv_core::geometry::Radians)
KIV_GEOMETRY_FORMATTER(kiv_core::geometry::DevicePixels)
KIV_GEOMETRY_FORMATTER(kiv_core::geometry::ScaledPixels)

template <typename U>
struct fmt::formatter<kiv_core::geometry::Point<U>> : kiv_core::geometry::GeometryFormatter {
    template <typename Context>
    auto format(const kiv_core::geometry::Point<U>& v, Context& ctx) const {
        std::string s = kiv_core::geometry::to_string(v);
        return std::copy(s.begin(), s.end(), ctx.out());
    }
};
template <typename U>
struct fmt::formatter<kiv_core::geometry::Size<U>> : kiv_core::geometry::GeometryFormatter {
    template <typename Context>
    auto format(const kiv_core::geometry::Size<U>& v, Context& ctx) const {
        std::string s = kiv_core::geometry::to_string(v);
        return std::copy(s.begin(), s.end(), ctx.out());
    }
};
template <typename U>
struct fmt::formatter<kiv_core::geometry::Bounds<U>> : kiv_core::geometry::GeometryFormatter {
    template <typename Context>
    auto format(const kiv_core::geometry::Bounds<U>& v, Context& ctx) const {
        std::string s = kiv_core::geometry::to_string(v);
        return std::copy(s.begin(), s.end(), ctx.out());
    }
};
