// What the TeX subset reads and what it refuses, and the nesting and size bounds.
#include "kiv-tex/node.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_tex {
namespace {

TEST(TexParse, ReadsTheSubset) {
    const char* accepted[] = {
        "x",
        "",
        "x^2_i",
        "x'",
        "f''(x)",
        "\\frac{a+b}{2}",
        "\\frac12",
        "\\dfrac{1}{x} + \\tfrac{1}{2} \\binom{n}{k}",
        "\\sqrt{x^2+1}",
        "\\sqrt[3]{x}",
        "\\left( \\frac{a}{b} \\right)",
        "\\left. x \\right|",
        "\\bigl( x \\bigr) \\Big[ \\bigg\\{ \\Bigg\\langle",
        "\\sum_{i=1}^n i",
        "\\int_0^\\infty e^{-x}\\,dx",
        "\\lim_{x \\to 0} \\frac{\\sin x}{x}",
        "\\prod\\limits_{k} \\sum\\nolimits_k",
        "\\operatorname{Tr} A",
        "\\hat x \\bar{y} \\vec v \\tilde n \\dot a \\overline{AB} \\underline{c}",
        "\\mathrm{d} \\mathbf{v} \\mathit{it} \\mathbb{R} \\mathcal{L} \\mathfrak{g} \\mathsf{S} \\mathtt{t} \\boldsymbol{\\alpha}",
        "\\text{if } x > 0",
        "\\color{red} x + \\textcolor{#00f}{y}",
        "a\\,b\\:c\\;d\\!e\\ f\\quad g\\qquad h~i",
        "\\begin{matrix} a & b \\\\ c & d \\end{matrix}",
        "\\begin{pmatrix} 1 \\end{pmatrix} \\begin{bmatrix} 1 \\end{bmatrix} \\begin{Bmatrix} 1 \\end{Bmatrix}",
        "\\begin{vmatrix} 1 \\end{vmatrix} \\begin{Vmatrix} 1 \\\\ \\end{Vmatrix}",
        "f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}",
        "\\begin{aligned} a &= b \\\\ &= c \\end{aligned}",
        "\\alpha \\Omega \\le \\Rightarrow \\{ \\} \\infty \\partial \\nabla",
        "α + β",
    };
    for (const char* tex : accepted) {
        const ParseResult r = parse(tex);
        EXPECT_TRUE(r) << tex << ": " << r.error;
    }
}

TEST(TexParse, RefusesWhatItDoesNotRead) {
    const struct {
        const char* tex;
        const char* error;
    } refused[] = {
        {"\\frac{", "unbalanced '{'"},
        {"\\frac{a}", "missing argument"},
        {"{a", "unbalanced '{'"},
        {"a}", "unexpected '}'"},
        {"x^2^3", "double script"},
        {"x_1_2", "double script"},
        {"\\foo", "unknown command \\foo"},
        {"\\left( x", "\\left without \\right"},
        {"x \\right)", "unexpected \\right"},
        {"\\left\\foo x \\right)", "\\foo is not a delimiter"},
        {"a & b", "'&' outside an environment"},
        {"a \\\\ b", "'\\\\' outside an environment"},
        {"\\begin{array} a \\end{array}", "unknown environment array"},
        {"\\begin{matrix} a \\end{pmatrix}", "\\end does not match \\begin{matrix}"},
        {"\\begin{matrix} a", "\\begin{matrix} without \\end"},
        {"\\color{nosuch} x", "unknown colour 'nosuch'"},
        {"\\textcolor{#12}{x}", "unknown colour '#12'"},
        {"\\limits", "\\limits follows no operator"},
        {"\\sqrt[3{x}", "unclosed '['"},
        {"x\\", "a backslash ends the formula"},
        {"\\text{\\alpha}", "commands in \\text are not read"},
        {"$x$", "unexpected character"},
        {"\\Bbbk", "unknown command \\Bbbk"},
    };
    for (const auto& c : refused) {
        const ParseResult r = parse(c.tex);
        EXPECT_FALSE(r) << c.tex;
        EXPECT_EQ(r.error, c.error) << c.tex;
    }
}

TEST(TexParse, NestingStopsAt64Levels) {
    const auto nested = [](const std::string& open, const std::string& close, size_t levels) {
        std::string tex;
        for (size_t i = 0; i < levels; ++i) tex += open;
        tex += "x";
        for (size_t i = 0; i < levels; ++i) tex += close;
        return tex;
    };
    const struct {
        std::string open, close;
    } kinds[] = {{"{", "}"},      {"\\frac{", "}{y}"},     {"\\sqrt{", "}"}, {"x^{", "}"},
                 {"\\left(", "\\right)"}, {"\\sqrt ", ""}, {"\\mathbf{", "}"}};
    for (const auto& k : kinds) {
        EXPECT_TRUE(parse(nested(k.open, k.close, 64))) << k.open;
        EXPECT_EQ(parse(nested(k.open, k.close, 65)).error, "nested deeper than 64 levels") << k.open;
        const ParseResult deep = parse(nested(k.open, k.close, 10000));
        EXPECT_FALSE(deep) << k.open;
        EXPECT_EQ(deep.error, "nested deeper than 64 levels") << k.open;
    }
    // Unclosed openings 10,000 deep stop at the same bound.
    EXPECT_EQ(parse(std::string(10000, '{')).error, "nested deeper than 64 levels");
    std::string fracs;
    for (int i = 0; i < 10000; ++i) fracs += "\\frac{";
    EXPECT_EQ(parse(fracs).error, "nested deeper than 64 levels");
}

TEST(TexParse, AtMostTenThousandItems) {
    EXPECT_TRUE(parse(std::string(10000, 'x')));
    EXPECT_EQ(parse(std::string(10001, 'x')).error, "more than 10000 items");
    std::string cells = "\\begin{matrix}";
    for (int i = 0; i < 20000; ++i) cells += "&";
    cells += "\\end{matrix}";
    EXPECT_FALSE(parse(cells));
}

TEST(TexParse, ClassesAndFonts) {
    const ParseResult r = parse("a+1=\\alpha\\Gamma(\\mathbb{R})\\mathrm{d}");
    ASSERT_TRUE(r);
    const NodeList& n = *r.nodes;
    ASSERT_EQ(n.size(), 10u);
    EXPECT_EQ(n[0].font, FontId::MathItalic);
    EXPECT_EQ(n[1].cls, AtomClass::Bin);
    EXPECT_EQ(n[2].font, FontId::MainRegular);
    EXPECT_EQ(n[3].cls, AtomClass::Rel);
    EXPECT_EQ(n[4].font, FontId::MathItalic);   // lower-case Greek leans
    EXPECT_EQ(n[5].font, FontId::MainRegular);  // capitals stand
    EXPECT_EQ(n[6].cls, AtomClass::Open);
    EXPECT_EQ(n[7].kind, NodeKind::Group);
    EXPECT_EQ(n[8].cls, AtomClass::Close);
    EXPECT_EQ(n[9].body[0].font, FontId::MainRegular);
    // \mathbb{R} is the double-struck R, drawn from the AMS font's R.
    const ParseResult bb = parse("\\mathbb{R}\\mathcal{L}\\mathfrak{g}");
    ASSERT_TRUE(bb);
    const Node& r0 = (*bb.nodes)[0].body[0];
    EXPECT_EQ(r0.font, FontId::AmsRegular);
    EXPECT_EQ(alphabet_char(r0.font, r0.ch), U'R');
    const Node& l0 = (*bb.nodes)[1].body[0];
    EXPECT_EQ(l0.font, FontId::CaligraphicRegular);
    EXPECT_EQ(alphabet_char(l0.font, l0.ch), U'L');
    const Node& g0 = (*bb.nodes)[2].body[0];
    EXPECT_EQ(alphabet_char(g0.font, g0.ch), U'g');
    // Other fonts search their map for the character itself.
    EXPECT_EQ(alphabet_char(FontId::MainRegular, U'\u211D'), U'\u211D');
}

TEST(TexParse, FontNamesRoundTrip) {
    for (size_t i = 0; i < FONT_COUNT; ++i) EXPECT_EQ(font_from_name(font_name(FontId(i))), FontId(i));
    EXPECT_EQ(font_name(FontId::AmsRegular), "AMS-Regular");
    EXPECT_EQ(font_name(FontId::TypewriterRegular), "Typewriter-Regular");
    EXPECT_FALSE(font_from_name("Main"));
}

}  // namespace
}  // namespace kiv_tex
