#include "kiv-base/editor/language/languages.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace kiv_base::editor::languages {

namespace {

using language::BlockComment;
using language::LanguageConfig;
using language::Pair;
namespace rules = language::rules;

constexpr std::optional<std::string_view> LANGUAGES_NO_LINE = std::nullopt;
constexpr std::optional<BlockComment> LANGUAGES_NO_BLOCK = std::nullopt;

LanguageConfig languages_row(std::string_view name, std::string_view syntax, std::vector<std::string_view> aliases,
                 std::vector<std::string_view> extensions, std::vector<std::string_view> file_names,
                 std::optional<std::string_view> line_comment, std::optional<BlockComment> block_comment) {
    LanguageConfig c;
    c.name = name;
    c.syntax = syntax;
    c.aliases = std::move(aliases);
    c.extensions = std::move(extensions);
    c.file_names = std::move(file_names);
    c.line_comment = line_comment;
    c.block_comment = block_comment;
    return c;
}

bool languages_in(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

const std::vector<Pair> LANGUAGES_BRACKETS = {{U'(', U')'}, {U'[', U']'}, {U'{', U'}'}};

// The parts of each record that go by groups of languages rather than one by one.
void languages_fill(LanguageConfig& c) {
    const std::string_view n = c.name;
    if (n != "Diff") c.brackets = LANGUAGES_BRACKETS;

    std::vector<Pair> close = n == "Diff" ? std::vector<Pair>{} : LANGUAGES_BRACKETS;
    constexpr Pair DQ{U'"', U'"'};
    constexpr Pair SQ{U'\'', U'\''};
    constexpr Pair BT{U'`', U'`'};
    if (languages_in(n, {"Rust", "JSON", "Haskell", "Zig", "GraphQL", "Clojure", "OCaml", "F#", "Nix", "Terraform",
                         "CMake"})) {
        close.push_back(DQ);
    } else if (n == "Markdown") {
        close.insert(close.end(), {DQ, BT});
    } else if (languages_in(n, {"JavaScript", "JSX", "TypeScript", "TSX", "Go", "PHP", "Shell", "SQL", "Vue",
                                "Svelte"})) {
        close.insert(close.end(), {DQ, SQ, BT});
    } else if (!languages_in(n, {"Plain Text", "Diff"})) {
        close.insert(close.end(), {DQ, SQ});
    }
    c.auto_close = std::move(close);

    if (languages_in(n, {"Rust", "JSON", "Haskell", "GraphQL", "Clojure", "OCaml", "F#", "Nix", "Terraform", "CMake"})) {
        c.quotes = U"\"";
    } else if (languages_in(n, {"JavaScript", "JSX", "TypeScript", "TSX", "Go", "Shell", "SQL"})) {
        c.quotes = U"\"'`";
    } else if (languages_in(n, {"Plain Text", "Markdown", "Diff"})) {
        c.quotes = U"";
    } else {
        c.quotes = U"\"'";
    }

    if (languages_in(n, {"JavaScript", "JSX", "TypeScript", "TSX", "PHP"})) {
        c.word_chars = U"$";
    } else if (languages_in(n, {"HTML", "Vue", "Svelte", "CSS"})) {
        c.word_chars = U"-";
    } else if (languages_in(n, {"SCSS", "Sass"})) {
        c.word_chars = U"-$";
    } else if (n == "PowerShell") {
        c.word_chars = U"$-";
    } else if (n == "Less") {
        c.word_chars = U"-@";
    } else if (n == "Perl") {
        c.word_chars = U"$@%";
    } else if (languages_in(n, {"Ruby", "Elixir"})) {
        c.word_chars = U"?!";
    } else if (languages_in(n, {"Haskell", "OCaml", "F#"})) {
        c.word_chars = U"'";
    } else if (n == "Nix") {
        c.word_chars = U"-'";
    } else if (n == "Clojure") {
        c.word_chars = U"-?!*+<>=/.";
    }

    if (languages_in(n, {"Go", "Makefile"})) {
        c.tab_size = 4;
        c.hard_tabs = true;
    } else if (languages_in(n, {"JavaScript", "JSX", "TypeScript", "TSX", "JSON", "Ruby", "Lua", "Shell", "HTML",
                                "XML", "Vue", "Svelte", "CSS", "SCSS", "Sass", "Less", "Markdown", "YAML", "Dart",
                                "Scala", "Elixir", "Haskell", "GraphQL", "R", "Clojure", "OCaml", "F#", "Nix",
                                "Protocol Buffers", "Terraform"})) {
        c.tab_size = 2;
    }

    struct RuleRow {
        std::string_view name;
        language::IndentRule indent;
        language::OutdentRule outdent;
    };
    static const RuleRow RULES[] = {
        {"Python", rules::ends_with_colon, rules::python_outdent},
        {"Ruby", rules::ruby_indent, rules::ruby_outdent},
        {"Lua", rules::lua_indent, rules::lua_outdent},
        {"Julia", rules::julia_indent, rules::lua_outdent},
        {"Shell", rules::shell_indent, rules::shell_outdent},
        {"Fish", rules::fish_indent, rules::fish_outdent},
        {"Elixir", rules::elixir_indent, rules::elixir_outdent},
        {"Haskell", rules::haskell_indent, nullptr},
        {"Erlang", rules::ends_with_arrow, nullptr},
        {"YAML", rules::yaml_indent, nullptr},
        {"Makefile", rules::make_indent, nullptr},
        {"JSX", rules::jsx_indent, rules::tag_outdent},
        {"TSX", rules::jsx_indent, rules::tag_outdent},
        {"HTML", rules::html_indent, rules::tag_outdent},
        {"Vue", rules::html_indent, rules::tag_outdent},
        {"Svelte", rules::html_indent, rules::tag_outdent},
        {"XML", rules::xml_indent, rules::tag_outdent},
    };
    for (const RuleRow& r : RULES) {
        if (r.name == n) {
            c.indent = r.indent;
            c.outdent = r.outdent;
        }
    }
}

}  // namespace

const std::vector<LanguageConfig>& builtin() {
    static const std::vector<LanguageConfig> table = [] {
        std::vector<LanguageConfig> t = {
        languages_row("Plain Text", "", {"text", "plaintext", "plain"}, {"txt"}, {}, LANGUAGES_NO_LINE, LANGUAGES_NO_BLOCK),
        languages_row("Rust", "rs", {}, {"rs"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("JavaScript", "js", {"js", "node"}, {"js", "mjs", "cjs"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("JSX", "tsx", {"javascriptreact"}, {"jsx"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("TypeScript", "ts", {"ts"}, {"ts", "mts", "cts"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("TSX", "tsx", {"typescriptreact"}, {"tsx"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("JSON", "json", {"jsonc", "json5"}, {"json", "jsonc", "json5", "jsonl", "geojson", "webmanifest"}, {".babelrc", ".eslintrc", ".prettierrc", "composer.lock", "Pipfile.lock"}, "//", BlockComment{"/*", "*/"}),
        languages_row("Python", "py", {"py", "python3"}, {"py", "pyw", "pyi", "py3"}, {}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Go", "go", {"golang"}, {"go"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("C", "c", {}, {"c", "h"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("C++", "cpp", {"cpp", "c++", "cxx"}, {"cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx", "h++", "ipp", "inl"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("C#", "cs", {"csharp", "cs"}, {"cs", "csx"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Java", "java", {}, {"java"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Kotlin", "kt", {"kt"}, {"kt", "kts"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Swift", "swift", {}, {"swift"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Objective-C", "m", {"objc", "objective-c", "obj-c", "objectivec"}, {"m"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Objective-C++", "mm", {"objcpp", "objective-cpp", "objc++"}, {"mm"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Ruby", "rb", {"rb"}, {"rb", "rake", "gemspec", "ru", "erb"}, {"Gemfile", "Rakefile", "Podfile", "Fastfile", "Vagrantfile", "Brewfile"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("PHP", "php", {}, {"php", "phtml", "php3", "php4", "php5", "phps"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Lua", "lua", {}, {"lua"}, {}, "--", BlockComment{"--[[", "]]"}),
        languages_row("Shell", "sh", {"sh", "bash", "zsh", "shellscript", "shell-script", "console"}, {"sh", "bash", "zsh", "ksh", "ash"}, {".bashrc", ".bash_profile", ".bash_aliases", ".bash_logout", ".profile", ".zshrc", ".zprofile", ".zshenv", ".zlogin", ".envrc", "PKGBUILD"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("PowerShell", "ps1", {"pwsh", "ps", "ps1"}, {"ps1", "psm1", "psd1"}, {}, "#", BlockComment{"<#", "#>"}),
        languages_row("SQL", "sql", {"mysql", "postgres", "postgresql", "sqlite", "plsql", "tsql"}, {"sql", "ddl", "dml"}, {}, "--", BlockComment{"/*", "*/"}),
        languages_row("HTML", "html", {"xhtml"}, {"html", "htm", "xhtml", "shtml"}, {}, LANGUAGES_NO_LINE, BlockComment{"<!--", "-->"}),
        languages_row("XML", "xml", {"svg", "plist"}, {"xml", "xsd", "xsl", "xslt", "svg", "plist", "xaml", "csproj", "fsproj", "vbproj", "props", "targets", "resx", "storyboard", "xib", "rss", "atom", "xliff", "xlf"}, {}, LANGUAGES_NO_LINE, BlockComment{"<!--", "-->"}),
        languages_row("Vue", "vue", {}, {"vue"}, {}, LANGUAGES_NO_LINE, BlockComment{"<!--", "-->"}),
        languages_row("Svelte", "svelte", {}, {"svelte"}, {}, LANGUAGES_NO_LINE, BlockComment{"<!--", "-->"}),
        languages_row("CSS", "css", {}, {"css"}, {}, LANGUAGES_NO_LINE, BlockComment{"/*", "*/"}),
        languages_row("SCSS", "scss", {}, {"scss"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Sass", "sass", {}, {"sass"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Less", "less", {}, {"less"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Markdown", "md", {"md", "gfm"}, {"md", "markdown", "mdown", "mkd", "mkdn", "mdx"}, {}, LANGUAGES_NO_LINE, BlockComment{"<!--", "-->"}),
        languages_row("YAML", "yaml", {"yml"}, {"yaml", "yml"}, {".clang-format", ".clangd"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("TOML", "toml", {}, {"toml"}, {"Cargo.lock", "Pipfile", "poetry.lock", "uv.lock"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Dockerfile", "dockerfile", {"docker", "containerfile"}, {"dockerfile", "containerfile"}, {"Dockerfile", "Containerfile"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Makefile", "make", {"make", "makefile"}, {"mk", "mak", "make"}, {"Makefile", "makefile", "GNUmakefile", "Makefile.am", "Makefile.in"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Dart", "dart", {}, {"dart"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Scala", "scala", {}, {"scala", "sc", "sbt"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Elixir", "ex", {"ex", "exs"}, {"ex", "exs"}, {"mix.lock"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Haskell", "hs", {"hs"}, {"hs", "hs-boot", "hsig"}, {}, "--", BlockComment{"{-", "-}"}),
        languages_row("Zig", "zig", {}, {"zig", "zon"}, {}, "//", LANGUAGES_NO_BLOCK),
        languages_row("GraphQL", "graphql", {"gql"}, {"graphql", "graphqls", "gql"}, {}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Diff", "diff", {"patch", "udiff"}, {"diff", "patch", "rej"}, {}, LANGUAGES_NO_LINE, LANGUAGES_NO_BLOCK),
        languages_row("Perl", "pl", {}, {"pl", "pm", "t", "pod"}, {}, "#", LANGUAGES_NO_BLOCK),
        languages_row("R", "r", {}, {"r", "rprofile"}, {".Rprofile"}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Julia", "jl", {"jl"}, {"jl"}, {}, "#", BlockComment{"#=", "=#"}),
        languages_row("Erlang", "erl", {"erl"}, {"erl", "hrl"}, {}, "%", LANGUAGES_NO_BLOCK),
        languages_row("Clojure", "clj", {"clj"}, {"clj", "cljs", "cljc", "edn"}, {}, ";", LANGUAGES_NO_BLOCK),
        languages_row("OCaml", "ml", {}, {"ml", "mli"}, {}, LANGUAGES_NO_LINE, BlockComment{"(*", "*)"}),
        languages_row("F#", "fs", {"fsharp"}, {"fs", "fsi", "fsx"}, {}, LANGUAGES_NO_LINE, BlockComment{"(*", "*)"}),
        languages_row("Nix", "nix", {}, {"nix"}, {}, "#", BlockComment{"/*", "*/"}),
        languages_row("Fish", "fish", {}, {"fish"}, {}, "#", LANGUAGES_NO_BLOCK),
        languages_row("Protocol Buffers", "proto", {"proto", "protobuf"}, {"proto"}, {}, "//", BlockComment{"/*", "*/"}),
        languages_row("Terraform", "tf", {"hcl", "tf"}, {"tf", "tfvars", "hcl"}, {}, "#", BlockComment{"/*", "*/"}),
        languages_row("INI", "ini", {"properties", "dosini"}, {"ini", "cfg", "conf", "properties", "inf"}, {".editorconfig", ".gitconfig", ".npmrc"}, ";", LANGUAGES_NO_BLOCK),
        languages_row("CMake", "cmake", {}, {"cmake"}, {"CMakeLists.txt"}, "#", LANGUAGES_NO_BLOCK),
        };
        for (LanguageConfig& c : t) languages_fill(c);
        return t;
    }();
    return table;
}

}  // namespace kiv_base::editor::languages
