// The trees the parser builds, as outlines of kinds, byte ranges and values, for the constructs
// libcmark-gfm does not know (math, front matter, MDX, footnotes, definitions as nodes) and for
// the switches that turn constructs off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kiv-markdown/markdown.h"
#include "kiv-markdown/tests/markdown_test_support.h"

namespace kiv_markdown {
namespace {

using testing::find_kind;
using testing::outline;
using testing::render_html;

Constructs parse_test_all() {
  Constructs c = Constructs::gfm();
  c.math_flow = c.math_text = c.frontmatter = true;
  return c;
}

Constructs parse_test_mdx() {
  Constructs c = parse_test_all();
  c.mdx_expression_flow = c.mdx_expression_text = c.mdx_jsx_flow = c.mdx_jsx_text = true;
  c.code_indented = c.autolink = false;
  return c;
}

struct ParseTestCase {
  const char* name;
  const char* text;
  Constructs constructs;
  const char* outline;
};

TEST(MarkdownParse, ExtensionTreesHaveTheirKindsRangesAndValues) {
  const ParseTestCase cases[] = {
      {"inline math, single and double dollars, padding stripped", "$x$ and $$y$$ and $ z $", parse_test_all(),
       "root[0-23]\n  paragraph[0-23]\n    inlineMath[0-3] \"x\"\n    text[3-8] \" and \"\n    inlineMath[8-13] \"y\"\n"
       "    text[13-18] \" and \"\n    inlineMath[18-23] \"z\"\n"},
      {"an escaped dollar opens nothing", "\\$5 and $6", parse_test_all(),
       "root[0-10]\n  paragraph[0-10]\n    text[0-10] \"$5 and $6\"\n"},
      {"math flow with meta", "$$ tex\na^2\n$$\nafter", parse_test_all(),
       "root[0-19]\n  math[0-13] \"a^2\"\n  paragraph[14-19]\n    text[14-19] \"after\"\n"},
      {"unclosed math flow runs to the end", "$$\nx", parse_test_all(), "root[0-4]\n  math[0-4] \"x\"\n"},
      {"yaml front matter", "---\ntitle: x\n---\n# h", parse_test_all(),
       "root[0-20]\n  yaml[0-16] \"title: x\"\n  heading[17-20]\n    text[19-20] \"h\"\n"},
      {"toml front matter", "+++\na = 1\n+++\n", parse_test_all(), "root[0-14]\n  toml[0-13] \"a = 1\"\n"},
      {"front matter without its closing fence is a rule", "---\nno close\n", parse_test_all(),
       "root[0-13]\n  thematicBreak[0-3]\n  paragraph[4-12]\n    text[4-12] \"no close\"\n"},
      {"front matter only at the very start", "a\n---\nb: c\n---\n", parse_test_all(),
       "root[0-15]\n  heading[0-5]\n    text[0-1] \"a\"\n  heading[6-14]\n    text[6-10] \"b: c\"\n"},
      {"footnote definition, call, undefined and spaced calls", "[^1]: Note *one*\n    more\n\nText[^1] and [^2] and [^ 1].",
       parse_test_all(),
       "root[0-55]\n  footnoteDefinition[0-25]\n    paragraph[6-25]\n      text[6-11] \"Note \"\n      emphasis[11-16]\n"
       "        text[12-15] \"one\"\n      text[16-25] \"\nmore\"\n  paragraph[27-55]\n    text[27-31] \"Text\"\n"
       "    footnoteReference[31-35]\n    text[35-55] \" and [^2] and [^ 1].\"\n"},
      {"strikethrough with one or two tildes, three stay text", "~a~ ~~b~~ ~~~c~~~", parse_test_all(),
       "root[0-17]\n  paragraph[0-17]\n    delete[0-3]\n      text[1-2] \"a\"\n    text[3-4] \" \"\n    delete[4-9]\n"
       "      text[6-7] \"b\"\n    text[9-17] \" ~~~c~~~\"\n"},
      {"escaped pipes in cells, also inside code", "| a |\n| - |\n| \\| `x\\|y` |", parse_test_all(),
       "root[0-25]\n  table[0-25]\n    tableRow[0-5]\n      tableCell[0-5]\n        text[2-3] \"a\"\n    tableRow[12-25]\n"
       "      tableCell[12-25]\n        text[15-17] \"| \"\n        inlineCode[17-23] \"x|y\"\n"},
      {"line endings of every kind", "a\r\nb\rc", parse_test_all(),
       "root[0-6]\n  paragraph[0-6]\n    text[0-6] \"a\nb\nc\"\n"},
      {"jsx flow element with blocks inside, text element, expressions",
       "<Note kind=\"x\" {...p} flag>\n# Hi *x*\n</Note>\n\ntext <b>bold *x*</b> {1 + {2}}\n\n{\n  a\n}\n",
       parse_test_mdx(),
       "root[0-86]\n  mdxJsxFlowElement[0-44]\n    heading[28-36]\n      text[30-33] \"Hi \"\n      emphasis[33-36]\n"
       "        text[34-35] \"x\"\n  paragraph[46-76]\n    text[46-51] \"text \"\n    mdxJsxTextElement[51-66]\n"
       "      text[54-59] \"bold \"\n      emphasis[59-62]\n        text[60-61] \"x\"\n    text[66-67] \" \"\n"
       "    mdxTextExpression[67-76] \"1 + {2}\"\n  mdxFlowExpression[78-85] \"\n  a\n\"\n"},
      {"mdx: indentation is not code, a lone '<' is text", "    a < b", parse_test_mdx(),
       "root[0-9]\n  paragraph[4-9]\n    text[4-9] \"a < b\"\n"},
      {"self-closing and fragment elements", "<A />\n\n<>\nx\n</>", parse_test_mdx(),
       "root[0-15]\n  mdxJsxFlowElement[0-5]\n  mdxJsxFlowElement[7-15]\n    paragraph[10-11]\n      text[10-11] \"x\"\n"},
  };
  for (const ParseTestCase& c : cases) {
    ParseResult r = parse(c.text, c.constructs);
    EXPECT_FALSE(r.error) << c.name << ": " << (r.error ? r.error->message : "");
    EXPECT_EQ(outline(r.tree), c.outline) << c.name;
  }
}

TEST(MarkdownParse, FieldsOfReferencesDefinitionsAndElements) {
  ParseResult r = parse("[Foo  Bar]: /u 'T'\n\n[foo bar] [x][FOO\nbar] [Foo Bar][] ![i][foo bar]\n\n- [x] done\n\n"
                        "```js  a b\ncode\n```\n\n1) [^n]\n\n[^n]: x",
                        parse_test_all());
  ASSERT_FALSE(r.error);
  const Tree& t = r.tree;
  NodeId def = find_kind(t, Kind::definition);
  EXPECT_EQ(t.text(t.extra(def).identifier), "foo bar");
  EXPECT_EQ(t.text(t.extra(def).label), "Foo  Bar");
  EXPECT_EQ(t.text(t.extra(def).url), "/u");
  EXPECT_EQ(t.optional_text(t.extra(def).title), std::optional<std::string_view>("T"));
  const ReferenceType types[] = {ReferenceType::shortcut, ReferenceType::full, ReferenceType::collapsed};
  const char* labels[] = {"foo bar", "FOO\nbar", "Foo Bar"};
  NodeId ref = 0;
  for (int i = 0; i < 3; ++i) {
    ref = find_kind(t, Kind::linkReference, ref + 1);
    ASSERT_NE(ref, kNoNode);
    EXPECT_EQ(t[ref].reference_type, types[i]);
    EXPECT_EQ(t.text(t.extra(ref).identifier), "foo bar");
    EXPECT_EQ(t.text(t.extra(ref).label), labels[i]);
  }
  NodeId image = find_kind(t, Kind::imageReference);
  EXPECT_EQ(t.text(t.extra(image).alt), "i");
  EXPECT_EQ(t[image].reference_type, ReferenceType::full);
  NodeId item = find_kind(t, Kind::listItem);
  EXPECT_TRUE(t[item].has_checked && t[item].checked);
  NodeId code = find_kind(t, Kind::code);
  EXPECT_EQ(t.text(t.extra(code).lang), "js");
  EXPECT_EQ(t.text(t.extra(code).meta), "a b");
  EXPECT_EQ(t.value(code), "code");
  NodeId list = find_kind(t, Kind::list, item + 1);
  EXPECT_TRUE(t[list].ordered);
  EXPECT_EQ(t.list_start(list), 1u);
  NodeId call = find_kind(t, Kind::footnoteReference);
  EXPECT_EQ(t.text(t.extra(call).identifier), "n");
  NodeId fdef = find_kind(t, Kind::footnoteDefinition);
  EXPECT_EQ(t.text(t.extra(fdef).label), "n");

  ParseResult m = parse("<Card title=\"a\" n={1+2} on {...rest} x:y=\"z\">\n\nhi\n\n</Card>", parse_test_mdx());
  ASSERT_FALSE(m.error) << m.error->message;
  NodeId el = find_kind(m.tree, Kind::mdxJsxFlowElement);
  EXPECT_EQ(m.tree.text(m.tree.extra(el).name), "Card");
  auto attrs = m.tree.attributes_of(el);
  ASSERT_EQ(attrs.size(), 5u);
  const AttributeKind kinds[] = {AttributeKind::literal, AttributeKind::expression, AttributeKind::boolean,
                                 AttributeKind::spread, AttributeKind::literal};
  const char* names[] = {"title", "n", "on", "", "x:y"};
  const char* values[] = {"a", "1+2", "", "rest", "z"};
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    EXPECT_EQ(attrs[i].kind, kinds[i]);
    EXPECT_EQ(m.tree.text(attrs[i].name), names[i]);
    EXPECT_EQ(m.tree.text(attrs[i].value), values[i]);
  }
}

TEST(MarkdownParse, PointsCountLinesColumnsAndBytes) {
  // Columns count bytes from the line's start: a tab is one, "ü" two.
  ParseResult r = parse("a\t\tb \xc3\xbcn *c*\n\n> q\r\n> **r**", Constructs::gfm());
  ASSERT_FALSE(r.error);
  const Tree& t = r.tree;
  NodeId em = find_kind(t, Kind::emphasis);
  EXPECT_EQ(t[em].position, (Position{{1, 10, 9}, {1, 13, 12}}));
  NodeId quote = find_kind(t, Kind::blockquote);
  EXPECT_EQ(t[quote].position, (Position{{3, 1, 14}, {4, 8, 26}}));
  NodeId strong = find_kind(t, Kind::strong);
  EXPECT_EQ(t[strong].position, (Position{{4, 3, 21}, {4, 8, 26}}));
  NodeId text = t[strong].first_child;
  EXPECT_EQ(t[text].position, (Position{{4, 5, 23}, {4, 6, 24}}));
  EXPECT_EQ(t[0].position.end, (Point{4, 8, 26}));
  // Every node lies inside its parent.
  for (std::size_t i = 1; i < t.nodes.size(); ++i) {
    const Node& n = t.nodes[i];
    const Node& p = t[n.parent];
    EXPECT_LE(p.position.start.offset, n.position.start.offset) << kind_name(n.kind);
    EXPECT_LE(n.position.end.offset, p.position.end.offset) << kind_name(n.kind);
  }
}

TEST(MarkdownParse, SwitchedOffConstructsReadAsText) {
  struct SwitchCase {
    const char* text;
    bool Constructs::*flag;
    Kind kind;
    bool Constructs::*also = nullptr;  // a second construct that reads the same text
  };
  const SwitchCase cases[] = {
      {"| a |\n| - |", &Constructs::gfm_table, Kind::table},
      {"~~a~~", &Constructs::gfm_strikethrough, Kind::delete_},
      {"www.a.org", &Constructs::gfm_autolink_literal, Kind::link},
      {"$x$", &Constructs::math_text, Kind::inlineMath},
      {"$$\nx\n$$", &Constructs::math_flow, Kind::math},
      {"---\na\n---", &Constructs::frontmatter, Kind::yaml},
      {"    code", &Constructs::code_indented, Kind::code},
      {"<div>\nx", &Constructs::html_flow, Kind::html, &Constructs::html_text},
      {"a <b>", &Constructs::html_text, Kind::html},
      {"<https://a.b>", &Constructs::autolink, Kind::link, &Constructs::gfm_autolink_literal},
      {"*a*", &Constructs::attention, Kind::emphasis},
      {"`a`", &Constructs::code_text, Kind::inlineCode},
      {"> a", &Constructs::block_quote, Kind::blockquote},
      {"- a", &Constructs::list, Kind::list},
      {"# a", &Constructs::heading_atx, Kind::heading},
      {"***", &Constructs::thematic_break, Kind::thematicBreak},
      {"[a]: /b", &Constructs::definition, Kind::definition},
  };
  for (const SwitchCase& c : cases) {
    Constructs on = parse_test_all();
    EXPECT_NE(find_kind(parse(c.text, on).tree, c.kind), kNoNode) << c.text;
    Constructs off = on;
    off.*c.flag = false;
    if (c.also) off.*c.also = false;
    EXPECT_EQ(find_kind(parse(c.text, off).tree, c.kind), kNoNode) << c.text;
  }
  Constructs strict = parse_test_all();
  strict.gfm_strikethrough_single_tilde = false;
  strict.math_text_single_dollar = false;
  ParseResult r = parse("~a~ $b$ ~~c~~ $$d$$", strict);
  EXPECT_EQ(outline(r.tree), "root[0-19]\n  paragraph[0-19]\n    text[0-8] \"~a~ $b$ \"\n    delete[8-13]\n"
                             "      text[10-11] \"c\"\n    text[13-14] \" \"\n    inlineMath[14-19] \"d\"\n");
}

TEST(MarkdownParse, MalformedMdxIsAnErrorWithAPlace) {
  struct MdxErrorCase {
    const char* text;
    const char* message_part;
    std::uint32_t line;
  };
  const MdxErrorCase cases[] = {
      {"<Foo", "expected `>`", 1},
      {"a\n\n<A>\nx", "closing tag for `<A>`", 3},
      {"<A>\n\n</B>", "expected a closing tag for `<A>`", 3},
      {"</A>", "open tag first", 1},
      {"text <b>bold", "closing tag for `<b>`", 1},
      {"{ open", "closing brace", 1},
      {"a {b", "closing brace", 1},
      {"<A {x}>", "spread", 1},
  };
  for (const MdxErrorCase& c : cases) {
    ParseResult r = parse(c.text, parse_test_mdx());
    ASSERT_TRUE(r.error) << c.text;
    EXPECT_NE(r.error->message.find(c.message_part), std::string::npos) << c.text << ": " << r.error->message;
    EXPECT_EQ(r.error->point.line, c.line) << c.text;
    EXPECT_EQ(r.tree.nodes.size(), 1u);
  }
  // The same texts read as Markdown without the MDX switches.
  for (const MdxErrorCase& c : cases) EXPECT_FALSE(parse(c.text, parse_test_all()).error) << c.text;
}

// The reader's marks: U+0085 ends a literal URL, U+FDD0 lets emphasis close next to CJK text.
TEST(MarkdownParse, ReaderMarksEndUrlsAndOpenEmphasis) {
  ParseResult url = parse("see https://a.b/c\xc2\x85" "d and www.x.org\xc2\x85" "y", Constructs::gfm());
  NodeId first = find_kind(url.tree, Kind::link);
  ASSERT_NE(first, kNoNode);
  EXPECT_EQ(url.tree.text(url.tree.extra(first).url), "https://a.b/c");
  NodeId second = find_kind(url.tree, Kind::link, first + 1);
  while (second != kNoNode && url.tree[second].parent == first) second = find_kind(url.tree, Kind::link, second + 1);
  ASSERT_NE(second, kNoNode);
  EXPECT_EQ(url.tree.text(url.tree.extra(second).url), "http://www.x.org");
  // Without the mark the closing run after a CJK bracket is not right-flanking.
  EXPECT_EQ(find_kind(parse("**\xe3\x80\x8c\xe5\xbc\xba\xe3\x80\x8d**\xe3\x81\xab", Constructs::gfm()).tree, Kind::strong),
            kNoNode);
  EXPECT_NE(find_kind(parse("**\xe3\x80\x8c\xe5\xbc\xba\xe3\x80\x8d\xef\xb7\x90**\xe3\x81\xab", Constructs::gfm()).tree,
                      Kind::strong),
            kNoNode);
}

// Where the oracle's older CommonMark reads differently, the current rules hold.
TEST(MarkdownParse, CurrentCommonMarkRulesWhereTheOracleIsOlder) {
  struct CurrentRuleCase {
    const char* text;
    const char* html;
  };
  const CurrentRuleCase cases[] = {
      // The bottom of the opener search is kept per closer length and kind, so an earlier failed
      // closer of another class does not hide this opener.
      {"w)*x**y**!a**", "<p>w)<em>x<strong>y</strong>!a</em>*</p>\n"},
      // A failed backtick run does not hide later runs of the same length.
      {"w`x a``b``c``d``e", "<p>w`x a<code>b</code>c<code>d</code>e</p>\n"},
      // Items separated by a blank line make a loose list, also after a rule.
      {"- a\n- ***\n\n- b", "<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<hr />\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
      // A lazy line loses its leading white space like any paragraph line.
      {"> a\n  b", "<blockquote>\n<p>a\nb</p>\n</blockquote>\n"},
      // A parenthesis that does not close keeps a destination from forming; the inner link does.
      {"[a]([](/v \"t\")", "<p>[a](<a href=\"/v\" title=\"t\"></a></p>\n"},
  };
  for (const CurrentRuleCase& c : cases) EXPECT_EQ(render_html(parse(c.text, Constructs::gfm()).tree), c.html) << c.text;
}

// A blank line inside a block quote ("  >") stays in the quote: it makes no list around it loose.
TEST(MarkdownParse, BlankLinesInsideAQuoteSeparateNothingOutsideIt) {
  struct BlankCase {
    const char* text;
    const char* html;
  };
  const BlankCase cases[] = {
      {"* a\n  > b\n  >\n* c\n", "<ul>\n<li>a\n<blockquote>\n<p>b</p>\n</blockquote>\n</li>\n<li>c</li>\n</ul>\n"},
      // The same quote closed by a blank line without ">": that line is the item's, the list loose.
      {"* a\n  > b\n\n* c\n",
       "<ul>\n<li>\n<p>a</p>\n<blockquote>\n<p>b</p>\n</blockquote>\n</li>\n<li>\n<p>c</p>\n</li>\n</ul>\n"},
      // Inside the quote the blank line separates the quote's own items.
      {"* a\n  > - b\n  >\n  > - c\n* d\n",
       "<ul>\n<li>a\n<blockquote>\n<ul>\n<li>\n<p>b</p>\n</li>\n<li>\n<p>c</p>\n</li>\n</ul>\n</blockquote>\n</li>\n"
       "<li>d</li>\n</ul>\n"},
      // A blank quote line after the quote's list ends it, and still leaves the outer list tight.
      {"* a\n  > - b\n  >\n* d\n",
       "<ul>\n<li>a\n<blockquote>\n<ul>\n<li>b</li>\n</ul>\n</blockquote>\n</li>\n<li>d</li>\n</ul>\n"},
  };
  for (const BlankCase& c : cases) EXPECT_EQ(render_html(parse(c.text, Constructs()).tree), c.html) << c.text;
}

// Every example of the CommonMark spec, when its text is at hand (KIV_COMMONMARK_SPEC, or the shared
// data folder beside the source tree): the CommonMark constructs alone render each as written.
TEST(MarkdownParse, CommonMarkSpecExamplesRenderAsWritten) {
  std::string path;
  if (const char* env = std::getenv("KIV_COMMONMARK_SPEC")) {
    path = env;
  } else if (const char* source = std::getenv("KIV_SOURCE_DIR")) {
    path = std::string(source) + "/../shared/data/commonmark/spec.txt";
    if (!std::ifstream(path)) path = std::string(source) + "/../../shared/data/commonmark/spec.txt";
  }
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) GTEST_SKIP() << "no CommonMark spec text here";
  const std::string fence(32, '`');
  std::string line, markdown, html;
  int state = 0, number = 0, failed = 0;  // 0 outside, 1 in the Markdown, 2 in the HTML
  auto visible = [](std::string text) {
    for (std::size_t at = 0; (at = text.find("\u2192", at)) != std::string::npos;) text.replace(at, 3, "\t");
    return text;
  };
  while (std::getline(in, line)) {
    if (state == 0 && line.rfind(fence + " example", 0) == 0) {
      state = 1;
      markdown.clear();
      html.clear();
    } else if (state == 1 && line == ".") {
      state = 2;
    } else if (state == 2 && line == fence) {
      state = 0;
      ++number;
      std::string ours = render_html(parse(visible(markdown), Constructs()).tree);
      if (ours != visible(html)) ++failed;
      EXPECT_EQ(ours, visible(html)) << "example " << number << ":\n" << markdown;
    } else if (state == 1) {
      markdown += line + "\n";
    } else if (state == 2) {
      html += line + "\n";
    }
  }
  EXPECT_GT(number, 600);
  EXPECT_EQ(failed, 0);
}

// What a reader relies on to give nodes back as it converts the top-level blocks in order: the
// block nodes come first, and each top-level block's inline nodes take the numbers right after
// the blocks' before it, every node of the tree reached once, none left over from a merge.
TEST(MarkdownParse, InlineNodesAreNumberedBlockByBlockInTheOrderOfTheText) {
  const ParseTestCase cases[] = {
      {"paragraphs, headings and a setext heading", "# One *a*\n\nTwo **b** `c`\n\nThree\n===\n", parse_test_all(), ""},
      {"delimiters merged back into text and brackets that close nothing",
       "**a* b_ [c [d](/u) ![e\n\n*x **y* z** [[w]]", parse_test_all(), ""},
      {"containers: quotes, nested lists, task items, a footnote inside a quote",
       "> q *1*\n> - a\n>   - b `2`\n>\n> [^n]: note *n*\n\n- [x] t\n- u\n\n  v [^n]\n", parse_test_all(), ""},
      {"a table and references defined later", "| a | *b* |\n|---|---|\n| [r] | `c` |\n\n[r]\n\n[r]: /u\n",
       parse_test_all(), ""},
      {"lazy lines, html and math", "> a\nlazy *b*\n\n<div>\n*no*\n</div>\n\n$$\nx\n$$\n\n$y$ <b>z</b>\n", parse_test_all(), ""},
      {"MDX elements holding blocks", "<A>\n*a* {b}\n\n<B c={d}>\ne **f**\n</B>\n</A>\n\ng <C/> h\n", parse_test_mdx(), ""},
  };
  for (const ParseTestCase& c : cases) {
    const ParseResult result = parse(c.text, c.constructs);
    ASSERT_FALSE(result.error) << c.name;
    const Tree& tree = result.tree;
    ASSERT_GT(tree.block_nodes, 0u) << c.name;
    std::vector<int> reached(tree.nodes.size(), 0);
    reached[0] = 1;
    NodeId next_inline = tree.block_nodes;
    for (NodeId top = tree[0].first_child; top != kNoNode; top = tree[top].next_sibling) {
      NodeId low = kNoNode, high = 0;
      std::size_t inline_count = 0;
      std::vector<NodeId> stack{top};
      while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        ASSERT_LT(id, tree.nodes.size()) << c.name;
        ++reached[id];
        if (id >= tree.block_nodes) {
          ++inline_count;
          low = std::min(low, id);
          high = std::max(high, id);
        }
        for (NodeId child = tree[id].first_child; child != kNoNode; child = tree[child].next_sibling)
          stack.push_back(child);
      }
      if (inline_count == 0) continue;
      EXPECT_EQ(low, next_inline) << c.name << ": block " << top;
      EXPECT_EQ(high + 1 - low, inline_count) << c.name << ": block " << top;
      next_inline = high + 1;
    }
    EXPECT_EQ(next_inline, tree.nodes.size()) << c.name;
    EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), static_cast<std::ptrdiff_t>(reached.size())) << c.name;
  }
}

TEST(MarkdownParse, ReleasedNodesGiveBackOnlyTheirWholePages) {
  // An arena of 5 MiB of nodes, every byte marked, then ranges released: the whole pages a release
  // covers read as zeros (4 KiB pages in the first 2 MiB with small_first, 2 MiB pages past them
  // or without it), and every node outside those pages keeps its bytes: nodes on pages a release
  // covers only in part, in the gaps between releases and on either side of the 2 MiB boundary.
  // A release that continues the last one takes the pages it left partly covered.
  using Range = std::pair<std::size_t, std::size_t>;
  struct Row {
    const char* name;
    bool small_first;
    std::vector<std::pair<NodeId, NodeId>> releases;
    std::vector<Range> zero_bytes;  // the pages that go back, by byte offset into the arena
  };
  static_assert(sizeof(Node) == 56, "the byte offsets below assume 56-byte nodes");
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  const Row rows[] = {
      {"small pages", true, {{100, 1000}}, {{8192, 53248}}},
      {"huge pages keep a range within one", false, {{100, 1000}}, {}},
      {"across 2 MiB in small pages", true, {{30000, 80000}}, {{1683456, 4 * kMiB}}},
      {"across 2 MiB in huge pages", false, {{30000, 80000}}, {{2 * kMiB, 4 * kMiB}}},
      {"ending past 2 MiB in a huge page", true, {{36000, 50000}}, {{2019328, 2 * kMiB}}},
      {"continued in small pages", true, {{100, 1000}, {1000, 2000}}, {{8192, 110592}}},
      {"continued into a huge page", false, {{30000, 40000}, {40000, 80000}}, {{2 * kMiB, 4 * kMiB}}},
      {"gaps kept",
       true,
       {{100, 1000}, {1001, 2000}, {3000, 4000}},
       {{8192, 53248}, {57344, 110592}, {172032, 221184}}},
      {"everything, the last huge page in part", false, {{0, 96000}}, {{0, 4 * kMiB}}},
  };
  constexpr NodeId count = 96000;  // 5,376,000 bytes
  constexpr unsigned char kMark = 0x5a;
  for (const Row& row : rows) {
    Tree tree;
    tree.nodes = decltype(tree.nodes)(detail::NodeArenaAllocator<Node>(row.small_first));
    tree.nodes.resize(count);
    ASSERT_GE(tree.nodes.capacity() * sizeof(Node), 4 * kMiB) << row.name;
    auto* bytes = reinterpret_cast<unsigned char*>(tree.nodes.data());
    std::memset(bytes, kMark, count * sizeof(Node));
    for (const auto& [from, to] : row.releases) tree.release_nodes(from, to);
    for (NodeId id = 0; id < count; ++id) {
      const std::size_t begin = std::size_t(id) * sizeof(Node), end = begin + sizeof(Node);
      bool inside = false, touches = false;
      for (const auto& [zero_from, zero_to] : row.zero_bytes) {
        inside = inside || (zero_from <= begin && end <= zero_to);
        touches = touches || (begin < zero_to && zero_from < end);
      }
      if (touches) {
        ASSERT_TRUE(tree.is_released(id)) << row.name << " node " << id;
      }
      if (touches && !inside) continue;  // a node across the edge of a page that went back
      const unsigned char expected = inside ? 0 : kMark;
      const unsigned char* node = bytes + begin;
      ASSERT_TRUE(std::all_of(node, node + sizeof(Node), [&](unsigned char b) { return b == expected; }))
          << row.name << " node " << id << (inside ? " should read as zeros" : " should keep its bytes");
    }
  }
}

}  // namespace
}  // namespace kiv_markdown
