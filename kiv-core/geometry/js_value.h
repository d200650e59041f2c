#pragma once
// How the geometry units and shapes cross into and out of scripts (and JSON values) through the
// value host: numbers for lengths, {x, y}, {width, height} and {origin, size} objects for shapes,
// a number or a per-edge object for edges, "vertical" / "horizontal" for an axis, and a number of
// points or a percentage text for a definite length. Lists and optional values of these types use
// the generic list and optional conversions.

#include "kiv-core/element/value.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

namespace kiv_core::element::value {

// A number, read as a 32-bit float.
template <>
struct JsValue<geometry::Points> {
    static Decoded<geometry::Points> from_js(JsIn v);
    static Result<JsOwned> to_js(geometry::Points v, const JsHost& host);
};

// A number taken as the fraction itself (0.5 is half); optional through `std::optional`.
template <>
struct JsValue<geometry::Percentage> {
    static Decoded<geometry::Percentage> from_js(JsIn v);
};

// { x, y }
template <>
struct JsValue<geometry::Point<geometry::Points>> {
    static Decoded<geometry::Point<geometry::Points>> from_js(JsIn v);
    static Result<JsOwned> to_js(const geometry::Point<geometry::Points>& v, const JsHost& host);
};

// { width, height }
template <>
struct JsValue<geometry::Size<geometry::Points>> {
    static Decoded<geometry::Size<geometry::Points>> from_js(JsIn v);
    static Result<JsOwned> to_js(const geometry::Size<geometry::Points>& v, const JsHost& host);
};

// { width, height } in device pixels.
template <>
struct JsValue<geometry::Size<geometry::DevicePixels>> {
    static Result<JsOwned> to_js(const geometry::Size<geometry::DevicePixels>& size, const JsHost& host);
};

// { origin: { x, y }, size: { width, height } }
template <>
struct JsValue<geometry::Bounds<geometry::Points>> {
    static Decoded<geometry::Bounds<geometry::Points>> from_js(JsIn v);
    static Result<JsOwned> to_js(const geometry::Bounds<geometry::Points>& v, const JsHost& host);
};

// A finite number for all four edges, or { top?, right?, bottom?, left? } (missing edges are 0).
template <>
struct JsValue<geometry::Edges<geometry::Points>> {
    static Decoded<geometry::Edges<geometry::Points>> from_js(JsIn v);
};

// "vertical" or "horizontal", exactly.
template <>
struct JsValue<geometry::Axis> {
    static Decoded<geometry::Axis> from_js(JsIn v);
    static Result<JsOwned> to_js(geometry::Axis v, const JsHost& host);
};

// A number of points, or a text such as "50%" for a fraction of the containing size.
template <>
struct JsValue<geometry::DefiniteLength> {
    static Decoded<geometry::DefiniteLength> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
