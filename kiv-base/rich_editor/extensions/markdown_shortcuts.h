#pragma once
// Markdown shortcuts: Markdown syntax typed at the end of a textblock becomes the formatted result
// at once. Number signs and a space at the start of a block make a heading, three backticks a
// code block, ">" a quote, "1." or "-" a list, three hyphens a rule; "**word**", "__word__",
// "*word*", "_word_", "`code`", "~~word~~" and "[text](address "title")" mark their text and drop
// the delimiters. Each shortcut is recorded like an input rule, so Backspace right after takes it
// back and leaves the characters as typed. Enter never triggers one.
//
// Pasted plain text that looks like Markdown (`LOOKS_LIKE`) is read by the Markdown format, and
// copied content is offered as Markdown text too (markdown_paste.cpp).

#include "kiv-base/rich_editor/state/editor_state.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::extensions::markdown {

using state::EditorState;
using state::Transaction;

// The node, mark and attribute names the shortcuts create, so that they follow the schema.
struct MarkdownNames {
    std::string heading = "heading";
    std::string heading_level = "level";
    std::string blockquote = "blockquote";
    std::string code_block = "codeBlock";
    std::string code_block_language = "language";
    std::string horizontal_rule = "horizontalRule";
    std::string bullet_list = "bulletList";
    std::string ordered_list = "orderedList";
    std::string ordered_list_start = "start";
    std::string list_item = "listItem";
    std::string bold = "bold";
    std::string italic = "italic";
    std::string code = "code";
    std::string strike = "strike";
    std::string link = "link";
};

struct MarkdownSwitches {
    bool block_rules = true;       // "blockRules"
    bool inline_rules = true;      // "inlineRules"
    bool paste = true;             // "paste"
    bool copy_as_markdown = true;  // "copyAsMarkdown"
};

class MarkdownPlugin final : public state::PluginSpec {
public:
    static std::shared_ptr<const MarkdownPlugin> new_(MarkdownNames names, MarkdownSwitches switches);
    MarkdownPlugin(MarkdownNames names, MarkdownSwitches switches)
        : m_names(std::move(names)), m_switches(switches) {}

    const MarkdownNames& names() const { return m_names; }
    const MarkdownSwitches& switches() const { return m_switches; }

    // The transaction of the first shortcut that the typed text completes, or none.
    std::optional<Transaction> rule_transaction(const EditorState& state, size_t from, size_t to,
                                                std::string_view text) const;

    state::PluginKey key() const override;
    std::optional<state::PluginValue> init_state(const state::EditorStateConfig& config,
                                                 const EditorState& state) const override;
    std::optional<state::PluginValue> apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                  const EditorState& old_state,
                                                  const EditorState& new_state) const override;
    bool handle_text_input(const EditorState& state, size_t from, size_t to, std::string_view text,
                           const state::DispatchFn* dispatch) const override;
    // The text read as Markdown into the state's schema, as a slice whose first and last textblocks
    // join the ones around the insertion; none when it does not look like Markdown or does not read.
    std::optional<state::Slice> parse_pasted_text(const EditorState& state, std::string_view text) const;
    std::optional<state::Slice> clipboard_text_parser(std::string_view text, const state::ResolvedPos& at,
                                                      bool plain) const override;
    std::optional<std::string> clipboard_text_serializer(const state::Slice& slice) const override;

private:
    std::optional<Transaction> block_shortcut(const EditorState& state, size_t start, size_t to,
                                              const std::string& line) const;
    std::optional<Transaction> inline_shortcut(const EditorState& state, size_t from, size_t to,
                                               std::string_view text, const std::string& line,
                                               size_t line_pos) const;
    MarkdownNames m_names;
    MarkdownSwitches m_switches;
};

// Whether pasted plain text looks like Markdown: some line starts with a heading, quote, item,
// fence, rule or table delimiter row, or the text holds bold, code, strike, link or emphasis
// syntax. The answer is the one the regular expression `LOOKS_LIKE` gives when searched for
// anywhere in the text, found in one pass over the text (a backtracking search of the expression
// grows with the square of a run of white space). `text` is well-formed UTF-8; other bytes give
// some answer, never a fault.
bool looks_like_markdown(std::string_view text);
// The expression, multi-line, with Unicode white space and digits.
inline constexpr std::string_view LOOKS_LIKE =
    R"((?m)^(?:#{1,6}\s|>\s|[-*+]\s|\d+[.)]\s|```|---\s*$|\s*\|?\s*:?-{3,}:?\s*(?:\|\s*:?-{3,}:?\s*)+\|?\s*$)|\*\*[^*\n]+\*\*|__[^_\n]+__|`[^`\n]+`|~~[^~\n]+~~|\[[^\]\n]+\]\([^)\s]+\)|(?:^|\s)[*_][^*_\s][^*_\n]*[*_](?:\s|$))";

// One plugin with the key "markdown".
std::vector<std::shared_ptr<const state::PluginSpec>> markdown(MarkdownNames names = {}, MarkdownSwitches switches = {});

}  // namespace kiv_base::rich_editor::extensions::markdown
