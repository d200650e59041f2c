// Lexing and parsing WGSL into the syntax tree, by recursive descent with a cap on nesting.

#include "kiv-core/shader/wgsl/wgsl.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace kiv_core::shader::wgsl {

bool Type::abstract() const {
    const Type* l = kind == Kind::Array ? elem : leaf();
    while (l && l->kind == Kind::Array) l = l->elem;
    if (l && (l->kind == Kind::Vec || l->kind == Kind::Mat)) l = l->elem;
    return l && (l->kind == Kind::AbstractInt || l->kind == Kind::AbstractFloat);
}

const Type* Types::get(const Type& t) {
    for (const Type& have : m_all)
        if (have.kind == t.kind && have.n == t.n && have.m == t.m && have.elem == t.elem && have.count == t.count &&
            have.structure == t.structure)
            return &have;
    return &m_all.emplace_back(t);
}

const FunctionDecl* Module::function(std::string_view name) const {
    for (const auto& f : functions)
        if (f.name == name) return &f;
    return nullptr;
}

const StructDecl* Module::structure(std::string_view name) const {
    for (const auto& s : structs)
        if (s.name == name) return &s;
    return nullptr;
}

namespace {

struct Token {
    enum class Kind : uint8_t { Ident, Int, Float, Punct, End };
    Kind kind = Kind::End;
    size_t at = 0;
    std::string_view text;
};

bool ident_start(unsigned char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool ident_byte(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

tl::expected<std::vector<Token>, Error> lex(std::string_view s) {
    static constexpr std::array<std::string_view, 22> PUNCT{"<<=", ">>=", "->", "&&", "||", "==", "!=", "<=",
                                                           ">=", "<<", ">>", "+=", "-=", "*=", "/=", "%=",
                                                           "&=", "|=", "^=", "++", "--", ""};
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t start = i;
            int depth = 0;
            do {
                if (s.compare(i, 2, "/*") == 0) {
                    ++depth;
                    i += 2;
                } else if (s.compare(i, 2, "*/") == 0) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (depth > 0 && i < s.size());
            if (depth > 0) return tl::unexpected(Error::at(start, start + 2, "unterminated block comment"));
        } else if (ident_start(static_cast<unsigned char>(c))) {
            const size_t start = i;
            while (i < s.size() && ident_byte(static_cast<unsigned char>(s[i]))) ++i;
            out.push_back({Token::Kind::Ident, start, s.substr(start, i - start)});
        } else if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
            const size_t start = i;
            bool is_float = false;
            if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                while (i < s.size() && hex(s[i])) ++i;
                if (i < s.size() && (s[i] == '.' || s[i] == 'p' || s[i] == 'P'))
                    return tl::unexpected(Error::at(start, i, "hexadecimal floats are not supported"));
            } else {
                while (i < s.size() && digit(s[i])) ++i;
                if (i < s.size() && s[i] == '.') {
                    is_float = true;
                    ++i;
                    while (i < s.size() && digit(s[i])) ++i;
                }
                if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                    size_t j = i + 1;
                    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
                    if (j < s.size() && digit(s[j])) {
                        is_float = true;
                        i = j;
                        while (i < s.size() && digit(s[i])) ++i;
                    }
                }
            }
            if (i < s.size() && (s[i] == 'f' || s[i] == 'h')) {
                is_float = true;
                ++i;
            } else if (i < s.size() && (s[i] == 'i' || s[i] == 'u') && !is_float) {
                ++i;
            }
            if (i < s.size() && ident_byte(static_cast<unsigned char>(s[i])))
                return tl::unexpected(Error::at(start, i + 1, fmt::format("invalid numeric literal `{}`",
                                                                          s.substr(start, i + 1 - start))));
            out.push_back({is_float ? Token::Kind::Float : Token::Kind::Int, start, s.substr(start, i - start)});
        } else {
            std::string_view p;
            for (std::string_view q : PUNCT)
                if (!q.empty() && s.compare(i, q.size(), q) == 0) {
                    p = q;
                    break;
                }
            if (p.empty()) {
                if (!std::strchr("(){}[]<>,.;:=+-*/%&|^!~@", c) || c == '\0')
                    return tl::unexpected(Error::at(i, i + 1, fmt::format("unexpected character `{}`", s.substr(i, 1))));
                p = s.substr(i, 1);
            }
            out.push_back({Token::Kind::Punct, i, s.substr(i, p.size())});
            i += p.size();
        }
    }
    out.push_back({Token::Kind::End, s.size(), {}});
    return out;
}

// Names whose `<` opens a template list inside expressions.
bool template_name(std::string_view n) {
    static constexpr std::string_view NAMES[] = {"vec2", "vec3", "vec4", "array", "bitcast", "ptr", "atomic",
                                                 "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4",
                                                 "mat4x2", "mat4x3", "mat4x4"};
    for (auto name : NAMES)
        if (n == name) return true;
    return n.starts_with("texture_");
}

bool reserved(std::string_view n) {
    static constexpr std::string_view WORDS[] = {"fn", "let", "var", "const", "struct", "return", "if", "else",
                                                 "loop", "for", "while", "break", "continue", "continuing",
                                                 "switch", "case", "default", "discard", "true", "false",
                                                 "alias", "override", "enable", "requires", "diagnostic",
                                                 "const_assert"};
    for (auto w : WORDS)
        if (n == w) return true;
    return false;
}

class Parser {
public:
    Parser(std::vector<Token> toks) : m_toks(std::move(toks)) {}

    tl::expected<Module, Error> module() {
        Module m;
        while (!at_end()) {
            if (peek("enable") || peek("requires")) {
                return fail(cur(), fmt::format("`{}` directives are not supported", cur().text));
            }
            if (accept(";")) continue;
            std::vector<Attribute> attrs;
            if (!attributes(attrs)) return tl::unexpected(*m_error);
            const Token& t = cur();
            if (peek("struct")) {
                if (!check_no_attrs(attrs)) return tl::unexpected(*m_error);
                auto s = structure();
                if (!s) return tl::unexpected(*m_error);
                m.order.emplace_back(0, int(m.structs.size()));
                m.structs.push_back(std::move(*s));
            } else if (peek("fn")) {
                auto f = function(std::move(attrs));
                if (!f) return tl::unexpected(*m_error);
                m.order.emplace_back(2, int(m.functions.size()));
                m.functions.push_back(std::move(*f));
            } else if (peek("var") || peek("const") || peek("override") || peek("alias")) {
                auto g = global(std::move(attrs));
                if (!g) return tl::unexpected(*m_error);
                m.order.emplace_back(1, int(m.globals.size()));
                m.globals.push_back(std::move(*g));
            } else if (peek("const_assert")) {
                return fail(t, "`const_assert` is not supported");
            } else {
                return fail(t, fmt::format("expected a global declaration, found {}", describe(t)));
            }
        }
        return m;
    }

private:
    const Token& cur() const { return m_toks[m_pos]; }
    bool at_end() const { return cur().kind == Token::Kind::End; }
    bool peek(std::string_view text) const {
        return cur().text == text && (cur().kind == Token::Kind::Punct || cur().kind == Token::Kind::Ident);
    }
    bool accept(std::string_view text) {
        if (!peek(text)) return false;
        ++m_pos;
        return true;
    }
    static std::string describe(const Token& t) {
        if (t.kind == Token::Kind::End) return "the end of the text";
        return fmt::format("`{}`", t.text);
    }
    tl::unexpected<Error> fail(const Token& t, std::string message) {
        m_error = Error::at(t.at, t.at + std::max<size_t>(t.text.size(), 1), std::move(message));
        return tl::unexpected(*m_error);
    }
    bool expect(std::string_view text) {
        // A `>>` or `>=` closing a template list is a `>` followed by the rest.
        if (text == ">" && (cur().text == ">>" || cur().text == ">=" || cur().text == ">>=")) {
            Token& t = m_toks[m_pos];
            t.text.remove_prefix(1);
            t.at += 1;
            return true;
        }
        if (accept(text)) return true;
        fail(cur(), fmt::format("expected `{}`, found {}", text, describe(cur())));
        return false;
    }
    bool deeper(const Token& t) {
        if (++m_depth > NESTING_LIMIT) {
            fail(t, fmt::format("nesting deeper than {} levels", NESTING_LIMIT));
            return false;
        }
        return true;
    }
    struct Level {
        int& depth;
        ~Level() { --depth; }
    };
    // A run of operators (`a + b + c`, `a.b[c].d`) nests its tree one level per operator: runs are
    // capped as the checker caps nesting, so no tree grows deeper than it reads.
    bool link(const Token& t, int& links) {
        if (++links > CHAIN_LIMIT) {
            fail(t, fmt::format("more than {} operations in a row", CHAIN_LIMIT));
            return false;
        }
        return true;
    }

    std::optional<std::string> ident(std::string_view what) {
        const Token& t = cur();
        if (t.kind != Token::Kind::Ident || reserved(t.text)) {
            fail(t, fmt::format("expected {}, found {}", what, describe(t)));
            return std::nullopt;
        }
        if (t.text == "_" || t.text.starts_with("__")) {
            fail(t, fmt::format("`{}` is not a valid name", t.text));
            return std::nullopt;
        }
        ++m_pos;
        return std::string(t.text);
    }

    bool check_no_attrs(const std::vector<Attribute>& attrs) {
        if (attrs.empty()) return true;
        m_error = Error::at(attrs[0].at, attrs[0].at + 1, fmt::format("`@{}` does not apply here", attrs[0].name));
        return false;
    }

    bool attributes(std::vector<Attribute>& out) {
        while (peek("@")) {
            const size_t at = cur().at;
            ++m_pos;
            const Token& t = cur();
            if (t.kind != Token::Kind::Ident) {
                fail(t, fmt::format("expected an attribute name, found {}", describe(t)));
                return false;
            }
            Attribute a{std::string(t.text), at, {}};
            ++m_pos;
            if (accept("(")) {
                while (!peek(")")) {
                    auto e = expression();
                    if (!e) return false;
                    a.args.push_back(std::move(e));
                    if (!accept(",")) break;
                }
                if (!expect(")")) return false;
            }
            out.push_back(std::move(a));
        }
        return true;
    }

    std::unique_ptr<TypeSpec> type_spec() {
        const Token& t = cur();
        if (!deeper(t)) return nullptr;
        Level level{m_depth};
        auto name = ident("a type");
        if (!name) return nullptr;
        auto spec = std::make_unique<TypeSpec>();
        spec->name = *name;
        spec->at = t.at;
        if (accept("<")) {
            while (true) {
                // array<T, N>: the count is an expression; every other argument is a type or an
                // address space / access mode / texel format, which parse as type names.
                if (spec->name == "array" && !spec->args.empty()) {
                    spec->count = additive();
                    if (!spec->count) return nullptr;
                } else {
                    auto arg = type_spec();
                    if (!arg) return nullptr;
                    spec->args.push_back(std::move(arg));
                }
                if (!accept(",")) break;
                if (peek(">") || peek(">>") || peek(">=")) break;
            }
            if (!expect(">")) return nullptr;
        }
        return spec;
    }

    std::optional<StructDecl> structure() {
        StructDecl s;
        s.at = cur().at;
        ++m_pos;
        auto name = ident("a struct name");
        if (!name) return std::nullopt;
        s.name = *name;
        if (!expect("{")) return std::nullopt;
        while (!peek("}")) {
            Member mem;
            if (!attributes(mem.attrs)) return std::nullopt;
            mem.at = cur().at;
            auto n = ident("a member name");
            if (!n) return std::nullopt;
            mem.name = *n;
            if (!expect(":")) return std::nullopt;
            mem.type = type_spec();
            if (!mem.type) return std::nullopt;
            s.members.push_back(std::move(mem));
            if (!accept(",")) break;
        }
        if (!expect("}")) return std::nullopt;
        accept(";");
        return s;
    }

    std::optional<GlobalDecl> global(std::vector<Attribute> attrs) {
        GlobalDecl g;
        g.at = cur().at;
        g.attrs = std::move(attrs);
        const std::string_view word = cur().text;
        ++m_pos;
        g.kind = word == "var" ? GlobalDecl::Kind::Var
                 : word == "const" ? GlobalDecl::Kind::Const
                 : word == "override" ? GlobalDecl::Kind::Override
                                      : GlobalDecl::Kind::Alias;
        if (g.kind != GlobalDecl::Kind::Var && g.kind != GlobalDecl::Kind::Override && !check_no_attrs(g.attrs))
            return std::nullopt;
        if (g.kind == GlobalDecl::Kind::Var && accept("<")) {
            auto space = ident("an address space");
            if (!space) return std::nullopt;
            g.space = *space;
            if (accept(",")) {
                auto access = ident("an access mode");
                if (!access) return std::nullopt;
                g.access = *access;
            }
            if (!expect(">")) return std::nullopt;
        }
        auto name = ident("a name");
        if (!name) return std::nullopt;
        g.name = *name;
        if (g.kind == GlobalDecl::Kind::Alias) {
            if (!expect("=")) return std::nullopt;
            g.type = type_spec();
            if (!g.type) return std::nullopt;
        } else {
            if (accept(":")) {
                g.type = type_spec();
                if (!g.type) return std::nullopt;
            }
            if (accept("=")) {
                g.init = expression();
                if (!g.init) return std::nullopt;
            }
        }
        if (!expect(";")) return std::nullopt;
        return g;
    }

    std::optional<FunctionDecl> function(std::vector<Attribute> attrs) {
        FunctionDecl f;
        f.at = cur().at;
        f.attrs = std::move(attrs);
        ++m_pos;
        auto name = ident("a function name");
        if (!name) return std::nullopt;
        f.name = *name;
        if (!expect("(")) return std::nullopt;
        while (!peek(")")) {
            Param p;
            if (!attributes(p.attrs)) return std::nullopt;
            p.at = cur().at;
            auto n = ident("a parameter name");
            if (!n) return std::nullopt;
            p.name = *n;
            if (!expect(":")) return std::nullopt;
            p.type = type_spec();
            if (!p.type) return std::nullopt;
            f.params.push_back(std::move(p));
            if (!accept(",")) break;
        }
        if (!expect(")")) return std::nullopt;
        if (accept("->")) {
            if (!attributes(f.result_attrs)) return std::nullopt;
            f.result = type_spec();
            if (!f.result) return std::nullopt;
        }
        if (!block(f.body)) return std::nullopt;
        return f;
    }

    bool block(Block& out) {
        const Token& open = cur();
        if (!expect("{")) return false;
        if (!deeper(open)) return false;
        Level level{m_depth};
        while (!peek("}")) {
            if (at_end()) {
                fail(cur(), fmt::format("expected `}}`, found {}", describe(cur())));
                return false;
            }
            if (accept(";")) continue;
            auto s = statement();
            if (!s) return false;
            out.push_back(std::move(s));
        }
        ++m_pos;
        return true;
    }

    std::unique_ptr<Stmt> make(Stmt::Kind k, size_t at) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->at = at;
        return s;
    }

    // A statement that may stand in a for header: declaration, assignment, increment or call.
    std::unique_ptr<Stmt> simple_statement() {
        const Token& t = cur();
        if (peek("let") || peek("var") || peek("const")) {
            const auto kind = peek("let") ? Stmt::Kind::Let : peek("var") ? Stmt::Kind::Var : Stmt::Kind::Const;
            ++m_pos;
            auto s = make(kind, t.at);
            if (kind == Stmt::Kind::Var && accept("<")) {
                auto space = ident("an address space");
                if (!space) return nullptr;
                if (*space != "function") {
                    fail(t, fmt::format("a variable inside a function is in the `function` address space, "
                                        "not `{}`", *space));
                    return nullptr;
                }
                if (!expect(">")) return nullptr;
            }
            auto name = ident("a name");
            if (!name) return nullptr;
            s->name = *name;
            if (accept(":")) {
                s->type = type_spec();
                if (!s->type) return nullptr;
            }
            if (accept("=")) {
                s->expr = expression();
                if (!s->expr) return nullptr;
            } else if (kind != Stmt::Kind::Var) {
                fail(cur(), fmt::format("expected `=`, found {}", describe(cur())));
                return nullptr;
            }
            return s;
        }
        if (peek("_")) {
            ++m_pos;
            auto s = make(Stmt::Kind::Phony, t.at);
            if (!expect("=")) return nullptr;
            s->expr = expression();
            return s->expr ? std::move(s) : nullptr;
        }
        auto lhs = unary();
        if (!lhs) return nullptr;
        if (peek("++") || peek("--")) {
            auto s = make(peek("++") ? Stmt::Kind::Increment : Stmt::Kind::Decrement, t.at);
            ++m_pos;
            s->lhs = std::move(lhs);
            return s;
        }
        static constexpr std::string_view ASSIGN[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        for (auto op : ASSIGN) {
            if (!peek(op)) continue;
            ++m_pos;
            auto s = make(Stmt::Kind::Assign, t.at);
            s->name = op;
            s->lhs = std::move(lhs);
            s->expr = expression();
            return s->expr ? std::move(s) : nullptr;
        }
        if (lhs->kind == Expr::Kind::Call) {
            auto s = make(Stmt::Kind::Call, t.at);
            s->expr = std::move(lhs);
            return s;
        }
        fail(cur(), fmt::format("expected an assignment, found {}", describe(cur())));
        return nullptr;
    }

    std::unique_ptr<Stmt> statement() {
        const Token& t = cur();
        std::vector<Attribute> attrs;
        if (!attributes(attrs)) return nullptr;
        if (!attrs.empty()) {
            fail(t, fmt::format("`@{}` does not apply to a statement", attrs[0].name));
            return nullptr;
        }
        if (peek("{")) {
            auto s = make(Stmt::Kind::Block, t.at);
            return block(s->body) ? std::move(s) : nullptr;
        }
        if (peek("if")) return if_statement();
        if (accept("loop")) {
            auto s = make(Stmt::Kind::Loop, t.at);
            if (!expect("{")) return nullptr;
            --m_pos;
            if (!deeper(t)) return nullptr;
            Level level{m_depth};
            ++m_pos;
            while (!peek("}")) {
                if (at_end()) {
                    fail(cur(), fmt::format("expected `}}`, found {}", describe(cur())));
                    return nullptr;
                }
                if (accept(";")) continue;
                if (peek("continuing")) {
                    ++m_pos;
                    if (!expect("{")) return nullptr;
                    while (!peek("}")) {
                        if (at_end()) {
                            fail(cur(), fmt::format("expected `}}`, found {}", describe(cur())));
                            return nullptr;
                        }
                        if (accept(";")) continue;
                        if (peek("break") && m_toks[m_pos + 1].text == "if") {
                            auto b = make(Stmt::Kind::BreakIf, cur().at);
                            m_pos += 2;
                            b->expr = expression();
                            if (!b->expr) return nullptr;
                            accept(";");
                            s->other.push_back(std::move(b));
                            if (!peek("}")) {
                                fail(cur(), "`break if` ends a `continuing` block");
                                return nullptr;
                            }
                            break;
                        }
                        auto c = statement();
                        if (!c) return nullptr;
                        s->other.push_back(std::move(c));
                    }
                    ++m_pos;
                    if (!peek("}")) {
                        fail(cur(), "`continuing` ends a loop");
                        return nullptr;
                    }
                    break;
                }
                auto b = statement();
                if (!b) return nullptr;
                s->body.push_back(std::move(b));
            }
            ++m_pos;
            return s;
        }
        if (accept("for")) {
            auto s = make(Stmt::Kind::For, t.at);
            if (!expect("(")) return nullptr;
            if (!peek(";")) {
                s->init = simple_statement();
                if (!s->init) return nullptr;
            }
            if (!expect(";")) return nullptr;
            if (!peek(";")) {
                s->expr = expression();
                if (!s->expr) return nullptr;
            }
            if (!expect(";")) return nullptr;
            if (!peek(")")) {
                s->update = simple_statement();
                if (!s->update) return nullptr;
                if (s->update->kind == Stmt::Kind::Let || s->update->kind == Stmt::Kind::Var ||
                    s->update->kind == Stmt::Kind::Const) {
                    fail(t, "the update of a `for` loop declares nothing");
                    return nullptr;
                }
            }
            if (!expect(")")) return nullptr;
            return block(s->body) ? std::move(s) : nullptr;
        }
        if (accept("while")) {
            auto s = make(Stmt::Kind::While, t.at);
            s->expr = expression();
            if (!s->expr) return nullptr;
            return block(s->body) ? std::move(s) : nullptr;
        }
        if (accept("switch")) {
            auto s = make(Stmt::Kind::Switch, t.at);
            s->expr = expression();
            if (!s->expr || !expect("{")) return nullptr;
            while (!peek("}")) {
                SwitchCase c;
                if (accept("default")) {
                    c.has_default = true;
                } else if (accept("case")) {
                    while (true) {
                        if (accept("default")) {
                            c.has_default = true;
                        } else {
                            auto e = expression();
                            if (!e) return nullptr;
                            c.selectors.push_back(std::move(e));
                        }
                        if (!accept(",") || peek(":") || peek("{")) break;
                    }
                } else {
                    fail(cur(), fmt::format("expected `case` or `default`, found {}", describe(cur())));
                    return nullptr;
                }
                accept(":");
                if (!block(c.body)) return nullptr;
                s->cases.push_back(std::move(c));
            }
            ++m_pos;
            return s;
        }
        if (accept("break")) {
            if (peek("if")) {
                fail(t, "`break if` ends a `continuing` block");
                return nullptr;
            }
            auto s = make(Stmt::Kind::Break, t.at);
            return expect(";") ? std::move(s) : nullptr;
        }
        if (accept("continue")) {
            auto s = make(Stmt::Kind::Continue, t.at);
            return expect(";") ? std::move(s) : nullptr;
        }
        if (accept("discard")) {
            auto s = make(Stmt::Kind::Discard, t.at);
            return expect(";") ? std::move(s) : nullptr;
        }
        if (accept("return")) {
            auto s = make(Stmt::Kind::Return, t.at);
            if (!peek(";")) {
                s->expr = expression();
                if (!s->expr) return nullptr;
            }
            return expect(";") ? std::move(s) : nullptr;
        }
        if (peek("const_assert")) {
            fail(t, "`const_assert` is not supported");
            return nullptr;
        }
        auto s = simple_statement();
        if (!s) return nullptr;
        return expect(";") ? std::move(s) : nullptr;
    }

    std::unique_ptr<Stmt> if_statement() {
        const Token& t = cur();
        if (!deeper(t)) return nullptr;
        Level level{m_depth};
        ++m_pos;
        auto s = make(Stmt::Kind::If, t.at);
        s->expr = expression();
        if (!s->expr || !block(s->body)) return nullptr;
        if (accept("else")) {
            if (peek("if")) {
                auto e = if_statement();
                if (!e) return nullptr;
                s->other.push_back(std::move(e));
            } else {
                auto e = make(Stmt::Kind::Block, cur().at);
                if (!block(e->body)) return nullptr;
                s->other.push_back(std::move(e));
            }
        }
        return s;
    }

    // Expressions, by precedence: short-circuit, bitwise, relational, shift, additive,
    // multiplicative, unary, postfix.
    std::unique_ptr<Expr> binary(std::unique_ptr<Expr> lhs, std::string op, std::unique_ptr<Expr> rhs) {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Kind::Binary;
        e->at = lhs->at;
        e->end = rhs->end;
        e->text = std::move(op);
        e->args.push_back(std::move(lhs));
        e->args.push_back(std::move(rhs));
        return e;
    }

    std::unique_ptr<Expr> expression() {
        const Token& t = cur();
        if (!deeper(t)) return nullptr;
        Level level{m_depth};
        auto lhs = relational();
        if (!lhs) return nullptr;
        for (std::string_view op : {"&&", "||", "&", "|", "^"}) {
            if (!peek(op)) continue;
            int links = 0;
            while (peek(op)) {
                if (!link(cur(), links)) return nullptr;
                ++m_pos;
                auto rhs = relational();
                if (!rhs) return nullptr;
                lhs = binary(std::move(lhs), std::string(op), std::move(rhs));
            }
            for (std::string_view other : {"&&", "||", "&", "|", "^"})
                if (peek(other)) {
                    fail(cur(), fmt::format("mixing `{}` and `{}` needs parentheses", op, other));
                    return nullptr;
                }
            break;
        }
        return lhs;
    }

    std::unique_ptr<Expr> relational() {
        auto lhs = shift();
        if (!lhs) return nullptr;
        for (std::string_view op : {"==", "!=", "<=", ">=", "<", ">"}) {
            if (!peek(op)) continue;
            ++m_pos;
            auto rhs = shift();
            if (!rhs) return nullptr;
            return binary(std::move(lhs), std::string(op), std::move(rhs));
        }
        return lhs;
    }

    std::unique_ptr<Expr> shift() {
        auto lhs = additive();
        if (!lhs) return nullptr;
        for (std::string_view op : {"<<", ">>"}) {
            if (!peek(op)) continue;
            ++m_pos;
            auto rhs = unary();
            if (!rhs) return nullptr;
            return binary(std::move(lhs), std::string(op), std::move(rhs));
        }
        return lhs;
    }

    std::unique_ptr<Expr> additive() {
        auto lhs = multiplicative();
        if (!lhs) return nullptr;
        int links = 0;
        while (peek("+") || peek("-")) {
            if (!link(cur(), links)) return nullptr;
            std::string op(cur().text);
            ++m_pos;
            auto rhs = multiplicative();
            if (!rhs) return nullptr;
            lhs = binary(std::move(lhs), std::move(op), std::move(rhs));
        }
        return lhs;
    }

    std::unique_ptr<Expr> multiplicative() {
        auto lhs = unary();
        if (!lhs) return nullptr;
        int links = 0;
        while (peek("*") || peek("/") || peek("%")) {
            if (!link(cur(), links)) return nullptr;
            std::string op(cur().text);
            ++m_pos;
            auto rhs = unary();
            if (!rhs) return nullptr;
            lhs = binary(std::move(lhs), std::move(op), std::move(rhs));
        }
        return lhs;
    }

    std::unique_ptr<Expr> unary() {
        const Token& t = cur();
        if (peek("-") || peek("!") || peek("~") || peek("&") || peek("*")) {
            if (!deeper(t)) return nullptr;
            Level level{m_depth};
            ++m_pos;
            auto operand = unary();
            if (!operand) return nullptr;
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::Unary;
            e->at = t.at;
            e->end = operand->end;
            e->text = std::string(t.text);
            e->args.push_back(std::move(operand));
            return e;
        }
        return postfix();
    }

    std::unique_ptr<Expr> postfix() {
        auto e = primary();
        if (!e) return nullptr;
        int links = 0;
        while (true) {
            if ((peek(".") || peek("[")) && !link(cur(), links)) return nullptr;
            if (accept(".")) {
                const Token& t = cur();
                if (t.kind != Token::Kind::Ident) {
                    fail(t, fmt::format("expected a member name, found {}", describe(t)));
                    return nullptr;
                }
                ++m_pos;
                auto m = std::make_unique<Expr>();
                m->kind = Expr::Kind::Member;
                m->at = e->at;
                m->end = t.at + t.text.size();
                m->text = std::string(t.text);
                m->args.push_back(std::move(e));
                e = std::move(m);
            } else if (peek("[")) {
                ++m_pos;
                auto index = expression();
                if (!index) return nullptr;
                const size_t end = cur().at + 1;
                if (!expect("]")) return nullptr;
                auto m = std::make_unique<Expr>();
                m->kind = Expr::Kind::Index;
                m->at = e->at;
                m->end = end;
                m->args.push_back(std::move(e));
                m->args.push_back(std::move(index));
                e = std::move(m);
            } else {
                return e;
            }
        }
    }

    std::unique_ptr<Expr> primary() {
        const Token& t = cur();
        auto e = std::make_unique<Expr>();
        e->at = t.at;
        if (t.kind == Token::Kind::Int || t.kind == Token::Kind::Float || peek("true") || peek("false")) {
            e->kind = Expr::Kind::Literal;
            e->text = std::string(t.text);
            e->end = t.at + t.text.size();
            ++m_pos;
            return e;
        }
        if (peek("(")) {
            ++m_pos;
            auto inner = expression();
            if (!inner) return nullptr;
            e->end = cur().at + 1;
            if (!expect(")")) return nullptr;
            e->kind = Expr::Kind::Paren;
            e->args.push_back(std::move(inner));
            return e;
        }
        if (t.kind != Token::Kind::Ident || reserved(t.text)) {
            fail(t, fmt::format("expected an expression, found {}", describe(t)));
            return nullptr;
        }
        const bool templated = template_name(t.text) && m_toks[m_pos + 1].text == "<";
        std::unique_ptr<TypeSpec> callee;
        if (templated) {
            callee = type_spec();
            if (!callee) return nullptr;
        } else {
            ++m_pos;
        }
        if (peek("(")) {
            ++m_pos;
            e->kind = Expr::Kind::Call;
            if (!callee) {
                callee = std::make_unique<TypeSpec>();
                callee->name = std::string(t.text);
                callee->at = t.at;
            }
            e->text = callee->name;
            e->callee = std::move(callee);
            while (!peek(")")) {
                auto arg = expression();
                if (!arg) return nullptr;
                e->args.push_back(std::move(arg));
                if (!accept(",")) break;
            }
            e->end = cur().at + 1;
            if (!expect(")")) return nullptr;
            return e;
        }
        if (templated) {
            fail(cur(), fmt::format("expected `(`, found {}", describe(cur())));
            return nullptr;
        }
        e->kind = Expr::Kind::Ident;
        e->text = std::string(t.text);
        e->end = t.at + t.text.size();
        return e;
    }

    std::vector<Token> m_toks;
    size_t m_pos = 0;
    int m_depth = 0;
    std::optional<Error> m_error;
};

}  // namespace

tl::expected<Module, Error> parse(std::string_view text) {
    auto toks = lex(text);
    if (!toks) return tl::unexpected(toks.error());
    Parser p(std::move(*toks));
    return p.module();
}

}  // namespace kiv_core::shader::wgsl
