// The Markdown reader end to end: Markdown text in, the listing of the document records out, per
// construct and per option; the pipeline's passes (line ends, streaming repair, LaTeX delimiters,
// containers, shared definitions, footnote order, prose dollars, MDX fallback) and the converter's
// rules (references, alerts, HTML across siblings, code languages, depth, JSX, plugins).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv-base/tests/text_view_html_listing.h"
#include "kiv-base/text_view/markdown/converter.h"
#include "kiv-base/text_view/markdown/reader.h"
#include "kiv-core/log/log.h"
#include "kiv-markdown/markdown.h"

namespace {

using kiv_base::text_view::document::Block;
using kiv_base::text_view::document::Document;
using kiv_base::text_view::document::Inline;
using kiv_base::text_view::extension::MarkdownExtension;
using kiv_base::text_view::extension::MarkdownPlugin;
using kiv_base::text_view::extension::Parser;
using kiv_base::text_view::extension::ReadContext;
using kiv_base::text_view::extension::Siblings;
using kiv_core::element::SharedString;
using text_view_html_testing::listing;
namespace md = kiv_base::text_view::markdown;

struct MdReaderRow {
    std::string_view markdown;
    std::string blocks;
};

void md_reader_expect(const Parser& parser, const std::vector<MdReaderRow>& rows) {
    for (const auto& row : rows) EXPECT_EQ(listing(md::parse(parser, row.markdown).blocks), row.blocks) << row.markdown;
}

Parser md_reader_with(void (*set)(Parser&)) {
    Parser parser;
    set(parser);
    return parser;
}

MarkdownExtension md_reader_extension(std::string_view name) {
    MarkdownExtension extension;
    extension.name = SharedString(name);
    return extension;
}

std::string md_reader_footnotes(const Document& document) {
    std::string out;
    for (const auto& footnote : document.footnotes)
        out += (out.empty() ? "" : " ") + footnote.label + "#" + std::to_string(footnote.index) + "[" +
               listing(footnote.children) + "]";
    return out;
}

TEST(TextViewMarkdownReader, Constructs) {
    md_reader_expect(Parser{}, {
        {"", ""},
        {"   \n\n", ""},
        {"# Title *x*\n\nSome **strong**, `code`, ~~gone~~ and ~one~.",
         R"(h1#title-x("Title " i("x")) p("Some " b("strong") ", " code"code" ", " s("gone") " and " s("one") "."))"},
        {"a\nb  \nc\\\nd", R"(p("a b" br "c" br "d"))"},
        {"[l](/u \"T\") ![alt *x*](/i.png 't') <https://a.b> www.c.d",
         R"(p(a</u "T">("l") " " img</i.png alt="alt x" title="t" -x-> " " a<https://a.b>("https://a.b") " " a<http://www.c.d>("www.c.d")))"},
        {"- a\n- [x] b\n- [ ] c\n", R"(ul[item[p("a")] item[x][p("b")] item[ ][p("c")]])"},
        {"3. a\n\n4. b\n", R"(ol start=3 loose[item[p("a")] item[p("b")]])"},
        {"0. zero\n", R"(ol start=0[item[p("zero")]])"},
        {"- a\n\n  b\n- c\n", R"(ul loose[item[p("a") p("b")] item[p("c")]])"},
        {"```js meta here\nx < 1\n```\n\n    indented\n", R"(pre<js>"x < 1" pre"indented")"},
        {"***\n\n> q\n> > deep\n", R"(hr quote[p("q") quote[p("deep")]])"},
        {"| a | b |\n|:-|-:|\n| 1 | *2* |\n", R"(table[lr] |"a"|"b"| |"1"|i("2")|)"},
        {"$$\nx^2\n$$\n\nInline $y$ and $$z$$.", R"(math"x^2" p("Inline " math"y" " and " math"z" "."))"},
        {"Setext\n===\n", R"(h1#setext("Setext"))"},
        {"####### seven", R"(p("####### seven"))"},
    });
}

TEST(TextViewMarkdownReader, LineEndsAreNormalisedFirst) {
    md_reader_expect(Parser{}, {
        {"# a\r\nb\rc", R"(h1#a("a") p("b c"))"},
        {"```\r\nx\ry\r\n```\r\n", R"(pre"x\ny")"},
        {"a\r\n\r\nb\r\rc", R"(p("a") p("b") p("c"))"},
    });
}

TEST(TextViewMarkdownReader, ProseDollarsStayText) {
    md_reader_expect(Parser{}, {
        {"It costs $5 and $10.", R"(p("It costs $5 and $10."))"},
        {"$x^2$", R"(p(math"x^2"))"},
        {"a $x $ b", R"(p("a $x $ b"))"},
        {"Pay $3$4 now", R"(p("Pay $3$4 now"))"},
        {"$$ spaced$$ and $$5$$6", R"(p(math" spaced" " and " math"5" "6"))"},
        {"a $x$ b $5 c $6", R"(p("a " math"x" " b $5 c $6"))"},
    });
    // Math off: dollars are text, and there is nothing to escape.
    md_reader_expect(md_reader_with([](Parser& p) { p.options.math = false; }), {
        {"$x$ and $$y$$", R"(p("$x$ and $$y$$"))"},
        {"```math\nx\n```", R"(pre<math>"x")"},
    });
}

TEST(TextViewMarkdownReader, TheDollarPassesStopAfterSixteen) {
    // Each pass escapes one dollar of a chain in which escaping the first makes the next one prose.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "$1";
    text += "$";
    const Document document = md::parse(Parser{}, text);
    ASSERT_EQ(document.blocks.size(), 1u);
    // Whatever was escaped or read as math, no digit is lost.
    const std::string plain = document.plain_text();
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '1'), 40);
}

TEST(TextViewMarkdownReader, StreamingAndLatexPasses) {
    md_reader_expect(md_reader_with([](Parser& p) { p.options.streaming = true; }), {
        {"Some **bold", R"(p("Some " b("bold")))"},
        {"A `code", R"(p("A " code"code"))"},
        {"| a | b |\n|--", R"(table[--] |"a"|"b"|)"},
    });
    md_reader_expect(Parser{}, {
        {"Some **bold", R"(p("Some **bold"))"},
        {"Euler \\(e^{i\\pi}\\) and\n\n\\[\nx\n\\]\n", R"(p("Euler " math"e^{i\pi}" " and") math"x")"},
        {"A citation \\[1\\] and `\\(code\\)`", R"x(p("A citation [1] and " code"\(code\)"))x"},
    });
    md_reader_expect(md_reader_with([](Parser& p) { p.options.math = false; }), {
        {"\\(x\\)", R"x(p("(x)"))x"},
    });
}

TEST(TextViewMarkdownReader, CjkEmphasisAndUrlEndsMapBack) {
    md_reader_expect(Parser{}, {
        {"这是**“重要”**的", R"(p("这是" b("“重要”") "的"))"},
        {"见https://a.b/c。后", R"(p("见" a<https://a.b/c>("https://a.b/c") "。后"))"},
    });
}

TEST(TextViewMarkdownReader, FootnotesNumberByFirstReference) {
    const Document document =
        md::parse(Parser{}, "[^b] then [^a] and [^b] again.\n\n[^a]: A cites [^c].\n[^b]: B\n[^c]: C\n[^unused]: U\n");
    EXPECT_EQ(listing(document.blocks), R"(p(fn1 " then " fn2 " and " fn1 " again."))");
    EXPECT_EQ(md_reader_footnotes(document), R"(b#1[p("B")] a#2[p("A cites " fn3 ".")] c#3[p("C")])");

    md_reader_expect(Parser{}, {
        {"An unresolved [^x] stays.", R"(p("An unresolved [^x] stays."))"},
        {"[missing] and [a][missing] and ![i][missing]", R"(p("[missing] and [a][missing] and ![i][missing]"))"},
        {"[a][r] [r] ![i][r]\n\n[r]: /u 'T'\n[R]: /second", R"(p(a</u "T">("a") " " a</u "T">("r") " " img</u alt="i" title="T" -x->))"},
    });
    // Each label as written: the footnote's in its definition, the reference's in the text.
    const Document labelled = md::parse(Parser{}, "x[^Note-A]\n\n[^note-a]: n");
    EXPECT_EQ(md_reader_footnotes(labelled), R"(note-a#1[p("n")])");
    ASSERT_EQ(labelled.blocks.size(), 1u);
    const auto& content = labelled.blocks[0].get_if<Block::Paragraph>()->content;
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content[1].get_if<Inline::FootnoteReference>()->label, "Note-A");
}

Parser md_reader_containers() {
    Parser parser;
    MarkdownExtension note = md_reader_extension("note");
    note.container = SharedString("note");
    parser.extensions.push_back(note);
    return parser;
}

TEST(TextViewMarkdownReader, DefinitionsAreSharedBetweenSegments) {
    const Parser parser = md_reader_containers();
    const Document document = md::parse(parser,
                                        "Before [^x] and [link].\n\n"
                                        ":::note{.tip}\n"
                                        "Inside [^x] and [^y], [link].\n\n"
                                        "[^y]: Y from inside\n"
                                        ":::\n\n"
                                        "[^x]: X after\n\n"
                                        "[link]: /shared\n");
    EXPECT_EQ(listing(document.blocks),
              R"(p("Before " fn1 " and " a</shared>("link") ".") )"
              R"(custom:note{class=tip}""[p("Inside " fn1 " and " fn2 ", " a</shared>("link") ".")])");
    EXPECT_EQ(md_reader_footnotes(document), R"(x#1[p("X after")] y#2[p("Y from inside")])");
}

TEST(TextViewMarkdownReader, SegmentsAreReadAgainWithTheDefinitionsOnlyWithinTheirBudget) {
    // A reference before its definition's segment resolves only when every segment is read again
    // with all definitions; a long unreferenced definition makes that re-read cost segments ×
    // definitions, so past four times the text (plus a mebibyte) no segment is read again and the
    // early reference stays literal, while one in the definition's own segment still resolves.
    const Parser parser = md_reader_containers();
    const std::string padding = "[pad]: /p \"" + std::string(100'000, 't') + "\"\n\n";
    struct Row {
        int containers;
        bool resolves;
    };
    for (const Row row : {Row{0, true}, Row{3, true}, Row{40, false}}) {
        std::string text = "Early [link].\n\n";
        for (int i = 0; i < row.containers; ++i) text += ":::note\nn" + std::to_string(i) + "\n:::\n\n";
        text += padding + "[link]: /shared\n\nLate [link].\n";
        const size_t segments = 2 * size_t(row.containers) + 1;
        const size_t budget = md::DEFINITIONS_REREAD_FACTOR * text.size() + md::DEFINITIONS_REREAD_SLACK;
        ASSERT_EQ(segments * padding.size() > budget, !row.resolves) << row.containers;
        const Document document = md::parse(parser, text);
        ASSERT_EQ(document.blocks.size(), size_t(row.containers) + 2) << row.containers;
        EXPECT_EQ(listing({document.blocks.front()}),
                  row.resolves ? R"(p("Early " a</shared>("link") "."))" : R"(p("Early [link]."))")
            << row.containers;
        EXPECT_EQ(listing({document.blocks.back()}), R"(p("Late " a</shared>("link") "."))") << row.containers;
    }
}

TEST(TextViewMarkdownReader, ALargeTextReadsAsItsRepeatedPartReadAlone) {
    // Hundreds of copies of a part: a tree of that size gives back its nodes as its blocks are
    // converted, and what it gives back is never read again (footnotes defined before, halfway
    // through and after the copies are converted last). The document is the part's own, copy after
    // copy, with the same footnotes; with containers as well, where the copies are many trees. The
    // part starts with a long paragraph, so that inline nodes fill the tree's first pages too.
    std::string long_paragraph = "Then a long paragraph,";
    for (int i = 0; i < 64; ++i) long_paragraph += " *one* `two` **three** ~~four~~";
    const std::string part = long_paragraph + ".\n\n" +
                             "A *paragraph* with **strong**, `code`, [a reference][r], notes[^early][^late] and "
                             "<b>html</b>.\n\n"
                             "> A quote with a [link](https://example.com \"t\") and ~~struck~~ text.\n>\n"
                             "> - an item with `code`\n> - [x] a task\n\n"
                             "1. first *one*\n2. second\n\n"
                             "| a | b |\n|---|:-:|\n| *x* | `y` |\n\n"
                             "<details>\n\nInside **details**[^late].\n\n</details>\n\n"
                             "$$\nx^2\n$$\n\n";
    const std::string before =
        "[^early]: An early note with *emphasis* and [a reference][r].\n\nSee the middle[^mid].\n\n";
    const std::string middle = "[^mid]: A note defined halfway with **strong** text.\n\n";
    const std::string after = "[r]: /url \"title\"\n\n[^late]: The late note with `code`.\n";
    struct Row {
        const char* name;
        Parser parser;
        std::string part;
    };
    const Row rows[] = {
        {"one tree", Parser{}, part},
        {"containers", md_reader_containers(), part + ":::note\nIn a *container*[^late].\n:::\n\n"},
    };
    for (const Row& row : rows) {
        const Document one = md::parse(row.parser, before + row.part + middle + after);
        ASSERT_GE(one.blocks.size(), 2u) << row.name;
        EXPECT_EQ(md_reader_footnotes(one),
                  R"(mid#1[p("A note defined halfway with " b("strong") " text.")] )"
                  R"(early#2[p("An early note with " i("emphasis") " and " a</url "title">("a reference") ".")] )"
                  R"(late#3[p("The late note with " code"code" ".")])")
            << row.name;
        constexpr size_t copies = 400;
        std::string text = before;
        for (size_t i = 0; i < copies; ++i) text += (i == copies / 2 ? middle : "") + row.part;
        text += after;
        const Document many = md::parse(row.parser, text);
        // The lead paragraph, then the part's blocks again and again.
        const size_t per_part = one.blocks.size() - 1;
        ASSERT_EQ(many.blocks.size(), 1 + copies * per_part) << row.name;
        EXPECT_EQ(many.blocks[0], one.blocks[0]) << row.name;
        for (size_t i = 1; i < many.blocks.size(); ++i)
            ASSERT_EQ(many.blocks[i], one.blocks[1 + (i - 1) % per_part]) << row.name << " block " << i;
        EXPECT_EQ(many.footnotes, one.footnotes) << row.name;
    }
}

TEST(TextViewMarkdownReader, ALargeSegmentBetweenContainersReadsAsItsRepeatedPart) {
    // The footnotes are defined in containers, so in other trees than the one of the copies
    // between them, which is large enough to give back its nodes as it is converted.
    std::string part = "A *paragraph* with **strong**, `code`, [a link](/u) and notes[^early][^late].\n\n";
    part += "Then";
    for (int i = 0; i < 64; ++i) part += " *one* `two` **three** ~~four~~";
    part += ".\n\n> - a quoted *item*\n\n";
    const std::string early = ":::note\n[^early]: An early note with *emphasis*.\n:::\n\n";
    const std::string late = ":::note\n[^late]: The late note with `code`.\n:::\n";
    const Parser parser = md_reader_containers();
    const Document one = md::parse(parser, early + part + late);
    ASSERT_EQ(one.blocks.size(), 5u);
    const std::string expected_footnotes = R"(early#1[p("An early note with " i("emphasis") ".")] )"
                                           R"(late#2[p("The late note with " code"code" ".")])";
    EXPECT_EQ(md_reader_footnotes(one), expected_footnotes);
    constexpr size_t copies = 200;
    std::string text = early;
    for (size_t i = 0; i < copies; ++i) text += part;
    text += late;
    const Document many = md::parse(parser, text);
    ASSERT_EQ(many.blocks.size(), 2 + 3 * copies);
    EXPECT_EQ(many.blocks.front(), one.blocks.front());
    EXPECT_EQ(many.blocks.back(), one.blocks.back());
    for (size_t i = 1; i + 1 < many.blocks.size(); ++i)
        ASSERT_EQ(many.blocks[i], one.blocks[1 + (i - 1) % 3]) << "block " << i;
    EXPECT_EQ(md_reader_footnotes(many), expected_footnotes);
}

TEST(TextViewMarkdownConverter, ALargeTreeGivesBackAllButItsFootnotesAndItsLastBlock) {
    // Thousands of paragraphs, a paragraph of thousands of inlines and a last short one: once
    // converted, the large tree has given back every inline node but those of the footnote
    // definitions in it (defined halfway) and those of its last block, which it never walks again.
    // With the same definitions first found in another tree (as when the reader reads every
    // segment again with all definitions), the large tree's own copies go back too.
    using kiv_markdown::Kind;
    using kiv_markdown::kNoNode;
    using kiv_markdown::NodeId;
    const std::string definitions = "[^a]: Note *one* and `two`.\n\n[^b]: Second **note**.\n\n";
    constexpr size_t paragraphs = 3000;
    struct Row {
        const char* name;
        bool definitions_apart;
    };
    for (const Row row : {Row{"in the tree", false}, Row{"in another tree", true}}) {
        std::string large;
        for (size_t i = 0; i < paragraphs; ++i) {
            if (i == paragraphs / 2) large += definitions;
            large += "A *b* `c` **d** [e](/f) g[^a].\n\n";
        }
        for (int i = 0; i < 3000; ++i) large += "*x* ";
        large += "\n\nEnd[^b].\n";
        const Parser parser;
        std::vector<md::Tree> trees;
        std::vector<md::container::Segment> segments;
        if (row.definitions_apart) {
            trees.push_back(md::tree(parser, definitions, false));
            segments.push_back({md::container::Segment::Kind::Markdown, 0, definitions.size()});
        }
        trees.push_back(md::tree(parser, large, false));
        segments.push_back({md::container::Segment::Kind::Markdown, 0, large.size()});
        const kiv_markdown::Tree& syntax = trees.back().syntax;
        ASSERT_GE(syntax.nodes.size() * sizeof(kiv_markdown::Node), size_t{2} << 20) << row.name;
        ASSERT_GT(syntax.block_nodes, 0u) << row.name;

        // Before converting: the inline nodes of each footnote definition and where the last
        // block's begin, read straight from the nodes.
        const auto* nodes = syntax.nodes.data();
        const auto inline_range = [&](NodeId top) {
            std::pair<NodeId, NodeId> range{kNoNode, 0};
            std::vector<NodeId> stack{top};
            while (!stack.empty()) {
                const NodeId id = stack.back();
                stack.pop_back();
                if (id >= syntax.block_nodes)
                    range = {std::min(range.first, id), std::max(range.second, id + 1)};
                for (NodeId c = nodes[id].first_child; c != kNoNode; c = nodes[c].next_sibling)
                    stack.push_back(c);
            }
            return range;
        };
        std::vector<std::pair<NodeId, NodeId>> kept;
        NodeId last = kNoNode;
        for (NodeId c = nodes[0].first_child; c != kNoNode; c = nodes[c].next_sibling) {
            if (nodes[c].kind == Kind::footnoteDefinition && !row.definitions_apart)
                kept.push_back(inline_range(c));
            last = c;
        }
        ASSERT_EQ(kept.size(), row.definitions_apart ? 0u : 2u) << row.name;
        const NodeId last_from = inline_range(last).first;
        ASSERT_LT(last_from, syntax.nodes.size()) << row.name;
        std::vector<std::pair<NodeId, NodeId>> expected;
        NodeId from = syntax.block_nodes;
        for (const auto& [kept_from, kept_to] : kept) {
            if (kept_from > from) expected.emplace_back(from, kept_from);
            from = kept_to;
        }
        expected.emplace_back(from, last_from);

        md::Converter converter(parser, large.size() + definitions.size());
        for (const md::Tree& tree : trees) converter.collect_at(tree, tree.syntax.root(), 0);
        std::vector<Block> blocks;
        size_t consumed = 0;
        converter.segments(segments, trees, consumed, blocks);
        ASSERT_EQ(consumed, trees.size()) << row.name;
        ASSERT_EQ(blocks.size(), paragraphs + 2) << row.name;
        EXPECT_EQ(listing({blocks.back()}), R"(p("End" fn2 "."))") << row.name;
        std::vector<std::pair<NodeId, NodeId>> released;
        for (const kiv_markdown::Tree::Released& range : syntax.released)
            released.emplace_back(range.from, range.to);
        EXPECT_EQ(released, expected) << row.name;
        // The footnotes still read whole.
        const auto* note = converter.footnote_definition("a");
        ASSERT_NE(note, nullptr) << row.name;
        converter.set_tree(*note->tree);
        EXPECT_EQ(listing(converter.blocks(Siblings{note->tree->syntax[note->node].first_child})),
                  R"(p("Note " i("one") " and " code"two" "."))")
            << row.name;
    }
}

TEST(TextViewMarkdownReader, FrontmatterOnlyAtTheVeryStart) {
    Parser parser = md_reader_containers();
    parser.options.frontmatter = true;
    md_reader_expect(parser, {
        {"---\ntitle: x\n---\n\n:::note\n---\nb: 2\n---\n:::\n",
         R"(custom:frontmatter"title: x" custom:note""[hr h2#b-2("b: 2")])"},
        {"+++\na = 1\n+++\nText", R"(custom:frontmatter{format=toml}"a = 1" p("Text"))"},
        {"\n---\na: 1\n---\n", R"(hr h2#a-1("a: 1"))"},
    });
    md_reader_expect(Parser{}, {
        {"---\na: 1\n---\n", R"(hr h2#a-1("a: 1"))"},
    });
}

TEST(TextViewMarkdownReader, MdxElementsAndTheFallback) {
    Parser parser;
    parser.options.mdx = true;
    MarkdownExtension card = md_reader_extension("card-view");
    card.tag = SharedString("card");
    parser.extensions.push_back(card);
    md_reader_expect(parser, {
        {"<Card title=\"T\" open n={1} {...rest}>\n\nHello *there*\n\n</Card>",
         R"(custom:card-view{n=1 open=true title=T}"Hello there"[p("Hello " i("there"))])"},
        {"Inline <Badge kind='x'>new **one**</Badge> and {1 + 2}.",
         R"(p("Inline " custom:Badge{kind=x}"new one"("new " b("one")) " and " custom:expression"1 + 2" "."))"},
        {"{flow}\n\n<>\nfrag\n</>", R"(custom:expression"flow" p("frag"))"},
        // MDX turns off HTML and indented code.
        {"    not code\n\n<b>x</b>", R"(p("not code") p(custom:b"x"("x")))"},
    });
    kiv_core::log::Capture capture;
    const auto level = kiv_core::log::max_level();
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    const Document document = md::parse(parser, "Text <Foo and *more*");
    kiv_core::log::set_max_level(level);
    EXPECT_EQ(listing(document.blocks), R"(p("Text <Foo and " i("more")))");
    const auto messages = capture.messages(md::READER_TARGET);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("TextView: MDX not read (")) << messages[0];
    EXPECT_TRUE(messages[0].ends_with("), read as Markdown")) << messages[0];
}

TEST(TextViewMarkdownConverter, Alerts) {
    md_reader_expect(Parser{}, {
        {"> [!warning]\n> Careful", R"(quote!warning[p("Careful")])"},
        {"> [!WARNING] Careful", R"(quote[p("[!WARNING] Careful")])"},
        {"> [!NOTE]", R"(quote!note[])"},
        {"> [!Tip]  \n> with break\n>\n> second", R"(quote!tip[p("with break") p("second")])"},
        {"> [!CAUTION]\\\n> escaped break", R"(quote!caution[p("escaped break")])"},
        {"> [!IMPORTANT] \n> *x*", R"(quote!important[p(i("x"))])"},
        {"> [!UNKNOWN]\n> x", R"(quote[p("[!UNKNOWN] x")])"},
        {"> *[!NOTE]*\n> x", R"(quote[p(i("[!NOTE]") " x")])"},
    });
    md_reader_expect(md_reader_with([](Parser& p) { p.options.alerts = false; }), {
        {"> [!NOTE]\n> x", R"(quote[p("[!NOTE] x")])"},
    });
}

TEST(TextViewMarkdownConverter, HeadingAnchorsAreUniqueInTheDocument) {
    md_reader_expect(Parser{}, {
        {"# Intro\n## Intro\n### *Intro*\n# \n# ..", R"(h1#intro("Intro") h2#intro-1("Intro") h3#intro-2(i("Intro")) h1() h1#-1(".."))"},
    });
}

TEST(TextViewMarkdownConverter, HtmlBecomesStructure) {
    md_reader_expect(Parser{}, {
        {"<a href='x'>see [docs](y)</a>", R"(p(a<x>("see docs")))"},
        {"<b>bold *x*</b> and <i>it</i>", R"(p(b("bold " i("x")) " and " i("it")))"},
        {"<b>a <b>nested</b> b</b>", R"(p(b("a " b("nested") " b")))"},
        {"<kbd>Ctrl</kbd>+<kbd>C</kbd>", R"(p(kbd"Ctrl" "+" kbd"C"))"},
        {"<B>upper</b>", R"(p(b("upper")))"},
        {"<b>unclosed and *md*", R"(p("unclosed and " i("md")))"},
        {"<details><summary>More</summary>\n\nThe *hidden* part\n\n- x\n\n</details>",
         R"(details("More")[p("The " i("hidden") " part") ul[item[p("x")]]])"},
        {"<div>\nraw *no md*\n</div>", R"(p("raw *no md*"))"},
        {"<Foo>", R"(p("<Foo>"))"},
        {"<Foo> with *md*\n\nnext", R"(p("<Foo> with " i("md")) p("next"))"},
        {"text <Foo> inline", R"(p("text <Foo> inline"))"},
        {"<!-- a comment -->\n\nafter", R"(p("after"))"},
    });
    md_reader_expect(md_reader_with([](Parser& p) { p.options.html = false; }), {
        {"<b>x</b>", R"(p("<b>x</b>"))"},
        {"<div>\nline\n</div>", R"(p("<div>" br "line" br "</div>"))"},
    });
}

TEST(TextViewMarkdownConverter, CodeLanguagesAndTables) {
    Parser parser;
    MarkdownExtension chart = md_reader_extension("chart-block");
    chart.language = SharedString("chart");
    parser.extensions.push_back(chart);
    md_reader_expect(parser, {
        {"```CHART wide\nbars\n```", R"(custom:chart-block{meta=wide}"bars")"},
        {"```Math\nx\n```", R"(math"x")"},
        {"```\nplain\n```", R"(pre"plain")"},
        {"| a | b | c |\n|---|---|---|\n| 1 | 2 |\n| 1 | 2 | 3 | 4 |\n| |\n",
         R"(table[---] |"a"|"b"|"c"| |"1"|"2"|| |"1"|"2"|"3"| ||||)"},
        {"| a |\n|---|\n", R"(table[-] |"a"|)"},
    });
    md_reader_expect(md_reader_with([](Parser& p) { p.options.math = false; }), {
        {"```Math\nx\n```", R"(pre<Math>"x")"},
    });
}

TEST(TextViewMarkdownConverter, ExtensionPatternsApplyToParagraphsHeadingsAndCells) {
    Parser parser;
    MarkdownExtension mention = md_reader_extension("mention");
    mention.pattern = SharedString("@(?<user>\\w+)");
    parser.extensions.push_back(mention);
    md_reader_expect(parser, {
        {"hi @ann, see [@link](/u)", R"(p("hi " custom:mention{1=ann user=ann}"@ann" ", see " a</u>("@link")))"},
        {"# @bob\n\n| @cy |\n|-|\n", R"(h1#bob(custom:mention{1=bob user=bob}"@bob") table[-] |custom:mention{1=cy user=cy}"@cy"|)"},
    });
}

TEST(TextViewMarkdownConverter, NestingStopsAtThirtyTwoLevels) {
    std::string quotes(40, '>');
    quotes += " deep *text*";
    const Document document = md::parse(Parser{}, quotes);
    const std::vector<Block>* level = &document.blocks;
    size_t depth = 0;
    while (level->size() == 1 && level->front().get_if<Block::Blockquote>()) {
        level = &level->front().get_if<Block::Blockquote>()->children;
        ++depth;
    }
    EXPECT_EQ(depth, 32u);
    EXPECT_EQ(listing(*level), R"(p("deep text"))");

    // Emphasis nested past the limit flattens to one text.
    std::string emphasis;
    for (int i = 0; i < 40; ++i) emphasis += "*a ";
    emphasis += "z";
    for (int i = 0; i < 40; ++i) emphasis += " a*";
    const Document inline_doc = md::parse(Parser{}, emphasis);
    ASSERT_EQ(inline_doc.blocks.size(), 1u);
    size_t inline_depth = 0;
    const std::vector<Inline>* content = &inline_doc.blocks[0].get_if<Block::Paragraph>()->content;
    while (!content->empty()) {
        const Inline* last = nullptr;
        for (const Inline& i : *content)
            if (i.get_if<Inline::Emphasis>()) last = &i;
        if (!last) break;
        content = &last->get_if<Inline::Emphasis>()->content;
        ++inline_depth;
    }
    EXPECT_EQ(inline_depth, 31u);  // the paragraph's own level counts
}

TEST(TextViewMarkdownConverter, TextPastTheLimitKeepsEveryPieceInOrder) {
    // Below the limit a subtree becomes its plain text: values, an image's alternative text,
    // the siblings after a deeper branch, and nothing after the flattened node's own level.
    struct Case {
        std::string inner, expected_inner;
    };
    const Case cases[] = {
        {"z", "z"},
        {"![alt *b*](u) `c` [l *i*](v) **s**", "alt b c l i s"},
        {"*p* q", "p q"},
        {"[l](/" + std::string(5000, 'u') + ") m", "l m"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (int i = 0; i < 40; ++i) text += "*a" + std::to_string(i) + " ";
        text += c.inner;
        for (int i = 39; i >= 0; --i) text += " b" + std::to_string(i) + "*";
        const Document document = md::parse(Parser{}, text);
        ASSERT_EQ(document.blocks.size(), 1u) << c.inner;
        const std::vector<Inline>* content = &document.blocks[0].get_if<Block::Paragraph>()->content;
        for (int depth = 0; depth < 31; ++depth) {
            const Inline* last = nullptr;
            for (const Inline& i : *content)
                if (i.get_if<Inline::Emphasis>()) last = &i;
            ASSERT_NE(last, nullptr) << c.inner << " at " << depth;
            content = &last->get_if<Inline::Emphasis>()->content;
        }
        std::string expected;
        for (int i = 30; i < 40; ++i) expected += "a" + std::to_string(i) + " ";
        expected += c.expected_inner;
        for (int i = 39; i >= 30; --i) expected += " b" + std::to_string(i);
        ASSERT_EQ(content->size(), 1u) << c.inner;
        const Inline::Text* flat = (*content)[0].get_if<Inline::Text>();
        ASSERT_NE(flat, nullptr) << c.inner;
        EXPECT_EQ(flat->text, expected) << c.inner;
    }
}

TEST(TextViewMarkdownConverter, HostileNestingIsBounded) {
    // 10,000 levels of quotes, list markers and brackets read without overflowing the stack.
    for (const std::string& unit : {std::string(">"), std::string("- "), std::string("["), std::string("*a ")}) {
        std::string text;
        for (int i = 0; i < 10'000; ++i) text += unit;
        text += "end";
        const Document document = md::parse(Parser{}, text);
        EXPECT_FALSE(document.blocks.empty()) << unit;
        EXPECT_NE(document.plain_text().find("end"), std::string::npos) << unit;
    }
}

TEST(TextViewMarkdownConverter, CopiesFromDefinitionsAreBounded) {
    // A long URL referenced many times: the first references resolve, the rest stay literal.
    const std::string url(20'000, 'u');
    std::string text = "[r]: /" + url + "\n\n";
    for (int i = 0; i < 3'000; ++i) text += "[r] ";
    const Document document = md::parse(Parser{}, text);
    ASSERT_EQ(document.blocks.size(), 1u);
    size_t links = 0;
    for (const Inline& i : document.blocks[0].get_if<Block::Paragraph>()->content)
        if (i.get_if<Inline::Link>()) ++links;
    const size_t budget = md::DEFINITION_COPY_FACTOR * text.size() + md::DEFINITION_COPY_SLACK;
    EXPECT_EQ(links, budget / (url.size() + 1));
    EXPECT_NE(document.plain_text().find("[r]"), std::string::npos);
}

TEST(TextViewMarkdownConverter, PaddingIsBoundedByTheText) {
    // A wide head over many one-cell rows pads at most one cell per byte of the text.
    std::string text = "|";
    for (int i = 0; i < 2'000; ++i) text += " h |";
    text += "\n|";
    for (int i = 0; i < 2'000; ++i) text += "-|";
    text += "\n";
    for (int i = 0; i < 20'000; ++i) text += "|\n";
    const Document document = md::parse(Parser{}, text);
    ASSERT_EQ(document.blocks.size(), 1u);
    const auto* table = document.blocks[0].get_if<kiv_base::text_view::document::Table>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->head.size(), 2'000u);
    EXPECT_EQ(table->rows.size(), 20'000u);
    size_t cells = 0;
    for (const auto& row : table->rows) cells += row.size();
    EXPECT_LE(cells, text.size() + 20'000u);
    EXPECT_EQ(table->rows.front().size(), 2'000u);
}

// A plugin that takes over code blocks and inline code, reads children with the reader's own
// conversion, and turns tables off.
class MdReaderPlugin final : public MarkdownPlugin {
public:
    void configure(kiv_markdown::Constructs& constructs) const override { constructs.gfm_table = false; }
    std::optional<Block> block(uint32_t node, const ReadContext& context) const override {
        const auto& n = context.tree[node];
        if (n.kind == kiv_markdown::Kind::code) {
            kiv_base::text_view::document::CustomNode custom("plugin-code");
            custom.text = std::string(context.source.substr(n.position.start.offset,
                                                            n.position.end.offset - n.position.start.offset));
            return Block(std::move(custom));
        }
        if (n.kind == kiv_markdown::Kind::blockquote) {
            kiv_base::text_view::document::CustomNode custom("plugin-quote");
            custom.children = context.children.blocks({n.first_child});
            return Block(std::move(custom));
        }
        return std::nullopt;
    }
    std::optional<Inline> inline_(uint32_t node, const ReadContext& context) const override {
        const auto& n = context.tree[node];
        if (n.kind != kiv_markdown::Kind::inlineCode) return std::nullopt;
        return Inline(Inline::Text{"<" + std::string(context.tree.value(node)) + ">"});
    }
};

TEST(TextViewMarkdownConverter, PluginsConfigureAndTakeOver) {
    Parser parser;
    parser.plugins.push_back(std::make_shared<MdReaderPlugin>());
    md_reader_expect(parser, {
        {"```\nx\n```", R"(custom:plugin-code"```\nx\n```")"},
        {"> a `b` c", R"(custom:plugin-quote""[p("a <b> c")])"},
        {"| a |\n|---|", R"(p("| a | |---|"))"},
    });
}

TEST(TextViewMarkdownConverter, SmallOperations) {
    using kiv_base::text_view::extension::Parser;
    EXPECT_EQ(md::unclosed_element("  <b class=x>"), std::optional<std::string_view>("b"));
    EXPECT_EQ(md::unclosed_element("<Details open>"), std::optional<std::string_view>("Details"));
    for (std::string_view none : {"<br>", "<IMG src=x>", "<b/>", "<b", "<b>x</B>", "</b>", "<1a>", "text"})
        EXPECT_FALSE(md::unclosed_element(none)) << none;
    Parser parser;
    MarkdownExtension tag = md_reader_extension("x");
    tag.tag = SharedString("my-tag");
    parser.extensions.push_back(tag);
    EXPECT_TRUE(md::Converter::is_tag(parser, "plain"));
    EXPECT_TRUE(md::Converter::is_tag(parser, "<!-- c -->"));
    EXPECT_TRUE(md::Converter::is_tag(parser, " </DIV>"));
    EXPECT_TRUE(md::Converter::is_tag(parser, "<My-Tag a=1>"));
    EXPECT_FALSE(md::Converter::is_tag(parser, "<Foo>"));
    EXPECT_EQ(listing(md::literal_lines("a\nb\n")), R"("a" br "b" br)");
    EXPECT_EQ(listing(md::literal_lines("\n\n")), R"(br br)");
    // A link inside a wrapper inside a link is flattened; texts merge.
    std::vector<Inline> inner = {Inline::Text{"a "}, Inline::Strong{{Inline::Link{"u", std::nullopt, {Inline::Text{"b"}}}}},
                                 Inline::Link{"v", std::nullopt, {Inline::Text{"c"}}}, Inline::Text{" d"}};
    EXPECT_EQ(listing(md::unlink(inner)), R"("a " b("b") "c d")");
}

TEST(TextViewMarkdownConverter, MatchingCloseCountsNesting) {
    const std::string text = "<b>1<b>2</b>3</b>4</b>";
    const kiv_markdown::Tree tree = kiv_markdown::parse(text, kiv_markdown::Constructs::gfm()).tree;
    const kiv_markdown::NodeId paragraph = tree[tree.root()].first_child;
    std::vector<kiv_markdown::NodeId> html;
    for (auto c = tree[paragraph].first_child; c != kiv_markdown::kNoNode; c = tree[c].next_sibling)
        if (tree[c].kind == kiv_markdown::Kind::html) html.push_back(c);
    ASSERT_EQ(html.size(), 5u);
    EXPECT_EQ(md::matching_close(tree, {tree[paragraph].first_child}, html[0], "B"), html[3]);
    EXPECT_EQ(md::matching_close(tree, {tree[paragraph].first_child}, html[1], "b"), html[2]);
    EXPECT_EQ(md::matching_close(tree, {tree[paragraph].first_child}, html[0], "i"), std::nullopt);
    // The reader pairs the same way: the stray closer after the pair stays text.
    EXPECT_EQ(listing(md::parse(Parser{}, text).blocks), R"(p(b("1" b("2") "3") "4"))");
}

TEST(TextViewMarkdownSegments, SegmentTreesReadEachTextWithFrontmatterOnlyAtZero) {
    Parser parser;
    parser.options.frontmatter = true;
    const std::string source = "---\na: 1\n---\nfirst\n---\nb: 2\n---\n";
    const std::vector<md::collect::Range> ranges = {{0, 19}, {19, source.size()}};
    const std::vector<std::string> texts = md::collect::segment_texts(source, ranges, "[d]: /x\n");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "---\nb: 2\n---\n\n\n[d]: /x\n");
    const std::vector<md::Tree> trees = md::collect::segment_trees(parser, texts, ranges);
    ASSERT_EQ(trees.size(), 2u);
    auto kinds = [](const md::Tree& tree) {
        std::string out;
        for (auto c = tree.syntax[0].first_child; c != kiv_markdown::kNoNode; c = tree.syntax[c].next_sibling)
            out += std::string(out.empty() ? "" : " ") + std::string(kiv_markdown::kind_name(tree.syntax[c].kind));
        return out;
    };
    EXPECT_EQ(kinds(trees[0]), "yaml paragraph definition");
    EXPECT_EQ(kinds(trees[1]), "thematicBreak heading definition");
    EXPECT_EQ(trees[1].text, texts[1]);
}

TEST(TextViewMarkdownSegments, TreePositionsReferToTheSegmentAsWritten) {
    // Marks and escapes inserted before parsing are gone from positions and values.
    const std::string text = "价格$5和$6，见https://a.b/c。**“重”**了";
    const md::Tree tree = md::tree(Parser{}, text, false);
    EXPECT_EQ(tree.text, text);
    const auto& root = tree.syntax[0];
    EXPECT_EQ(root.position.end.offset, text.size());
    for (kiv_markdown::NodeId id = 1; id < tree.syntax.nodes.size(); ++id) {
        const auto& n = tree.syntax[id];
        ASSERT_LE(n.position.end.offset, text.size());
        if (n.kind == kiv_markdown::Kind::text) {
            const std::string_view value = tree.syntax.value(id);
            EXPECT_EQ(value.find("\xEF\xB7\x90"), std::string_view::npos);
            EXPECT_EQ(value.find("\xC2\x85"), std::string_view::npos);
        }
        if (n.kind == kiv_markdown::Kind::link) {
            EXPECT_EQ(text.substr(n.position.start.offset, n.position.end.offset - n.position.start.offset),
                      "https://a.b/c");
        }
    }
    EXPECT_EQ(listing(md::parse(Parser{}, text).blocks),
              R"(p("价格$5和$6，见" a<https://a.b/c>("https://a.b/c") "。" b("“重”") "了"))");
}

}  // namespace
