#include "kiv-core/classes/theme.h"

#include <gtest/gtest.h>

namespace kiv_core::classes {
namespace {

Theme::Extended read(std::string_view json) {
    auto result = Theme::from_json_lenient(json);
    EXPECT_TRUE(result.has_value()) << json;
    return result ? *result : Theme::Extended{};
}

TEST(Theme, DefaultsHoldTheBuiltInScales) {
    Theme t = Theme::default_theme();
    EXPECT_EQ(t.breakpoints.size(), 5u);
    EXPECT_EQ(t.breakpoints[1], (Breakpoint{"md", 768, true}));
    EXPECT_EQ(t.colors.size(), 3u + 26u * 11u);
    EXPECT_EQ(t.color("red-500"), Color(0xFB2C36FF));
    EXPECT_EQ(t.color("taupe-950"), Color(0x0C0A09FF));
    EXPECT_EQ(t.color("transparent"), Color(0));
    EXPECT_EQ(t.color("red"), std::nullopt);
    EXPECT_EQ(t.font_sizes.at("xs").line_height, 1.3333334f);
    EXPECT_EQ(t.font_sizes.at("lg").line_height, 1.5555556f);
    EXPECT_EQ(t.aspect.at("video"), 1.7777778f);
    EXPECT_EQ(t.shadows.at("").size(), 2u);
    EXPECT_EQ(t.shadows.at(""), t.shadows.at("sm"));
    EXPECT_EQ(t.text_shadows.at("sm").size(), 3u);
    EXPECT_FALSE(t.inset_shadows.contains(""));
    EXPECT_EQ(t.font_families.at("sans"), std::nullopt);
    EXPECT_EQ(t.spacing, 4.0f);
    EXPECT_EQ(t.rem, 16.0f);
    EXPECT_EQ(t.default_duration, 150.0f);
    EXPECT_EQ(t.tokens, nullptr);
}

TEST(Theme, EmptyObjectGivesTheDefaults) {
    auto r = read("{}");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.theme.colors, Theme::default_theme().colors);
}

TEST(Theme, NonObjectsAndBrokenJson) {
    auto array = read("[1, 2]");
    EXPECT_EQ(array.warnings, std::vector<std::string>{"the theme is not an object"});
    auto broken = Theme::from_json_lenient("{\"spacing\": ");
    ASSERT_FALSE(broken.has_value());
    EXPECT_FALSE(broken.error().message.empty());
}

TEST(Theme, ANumberBeyondTheRangeOfADoubleIsTheReadersOwnError) {
    for (const char* json : {R"({"spacing":1e999})", R"({"rem":-1e400})", R"({"fontSize":{"x":[1e999,1]}})"}) {
        tl::expected<Theme::Extended, ThemeError> result = Theme::from_json_lenient(json);
        ASSERT_FALSE(result.has_value()) << json;
        EXPECT_NE(result.error().message.find("number overflow"), std::string::npos) << result.error().message;
    }
}

TEST(Theme, EveryBadEntryWarnsOnceAndTheRestApplies) {
    auto r = read(R"({
        "spacing": 5,
        "rem": "big",
        "colors": {"brand": {"DEFAULT": "#123456", "600": "#0000ff"}, "bad": 5, "mixed": {"1": "red", "2": 3, "3": "x"}},
        "breakpoints": {"tablet": 600, "md": "wide"},
        "container": 4,
        "fontSize": {"hero": [64, 1.1], "tiny": 10, "odd": [64]},
        "fontWeight": {"zero": 0, "huge": 5000, "frac": 550.9},
        "fontFamily": {"display": "Inter", "n": 1},
        "tracking": {"x": "y"},
        "shadow": {"soft": "0 1px 2px red", "bad": "nope"},
        "ease": {"snap": [0, "x", 0.2, 1, 1], "short": [1, 2, 3]},
        "textShadow": {}
    })");
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "`rem` must be a number",
                              "color `bad` must be a CSS color",
                              "color `mixed-3` must be a CSS color",
                              "breakpoint `md` must be a number",
                              "`container` must be an object",
                              "font size `odd` must be a number",
                              "font family `n` must be a string",
                              "tracking `x` must be a number",
                              "shadow `bad` must be a CSS box-shadow",
                              "ease `short` must be [x1, y1, x2, y2]",
                              "unknown key `textShadow`",
                          }));
    const Theme& t = r.theme;
    EXPECT_EQ(t.spacing, 5.0f);
    EXPECT_EQ(t.rem, 16.0f);
    EXPECT_EQ(t.color("brand"), Color(0x123456FF));
    EXPECT_EQ(t.color("brand-600"), Color(0x0000FFFF));
    EXPECT_EQ(t.color("mixed-1"), Color(0xFF0000FF));
    EXPECT_EQ(t.color("red-500"), Color(0xFB2C36FF));
    ASSERT_EQ(t.breakpoints.front(), (Breakpoint{"tablet", 600, false}));
    EXPECT_EQ(t.breakpoints[1].name, "sm");
    EXPECT_EQ(t.breakpoint("md")->width, 768.0f);
    EXPECT_EQ(t.font_sizes.at("hero"), (FontSize{64, 1.1f}));
    EXPECT_EQ(t.font_sizes.at("tiny"), (FontSize{10, std::nullopt}));
    EXPECT_EQ(t.font_weights.at("zero"), 1);
    EXPECT_EQ(t.font_weights.at("huge"), 1000);
    EXPECT_EQ(t.font_weights.at("frac"), 550);
    EXPECT_EQ(t.font_families.at("display"), "Inter");
    EXPECT_EQ(t.shadows.at("soft").size(), 1u);
    EXPECT_EQ(t.ease.at("snap"), (Ease{0, 0.2f, 1, 1}));
    EXPECT_FALSE(t.ease.contains("short"));
}

TEST(Theme, BreakpointsSortByWidthWithNegativesFirstAndStableTies) {
    auto r = read(R"({"breakpoints": {"a": 768, "neg": -5, "sm": 2000}})");
    std::vector<std::string> names;
    for (const auto& b : r.theme.breakpoints) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"neg", "md", "a", "lg", "xl", "2xl", "sm"}));
}

}  // namespace
}  // namespace kiv_core::classes
