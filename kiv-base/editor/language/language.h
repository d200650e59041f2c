#pragma once
// What the code editor knows of a language: its names, aliases, extensions and file names for
// finding it from the "language" prop (a name or a whole path), its word characters, brackets,
// auto-closing pairs, quotes and comment tokens for the editing commands, its indent and outdent
// rules for new lines, and the grammar the highlighter uses. A table of 56 languages is built in
// (`languages.h`); an engine-wide registry, `Languages`, may add records and highlighter factories
// that lookups consult first. The table and the rules are immutable and usable from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::editor::highlighter {
class EditorHighlighter;
}  // namespace kiv_base::editor::highlighter

namespace kiv_base::editor::language {

// An indent rule sees the whole line and its code part (trimmed, comments removed); an outdent
// rule the whole line and the line trimmed at both ends.
using IndentRule = bool (*)(std::string_view line, std::string_view code);
using OutdentRule = bool (*)(std::string_view line, std::string_view trimmed);

struct Pair {
    char32_t open = 0;
    char32_t close = 0;
};

struct BlockComment {
    std::string_view open;
    std::string_view close;
};

struct LanguageConfig {
    std::string_view name;
    std::string_view syntax;  // the grammar key; empty for Plain Text
    std::vector<std::string_view> aliases;
    std::vector<std::string_view> extensions;
    std::vector<std::string_view> file_names;
    std::vector<Pair> brackets;
    std::vector<Pair> auto_close;
    std::u32string_view word_chars;  // besides letters, numbers and "_"
    std::u32string_view quotes;
    std::optional<std::string_view> line_comment;
    std::optional<BlockComment> block_comment;
    IndentRule indent = nullptr;
    OutdentRule outdent = nullptr;
    uint32_t tab_size = 4;
    bool hard_tabs = false;

    bool is_word_char(char32_t c) const;
    // Whether a new line after this one takes one more indent level.
    bool indents_after(std::string_view line) const;
    // Whether this line takes one indent level less than the one before.
    bool outdents(std::string_view line) const;
    // Whether typing `open` between `before` and `after` (none at the text's start or end) also
    // inserts its closing character.
    bool should_auto_close(char32_t open, std::optional<char32_t> before, std::optional<char32_t> after) const;
};

// A line highlighter made on demand; none when it cannot be made.
using HighlighterFactory = std::function<std::unique_ptr<highlighter::EditorHighlighter>()>;

// What a language highlights with.
struct Syntax {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Grammar {
        std::string_view key;
        bool operator==(const Grammar&) const = default;
    };
    struct Factory {
        std::shared_ptr<const HighlighterFactory> make;
        bool operator==(const Factory&) const = default;
    };
    std::variant<None, Grammar, Factory> kind;
    bool operator==(const Syntax&) const = default;
};

// The built-in lookup: Plain Text when nothing matches.
const LanguageConfig& language(std::string_view input);
const LanguageConfig& plain_text();

// The engine-wide registry of added languages and highlighter factories, newest last.
struct Languages {
    std::vector<std::shared_ptr<const LanguageConfig>> added_languages;
    std::vector<std::pair<std::string, std::shared_ptr<const HighlighterFactory>>> added_highlighters;

    // The registry's records first, then the built-in table; nothing for Plain Text.
    const LanguageConfig* find(std::string_view input) const;
};

// The language and its syntax, reading the registry of the reactive runtime entered on this thread
// without tracking it (only the built-in table when none is entered).
std::pair<const LanguageConfig*, Syntax> resolve(std::string_view input);
// The same against a given registry.
std::pair<const LanguageConfig*, Syntax> resolve_in(const Languages& registry, std::string_view input);

// The shared pieces of the rules.
bool starts_with_word(std::string_view t, std::string_view w);
bool ends_with_word(std::string_view t, std::string_view w);
std::optional<std::string_view> open_tag_at_end(std::string_view t);

// The rules of the table.
namespace rules {
bool ends_with_colon(std::string_view line, std::string_view t);
bool ends_with_arrow(std::string_view line, std::string_view t);
bool haskell_indent(std::string_view line, std::string_view t);
bool lua_indent(std::string_view line, std::string_view t);
bool julia_indent(std::string_view line, std::string_view t);
bool fish_indent(std::string_view line, std::string_view t);
bool elixir_indent(std::string_view line, std::string_view t);
bool shell_indent(std::string_view line, std::string_view t);
bool ruby_indent(std::string_view line, std::string_view t);
bool yaml_indent(std::string_view line, std::string_view t);
bool make_indent(std::string_view line, std::string_view t);
bool jsx_indent(std::string_view line, std::string_view t);
bool xml_indent(std::string_view line, std::string_view t);
bool html_indent(std::string_view line, std::string_view t);
bool python_outdent(std::string_view line, std::string_view t);
bool lua_outdent(std::string_view line, std::string_view t);
bool ruby_outdent(std::string_view line, std::string_view t);
bool shell_outdent(std::string_view line, std::string_view t);
bool elixir_outdent(std::string_view line, std::string_view t);
bool fish_outdent(std::string_view line, std::string_view t);
bool tag_outdent(std::string_view line, std::string_view t);
}  // namespace rules

}  // namespace kiv_base::editor::language

namespace kiv_base::editor {
using language::LanguageConfig;
using language::Languages;
using language::Syntax;
}  // namespace kiv_base::editor
