#pragma once
// The Markdown reader: a Markdown text into a text document. The text's line ends are made "\n",
// a text still being streamed is repaired, LaTeX delimiters become dollar math, `:::` containers
// that extensions claim are cut out, every Markdown segment is parsed into a syntax tree (with URL
// end marks, CJK emphasis marks and escapes for dollars that are prose), definitions are shared
// between segments, and the converter turns the trees into blocks and numbered footnotes. It keeps
// no state between calls and never fails.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"
#include "kiv-base/text_view/markdown/collect.h"
#include "kiv-base/text_view/markdown/container.h"
#include "kiv-markdown/markdown.h"

namespace kiv_base::text_view::markdown {

using extension::Parser;

// The log target of the reader's records.
inline constexpr std::string_view READER_TARGET = "kiv_base::text_view::markdown";

// One parsed Markdown segment: its syntax tree (node 0 is the root) and the text the nodes'
// byte offsets refer to. The text is the caller's, not a copy (a copy of a large text held
// while it is converted is a whole text's worth of memory more at the reading's peak): it must
// outlive the tree.
struct Tree {
    kiv_markdown::Tree syntax;
    std::string_view text;
};

// The whole reader.
document::Document parse(const Parser& parser, std::string_view text);

// The syntax parser's construct switches for a reading: GFM and CommonMark, the options' math and
// front matter (only where `frontmatter` allows it), and with `mdx` the MDX constructs in place of
// angle-bracket autolinks, indented code and HTML; then every plugin's `configure`.
kiv_markdown::Constructs constructs(const Parser& parser, bool frontmatter, bool mdx);

// One call of the syntax parser. MDX that does not read is logged ("TextView: MDX not read (...),
// read as Markdown") and the text read again without MDX; should that fail too, the root holds one
// paragraph with the whole text.
kiv_markdown::Tree parse_tree(const Parser& parser, std::string_view text, bool frontmatter);

// One segment prepared (URL ends, CJK emphasis marks, prose dollars escaped), parsed, and its
// positions mapped back to `text`, which the tree refers to.
Tree tree(const Parser& parser, std::string_view text, bool frontmatter);

// Passes of dollar escaping a segment gets at most.
inline constexpr size_t MAX_PROSE_MATH_PASSES = 16;
// The prose-math walk goes no deeper.
inline constexpr size_t MAX_PROSE_MATH_DEPTH = 64;

// The start offsets of single-dollar inline math below `node` that reads as prose: blank at an
// edge, or followed by a digit ("$5 and $10").
void prose_math_at(const kiv_markdown::Tree& tree, kiv_markdown::NodeId node, std::string_view text,
                   std::vector<size_t>& out, size_t depth);

// One tree per Markdown segment, depth first (a container's segments in place); front matter only
// for a segment that starts at byte 0.
void parse_trees(const Parser& parser, std::string_view text, const std::vector<container::Segment>& segments,
                 std::vector<Tree>& out);

// The byte ranges of the Markdown segments, in the same order.
void markdown_ranges(const std::vector<container::Segment>& segments, std::vector<collect::Range>& out);

namespace collect {
// The tree of each segment text, in order; a segment whose range starts at byte 0 may hold front
// matter.
std::vector<Tree> segment_trees(const Parser& parser, std::span<const std::string> texts,
                                std::span<const Range> ranges);
}  // namespace collect

// Shared definitions are read again with every segment only while the re-read texts stay within
// this many times the text, plus DEFINITIONS_REREAD_SLACK bytes; past that, references between
// segments stay literal.
inline constexpr size_t DEFINITIONS_REREAD_FACTOR = 4;
inline constexpr size_t DEFINITIONS_REREAD_SLACK = size_t{1} << 20;

}  // namespace kiv_base::text_view::markdown
