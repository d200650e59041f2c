// Our tree rendered as HTML against libcmark-gfm's HTML, on hand-picked texts and on a generated
// corpus where the constructs overlap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "kiv-markdown/markdown.h"
#include "kiv-markdown/tests/markdown_test_support.h"

namespace kiv_markdown {
namespace {

using testing::oracle_html;
using testing::render_html;

std::string oracle_ours(std::string_view text) {
  ParseResult r = parse(text, Constructs::gfm());
  EXPECT_FALSE(r.error) << text;
  return render_html(r.tree);
}

TEST(MarkdownOracle, HandPickedTextsRenderAsTheOracleDoes) {
  const char* texts[] = {
      "# Title\n\nSome *emphasis* and **strong** text.\n",
      "a\nb\n\nc  \nd\\\ne\n",
      "> quote\n> more\nlazy\n\n> - item\n>   cont\n",
      "- a\n- b\n\n- c\n",
      "1. one\n2. two\n   - nested\n   - list\n3) other\n",
      "```js extra\ncode <here>\n```\n\n    indented\n\n~~~\nunclosed\n",
      "<div>\n*not md*\n</div>\n\n<!-- c -->\n",
      "[link](/url \"title\") and ![img](/i.png) and <https://a.b> and <m@x.org>\n",
      "[ref] and [full][ref] and [ref][]\n\n[ref]: /dest 'T'\n",
      "`code` and `` a`b `` and ` x `\n",
      "&amp; &copy; &#35; &#x41; &nosuch;\n",
      "*a **b** c* __d__ _e_ ***f***\n",
      "| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 |\n",
      "~~del~~ and ~one~ and www.example.com and https://x.org/a?b.\n",
      "- [ ] open\n- [x] done\n",
      "Setext\n===\n\nTwo\n---\n",
      "***\n---\n___\n",
      "foo*bar*baz _foo_bar_ *(*a*)*\n",
      "[a [b] c](d) [[x]](y) ![a *b*](c)\n",
      "<span>inline</span> <a href=\"x\">y</a>\n",
  };
  for (const char* text : texts) EXPECT_EQ(oracle_ours(text), oracle_html(text)) << text;
}

}  // namespace
}  // namespace kiv_markdown

namespace kiv_markdown {
namespace {

// A random document of overlapping constructs both parsers know.
std::string oracle_corpus_document(std::mt19937& rng) {
  static const char* kInline[] = {"word", "other", " ", " ", " ", "_", "__", "``",
                                  "[", "]", "](/u)", "](/v \"t\")", "![", "[r]", "[r][]", "<span>", "</span>",
                                  "&amp;", "&copy;", "\\*", "\\[",                                   ")", "!", ".", ",", "  \n", "\n", "<https://x.y>", "a_b", "*a*", "x**y"};
  static const char* kPrefix[] = {"", "", "", "> ", "- ", "1. ", "  ", "    ", "* ", "> > ", "- [ ] ", "- [x] "};
  auto pick = [&](auto& table) { return table[rng() % (sizeof(table) / sizeof(table[0]))]; };
  std::string doc;
  int blocks = 1 + static_cast<int>(rng() % 6);
  std::string previous_prefix;
  for (int b = 0; b < blocks; ++b) {
    std::string prefix = pick(kPrefix);
    // Continuation lines of a list item are indented to its content.
    std::string cont = prefix;
    if (prefix.find_first_of("-*1") != std::string::npos) cont = std::string(prefix.find_first_of("-*1") + (prefix.find('.') != std::string::npos ? 3 : 2), ' ');
    // Lazy lines with leading spaces read differently in the oracle's older CommonMark.
    if (prefix != previous_prefix && !doc.empty() && doc.substr(doc.size() - 2) != "\n\n") doc += "\n";
    previous_prefix = prefix;
    switch (rng() % 11) {
      case 0: doc += prefix + std::string(1 + rng() % 3, '#') + " heading *x*\n"; break;
      case 1: if (prefix.find('[') != std::string::npos) prefix = cont = "  ";
        doc += prefix + "```" + (rng() % 2 ? "py" : "") + "\n" + cont + "code *x*\n" + cont + "```\n"; break;
      case 2: doc += (doc.size() >= 2 && doc.substr(doc.size() - 2) == "\n\n" ? "" : "\n") + prefix + "| a | b |\n" + cont + "|---|:-:|\n" + cont + "| *1* | `2|` |\n" + cont + "| x |\n"; break;
      case 3: doc += (prefix == "> " ? prefix : std::string()) + "***\n"; break;
      // Definitions inside list items meet the oracle's older looseness rules.
      case 4: doc += (prefix == "> " ? prefix : std::string()) + "[r]: /ref \"T\"\n"; break;
      case 5: doc += prefix + "<div>\n" + cont + "html\n"; break;
      case 7: doc += prefix + "~~del~~ and ~one~ and ~~*em*~~ ~~a ~b~ c~~ x~~~y~~~\n"; break;
      case 6: doc += (doc.size() >= 2 && doc.substr(doc.size() - 2) == "\n\n" ? "" : "\n") + prefix + "see www.ex.com/a_b, https://a.org/p?q=1. and (a@b.org) *www.x.org*\n"; break;
      default: {
        int lines = 1 + static_cast<int>(rng() % 3);
        for (int l = 0; l < lines; ++l) {
          std::string line = l == 0 ? prefix + "w" : std::string(rng() % 2 ? cont : "");
          int tokens = 1 + static_cast<int>(rng() % 12);
          for (int k = 0; k < tokens; ++k) {
            std::string tok = pick(kInline);
            if (tok.find('\n') != std::string::npos) continue;
            line += tok;
          }
          if (line.find_first_not_of(' ') != std::string::npos && line.rfind(cont, 0) != 0) line = line.substr(line.find_first_not_of(' '));
          // A line starting with a tag would meet an old difference in lazy lines.
          if (line.find_first_not_of(" >") != std::string::npos && line[line.find_first_not_of(" >")] == '<') line.insert(line.find_first_not_of(" >"), "x");
          doc += line + "\n";
        }
      }
    }
    if (rng() % 2) doc += "\n";
  }
  return doc;
}

TEST(MarkdownOracle, GeneratedCorpusRendersAsTheOracleDoes) {
  std::mt19937 rng(20251229);
  int failures = 0;
  for (int i = 0; i < 10000 && failures < 8; ++i) {
    std::string doc = oracle_corpus_document(rng);
    std::string ours = oracle_ours(doc), theirs = oracle_html(doc);
    // A code block of one empty line and an empty one are the same tree.
    for (std::size_t at = theirs.find(">\n</code></pre>"); at != std::string::npos; at = theirs.find(">\n</code></pre>", at)) {
      if (theirs.rfind("<pre><code", at) != std::string::npos && theirs.rfind("<pre><code", at) > theirs.rfind("\n", at)) {
        theirs.erase(at + 1, 1);
      }
      ++at;
    }
    if (ours != theirs) {
      ++failures;
      std::size_t at = 0;
      while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
      if (const char* dump = std::getenv("KIV_MARKDOWN_ORACLE_DUMP")) {
        std::ofstream(std::string(dump) + std::to_string(failures) + ".md") << doc;
      }
      ADD_FAILURE() << "document:\n" << doc << "\nours from the first difference:\n" << ours.substr(at, 300)
                    << "\noracle from there:\n" << theirs.substr(at, 300);
    }
  }
}

}  // namespace
}  // namespace kiv_markdown
