#include "kiv-core/geometry/json.h"

#include "kiv-core/css/number.h"

#include <fmt/core.h>
#include "kiv-core/element/json.h"

#include <set>
#include <vector>

namespace kiv_core::geometry {
namespace {

using Json = kiv_core::element::Json;
template <typename T>
using Read = tl::expected<T, std::string>;

std::string describe(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string \"{}\"", v.get<std::string>());
    case Json::value_t::array: return "sequence";
    default: return "map";
    }
}

Read<Points> read_points(const Json& v) {
    if (!v.is_number()) return tl::unexpected(fmt::format("invalid type: {}, expected f32", describe(v)));
    return Points(static_cast<float>(v.get<double>()));
}

// Reads a two-field record from an object (any key order, unknown keys ignored) or from an array of
// its field values in order.
template <typename A, typename B>
Read<std::pair<A, B>> read_pair(const Json& v, const char* record, const char* first, const char* second,
                                Read<A> (*read_a)(const Json&), Read<B> (*read_b)(const Json&)) {
    if (v.is_array()) {
        if (v.size() < 2) {
            return tl::unexpected(
                fmt::format("invalid length {}, expected struct {} with 2 elements", v.size(), record));
        }
        if (v.size() > 2) {
            return tl::unexpected(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
        }
        auto a = read_a(v[0]);
        if (!a) return tl::unexpected(a.error());
        auto b = read_b(v[1]);
        if (!b) return tl::unexpected(b.error());
        return std::pair<A, B>{*a, *b};
    }
    if (!v.is_object()) {
        return tl::unexpected(fmt::format("invalid type: {}, expected struct {}", describe(v), record));
    }
    auto fa = v.find(first);
    if (fa == v.end()) return tl::unexpected(fmt::format("missing field `{}`", first));
    auto a = read_a(*fa);
    if (!a) return tl::unexpected(a.error());
    auto fb = v.find(second);
    if (fb == v.end()) return tl::unexpected(fmt::format("missing field `{}`", second));
    auto b = read_b(*fb);
    if (!b) return tl::unexpected(b.error());
    return std::pair<A, B>{*a, *b};
}

// Parses JSON text, refusing an object that names a field twice (the parsed value would silently
// keep only one of them).
Read<Json> parse_strict(std::string_view text) {
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!keys.empty()) keys.pop_back();
        } else if (event == Json::parse_event_t::key && !keys.empty()) {
            auto name = parsed.get<std::string>();
            if (!keys.back().insert(name).second && duplicate.empty()) duplicate = name;
        }
        return true;
    };
    Json value = Json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded()) return tl::unexpected(std::string("invalid JSON"));
    if (!duplicate.empty()) return tl::unexpected(fmt::format("duplicate field `{}`", duplicate));
    return value;
}

std::string number(Points p) { return css::format_json_f32(p.value); }

}  // namespace

std::string to_json_text(const Point<Points>& p) {
    return fmt::format("{{\"x\":{},\"y\":{}}}", number(p.x), number(p.y));
}
std::string to_json_text(const Size<Points>& s) {
    return fmt::format("{{\"width\":{},\"height\":{}}}", number(s.width), number(s.height));
}
std::string to_json_text(const Bounds<Points>& b) {
    return fmt::format("{{\"origin\":{},\"size\":{}}}", to_json_text(b.origin), to_json_text(b.size));
}

Read<Point<Points>> point_from_json(const Json& v) {
    auto r = read_pair<Points, Points>(v, "Point", "x", "y", read_points, read_points);
    if (!r) return tl::unexpected(r.error());
    return Point<Points>{r->first, r->second};
}
Read<Size<Points>> size_from_json(const Json& v) {
    auto r = read_pair<Points, Points>(v, "Size", "width", "height", read_points, read_points);
    if (!r) return tl::unexpected(r.error());
    return Size<Points>{r->first, r->second};
}
Read<Bounds<Points>> bounds_from_json(const Json& v) {
    Read<Point<Points>> (*read_origin)(const Json&) = point_from_json;
    Read<Size<Points>> (*read_size)(const Json&) = size_from_json;
    auto r = read_pair<Point<Points>, Size<Points>>(v, "Bounds", "origin", "size", read_origin, read_size);
    if (!r) return tl::unexpected(r.error());
    return Bounds<Points>{r->first, r->second};
}

Read<Point<Points>> point_from_json(std::string_view text) {
    return parse_strict(text).and_then([](const Json& v) { return point_from_json(v); });
}
Read<Size<Points>> size_from_json(std::string_view text) {
    return parse_strict(text).and_then([](const Json& v) { return size_from_json(v); });
}
Read<Bounds<Points>> bounds_from_json(std::string_view text) {
    return parse_strict(text).and_then([](const Json& v) { return bounds_from_json(v); });
}

}  // namespace kiv_core::geometry
