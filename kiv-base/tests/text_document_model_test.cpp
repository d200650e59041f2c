// The text document's records as values: plain text, equality and copies, table columns, custom
// node building and the image length grammar.

#include "kiv-base/text_view/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kiv_base::text_view::document;

Inline model_text(std::string text) { return Inline::Text{std::move(text)}; }
Block model_paragraph(std::string text) { return Block::Paragraph{{model_text(std::move(text))}}; }
TableCell model_cell(std::string text) { return TableCell({model_text(std::move(text))}); }

struct ModelPlainCase {
    const char* name;
    Document document;
    std::string text;
};

TEST(TextDocumentModel, PlainTextSeparatesVisitedBlocksAndKeepsInnerSeparators) {
    Block::List two_items;
    two_items.items = {ListItem(std::nullopt, {model_paragraph("a")}), ListItem(true, {model_paragraph("b")})};
    Block::List two_paragraph_item;
    two_paragraph_item.ordered = true;
    two_paragraph_item.start = 5;
    two_paragraph_item.items = {ListItem(std::nullopt, {model_paragraph("p"), model_paragraph("q")}),
                                ListItem(std::nullopt, {}), ListItem(std::nullopt, {model_paragraph("r")})};
    Table table;
    table.rows = {{model_cell("a"), model_cell("b")}, {model_cell("c")}};
    Block::Details summary_only{true, {model_text("S")}, {}};
    Block::Details with_children{false, {model_text("S")}, {model_paragraph("x"), Block::Rule{}, model_paragraph("y")}};
    Block::Blockquote quote{{model_paragraph("a"), Block::Rule{}, model_paragraph("b")}, Alert::Warning};
    CustomNode content_wins("n");
    content_wins.content = {model_text("c")};
    content_wins.children = {model_paragraph("child")};
    content_wins.text = "t";
    CustomNode children_joined("n");
    children_joined.children = {model_paragraph("p"), model_paragraph("q")};
    children_joined.text = "t";
    CustomNode text_only("n");
    text_only.text = "fallback";
    text_only.data = Json::object({{"x", 1}});
    text_only = CustomNode::with_attribute(std::move(text_only), "k", "v");
    Image picture;
    picture.src = "s";
    picture.alt = "p";
    Inline::Link link{"https://example.com", "title", {model_text("label")}};
    Footnote note{"n", 1, {model_paragraph("n")}};
    Footnote empty_note{"e", 2, {}};

    const ModelPlainCase cases[] = {
        {"empty", {}, ""},
        {"rule then paragraph", {{Block::Rule{}, model_paragraph("a")}, {}}, "a"},
        {"paragraph then rule", {{model_paragraph("a"), Block::Rule{}}, {}}, "a\n\n"},
        {"rule between", {{model_paragraph("a"), Block::Rule{}, model_paragraph("b")}, {}}, "a\n\n\n\nb"},
        {"footnote only", {{}, {note}}, "n"},
        {"body then footnote", {{model_paragraph("b")}, {note}}, "b\n\nn"},
        {"empty footnote adds nothing", {{model_paragraph("b")}, {empty_note}}, "b"},
        {"code drops trailing line feeds", {{CodeBlock{"rust", "m", "fn\n\n"}}, {}}, "fn"},
        {"code keeps carriage return", {{CodeBlock{{}, {}, "a\r\n"}}, {}}, "a\r"},
        {"code of line feeds writes nothing", {{CodeBlock{{}, {}, "\n\n"}}, {}}, ""},
        {"list items", {{two_items}, {}}, "a\nb"},
        {"item children and empty item", {{two_paragraph_item}, {}}, "p\nq\n\nr"},
        {"table with empty head", {{table}, {}}, "\na\tb\nc"},
        {"details without children", {{summary_only}, {}}, "S"},
        {"details with children", {{with_children}, {}}, "S\n\nx\n\n\n\ny"},
        {"quote joins children", {{quote}, {}}, "a\n\n\n\nb"},
        {"math", {{Block::Math{"x^2"}}, {}}, "x^2"},
        {"heading", {{Block::Heading{2, {model_text("h")}, "anchor"}}, {}}, "h"},
        {"custom content wins", {{content_wins}, {}}, "c"},
        {"custom children joined", {{children_joined}, {}}, "p\n\nq"},
        {"custom text", {{text_only}, {}}, "fallback"},
        {"inline kinds",
         {{Block::Paragraph{{model_text("x"), Inline::FootnoteReference{"n", 3}, Inline::Break{}, picture,
                             Inline::Strong{{Inline::Emphasis{{model_text("e")}}}}, link, Inline::Code{"c"},
                             Inline::Keyboard{"k"}, Inline::Math{"m"}, Inline::Highlight{{model_text("h")}, "red"},
                             Inline(CustomNode(text_only)), Image{}}}},
          {}},
         "x[3]\npelabelckmhfallback"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.document.plain_text(), c.text) << c.name;
}

TEST(TextDocumentModel, WriteTextOnlyAppends) {
    std::string out = "kept ";
    model_paragraph("a").write_text(out);
    Block(Block::Rule{}).write_text(out);
    inline_text({model_text("b")}, out);
    EXPECT_EQ(out, "kept ab");
}

TEST(TextDocumentModel, EqualityIsExactAndCopiesAreIndependent) {
    EXPECT_EQ(Block(Block::Rule{}), Block(Block::Rule{}));
    EXPECT_EQ(Inline(Inline::Break{}), Inline(Inline::Break{}));
    EXPECT_NE(Block(Block::Rule{}), Block(Block::Math{}));
    EXPECT_NE(Block(CodeBlock{std::nullopt, {}, "x"}), Block(CodeBlock{std::string(), {}, "x"}));
    EXPECT_NE(Block(Block::Heading{1, {}, std::nullopt}), Block(Block::Heading{1, {}, std::string()}));
    EXPECT_NE(Block(Block::Paragraph{{model_text("a")}}), Block(Block::Heading{1, {model_text("a")}, {}}));
    EXPECT_NE(Block(Block::List{false, 1, false, {ListItem(std::nullopt, {})}}),
              Block(Block::List{false, 1, false, {ListItem(false, {})}}));

    Image zero, negative_zero, nan;
    zero.width = ImageLength::points(0);
    negative_zero.width = ImageLength::points(-0.0f);
    nan.width = ImageLength::points(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(zero, negative_zero);
    EXPECT_NE(nan, nan);
    Image percent = zero;
    percent.width = ImageLength::percent(0);
    EXPECT_NE(zero, percent);

    CustomNode one("n"), one_point_zero("n");
    one.data = Json(1);
    one_point_zero.data = Json(1.0);
    EXPECT_NE(one, one_point_zero);
    CustomNode keys_a("n"), keys_b("n");
    keys_a.data = Json::parse(R"({"a":1,"b":2})");
    keys_b.data = Json::parse(R"({"b":2,"a":1})");
    EXPECT_EQ(keys_a, keys_b);

    Document source{{Block::Blockquote{{model_paragraph("deep")}, Alert::Tip}}, {Footnote{"f", 1, {model_paragraph("n")}}}};
    Document copy = source;
    EXPECT_EQ(copy, source);
    std::get<Block::Paragraph>(std::get<Block::Blockquote>(copy.blocks[0].kind).children[0].kind).content[0] =
        model_text("changed");
    EXPECT_NE(copy, source);
    EXPECT_EQ(source.plain_text(), "deep\n\nn");
}

// The large kinds are held apart from the node; they must still copy deep, compare by value and
// survive moves like the other kinds.
TEST(TextDocumentModel, HeldApartKindsCopyDeepAndCompareByValue) {
    CustomNode custom("n");
    custom.content = {model_text("c")};
    Image picture;
    picture.src = "s";
    Table table;
    table.rows = {{model_cell("a")}};
    const Inline inlines[] = {Inline::Link{"u", std::nullopt, {model_text("l")}},
                              Inline::Highlight{{model_text("h")}, "red"}, picture, custom};
    const Block blocks[] = {CodeBlock{"c", {}, "x"}, table, custom};

    auto check = [](const auto& original, auto change) {
        auto copy = original;
        EXPECT_EQ(copy, original) << original.tag();
        change(copy);
        EXPECT_NE(copy, original) << original.tag();
        auto moved = std::move(copy);
        EXPECT_NE(moved, original) << original.tag();
        copy = original;
        EXPECT_EQ(copy, original) << original.tag();
        moved = copy;
        EXPECT_EQ(moved, original) << original.tag();
        auto assigned = original;
        assigned = std::move(moved);
        EXPECT_EQ(assigned, original) << original.tag();
    };
    check(inlines[0], [](Inline& n) { n.get_if<Inline::Link>()->content[0] = model_text("other"); });
    check(inlines[1], [](Inline& n) { n.get_if<Inline::Highlight>()->color.reset(); });
    check(inlines[2], [](Inline& n) { n.get_if<Image>()->width = ImageLength::percent(0.5f); });
    check(inlines[3], [](Inline& n) { n.get_if<CustomNode>()->attributes["k"] = "v"; });
    check(blocks[0], [](Block& n) { n.get_if<CodeBlock>()->code += "y"; });
    check(blocks[1], [](Block& n) { n.get_if<Table>()->rows[0][0] = model_cell("b"); });
    check(blocks[2], [](Block& n) { n.get_if<CustomNode>()->content.clear(); });

    EXPECT_EQ(Inline(custom), Inline(custom));
    EXPECT_EQ(inlines[2].get_if<Inline::Link>(), nullptr);
    EXPECT_EQ(blocks[2].get_if<Table>(), nullptr);
    Image nan;
    nan.height = ImageLength::points(std::numeric_limits<float>::quiet_NaN());
    const Inline held_nan(nan);
    EXPECT_NE(held_nan, held_nan);
    const Document held{{blocks[0], blocks[1], blocks[2]}, {}};
    EXPECT_EQ(held.plain_text(), "x\n\n\na\n\nc");
}

TEST(TextDocumentModel, KindNamesAndTableColumns) {
    EXPECT_EQ(Block(CodeBlock{}).tag(), "codeBlock");
    EXPECT_EQ(Block(CustomNode("chart")).kind_name(), "chart");
    EXPECT_EQ(Block(CustomNode("chart")).tag(), "custom");
    EXPECT_EQ(Block(Block::Details{}).kind_name(), "details");
    EXPECT_EQ(Inline(Inline::FootnoteReference{}).tag(), "footnoteReference");

    Table table;
    EXPECT_EQ(table.columns(), 0u);
    table.align = {ColumnAlign::Left, ColumnAlign::Right};
    table.head = {TableCell({}, 0), TableCell({}, 1), TableCell({}, 2)};
    EXPECT_EQ(table.columns(), 4u);
    table.rows = {{TableCell({}, 3), TableCell({}, 3)}, {}};
    EXPECT_EQ(table.columns(), 6u);
    table.rows.push_back({TableCell({}, 4'000'000'000u), TableCell({}, 4'000'000'000u)});
    EXPECT_EQ(table.columns(), 8'000'000'000u);
}

TEST(TextDocumentModel, WithAttributeReplacesAndKeepsKeysSorted) {
    std::string owned = "owned";
    CustomNode node = CustomNode::with_attribute(CustomNode("n"), "z", "1");
    node = CustomNode::with_attribute(std::move(node), "a", owned);
    node = CustomNode::with_attribute(std::move(node), "z", std::string_view("2"));
    ASSERT_EQ(node.attributes.size(), 2u);
    EXPECT_EQ(node.attributes.begin()->first, "a");
    EXPECT_EQ(node.attributes.at("a"), "owned");
    EXPECT_EQ(node.attributes.at("z"), "2");
}

struct ModelLengthCase {
    const char* text;
    std::optional<ImageLength> length;
};

TEST(TextDocumentModel, ImageLengthGrammar) {
    const ModelLengthCase cases[] = {
        {"12", ImageLength::points(12)},
        {"12.5", ImageLength::points(12.5f)},
        {" 12.5 px ", ImageLength::points(12.5f)},
        {"12.5\u00a0px", ImageLength::points(12.5f)},
        {".5", ImageLength::points(0.5f)},
        {"5.", ImageLength::points(5)},
        {"1e2", ImageLength::points(100)},
        {"+3", ImageLength::points(3)},
        {"-0", ImageLength::points(-0.0f)},
        {"1e-50", ImageLength::points(0)},
        {"50%", ImageLength::percent(0.5f)},
        {"50 %", ImageLength::percent(0.5f)},
        {"\u300050%\u3000", ImageLength::percent(0.5f)},
        {"14.3%", ImageLength::percent(0.143f)},
        {"1e39%", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"px", std::nullopt},
        {"%", std::nullopt},
        {"50PX", std::nullopt},
        {"50%%", std::nullopt},
        {"50px%", std::nullopt},
        {"5 0", std::nullopt},
        {"-3", std::nullopt},
        {"inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"NaN", std::nullopt},
        {"1e39", std::nullopt},
        {"0x10", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = ImageLength::parse(c.text);
        ASSERT_EQ(got.has_value(), c.length.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_EQ(got->unit, c.length->unit) << c.text;
            EXPECT_EQ(got->value, c.length->value) << c.text;
        }
    }
    EXPECT_TRUE(std::signbit(ImageLength::parse("-0")->value));
    EXPECT_EQ(ImageLength::percent(0.5f).percent_text(), "50%");
    EXPECT_EQ(ImageLength::percent(0.125f).percent_text(), "12.5%");
    // Every stored fraction writes a text that reads back as itself.
    EXPECT_EQ(ImageLength::parse("14.3%")->percent_text(), "14.3%");
    for (float fraction : {0.143f, 1e-30f, 3.4e36f, 0.1f, 1.0f / 3.0f, std::nextafter(0.143f, 1.0f)}) {
        auto back = ImageLength::parse(ImageLength::percent(fraction).percent_text());
        ASSERT_TRUE(back.has_value()) << fraction;
        EXPECT_EQ(back->value, fraction) << ImageLength::percent(fraction).percent_text();
    }
}

}  // namespace
