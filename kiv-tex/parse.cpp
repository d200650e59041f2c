// The parser of the TeX subset (see tex.h): one forward pass over the bytes, recursing once per
// group or argument, at most `MAX_DEPTH` deep, and counting nodes up to `MAX_ITEMS`.
#include "kiv-tex/node.h"

#include <cstring>
#include <string>

namespace kiv_tex {

namespace {

enum class TexFontCommand : uint8_t { None, Rm, Bf, It, Bb, Cal, Frak, Sf, Tt, Bold };

struct TexParseError {
    std::string message;
};

// What ends a list: the end of the source, a closing brace, `\right`, `\end`, a cell or row break.
enum class TexStop : uint8_t { End, Brace, Right, EndEnv, Cell, Row };

class TexParser {
public:
    explicit TexParser(std::string_view src) : m_src(src) {}

    NodeList top() {
        NodeList out;
        const TexStop stop = list(out, TexFontCommand::None, false);
        if (stop != TexStop::End) fail("unexpected " + stop_name(stop));
        return out;
    }

private:
    std::string_view m_src;
    size_t m_pos = 0;
    size_t m_depth = 0;
    size_t m_count = 0;

    [[noreturn]] void fail(std::string message) { throw TexParseError{std::move(message)}; }

    static std::string stop_name(TexStop stop) {
        switch (stop) {
            case TexStop::End: return "end of formula";
            case TexStop::Brace: return "'}'";
            case TexStop::Right: return "\\right";
            case TexStop::EndEnv: return "\\end";
            case TexStop::Cell: return "'&'";
            case TexStop::Row: return "'\\\\'";
        }
        return "token";
    }

    void count() {
        if (++m_count > MAX_ITEMS) fail("more than 10000 items");
    }

    struct TexDepthGuard {
        TexParser& p;
        // The formula's own list is level 0; each group or argument inside it one more.
        explicit TexDepthGuard(TexParser& parser) : p(parser) {
            if (++p.m_depth > MAX_DEPTH + 1) p.fail("nested deeper than 64 levels");
        }
        ~TexDepthGuard() { --p.m_depth; }
    };

    bool at_end() const { return m_pos >= m_src.size(); }
    char peek() const { return at_end() ? '\0' : m_src[m_pos]; }

    void skip_spaces() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_pos;
    }

    // One UTF-8 scalar value (a malformed byte reads as U+FFFD).
    char32_t next_char() {
        const auto b = static_cast<unsigned char>(m_src[m_pos++]);
        if (b < 0x80) return b;
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        if (extra < 0) return U'\uFFFD';
        char32_t c = b & (0x3F >> extra);
        for (int i = 0; i < extra; ++i) {
            if (at_end() || (static_cast<unsigned char>(peek()) & 0xC0) != 0x80) return U'\uFFFD';
            c = c << 6 | (static_cast<unsigned char>(m_src[m_pos++]) & 0x3F);
        }
        return c;
    }

    std::string command_name() {
        const size_t start = m_pos;
        if (at_end()) fail("a backslash ends the formula");
        const char c = peek();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            while (!at_end() && ((peek() >= 'a' && peek() <= 'z') || (peek() >= 'A' && peek() <= 'Z'))) ++m_pos;
        } else {
            next_char();
        }
        return std::string(m_src.substr(start, m_pos - start));
    }

    // A list of atoms until a stop.
    TexStop list(NodeList& out, TexFontCommand font, bool in_array) {
        TexDepthGuard guard(*this);
        while (true) {
            skip_spaces();
            if (at_end()) return TexStop::End;
            const char c = peek();
            if (c == '}') {
                ++m_pos;
                return TexStop::Brace;
            }
            if (c == '&') {
                if (!in_array) fail("'&' outside an environment");
                ++m_pos;
                return TexStop::Cell;
            }
            if (c == '^' || c == '_') {
                ++m_pos;
                script(out, c == '^', font);
                continue;
            }
            if (c == '\'') {
                ++m_pos;
                prime(out);
                continue;
            }
            if (c == '\\') {
                const size_t at = m_pos;
                ++m_pos;
                const std::string name = command_name();
                if (name == "right") return TexStop::Right;
                if (name == "end") return TexStop::EndEnv;
                if (name == "\\") {
                    if (!in_array) fail("'\\\\' outside an environment");
                    return TexStop::Row;
                }
                if (name == "color") {
                    // The rest of this list in the colour.
                    Node node;
                    node.kind = NodeKind::Color;
                    node.color = color_argument();
                    count();
                    const TexStop stop = list(node.body, font, in_array);
                    out.push_back(std::move(node));
                    return stop;
                }
                m_pos = at + 1;
                command(out, name, font);
                continue;
            }
            atom_of_char(out, font);
        }
    }

    void prime(NodeList& out) {
        if (out.empty() || out.back().has_sup) {
            Node empty;
            empty.kind = NodeKind::Group;
            count();
            out.push_back(std::move(empty));
        }
        Node p;
        p.ch = U'\u2032';
        p.font = FontId::MainRegular;
        count();
        out.back().sup.push_back(std::move(p));
        out.back().has_sup = true;
    }

    void script(NodeList& out, bool sup, TexFontCommand font) {
        if (out.empty() || (sup ? out.back().has_sup : out.back().has_sub)) {
            if (!out.empty() && (sup ? out.back().has_sup : out.back().has_sub)) fail("double script");
            Node empty;
            empty.kind = NodeKind::Group;
            count();
            out.push_back(std::move(empty));
        }
        NodeList arg = argument(font);
        Node& base = out.back();
        if (sup) {
            base.sup = std::move(arg);
            base.has_sup = true;
        } else {
            base.sub = std::move(arg);
            base.has_sub = true;
        }
    }

    // One argument: a group, a command, or one character.
    NodeList argument(TexFontCommand font) {
        skip_spaces();
        if (at_end()) fail("missing argument");
        NodeList out;
        const char c = peek();
        if (c == '{') {
            // The braced list is the argument's level.
            ++m_pos;
            if (list(out, font, false) != TexStop::Brace) fail("unbalanced '{'");
            return out;
        }
        TexDepthGuard guard(*this);
        if (c == '}' || c == '&' || c == '^' || c == '_') fail("missing argument");
        if (c == '\\') {
            ++m_pos;
            const std::string name = command_name();
            if (name == "right" || name == "end" || name == "\\" || name == "color") fail("missing argument");
            m_pos -= name.size() + 1;
            ++m_pos;
            command(out, name, font);
            return out;
        }
        atom_of_char(out, font);
        return out;
    }

    // A braced argument read as raw text (colour names, environment names, \text).
    std::string raw_group() {
        skip_spaces();
        if (peek() != '{') fail("expected '{'");
        ++m_pos;
        const size_t start = m_pos;
        size_t depth = 1;
        while (!at_end()) {
            const char c = m_src[m_pos];
            if (c == '\\' && m_pos + 1 < m_src.size()) {
                m_pos += 2;
                continue;
            }
            if (c == '{') {
                if (++depth > MAX_DEPTH) fail("nested deeper than 64 levels");
            } else if (c == '}' && --depth == 0) {
                ++m_pos;
                return std::string(m_src.substr(start, m_pos - 1 - start));
            }
            ++m_pos;
        }
        fail("unbalanced '{'");
    }

    Rgba color_argument() {
        const std::string name = raw_group();
        std::string trimmed;
        for (char ch : name)
            if (ch != ' ') trimmed += ch;
        const std::optional<Rgba> c = find_color(trimmed);
        if (!c) fail("unknown colour '" + name + "'");
        return *c;
    }

    static bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool is_greek_small(char32_t c) { return (c >= 0x3B1 && c <= 0x3C9) || c == 0x3D1 || c == 0x3D5 || c == 0x3D6 || c == 0x3F1 || c == 0x3F5; }

    // The font and character of a symbol under a font command.
    static void place_symbol(Node& node, char32_t ch, FontRole role, TexFontCommand font) {
        node.ch = ch;
        const bool letter = is_letter(ch);
        const bool digit = ch >= '0' && ch <= '9';
        if (role == FontRole::Ams) {
            node.font = FontId::AmsRegular;
            return;
        }
        if (letter) {
            switch (font) {
                case TexFontCommand::None: node.font = FontId::MathItalic; return;
                case TexFontCommand::Rm: node.font = FontId::MainRegular; return;
                case TexFontCommand::Bf: node.font = FontId::MainBold; return;
                case TexFontCommand::It: node.font = FontId::MainItalic; return;
                case TexFontCommand::Sf: node.font = FontId::SansSerifRegular; return;
                case TexFontCommand::Tt: node.font = FontId::TypewriterRegular; return;
                case TexFontCommand::Bold: node.font = FontId::MathBoldItalic; return;
                case TexFontCommand::Bb:
                case TexFontCommand::Cal:
                case TexFontCommand::Frak: {
                    // The math alphabet's own code points; `alphabet_char` maps them back.
                    const char32_t start = font == TexFontCommand::Bb    ? U'\U0001D538'
                                           : font == TexFontCommand::Cal ? U'\U0001D49C'
                                                                         : U'\U0001D504';
                    node.ch = start + (ch >= 'a' ? 26 + (ch - 'a') : ch - 'A');
                    node.font = font == TexFontCommand::Bb    ? FontId::AmsRegular
                                : font == TexFontCommand::Cal ? FontId::CaligraphicRegular
                                                              : FontId::FrakturRegular;
                    return;
                }
            }
        }
        if (digit || role == FontRole::Upright || !is_greek_small(ch)) {
            switch (font) {
                case TexFontCommand::Bf:
                case TexFontCommand::Bold: node.font = FontId::MainBold; return;
                case TexFontCommand::It: node.font = FontId::MainItalic; return;
                case TexFontCommand::Sf: node.font = digit ? FontId::SansSerifRegular : FontId::MainRegular; return;
                case TexFontCommand::Tt: node.font = digit ? FontId::TypewriterRegular : FontId::MainRegular; return;
                default: node.font = FontId::MainRegular; return;
            }
        }
        node.font = font == TexFontCommand::Bold ? FontId::MathBoldItalic : FontId::MathItalic;
    }

    void atom_of_char(NodeList& out, TexFontCommand font) {
        const char32_t c = next_char();
        Node node;
        AtomClass cls = AtomClass::Ord;
        char32_t ch = c;
        switch (c) {
            case '+': cls = AtomClass::Bin; break;
            case '-': cls = AtomClass::Bin; ch = U'\u2212'; break;
            case '*': cls = AtomClass::Bin; ch = U'\u2217'; break;
            case '=': case '<': case '>': case ':': cls = AtomClass::Rel; break;
            case '(': case '[': cls = AtomClass::Open; break;
            case ')': case ']': case '!': case '?': cls = AtomClass::Close; break;
            case ',': case ';': cls = AtomClass::Punct; break;
            case '~': {
                node.kind = NodeKind::Space;
                node.amount = 0.25;
                count();
                out.push_back(std::move(node));
                return;
            }
            case '{': {
                node.kind = NodeKind::Group;
                count();
                if (list(node.body, font, false) != TexStop::Brace) fail("unbalanced '{'");
                out.push_back(std::move(node));
                return;
            }
            case '$': case '#': case '%': fail("unexpected character");
            default:
                if (c < 0x20 || c == 0x7F) fail("control character");
                break;
        }
        node.cls = cls;
        const FontRole role = is_letter(ch) || is_greek_small(ch) ? FontRole::Letter : FontRole::Upright;
        place_symbol(node, ch, role, font);
        count();
        out.push_back(std::move(node));
    }

    char32_t delimiter() {
        skip_spaces();
        if (at_end()) fail("missing delimiter");
        const char c = peek();
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == '|' || c == '/' || c == '.' || c == '<' ||
            c == '>') {
            ++m_pos;
            if (c == '.') return 0;
            if (c == '<') return U'\u27E8';
            if (c == '>') return U'\u27E9';
            return char32_t(c);
        }
        if (c == '\\') {
            ++m_pos;
            const std::string name = command_name();
            if (name == "{" || name == "lbrace") return U'{';
            if (name == "}" || name == "rbrace") return U'}';
            if (name == "|" || name == "Vert" || name == "lVert" || name == "rVert") return U'\u2225';
            if (name == "vert" || name == "lvert" || name == "rvert" || name == "mid") return U'|';
            if (name == "langle") return U'\u27E8';
            if (name == "rangle") return U'\u27E9';
            if (name == "lfloor") return U'\u230A';
            if (name == "rfloor") return U'\u230B';
            if (name == "lceil") return U'\u2308';
            if (name == "rceil") return U'\u2309';
            if (name == "backslash") return U'\\';
            if (name == "uparrow") return U'\u2191';
            if (name == "downarrow") return U'\u2193';
            fail("\\" + name + " is not a delimiter");
        }
        fail("missing delimiter");
    }

    void push(NodeList& out, Node node) {
        count();
        out.push_back(std::move(node));
    }

    void command(NodeList& out, const std::string& name, TexFontCommand font) {
        m_pos += name.size();
        Node node;
        if (name == "notin" || name == "ne" || name == "neq") {
            // An element or equals sign struck through with a solidus (the fonts have no glyph).
            node.cls = AtomClass::Rel;
            node.negated = true;
            place_symbol(node, name == "notin" ? U'\u2208' : U'=', FontRole::Upright, font);
            return push(out, std::move(node));
        }
        if (const SymbolInfo* sym = find_symbol(name)) {
            node.cls = sym->cls;
            place_symbol(node, sym->ch, sym->role, font);
            return push(out, std::move(node));
        }
        if (name.size() == 1) {
            const char c = name[0];
            const double spaces[] = {3, 4, 4, 5, -3};
            const char* which = strchr(",:>;!", c);
            if (which && c != '\0') {
                node.kind = NodeKind::Space;
                node.mu = true;
                node.amount = spaces[which - ",:>;!"];
                return push(out, std::move(node));
            }
            if (c == ' ') {
                node.kind = NodeKind::Space;
                node.amount = 0.25;
                return push(out, std::move(node));
            }
            if (c == '{' || c == '}' || c == '|' || c == '#' || c == '%' || c == '&' || c == '_' || c == '$') {
                node.ch = c == '|' ? U'\u2225' : char32_t(c);
                node.cls = c == '{' ? AtomClass::Open : c == '}' ? AtomClass::Close : AtomClass::Ord;
                node.font = FontId::MainRegular;
                return push(out, std::move(node));
            }
            fail("unknown command \\" + name);
        }
        if (name == "quad" || name == "qquad" || name == "enspace" || name == "thinspace") {
            node.kind = NodeKind::Space;
            node.amount = name == "quad" ? 1 : name == "qquad" ? 2 : name == "enspace" ? 0.5 : 1.0 / 6;
            return push(out, std::move(node));
        }
        if (const OperatorInfo* op = find_operator(name)) {
            node.kind = NodeKind::Operator;
            node.cls = AtomClass::Op;
            node.ch = op->ch;
            node.display_limits = op->display_limits;
            push(out, std::move(node));
            return limits_after(out);
        }
        if (const std::optional<bool> fn = find_function(name)) {
            node.kind = NodeKind::Operator;
            node.cls = AtomClass::Op;
            node.text = name;
            node.display_limits = *fn;
            push(out, std::move(node));
            return limits_after(out);
        }
        if (name == "operatorname") {
            node.kind = NodeKind::Operator;
            node.cls = AtomClass::Op;
            node.text = raw_group();
            if (node.text.empty()) fail("empty operator name");
            push(out, std::move(node));
            return limits_after(out);
        }
        if (name == "limits" || name == "nolimits") fail("\\" + name + " follows no operator");
        if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "binom" || name == "dbinom" ||
            name == "tbinom") {
            node.kind = NodeKind::Fraction;
            node.size = name[0] == 'd' ? 1 : name[0] == 't' ? 2 : 0;
            count();
            node.body = argument(font);
            node.second = argument(font);
            if (name.ends_with("binom")) {
                node.bar = false;
                node.left = '(';
                node.right = ')';
            }
            out.push_back(std::move(node));
            return;
        }
        if (name == "sqrt") {
            node.kind = NodeKind::Radical;
            count();
            skip_spaces();
            if (peek() == '[') {
                ++m_pos;
                index_until_bracket(node.second);
            }
            node.body = argument(font);
            out.push_back(std::move(node));
            return;
        }
        if (name == "left") {
            node.kind = NodeKind::Fenced;
            node.cls = AtomClass::Inner;
            node.left = delimiter();
            count();
            if (list(node.body, font, false) != TexStop::Right) fail("\\left without \\right");
            node.right = delimiter();
            out.push_back(std::move(node));
            return;
        }
        if (name == "big" || name == "Big" || name == "bigg" || name == "Bigg" || name == "bigl" || name == "Bigl" ||
            name == "biggl" || name == "Biggl" || name == "bigr" || name == "Bigr" || name == "biggr" ||
            name == "Biggr" || name == "bigm" || name == "Bigm" || name == "biggm" || name == "Biggm") {
            node.kind = NodeKind::SizedDelim;
            const bool capital = name[0] == 'B';
            const bool double_g = name.size() >= 4 && name.substr(0, 4) == (capital ? "Bigg" : "bigg");
            node.size = uint8_t(1 + (capital ? 1 : 0) + (double_g ? 2 : 0));
            const char last = name.back();
            node.cls = last == 'l' ? AtomClass::Open : last == 'r' ? AtomClass::Close : last == 'm' ? AtomClass::Rel : AtomClass::Ord;
            node.ch = delimiter();
            return push(out, std::move(node));
        }
        struct TexAccentEntry {
            const char* name;
            char32_t ch;
        };
        static constexpr TexAccentEntry accents[] = {
            {"hat", U'\u02C6'},   {"bar", U'\u02C9'},   {"vec", U'\u20D7'},   {"tilde", U'\u02DC'},
            {"dot", U'\u02D9'},   {"ddot", U'\u00A8'},  {"check", U'\u02C7'}, {"breve", U'\u02D8'},
            {"acute", U'\u02CA'}, {"grave", U'\u02CB'}, {"overline", 0},      {"underline", 1},
        };
        for (const TexAccentEntry& a : accents) {
            if (name == a.name) {
                node.kind = NodeKind::Accent;
                node.ch = a.ch;
                count();
                node.body = argument(font);
                out.push_back(std::move(node));
                return;
            }
        }
        struct TexFontEntry {
            const char* name;
            TexFontCommand font;
        };
        static constexpr TexFontEntry fonts[] = {
            {"mathrm", TexFontCommand::Rm},   {"mathbf", TexFontCommand::Bf},     {"mathit", TexFontCommand::It},
            {"mathbb", TexFontCommand::Bb},   {"mathcal", TexFontCommand::Cal},   {"mathfrak", TexFontCommand::Frak},
            {"mathsf", TexFontCommand::Sf},   {"mathtt", TexFontCommand::Tt},     {"boldsymbol", TexFontCommand::Bold},
        };
        for (const TexFontEntry& f : fonts) {
            if (name == f.name) {
                node.kind = NodeKind::Group;
                count();
                node.body = argument(f.font);
                out.push_back(std::move(node));
                return;
            }
        }
        if (name == "text" || name == "textrm" || name == "textbf" || name == "textit" || name == "mbox") {
            node.kind = NodeKind::Text;
            node.font = name == "textbf" ? FontId::MainBold : name == "textit" ? FontId::MainItalic : FontId::MainRegular;
            node.text = text_argument();
            return push(out, std::move(node));
        }
        if (name == "textcolor") {
            node.kind = NodeKind::Color;
            node.color = color_argument();
            count();
            node.body = argument(font);
            out.push_back(std::move(node));
            return;
        }
        if (name == "begin") return environment(out, font);
        fail("unknown command \\" + name);
    }

    // The text of \text{...}: characters as written, with the escapes \{ \} \\ \$ \% \& \# \_.
    std::string text_argument() {
        const std::string raw = raw_group();
        std::string text;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size() && std::string_view("{}$%&#_ ").find(raw[i + 1]) != std::string_view::npos) {
                text += raw[++i];
            } else if (raw[i] == '\\') {
                fail("commands in \\text are not read");
            } else if (raw[i] != '{' && raw[i] != '}') {
                text += raw[i];
            }
        }
        return text;
    }

    void index_until_bracket(NodeList& out) {
        TexDepthGuard guard(*this);
        // The index is a list up to the matching ']' at this brace level.
        const size_t start = m_pos;
        size_t depth = 0;
        size_t end = std::string_view::npos;
        for (size_t i = m_pos; i < m_src.size(); ++i) {
            const char c = m_src[i];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (c == '{') ++depth;
            if (c == '}') {
                if (depth == 0) break;
                --depth;
            }
            if (c == ']' && depth == 0) {
                end = i;
                break;
            }
        }
        if (end == std::string_view::npos) fail("unclosed '['");
        TexParser inner(m_src.substr(start, end - start));
        inner.m_depth = m_depth;
        inner.m_count = m_count;
        out = inner.top();
        m_count = inner.m_count;
        m_pos = end + 1;
    }

    void limits_after(NodeList& out) {
        while (true) {
            skip_spaces();
            if (m_src.substr(m_pos).starts_with("\\limits")) {
                m_pos += 7;
                out.back().limits = Limits::Limits;
            } else if (m_src.substr(m_pos).starts_with("\\nolimits")) {
                m_pos += 9;
                out.back().limits = Limits::NoLimits;
            } else {
                return;
            }
        }
    }

    void environment(NodeList& out, TexFontCommand font) {
        const std::string env = raw_group();
        Node node;
        node.kind = NodeKind::Array;
        node.cls = AtomClass::Inner;
        if (env == "matrix") {
        } else if (env == "pmatrix") {
            node.left = '(', node.right = ')';
        } else if (env == "bmatrix") {
            node.left = '[', node.right = ']';
        } else if (env == "Bmatrix") {
            node.left = '{', node.right = '}';
        } else if (env == "vmatrix") {
            node.left = '|', node.right = '|';
        } else if (env == "Vmatrix") {
            node.left = U'\u2225', node.right = U'\u2225';
        } else if (env == "cases") {
            node.env = Env::Cases;
            node.left = '{';
        } else if (env == "aligned") {
            node.env = Env::Aligned;
        } else {
            fail("unknown environment " + env);
        }
        count();
        std::vector<NodeList> row;
        while (true) {
            NodeList cell;
            count();
            const TexStop stop = list(cell, font, true);
            row.push_back(std::move(cell));
            if (stop == TexStop::Cell) continue;
            if (stop == TexStop::Row) {
                node.rows.push_back(std::move(row));
                row.clear();
                continue;
            }
            if (stop != TexStop::EndEnv) fail("\\begin{" + env + "} without \\end");
            break;
        }
        // A last row that is one empty cell (after a closing \\) is no row.
        if (!(row.size() == 1 && row[0].empty()) || node.rows.empty()) node.rows.push_back(std::move(row));
        if (raw_group() != env) fail("\\end does not match \\begin{" + env + "}");
        out.push_back(std::move(node));
    }
};

}  // namespace

ParseResult parse(std::string_view tex) {
    try {
        TexParser parser(tex);
        auto nodes = std::make_shared<NodeList>(parser.top());
        return ParseResult{std::move(nodes), {}};
    } catch (const TexParseError& e) {
        return ParseResult{nullptr, e.message};
    }
}

}  // namespace kiv_tex
