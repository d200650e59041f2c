// The terminal's rows without a stage: palette resolution, inverse colours, the font string and
// the segmentation of lines into text elements on the cell grid.

#include "kiv-base/term/row.h"
#include "kiv-base/term/segments.h"
#include "kiv-base/term/term.h"
#include "kiv-base/theme/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_base::term::row {
namespace {

using emulator::TerminalColor;
using segments::Segment;

kiv_core::color::Hsla term_row_rgb(uint32_t hex) {
    return kiv_core::color::Hsla::from(kiv_core::color::Rgba{float(hex >> 16) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f,
                                                             float(hex & 0xFF) / 255.0f, 1.0f});
}

TEST(TermRowColors, PaletteCubeAndGreyRamp) {
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0, 0x000000},  {1, 0xcd3131},  {7, 0xe5e5e5},  {8, 0x666666},  {15, 0xffffff}, {16, 0x000000},
        {21, 0x0000ff}, {196, 0xff0000}, {231, 0xffffff}, {232, 0x080808}, {244, 0x808080}, {255, 0xeeeeee},
    };
    for (const auto& [index, hex] : cases) EXPECT_EQ(color(TerminalColor::indexed(index)), term_row_rgb(hex)) << int(index);
    EXPECT_EQ(color(TerminalColor::rgb(0x12, 0x34, 0x56)), term_row_rgb(0x123456));
}

TEST(TermRowColors, InverseSwapsAndFallsBackOnTheTheme) {
    theme::Theme theme;
    theme.background = AdaptiveColor::same(term_row_rgb(0xfafafa));
    theme.foreground = AdaptiveColor::same(term_row_rgb(0x111111));
    TerminalStyle plain;
    EXPECT_EQ(colors(plain, theme), std::make_pair(std::optional<AdaptiveColor>(), std::optional<AdaptiveColor>()));
    TerminalStyle inverse;
    inverse.inverse = true;
    EXPECT_EQ(colors(inverse, theme), std::make_pair(std::optional<AdaptiveColor>(theme.background),
                                                     std::optional<AdaptiveColor>(theme.foreground)));
    TerminalStyle red_on_blue;
    red_on_blue.fg = TerminalColor::indexed(1);
    red_on_blue.bg = TerminalColor::indexed(4);
    const auto red = AdaptiveColor::same(term_row_rgb(0xcd3131));
    const auto blue = AdaptiveColor::same(term_row_rgb(0x2472c8));
    EXPECT_EQ(colors(red_on_blue, theme), std::make_pair(std::optional(red), std::optional(blue)));
    red_on_blue.inverse = true;
    EXPECT_EQ(colors(red_on_blue, theme), std::make_pair(std::optional(blue), std::optional(red)));
}

TEST(TermRowFont, FamilyAndCssString) {
    theme::Theme theme;
    EXPECT_EQ(font_family(std::nullopt, theme), "monospace");
    theme.font_mono = kiv_core::element::SharedString("Fira Mono");
    EXPECT_EQ(font_family(std::nullopt, theme), "Fira Mono");
    EXPECT_EQ(font_family(std::string("Hack"), theme), "Hack");
    const std::tuple<const char*, float, const char*> cases[] = {
        {"Fira Code", 13, "13px \"Fira Code\""},
        {"monospace", 13.5f, "13.5px monospace"},
        {"ui-monospace", 12, "12px ui-monospace"},
        {"\"Quoted\" Mono", 14, "14px \"Quoted Mono\""},
        {"Monospace", 13, "13px \"Monospace\""},
    };
    for (const auto& [family, size, css] : cases) EXPECT_EQ(font_css(family, size), css) << family;
}

// A font that draws every wide piece at `wide` times the advance.
segments::Measure term_row_font(float advance, float wide) {
    return [advance, wide](std::string_view, std::string_view) { return advance * wide; };
}

TEST(TermRowSegments, NarrowAndWidePiecesOnTheGrid) {
    const float adv = 8;
    const auto measure = term_row_font(adv, 1.8f);
    TerminalStyle bold;
    bold.bold = true;
    // Plain text: one narrow segment at 0.
    auto s = segments::segments({{"ab", {}}}, adv, "f", measure);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], (Segment{{{"ab", {}}}, 0, 0}));
    // Two CJK characters after "ab" share one wide segment, centred: spacing 0.2 × advance.
    s = segments::segments({{"ab\xe4\xb8\xad\xe6\x96\x87", {}}, {"c", bold}}, adv, "f", measure);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].runs, (std::vector<emulator::TerminalRun>{{"\xe4\xb8\xad\xe6\x96\x87", {}}}));
    EXPECT_NEAR(s[1].spacing, 0.2f * adv, 1e-4);
    EXPECT_NEAR(s[1].x, 2 * adv + 0.1f * adv, 1e-4);
    EXPECT_EQ(s[2].x, 6 * adv);
    EXPECT_EQ(s[2].runs[0].style, bold);
    // Runs of different styles in one segment stay separate runs.
    s = segments::segments({{"a", {}}, {"b", bold}}, adv, "f", measure);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].runs.size(), 2u);
    // A combining mark stays with its base; a run starting with one keeps it as its own piece.
    s = segments::segments({{"e\xcc\x81x", {}}, {"\xcc\x81y", bold}}, adv, "f", measure);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].runs[0].text, "e\xcc\x81x");
    EXPECT_EQ(s[0].runs[1].text, "\xcc\x81y");
}

TEST(TermRowSegments, AJoinerEndsItsSegment) {
    const float adv = 8;
    const auto measure = term_row_font(adv, 2);
    // 👩 ZWJ 💻: the emoji ending in the joiner closes its segment.
    const auto s = segments::segments({{"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", {}}}, adv, "f", measure);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].x, 0);
    EXPECT_EQ(s[1].x, 2 * adv);
    EXPECT_EQ(s[0].spacing, 0);
    // Wide pieces of different measured widths part too.
    int calls = 0;
    const segments::Measure varying = [&](std::string_view, std::string_view) { return adv * (++calls == 1 ? 2.0f : 1.5f); };
    EXPECT_EQ(segments::segments({{"\xe4\xb8\xad\xe6\x96\x87", {}}}, adv, "f", varying).size(), 2u);
}

}  // namespace
}  // namespace kiv_base::term::row
