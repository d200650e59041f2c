// The Markdown syntax parser on any bytes, the first byte choosing the construct switches. The
// tree must hold together: every child lies inside its parent's range and inside the text, every
// string inside the pool, parents match the child links, and nothing is reachable twice.
#include "kiv-markdown/markdown.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using kiv_markdown::Constructs;
using kiv_markdown::kNoNode;
using kiv_markdown::NodeId;
using kiv_markdown::Text;
using kiv_markdown::Tree;

namespace {

void check_text(const Tree& tree, Text t) {
  if (!t.present()) return;
  if (std::size_t(t.offset) + t.size > tree.strings.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t bits = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Constructs c = (bits & 1) ? Constructs::gfm() : Constructs{};
  c.math_flow = c.math_text = (bits & 2) != 0;
  c.frontmatter = (bits & 4) != 0;
  if (bits & 8) {
    c.mdx_expression_flow = c.mdx_expression_text = c.mdx_jsx_flow = c.mdx_jsx_text = true;
    c.code_indented = c.autolink = false;
  }
  c.gfm_strikethrough_single_tilde = (bits & 16) == 0;
  c.math_text_single_dollar = (bits & 32) == 0;
  c.html_flow = c.html_text = (bits & 64) == 0;
  c.code_indented = c.code_indented && (bits & 128) == 0;

  kiv_markdown::ParseResult r = kiv_markdown::parse(text, c);
  const Tree& tree = r.tree;
  if (tree.nodes.empty()) std::abort();
  if (r.error) {
    if (r.error->message.empty() || tree.nodes.size() != 1) std::abort();
    return 0;
  }
  if (tree[0].kind != kiv_markdown::Kind::root) std::abort();
  std::vector<uint8_t> seen(tree.nodes.size(), 0);
  std::vector<NodeId> stack{0};
  std::size_t reached = 0;
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    if (id >= tree.nodes.size() || seen[id]) std::abort();
    seen[id] = 1;
    ++reached;
    const auto& n = tree[id];
    if (n.position.start.offset > n.position.end.offset || n.position.end.offset > text.size()) std::abort();
    if (n.position.start.line < 1 || n.position.start.column < 1) std::abort();
    check_text(tree, n.value);
    const auto& e = tree.extra(id);
    for (Text t : {e.lang, e.meta, e.url, e.title, e.alt, e.identifier, e.label, e.name}) check_text(tree, t);
    for (const auto& a : tree.attributes_of(id)) {
      check_text(tree, a.name);
      check_text(tree, a.value);
    }
    NodeId last = kNoNode;
    for (NodeId ch = n.first_child; ch != kNoNode; ch = tree[ch].next_sibling) {
      if (ch >= tree.nodes.size() || tree[ch].parent != id) std::abort();
      const auto& cn = tree[ch];
      if (cn.position.start.offset < n.position.start.offset || cn.position.end.offset > n.position.end.offset)
        std::abort();
      stack.push_back(ch);
      last = ch;
    }
    if (last != n.last_child) std::abort();
  }
  // The arena holds only reachable nodes.
  if (reached != tree.nodes.size()) std::abort();
  return 0;
}
