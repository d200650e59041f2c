// Hostile nesting: every level is a node, and none of it may recurse on the thread's stack.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kiv-markdown/markdown.h"
#include "kiv-markdown/tests/markdown_test_support.h"

namespace kiv_markdown {
namespace {

std::string hostile_repeat(std::string_view unit, std::size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

std::size_t hostile_count(const Tree& t, Kind kind) {
  std::size_t n = 0;
  for (const Node& node : t.nodes) n += node.kind == kind;
  return n;
}

// The depth of the deepest node, walking from the root.
std::size_t hostile_depth(const Tree& t) {
  std::size_t deepest = 0;
  std::vector<std::pair<NodeId, std::size_t>> stack{{0, 0}};
  while (!stack.empty()) {
    auto [id, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    for (NodeId c = t[id].first_child; c != kNoNode; c = t[c].next_sibling) stack.push_back({c, d + 1});
  }
  return deepest;
}

TEST(MarkdownHostile, TenThousandLevelsOfEveryNestingConstruct) {
  constexpr std::size_t kLevels = 10'000;
  Constructs all = Constructs::gfm();
  all.math_text = all.math_flow = true;
  struct HostileCase {
    std::string text;
    Kind kind;
    std::size_t count;
  };
  const HostileCase cases[] = {
      {hostile_repeat(">", kLevels) + " a\n" + hostile_repeat("b\n", 100), Kind::blockquote, kLevels},
      {hostile_repeat("- ", kLevels) + "a\n", Kind::listItem, kLevels},
      {hostile_repeat("1. ", kLevels) + "a\n", Kind::list, kLevels},
      {hostile_repeat("![", kLevels) + "a" + hostile_repeat("](u)", kLevels), Kind::image, 1},
      {hostile_repeat("[", kLevels) + "a" + hostile_repeat("](u)", kLevels), Kind::link, 1},
      {hostile_repeat("[", kLevels) + "a" + hostile_repeat("]", kLevels), Kind::text, 1},
      {hostile_repeat("*", kLevels) + "a" + hostile_repeat("*", kLevels), Kind::strong, kLevels / 2},
      {hostile_repeat("*a ", kLevels) + hostile_repeat(" b*", kLevels), Kind::emphasis, kLevels},
      {hostile_repeat("~~a ", kLevels) + hostile_repeat(" b~~", kLevels), Kind::delete_, kLevels},
  };
  for (const HostileCase& c : cases) {
    ParseResult r = parse(c.text, all);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(hostile_count(r.tree, c.kind), c.count) << c.text.substr(0, 8);
    // The test renderer walks with its own stack too.
    EXPECT_FALSE(testing::render_html(r.tree).empty());
  }
  // Nesting really is that deep for the containers and the emphasis.
  EXPECT_GE(hostile_depth(parse(hostile_repeat(">", kLevels) + " a", all).tree), kLevels);
  EXPECT_GE(hostile_depth(parse(hostile_repeat("*a ", kLevels) + hostile_repeat(" b*", kLevels), all).tree), kLevels);
}

// Follows first children from the root while their kinds repeat `unit`: the number of whole
// units walked, and the node past them.
std::pair<std::size_t, NodeId> hostile_chain(const Tree& t, std::initializer_list<Kind> unit) {
  NodeId at = t[0].first_child;
  std::size_t levels = 0;
  for (;;) {
    for (Kind k : unit) {
      if (at == kNoNode || t[at].kind != k) return {levels, at};
      at = t[at].first_child;
    }
    ++levels;
  }
}

TEST(MarkdownHostile, AHundredKilobytesOfContainerMarkersNestOneLevelPerMarker) {
  // The parser keeps no cap on container depth: each marker is one level, and the line's text
  // is the innermost paragraph. The blank lines after it pass every open item (the quotes end).
  struct HostileMarkers {
    std::string_view unit;
    std::initializer_list<Kind> kinds;
    bool ordered;
  };
  const HostileMarkers cases[] = {
      {"- ", {Kind::list, Kind::listItem}, false},
      {"* ", {Kind::list, Kind::listItem}, false},
      {"1. ", {Kind::list, Kind::listItem}, true},
      {"> ", {Kind::blockquote}, false},
  };
  for (const HostileMarkers& c : cases) {
    const std::size_t levels = 100'000 / c.unit.size();
    const std::string text = hostile_repeat(c.unit, levels) + "a\n" + hostile_repeat("\n", levels) +
                             std::string(c.unit.size(), ' ') + "b\n";
    ParseResult r = parse(text, Constructs::gfm());
    ASSERT_FALSE(r.error);
    const Tree& t = r.tree;
    auto [depth, inner] = hostile_chain(t, c.kinds);
    EXPECT_EQ(depth, levels) << c.unit;
    ASSERT_NE(inner, kNoNode);
    EXPECT_EQ(t[inner].kind, Kind::paragraph);
    EXPECT_EQ(t[inner].next_sibling, kNoNode);
    EXPECT_EQ(t.value(t[inner].first_child), "a");
    EXPECT_EQ(t[inner].position.start.offset, levels * c.unit.size());
    NodeId outer = t[0].first_child;
    NodeId b = kNoNode;
    if (c.kinds.size() == 1) {
      // The quotes end at the blank line: "b" follows them.
      b = t[outer].next_sibling;
    } else {
      // "b", indented past the first marker, continues the outermost item after its list, and
      // the blank lines make that item and its list loose.
      EXPECT_EQ(t[outer].ordered, c.ordered);
      EXPECT_TRUE(t[outer].spread);
      NodeId item = t[outer].first_child;
      EXPECT_TRUE(t[item].spread);
      EXPECT_EQ(t[item].next_sibling, kNoNode);
      b = t[t[item].first_child].next_sibling;
      EXPECT_EQ(t[item].last_child, b);
    }
    ASSERT_NE(b, kNoNode) << c.unit;
    EXPECT_EQ(t[b].kind, Kind::paragraph);
    EXPECT_EQ(t.value(t[b].first_child), "b");
  }
}

TEST(MarkdownHostile, AParseAfterAnotherReadsAsOnAFreshThread) {
  // The work vectors of one parse are released to the heap, which hands the same memory to the
  // next: what the first parse left there must not show through in the second.
  const std::string first = hostile_repeat("> *a* [b](c) `d` ~~e~~\n", 20'000);
  const std::string second = hostile_repeat("- x **y** <z@w.io> [^n]\n\n", 12'000) + "[^n]: note\n";
  std::string on_used_memory, on_fresh_thread;
  {
    ParseResult warm = parse(first, Constructs::gfm());
    ASSERT_FALSE(warm.error);
  }
  on_used_memory = testing::outline(parse(second, Constructs::gfm()).tree);
  std::thread([&] { on_fresh_thread = testing::outline(parse(second, Constructs::gfm()).tree); }).join();
  EXPECT_EQ(on_used_memory, on_fresh_thread);
  EXPECT_NE(on_used_memory.find("footnoteReference"), std::string::npos);
}

TEST(MarkdownHostile, LargeTreesOutliveTheThreadsThatReadThem) {
  // Node lists of several megabytes: their blocks are kept by the releasing thread for its next
  // parse, and unmapped when it ends, while trees made there may live on elsewhere.
  const std::string text = hostile_repeat("*a* b `c`\n\n", 30'000);
  const std::string expected = testing::outline(parse(text, Constructs::gfm()).tree);
  std::optional<Tree> moved;
  std::thread([&] { moved = parse(text, Constructs::gfm()).tree; }).join();
  EXPECT_EQ(testing::outline(*moved), expected);
  moved.reset();
  std::string on_thread;
  std::thread([&] {
    // Released after the thread's kept blocks are gone, as the thread ends.
    static thread_local std::optional<Tree> held;
    held = parse(text, Constructs::gfm()).tree;
    on_thread = testing::outline(parse(text, Constructs::gfm()).tree);
  }).join();
  EXPECT_EQ(on_thread, expected);
  EXPECT_EQ(testing::outline(parse(text, Constructs::gfm()).tree), expected);
}

TEST(MarkdownHostile, MdxNestingIsBalancedWithoutRecursionAndFlowElementsAreCapped) {
  Constructs mdx = Constructs::gfm();
  mdx.mdx_expression_flow = mdx.mdx_expression_text = mdx.mdx_jsx_flow = mdx.mdx_jsx_text = true;
  mdx.code_indented = false;
  // 100,000 braces: one expression when balanced, an error when not.
  ParseResult balanced = parse("a " + hostile_repeat("{", 100'000) + hostile_repeat("}", 100'000), mdx);
  ASSERT_FALSE(balanced.error);
  EXPECT_EQ(hostile_count(balanced.tree, Kind::mdxTextExpression), 1u);
  ParseResult open = parse(hostile_repeat("{", 100'000), mdx);
  ASSERT_TRUE(open.error);
  EXPECT_NE(open.error->message.find("closing brace"), std::string::npos);
  // Text elements nest freely.
  ParseResult text = parse("a" + hostile_repeat("<b>", 10'000) + "x" + hostile_repeat("</b>", 10'000), mdx);
  ASSERT_FALSE(text.error);
  EXPECT_EQ(hostile_count(text.tree, Kind::mdxJsxTextElement), 10'000u);
  // Flow elements stop at 256 levels with an error (each open one is a step for every later line).
  std::string flow;
  for (int i = 0; i < 300; ++i) flow += "<D>\n";
  ParseResult deep = parse(flow, mdx);
  ASSERT_TRUE(deep.error);
  EXPECT_EQ(deep.error->message, "MDX elements nested deeper than 256 levels");
  EXPECT_EQ(deep.error->point.line, 257u);
  std::string ok;
  for (int i = 0; i < 256; ++i) ok += "<D>\n";
  for (int i = 0; i < 256; ++i) ok += "</D>\n";
  ParseResult fine = parse(ok, mdx);
  ASSERT_FALSE(fine.error);
  EXPECT_EQ(hostile_count(fine.tree, Kind::mdxJsxFlowElement), 256u);
}

TEST(MarkdownHostile, ATableOfTwoThousandColumnsKeepsEveryCellOnce) {
  std::string row;
  for (int i = 0; i < 2'000; ++i) row += "|a";
  std::string text = row + "\n" + hostile_repeat("|-", 2'000) + "\n";
  for (int i = 0; i < 200; ++i) text += row + "\n";
  // A short row is not padded and a long one is cut: the tree holds at most what the text does.
  text += "|x\n" + row + row + "\n";
  ParseResult r = parse(text, Constructs::gfm());
  ASSERT_FALSE(r.error);
  EXPECT_EQ(hostile_count(r.tree, Kind::tableRow), 203u);
  EXPECT_EQ(hostile_count(r.tree, Kind::tableCell), 2'000u * 202 + 1);
}

// Whether every node but the root is reached from the root exactly once, as the child of the
// node its parent link names, and the arena holds nothing else.
bool hostile_every_node_placed(const Tree& t) {
  std::vector<bool> seen(t.nodes.size(), false);
  std::vector<NodeId> stack{0};
  std::size_t reached = 1;
  seen[0] = true;
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    NodeId last = kNoNode;
    for (NodeId c = t[id].first_child; c != kNoNode; c = t[c].next_sibling) {
      if (c >= t.nodes.size() || seen[c] || t[c].parent != id) return false;
      seen[c] = true;
      ++reached;
      last = c;
      stack.push_back(c);
    }
    if (t[id].last_child != last) return false;
  }
  return reached == t.nodes.size();
}

TEST(MarkdownHostile, LongRunsOfDelimitersAndBracketsLeaveOnlyTheNodesTheyRead) {
  // Runs that emphasis matches as they are read, brackets that open nothing or become links and
  // images, and the mixtures where an open bracket holds the matching back: the tree reads as
  // the oracle's, and the arena keeps no node the tree lost.
  struct RunCase {
    const char* unit;
    const char* head = "";
    const char* tail = "";
  };
  const RunCase cases[] = {
      {"*a"},
      {"a**b "},
      {"*a ", "", " b*"},
      {"_a_b *c**d** "},
      {"*a _b*c_ "},
      {"["},
      {"[", "", "]]]]"},
      {"![[]()"},
      {"[a](/u) *b [c*](/d) "},
      {"*a [b* c](/e) "},
      {"[x *y", "", "* z](/w)"},
      {"***a** b* ~~c~~ "},
      {"[a](", "", ")"},
  };
  for (const RunCase& c : cases) {
    const std::string text = c.head + hostile_repeat(c.unit, 300) + c.tail + "\n";
    ParseResult r = parse(text, Constructs::gfm());
    ASSERT_FALSE(r.error) << c.unit;
    EXPECT_TRUE(hostile_every_node_placed(r.tree)) << c.unit;
    EXPECT_EQ(testing::render_html(r.tree), testing::oracle_html(text)) << c.unit;
  }
  // Footnote calls cut the text after their bracket; the oracle is not asked about them.
  const std::string notes = hostile_repeat("[^n] [a [^n] *b [^n]* ", 300) + "\n\n[^n]: note\n";
  ParseResult r = parse(notes, Constructs::gfm());
  ASSERT_FALSE(r.error);
  EXPECT_TRUE(hostile_every_node_placed(r.tree));
  EXPECT_EQ(hostile_count(r.tree, Kind::footnoteReference), 900u);
}

TEST(MarkdownHostile, AnElementEndsTheBracketsOpenedInsideIt) {
  // A bracket opened before an element and closed inside it leaves the brackets opened after it
  // to the element: they end with it and cannot close a link over its end.
  Constructs mdx = Constructs::gfm();
  mdx.mdx_jsx_text = mdx.mdx_jsx_flow = true;
  const char* texts[] = {"![<b>][</b>]()", "![![<b>][</b>]()", "a [<b>][x</b>](u)"};
  for (const char* text : texts) {
    ParseResult r = parse(text, mdx);
    ASSERT_FALSE(r.error) << text;
    const Tree& t = r.tree;
    EXPECT_TRUE(hostile_every_node_placed(t)) << text;
    for (std::size_t i = 1; i < t.nodes.size(); ++i) {
      const Node& n = t.nodes[i];
      EXPECT_LE(t[n.parent].position.start.offset, n.position.start.offset) << text;
      EXPECT_LE(n.position.end.offset, t[n.parent].position.end.offset) << text;
    }
    EXPECT_EQ(hostile_count(t, Kind::link), 0u) << text;
  }
}

TEST(MarkdownHostile, ALinkClosingOverAnOpenElementIsAnError) {
  // The element would start inside the link and end after it: the read fails (and the caller reads
  // the text as plain Markdown), as it does when the paragraph ends first.
  Constructs mdx = Constructs::gfm();
  mdx.mdx_jsx_text = mdx.mdx_jsx_flow = true;
  struct Case {
    const char* text;
    const char* error;  // empty: read, with `links` links
    std::size_t links;
  };
  const Case cases[] = {
      {"[a <b>](u)", "Expected a closing tag for `<b>` before the end of the link", 0},
      {"x [a <b>](u) y</b>", "Expected a closing tag for `<b>` before the end of the link", 0},
      {"![a <i>](u)</i>", "Expected a closing tag for `<i>` before the end of the image", 0},
      {"[a <b>c</b>](u)", "", 1},
      {"<b>[a](u)</b>", "", 1},
      {"<b>[a](u)", "Expected a closing tag for `<b>` before the end of the paragraph", 0},
      {"[<b>](u)", "Expected a closing tag for `<b>` before the end of the link", 0},
      {"[a <b>] x</b>", "", 0},
  };
  for (const Case& c : cases) {
    ParseResult r = parse(c.text, mdx);
    if (*c.error) {
      ASSERT_TRUE(r.error) << c.text;
      EXPECT_EQ(r.error->message, c.error) << c.text;
      continue;
    }
    ASSERT_FALSE(r.error) << c.text << ": " << r.error->message;
    EXPECT_TRUE(hostile_every_node_placed(r.tree)) << c.text;
    EXPECT_EQ(hostile_count(r.tree, Kind::link), c.links) << c.text;
  }
}

}  // namespace
}  // namespace kiv_markdown
