#include "kiv-core/geometry/js_value.h"

#include <cmath>

#include "kiv-core/css/number.h"

namespace kiv_core::element::value {

using geometry::Points;

namespace {

// Stores `field` under `name`. On success the object holds the value; on failure the value is
// released here and the object is left to its owner, who drops it with the error.
Result<void> put(const JsOwned& object, std::string_view name, Result<JsOwned> field) {
    if (!field) return tl::make_unexpected(std::move(field.error()));
    auto set = object.host().set_field(object.raw(), name, field->raw());
    if (!set) return tl::make_unexpected(std::move(set.error()));
    (void)std::move(*field).into_raw();
    return {};
}

Result<JsOwned> number_pair(std::string_view a, double x, std::string_view b, double y, const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    if (auto set = put(owned, a, host.own(host.new_number(x))); !set)
        return tl::make_unexpected(std::move(set.error()));
    if (auto set = put(owned, b, host.own(host.new_number(y))); !set)
        return tl::make_unexpected(std::move(set.error()));
    return owned;
}

bool is_object(JsIn v) { return v.kind() == JsKind::Object; }

// Trims the white space a script would write around a number or a percent sign.
std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

Decoded<Points> JsValue<Points>::from_js(JsIn v) {
    return JsValue<float>::from_js(v).map([](float f) { return Points(f); });
}

Result<JsOwned> JsValue<Points>::to_js(Points v, const JsHost& host) {
    return host.own(host.new_number(v.value));
}

Decoded<geometry::Percentage> JsValue<geometry::Percentage>::from_js(JsIn v) {
    return JsValue<float>::from_js(v).map([](float f) { return geometry::Percentage(f); });
}

Decoded<geometry::Point<Points>> JsValue<geometry::Point<Points>>::from_js(JsIn v) {
    if (!is_object(v)) return tl::make_unexpected(v.expected("an object with x and y"));
    auto x = field_of<Points>(v, "x");
    if (!x) return tl::make_unexpected(std::move(x.error()));
    auto y = field_of<Points>(v, "y");
    if (!y) return tl::make_unexpected(std::move(y.error()));
    return geometry::Point<Points>{*x, *y};
}

Result<JsOwned> JsValue<geometry::Point<Points>>::to_js(const geometry::Point<Points>& v,
                                                        const JsHost& host) {
    return number_pair("x", v.x.value, "y", v.y.value, host);
}

Decoded<geometry::Size<Points>> JsValue<geometry::Size<Points>>::from_js(JsIn v) {
    if (!is_object(v)) return tl::make_unexpected(v.expected("an object with width and height"));
    auto w = field_of<Points>(v, "width");
    if (!w) return tl::make_unexpected(std::move(w.error()));
    auto h = field_of<Points>(v, "height");
    if (!h) return tl::make_unexpected(std::move(h.error()));
    return geometry::Size<Points>{*w, *h};
}

Result<JsOwned> JsValue<geometry::Size<Points>>::to_js(const geometry::Size<Points>& v, const JsHost& host) {
    return number_pair("width", v.width.value, "height", v.height.value, host);
}

Result<JsOwned> JsValue<geometry::Size<geometry::DevicePixels>>::to_js(
    const geometry::Size<geometry::DevicePixels>& size, const JsHost& host) {
    return number_pair("width", size.width.value, "height", size.height.value, host);
}

Decoded<geometry::Bounds<Points>> JsValue<geometry::Bounds<Points>>::from_js(JsIn v) {
    if (!is_object(v)) return tl::make_unexpected(v.expected("an object with origin and size"));
    auto origin = field_of<geometry::Point<Points>>(v, "origin");
    if (!origin) return tl::make_unexpected(std::move(origin.error()));
    auto size = field_of<geometry::Size<Points>>(v, "size");
    if (!size) return tl::make_unexpected(std::move(size.error()));
    return geometry::Bounds<Points>{*origin, *size};
}

Result<JsOwned> JsValue<geometry::Bounds<Points>>::to_js(const geometry::Bounds<Points>& v,
                                                         const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    if (auto set = put(owned, "origin", JsValue<geometry::Point<Points>>::to_js(v.origin, host)); !set)
        return tl::make_unexpected(std::move(set.error()));
    if (auto set = put(owned, "size", JsValue<geometry::Size<Points>>::to_js(v.size, host)); !set)
        return tl::make_unexpected(std::move(set.error()));
    return owned;
}

Decoded<geometry::Edges<Points>> JsValue<geometry::Edges<Points>>::from_js(JsIn v) {
    auto fail = [&] {
        return tl::make_unexpected(v.expected("a number or `{ top?, right?, bottom?, left? }`"));
    };
    if (auto n = v.as_number()) {
        if (!std::isfinite(*n)) return fail();
        return geometry::Edges<Points>::all(Points(static_cast<float>(*n)));
    }
    if (!is_object(v)) return fail();
    geometry::Edges<Points> edges;
    for (auto [name, edge] : {std::pair{"top", &edges.top}, std::pair{"right", &edges.right},
                              std::pair{"bottom", &edges.bottom}, std::pair{"left", &edges.left}}) {
        auto f = v.field(name);
        if (!f) return tl::make_unexpected(PropError(std::move(f.error())));
        if (f->in().is_nullish()) continue;
        auto n = f->in().as_number();
        if (!n || !std::isfinite(*n)) return fail();
        *edge = Points(static_cast<float>(*n));
    }
    return edges;
}

Decoded<geometry::Axis> JsValue<geometry::Axis>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (auto axis = geometry::parse_axis(*s)) return *axis;
    }
    return tl::make_unexpected(v.expected(R"(one of "vertical" | "horizontal")"));
}

Result<JsOwned> JsValue<geometry::Axis>::to_js(geometry::Axis v, const JsHost& host) {
    auto s = host.new_string(geometry::axis_name(v));
    if (!s) return tl::make_unexpected(std::move(s.error()));
    return host.own(*s);
}

Decoded<geometry::DefiniteLength> JsValue<geometry::DefiniteLength>::from_js(JsIn v) {
    if (auto n = v.as_number()) return geometry::DefiniteLength::points(static_cast<float>(*n));
    if (auto s = v.as_string()) {
        std::string_view t = trim(*s);
        if (!t.empty() && t.back() == '%') {
            if (auto n = css::parse_f32(trim(t.substr(0, t.size() - 1))); n && std::isfinite(*n)) {
                return geometry::DefiniteLength::fraction(*n / 100.0f);
            }
        }
    }
    return tl::make_unexpected(v.expected(R"(a number of points or a percentage ("50%"))"));
}

}  // namespace kiv_core::element::value
