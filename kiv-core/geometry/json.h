#pragma once
// JSON forms of the geometry shapes in saved files (window placements and the like):
// {"x":…, "y":…}, {"width":…, "height":…}, {"origin":…, "size":…}. Numbers are written in shortest
// round-trip form and non-finite ones as null. Reading accepts keys in any order, ignores other keys,
// and also takes an array of the field values in declaration order.

#include "kiv-core/geometry/shapes.h"

#include "kiv-core/element/json_fwd.h"
#include <tl/expected.hpp>

#include <string>

namespace kiv_core::geometry {

// Compact JSON text.
std::string to_json_text(const Point<Points>& p);
std::string to_json_text(const Size<Points>& s);
std::string to_json_text(const Bounds<Points>& b);

// Reading from JSON text; errors read like "missing field `size`" or
// "invalid length 1, expected struct Point with 2 elements".
tl::expected<Point<Points>, std::string> point_from_json(std::string_view text);
tl::expected<Size<Points>, std::string> size_from_json(std::string_view text);
tl::expected<Bounds<Points>, std::string> bounds_from_json(std::string_view text);
// A literal or a string is a text: without these, a file that sees the whole JSON library could also
// read it as a JSON string value, and the call would be ambiguous.
inline tl::expected<Point<Points>, std::string> point_from_json(const char* text) {
    return point_from_json(std::string_view(text));
}
inline tl::expected<Size<Points>, std::string> size_from_json(const char* text) {
    return size_from_json(std::string_view(text));
}
inline tl::expected<Bounds<Points>, std::string> bounds_from_json(const char* text) {
    return bounds_from_json(std::string_view(text));
}
inline tl::expected<Point<Points>, std::string> point_from_json(const std::string& text) {
    return point_from_json(std::string_view(text));
}
inline tl::expected<Size<Points>, std::string> size_from_json(const std::string& text) {
    return size_from_json(std::string_view(text));
}
inline tl::expected<Bounds<Points>, std::string> bounds_from_json(const std::string& text) {
    return bounds_from_json(std::string_view(text));
}

// The same, from an already parsed value.
tl::expected<Point<Points>, std::string> point_from_json(const kiv_core::element::Json& value);
tl::expected<Size<Points>, std::string> size_from_json(const kiv_core::element::Json& value);
tl::expected<Bounds<Points>, std::string> bounds_from_json(const kiv_core::element::Json& value);

}  // namespace kiv_core::geometry
