// The CSS font shorthand of canvas fonts and the compositing keywords, as tables.

#include "kiv-core/canvas/composite.h"
#include "kiv-core/canvas/font.h"
#include "kiv-core/style/font.h"
#include "kiv-core/text/attributed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace cv = kiv_core::canvas;
namespace fv = kiv_core::style::font_variant;

cv::CanvasFont font(float size, uint16_t weight, std::optional<std::string> family, uint8_t variant = 0, uint8_t italic = 0) {
    cv::CanvasFont f;
    f.size = size;
    f.weight = weight;
    f.family = std::move(family);
    f.variant = variant;
    f.style = italic;
    return f;
}

TEST(CanvasFont, ParsesTheShorthand) {
    struct Case {
        const char* text;
        std::optional<cv::CanvasFont> want;
    };
    const Case cases[] = {
        {"10px sans-serif", font(10, 400, std::nullopt)},
        {"bold italic 12pt \"Helvetica Neue\", Arial", font(16, 700, "Helvetica Neue", 0, 1)},
        {"1.5rem/2 Menlo", font(24, 400, "Menlo")},
        {"2em Menlo", font(32, 400, "Menlo")},
        {"12px / 2 Menlo", font(12, 400, "/ 2 Menlo")},
        {"+600 small-caps 14px system-ui", font(14, 600, std::nullopt, fv::SMALL_CAPS)},
        {"lighter bold 12px A", font(12, 700, "A")},
        {"bold lighter 12px A", font(12, 300, "A")},
        {"oblique tabular-nums condensed 9px 'Fira Code'", font(9, 400, "Fira Code", fv::TABULAR_NUMS, 1)},
        {"  \t8px   ui-sans-serif  ", font(8, 400, std::nullopt)},
        {"\xC2\xA0" "8px -apple-system", font(8, 400, std::nullopt)},
        {"0px A", std::nullopt},
        {"12px", std::nullopt},
        {"12px ,Arial", std::nullopt},
        {"12px \"\"", std::nullopt},
        {"50% A", std::nullopt},
        {"heavy 12px A", std::nullopt},
        {"1001 12px A", std::nullopt},
        {"0 12px A", std::nullopt},
        {"- 12px A", std::nullopt},
        {"Bold 12px A", std::nullopt},
        {"bold", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cv::CanvasFont::parse(c.text), c.want) << c.text;
}

TEST(CanvasFont, TheTextStyleCarriesSizeWeightSlantAndVariant) {
    const auto style = font(16, 700, "Menlo", fv::TABULAR_NUMS, 1).text_style();
    EXPECT_EQ(style.font_size, 16);
    EXPECT_EQ(style.font_weight, 700);
    EXPECT_TRUE(style.italic);
    EXPECT_EQ(style.variant, fv::TABULAR_NUMS);
    EXPECT_FALSE(font(10, 400, std::nullopt).text_style().italic);
}

TEST(Composite, ExactKeywordsOnly) {
    struct Case {
        const char* text;
        std::optional<cv::Composite> want;
    };
    const Case cases[] = {
        {"source-over", cv::Composite::SourceOver},  {"luminosity", cv::Composite::Luminosity},
        {"destination-atop", cv::Composite::DestinationAtop}, {"xor", cv::Composite::Xor},
        {"soft-light", cv::Composite::SoftLight},     {"Source-over", std::nullopt},
        {" source-over", std::nullopt},               {"source-over ", std::nullopt},
        {"normal", std::nullopt},                     {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cv::parse_composite(c.text), c.want) << c.text;
    // Every keyword names its own code.
    for (int i = 0; i < cv::COMPOSITE_COUNT; ++i)
        EXPECT_EQ(cv::parse_composite(cv::COMPOSITE_KEYWORDS[i]), static_cast<cv::Composite>(i)) << i;
}

}  // namespace
