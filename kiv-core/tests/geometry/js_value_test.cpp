#include "kiv-core/geometry/js_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "kiv-core/element/call.h"
#include "kiv-core/element/json_host.h"

namespace kiv_core::geometry {
namespace {

using element::Json;
using element::JsonHost;
using element::value::from_js;

struct Js {
    JsonHost host;
    element::JsIn in(const char* json) { return element::JsIn{host, host.value(Json::parse(json))}; }
    element::JsIn undefined() { return element::JsIn{host, host.undefined()}; }
    template <class T>
    Json of(const T& value) {
        auto made = element::value::to_js(value, host);
        EXPECT_TRUE(made) << made.error();
        return *host.to_json(made->raw());
    }
};

template <class T>
std::string error_of(element::Decoded<T> decoded) {
    EXPECT_FALSE(decoded);
    return decoded ? std::string() : decoded.error().message();
}

TEST(GeometryFromJs, PointsAndPercentages) {
    Js js;
    EXPECT_EQ(from_js<Points>(js.in("2.5")).value(), Points(2.5f));
    EXPECT_EQ(error_of(from_js<Points>(js.in(R"("2")"))), R"(expected a number, got "2")");
    EXPECT_EQ(from_js<std::optional<Percentage>>(js.in("0.5")).value(), Percentage(0.5f));
    EXPECT_EQ(from_js<std::optional<Percentage>>(js.in("null")).value(), std::nullopt);
    EXPECT_EQ(from_js<std::optional<Percentage>>(js.undefined()).value(), std::nullopt);
}

TEST(GeometryFromJs, ShapesNeedObjectsAndNameTheFailingField) {
    Js js;
    EXPECT_EQ(from_js<Point<Points>>(js.in(R"({"x":1,"y":2,"z":3})")).value(),
              (Point<Points>{Points(1), Points(2)}));
    EXPECT_EQ(error_of(from_js<Point<Points>>(js.in("[1,2]"))), "expected an object with x and y, got [1,2]");
    EXPECT_EQ(error_of(from_js<Point<Points>>(js.in(R"({"x":1})"))), "`y`: expected a number, got undefined");
    EXPECT_EQ(from_js<Size<Points>>(js.in(R"({"width":3,"height":4})")).value(),
              (Size<Points>{Points(3), Points(4)}));
    EXPECT_EQ(error_of(from_js<Size<Points>>(js.in("5"))), "expected an object with width and height, got 5");
    EXPECT_EQ(error_of(from_js<Size<Points>>(js.in(R"({"width":"3","height":4})"))),
              R"(`width`: expected a number, got "3")");
    auto bounds = from_js<Bounds<Points>>(js.in(R"({"size":{"width":3,"height":4},"origin":{"x":1,"y":2}})"));
    EXPECT_EQ(bounds.value(), (Bounds<Points>{{Points(1), Points(2)}, {Points(3), Points(4)}}));
    EXPECT_EQ(error_of(from_js<Bounds<Points>>(js.in("null"))),
              "expected an object with origin and size, got null");
    EXPECT_EQ(error_of(from_js<Bounds<Points>>(js.in(R"({"origin":{"x":1,"y":2},"size":{"width":3}})"))),
              "`size`: `height`: expected a number, got undefined");
    EXPECT_EQ(from_js<std::optional<Point<Points>>>(js.in("null")).value(), std::nullopt);
    EXPECT_FALSE(from_js<std::optional<Size<Points>>>(js.in("1")));
}

TEST(GeometryFromJs, EdgesFromANumberOrPerEdgeObject) {
    Js js;
    const char* expectation = "a number or `{ top?, right?, bottom?, left? }`";
    EXPECT_EQ(from_js<Edges<Points>>(js.in("4")).value(), Edges<Points>::all(Points(4)));
    EXPECT_EQ(from_js<Edges<Points>>(js.in(R"({"top":2})")).value(),
              (Edges<Points>{Points(2), Points(0), Points(0), Points(0)}));
    EXPECT_EQ(from_js<Edges<Points>>(js.in(R"({"top":null,"left":1})")).value(),
              (Edges<Points>{Points(0), Points(0), Points(0), Points(1)}));
    for (const char* bad : {R"({"left":"1"})", R"("4")", "[4]", "true", "null"}) {
        std::string error = error_of(from_js<Edges<Points>>(js.in(bad)));
        EXPECT_EQ(error.rfind(std::string("expected ") + expectation + ", got ", 0), 0u)
            << bad << ": " << error;
    }
    Json infinite = Json(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(from_js<Edges<Points>>(element::JsIn{js.host, js.host.value(infinite)}));
    Json object = Json::object();
    object["top"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(from_js<Edges<Points>>(element::JsIn{js.host, js.host.value(object)}));
}

TEST(GeometryFromJs, AxisAndDefiniteLength) {
    Js js;
    EXPECT_EQ(from_js<Axis>(js.in(R"("horizontal")")).value(), Axis::Horizontal);
    EXPECT_EQ(error_of(from_js<Axis>(js.in(R"("Vertical")"))),
              R"(expected one of "vertical" | "horizontal", got "Vertical")");
    EXPECT_EQ(js.of(Axis::Horizontal), Json("horizontal"));
    EXPECT_EQ(js.of(Axis::Vertical), Json("vertical"));

    EXPECT_EQ(from_js<DefiniteLength>(js.in("12")).value(), DefiniteLength::points(12));
    EXPECT_EQ(from_js<DefiniteLength>(js.in(R"(" 50 % ")")).value(), DefiniteLength::fraction(0.5f));
    EXPECT_EQ(from_js<DefiniteLength>(js.in(R"("-25%")")).value(), DefiniteLength::fraction(-0.25f));
    for (const char* bad : {R"("abc%")", R"("inf%")", R"("1e40%")", R"("50")", R"("%")", "null", "[]"}) {
        EXPECT_EQ(error_of(from_js<DefiniteLength>(js.in(bad)))
                      .rfind(R"(expected a number of points or a percentage ("50%"), got )", 0),
                  0u)
            << bad;
    }
}

TEST(GeometryToJs, ShapesBecomeObjectsOfNumbers) {
    Js js;
    EXPECT_EQ(js.of(Points(1.5f)), Json(1.5));
    EXPECT_EQ(js.of(Point<Points>{Points(1), Points(2)}), Json::parse(R"({"x":1.0,"y":2.0})"));
    EXPECT_EQ(js.of(Size<Points>{Points(3), Points(4)}), Json::parse(R"({"width":3.0,"height":4.0})"));
    EXPECT_EQ(js.of(Size<DevicePixels>{DevicePixels(640), DevicePixels(480)}),
              Json::parse(R"({"width":640,"height":480})"));
    EXPECT_EQ(js.of(Bounds<Points>{{Points(1), Points(2)}, {Points(3), Points(4)}}),
              Json::parse(R"({"origin":{"x":1.0,"y":2.0},"size":{"width":3.0,"height":4.0}})"));
}

TEST(GeometryToJs, ListsOfOptionalPointsRoundTripWithNulls) {
    Js js;
    auto list = from_js<std::vector<std::optional<Points>>>(js.in("[1, null]"));
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::optional<Points>>{Points(1), std::nullopt}));
    EXPECT_EQ(js.of(std::vector<std::optional<Points>>{Points(1), std::nullopt, std::nullopt}),
              Json::parse("[1.0,null,null]"));
    EXPECT_EQ(error_of(from_js<std::vector<std::optional<Points>>>(js.in(R"([1, "x"])"))),
              R"([1]: expected a number, got "x")");
    EXPECT_EQ(error_of(from_js<std::vector<std::optional<Points>>>(js.in("{}"))),
              "expected an array, got {}");
    EXPECT_EQ(js.of(std::vector<Points>{Points(1), Points(2.5f)}), Json::parse("[1.0,2.5]"));
}

TEST(GeometryToJs, BoxedResultsConvertAsTheValueItself) {
    Js js;
    Bounds<Points> b{{Points(1), Points(2)}, {Points(3), Points(4)}};
    auto boxed = std::move(*element::call::to_js_box(b)).to_js_value(js.host);
    ASSERT_TRUE(boxed);
    EXPECT_EQ(*js.host.to_json(boxed->raw()), js.of(b));
}

// A JSON host that refuses to store one field and remembers what it released.
class RefusingHost : public JsonHost {
public:
    explicit RefusingHost(std::string refused) : m_refused(std::move(refused)) {}
    element::js::Result<void> set_field(element::JsRaw object, std::string_view name,
                                        element::JsRaw value) const override {
        if (name == m_refused) return tl::make_unexpected(std::string("out of memory"));
        return JsonHost::set_field(object, name, value);
    }
    void free(element::JsRaw value) const override {
        freed.insert(value.a);
        JsonHost::free(value);
    }
    mutable std::multiset<uint64_t> freed;

private:
    std::string m_refused;
};

TEST(GeometryToJs, AHostFailurePassesItsErrorOnAndReleasesWhatWasBuilt) {
    for (const char* refused : {"origin", "size", "x", "height"}) {
        RefusingHost host(refused);
        auto made =
            element::value::to_js(Bounds<Points>{{Points(1), Points(2)}, {Points(3), Points(4)}}, host);
        ASSERT_FALSE(made) << refused;
        EXPECT_EQ(made.error(), "out of memory");
        EXPECT_FALSE(host.freed.empty()) << refused;
    }
}

}  // namespace
}  // namespace kiv_core::geometry
