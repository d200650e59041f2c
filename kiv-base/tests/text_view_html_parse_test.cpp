// The HTML reader's parse stage: the self-closing repair, the nesting bound in front of the parser,
// the node queries and the white-space model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv-base/text_view/html/nesting.h"
#include "kiv-base/text_view/html/query.h"
#include "kiv-base/text_view/html/tree.h"

namespace {

using namespace kiv_base::text_view::html;
using kiv_base::text_view::document::Inline;

// The deepest element of a tree, walked without recursion.
size_t parsed_depth(const HtmlTree& tree) {
    size_t deepest = 0;
    std::vector<std::pair<HtmlNode, size_t>> stack{{tree.document(), 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (size_t i = 0; i < node.child_count(); ++i) stack.push_back({node.child(i), depth + 1});
    }
    return deepest;
}

// The first element of that name below a node, depth first.
HtmlNode parse_find(HtmlNode node, std::string_view name) {
    for (size_t i = 0; i < node.child_count(); ++i) {
        HtmlNode child = node.child(i);
        if (child.is_element() && child.name() == name) return child;
        if (HtmlNode found = parse_find(child, name)) return found;
    }
    return {};
}

// The tree written back as markup (elements, text, comments as <!---->), for comparing shapes.
void parse_outline(HtmlNode node, std::string& out) {
    for (size_t i = 0; i < node.child_count(); ++i) {
        HtmlNode child = node.child(i);
        if (child.is_element()) {
            out += "<" + std::string(child.name());
            for (size_t a = 0; a < child.attribute_count(); ++a) {
                auto [k, v] = child.attribute(a);
                out += " " + std::string(k) + "=" + std::string(v);
            }
            out += ">";
            parse_outline(child, out);
            out += "</" + std::string(child.name()) + ">";
        } else if (child.is_text()) {
            out += child.text();
        } else if (child.kind() == HtmlNode::Kind::Comment) {
            out += "<!---->";
        }
    }
}

std::string parse_body(std::string_view html) {
    HtmlTree tree(html);
    std::string out;
    parse_outline(tree.root(), out);
    return out;
}

TEST(HtmlRepair, RewritesSelfClosingExtensionTagsOnly) {
    struct RepairRow {
        std::vector<std::string_view> tags;
        std::string_view html;
        std::string_view repaired;  // empty: unchanged
    };
    const RepairRow rows[] = {
        {{"x-chart"}, "<p>a<x-chart id=\"c\"/>b</p>", "<p>a<x-chart id=\"c\"></x-chart>b</p>"},
        {{"x-chart"}, "<X-Chart a='1' />", "<X-Chart a='1'></X-Chart>"},
        {{"x-chart"}, "<x-chart/>", "<x-chart></x-chart>"},
        {{"x-chart"}, "<x-chart />", "<x-chart ></x-chart>"},
        {{"x-chart"}, "<x-chartist/>", ""},
        {{"x-chart"}, "<x-chart a=\">\"/>", ""},
        {{"x-chart"}, "<x-chart>", ""},
        {{"img"}, "<img src=a />", ""},
        {{"BR"}, "<br/>", ""},
        {{""}, "<x/>", ""},
        {{"a.b"}, "<aXb/><a.b/>", "<aXb/><a.b></a.b>"},
        {{"x", "y"}, "<x/><y k=v/>", "<x></x><y k=v></y>"},
    };
    for (const auto& row : rows) {
        auto repaired = repair_self_closing(row.html, row.tags);
        if (row.repaired.empty())
            EXPECT_FALSE(repaired) << row.html;
        else
            EXPECT_EQ(repaired.value_or("(unchanged)"), row.repaired) << row.html;
    }
}

TEST(HtmlRepair, RepairedCustomTagDoesNotSwallowTheText) {
    auto repaired = repair_self_closing("<p>a<x-chart id=c/>b</p>", {"x-chart"});
    ASSERT_TRUE(repaired);
    EXPECT_EQ(parse_body(*repaired), "<p>a<x-chart id=c></x-chart>b</p>");
    // Unrepaired, the slash is part of the unquoted value and the element takes the rest.
    EXPECT_EQ(parse_body("<p>a<x-chart id=c/>b</p>"), "<p>a<x-chart id=c/>b</x-chart></p>");
}

TEST(HtmlRepair, LongAttributeRunsStayLinear) {
    // A pattern search would try every split of a long blank run before the slash.
    std::string html = "<x-chart" + std::string(2'000'000, ' ') + "/>";
    for (int i = 0; i < 1000; ++i) html += "<x-chart " + std::string(100, ' ') + "a";
    auto repaired = repair_self_closing(html, {"x-chart"});
    ASSERT_TRUE(repaired);
    EXPECT_TRUE(repaired->starts_with("<x-chart ></x-chart>"));
}

TEST(HtmlParse, RootIsTheBodyAndTheHeadIsNeverRead) {
    HtmlTree tree("<title>T</title><meta charset=utf-8><p>x</p>");
    EXPECT_EQ(tree.root().name(), "body");
    EXPECT_EQ(parse_body("<title>T</title><p>x</p>"), "<p>x</p>");
    EXPECT_EQ(parse_body(""), "");
}

TEST(HtmlParse, NodesGiveLowerCaseNamesAttributesInOrderAndDecodedText) {
    HtmlTree tree("<DIV B=2 a='&amp;1'>x &lt; y<X-Thing Q=1>t</X-Thing><!-- c --></DIV>");
    HtmlNode div = parse_find(tree.root(), "div");
    ASSERT_TRUE(div);
    ASSERT_EQ(div.attribute_count(), 2u);
    EXPECT_EQ(div.attribute(0), (std::pair<std::string_view, std::string_view>{"b", "2"}));
    EXPECT_EQ(div.attribute(1), (std::pair<std::string_view, std::string_view>{"a", "&1"}));
    auto kids = div.children();
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0].text(), "x < y");
    EXPECT_EQ(kids[1].name(), "x-thing");
    EXPECT_EQ(kids[2].kind(), HtmlNode::Kind::Comment);
    EXPECT_EQ(kids[1].parent(), div);
    EXPECT_FALSE(tree.document().parent());
}

// Shapes that keep the parser's stack shallow must come through the bound unchanged, and the bound
// must follow the parser's own closing rules closely enough to cut only what really nests.
TEST(HtmlNesting, TextsWithinTheBoundAreUnchanged) {
    std::string many_paragraphs, many_items, many_rows, many_voids, closed_divs, headings, closed_tables;
    for (int i = 0; i < 3000; ++i) {
        closed_tables += "<table><tr><td>a<td>b</table>";
        many_paragraphs += "<p>para";
        many_items += "<li>item";
        many_rows += "<tr><td>a<td>b";
        many_voids += "<br><img src=x><hr/>";
        closed_divs += "<div><span>x</span></div>";
        headings += "<h2>a<h3>b";
    }
    const std::string texts[] = {
        many_paragraphs,
        "<ul>" + many_items + "</ul>",
        "<table>" + many_rows + "</table>",
        many_voids,
        closed_divs,
        headings,
        closed_tables,
        "<script>" + std::string(2000, 'x') + "<div><div><div></script>",
        "<svg>" + [] {
            std::string s;
            for (int i = 0; i < 2000; ++i) s += "<path d='1'/>";
            return s;
        }() + "</svg>",
        "<!-- <div><div> -->text",
    };
    for (const auto& text : texts) {
        EXPECT_FALSE(bound_nesting(text, 64)) << text.substr(0, 80);
        HtmlTree tree(text);
        EXPECT_LT(parsed_depth(tree), 80u) << text.substr(0, 80);
    }
}

TEST(HtmlNesting, DeepStartTagsAreDroppedAndTheirTextKept) {
    std::string html;
    for (int i = 0; i < 20; ++i) html += "<div>" + std::to_string(i);
    auto bounded = bound_nesting(html, 10);
    ASSERT_TRUE(bounded);
    // html and body are two of the ten levels.
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += (i < 8 ? "<div>" : "") + std::to_string(i);
    EXPECT_EQ(*bounded, expected);
}

TEST(HtmlNesting, HostileNestingIsBoundedInTheTree) {
    struct NestingRow {
        std::string name;
        std::string unit;
    };
    std::vector<NestingRow> rows = {
        {"divs", "<div>"},
        {"spans", "<span>x"},
        {"custom", "<x-a k=v>"},
        {"bold", "<b>"},
        {"lists", "<ul><li>"},
        {"tables", "<table><td>"},
        {"self-closing divs", "<div/>"},
        {"quotes", "<blockquote>"},
        {"svg groups", "<svg><g>"},
        {"math", "<math><mrow>"},
        {"upper-case divs", "<DIV>"},
        {"mixed-case tables", "<Table><Td>"},
    };
    for (const auto& row : rows) {
        std::string html;
        html.reserve(row.unit.size() * 100'000);
        for (int i = 0; i < 100'000; ++i) html += row.unit;
        HtmlTree tree(html);
        EXPECT_LE(parsed_depth(tree), 2 * MAX_OPEN_LEVELS + 8) << row.name;
    }
}

// Pieces of a text parsed one by one give the body content of the text parsed whole.
TEST(HtmlNesting, PiecesParseAsTheWholeText) {
    std::string html = "<!DOCTYPE html><title>t</title>lead text ";
    for (int i = 0; i < 200; ++i) {
        html += "<h2 id=h" + std::to_string(i) + ">Head</h2><p>a <b>b</b> c<p>para<table><tr><td>x</table>";
        html += "<ul><li>one<li>two</ul> tail <div><span>in</span></div>";
        if (i % 7 == 0) html += "<b>open across blocks<p>still bold</b><p>";
        if (i % 11 == 0) html += "<svg><g><p>breaks out</svg>";
    }
    auto bounded = bound_nesting_in_pieces(html, 64);
    ASSERT_FALSE(bounded.text);
    ASSERT_GT(bounded.cuts.size(), 100u);
    std::string whole = parse_body(html);
    std::string pieces;
    size_t from = 0;
    bounded.cuts.push_back(html.size());
    for (size_t cut : bounded.cuts) {
        EXPECT_TRUE(cut == html.size() || html[cut] == '<');
        pieces += parse_body((from ? "<!DOCTYPE html>" : "") + html.substr(from, cut - from));
        from = cut;
    }
    EXPECT_EQ(pieces, whole);
}

TEST(HtmlQuery, AttributesStyleAndClasses) {
    HtmlTree tree(
        "<p id=a style='Color: red; color: blue; display' class=' x  markdown-alert-tip\tmarkdown-alert-note'>"
        "<span class=markdown-alert-Note>s</span></p>");
    HtmlNode p = parse_find(tree.root(), "p");
    HtmlNode span = parse_find(tree.root(), "span");
    EXPECT_EQ(attr(p, "id"), "a");
    EXPECT_EQ(attr(p, "ID"), std::nullopt);
    EXPECT_EQ(style(p, "color"), "red");
    EXPECT_EQ(style(p, "display"), std::nullopt);
    EXPECT_TRUE(has_class(p, "x"));
    EXPECT_FALSE(has_class(p, "markdown"));
    EXPECT_EQ(alert(p), kiv_base::text_view::document::Alert::Tip);
    EXPECT_EQ(alert(span), std::nullopt);
    EXPECT_EQ(attr(p.child(0).child(0), "id"), std::nullopt);  // a text node
}

TEST(HtmlQuery, HiddenElements) {
    struct HiddenRow {
        std::string_view html;
        bool hidden;
    };
    const HiddenRow rows[] = {
        {"<span hidden=''>", true},      {"<span aria-hidden=' true '>", true},
        {"<span aria-hidden=TRUE>", false}, {"<span style='DISPLAY: NONE'>", true},
        {"<span style='display:block'>", false}, {"<span>", false},
    };
    for (const auto& row : rows) {
        HtmlTree tree(row.html);
        EXPECT_EQ(is_hidden(parse_find(tree.root(), "span")), row.hidden) << row.html;
    }
}

TEST(HtmlQuery, CodeLanguagesAndCodeText) {
    struct CodeRow {
        std::string_view html;
        std::optional<std::string> language;
        std::string code;
    };
    const CodeRow rows[] = {
        {"<pre class=language-rust>fn</pre>", "rust", "fn"},
        {"<pre class='x lang-go'>a\nb\n\n</pre>", "go", "a\nb\n"},
        {"<pre class=language- lang=js>x</pre>", std::nullopt, "x"},
        {"<pre lang=py data-lang=rb>x</pre>", "py", "x"},
        {"<pre data-lang=rb>x</pre>", "rb", "x"},
        {"<pre class=language-c><code class=language-cpp>x<br>y</code></pre>", "cpp", "x\ny"},
        {"<pre class=language-c><code>x</code></pre>", "c", "x"},
        {"<pre>a<script>no</script>b</pre>", std::nullopt, "ab"},
    };
    for (const auto& row : rows) {
        HtmlTree tree(row.html);
        auto block = code_block(parse_find(tree.root(), "pre"));
        EXPECT_EQ(block.language, row.language) << row.html;
        EXPECT_EQ(block.code, row.code) << row.html;
        EXPECT_EQ(block.meta, std::nullopt);
    }
}

TEST(HtmlQuery, MarkColours) {
    struct MarkRow {
        std::string_view html;
        std::optional<std::string> color;
    };
    const MarkRow rows[] = {
        {"<mark color=' Yellow '>", "#facc15"},
        {"<mark color=#ABC>", "#ABC"},
        {"<mark color=nonsense style='background-color: red'>", "red"},
        {"<mark style='background-color: nonsense'>", std::nullopt},
        {"<mark>", std::nullopt},
    };
    for (const auto& row : rows) {
        HtmlTree tree(row.html);
        EXPECT_EQ(mark_color(parse_find(tree.root(), "mark")), row.color) << row.html;
    }
}

TEST(HtmlQuery, ImageSizes) {
    using kiv_base::text_view::document::ImageLength;
    struct SizeRow {
        std::string_view html;
        std::optional<ImageLength> width;
        std::optional<ImageLength> height;
    };
    const SizeRow rows[] = {
        {"<img width=50%>", ImageLength::percent(0.5f), std::nullopt},
        {"<img width=120px height=7>", ImageLength::points(120), ImageLength::points(7)},
        {"<img width=-5 style='width: 3px'>", ImageLength::points(3), std::nullopt},
        {"<img width=abc>", std::nullopt, std::nullopt},
        {"<img width=px style='height:10%'>", std::nullopt, ImageLength::percent(0.1f)},
    };
    for (const auto& row : rows) {
        HtmlTree tree(row.html);
        auto [w, h] = image_size(parse_find(tree.root(), "img"));
        EXPECT_EQ(w, row.width) << row.html;
        EXPECT_EQ(h, row.height) << row.html;
    }
}

TEST(HtmlQuery, TextContentBlankTextAndBlocks) {
    HtmlTree tree("<p>a<br>b<script>x</script></p><span><b><div>d</div></b></span><i> </i><!--c-->");
    HtmlNode body = tree.root();
    EXPECT_EQ(text_content(parse_find(body, "p")), "a\nb");
    EXPECT_TRUE(contains_block(parse_find(body, "span"), 0));
    EXPECT_FALSE(contains_block(parse_find(body, "p"), 0));
    HtmlNode italic = parse_find(body, "i");
    EXPECT_TRUE(is_blank_text(italic.child(0)));
    EXPECT_FALSE(is_blank_text(italic));
    EXPECT_TRUE(is_blank_text(body.child(body.child_count() - 1)));
}

TEST(HtmlQuery, DeepTextStopsAtTheDepthLimit) {
    std::string html;
    for (size_t i = 0; i < 300; ++i) html += "<span>" + std::string(1, static_cast<char>('a' + i % 26));
    HtmlTree tree(html);
    std::string text = text_content(tree.root());
    // The body's children are walked at depth 1, so span 256 is the first left out.
    EXPECT_EQ(text.size(), MAX_DEPTH - 1);
    std::string deep = "<span>";
    for (int i = 0; i < 300; ++i) deep += "<span>";
    deep += "<div>x</div>";
    HtmlTree deep_tree(deep);
    EXPECT_FALSE(contains_block(deep_tree.root(), 0));
}

TEST(HtmlQuery, TexAnnotationPrefersChildrenThenSearchesBelow) {
    HtmlTree tree(
        "<math><semantics><mrow><annotation encoding='application/x-tex'>deep</annotation></mrow>"
        "<annotation encoding='APPLICATION/X-TEX'> x^2 </annotation></semantics></math>");
    EXPECT_EQ(tex_annotation::source(parse_find(tree.root(), "math")), "x^2");
    HtmlTree none("<math><mi>x</mi></math>");
    EXPECT_EQ(tex_annotation::source(parse_find(none.root(), "math")), std::nullopt);
}

TEST(HtmlQuery, KnownElementNames) {
    EXPECT_TRUE(is_element("DIV"));
    EXPECT_TRUE(is_element("nobr"));
    EXPECT_TRUE(is_element("a"));
    EXPECT_TRUE(is_element("wbr"));
    EXPECT_FALSE(is_element("x-chart"));
    EXPECT_FALSE(is_element(""));
    EXPECT_TRUE(std::is_sorted(KNOWN_TAGS.begin(), KNOWN_TAGS.end()));
}

TEST(HtmlWhiteSpace, CollapsedFoldsOnlyHtmlSpace) {
    EXPECT_EQ(collapsed(" a \t\n b\f"), " a b ");
    EXPECT_EQ(collapsed("a\u00a0\u00a0b\vc"), "a\u00a0\u00a0b\vc");
}

TEST(HtmlWhiteSpace, CollapseMovesEdgeSpacesOutOfEmphasis) {
    std::vector<Inline> run = {
        Inline::Text{"  a  "},
        Inline::Strong{{Inline::Text{" b"}}},
        Inline::Text{" c "},
    };
    SpaceState state;
    auto out = collapse(run, state);
    std::vector<Inline> expected = {
        Inline::Text{"a "},
        Inline::Strong{{Inline::Text{"b"}}},
        Inline::Text{" c"},
    };
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(state.pending);
}

TEST(HtmlWhiteSpace, CollapseDropsEmptyInlinesButKeepsLinks) {
    std::vector<Inline> run = {
        Inline::Text{"x"},
        Inline::Strong{{Inline::Text{"   "}}},
        Inline::Code{""},
        Inline::Link{"/u", std::nullopt, {}},
        Inline::Text{" \n "},
        Inline::Break{},
        Inline::Text{"  y"},
        Inline::Emphasis{{Inline::Text{" "}}},
        Inline::Code{"c"},
    };
    SpaceState state;
    auto out = collapse(run, state);
    std::vector<Inline> expected = {
        Inline::Text{"x "},
        Inline::Link{"/u", std::nullopt, {}},
        Inline::Break{},
        Inline::Text{"y "},
        Inline::Code{"c"},
    };
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(state.pending);
}

TEST(HtmlWhiteSpace, PushTextMergesIntoTheLastText) {
    std::vector<Inline> run;
    push_text(run, "");
    EXPECT_TRUE(run.empty());
    push_text(run, "a");
    push_text(run, "b");
    run.push_back(Inline::Break{});
    push_text(run, "c");
    std::vector<Inline> expected = {Inline::Text{"ab"}, Inline::Break{}, Inline::Text{"c"}};
    EXPECT_EQ(run, expected);
}

}  // namespace
