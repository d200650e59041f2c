#include "kiv-core/element/tokens.h"

#include <gtest/gtest.h>

namespace kiv_core::element::tokens {
namespace {

const AdaptiveColor kRed = AdaptiveColor::rgb(0xff0000, 0x800000);
const AdaptiveColor kBlue = AdaptiveColor::rgb(0x0000ff, 0x000080);

TEST(TokensTest, GetPrefersColourOverNumberWhileNumberStillReadsTheNumber) {
    Tokens t;
    t.set_number("accent", 4.0f);
    t.set_color("accent", kRed);
    t.set_font("accent", "Inter");
    auto got = t.get("accent");
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->index(), 0u);
    EXPECT_EQ(std::get<0>(*got), kRed);
    EXPECT_EQ(t.number("accent"), 4.0f);
    ASSERT_NE(t.font("accent"), nullptr);
    EXPECT_EQ(t.font("accent")->view(), "Inter");
}

TEST(TokensTest, GetFallsFromNumbersToFontsAndAFontResultSharesTheStoredText) {
    Tokens t;
    t.set_number("radius", 6.5f);
    t.set_font("body", std::string("Source Serif"));
    auto number = t.get("radius");
    ASSERT_TRUE(number && number->index() == 1u);
    EXPECT_EQ(std::get<1>(*number), 6.5f);
    auto font = t.get("body");
    ASSERT_TRUE(font && font->index() == 2u);
    const SharedString& stored = *t.font("body");
    EXPECT_EQ(std::get<2>(*font).data(), stored.data());
    EXPECT_FALSE(stored.is_static());
}

TEST(TokensTest, UnknownNamesYieldNothingAndNamesCompareByteForByte) {
    Tokens t;
    t.set_color("Primary", kRed);
    EXPECT_FALSE(t.get("primary").has_value());
    EXPECT_FALSE(t.color("primary").has_value());
    EXPECT_FALSE(t.number("Primary").has_value());
    EXPECT_EQ(t.font("Primary"), nullptr);
    EXPECT_FALSE(t.get("").has_value());
}

TEST(TokensTest, SettingTwiceKeepsTheLastValueInEveryMap) {
    Tokens t;
    t.set_color("c", kRed);
    t.set_color("c", kBlue);
    t.set_number("n", 1.0f);
    t.set_number("n", 2.0f);
    t.set_font("f", "A");
    t.set_font("f", "B");
    EXPECT_EQ(t.color("c"), kBlue);
    EXPECT_EQ(t.number("n"), 2.0f);
    EXPECT_EQ(t.font("f")->view(), "B");
    EXPECT_EQ(t.colors().size(), 1u);
    EXPECT_EQ(t.numbers().size(), 1u);
    EXPECT_EQ(t.fonts().size(), 1u);
}

TEST(TokensTest, SetFontCopiesTheTextSoTheSetOutlivesTheCaller) {
    Tokens t;
    {
        std::string family = "Fira Sans";
        t.set_font("mono", family);
        family.assign("XXXXXXXXX");
    }
    EXPECT_EQ(t.font("mono")->view(), "Fira Sans");
}

TEST(TokensTest, OverLaysEachMapIndependentlyAndLeavesBothInputsAlone) {
    Tokens base;
    base.set_color("bg", kRed);
    base.set_color("fg", kRed);
    base.set_number("gap", 4.0f);
    base.set_font("body", "Base");
    Tokens self;
    self.set_color("bg", kBlue);
    self.set_number("bg", 9.0f);  // the same name in another map overrides nothing there
    self.set_font("body", "Theme");

    Tokens merged = self.over(base);
    EXPECT_EQ(merged.color("bg"), kBlue);
    EXPECT_EQ(merged.color("fg"), kRed);
    EXPECT_EQ(merged.number("gap"), 4.0f);
    EXPECT_EQ(merged.number("bg"), 9.0f);
    EXPECT_EQ(merged.font("body")->view(), "Theme");

    EXPECT_EQ(base.color("bg"), kRed);
    EXPECT_FALSE(base.number("bg").has_value());
    EXPECT_EQ(base.font("body")->view(), "Base");
    EXPECT_FALSE(self.color("fg").has_value());
    EXPECT_FALSE(self.number("gap").has_value());
}

TEST(TokensTest, OverWithAnEmptySideCopiesTheOther) {
    Tokens full;
    full.set_color("c", kRed);
    full.set_number("n", 3.0f);
    full.set_font("f", "F");
    for (bool empty_self : {true, false}) {
        SCOPED_TRACE(empty_self ? "empty self" : "empty base");
        Tokens merged = empty_self ? Tokens().over(full) : full.over(Tokens());
        EXPECT_EQ(merged.color("c"), kRed);
        EXPECT_EQ(merged.number("n"), 3.0f);
        EXPECT_EQ(merged.font("f")->view(), "F");
        EXPECT_EQ(merged.colors().size(), 1u);
        EXPECT_EQ(merged.numbers().size(), 1u);
        EXPECT_EQ(merged.fonts().size(), 1u);
    }
}

// A stand-in reader: "ok" gives a set, "warn" the same set with two warnings, anything else an error.
ThemeTokens::Parse fake_parse() {
    return [](std::string_view text) -> tl::expected<ThemeTokens::Parsed, std::string> {
        ThemeTokens::Parsed parsed;
        parsed.tokens.set_color("bg", kBlue);
        if (text == "ok") return parsed;
        if (text == "warn") {
            parsed.warnings = {"unknown token \"x\"", "bad number"};
            return parsed;
        }
        return tl::unexpected(std::string("cannot read theme"));
    };
}

std::shared_ptr<const Tokens> base_set() {
    auto base = std::make_shared<Tokens>();
    base->set_color("bg", kRed);
    base->set_number("gap", 8.0f);
    return base;
}

TEST(ThemeTokensTest, OfAcceptsWarningsWhileCheckedRefusesThemJoined) {
    ThemeTokens theme{fake_parse(), nullptr};
    auto accepted = theme.of("warn");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->color("bg"), kBlue);
    auto refused = theme.checked("warn");
    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(refused->has_value());
    EXPECT_EQ(refused->error(), "unknown token \"x\"; bad number");
}

TEST(ThemeTokensTest, ARejectedThemeGivesNothingFromOfAndTheParseErrorFromChecked) {
    ThemeTokens theme{fake_parse(), base_set()};
    EXPECT_FALSE(theme.of("garbage").has_value());
    auto checked = theme.checked("garbage");
    ASSERT_TRUE(checked.has_value());
    ASSERT_FALSE(checked->has_value());
    EXPECT_EQ(checked->error(), "cannot read theme");
}

TEST(ThemeTokensTest, AParsedThemeIsLaidOverTheBaseWithTheThemeWinning) {
    ThemeTokens theme{fake_parse(), base_set()};
    auto of = theme.of("ok");
    ASSERT_TRUE(of.has_value());
    EXPECT_EQ(of->color("bg"), kBlue);
    EXPECT_EQ(of->number("gap"), 8.0f);
    auto checked = theme.checked("ok");
    ASSERT_TRUE(checked && checked->has_value());
    EXPECT_EQ((*checked)->color("bg"), kBlue);
    EXPECT_EQ((*checked)->number("gap"), 8.0f);
    EXPECT_EQ(theme.base->color("bg"), kRed);
}

TEST(ThemeTokensTest, WithoutAParseFunctionThereIsNoThemeSupport) {
    ThemeTokens theme{nullptr, base_set()};
    EXPECT_FALSE(theme.of("ok").has_value());
    EXPECT_FALSE(theme.checked("ok").has_value());
}

}  // namespace
}  // namespace kiv_core::element::tokens
