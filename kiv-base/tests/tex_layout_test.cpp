// The TeX layout over the math fonts: where scripts, fractions, radicals, limits, delimiters,
// matrices, accents and spaces land relative to each other (positions and sizes in em, y down from
// the top of the formula's box, the baseline at y = height).
#include "kiv-base/text_view/math/face.h"
#include "kiv-base/text_view/math/formula.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv_base::text_view::math {
namespace {

using kiv_tex::Item;

Formula laid_formula(const std::string& tex, bool display = false) {
    std::optional<Formula> f = lay_out(tex, display);
    EXPECT_TRUE(f) << tex;
    return f.value_or(Formula{});
}

// The n-th glyph item of a character.
const Item* glyph_of(const Formula& f, char32_t ch, size_t nth = 0) {
    for (const Item& item : f.items)
        if (item.kind == Item::Kind::Glyph && item.ch == ch && nth-- == 0) return &item;
    return nullptr;
}

std::vector<const Item*> items_of(const Formula& f, Item::Kind kind) {
    std::vector<const Item*> out;
    for (const Item& item : f.items)
        if (item.kind == kind) out.push_back(&item);
    return out;
}

// A glyph's box in the formula's coordinates: left, top, right, bottom.
struct TexLayoutInk {
    double left, top, right, bottom;
};
TexLayoutInk ink_of(const Item& g) {
    const auto box = face::metrics().glyph(g.font, kiv_tex::alphabet_char(g.font, g.ch)).value_or(kiv_tex::GlyphBox{});
    return {g.x, g.y - box.height * g.scale, g.x + box.advance * g.scale, g.y + box.depth * g.scale};
}

TEST(TexLayout, FontParametersAreMeasuredFromTheGlyphs) {
    const kiv_tex::Params& p = face::params();
    // The x of Math-Italic, the minus sign's middle and thickness.
    EXPECT_NEAR(p.x_height, 0.44, 0.03);
    EXPECT_NEAR(p.axis, 0.25, 0.01);
    EXPECT_NEAR(p.rule, 0.04, 0.01);
    EXPECT_GT(p.num1, p.num3);
    EXPECT_GT(p.num3, p.num2);
    EXPECT_GT(p.denom1, p.denom2);
    EXPECT_GT(p.sup1, p.sup2);
    EXPECT_GT(p.sup2, p.sup3);
    EXPECT_GT(p.sub2, p.sub1);
}

TEST(TexLayout, ScriptsSitRightOfTheNucleus) {
    const double base = laid_formula("x").height;
    const struct {
        const char* tex;
        bool sup, sub;
    } cases[] = {{"x^2", true, false}, {"x_2", false, true}, {"x^2_3", true, true}, {"x_3^2", true, true}};
    for (const auto& c : cases) {
        const Formula f = laid_formula(c.tex);
        const Item* x = glyph_of(f, U'x');
        ASSERT_TRUE(x) << c.tex;
        const double baseline = f.height;
        const TexLayoutInk xi = ink_of(*x);
        if (c.sup) {
            const Item* two = glyph_of(f, U'2');
            ASSERT_TRUE(two);
            EXPECT_LT(two->scale, 1.0) << c.tex;           // script size
            EXPECT_LT(two->y, baseline - 0.3) << c.tex;    // raised
            EXPECT_GE(two->x, xi.right - 1e-9) << c.tex;  // after the x (and its italic correction)
            EXPECT_GT(f.height, base) << c.tex;
        }
        if (c.sub) {
            const Item* three = glyph_of(f, c.sup ? U'3' : U'2');
            ASSERT_TRUE(three);
            EXPECT_GT(three->y, baseline) << c.tex;  // lowered
            EXPECT_NEAR(three->x, xi.right, 0.1) << c.tex;
        }
        if (c.sup && c.sub) {
            // At least four rule thicknesses between the superscript's bottom and the subscript's top.
            const TexLayoutInk sup = ink_of(*glyph_of(f, U'2')), sub = ink_of(*glyph_of(f, U'3'));
            EXPECT_GE(sub.top - sup.bottom, 4 * face::params().rule * 0.7 - 1e-9) << c.tex;
        }
    }
    // Scripts of scripts shrink once more; primes are superscripts.
    const Formula nested = laid_formula("e^{x^2}");
    EXPECT_DOUBLE_EQ(glyph_of(nested, U'x')->scale, 0.7);
    EXPECT_DOUBLE_EQ(glyph_of(nested, U'2')->scale, 0.5);
    const Formula prime = laid_formula("f'");
    EXPECT_LT(glyph_of(prime, U'\u2032')->y, prime.height);
}

TEST(TexLayout, FractionsStackOverTheAxis) {
    for (bool display : {false, true}) {
        const Formula f = laid_formula("\\frac{a}{bb}", display);
        const auto lines = items_of(f, Item::Kind::Line);
        ASSERT_EQ(lines.size(), 1u);
        const Item& bar = *lines[0];
        // The bar's centre lies on the axis, as wide as the wider part.
        EXPECT_NEAR(f.height - bar.y, face::params().axis, 1e-9);
        EXPECT_NEAR(bar.height, face::params().rule, 1e-9);
        const TexLayoutInk a = ink_of(*glyph_of(f, U'a'));
        const TexLayoutInk b0 = ink_of(*glyph_of(f, U'b', 0)), b1 = ink_of(*glyph_of(f, U'b', 1));
        EXPECT_NEAR(bar.width, b1.right - b0.left, 1e-9);
        EXPECT_LT(a.bottom, bar.y - bar.height / 2);
        EXPECT_GT(b0.top, bar.y + bar.height / 2);
        // The numerator is centred.
        EXPECT_NEAR((a.left + a.right) / 2, bar.x + bar.width / 2, 1e-9);
        EXPECT_DOUBLE_EQ(glyph_of(f, U'a')->scale, display ? 1.0 : 0.7);
    }
    // Display fractions are taller; \dfrac and \tfrac choose the style themselves.
    EXPECT_GT(laid_formula("\\frac{a}{b}", true).height, laid_formula("\\frac{a}{b}").height);
    EXPECT_DOUBLE_EQ(laid_formula("\\dfrac{a}{b}").height, laid_formula("\\frac{a}{b}", true).height);
    EXPECT_DOUBLE_EQ(laid_formula("\\tfrac{a}{b}", true).height, laid_formula("\\frac{a}{b}").height);
    // A binomial has no bar but parentheses.
    const Formula binom = laid_formula("\\binom{n}{k}");
    EXPECT_TRUE(items_of(binom, Item::Kind::Line).empty());
    EXPECT_TRUE(glyph_of(binom, U'('));
    EXPECT_TRUE(glyph_of(binom, U')'));
}

TEST(TexLayout, RadicalCoversItsRadicand) {
    const Formula f = laid_formula("\\sqrt{x}");
    const auto lines = items_of(f, Item::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    const Item& rule = *lines[0];
    const Item* sign = glyph_of(f, U'\u221A');
    ASSERT_TRUE(sign);
    const TexLayoutInk s = ink_of(*sign), x = ink_of(*glyph_of(f, U'x'));
    // The rule starts where the sign ends, its top on the sign's top, and spans the radicand.
    EXPECT_NEAR(rule.x, s.right, 1e-9);
    EXPECT_NEAR(rule.y - rule.height / 2, s.top, 1e-9);
    EXPECT_NEAR(rule.x + rule.width, x.right, 0.1);
    EXPECT_LT(rule.y, x.top);
    // Taller radicands take larger signs; an index sits up left in script-script size.
    const Formula tall = laid_formula("\\sqrt{\\frac{a}{b}}", true);
    const Item* big = glyph_of(tall, U'\u221A');
    ASSERT_TRUE(big);
    EXPECT_NE(big->font, kiv_tex::FontId::MainRegular);
    const Formula root = laid_formula("\\sqrt[3]{x}");
    const Item* three = glyph_of(root, U'3');
    ASSERT_TRUE(three);
    EXPECT_DOUBLE_EQ(three->scale, 0.5);
    EXPECT_LT(three->x, glyph_of(root, U'\u221A')->x + 0.5);
    EXPECT_LT(three->y, root.height);
}

TEST(TexLayout, LimitsGoAboveAndBelowInDisplay) {
    const Formula display = laid_formula("\\sum_{i}^{n}", true);
    const Item* sum = glyph_of(display, U'\u2211');
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->font, kiv_tex::FontId::Size2Regular);
    const TexLayoutInk op = ink_of(*sum), i = ink_of(*glyph_of(display, U'i')), n = ink_of(*glyph_of(display, U'n'));
    EXPECT_LT(n.bottom, op.top);
    EXPECT_GT(i.top, op.bottom);
    EXPECT_NEAR((i.left + i.right) / 2, (op.left + op.right) / 2, 0.1);
    // The operator is centred on the axis.
    EXPECT_NEAR(display.height - (op.top + op.bottom) / 2, face::params().axis, 1e-9);
    // In text style the limits move to the side, and \limits / \nolimits override.
    const Formula text = laid_formula("\\sum_{i}^{n}");
    EXPECT_EQ(glyph_of(text, U'\u2211')->font, kiv_tex::FontId::Size1Regular);
    EXPECT_GT(glyph_of(text, U'i')->x, ink_of(*glyph_of(text, U'\u2211')).right - 0.1);
    EXPECT_GT(glyph_of(laid_formula("\\sum\\nolimits_{i}", true), U'i')->x, 1.0);
    EXPECT_LT(glyph_of(laid_formula("\\sum\\limits_{i}"), U'i')->x, 0.7);
    // \lim takes limits below in display, \sin never; integrals keep their scripts beside.
    const Formula lim = laid_formula("\\lim_{x}", true);
    EXPECT_GT(glyph_of(lim, U'x')->y, lim.height + 0.2);
    EXPECT_LT(glyph_of(lim, U'x')->x, glyph_of(lim, U'm')->x);
    const Formula integral = laid_formula("\\int_0^1", true);
    EXPECT_GT(glyph_of(integral, U'1')->x, glyph_of(integral, U'0')->x);
}

TEST(TexLayout, DelimitersGrowWithTheirContent) {
    const struct {
        const char* tex;
        char32_t left;
    } cases[] = {
        {"\\left( x \\right)", U'('},
        {"\\left( \\frac{a}{b} \\right)", U'('},
        {"\\left[ \\frac{\\frac{a}{b}}{c} \\right]", U'['},
        {"\\left\\{ \\begin{matrix} 1 \\\\ 2 \\end{matrix} \\right\\}", U'{'},
    };
    double last = 0;
    for (const auto& c : cases) {
        const Formula f = laid_formula(c.tex, true);
        const Item* l = glyph_of(f, c.left);
        ASSERT_TRUE(l) << c.tex;
        const TexLayoutInk d = ink_of(*l);
        EXPECT_GE(d.bottom - d.top, last) << c.tex;
        last = d.bottom - d.top;
        // The delimiter spans (nearly) the content: the content fits within it.
        EXPECT_LE(d.top, 0.1 + 1e-9) << c.tex;
        EXPECT_NEAR(f.height - (d.top + d.bottom) / 2, face::params().axis, 1e-9) << c.tex;
    }
    // Past the largest font size the delimiter is drawn.
    std::string rows = "\\left( \\begin{matrix}";
    for (int i = 0; i < 12; ++i) rows += "1 \\\\ ";
    rows += "\\end{matrix} \\right)";
    const Formula drawn = laid_formula(rows);
    EXPECT_FALSE(glyph_of(drawn, U'('));
    EXPECT_FALSE(items_of(drawn, Item::Kind::Path).empty());
    // \big to \Bigg grow in steps.
    double previous = 0;
    for (const char* sized : {"(", "\\big(", "\\Big(", "\\bigg(", "\\Bigg("}) {
        const Formula f = laid_formula(sized);
        ASSERT_TRUE(glyph_of(f, U'(')) << sized;
        const TexLayoutInk d = ink_of(*glyph_of(f, U'('));
        EXPECT_GT(d.bottom - d.top, previous) << sized;
        previous = d.bottom - d.top;
    }
}

TEST(TexLayout, MatrixCellsFormRowsAndColumns) {
    const Formula f = laid_formula("\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}");
    const Item *a = glyph_of(f, U'a'), *b = glyph_of(f, U'b'), *c = glyph_of(f, U'c'), *d = glyph_of(f, U'd');
    ASSERT_TRUE(a && b && c && d);
    EXPECT_DOUBLE_EQ(a->y, b->y);
    EXPECT_DOUBLE_EQ(c->y, d->y);
    EXPECT_GT(c->y, a->y + 0.9);
    EXPECT_GT(b->x, ink_of(*a).right + 0.9);  // a column gap of an em
    EXPECT_TRUE(glyph_of(f, U'('));
    // The array is centred on the axis.
    const Item* open = glyph_of(f, U'(');
    EXPECT_NEAR(f.height - (ink_of(*open).top + ink_of(*open).bottom) / 2, face::params().axis, 1e-9);
    // Cases align left; aligned puts the relation after the column break.
    const Formula cases = laid_formula("\\begin{cases} x & a \\\\ yyy & b \\end{cases}");
    EXPECT_DOUBLE_EQ(glyph_of(cases, U'x')->x, glyph_of(cases, U'y')->x);
    const Formula aligned = laid_formula("\\begin{aligned} x &= 1 \\\\ yy &= 2 \\end{aligned}");
    EXPECT_DOUBLE_EQ(glyph_of(aligned, U'=', 0)->x, glyph_of(aligned, U'=', 1)->x);
    EXPECT_NEAR(ink_of(*glyph_of(aligned, U'x')).right, ink_of(*glyph_of(aligned, U'y', 1)).right, 0.05);
    for (const char* env : {"matrix", "bmatrix", "Bmatrix", "vmatrix", "Vmatrix"})
        EXPECT_TRUE(lay_out(std::string("\\begin{") + env + "} 1 & 2 \\\\ 3 & 4 \\end{" + env + "}", true)) << env;
}

TEST(TexLayout, AccentsAndLinesSitOverTheirBase) {
    for (const char* tex : {"\\hat{x}", "\\bar{x}", "\\vec{x}", "\\tilde{x}", "\\dot{x}", "\\ddot{x}"}) {
        const Formula f = laid_formula(tex);
        ASSERT_EQ(f.items.size(), 2u) << tex;
        const TexLayoutInk x = ink_of(f.items[0]);
        const Item& accent = f.items[1];
        const auto box = face::metrics().glyph(accent.font, accent.ch);
        ASSERT_TRUE(box) << tex;
        // Above the x and over its middle (within the letter's lean).
        EXPECT_LT(accent.y - box->height, x.top) << tex;
        const double middle = accent.x + (box->ink_left + box->ink_right) / 2;
        EXPECT_NEAR(middle, (x.left + x.right) / 2, 0.1) << tex;
    }
    const Formula over = laid_formula("\\overline{AB}");
    const auto lines = items_of(over, Item::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0]->y, ink_of(*glyph_of(over, U'A')).top);
    const Formula under = laid_formula("\\underline{y}");
    EXPECT_GT(items_of(under, Item::Kind::Line)[0]->y, ink_of(*glyph_of(under, U'y')).bottom);
}

TEST(TexLayout, SpacesFollowTheAtomClasses) {
    const kiv_tex::Params& p = face::params();
    auto gap = [](const std::string& tex, char32_t left, char32_t right) {
        const Formula f = laid_formula(tex);
        const Item *l = glyph_of(f, left), *r = glyph_of(f, right);
        const auto lb = face::metrics().glyph(l->font, l->ch).value();
        return r->x - (l->x + (lb.advance + lb.italic) * l->scale);
    };
    const double mu = p.quad / 18;
    const struct {
        const char* tex;
        char32_t left, right;
        double mus;
    } cases[] = {
        {"1+2", U'1', U'+', 4},            // binary: medium space
        {"1=2", U'1', U'=', 5},            // relation: thick space
        {"-1", U'\u2212', U'1', 0},        // a leading minus is unary
        {"(-1)", U'\u2212', U'1', 0},      // and after an opening
        {"1,2", U',', U'2', 3},            // punctuation: thin space after
        {"1\\,2", U'1', U'2', 3},
        {"1\\;2", U'1', U'2', 5},
        {"1\\!2", U'1', U'2', -3},
        {"1\\quad2", U'1', U'2', 18},
        {"1\\qquad2", U'1', U'2', 36},
        {"\\sin x", U'n', U'x', 3},        // an operator then an ordinary atom
        {"x^{1+2}", U'1', U'+', 0},        // none in script style
    };
    for (const auto& c : cases) EXPECT_NEAR(gap(c.tex, c.left, c.right), c.mus * mu, 1e-9) << c.tex;
}

TEST(TexLayout, FontsColoursAndText) {
    const Formula f = laid_formula("\\mathbb{R}\\mathcal{L}\\mathfrak{g}\\mathbf{v}\\mathrm{d}\\mathsf{s}\\mathtt{t}\\boldsymbol{\\alpha}\\mathit{i}");
    using kiv_tex::FontId;
    const FontId fonts[] = {FontId::AmsRegular,       FontId::CaligraphicRegular, FontId::FrakturRegular,
                            FontId::MainBold,         FontId::MainRegular,        FontId::SansSerifRegular,
                            FontId::TypewriterRegular, FontId::MathBoldItalic,    FontId::MainItalic};
    ASSERT_EQ(f.items.size(), std::size(fonts));
    for (size_t i = 0; i < f.items.size(); ++i) {
        EXPECT_EQ(f.items[i].font, fonts[i]) << i;
        // Every one of them has its glyph in its font.
        EXPECT_TRUE(face::face(f.items[i].font)->glyph_index(kiv_tex::alphabet_char(f.items[i].font, f.items[i].ch)))
            << i;
    }
    const Formula colours = laid_formula("a \\color{red} b \\textcolor{#00f}{c} d");
    const kiv_tex::Rgba black{0, 0, 0, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    EXPECT_EQ(glyph_of(colours, U'a')->color, black);
    EXPECT_EQ(glyph_of(colours, U'b')->color, red);
    EXPECT_EQ(glyph_of(colours, U'c')->color, blue);
    EXPECT_EQ(glyph_of(colours, U'd')->color, red);  // \color runs to the end of its group
    const Formula text = laid_formula("\\text{if } x");
    EXPECT_EQ(glyph_of(text, U'i')->font, FontId::MainRegular);
    EXPECT_GT(glyph_of(text, U'x')->x - ink_of(*glyph_of(text, U'f')).right, 0.2);
}

TEST(TexLayout, EverySymbolCommandHasItsGlyph) {
    // Every symbol, operator and function name of the subset, and the letters of the alphabets the
    // fonts have, draw from a glyph their font holds (no gaps).
    const std::string symbols =
        "\\Delta \\Gamma \\Im \\Lambda \\Leftarrow \\Leftrightarrow \\Longleftarrow \\Longrightarrow \\Omega "
        "\\Phi \\Pi \\Psi \\Re \\Rightarrow \\Sigma \\Theta \\Upsilon \\Vert \\Xi \\aleph \\alpha \\angle "
        "\\approx \\ast \\beta \\bot \\bullet \\cap \\cdot \\cdots \\chi \\circ \\colon \\cong \\cup \\ddots "
        "\\delta \\div \\dots \\downarrow \\ell \\emptyset \\epsilon \\equiv \\eta \\exists \\forall \\gamma "
        "\\ge \\geq \\gets \\gg \\hbar \\iff \\implies \\in \\infty \\iota \\kappa \\lambda \\land \\langle "
        "\\lbrace \\lceil \\ldots \\le \\leftarrow \\leftrightarrow \\leq \\lfloor \\ll \\lnot "
        "\\longleftarrow \\longmapsto \\longrightarrow \\lor \\lvert \\mapsto \\mid \\models \\mp \\mu "
        "\\nabla \\neg \\ni \\nu \\odot \\omega \\ominus \\oplus \\oslash \\otimes \\parallel \\partial "
        "\\perp \\phi \\pi \\pm \\prec \\prime \\propto \\psi \\rangle \\rbrace \\rceil \\rfloor \\rho "
        "\\rightarrow \\rvert \\setminus \\sigma \\sim \\simeq \\star \\subset \\subseteq \\succ \\supset "
        "\\supseteq \\tau \\theta \\times \\to \\top \\triangle \\uparrow \\upsilon \\varepsilon "
        "\\varnothing \\varphi \\varpi \\varrho \\varsigma \\vartheta \\vdash \\vdots \\vee \\vert \\wedge "
        "\\xi \\zeta \\bigcap \\bigcup \\bigodot \\bigoplus \\bigotimes \\bigsqcup \\biguplus \\bigvee "
        "\\bigwedge \\coprod \\iiint \\iint \\int \\oint \\prod \\sum \\Pr \\arccos \\arcsin \\arctan \\arg "
        "\\cos \\cosh \\cot \\coth \\csc \\deg \\det \\dim \\exp \\gcd \\hom \\inf \\ker \\lg \\lim \\liminf "
        "\\limsup \\ln \\log \\max \\min \\sec \\sin \\sinh \\sup \\tan \\tanh \\notin \\ne \\neq ";
    std::string letters;
    for (const char* cmd : {"mathbb", "mathcal", "mathfrak", "mathbf", "mathrm", "mathsf", "mathtt", "boldsymbol"})
        letters += std::string("\\") + cmd + "{ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789}";
    letters += "\\mathfrak{abcdefghijklmnopqrstuvwxyz} \\mathbf{abcdefghijklmnopqrstuvwxyz} abcdefghijklmnopqrstuvwxyz";
    for (const std::string& tex : {symbols, letters, std::string("\\hat{x} \\bar{x} \\vec{x} \\tilde{x} \\dot{x} \\ddot{x} "
                                                                 "\\check{x} \\breve{x} \\acute{x} \\grave{x} ()[]|/+-*=<>:;,.!?'")}) {
        for (bool display : {false, true}) {
            const Formula f = laid_formula(tex, display);
            for (const Item& item : f.items) {
                if (item.kind != Item::Kind::Glyph) continue;
                const face::Face* font = face::face(item.font);
                ASSERT_TRUE(font);
                EXPECT_TRUE(font->glyph_index(kiv_tex::alphabet_char(item.font, item.ch)))
                    << kiv_tex::font_name(item.font) << " U+" << std::hex << uint32_t(item.ch);
            }
        }
    }
}

TEST(TexLayout, LimitsGiveNothing) {
    const auto repeated = [](const std::string& piece, size_t times) {
        std::string s;
        for (size_t i = 0; i < times; ++i) s += piece;
        return s;
    };
    // A square matrix of short texts: few nodes, many glyphs, a small extent.
    const auto text_cells = [&repeated](size_t n) {
        std::string row = repeated("\\text{aaaaaaaaaaaa} & ", n - 1) + "\\text{aaaaaaaaaaaa} \\\\ ";
        return "\\begin{matrix}" + repeated(row, n) + "\\end{matrix}";
    };
    const struct {
        std::string tex;
        bool laid;
    } cases[] = {
        {repeated("{", 64) + "x" + repeated("}", 64), true},
        {repeated("\\frac{", 64) + "x" + repeated("}{y}", 64), true},
        {repeated("{", 65) + "x" + repeated("}", 65), false},           // over 64 levels
        {repeated("\\frac{", 10000), false},
        {repeated("{", 10000), false},
        {repeated("x", 1000), true},
        {repeated("x", 2000), false},                                   // over 1,000 em wide
        {repeated("x", 10001), false},                                  // over 10,000 nodes
        {text_cells(20), true},                                         // 4,800 glyphs
        {text_cells(30), false},                                        // 10,800 glyphs
        {repeated("\\quad", 999), true},
        {repeated("\\quad", 1001), false},                              // over 1,000 em wide
        {repeated("\\left(", 40) + "x" + repeated("\\right)", 40), true},
        {"\\frac{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lay_out(c.tex, true).has_value(), c.laid) << c.tex.substr(0, 40);
}

}  // namespace
}  // namespace kiv_base::text_view::math
