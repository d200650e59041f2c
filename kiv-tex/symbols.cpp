// The fixed tables of the TeX subset: font names, the math alphabets, symbol commands, big
// operators, function names and colour names.
#include "kiv-tex/node.h"

#include <algorithm>
#include <array>

namespace kiv_tex {

namespace {

constexpr std::array<std::string_view, FONT_COUNT> tex_font_names = {
    "AMS-Regular",      "Caligraphic-Regular", "Fraktur-Regular",  "Fraktur-Bold",     "Main-Bold",
    "Main-BoldItalic",  "Main-Italic",         "Main-Regular",     "Math-BoldItalic",  "Math-Italic",
    "SansSerif-Bold",   "SansSerif-Italic",    "SansSerif-Regular", "Script-Regular",  "Size1-Regular",
    "Size2-Regular",    "Size3-Regular",       "Size4-Regular",    "Typewriter-Regular",
};

struct TexSymbolEntry {
    std::string_view name;
    SymbolInfo info;
};

constexpr AtomClass ORD = AtomClass::Ord, BIN = AtomClass::Bin, REL = AtomClass::Rel, OPEN = AtomClass::Open,
                    CLOSE = AtomClass::Close, PUNCT = AtomClass::Punct, INNER = AtomClass::Inner;
constexpr FontRole LET = FontRole::Letter, UP = FontRole::Upright, AMS = FontRole::Ams;

// Sorted by name for the binary search.
constexpr TexSymbolEntry tex_symbols[] = {
    {"Delta", {U'\u0394', ORD, UP}},      {"Gamma", {U'\u0393', ORD, UP}},
    {"Im", {U'\u2111', ORD, UP}},         {"Lambda", {U'\u039B', ORD, UP}},
    {"Leftarrow", {U'\u21D0', REL, UP}},  {"Leftrightarrow", {U'\u21D4', REL, UP}},
    {"Longleftarrow", {U'\u27F8', REL, UP}}, {"Longrightarrow", {U'\u27F9', REL, UP}},
    {"Omega", {U'\u03A9', ORD, UP}},      {"Phi", {U'\u03A6', ORD, UP}},
    {"Pi", {U'\u03A0', ORD, UP}},         {"Psi", {U'\u03A8', ORD, UP}},
    {"Re", {U'\u211C', ORD, UP}},         {"Rightarrow", {U'\u21D2', REL, UP}},
    {"Sigma", {U'\u03A3', ORD, UP}},      {"Theta", {U'\u0398', ORD, UP}},
    {"Upsilon", {U'\u03A5', ORD, UP}},    {"Vert", {U'\u2225', ORD, UP}},
    {"Xi", {U'\u039E', ORD, UP}},         {"aleph", {U'\u2135', ORD, UP}},
    {"alpha", {U'\u03B1', ORD, LET}},     {"angle", {U'\u2220', ORD, UP}},
    {"approx", {U'\u2248', REL, UP}},     {"ast", {U'\u2217', BIN, UP}},
    {"beta", {U'\u03B2', ORD, LET}},      {"bot", {U'\u22A5', ORD, UP}},
    {"bullet", {U'\u2219', BIN, UP}},     {"cap", {U'\u2229', BIN, UP}},
    {"cdot", {U'\u22C5', BIN, UP}},       {"cdots", {U'\u22EF', INNER, UP}},
    {"chi", {U'\u03C7', ORD, LET}},       {"circ", {U'\u2218', BIN, UP}},
    {"colon", {U':', PUNCT, UP}},         {"cong", {U'\u2245', REL, UP}},
    {"cup", {U'\u222A', BIN, UP}},        {"ddots", {U'\u22F1', INNER, UP}},
    {"delta", {U'\u03B4', ORD, LET}},     {"div", {U'\u00F7', BIN, UP}},
    {"dots", {U'\u2026', INNER, UP}},     {"downarrow", {U'\u2193', REL, UP}},
    {"ell", {U'\u2113', ORD, UP}},        {"emptyset", {U'\u2205', ORD, UP}},
    {"epsilon", {U'\u03F5', ORD, LET}},   {"equiv", {U'\u2261', REL, UP}},
    {"eta", {U'\u03B7', ORD, LET}},       {"exists", {U'\u2203', ORD, UP}},
    {"forall", {U'\u2200', ORD, UP}},     {"gamma", {U'\u03B3', ORD, LET}},
    {"ge", {U'\u2265', REL, UP}},         {"geq", {U'\u2265', REL, UP}},
    {"gets", {U'\u2190', REL, UP}},       {"gg", {U'\u226B', REL, UP}},
    {"hbar", {U'\u210F', ORD, UP}},       {"iff", {U'\u27FA', REL, UP}},
    {"implies", {U'\u27F9', REL, UP}},    {"in", {U'\u2208', REL, UP}},
    {"infty", {U'\u221E', ORD, UP}},      {"iota", {U'\u03B9', ORD, LET}},
    {"kappa", {U'\u03BA', ORD, LET}},     {"lambda", {U'\u03BB', ORD, LET}},
    {"land", {U'\u2227', BIN, UP}},       {"langle", {U'\u27E8', OPEN, UP}},
    {"lbrace", {U'{', OPEN, UP}},         {"lceil", {U'\u2308', OPEN, UP}},
    {"ldots", {U'\u2026', INNER, UP}},    {"le", {U'\u2264', REL, UP}},
    {"leftarrow", {U'\u2190', REL, UP}},  {"leftrightarrow", {U'\u2194', REL, UP}},
    {"leq", {U'\u2264', REL, UP}},        {"lfloor", {U'\u230A', OPEN, UP}},
    {"ll", {U'\u226A', REL, UP}},         {"lnot", {U'\u00AC', ORD, UP}},
    {"longleftarrow", {U'\u27F5', REL, UP}}, {"longmapsto", {U'\u27FC', REL, UP}},
    {"longrightarrow", {U'\u27F6', REL, UP}}, {"lor", {U'\u2228', BIN, UP}},
    {"lvert", {U'|', OPEN, UP}},          {"mapsto", {U'\u21A6', REL, UP}},
    {"mid", {U'\u2223', REL, UP}},        {"models", {U'\u22A8', REL, UP}},
    {"mp", {U'\u2213', BIN, UP}},         {"mu", {U'\u03BC', ORD, LET}},
    {"nabla", {U'\u2207', ORD, UP}},      {"neg", {U'\u00AC', ORD, UP}},
    {"ni", {U'\u220B', REL, UP}},         {"nu", {U'\u03BD', ORD, LET}},
    {"odot", {U'\u2299', BIN, UP}},       {"omega", {U'\u03C9', ORD, LET}},
    {"ominus", {U'\u2296', BIN, UP}},     {"oplus", {U'\u2295', BIN, UP}},
    {"oslash", {U'\u2298', BIN, UP}},     {"otimes", {U'\u2297', BIN, UP}},
    {"parallel", {U'\u2225', REL, UP}},   {"partial", {U'\u2202', ORD, UP}},
    {"perp", {U'\u22A5', REL, UP}},       {"phi", {U'\u03D5', ORD, LET}},
    {"pi", {U'\u03C0', ORD, LET}},        {"pm", {U'\u00B1', BIN, UP}},
    {"prec", {U'\u227A', REL, UP}},       {"prime", {U'\u2032', ORD, UP}},
    {"propto", {U'\u221D', REL, UP}},     {"psi", {U'\u03C8', ORD, LET}},
    {"rangle", {U'\u27E9', CLOSE, UP}},   {"rbrace", {U'}', CLOSE, UP}},
    {"rceil", {U'\u2309', CLOSE, UP}},    {"rfloor", {U'\u230B', CLOSE, UP}},
    {"rho", {U'\u03C1', ORD, LET}},       {"rightarrow", {U'\u2192', REL, UP}},
    {"rvert", {U'|', CLOSE, UP}},         {"setminus", {U'\u2216', BIN, UP}},
    {"sigma", {U'\u03C3', ORD, LET}},     {"sim", {U'\u223C', REL, UP}},
    {"simeq", {U'\u2243', REL, UP}},      {"star", {U'\u22C6', BIN, UP}},
    {"subset", {U'\u2282', REL, UP}},     {"subseteq", {U'\u2286', REL, UP}},
    {"succ", {U'\u227B', REL, UP}},       {"supset", {U'\u2283', REL, UP}},
    {"supseteq", {U'\u2287', REL, UP}},   {"tau", {U'\u03C4', ORD, LET}},
    {"theta", {U'\u03B8', ORD, LET}},     {"times", {U'\u00D7', BIN, UP}},
    {"to", {U'\u2192', REL, UP}},         {"top", {U'\u22A4', ORD, UP}},
    {"triangle", {U'\u25B3', ORD, UP}},   {"uparrow", {U'\u2191', REL, UP}},
    {"upsilon", {U'\u03C5', ORD, LET}},   {"varepsilon", {U'\u03B5', ORD, LET}},
    {"varnothing", {U'\u2205', ORD, AMS}}, {"varphi", {U'\u03C6', ORD, LET}},
    {"varpi", {U'\u03D6', ORD, LET}},     {"varrho", {U'\u03F1', ORD, LET}},
    {"varsigma", {U'\u03C2', ORD, LET}},  {"vartheta", {U'\u03D1', ORD, LET}},
    {"vdash", {U'\u22A2', REL, UP}},      {"vdots", {U'\u22EE', ORD, UP}},
    {"vee", {U'\u2228', BIN, UP}},        {"vert", {U'|', ORD, UP}},
    {"wedge", {U'\u2227', BIN, UP}},      {"xi", {U'\u03BE', ORD, LET}},
    {"zeta", {U'\u03B6', ORD, LET}},
};

struct TexOperatorEntry {
    std::string_view name;
    OperatorInfo info;
};
constexpr TexOperatorEntry tex_operators[] = {
    {"bigcap", {U'\u22C2', true}},   {"bigcup", {U'\u22C3', true}},   {"bigodot", {U'\u2A00', true}},
    {"bigoplus", {U'\u2A01', true}}, {"bigotimes", {U'\u2A02', true}}, {"bigsqcup", {U'\u2A06', true}},
    {"biguplus", {U'\u2A04', true}}, {"bigvee", {U'\u22C1', true}},   {"bigwedge", {U'\u22C0', true}},
    {"coprod", {U'\u2210', true}},   {"iiint", {U'\u222D', false}},   {"iint", {U'\u222C', false}},
    {"int", {U'\u222B', false}},     {"oint", {U'\u222E', false}},    {"prod", {U'\u220F', true}},
    {"sum", {U'\u2211', true}},
};

struct TexFunctionEntry {
    std::string_view name;
    bool display_limits;
};
constexpr TexFunctionEntry tex_functions[] = {
    {"Pr", true},      {"arccos", false}, {"arcsin", false}, {"arctan", false}, {"arg", false},
    {"cos", false},    {"cosh", false},   {"cot", false},    {"coth", false},   {"csc", false},
    {"deg", false},    {"det", true},     {"dim", false},    {"exp", false},    {"gcd", true},
    {"hom", false},    {"inf", true},     {"ker", false},    {"lg", false},     {"lim", true},
    {"liminf", true},  {"limsup", true},  {"ln", false},     {"log", false},    {"max", true},
    {"min", true},     {"sec", false},    {"sin", false},    {"sinh", false},   {"sup", true},
    {"tan", false},    {"tanh", false},
};

struct TexColorEntry {
    std::string_view name;
    uint32_t rgb;
};
constexpr TexColorEntry tex_colors[] = {
    {"black", 0x000000}, {"blue", 0x0000ff},   {"brown", 0xa52a2a}, {"cyan", 0x00ffff},
    {"darkgray", 0x404040}, {"gray", 0x808080}, {"green", 0x008000}, {"lightgray", 0xbfbfbf},
    {"lime", 0x00ff00},  {"magenta", 0xff00ff}, {"olive", 0x808000}, {"orange", 0xffa500},
    {"pink", 0xffc0cb},  {"purple", 0x800080}, {"red", 0xff0000},   {"teal", 0x008080},
    {"violet", 0xee82ee}, {"white", 0xffffff}, {"yellow", 0xffff00},
};

template <typename Entry, size_t N>
const Entry* find_by_name(const Entry (&table)[N], std::string_view name) {
    const Entry* end = table + N;
    const Entry* it = std::lower_bound(table, end, name, [](const Entry& e, std::string_view n) { return e.name < n; });
    return it != end && it->name == name ? it : nullptr;
}

Rgba rgba_of(uint32_t rgb) {
    return Rgba{float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f, float(rgb & 0xff) / 255.0f,
                1.0f};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string_view font_name(FontId font) { return tex_font_names[size_t(font)]; }

std::optional<FontId> font_from_name(std::string_view name) {
    for (size_t i = 0; i < FONT_COUNT; ++i)
        if (tex_font_names[i] == name) return FontId(i);
    return std::nullopt;
}

char32_t alphabet_char(FontId font, char32_t ch) {
    // Letterlike symbols of the math alphabets that Unicode encodes outside the alphabet blocks.
    struct Letterlike {
        char32_t ch;
        char ascii;
    };
    static constexpr Letterlike letterlike[] = {
        {U'\u2102', 'C'}, {U'\u210B', 'H'}, {U'\u210C', 'H'}, {U'\u210D', 'H'}, {U'\u2110', 'I'},
        {U'\u2111', 'I'}, {U'\u2112', 'L'}, {U'\u2115', 'N'}, {U'\u2119', 'P'}, {U'\u211A', 'Q'},
        {U'\u211B', 'R'}, {U'\u211C', 'R'}, {U'\u211D', 'R'}, {U'\u2124', 'Z'}, {U'\u2128', 'Z'},
        {U'\u212C', 'B'}, {U'\u212D', 'C'}, {U'\u2130', 'E'}, {U'\u2131', 'F'}, {U'\u2133', 'M'},
    };
    const bool alphabet_font = font == FontId::AmsRegular || font == FontId::CaligraphicRegular ||
                               font == FontId::FrakturRegular || font == FontId::FrakturBold ||
                               font == FontId::ScriptRegular;
    if (!alphabet_font) return ch;
    // Script capitals (U+1D49C), Fraktur (U+1D504), double-struck (U+1D538), bold Fraktur (U+1D56C):
    // 26 capitals then 26 small letters each.
    for (char32_t start : {U'\U0001D49C', U'\U0001D504', U'\U0001D538', U'\U0001D56C'}) {
        if (ch >= start && ch < start + 52) {
            const char32_t i = ch - start;
            return i < 26 ? U'A' + i : U'a' + (i - 26);
        }
    }
    if (font != FontId::AmsRegular || ch >= 0x2100)
        for (const Letterlike& l : letterlike)
            if (l.ch == ch) return char32_t(l.ascii);
    return ch;
}

const SymbolInfo* find_symbol(std::string_view name) {
    const TexSymbolEntry* e = find_by_name(tex_symbols, name);
    return e ? &e->info : nullptr;
}

const OperatorInfo* find_operator(std::string_view name) {
    const TexOperatorEntry* e = find_by_name(tex_operators, name);
    return e ? &e->info : nullptr;
}

std::optional<bool> find_function(std::string_view name) {
    const TexFunctionEntry* e = find_by_name(tex_functions, name);
    if (!e) return std::nullopt;
    return e->display_limits;
}

std::optional<Rgba> find_color(std::string_view name) {
    if (!name.empty() && name[0] == '#') {
        const std::string_view digits = name.substr(1);
        if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
        uint32_t rgb = 0;
        for (char c : digits) {
            const int d = hex_digit(c);
            if (d < 0) return std::nullopt;
            rgb = rgb << (digits.size() == 3 ? 8 : 4) | uint32_t(d) * (digits.size() == 3 ? 17 : 1);
        }
        return rgba_of(rgb);
    }
    const TexColorEntry* e = find_by_name(tex_colors, name);
    if (!e) return std::nullopt;
    return rgba_of(e->rgb);
}

}  // namespace kiv_tex
