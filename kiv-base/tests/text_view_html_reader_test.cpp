// The HTML reader end to end: HTML text in, the listing of the document records out.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kiv-base/tests/text_view_html_listing.h"
#include "kiv-base/text_view/html/nesting.h"
#include "kiv-base/text_view/html/reader.h"
#include "kiv-core/log/log.h"

namespace {

using kiv_base::text_view::extension::MarkdownExtension;
using kiv_base::text_view::extension::Parser;
using kiv_core::element::SharedString;
using text_view_html_testing::listing;

MarkdownExtension reader_extension(std::string_view name, std::optional<std::string_view> tag,
                                   std::optional<std::string_view> pattern = std::nullopt) {
    MarkdownExtension extension;
    extension.name = SharedString(name);
    if (tag) extension.tag = SharedString(*tag);
    if (pattern) extension.pattern = SharedString(*pattern);
    return extension;
}

struct ReaderRow {
    std::string_view html;
    std::string blocks;
};

void expect_blocks(const Parser& parser, const std::vector<ReaderRow>& rows) {
    for (const auto& row : rows)
        EXPECT_EQ(listing(kiv_base::text_view::html::blocks(parser, row.html)), row.blocks) << row.html;
}

TEST(HtmlReader, ParagraphsAndWhiteSpace) {
    expect_blocks(Parser{}, {
        {"", ""},
        {"  \n <!-- c --> ", ""},
        {"<p> a  <b> b </b> c </p>", R"(p("a " b("b") " c"))"},
        {"lone<div>in div</div>more", R"(p("lone") p("in div") p("more"))"},
        {"<p>a<br><br></p><br><p>b</p>", R"(p("a") p("b"))"},
        {"<p>a<br>b</p>", R"(p("a" br "b"))"},
        {"<span><div>x</div></span>", R"(p("x"))"},
        {"<a href=/u><div>x</div></a>", R"(p("x"))"},
        {"<p>x\u00a0 y</p>", "p(\"x\u00a0 y\")"},
        {"<title>T</title><style>p{}</style><script>s</script>t", R"(p("t"))"},
        {"<p hidden>h</p><p aria-hidden=true>h</p><p>v<span style='display:none'>h</span></p>", R"(p("v"))"},
    });
}

TEST(HtmlReader, InlineElements) {
    expect_blocks(Parser{}, {
        {"<b>b</b><strong>s</strong><i>i</i><em>e</em><cite>c</cite><dfn>d</dfn><var>v</var>",
         R"(p(b("b") b("s") i("i") i("e") i("c") i("d") i("v")))"},
        {"<s>1</s><strike>2</strike><del>3</del><u>4</u><ins>5</ins><sup>6</sup><sub>7</sub><small>8</small>",
         R"(p(s("1") s("2") s("3") u("4") u("5") sup("6") sub("7") small("8")))"},
        {"<mark>m</mark><mark color=yellow>y</mark>", R"(p(mark("m") mark##facc15("y")))"},
        {"<code> a  b </code><samp>s</samp><tt>t</tt><kbd> Ctrl  C </kbd>",
         R"(p(code" a b " code"s" code"t" kbd"Ctrl C"))"},
        {"<a href='  '>x</a> <a href=' /p ' title=T>y</a><a>z</a>", R"(p("x " a</p "T">("y") "z"))"},
        {"<img alt=A>|<img>|<img src=i.png width=50%>|<img src=' j ' alt=J title=t height=7>",
         R"(p("A||" img<i.png alt="" 50%x-> "|" img<j alt="J" title="t" -x7px>))"},
        {"<q>hi</q>", "p(\"\u201chi\u201d\")"},
        {"<p>a<span>b</span><font>c</font><x-unknown>d</x-unknown><abbr>e</abbr></p>", R"(p("abcde"))"},
        {"<p><b> </b>x<code></code>y</p>", R"(p("xy"))"},
        // Only a space already pending moves out of the emphasis.
        {"<p>x<b> y</b></p>", R"(p("x" b(" y")))"},
        {"<p>x <b> y</b></p>", R"(p("x " b("y")))"},
        {"<p><math><annotation encoding=application/x-tex> a^2 </annotation></math> and <math><mi>b</mi></math></p>",
         R"(p(math"a^2" " and b"))"},
    });
}

TEST(HtmlReader, HeadingsGetUniqueAnchors) {
    expect_blocks(Parser{}, {
        {"<h2>Intro</h2><h2>Intro</h2><h3 id=''>Intro</h3><h4 id=' a '>x</h4><h1></h1>",
         R"(h2#intro("Intro") h2#intro-1("Intro") h3#intro-2("Intro") h4# a ("x") h1#())"},
        {"<h6>Hello, <b>World</b>!</h6>", R"(h6#hello-world("Hello, " b("World") "!"))"},
    });
    // Each call starts with its own slugs.
    expect_blocks(Parser{}, {{"<h2>Intro</h2>", R"(h2#intro("Intro"))"}, {"<h2>Intro</h2>", R"(h2#intro("Intro"))"}});
}

TEST(HtmlReader, Lists) {
    expect_blocks(Parser{}, {
        {"<ul><li><input type=CHECKBOX checked> done</li><li><p><input type=checkbox> todo</p></li><li>plain</li></ul>",
         R"(ul loose[item[x][p("done")] item[ ][p("todo")] item[p("plain")]])"},
        {"<ol start=-3><li>a</ol><ol start=x><li>b</ol><ul start=' 5 '><li>c</ul><ol start=99999999999><li>d</ol>",
         R"(ol start=0[item[p("a")]] ol[item[p("b")]] ul start=5[item[p("c")]] ol start=4294967295[item[p("d")]])"},
        {"<ul>before<li>a</li>between<li>b</li>after</ul>",
         R"(ul[item[p("before")] item[p("a")] item[p("between")] item[p("b")] item[p("after")]])"},
        {"<ul><li hidden>still</li></ul>", R"(ul[item[p("still")]])"},
        {"<menu><li>m</li></menu><dir><li>d</li></dir>", R"(ul[item[p("m")]] ul[item[p("d")]])"},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>", R"(ul[item[p("a") ul[item[p("b")]]]])"},
        {"<dl><dt>Term</dt><dd>Def</dd><dt> </dt></dl>", R"(p(b("Term")) p("Def"))"},
    });
}

TEST(HtmlReader, Tables) {
    expect_blocks(Parser{}, {
        {"<table><tbody><tr><td>h</td></tr><tr><td>b</td></tr></tbody></table>", R"(table[-] |"h"| |"b"|)"},
        {"<table><tbody><tr><td>b</td></tr></tbody><thead><tr><th>h</th></tr></thead></table>",
         R"(table[-] |"h"| |"b"|)"},
        {"<table><tfoot><tr><td>f</td></tr></tfoot><tr><td>h</td></tr><tr><td>b</td></tr></table>",
         R"(table[-] |"h"| |"b"| |"f"|)"},
        {"<table><tr><th colspan=3>h</th></tr><tr><td>a</td><td>b</td></tr></table>",
         R"(table[---] |*3"h"| |"a"|"b"||)"},
        {"<table><tr><td colspan=0>a</td><td colspan=+2>b</td><td colspan=1000>c</td><td colspan=-1>d</td></tr></table>",
         "table[" + std::string(68, '-') + "] |\"a\"|*2\"b\"|*64\"c\"|\"d\"|"},
        {"<table><caption>Cap</caption></table>", R"(p("Cap"))"},
        {"<table><caption>Cap</caption><tr><td>x</td></tr></table>", R"(p("Cap") table[-] |"x"|)"},
        {"<table><tr><th align=CENTER>a</th><th style='text-align: end'>b</th><th align=bogus style='text-align:left'>c</th>"
         "<th>d</th></tr><tr><td>1</td><td>2</td><td align=left>3</td><td align=start>4</td></tr></table>",
         R"(table[crll] |"a"|"b"|"c"|"d"| |"1"|"2"|"3"|"4"|)"},
        {"<table><tr><td><pre>a\nb</pre></td></tr></table>", R"(table[-] |code"a" br code"b"|)"},
        {"<table><tr hidden><td>x</td></tr></table>", R"(table[-] |"x"|)"},
        {"<table>junk<tr><td>x</td>junk</tr></table>", R"(p("junkjunk") table[-] |"x"|)"},
    });
}

TEST(HtmlReader, CodeQuotesAlertsDetailsAndMath) {
    expect_blocks(Parser{}, {
        {"<pre class=language-rust><code>fn x()\n</code></pre>", R"~(pre<rust>"fn x()")~"},
        {"<blockquote><p>q</p>tail</blockquote>", R"(quote[p("q") p("tail")])"},
        {"<div class='markdown-alert markdown-alert-warning'><p class=markdown-alert-title>Warning</p><p>Be careful</p></div>",
         R"(quote!warning[p("Be careful")])"},
        {"<div class=markdown-alert-Note>plain</div>", R"(p("plain"))"},
        {"<details open><summary>More</summary>Body</details><details><p>x</p></details>",
         R"(details open("More")[p("Body")] details()[p("x")])"},
        {"<hr><p>a<hr>b</p>", R"(hr p("a") hr p("b"))"},
        {"<math display=block><semantics><annotation encoding='application/x-tex'>\\frac12</annotation></semantics></math>",
         R"(math"\frac12")"},
        {"<math display=block><mi>x</mi></math><math display=inline><annotation encoding='application/x-tex'>y</annotation></math>",
         R"(p("x" math"y"))"},
        {"<section><article><h5>Deep</h5></article></section>", R"(h5#deep("Deep"))"},
    });
}

TEST(HtmlReader, CustomElements) {
    Parser parser;
    parser.extensions.push_back(reader_extension("chart", "X-Chart"));
    parser.extensions.push_back(reader_extension("pre-taken", "pre"));
    parser.extensions.push_back(reader_extension("script-claim", "script"));
    expect_blocks(parser, {
        {"<p>Hello <x-chart/> world</p>", R"(p("Hello " custom:chart"" " world"))"},
        {"<p>a</p><x-chart kind=bar kind=pie flag>  the <b>data</b> </x-chart><p>b</p>",
         R"(p("a") custom:chart{flag= kind=bar}"the data"[p("the " b("data"))] p("b"))"},
        {"<p>a<x-chart id=c/>b</p>", R"(p("a" custom:chart{id=c}"" "b"))"},
        {"<x-chart>alone</x-chart>", R"(custom:chart"alone"[p("alone")])"},
        {"<p>x</p>text <x-chart>in</x-chart>", R"(p("x") p("text " custom:chart"in"("in")))"},
        {"<pre>code</pre>", R"(custom:pre-taken"code"[p("code")])"},
        {"<script>s</script>", ""},
    });
}

TEST(HtmlReader, InlineFragments) {
    struct FragmentRow {
        std::string_view html;
        std::string_view inlines;
    };
    const FragmentRow rows[] = {
        {"<b>x</b>", R"(b("x"))"},
        {" <b>x</b> ", R"(" " b("x") " ")"},
        {"a<div>b</div>", R"("a" br "b")"},
        {"a<div>b</div>  <!-- -->", R"("a" br "b" br)"},
        {"a<div>b</div>", R"("a" br "b")"},
        {"<br>a", R"(br "a")"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(listing(kiv_base::text_view::html::inlines(Parser{}, row.html)), row.inlines) << row.html;
}

TEST(HtmlReader, PatternsApplyToFinishedRunsButNotInsideLinksOrCode) {
    Parser parser;
    parser.extensions.push_back(reader_extension("issue", std::nullopt, "#(?<num>\\d+)"));
    expect_blocks(parser, {
        {"<p>see #12 and <a href=/x>#7</a> <code>#8</code> <i><b>#9</b></i></p>",
         R"(p("see " custom:issue{1=12 num=12}"#12" " and " a</x>("#7") " " code"#8" " " i(b(custom:issue{1=9 num=9}"#9"))))"},
        {"<h2>#1</h2>", R"(h2#1(custom:issue{1=1 num=1}"#1"))"},
    });
    // Inline fragments are read as they are: the Markdown reader finishes their runs.
    EXPECT_EQ(listing(kiv_base::text_view::html::inlines(parser, "#3")), R"("#3")");
}

TEST(HtmlReader, ALargeTextReadInPiecesKeepsItsAnchorsUnique) {
    std::string html;
    while (html.size() < 3 * kiv_base::text_view::html::HTML_PIECE_BYTES) html += "<h2>Intro</h2><p>text</p>";
    auto blocks = kiv_base::text_view::html::blocks(Parser{}, html);
    std::set<std::string> anchors;
    size_t headings = 0;
    for (const auto& block : blocks)
        if (auto* heading = block.get_if<kiv_base::text_view::document::Block::Heading>()) {
            ++headings;
            anchors.insert(heading->anchor.value_or(""));
        }
    EXPECT_EQ(blocks.size(), 2 * headings);
    EXPECT_EQ(anchors.size(), headings);
}

// A large text is read a piece at a time, side by side on a few threads when no text pattern is in
// play; with a pattern, one reader goes through the pieces in turn. A pattern that never matches
// changes nothing, so the two readings must agree block for block: anchors made unique across
// pieces, ids that look like made anchors, headings inside containers and extension elements, and
// tables padded within the budget, or past it.
TEST(HtmlReader, PiecesReadSideBySideGiveWhatOneReaderGivesInTurn) {
    using kiv_base::text_view::html::HTML_PIECE_BYTES;
    auto pieces_html = [](std::string_view unit) {
        std::string html = "<!DOCTYPE html><title>t</title>";
        for (size_t i = 0; html.size() < 3 * HTML_PIECE_BYTES; ++i) {
            html += unit;
            if (i % 5 == 0) html += "<h2 id=intro-" + std::to_string(i / 5) + ">Intro</h2>";
        }
        return html;
    };
    const std::string mixed = pieces_html(
        "<h2>Intro</h2><p>a <b>b</b> c</p><blockquote><h3>Quoted</h3><p>q</p></blockquote>"
        "<ul><li><h4>In item</h4>one<li>two</ul><details open><summary>s</summary><h5>Inside</h5></details>"
        "<x-box><h6>Boxed</h6><p>in box</p></x-box>"
        "<table><tr><th>a<th>b<th>c</tr><tr><td>1</tr><tr><td>1<td>2</tr></table>");
    // Twenty columns of 64 and one-cell rows: far more padded cells than the text has bytes.
    std::string wide = "<table><tr>";
    for (int i = 0; i < 20; ++i) wide += "<th colspan=64>h</th>";
    wide += "</tr>";
    for (int i = 0; i < 40; ++i) wide += "<tr><td>x</td></tr>";
    wide += "</table><h2>Intro</h2>";
    const std::string padded = pieces_html(wide);

    Parser side_by_side;
    side_by_side.extensions.push_back(reader_extension("box", "x-box"));
    Parser in_turn = side_by_side;
    in_turn.extensions.push_back(reader_extension("never", std::nullopt, "\\x{E000}\\x{E001}"));
    for (const std::string* html : {&mixed, &padded}) {
        auto together = kiv_base::text_view::html::blocks(side_by_side, *html);
        auto alone = kiv_base::text_view::html::blocks(in_turn, *html);
        ASSERT_GT(together.size(), 1000u);
        EXPECT_TRUE(together == alone) << html->substr(0, 200);
        size_t padded = 0;
        for (const auto& block : together)
            if (auto* table = block.get_if<kiv_base::text_view::document::Table>())
                for (const auto& row : table->rows)
                    for (const auto& cell : row) padded += cell.content.empty();
        EXPECT_GT(padded, 0u);
        EXPECT_LE(padded, html->size());
    }
}

// Past the reader's depth the text stays, as plain text of the deepest record kept, and the read
// says so once.
TEST(HtmlReader, TextPastTheDepthLimitIsKeptFlat) {
    struct DeepRow {
        std::string name;
        std::string html;
        std::string text;
        size_t notes;
    };
    auto nest = [](std::string_view open, std::string_view close, size_t times, std::string_view inner) {
        std::string out;
        for (size_t i = 0; i < times; ++i) out += open;
        out += inner;
        for (size_t i = 0; i < times; ++i) out += close;
        return out;
    };
    const std::vector<DeepRow> rows = {
        {"255 b", nest("<b>", "</b>", 255, "deep"), "deep", 0},
        {"256 b", nest("<b>", "</b>", 256, "deep"), "deep", 1},
        {"256 div", nest("<div>", "</div>", 256, "deep"), "deep", 1},
        {"256 blockquote", nest("<blockquote>", "</blockquote>", 256, "deep"), "deep", 1},
        {"300 ul", nest("<ul><li>", "</li></ul>", 300, "deep"), "deep", 1},
        {"300 div, text after", nest("<div>", "</div>", 300, "deep") + "<p>after</p>", "deep\n\nafter", 1},
        {"300 b, a line break and two blocks",
         nest("<b>", "</b>", 300, "a<br>b<div>c</div><div>d <span hidden>gone</span></div>"), "a\nb\nc\nd", 1},
        {"300 div, a table", nest("<div>", "</div>", 300, "<table><tr><td>x</td></tr></table>"), "x", 1},
    };
    for (const auto& row : rows) {
        std::thread([&] {
            kiv_core::log::Capture capture;
            kiv_base::text_view::document::Document read{kiv_base::text_view::html::blocks(Parser{}, row.html), {}};
            EXPECT_EQ(read.plain_text(), row.text) << row.name;
            auto notes = capture.messages("kiv_base::text_view::html");
            EXPECT_EQ(notes.size(), row.notes) << row.name;
            if (!notes.empty()) {
                EXPECT_EQ(notes[0], "TextView: HTML nested deeper than 256 levels; the deeper content is kept as plain text");
            }
        }).join();
    }
}

TEST(HtmlReader, HostileSizesStayBounded) {
    struct HostileRow {
        std::string name;
        std::string html;
    };
    auto repeat = [](std::string_view unit, size_t times) {
        std::string out;
        out.reserve(unit.size() * times);
        for (size_t i = 0; i < times; ++i) out += unit;
        return out;
    };
    std::vector<HostileRow> rows = {
        {"100,000 nested divs", repeat("<div>", 100'000) + "deep"},
        {"100,000 nested spans", repeat("<span>a", 100'000)},
        {"10,000 sibling customs", repeat("<x-chart>c</x-chart>", 10'000)},
        {"10,000 sibling paragraphs", repeat("<p>p</p>", 10'000)},
        {"wide head, empty rows", "<table><tr>" + repeat("<td colspan=64>", 2'000) + repeat("<tr>", 20'000) + "</table>"},
        {"nested tables", repeat("<table><tr><td>", 20'000)},
        {"nested lists", repeat("<ul><li>", 20'000)},
    };
    Parser parser;
    parser.extensions.push_back(reader_extension("chart", "x-chart"));
    for (const auto& row : rows) {
        auto blocks = kiv_base::text_view::html::blocks(parser, row.html);
        size_t cells = 0;
        for (const auto& block : blocks)
            if (auto* table = block.get_if<kiv_base::text_view::document::Table>()) {
                cells += table->head.size();
                for (const auto& r : table->rows) cells += r.size();
            }
        // Padding adds at most one cell per byte of the text.
        EXPECT_LE(cells, row.html.size() + 2'000) << row.name;
    }
    kiv_base::text_view::document::Document deep{kiv_base::text_view::html::blocks(Parser{}, rows[0].html), {}};
    // The text past the reader's depth is kept, flat.
    EXPECT_EQ(deep.plain_text(), "deep");
    // Side by side, custom elements are inline: one paragraph of them.
    auto siblings = kiv_base::text_view::html::blocks(parser, rows[2].html);
    ASSERT_EQ(siblings.size(), 1u);
    EXPECT_EQ(siblings[0].get_if<kiv_base::text_view::document::Block::Paragraph>()->content.size(), 10'000u);
}

}  // namespace
