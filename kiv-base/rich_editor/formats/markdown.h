#pragma once
// Markdown in and out. The reader parses with CommonMark and the GFM extensions (tables, task
// items, strikethrough, autolink literals, footnotes) and creates nodes and marks by name, so it
// works with any schema: constructs whose types the schema lacks are unwrapped or become plain
// paragraphs, marks it lacks are dropped. The writer finds every construct through the same names.
//
// Bounds: block containers nested deeper than `kMarkdownMaxDepth` are unwrapped into their
// content, inline content is walked without recursion, and no link or image takes an address that
// runs script (its text stays, unlinked).

#include "kiv-base/rich_editor/formats/format.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::formats::markdown {

inline constexpr size_t kMarkdownMaxDepth = 256;

struct MarkdownNames {
    std::string paragraph = "paragraph";
    std::string heading = "heading";
    std::string level = "level";
    std::string blockquote = "blockquote";
    std::string code_block = "codeBlock";
    std::string language = "language";
    std::string horizontal_rule = "horizontalRule";
    std::string hard_break = "hardBreak";
    std::string image = "image";
    std::string bullet_list = "bulletList";
    std::string ordered_list = "orderedList";
    std::string start = "start";
    std::string list_item = "listItem";
    std::string bold = "bold";
    std::string italic = "italic";
    std::string code = "code";
    std::string link = "link";
    std::string strike = "strike";
    std::string task_list = "taskList";
    std::string task_item = "taskItem";
    std::string checked = "checked";

    static MarkdownNames default_() { return MarkdownNames{}; }
};

class MarkdownFormat final : public DocFormat {
public:
    MarkdownFormat() = default;
    explicit MarkdownFormat(MarkdownNames names) : names(std::move(names)) {}
    FormatResult<Node> parse(const Schema& schema, std::string_view text) const override;

    MarkdownNames names;
};

class Writer {
public:
    explicit Writer(const MarkdownNames& names) : m_names(names) {}
    std::string fragment(const Fragment& fragment) const;
    std::string inline_(const std::vector<Node>& nodes) const;
    std::string open(const Mark& mark) const;
    std::string close(const Mark& mark) const;

private:
    std::string block(const Node& node) const;
    std::string list(const Node& node, bool ordered) const;
    std::string table(const Node& node) const;
    const MarkdownNames& m_names;
};

// Text escaped for Markdown; `line_start` tells whether it starts a line. Spaces and tabs at a line
// start or before a line feed are written as character references.
std::string escape(std::string_view text, bool line_start);

// The destination of a link or image: the address (in angle brackets when it needs them) and a
// quoted title when there is one.
std::string destination(std::string_view url, std::string_view title);

// Every non-empty line with the prefix in front, every empty line replaced by the bare marker.
std::string prefix_lines(std::string_view text, std::string_view prefix, std::string_view bare);

}  // namespace kiv_base::rich_editor::formats::markdown
