#include "kiv-core/style/font_families.h"

#include <gtest/gtest.h>

using kiv_core::style::FamilyName;
using kiv_core::style::font_families;
using Kind = FamilyName::Kind;

TEST(FontFamilies, SplitsTrimsAndClassifiesGenericKeywords) {
    auto names = font_families(" Inter ,system-ui, ui-serif,monospace , ui-rounded,-apple-system");
    std::vector<FamilyName> expected{{Kind::Named, "Inter"}, {Kind::System, ""},  {Kind::Serif, ""},
                                     {Kind::Monospace, ""},  {Kind::Rounded, ""}, {Kind::System, ""}};
    EXPECT_EQ(names, expected);
}

TEST(FontFamilies, AQuotedNameAlwaysNamesAFamily) {
    auto names = font_families("'serif', \"Helvetica, Neue\" , sans-serif");
    std::vector<FamilyName> expected{
        {Kind::Named, "serif"}, {Kind::Named, "Helvetica, Neue"}, {Kind::System, ""}};
    EXPECT_EQ(names, expected);
}

TEST(FontFamilies, SkipsEmptyNames) {
    EXPECT_EQ(font_families(" , ,Menlo,,"), (std::vector<FamilyName>{{Kind::Named, "Menlo"}}));
    EXPECT_TRUE(font_families("").empty());
}
