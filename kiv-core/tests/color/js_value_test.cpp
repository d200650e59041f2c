#include "kiv-core/color/js_value.h"

#include <gtest/gtest.h>

#include "kiv-core/element/json_host.h"

namespace kiv_core::color {
namespace {

using element::Json;
using element::JsonHost;
using element::value::from_js;
using PackedColor = ::kiv_core::style::Color;

struct Js {
    JsonHost host;
    element::JsIn in(const char* json) { return element::JsIn{host, host.value(Json::parse(json))}; }
};

TEST(ColorFromJs, OnlyColourTextsAreColours) {
    Js js;
    EXPECT_EQ(from_js<PackedColor>(js.in(R"("red")")).value(), PackedColor::rgba(255, 0, 0, 255));
    EXPECT_EQ(from_js<PackedColor>(js.in(R"("#00ff0080")")).value(), PackedColor::rgba(0, 255, 0, 128));
    EXPECT_EQ(from_js<PackedColor>(js.in("255")).error().message(), "expected a color, got 255");
    EXPECT_EQ(from_js<PackedColor>(js.in(R"("reddish")")).error().message(),
              R"(expected a color, got "reddish")");
    EXPECT_FALSE(from_js<PackedColor>(js.in(R"({"r":1})")));
    EXPECT_FALSE(from_js<PackedColor>(js.in("[255,0,0]")));
}

TEST(ColorFromJs, HslaGoesThroughThePackedColour) {
    Js js;
    Hsla red = from_js<Hsla>(js.in(R"("red")")).value();
    EXPECT_EQ(red, Hsla::from(PackedColor::rgba(255, 0, 0, 255)));
    EXPECT_EQ(from_js<Hsla>(js.in("true")).error().message(), "expected a color, got true");
}

TEST(ColorFromJs, ListsNameTheFirstBadElement) {
    Js js;
    auto ok = from_js<std::vector<PackedColor>>(js.in(R"(["red", "#0000ff"])"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, (std::vector<PackedColor>{PackedColor::rgba(255, 0, 0, 255),
                                             PackedColor::rgba(0, 0, 255, 255)}));
    EXPECT_EQ(from_js<std::vector<PackedColor>>(js.in(R"(["red", 5, "x"])")).error().message(),
              "[1]: expected a color, got 5");
    EXPECT_EQ(from_js<std::vector<PackedColor>>(js.in(R"("red")")).error().message(),
              R"(expected an array, got "red")");
}

TEST(HslaToJs, IsAlwaysEightLowerCaseDigits) {
    JsonHost host;
    auto text = [&](Hsla c) {
        auto made = element::value::to_js(c, host);
        EXPECT_TRUE(made);
        return *host.to_json(made->raw());
    };
    EXPECT_EQ(text(Hsla{0, 1, 0.5f, 1}), Json("#ff0000ff"));
    EXPECT_EQ(text(Hsla{0, 1, 0.5f, 0.5f}), Json("#ff000080"));
    EXPECT_EQ(text(Hsla{0, 0, 1, 0}), Json("#ffffff00"));
}

}  // namespace
}  // namespace kiv_core::color
