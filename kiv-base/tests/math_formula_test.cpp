// Formulas recorded on the painter: canvas sizes in both styles, what the operations draw (glyph
// outlines, rules at least a point thick, stroked paths), which colours follow the element and
// which are fixed, and what gives nothing.
#include "kiv-base/text_view/math/face.h"
#include "kiv-base/text_view/math/formula.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/color/color.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace kiv_base::text_view::math {
namespace {

namespace op = kiv_core::canvas::op;

template <typename Op>
std::vector<Op> formula_ops(const Drawn& d) {
    std::vector<Op> out;
    for (const auto& o : d.painter.drawing.ops)
        if (const Op* found = std::get_if<Op>(&o)) out.push_back(*found);
    return out;
}

TEST(MathFormula, CanvasSizeInBothStyles) {
    const std::optional<Formula> x = lay_out("x", false);
    ASSERT_TRUE(x);
    const Drawn inline_x = draw(*x, false, 15);
    EXPECT_FLOAT_EQ(inline_x.width, float(15 * x->width));
    EXPECT_FLOAT_EQ(inline_x.height, float(30 * (std::max(x->height - 0.25, x->depth + 0.25) + 0.05)));
    const Drawn display_x = draw(*x, true, 16.5f);
    EXPECT_FLOAT_EQ(display_x.height, float(16.5 * (x->height + x->depth + 0.1)));
    // An empty formula keeps a line's height.
    const std::optional<Formula> empty = lay_out("", false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 0);
    EXPECT_FLOAT_EQ(draw(*empty, false, 20).height, 0.6f * 20);
    EXPECT_FLOAT_EQ(draw(*empty, true, 20).height, 0.1f * 20);
    EXPECT_FLOAT_EQ(draw(*empty, true, 20).width, 0);
    EXPECT_TRUE(draw(*empty, true, 20).painter.drawing.ops.empty());
}

TEST(MathFormula, GlyphsAreFilledOutlines) {
    const std::optional<Formula> f = lay_out("x", false);
    ASSERT_TRUE(f);
    const Drawn d = draw(*f, false, 15);
    EXPECT_EQ(formula_ops<op::BeginPath>(d).size(), 1u);
    EXPECT_EQ(formula_ops<op::Fill>(d).size(), 1u);
    const auto path = formula_ops<op::Path>(d);
    ASSERT_GT(path.size(), 4u);
    // The outline lies within the canvas.
    for (const op::Path& p : path) {
        if (const auto* m = std::get_if<kiv_core::canvas::path::MoveTo>(&p.segment)) {
            EXPECT_GE(m->x.value, -0.5f);
            EXPECT_LE(m->x.value, d.width + 0.5f);
            EXPECT_GE(m->y.value, -0.5f);
            EXPECT_LE(m->y.value, d.height + 0.5f);
        }
    }
}

TEST(MathFormula, RulesAndStrokesAreAtLeastAPoint) {
    const struct {
        float size;
        float bar;
    } bars[] = {{15, 1.0f}, {30, 1.2f}, {50, 2.0f}};
    const std::optional<Formula> frac = lay_out("\\frac{a}{b}", true);
    ASSERT_TRUE(frac);
    for (const auto& b : bars) {
        const auto rects = formula_ops<op::FillRect>(draw(*frac, true, b.size));
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_NEAR(rects[0].h.value, std::max(b.size * float(face::params().rule), 1.0f), 1e-4) << b.size;
    }
    // A brace taller than the fonts' largest is a stroked path, 1 point wide at 15, 1.2 at 30.
    std::string tall = "\\left\\{ \\begin{matrix}";
    for (int i = 0; i < 12; ++i) tall += "1 \\\\ ";
    tall += "\\end{matrix} \\right.";
    const std::optional<Formula> brace = lay_out(tall, false);
    ASSERT_TRUE(brace);
    for (const auto& [size, width] : {std::pair{15.0f, 1.0f}, std::pair{30.0f, 1.2f}}) {
        const Drawn d = draw(*brace, false, size);
        const auto widths = formula_ops<op::LineWidth>(d);
        ASSERT_EQ(widths.size(), 1u);
        EXPECT_FLOAT_EQ(widths[0].width.value, width);
        EXPECT_EQ(formula_ops<op::Stroke>(d).size(), 1u);
    }
}

TEST(MathFormula, ColourCommandsAreFixedTheRestFollowsTheElement) {
    const std::optional<Formula> f = lay_out("a + \\textcolor{red}{b}", false);
    ASSERT_TRUE(f);
    const Drawn d = draw(*f, false, 15);
    // The default colour is a placeholder the element's fill resolves; red is set as a colour.
    size_t placeholders = 0;
    for (const auto& [index, paint] : d.painter.drawing.paints)
        if (std::holds_alternative<kiv_core::canvas::view_paint::FillStyle>(paint)) ++placeholders;
    EXPECT_EQ(placeholders, 2u);  // a and +
    const auto fixed = formula_ops<op::FillStyle>(d);
    size_t reds = 0;
    for (const op::FillStyle& s : fixed) {
        if (const auto* c = std::get_if<kiv_core::canvas::Paint::Color>(&s.paint.kind)) {
            const auto rgba = kiv_core::color::Rgba::from(c->color);
            if (rgba.r > 0.99f && rgba.g < 0.01f && rgba.b < 0.01f) ++reds;
        }
    }
    EXPECT_EQ(reds, 1u);
}

TEST(MathFormula, AGlyphTheFontsLackLeavesAGap) {
    // A character no math font maps, then a rule: the glyph is skipped, the rule still draws.
    Formula f;
    f.width = 2;
    f.height = 0.7;
    kiv_tex::Item missing;
    missing.kind = kiv_tex::Item::Kind::Glyph;
    missing.font = kiv_tex::FontId::MainRegular;
    missing.ch = U'\U0001F600';
    missing.y = 0.7;
    kiv_tex::Item rule;
    rule.kind = kiv_tex::Item::Kind::Rect;
    rule.x = 1;
    rule.width = 1;
    rule.height = 0.5;
    f.items = {missing, rule};
    const Drawn d = draw(f, true, 20);
    EXPECT_TRUE(formula_ops<op::BeginPath>(d).empty());
    EXPECT_TRUE(formula_ops<op::Fill>(d).empty());
    const auto rects = formula_ops<op::FillRect>(d);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].x.value, 20);
    EXPECT_FLOAT_EQ(rects[0].w.value, 20);
    EXPECT_FLOAT_EQ(rects[0].h.value, 10);
    EXPECT_FLOAT_EQ(d.width, 40);
}

TEST(MathFormula, WhatDoesNotLayOutGivesNothing) {
    for (const char* tex : {"\\frac{", "\\unknown", "x^", "\\left( x", "\\begin{matrix} a"})
        EXPECT_FALSE(formula(tex, true, 16.5f).has_value()) << tex;
    EXPECT_TRUE(formula("\\frac{1}{2}", true, 16.5f).has_value());
    EXPECT_TRUE(formula("x", false, 15).has_value());
}

}  // namespace
}  // namespace kiv_base::text_view::math
