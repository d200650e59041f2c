// The built-in language table and its lookups by name, alias, extension, file name, path and stem;
// the registry of added languages; the code part of a line and the indent, outdent and auto-close
// rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv-base/editor/display/highlighter.h"
#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/language/languages.h"

namespace kiv_base::editor::language {
namespace {

TEST(EditorLanguage, TheTableHoldsFiftySixLanguagesWithTheirDefaults) {
    const auto& table = languages::builtin();
    ASSERT_EQ(table.size(), 56u);
    EXPECT_EQ(table.front().name, "Plain Text");
    EXPECT_EQ(table.back().name, "CMake");
    for (const LanguageConfig& c : table) {
        // Only Plain Text goes without a grammar; only Diff goes without brackets.
        EXPECT_EQ(c.syntax.empty(), c.name == "Plain Text") << c.name;
        EXPECT_EQ(c.brackets.size(), c.name == "Diff" ? 0u : 3u) << c.name;
        // No earlier record takes another's name as its alias or extension.
        EXPECT_EQ(&language(c.name), &c) << c.name;
    }
    struct Look {
        std::string_view name;
        uint32_t tab_size;
        bool hard_tabs;
        std::u32string_view quotes;
        std::u32string_view word_chars;
        size_t auto_close;
    };
    const std::vector<Look> looks = {
        {"Plain Text", 4, false, U"", U"", 3},
        {"Go", 4, true, U"\"'`", U"", 6},
        {"Makefile", 4, true, U"\"'", U"", 5},
        {"TypeScript", 2, false, U"\"'`", U"$", 6},
        {"Rust", 4, false, U"\"", U"", 4},
        {"Markdown", 2, false, U"", U"", 5},
        {"Diff", 4, false, U"", U"", 0},
        {"Clojure", 2, false, U"\"", U"-?!*+<>=/.", 4},
        {"Nix", 2, false, U"\"", U"-'", 4},
        {"Perl", 4, false, U"\"'", U"$@%", 5},
    };
    for (const Look& look : looks) {
        const LanguageConfig& c = language(look.name);
        ASSERT_EQ(c.name, look.name);
        EXPECT_EQ(c.tab_size, look.tab_size) << look.name;
        EXPECT_EQ(c.hard_tabs, look.hard_tabs) << look.name;
        EXPECT_EQ(c.quotes, look.quotes) << look.name;
        EXPECT_EQ(c.word_chars, look.word_chars) << look.name;
        EXPECT_EQ(c.auto_close.size(), look.auto_close) << look.name;
    }
}

TEST(EditorLanguage, LookupsGoByNameAliasExtensionFileNameSuffixAndStem) {
    struct Look {
        std::string_view input;
        std::string_view name;
    };
    const std::vector<Look> looks = {
        {"", "Plain Text"},
        {"   ", "Plain Text"},
        {"src/", "Plain Text"},
        {" RUST ", "Rust"},
        {"rs", "Rust"},
        {"R", "R"},
        {"py", "Python"},
        {"typescriptreact", "TSX"},
        {"src/app/main.RS", "Rust"},
        {"C:\\work\\main.rs", "Rust"},
        {"CMakeLists.txt", "CMake"},
        {"notes.txt", "Plain Text"},
        {"Pipfile", "TOML"},
        {"Pipfile.lock", "JSON"},
        {"Makefile.am", "Makefile"},
        {"types.d.ts", "TypeScript"},
        {"archive.tar.gz", "Plain Text"},
        {".gitignore", "Plain Text"},
        {"Dockerfile.dev", "Dockerfile"},
        {"containerfile.prod", "Dockerfile"},
        {"Makefile.linux", "Makefile"},
        {"/home/me/.bashrc", "Shell"},
        {"x.jsx", "JSX"},
        {"c++", "C++"},
        {"F#", "F#"},
        {"\xE2\x80\x83main.go\xE2\x80\x83", "Go"},  // em spaces around the name are trimmed
    };
    for (const Look& look : looks) EXPECT_EQ(language(look.input).name, look.name) << "'" << look.input << "'";
}

TEST(EditorLanguage, TheRegistryIsAskedFirstAndPlainTextIsNothing) {
    Languages registry;
    EXPECT_EQ(registry.find("notes.txt"), nullptr);
    EXPECT_EQ(registry.find("main.rs")->name, "Rust");
    const auto [plain, plain_syntax] = resolve_in(registry, "notes.txt");
    EXPECT_EQ(plain->name, "Plain Text");
    EXPECT_EQ(plain_syntax, Syntax{Syntax::None{}});

    auto older = std::make_shared<LanguageConfig>();
    older->name = "Rusty";
    older->extensions = {"rs", "rsx"};
    auto newer = std::make_shared<LanguageConfig>();
    newer->name = "Rust Nightly";
    newer->extensions = {"rs"};
    newer->file_names = {"build.rs"};
    registry.added_languages = {older, newer};
    EXPECT_EQ(registry.find("lib.rs")->name, "Rust Nightly");  // newest first
    EXPECT_EQ(registry.find("a/b.rsx")->name, "Rusty");
    EXPECT_EQ(registry.find("py")->name, "Python");  // then the built-in table

    const auto factory = std::make_shared<const HighlighterFactory>([] { return nullptr; });
    registry.added_highlighters = {{"rust nightly", factory}};
    const auto [lang, syntax] = resolve_in(registry, "lib.rs");
    EXPECT_EQ(lang->name, "Rust Nightly");
    EXPECT_EQ(syntax, Syntax{Syntax::Factory{factory}});
    EXPECT_EQ(resolve_in(registry, "x.py").second, Syntax{Syntax::Grammar{"py"}});
    // With no reactive runtime entered only the built-in table answers.
    EXPECT_EQ(resolve("lib.rs").first->name, "Rust");
    EXPECT_EQ(resolve("lib.rs").second, Syntax{Syntax::Grammar{"rs"}});
}

struct LanguageRuleLook {
    std::string_view language;
    std::string_view line;
    bool indents;
};

TEST(EditorLanguage, IndentsAfterLooksAtTheCodePartOfALine) {
    const std::vector<LanguageRuleLook> looks = {
        {"Python", "if x:  # then", true},
        {"Python", "s = 'a # b:'", false},
        {"Python", "d = {'#': 1,", false},
        {"Python", "print('#', x) # (", false},
        {"Python", "x = call(", true},
        {"Python", "", false},
        {"Shell", "echo $# (", true},  // "$#" is no comment
        {"Shell", "if true; then", true},
        {"Shell", "  a) ;;", true},
        {"Shell", "$(cmd)", false},
        {"C", "int main() { /* entry */", true},
        {"C", "call(x)", false},
        {"C", "x = \"//{\"; // {", false},
        {"C", "x = \"\\\"{\" + {", true},
        {"Ruby", "items.each do |x, y|", true},
        {"Ruby", "items.map { |x|", true},
        {"Ruby", "def area = width * height", false},
        {"Ruby", "def area() = width * height", false},
        {"Ruby", "def area(w, h)", true},
        {"Ruby", "def area", true},
        {"Ruby", "if x then y end", false},
        {"Ruby", "x.end", false},
        {"Lua", "local f = function(a)", true},
        {"Lua", "call(functional)", false},
        {"Lua", "if x then", true},
        {"Julia", "function f(x)", true},
        {"Julia", "function f(x) x end", false},
        {"Haskell", "main = do", true},
        {"Haskell", "x == y", false},
        {"Haskell", "f x =", true},
        {"Elixir", "fn x ->", true},
        {"Erlang", "f(X) ->", true},
        {"Fish", "function greet", true},
        {"HTML", "<div class=\"a\">", true},
        {"HTML", "<br>", false},
        {"HTML", "<img src=\"x\"/>", false},
        {"HTML", "<!-- note -->", false},
        {"HTML", "<p>text</p>", false},
        {"TSX", "return <>", true},
        {"TSX", "const xs: Array<string>", false},
        {"TSX", "const f = (a) =>", false},
        {"TSX", "<Button onClick={go}>", true},
        {"TSX", "<Button kind=\"x\">", true},
        {"XML", "<?xml version=\"1.0\"?>", false},
        {"XML", "<item>", true},
        {"YAML", "key:", true},
        {"YAML", "-", true},
        {"YAML", "key: |", true},
        {"YAML", "key: >-", true},
        {"YAML", "key: value", false},
        {"Makefile", "all: main.o util.o", true},
        {"Makefile", "\tgcc -c main.c", false},
        {"Makefile", "CC := gcc", false},
        {"Makefile", "X ::= y", false},
        {"Makefile", "A = b:c", false},
    };
    for (const LanguageRuleLook& look : looks) {
        EXPECT_EQ(language(look.language).indents_after(look.line), look.indents) << look.language << ": " << look.line;
    }
}

TEST(EditorLanguage, OutdentsGoByTheFirstWordOrClosingCharacter) {
    const std::vector<LanguageRuleLook> looks = {
        {"Python", "    else:", true},
        {"Python", "elsewhere = 1", false},
        {"Python", "  ]", true},
        {"Python", "   ", false},
        {"C", "}", true},
        {"Ruby", "  end", true},
        {"Ruby", "ending = 1", false},
        {"Shell", "fi", true},
        {"HTML", "  </div>", true},
        {"HTML", "<div>", false},
        {"Lua", "until x", true},
        {"Julia", "end", true},
    };
    for (const LanguageRuleLook& look : looks) {
        EXPECT_EQ(language(look.language).outdents(look.line), look.indents) << look.language << ": " << look.line;
    }
}

TEST(EditorLanguage, AutoClosingLooksAtTheCharactersAroundTheCaret) {
    struct Look {
        std::string_view language;
        char32_t open;
        std::optional<char32_t> before, after;
        bool closes;
    };
    const std::vector<Look> looks = {
        {"Rust", U'(', U' ', U'a', false},
        {"Rust", U'(', U' ', U')', true},
        {"Rust", U'(', U' ', U';', true},
        {"Rust", U'(', U' ', std::nullopt, true},
        {"Rust", U'(', U'x', U'"', true},  // a closing auto-close character after the caret
        {"Rust", U'\'', std::nullopt, std::nullopt, false},
        {"Python", U'\'', U'n', std::nullopt, false},
        {"Python", U'"', U' ', std::nullopt, true},
        {"Python", U'"', std::nullopt, U'\u3000', true},
        {"Python", U'"', U'\u00E9', std::nullopt, false},  // after a non-ASCII letter too
        {"Plain Text", U'"', U' ', std::nullopt, false},
        {"Diff", U'(', std::nullopt, std::nullopt, false},
        {"Markdown", U'`', U' ', std::nullopt, true},
    };
    for (const Look& look : looks) {
        EXPECT_EQ(language(look.language).should_auto_close(look.open, look.before, look.after), look.closes)
            << look.language << " " << uint32_t(look.open);
    }
}

TEST(EditorLanguage, OpenTagsAndWordsAtTheEdges) {
    struct Look {
        std::string_view text;
        std::optional<std::string_view> tag;
    };
    const std::vector<Look> looks = {
        {"<>", std::string_view()}, {"<a>", "a"},          {"<my-el x=1>", "my-el"}, {"a<b>", std::nullopt},
        {"x = <svg:g>", "svg:g"},   {"</a>", std::nullopt}, {"<a/>", std::nullopt},  {"<a-b=>", std::nullopt},
        {"<a\"b\">", std::nullopt}, {">", std::nullopt},    {"<\xC3\xA9t\xC3\xA9>", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Look& look : looks) EXPECT_EQ(open_tag_at_end(look.text), look.tag) << look.text;
    EXPECT_TRUE(ends_with_word("x end", "end"));
    EXPECT_FALSE(ends_with_word("x.end", "end"));
    EXPECT_FALSE(ends_with_word("send", "end"));
    EXPECT_TRUE(starts_with_word("end.", "end"));
    EXPECT_FALSE(starts_with_word("end_x", "end"));
    EXPECT_FALSE(starts_with_word("end\xC3\xA9", "end"));
    EXPECT_TRUE(language("Haskell").is_word_char(U'\''));
    EXPECT_TRUE(language("Rust").is_word_char(U'\u0661'));  // an Arabic-Indic digit
    EXPECT_FALSE(language("Rust").is_word_char(U'-'));
}

}  // namespace
}  // namespace kiv_base::editor::language
