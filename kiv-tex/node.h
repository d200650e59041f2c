#pragma once
// The parsed form of a formula: a list of nodes, most of them atoms of one of TeX's eight classes
// with an optional superscript and subscript.

#include "kiv-tex/tex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv_tex {

enum class AtomClass : uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

enum class NodeKind : uint8_t {
    Symbol,     // `ch` in `font`
    Group,      // `body` as one Ord atom
    Fraction,   // `body` over `second`; `size`: 0 by style, 1 display, 2 text; `bar`; delimiters
    Radical,    // the root of `body`, index `second` (may be empty)
    Fenced,     // `left` `body` `right` sized to the body (0: none)
    SizedDelim, // delimiter `ch` at size `size` (1..4) of class `cls`
    Accent,     // `ch` over `body`; ch 0: \overline, 1: \underline
    Text,       // `text` in `font`, upright
    Space,      // `amount` em, or mu when `mu`
    Color,      // `body` in `color`
    Array,      // `rows` of cells; `env`; delimiters `left`, `right`
    Operator,   // big operator `ch` (or a function name `text`), `limits`
};

enum class Limits : uint8_t { Auto, Limits, NoLimits };

enum class Env : uint8_t { Matrix, Cases, Aligned };

struct Node {
    NodeKind kind = NodeKind::Symbol;
    AtomClass cls = AtomClass::Ord;
    FontId font = FontId::MainRegular;
    char32_t ch = 0;
    char32_t left = 0, right = 0;
    uint8_t size = 0;
    bool bar = true;
    bool mu = false;
    bool has_sup = false, has_sub = false;
    bool negated = false;  // a symbol struck through with a solidus
    bool display_limits = false;  // an operator whose limits go above and below in display style
    Limits limits = Limits::Auto;
    Env env = Env::Matrix;
    double amount = 0;
    Rgba color;
    std::string text;
    NodeList body, second, sup, sub;
    std::vector<std::vector<NodeList>> rows;
};

// The symbol table: a command name's character, class and font role.
enum class FontRole : uint8_t { Letter, Upright, Ams };
struct SymbolInfo {
    char32_t ch;
    AtomClass cls;
    FontRole role;
};
const SymbolInfo* find_symbol(std::string_view name);
// A big operator's character and whether its limits go above and below in display style.
struct OperatorInfo {
    char32_t ch;
    bool display_limits;
};
const OperatorInfo* find_operator(std::string_view name);
// A function name (`\sin`, `\lim`): whether its limits go above and below in display style.
std::optional<bool> find_function(std::string_view name);
// A colour by name (the usual named colours) or `#rgb` / `#rrggbb`.
std::optional<Rgba> find_color(std::string_view name);

}  // namespace kiv_tex
