#pragma once
// TeX math layout: `parse` reads a formula written in the subset of TeX math below into a node
// list, `layout` sets it by the rules of The TeXbook's Appendix G into a box of positioned glyphs,
// rules and paths, `validate` holds the box to the resource limits, and `display_list` gives its
// items in drawing order with the formula's width, height and depth (all in em).
//
// The subset (anything else does not parse, so callers can show the source instead):
// - letters, digits, the ASCII operators, relations and brackets, a prime, Greek letters, and the
//   common symbols, binary operators, relations and arrows by their command names (`symbols.cpp`);
// - groups `{...}`, superscripts `^` and subscripts `_` (one of each per atom);
// - `\frac`, `\dfrac`, `\tfrac`, `\binom`, `\dbinom`, `\tbinom`; `\sqrt{x}` and `\sqrt[n]{x}`;
// - `\left` ... `\right` with a delimiter or `.` on each side; `\big`, `\Big`, `\bigg`, `\Bigg` and
//   their `l`, `r` and `m` forms before a delimiter;
// - big operators (`\sum`, `\prod`, `\int`, `\oint`, `\bigcup`, ...) and function names (`\lim`,
//   `\max`, `\sin`, `\log`, ..., `\operatorname{...}`) with `\limits` and `\nolimits`;
// - accents `\hat`, `\bar`, `\vec`, `\tilde`, `\dot`, `\ddot`, `\check`, `\breve`, `\acute`,
//   `\grave`, and `\overline`, `\underline`;
// - `\mathrm`, `\mathbf`, `\mathit`, `\mathbb`, `\mathcal`, `\mathfrak`, `\mathsf`, `\mathtt`,
//   `\boldsymbol`; `\text`, `\textrm`, `\textbf`, `\textit`, `\mbox`;
// - `\color{c}` (the rest of the group) and `\textcolor{c}{...}` with a colour name or `#rgb` /
//   `#rrggbb`;
// - spacing `\,` `\:` `\>` `\;` `\!` `\ ` `~` `\quad` `\qquad` `\enspace` `\thinspace`;
// - the environments matrix, pmatrix, bmatrix, Bmatrix, vmatrix, Vmatrix, cases and aligned, cells
//   split by `&` and rows by `\\`.
//
// Limits: a formula nests at most `MAX_DEPTH` groups and arguments and holds at most `MAX_ITEMS`
// nodes (else it does not parse); a laid-out box holds at most `MAX_ITEMS` items and is at most
// `MAX_EXTENT` em wide or tall (else `validate` fails).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_tex {

inline constexpr size_t MAX_DEPTH = 64;
inline constexpr size_t MAX_ITEMS = 10000;
inline constexpr double MAX_EXTENT = 1000.0;

// The math fonts, numbered as the font table numbers them.
enum class FontId : uint8_t {
    AmsRegular = 0,
    CaligraphicRegular,
    FrakturRegular,
    FrakturBold,
    MainBold,
    MainBoldItalic,
    MainItalic,
    MainRegular,
    MathBoldItalic,
    MathItalic,
    SansSerifBold,
    SansSerifItalic,
    SansSerifRegular,
    ScriptRegular,
    Size1Regular,
    Size2Regular,
    Size3Regular,
    Size4Regular,
    TypewriterRegular,
};
inline constexpr size_t FONT_COUNT = 19;

// "Main-Regular" and so on.
std::string_view font_name(FontId font);
std::optional<FontId> font_from_name(std::string_view name);
// The character a font's character map is searched for: the math alphabets (double-struck,
// script, Fraktur letters) are drawn from the ASCII letters of their fonts; other characters are
// themselves.
char32_t alphabet_char(FontId font, char32_t ch);

// A glyph's box in em at size 1: advance width, height above and depth below the baseline, and
// italic correction (how far the ink reaches right of the advance).
struct GlyphBox {
    double advance = 0;
    double height = 0;
    double depth = 0;
    double italic = 0;
    // The ink's left and right edges.
    double ink_left = 0;
    double ink_right = 0;
};

// Where glyph boxes come from: the font files' outlines. Nothing for a glyph the font lacks.
class Metrics {
public:
    virtual ~Metrics() = default;
    virtual std::optional<GlyphBox> glyph(FontId font, char32_t ch) const = 0;
};

// The font parameters of the layout rules, in em at size 1, measured from glyphs (`measure`).
struct Params {
    double x_height = 0.431;     // the height of a Math-Italic x
    double quad = 1.0;           // one em
    double axis = 0.25;          // the middle of the minus sign
    double rule = 0.04;          // the thickness of the minus sign
    double num1 = 0, num2 = 0, num3 = 0, denom1 = 0, denom2 = 0;
    double sup1 = 0, sup2 = 0, sup3 = 0, sub1 = 0, sub2 = 0, sup_drop = 0, sub_drop = 0;
    double delim1 = 0, delim2 = 0;
    std::array<double, 5> big_op{};  // the five big-operator spacings
    double space = 0.25;         // a text word space
};
Params measure(const Metrics& metrics);

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
};

struct PathCommand {
    enum class Kind : uint8_t { MoveTo, LineTo, CurveTo, QuadTo, Close };
    Kind kind = Kind::MoveTo;
    // Points in em relative to the path's origin: the end point last (x, y), control points before.
    std::array<double, 6> points{};
    bool operator==(const PathCommand&) const = default;
};

// One item of the display list. Coordinates in em, x to the right, y down; in a box they count from
// the box's origin on its baseline, in the display list from the top of the formula's box.
struct Item {
    enum class Kind : uint8_t { Glyph, Line, Rect, Path };
    Kind kind = Kind::Glyph;
    FontId font = FontId::MainRegular;
    char32_t ch = 0;
    double x = 0, y = 0;
    double scale = 1;      // glyph: factor on the font size
    double width = 0;      // line, rect
    double height = 0;     // line: thickness; rect: height
    bool fill = true;      // path: filled or stroked
    Rgba color;
    std::shared_ptr<const std::vector<PathCommand>> path;
};

struct Box {
    double width = 0, height = 0, depth = 0;
    std::vector<Item> items;
};

struct Node;
using NodeList = std::vector<Node>;

struct ParseResult {
    std::shared_ptr<const NodeList> nodes;  // null on error
    std::string error;
    explicit operator bool() const { return nodes != nullptr; }
};
ParseResult parse(std::string_view tex);

struct Options {
    bool display = false;
    Rgba color{0, 0, 0, 1};
};
Box layout(const NodeList& nodes, const Options& options, const Metrics& metrics, const Params& params);

// Empty when the box is within the limits, else what it exceeds.
std::string validate(const Box& box);

struct DisplayList {
    std::vector<Item> items;
    double width = 0, height = 0, depth = 0;
};
DisplayList display_list(Box box);

}  // namespace kiv_tex
