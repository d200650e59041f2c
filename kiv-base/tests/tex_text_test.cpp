// The TeX-to-text reader over the cases a reader of formulas meets, and its nesting bound.
#include "kiv-base/text_view/tex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_base::text_view::tex_text {
namespace {

TEST(TexText, ReadsFormulasAsText) {
    const struct {
        const char* tex;
        const char* text;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"\\alpha+\\beta", "α+β"},
        {"a \\le b", "a ≤ b"},
        {"x \\to \\infty", "x → ∞"},
        {"\\frac{a+b}{2}", "(a+b)/2"},
        {"\\frac12", "1/2"},
        {"\\frac{1}{x}", "1/x"},
        {"\\frac{}{x}", "/x"},
        {"\\frac{ a }{ b c }", "a/(b c)"},
        {"\\sqrt{x^2+1}", "√(x²+1)"},
        {"\\sqrt2", "√2"},
        {"\\sqrt[3]{x}", "√[3]x"},
        {"x^2", "x²"},
        {"x^{10}", "x¹⁰"},
        {"x^{n+1}", "xⁿ⁺¹"},
        {"x^{ab}", "x^(ab)"},
        {"x^a", "x^a"},
        {"x_1", "x₁"},
        {"x_{ij}", "x_ij"},
        {"x_{(-3)}", "x₍₋₃₎"},
        {"e^{i\\pi}", "e^(iπ)"},
        {"x^", "x^"},
        {"\\mathbb{R}^n", "Rⁿ"},
        {"\\text{if } x", "if x"},
        {"\\left( x \\right)", "( x )"},
        {"a & b \\\\ c", "a b c"},
        {"a\\,b", "a b"},
        {"a\\!b", "ab"},
        {"\\{x\\}", "{x}"},
        {"\\$5", "$5"},
        {"\\foo{x}", "\\foox"},
        {"\\hat{x}", "\\hatx"},
        {"\\Upsilon", "\\Upsilon"},
        {"\\sinh x", "\\sinh x"},
        {"\\sin x", "sin x"},
        {"a\\", "a\\"},
        {"{a", "a"},
        {"a}", "a}"},
        {"x  \\quad  y", "x y"},
        {"\\vert x \\rvert", "| x |"},
        {"\\langle a, b \\rangle", "⟨ a, b ⟩"},
        {"\\ne\\neq\\ge\\pm", "≠≠≥±"},
        {"\\alpha\u00e9", "α\u00e9"},          // a non-ASCII letter ends the name
        {"a\t\nb", "a b"},
        {"a\r\n b", "a\r b"},                  // only spaces collapse; the carriage return stays
        {"\\mathrm x", "x"},
        {"\\frac\\alpha\\beta", "α/β"},
        {"x^\\alpha", "x^α"},
    };
    for (const auto& c : cases) EXPECT_EQ(tex_text(c.tex), c.text) << c.tex;
}

TEST(TexText, NestingPastTheBoundStaysText) {
    // 10,000 open groups read to the end without overflow; the first 255 vanish as groups, the
    // rest stay as braces.
    const std::string braces(10000, '{');
    const std::string text = tex_text(braces + "x");
    EXPECT_EQ(text, std::string(10000 - 255, '{') + "x");
    // Balanced groups deeper than the bound keep their inner braces.
    std::string balanced = std::string(300, '{') + "y" + std::string(300, '}');
    const std::string read = tex_text(balanced);
    EXPECT_NE(read.find('y'), std::string::npos);
    EXPECT_EQ(read.find("{{"), 0u);
    // Arguments count as levels too: 10,000 nested fractions and roots end, past the bound, as
    // empty arguments with the rest read as text.
    std::string fracs;
    for (int i = 0; i < 10000; ++i) fracs += "\\frac{";
    EXPECT_NE(tex_text(fracs).find('{'), std::string::npos);
    std::string roots;
    for (int i = 0; i < 10000; ++i) roots += "\\sqrt";
    roots += "x";
    const std::string rooted = tex_text(roots);
    EXPECT_EQ(rooted.substr(rooted.size() - 1), "x");
    // Within the bound nothing is kept.
    std::string shallow = std::string(200, '{') + "z" + std::string(200, '}');
    EXPECT_EQ(tex_text(shallow), "z");
}

TEST(TexText, OperandsInParentheses) {
    const struct {
        const char* operand;
        const char* written;
    } cases[] = {
        {"", ""}, {"  ", ""}, {"x", "x"}, {" x ", "x"}, {"a-b", "(a-b)"}, {"a\u2212b", "(a\u2212b)"},
        {"a\u00b1b", "(a\u00b1b)"}, {"a<b", "(a<b)"}, {"a\u2264b", "(a\u2264b)"}, {"a/b", "(a/b)"}, {"ab", "ab"},
    };
    for (const auto& c : cases) {
        std::string out;
        push_operand(out, c.operand);
        EXPECT_EQ(out, c.written) << c.operand;
    }
}

}  // namespace
}  // namespace kiv_base::text_view::tex_text
