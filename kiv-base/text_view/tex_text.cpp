#include "kiv-base/text_view/tex_text.h"

#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kiv_base::text_view::tex_text {

namespace {

// UTF-8 to scalar values; a malformed or cut sequence reads as U+FFFD.
std::vector<char32_t> tex_text_decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        const size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = b & (0x3F >> extra);
        size_t k = 1;
        for (; extra > 0 && k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) break;
            c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (extra == 0 || k <= extra) {
            out.push_back(U'\uFFFD');
            i += k;
            continue;
        }
        out.push_back(c);
        i += k;
    }
    return out;
}

bool tex_text_white(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view tex_text_trim(std::string_view s) {
    const std::vector<char32_t> chars = tex_text_decode(s);
    size_t lead = 0, trail = 0;
    size_t a = 0;
    while (a < chars.size() && tex_text_white(chars[a])) {
        std::string b;
        kiv_core::text::append_utf8(b, chars[a]);
        lead += b.size();
        ++a;
    }
    size_t z = chars.size();
    while (z > a && tex_text_white(chars[z - 1])) {
        std::string b;
        kiv_core::text::append_utf8(b, chars[z - 1]);
        trail += b.size();
        --z;
    }
    return s.substr(lead, s.size() - lead - trail);
}

struct TexTextSymbol {
    std::string_view name;
    char32_t symbol;
};

constexpr TexTextSymbol tex_text_symbols[] = {
    {"alpha", U'\u03B1'},   {"beta", U'\u03B2'},     {"gamma", U'\u03B3'},      {"delta", U'\u03B4'},
    {"epsilon", U'\u03B5'}, {"varepsilon", U'\u03B5'}, {"zeta", U'\u03B6'},     {"eta", U'\u03B7'},
    {"theta", U'\u03B8'},   {"vartheta", U'\u03B8'}, {"iota", U'\u03B9'},       {"kappa", U'\u03BA'},
    {"lambda", U'\u03BB'},  {"mu", U'\u03BC'},       {"nu", U'\u03BD'},         {"xi", U'\u03BE'},
    {"pi", U'\u03C0'},      {"rho", U'\u03C1'},      {"sigma", U'\u03C3'},      {"tau", U'\u03C4'},
    {"upsilon", U'\u03C5'}, {"phi", U'\u03C6'},      {"varphi", U'\u03C6'},     {"chi", U'\u03C7'},
    {"psi", U'\u03C8'},     {"omega", U'\u03C9'},    {"Gamma", U'\u0393'},      {"Delta", U'\u0394'},
    {"Theta", U'\u0398'},   {"Lambda", U'\u039B'},   {"Xi", U'\u039E'},         {"Pi", U'\u03A0'},
    {"Sigma", U'\u03A3'},   {"Phi", U'\u03A6'},      {"Psi", U'\u03A8'},        {"Omega", U'\u03A9'},
    {"times", U'\u00D7'},   {"cdot", U'\u00B7'},     {"div", U'\u00F7'},        {"pm", U'\u00B1'},
    {"mp", U'\u2213'},      {"le", U'\u2264'},       {"leq", U'\u2264'},        {"ge", U'\u2265'},
    {"geq", U'\u2265'},     {"ne", U'\u2260'},       {"neq", U'\u2260'},        {"approx", U'\u2248'},
    {"sim", U'\u223C'},     {"equiv", U'\u2261'},    {"propto", U'\u221D'},     {"to", U'\u2192'},
    {"rightarrow", U'\u2192'}, {"leftarrow", U'\u2190'}, {"Rightarrow", U'\u21D2'}, {"implies", U'\u21D2'},
    {"Leftrightarrow", U'\u21D4'}, {"iff", U'\u21D4'}, {"infty", U'\u221E'},    {"sum", U'\u2211'},
    {"prod", U'\u220F'},    {"int", U'\u222B'},      {"partial", U'\u2202'},    {"nabla", U'\u2207'},
    {"in", U'\u2208'},      {"notin", U'\u2209'},    {"subset", U'\u2282'},     {"subseteq", U'\u2286'},
    {"cup", U'\u222A'},     {"cap", U'\u2229'},      {"forall", U'\u2200'},     {"exists", U'\u2203'},
    {"emptyset", U'\u2205'}, {"varnothing", U'\u2205'}, {"circ", U'\u00B0'},    {"degree", U'\u00B0'},
    {"dots", U'\u2026'},    {"ldots", U'\u2026'},    {"cdots", U'\u2026'},      {"vert", U'|'},
    {"lvert", U'|'},        {"rvert", U'|'},         {"langle", U'\u27E8'},     {"rangle", U'\u27E9'},
};

constexpr std::string_view tex_text_functions[] = {"log", "ln", "exp", "sin", "cos", "tan", "lim", "max", "min"};
constexpr std::string_view tex_text_content[] = {"text",   "mbox",    "hbox",     "textrm",     "textit", "textbf",
                                                 "mathrm", "mathbf",  "mathit",   "mathsf",     "mathtt", "mathbb",
                                                 "mathcal", "mathfrak", "boldsymbol", "bm", "operatorname"};
constexpr std::string_view tex_text_silent[] = {"left", "right", "big",    "Big",      "bigg",        "Bigg",
                                                "bigl", "bigr",  "Bigl",   "Bigr",     "limits",      "nolimits",
                                                "textstyle", "displaystyle"};
constexpr std::string_view tex_text_spaces[] = {"quad", "qquad", "enspace", "thinspace"};

template <size_t N>
bool tex_text_listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::optional<char32_t> tex_text_script_char(char32_t c, bool superscript) {
    if (c >= '0' && c <= '9') {
        if (!superscript) return char32_t(0x2080 + (c - '0'));
        static constexpr char32_t low[] = {0x2070, 0x00B9, 0x00B2, 0x00B3};
        return c <= '3' ? low[c - '0'] : char32_t(0x2074 + (c - '4'));
    }
    switch (c) {
        case '+': return superscript ? U'\u207A' : U'\u208A';
        case '-':
        case U'\u2212': return superscript ? U'\u207B' : U'\u208B';
        case '=': return superscript ? U'\u207C' : U'\u208C';
        case '(': return superscript ? U'\u207D' : U'\u208D';
        case ')': return superscript ? U'\u207E' : U'\u208E';
        case 'i': return superscript ? std::optional<char32_t>(U'\u2071') : std::nullopt;
        case 'n': return superscript ? std::optional<char32_t>(U'\u207F') : std::nullopt;
        default: return std::nullopt;
    }
}

bool tex_text_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void Reader::group_until(Reader& reader, char32_t terminator, std::string& out) {
    ++reader.depth;
    while (reader.position < reader.source.size()) {
        const char32_t c = reader.source[reader.position++];
        if (terminator != 0 && c == terminator) break;
        switch (c) {
            case '\t':
            case '\n':
            case '&':
            case '~': out += ' '; break;
            case '\\': command(reader, out); break;
            case '^': script(reader, out, true); break;
            case '_': script(reader, out, false); break;
            case '{':
                if (reader.depth >= MAX_DEPTH) out += '{';
                else group_until(reader, U'}', out);
                break;
            default: kiv_core::text::append_utf8(out, c); break;
        }
    }
    --reader.depth;
}

void Reader::command(Reader& reader, std::string& out) {
    const std::vector<char32_t>& src = reader.source;
    if (reader.position >= src.size()) {
        out += '\\';
        return;
    }
    const char32_t first = src[reader.position];
    if (!tex_text_ascii_letter(first)) {
        ++reader.position;
        switch (first) {
            case ' ':
            case ',':
            case ':':
            case ';':
            case '>':
            case '\\': out += ' '; break;
            case '!': break;
            default: kiv_core::text::append_utf8(out, first); break;
        }
        return;
    }
    std::string name;
    while (reader.position < src.size() && tex_text_ascii_letter(src[reader.position]))
        name += char(src[reader.position++]);
    for (const TexTextSymbol& s : tex_text_symbols) {
        if (s.name == name) {
            kiv_core::text::append_utf8(out, s.symbol);
            return;
        }
    }
    if (tex_text_listed(tex_text_functions, name)) {
        out += name;
        return;
    }
    if (tex_text_listed(tex_text_content, name)) {
        out += argument(reader);
        return;
    }
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
        const std::string numerator = argument(reader);
        const std::string denominator = argument(reader);
        push_operand(out, numerator);
        out += '/';
        push_operand(out, denominator);
        return;
    }
    if (name == "sqrt") {
        const std::string operand = argument(reader);
        out += "\u221A";
        push_operand(out, operand);
        return;
    }
    if (tex_text_listed(tex_text_silent, name)) return;
    if (tex_text_listed(tex_text_spaces, name)) {
        out += ' ';
        return;
    }
    out += '\\';
    out += name;
}

std::string Reader::argument(Reader& reader) {
    std::string text;
    const std::vector<char32_t>& src = reader.source;
    while (reader.position < src.size() && src[reader.position] == U' ') ++reader.position;
    // Past the nesting bound an argument is empty; what follows is read as text by the group.
    if (reader.position >= src.size() || reader.depth >= MAX_DEPTH) return text;
    ++reader.depth;
    const char32_t c = src[reader.position++];
    if (c == '\\') command(reader, text);
    else if (c == '{') group_until(reader, U'}', text);
    else kiv_core::text::append_utf8(text, c);
    --reader.depth;
    return text;
}

void Reader::script(Reader& reader, std::string& out, bool superscript) {
    const std::string text = argument(reader);
    const std::vector<char32_t> chars = tex_text_decode(text);
    std::string mapped;
    bool all = !chars.empty();
    for (char32_t c : chars) {
        const std::optional<char32_t> m = tex_text_script_char(c, superscript);
        if (!m) {
            all = false;
            break;
        }
        kiv_core::text::append_utf8(mapped, *m);
    }
    if (all) {
        out += mapped;
        return;
    }
    out += superscript ? '^' : '_';
    if (superscript && chars.size() >= 2) {
        out += '(';
        out += text;
        out += ')';
    } else {
        out += text;
    }
}

void push_operand(std::string& out, std::string_view text) {
    const std::string_view trimmed = tex_text_trim(text);
    if (trimmed.empty()) return;
    bool wrap = false;
    for (char32_t c : tex_text_decode(trimmed)) {
        switch (c) {
            case ' ':
            case '+':
            case '-':
            case U'\u2212':
            case U'\u00B1':
            case '=':
            case '<':
            case '>':
            case U'\u2264':
            case U'\u2265':
            case '/': wrap = true; break;
            default: break;
        }
    }
    if (wrap) out += '(';
    out += trimmed;
    if (wrap) out += ')';
}

std::string tex_text(std::string_view source) {
    Reader reader;
    reader.source = tex_text_decode(source);
    std::string out;
    out.reserve(source.size());
    // The outermost group is level 0.
    reader.depth = 0;
    Reader::group_until(reader, 0, out);
    const std::string_view trimmed = tex_text_trim(out);
    std::string collapsed;
    collapsed.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += c;
    }
    return collapsed;
}

}  // namespace kiv_base::text_view::tex_text
