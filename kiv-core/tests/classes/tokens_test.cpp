#include "kiv-core/classes/theme.h"

#include <gtest/gtest.h>

namespace kiv_core::classes {
namespace {

ClassTokens tokens() {
    ClassTokens t;
    t.colors.emplace("brand", TokenColor{Color(0x3366FFFF), Color(0x112233FF)});
    t.colors.emplace("ink", TokenColor{Color(0x000000FF), Color(0x000000FF)});
    t.numbers.emplace("gap", 12.0f);
    t.numbers.emplace("muted", 3.0f);
    t.fonts.emplace("heading", std::make_shared<const std::string>("Inter Display"));
    t.fonts.emplace("flex", std::make_shared<const std::string>("Flex Sans"));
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
    b.colors.emplace("extra", TokenColor{});
    EXPECT_FALSE(ClassTokens::same_names(a, b));
    ClassTokens c = tokens();
    c.numbers["gap"] = 13;
    EXPECT_TRUE(ClassTokens::same_names(a, c));
    EXPECT_FALSE(ClassTokens::same_values(a, c));
}

}  // namespace
}  // namespace kiv_core::classes
