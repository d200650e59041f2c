#include "kiv-platform-macos/text/font_cache.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/text/engine.h"
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kiv_platform_macos::text;
using kiv_test::style;

namespace {

constexpr std::string_view TARGET = "kiv_platform_macos::text";

std::vector<uint8_t> dejavu_bytes() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(WeightClass, BucketsWeightsAtTheFiftiesBetweenHundreds) {
    struct Case {
        uint16_t weight;
        WeightClass expected;
    };
    for (Case c : {Case{1, WeightClass::UltraLight},
                   {149, WeightClass::UltraLight},
                   {150, WeightClass::Thin},
                   {250, WeightClass::Light},
                   {400, WeightClass::Regular},
                   {449, WeightClass::Regular},
                   {450, WeightClass::Medium},
                   {550, WeightClass::Semibold},
                   {649, WeightClass::Semibold},
                   {650, WeightClass::Bold},
                   {749, WeightClass::Bold},
                   {750, WeightClass::Heavy},
                   {849, WeightClass::Heavy},
                   {850, WeightClass::Black},
                   {1000, WeightClass::Black}})
        EXPECT_EQ(weight_class(c.weight), c.expected) << c.weight;
}

TEST(VariantFeatures, FollowTheBitOrder) {
    auto features = variant_features(8 | 16);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].tag, kiv_host::text::feature_tag("tnum"));
    EXPECT_EQ(features[1].tag, kiv_host::text::feature_tag("pnum"));
    EXPECT_EQ(variant_features(1 | 2 | 4).size(), 3u);
    EXPECT_EQ(variant_features(1)[0].tag, kiv_host::text::feature_tag("smcp"));
    EXPECT_TRUE(variant_features(0).empty());
}

TEST(MakeFont, AMissingFamilyFollowedBySystemUiGivesTheSystemFontWithoutWarning) {
    kiv_core::log::Capture capture;
    auto font = make_font(style(14, "No Such Family, system-ui"));
    EXPECT_EQ(font->family_name(), "DejaVu Sans");
    EXPECT_TRUE(font->cascade().empty());
    EXPECT_DOUBLE_EQ(font->size(), 14);
    EXPECT_TRUE(capture.messages(TARGET).empty());
}

TEST(MakeFont, LaterAvailableFamiliesBecomeTheCascade) {
    auto font = make_font(style(12, "DejaVu Serif, Nope, DejaVu Sans Mono"));
    EXPECT_EQ(font->family_name(), "DejaVu Serif");
    ASSERT_EQ(font->cascade().size(), 1u);
    EXPECT_EQ(font->cascade()[0]->family(), "DejaVu Sans Mono");
}

TEST(MakeFont, AQuotedSerifNamesAFamilyAndFallsBackWithAWarning) {
    kiv_core::log::Capture capture;
    auto font = make_font(style(14, "'serif'"));
    EXPECT_EQ(font->family_name(), "DejaVu Sans");
    EXPECT_EQ(capture.messages(TARGET),
              std::vector<std::string>{"font family `'serif'` is not available; using the system font"});
    EXPECT_EQ(make_font(style(14, "serif"))->family_name(), "DejaVu Serif");
    EXPECT_EQ(make_font(style(14, "ui-monospace"))->family_name(), "DejaVu Sans Mono");
}

TEST(MakeFont, ASubstitutedFamilyIsNotAvailable) {
    kiv_core::log::Capture capture;
    EXPECT_EQ(make_font(style(14, "Helvetica Neue"))->family_name(), "DejaVu Sans");
    EXPECT_EQ(capture.messages(TARGET).size(), 1u);
}

TEST(MakeFont, WeightAndItalicPickTheFace) {
    auto s = style(14, "DejaVu Sans");
    s.font_weight = 650;
    EXPECT_EQ(make_font(s)->face()->weight(), 700);
    s.font_weight = 649;  // semibold: the closest DejaVu face is the bold one as well
    EXPECT_EQ(make_font(s)->face()->weight(), 700);
    s.font_weight = 400;
    s.italic = true;
    EXPECT_TRUE(make_font(s)->face()->italic());
    auto cjk = style(14, "Noto Sans CJK SC");
    cjk.italic = true;
    auto upright = make_font(cjk);
    EXPECT_FALSE(upright->face()->italic());
    EXPECT_EQ(upright->family_name(), "Noto Sans CJK SC");
}

TEST(MakeFont, VariantBitsBecomeFeatures) {
    auto s = style();
    s.variant = 8 | 16;
    auto features = make_font(s)->features();
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].tag, kiv_host::text::feature_tag("tnum"));
}

TEST(FontCache, HitsReturnTheSameFontAndThe65thKeyStartsOver) {
    FontCache cache;
    auto first = cache.get(style(10));
    EXPECT_EQ(cache.get(style(10)), first);
    for (int i = 1; i < 64; ++i) cache.get(style(10 + float(i)));
    EXPECT_EQ(cache.size(), 64u);
    cache.get(style(100));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.get(style(10)), first);
}

TEST(FontCache, OnlyTheFontKeyMatters) {
    FontCache cache;
    auto a = style();
    auto b = style();
    b.underline = true;
    b.letter_spacing = 3;
    EXPECT_EQ(cache.get(a), cache.get(b));
    b.italic = true;
    EXPECT_NE(cache.get(a), cache.get(b));
}

TEST(RegisterFont, SameBytesTwiceSucceedAndEmptyTheFontCache) {
    CoreTextEngine engine;
    engine.font_cache().get(style());
    auto bytes = dejavu_bytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(engine.register_font(bytes).has_value());
    EXPECT_EQ(engine.font_cache().size(), 0u);
    engine.font_cache().get(style());
    EXPECT_TRUE(engine.register_font(bytes).has_value());
    EXPECT_EQ(engine.font_cache().size(), 0u);
}

TEST(RegisterFont, ARegisteredFamilyIsFoundByLaterTexts) {
    // DejaVu Sans Mono renamed in its naming table to a family no installed font has.
    auto bytes = dejavu_bytes();
    for (bool wide : {false, true}) {
        std::string from, to;
        for (char c : std::string_view("DejaVu Sans Mono")) {
            if (wide) from.push_back('\0');
            from.push_back(c);
        }
        for (char c : std::string_view("Kivregistered Mo")) {
            if (wide) to.push_back('\0');
            to.push_back(c);
        }
        for (size_t i = 0; i + from.size() <= bytes.size(); ++i)
            if (std::equal(from.begin(), from.end(), bytes.begin() + i))
                std::copy(to.begin(), to.end(), bytes.begin() + i);
    }
    CoreTextEngine engine;
    kiv_core::log::Capture capture;
    EXPECT_EQ(engine.font_cache().get(style(14, "Kivregistered Mo"))->family_name(), "DejaVu Sans");
    ASSERT_TRUE(engine.register_font(bytes).has_value());
    auto font = engine.font_cache().get(style(14, "Kivregistered Mo"));
    EXPECT_EQ(font->family_name(), "Kivregistered Mo");
    EXPECT_TRUE(font->face()->path().empty());  // served from memory, never from a file
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "kiv-fonts"));
}

TEST(RegisterFont, DataThatIsNoFontFailsWithAMessageAndStillEmptiesTheCache) {
    CoreTextEngine engine;
    engine.font_cache().get(style());
    std::vector<uint8_t> junk(64, 0x41);
    auto result = engine.register_font(junk);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(engine.font_cache().size(), 0u);
}
