// Formulas as a reader sees them on the widget stage: a fraction, scripts, a radical, a limit, a
// matrix and a coloured term drawn by their canvases from the math fonts' outlines, at their own
// sizes, against a committed picture; the default colour follows the text colour around them.
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/text_view/math/formula.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::text_view::math {
namespace {

namespace builder = kiv_core::element::builder;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::SharedString;
using kiv_core::element::reactive::Signal;

struct MathStageFormula {
    const char* id;
    const char* tex;
    bool display;
};

const MathStageFormula math_stage_formulas[] = {
    {"fraction", "\\frac{a+b}{2} = \\dfrac{1}{x^2+1}", true},
    {"scripts", "x_i^2 + e^{-x^2} + a_{n+1}", false},
    {"radical", "\\sqrt{x^2+y^2} \\le \\sqrt[3]{\\frac{a}{b}}", true},
    {"limit", "\\lim_{x \\to 0} \\frac{\\sin x}{x} = \\sum_{k=1}^{n} k", true},
    {"matrix", "A = \\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", true},
    {"colour", "\\textcolor{#d02020}{\\alpha} + \\beta", false},
};

// The text colour around the coloured term, which the test changes.
using MathStageColour = std::shared_ptr<std::optional<Signal<SharedString>>>;

builder::ElNode math_stage_tree(const MathStageColour& colour) {
    *colour = Signal<SharedString>::new_(SharedString("text-[#2060d0]"));
    const Signal<SharedString> classes = **colour;
    builder::ElNode column = builder::View().app_class(SharedString("flex-col items-start gap-2")).into_element();
    for (const MathStageFormula& f : math_stage_formulas) {
        std::optional<builder::ElNode> canvas = formula(f.tex, f.display, f.display ? 16.5f : 15.0f);
        if (!canvas) continue;
        builder::ElNode row = builder::View().test_id(f.id).into_element();
        // The coloured term's other symbols take the text colour around them.
        if (std::string(f.id) == "colour")
            row = builder::View()
                      .test_id(f.id)
                      .app_class([classes] { return std::optional<SharedString>(classes.get()); })
                      .into_element();
        row.children.push_back(std::move(*canvas));
        column.children.push_back(std::move(row));
    }
    return column;
}

TEST(MathStage, FormulasDrawAtTheirSizesAndMatchTheirPicture) {
    auto colour = std::make_shared<std::optional<Signal<SharedString>>>();
    WidgetStage stage([colour](const Notes&) { return math_stage_tree(colour); },
                      WidgetStageOptions{.width = 340, .height = 400});
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (const MathStageFormula& f : math_stage_formulas) {
        const auto view = stage.view(f.id);
        ASSERT_TRUE(view) << f.id << "\n" << stage.listing();
        // The canvas is the formula's size at its font size.
        const std::optional<Formula> laid = lay_out(f.tex, f.display);
        ASSERT_TRUE(laid);
        const double size = f.display ? 16.5 : 15.0;
        EXPECT_NEAR(view->frame.width, size * laid->width, 1.0) << f.id;
        const double extent = f.display ? laid->height + laid->depth + 0.1
                                        : 2 * (std::max(laid->height - 0.25, laid->depth + 0.25) + 0.05);
        EXPECT_NEAR(view->frame.height, size * extent, 1.0) << f.id;
    }
    auto match = stage.matches("math_formulas");
    EXPECT_TRUE(match) << match.message;
    // The default colour follows when the text colour around it changes; the fixed one stays.
    ASSERT_TRUE(stage.change([colour] { (*colour)->set(SharedString("text-[#10a040]")); }));
    auto recoloured = stage.matches("math_formulas_recoloured");
    EXPECT_TRUE(recoloured) << recoloured.message;
}

}  // namespace
}  // namespace kiv_base::text_view::math
