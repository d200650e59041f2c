#include "kiv-core/element/tokens.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/classes/theme.h"

#include <gtest/gtest.h>

namespace kiv_core::classes {
namespace {

element::style::AdaptiveColor adaptive(uint32_t light, uint32_t dark) {
    return {color::Hsla::from(Color(light)), color::Hsla::from(Color(dark))};
}

ClassTokens tokens() {
    ClassTokens t;
    t.colors.emplace("brand", adaptive(0x3366FFFF, 0x112233FF));
    t.colors.emplace("ink", adaptive(0x000000FF, 0x000000FF));
    t.numbers.emplace("gap", 12.0f);
    t.numbers.emplace("muted", 3.0f);
    t.fonts.emplace("heading", element::SharedString("Inter Display"));
    t.fonts.emplace("flex", element::SharedString("Flex Sans"));
    return t;
}

TEST(ClassTokens, SubstitutionForms) {
    ClassTokens t = tokens();
    EXPECT_EQ(ClassTokens::substitute(t, "bg-(--brand)", false), "bg-[#3366ffff]");
    EXPECT_EQ(ClassTokens::substitute(t, "bg-(--brand)", true), "bg-[#112233ff]");
    EXPECT_EQ(ClassTokens::substitute(t, "p-(--gap)", false), "p-[12px]");
    EXPECT_EQ(ClassTokens::substitute(t, "text-(--muted)", false), "text-[3px]");
    EXPECT_EQ(ClassTokens::substitute(t, "grow-(number:--muted)", false), "grow-[number:3]");
    EXPECT_EQ(ClassTokens::substitute(t, "text-(--missing)", false), std::nullopt);
    EXPECT_EQ(ClassTokens::substitute(t, "p-(--gap", false), std::nullopt);
    EXPECT_EQ(ClassTokens::substitute(t, "p-(gap)", false), std::nullopt);
    EXPECT_EQ(ClassTokens::substitute(t, "font-(--heading)", false), std::nullopt);
    EXPECT_EQ(ClassTokens::substitute(t, "font-(family-name:--heading)", false),
              "font-[family-name:Inter_Display]");
    EXPECT_EQ(ClassTokens::substitute(t, "heading", false), "font-[family-name:Inter_Display]");
    EXPECT_EQ(ClassTokens::substitute(t, "bg-brand/50", false), "bg-[color:#3366ffff]/50");
    EXPECT_EQ(ClassTokens::substitute(t, "border-t-brand", false), "border-t-[color:#3366ffff]");
    EXPECT_EQ(ClassTokens::substitute(t, "p-gap", false), std::nullopt);
    EXPECT_EQ(ClassTokens::substitute(t, "-brand", false), std::nullopt);
}

TEST(ClassTokens, SameNamesNeedsEveryMapToAgree) {
    ClassTokens a = tokens();
    ClassTokens b = tokens();
    EXPECT_TRUE(ClassTokens::same_names(a, b));
    b.colors.emplace("extra", element::style::AdaptiveColor{});
    EXPECT_FALSE(ClassTokens::same_names(a, b));
    ClassTokens c = tokens();
    c.numbers["gap"] = 13;
    EXPECT_TRUE(ClassTokens::same_names(a, c));
    EXPECT_FALSE(ClassTokens::same_values(a, c));
}

TEST(ClassTokens, NewCopiesEveryTokenOfAnApplicationSet) {
    element::tokens::Tokens app;
    const auto brand = element::style::AdaptiveColor::rgb(0x3366FF, 0x112233);
    app.set_color("brand", brand);
    app.set_number("gap", 12.0f);
    app.set_font("heading", "Inter Display");
    ClassTokens t = ClassTokens::new_(app);
    ASSERT_EQ(t.colors.size(), 1u);
    EXPECT_EQ(t.colors.at("brand"), brand);
    EXPECT_EQ(t.numbers.at("gap"), 12.0f);
    // The family text is shared with the application's set, not copied.
    EXPECT_EQ(t.fonts.at("heading").view().data(), app.font("heading")->view().data());
    EXPECT_EQ(ClassTokens::substitute(t, "bg-(--brand)", true), "bg-[#112233ff]");
    EXPECT_EQ(ClassTokens::substitute(t, "heading", false), "font-[family-name:Inter_Display]");
}

TEST(ClassTokens, AnAdaptiveTokenSubstitutesEachAppearancesColour) {
    ClassTokens t;
    t.colors.emplace("fg", element::style::AdaptiveColor::rgb(0x000000, 0xFFFFFF).opacity(0.5f));
    EXPECT_EQ(ClassTokens::substitute(t, "text-fg", false), "text-[color:#00000080]");
    EXPECT_EQ(ClassTokens::substitute(t, "text-fg", true), "text-[color:#ffffff80]");
}

TEST(ClassEngine, TokensFromAnApplicationSetReachClassStrings) {
    ClassEngine engine;
    element::tokens::Tokens app;
    app.set_number("gap", 12.0f);
    EXPECT_TRUE(engine.set_tokens(app).changed);
    EXPECT_FALSE(engine.set_tokens(app).changed);
    auto list = engine.get("p-(--gap)").list;
    EXPECT_TRUE(list->unknown.empty());
    EXPECT_NE(list->deps & dep::TOKENS, 0);
}

}  // namespace
}  // namespace kiv_core::classes
