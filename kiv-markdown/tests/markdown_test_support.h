#pragma once
// Test-only views of a parsed tree: an HTML rendering in the shape libcmark-gfm writes (so the two
// can be compared on the constructs both know) and an indented outline of kinds and positions.
#include <string>
#include <string_view>

#include "kiv-markdown/markdown.h"

namespace kiv_markdown::testing {

// Renders the tree as libcmark-gfm's HTML renderer would (raw HTML kept, tables, strikethrough,
// autolinks and task items as its extensions print them). Walks with an explicit stack.
std::string render_html(const Tree& tree);

// libcmark-gfm's HTML for the text, with the table, strikethrough, autolink and tasklist
// extensions on and raw HTML kept.
std::string oracle_html(std::string_view text);

// "kind[start-end] value" lines, two spaces of indentation per level; offsets only.
std::string outline(const Tree& tree);

// The first node of a kind in document order, or kNoNode.
NodeId find_kind(const Tree& tree, Kind kind, NodeId from = 0);

}  // namespace kiv_markdown::testing
