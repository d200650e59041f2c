#include "kiv-markdown/markdown.h"

namespace kiv_markdown {

namespace {
const Extra kMarkdownNoExtra{};
constexpr std::string_view kMarkdownKindNames[] = {
    "root", "paragraph", "heading", "thematicBreak", "blockquote", "list", "listItem", "code",
    "html", "definition", "text", "emphasis", "strong", "delete", "inlineCode", "break", "link",
    "image", "linkReference", "imageReference", "footnoteDefinition", "footnoteReference", "table",
    "tableRow", "tableCell", "math", "inlineMath", "yaml", "toml", "mdxJsxFlowElement",
    "mdxJsxTextElement", "mdxFlowExpression", "mdxTextExpression"};
}  // namespace

std::string_view kind_name(Kind kind) { return kMarkdownKindNames[static_cast<std::size_t>(kind)]; }

Text Tree::store(std::string_view s) {
  Text t{static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(s.size())};
  strings.append(s);
  return t;
}

const Extra& Tree::extra(NodeId id) const {
  const Node& n = nodes[id];
  return n.extra < extras.size() ? extras[n.extra] : kMarkdownNoExtra;
}

Extra& Tree::extra_for_update(NodeId id) {
  Node& n = nodes[id];
  if (n.extra >= extras.size()) {
    n.extra = static_cast<std::uint32_t>(extras.size());
    extras.emplace_back();
  }
  return extras[n.extra];
}

std::span<const Attribute> Tree::attributes_of(NodeId id) const {
  const Extra& e = extra(id);
  return std::span<const Attribute>(attributes).subspan(e.attributes_begin, e.attributes_count);
}

std::span<const Align> Tree::align_of(NodeId id) const {
  const Extra& e = extra(id);
  return std::span<const Align>(aligns).subspan(e.align_begin, e.align_count);
}

Constructs Constructs::gfm() {
  Constructs c;
  c.gfm_table = c.gfm_strikethrough = c.gfm_footnote_definition = c.gfm_label_start_footnote =
      c.gfm_task_list_item = c.gfm_autolink_literal = true;
  return c;
}

}  // namespace kiv_markdown
