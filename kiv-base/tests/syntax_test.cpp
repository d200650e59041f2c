#include "kiv-base/kit/syntax/syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kiv-core/element/style/refinement.h"

namespace kiv_base::syntax {

void PrintTo(const TokenSpan& span, std::ostream* out) {
    *out << "{" << span.start << ", " << span.end << ", " << int(Token::Value(span.token)) << "}";
}

namespace {

using kiv_core::element::style::AdaptiveColor;
using kiv_core::style::StyleKey;
using kiv_grammar::Scope;

std::optional<Token> some(Token::Value value) { return Token(value); }
constexpr std::nullopt_t NONE = std::nullopt;

std::string describe(std::optional<Token> token) { return token ? std::to_string(int(Token::Value(*token))) : "none"; }

TEST(SyntaxToken, ScopeNamesMapByTheirFirstMatchingPrefix) {
    const std::vector<std::pair<std::string_view, std::optional<Token>>> cases = {
        {"meta.object-literal.key.js", some(Token::Property)},
        {"meta.mapping.key.yaml", some(Token::Property)},
        {"meta.function.js", NONE},
        {"punctuation.definition.string.begin.js", NONE},
        {"invalid.illegal.js", NONE},
        {"source.js", NONE},
        {"text.html.basic", NONE},
        {"comment.line.double-slash.js", some(Token::Comment)},
        {"comments", NONE},
        {"string.quoted.double.js", some(Token::String)},
        {"constant.character.escape.js", some(Token::String)},
        {"constant.character.js", some(Token::Constant)},
        {"keyword.operator.arithmetic.js", some(Token::Operator)},
        {"keyword.control.js", some(Token::Keyword)},
        {"storage.type", some(Token::StorageType)},
        {"storage.type.c", some(Token::StorageType)},
        {"storage.type.function.js", some(Token::Keyword)},
        {"storage.type.class.js", some(Token::Keyword)},
        {"storage.type.type.type.ts", some(Token::Keyword)},
        {"storage.type.fnx.rust", some(Token::Keyword)},  // a plain prefix test
        {"storage.type.primitive.java", some(Token::Type)},
        {"storage.typex", some(Token::Keyword)},
        {"storage.modifier.js", some(Token::Keyword)},
        {"support.type.property-name.json", some(Token::Property)},
        {"support.constant.color.css", some(Token::Constant)},
        {"support.function.builtin.shell", some(Token::Type)},
        {"support.macro.rust", some(Token::Type)},
        {"support.type.python", some(Token::Type)},
        {"support.class.js", some(Token::Function)},
        {"support.function.console.js", some(Token::Function)},
        {"support", NONE},
        {"variable.other.constant.shell", some(Token::Constant)},
        {"variable.parameter.js", some(Token::Property)},
        {"variable.language.this.js", some(Token::Property)},
        {"variable.other.property.js", some(Token::Property)},
        {"variable.other.object.property.js", some(Token::Property)},
        {"variable.other.member.c", some(Token::Property)},
        {"variable.other.normal.shell", some(Token::Property)},
        {"variable.other.readwrite.js", NONE},
        {"variable.function.js", some(Token::Function)},
        {"variable", NONE},
        {"entity.name.tag.yaml", some(Token::Property)},
        {"entity.name.tag.toml", some(Token::Property)},
        {"entity.name.tag.html", some(Token::Type)},
        {"entity.name.section.markdown", some(Token::Keyword)},
        {"entity.name.constant.rust", some(Token::Constant)},
        {"entity.name.function", some(Token::Function)},
        {"entity.other.inherited-class.js", some(Token::Function)},
        {"entity.other.attribute-name.html", some(Token::Property)},
        {"entity", NONE},
        {"constant.numeric.decimal.js", some(Token::Constant)},
        {"markup.heading.markdown", some(Token::Keyword)},
        {"markup.bold.markdown", some(Token::Bold)},
        {"markup.italic.markdown", some(Token::Italic)},
        {"markup.inserted.diff", some(Token::String)},
        {"markup.deleted.diff", some(Token::Deleted)},
        {"markup", NONE},
        {"", NONE},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(describe(token(name)), describe(expected)) << name;
        EXPECT_EQ(describe(token(Scope::intern(name))), describe(expected)) << name;
    }
}

TEST(SyntaxToken, AStackTakesItsInnermostScopeWithAToken) {
    auto stack = [](std::initializer_list<std::string_view> names) {
        std::vector<Scope> scopes;
        for (auto name : names) scopes.push_back(Scope::intern(name));
        return scopes;
    };
    EXPECT_EQ(describe(token_of(stack({"source.js", "meta.function.js", "storage.type.function.js"}))),
              describe(some(Token::Keyword)));
    EXPECT_EQ(describe(token_of(stack({"source.c", "storage.type.c"}))), describe(some(Token::StorageType)));
    // Scopes without a token let the next one out decide.
    EXPECT_EQ(describe(token_of(stack({"source.js", "comment.line.js", "punctuation.definition.comment.js"}))),
              describe(some(Token::Comment)));
    EXPECT_EQ(describe(token_of(stack({"source.js", "meta.var.expr.js"}))), describe(NONE));
    EXPECT_EQ(describe(token_of({})), describe(NONE));
}

TEST(SyntaxToken, SettlingRefinesOperatorsAndStorageTypesByText) {
    const std::vector<std::tuple<Token::Value, std::string_view, std::optional<Token>>> cases = {
        {Token::Operator, "+", NONE},
        {Token::Operator, "instanceof", some(Token::Keyword)},
        {Token::Operator, "typeof", some(Token::Keyword)},
        {Token::Operator, "", some(Token::Keyword)},
        {Token::Operator, "in2", NONE},
        {Token::StorageType, "struct", some(Token::Keyword)},
        {Token::StorageType, "const", some(Token::Keyword)},
        {Token::StorageType, "namespace", some(Token::Keyword)},
        {Token::StorageType, "int", some(Token::Type)},
        {Token::StorageType, "Struct", some(Token::Type)},
        {Token::StorageType, "", some(Token::Type)},
        {Token::String, "+", some(Token::String)},
        {Token::Keyword, "int", some(Token::Keyword)},
    };
    for (const auto& [value, text, expected] : cases) {
        EXPECT_EQ(describe(Token::settle(value, text)), describe(expected)) << int(value) << " " << text;
    }
}

TEST(SyntaxToken, StylesSetTheirColoursAndFaces) {
    struct Look {
        Token::Value token;
        std::optional<AdaptiveColor> color;
        bool italic;
        bool bold;
    };
    const std::vector<Look> looks = {
        {Token::Comment, AdaptiveColor::rgb(0x6e7781, 0x7d7a72), true, false},
        {Token::Keyword, AdaptiveColor::rgb(0x8250df, 0xc4a7ff), false, false},
        {Token::String, AdaptiveColor::rgb(0x116329, 0x9fd68a), false, false},
        {Token::Constant, AdaptiveColor::rgb(0x953800, 0xf5b27a), false, false},
        {Token::Function, AdaptiveColor::rgb(0x0550ae, 0x82b8ff), false, false},
        {Token::Property, AdaptiveColor::rgb(0x7d4e00, 0xf0c674), false, false},
        {Token::Type, AdaptiveColor::rgb(0x0a7285, 0x6fd3d8), false, false},
        {Token::Deleted, AdaptiveColor::rgb(0xcf222e, 0xf87171), false, false},
        {Token::Bold, std::nullopt, false, true},
        {Token::Italic, std::nullopt, true, false},
        {Token::Operator, std::nullopt, false, false},
        {Token::StorageType, std::nullopt, false, false},
    };
    namespace decl = kiv_core::element::style::decl;
    for (const auto& look : looks) {
        const auto style = Token::style(look.token);
        std::optional<AdaptiveColor> color;
        bool italic = false, bold = false;
        size_t declarations = 0;
        for (const auto& [variant, declaration] : style.entries.items()) {
            ++declarations;
            if (const auto* c = std::get_if<decl::Color>(&declaration); c && c->key == StyleKey::Color) color = c->color;
            if (const auto* v = std::get_if<decl::Value>(&declaration)) {
                italic |= v->key == StyleKey::FontStyle;
                bold |= v->key == StyleKey::FontWeight;
            }
        }
        EXPECT_EQ(color.has_value(), look.color.has_value()) << int(look.token);
        if (color && look.color) {
            EXPECT_TRUE(*color == *look.color) << int(look.token);
        }
        EXPECT_EQ(italic, look.italic) << int(look.token);
        EXPECT_EQ(bold, look.bold) << int(look.token);
        EXPECT_EQ(declarations, size_t(look.color.has_value()) + look.italic + look.bold) << int(look.token);
        EXPECT_EQ(style.is_empty(), declarations == 0) << int(look.token);
    }
}

TEST(SyntaxLookup, PlainNamesAreRecognisedInAnyCase) {
    for (const std::string_view name : {"", "txt", "TXT", "text", "Plain", "plaintext", "PlainText"}) {
        EXPECT_TRUE(plain(name)) << name;
    }
    for (const std::string_view name : {"plain text", " txt", "js", "texts"}) EXPECT_FALSE(plain(name)) << name;
}

TEST(SyntaxLookup, NamesAndAliasesFindTheirGrammars) {
    const std::vector<std::pair<std::string_view, std::string_view>> found = {
        {" JSX ", "TSX"},          {"jsx", "TSX"},       {"tsx", "TSX"},           {"mjs", "JavaScript"},
        {"cjs", "JavaScript"},     {"js", "JavaScript"}, {"JavaScript", "JavaScript"}, {"c#", "C#"},
        {"csharp", "C#"},          {"f#", "F#"},         {"fsharp", "F#"},         {"c++", "C++"},
        {"C++", "C++"},            {"vue", "HTML"},      {"svelte", "HTML"},       {"objc", "Objective-C"},
        {"objective-c", "Objective-C"}, {"make", "Makefile"}, {"shell", "Shell"}, {"console", "Shell"},
        {"shellscript", "Shell"},  {"bash", "Shell"},    {"jsonc", "JSON"},        {"json5", "JSON"},
        {"golang", "Go"},          {"go", "Go"},         {"docker", "Dockerfile"}, {"Rust", "Rust"},
        {"rs", "Rust"},            {"py", "Python"},     {"yaml", "YAML"},         {"md", "Markdown"},
    };
    for (const auto& [name, grammar] : found) {
        const auto* syntax = find_syntax(name);
        ASSERT_TRUE(syntax) << name;
        EXPECT_EQ(syntax->name(), grammar) << name;
    }
    // Plain names, the grammar of plain text itself, and unknown names give no grammar.
    for (const std::string_view name : {"Plain", "TXT", "", "  ", "plain text", "Plain Text", "nosuchlanguage", "JSX!"}) {
        EXPECT_EQ(find_syntax(name), nullptr) << name;
    }
    EXPECT_EQ(&syntaxes(), &syntaxes());
}

std::string render(std::string_view line, const TokenSpans& spans) {
    std::string out;
    for (const auto& span : spans) {
        out += "[" + std::string(line.substr(span.start, span.end - span.start)) + "]" + std::to_string(int(Token::Value(span.token))) + " ";
    }
    return out;
}

TEST(SyntaxHighlight, LinesBecomeSettledMergedSpans) {
    struct Case {
        std::string_view language;
        std::string_view line;
        TokenSpans expected;
    };
    const std::vector<Case> cases = {
        // const settles to a keyword; = stays uncoloured; instanceof reads as a keyword; the class
        // named after it is a defined name; the comment's punctuation and text merge into one span.
        {"js",
         "const x = a instanceof B; // c\n",
         {{0, 5, Token::Keyword}, {6, 7, Token::Constant}, {12, 22, Token::Keyword}, {23, 24, Token::Function}, {26, 30, Token::Comment}}},
        // A key split into a capture and a content name is one span.
        {"yaml", "key: value\n", {{0, 3, Token::Property}, {5, 10, Token::String}}},
        {"c", "struct s; int i;\n", {{0, 6, Token::Keyword}, {10, 13, Token::Type}}},
        {"diff", "-gone\n", {{0, 6, Token::Deleted}}},
        {"md", "**b** _i_\n", {{0, 5, Token::Bold}, {6, 9, Token::Italic}}},
    };
    for (const auto& c : cases) {
        auto parse = Parse::start(*find_syntax(c.language));
        const auto spans = highlight_line(parse, c.line);
        EXPECT_EQ(spans, c.expected) << c.language << ": " << render(c.line, spans);
    }
}

TEST(SyntaxHighlight, ResumingFromACopiedParseGivesTheSameSpans) {
    const std::vector<std::string> lines = {"/* a\n", "   b */ let s = `x\n", "${1}`;\n", "f(s);\n"};
    const auto& js = *find_syntax("js");
    auto parse = Parse::start(js);
    std::vector<Parse> saved;
    std::vector<TokenSpans> full;
    for (const auto& line : lines) {
        full.push_back(highlight_line(parse, line));
        saved.push_back(parse);
    }
    for (size_t from = 1; from < lines.size(); ++from) {
        Parse resumed = saved[from - 1];
        for (size_t i = from; i < lines.size(); ++i) {
            EXPECT_EQ(highlight_line(resumed, lines[i]), full[i]) << "line " << i << " from " << from;
            EXPECT_TRUE(resumed == saved[i]) << "line " << i << " from " << from;
        }
    }
    // The scope stack kept follows the parser's.
    EXPECT_EQ(std::vector<Scope>(saved[0].state.scopes().begin(), saved[0].state.scopes().end()), saved[0].scopes);
    EXPECT_FALSE(saved[0] == saved[3]);
}

TEST(SyntaxSpans, EqualityAndEditsKeepTheUntouchedSpans) {
    const TokenSpans spans = {{0, 4, Token::Keyword}, {5, 9, Token::String}, {10, 14, Token::Comment}};
    TokenSpans other = spans;
    EXPECT_EQ(spans, other);
    other[1].token = Token::Constant;
    EXPECT_NE(spans, other);
    EXPECT_NE(spans, TokenSpans(spans.begin(), spans.end() - 1));

    struct Edit {
        size_t a, b, c;
        TokenSpans before, after;
    };
    // The bytes a..b were replaced by text that now ends at c.
    const std::vector<Edit> edits = {
        {7, 8, 12, {{0, 4, Token::Keyword}, {5, 7, Token::String}}, {{12, 13, Token::String}, {14, 18, Token::Comment}}},
        {4, 10, 4, {{0, 4, Token::Keyword}}, {{4, 8, Token::Comment}}},
        {0, 0, 3, {}, {{3, 7, Token::Keyword}, {8, 12, Token::String}, {13, 17, Token::Comment}}},
        {14, 14, 14, spans, {}},
        {2, 12, 5, {{0, 2, Token::Keyword}}, {{5, 7, Token::Comment}}},
    };
    for (const auto& edit : edits) {
        EXPECT_EQ(keep_before(spans, edit.a), edit.before) << edit.a << " " << edit.b << " " << edit.c;
        EXPECT_EQ(keep_after(spans, edit.b, edit.c), edit.after) << edit.a << " " << edit.b << " " << edit.c;
    }
}

}  // namespace
}  // namespace kiv_base::syntax
