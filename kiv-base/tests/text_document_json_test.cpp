// The document's JSON form: what the writer writes, what the strict reader takes, its messages,
// and the depth bound of both.

#include "kiv-base/text_view/document.h"

#include "kiv-core/element/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kiv_base::text_view::document;

Json json_doc_parse(const std::string& text) {
    auto parsed = kiv_core::element::read_json(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? std::move(*parsed) : Json();
}

// The document of a text, written back as compact JSON; or the reader's message.
std::string json_doc_round(const std::string& text) {
    auto read = from_json(json_doc_parse(text));
    if (!read) return "error: " + read.error();
    auto written = to_json(*read);
    if (!written) return "write error: " + written.error();
    auto again = from_json(*written);
    EXPECT_TRUE(again.has_value() && *again == *read) << text;
    return kiv_core::element::json_text(*written);
}

// A document holding one block given as JSON text.
std::string json_doc_block(const std::string& block) { return json_doc_round(R"({"blocks":[)" + block + "]}"); }
std::string json_doc_inline(const std::string& node) {
    return json_doc_block(R"({"type":"paragraph","content":[)" + node + "]}");
}
std::string json_doc_in_paragraph(const std::string& nodes) {
    return R"({"blocks":[{"type":"paragraph","content":[)" + nodes + "]}]}";
}

struct JsonDocCase {
    const char* given;
    const char* expected;
};

TEST(TextDocumentJson, WritesDefaultsAndLeavesOutAbsentFields) {
    const JsonDocCase documents[] = {
        {R"({})", R"({"blocks":[]})"},
        {R"([])", R"({"blocks":[]})"},
        {R"({"blocks":[],"other":1})", R"({"blocks":[]})"},
        {R"({"footnotes":[]})", R"({"blocks":[]})"},
        {R"([[],[{"label":"n","index":1,"children":[]}]])",
         R"({"blocks":[],"footnotes":[{"label":"n","index":1,"children":[]}]})"},
    };
    for (const auto& c : documents) EXPECT_EQ(json_doc_round(c.given), c.expected) << c.given;

    const JsonDocCase blocks[] = {
        {R"({"type":"list","items":[]})", R"({"type":"list","ordered":false,"start":1,"loose":false,"items":[]})"},
        {R"({"type":"heading","level":2,"content":[],"anchor":null})", R"({"type":"heading","level":2,"content":[]})"},
        {R"({"type":"table","head":[]})", R"({"type":"table","align":[],"head":[],"rows":[]})"},
        {R"({"type":"rule","content":[1],"x":{}})", R"({"type":"rule"})"},
        {R"({"type":"blockquote","children":[{"type":3,"items":[{"children":[],"checked":true}]}],"alert":"tip"})",
         R"({"type":"blockquote","children":[{"type":"list","ordered":false,"start":1,"loose":false,"items":[{"checked":true,"children":[]}]}],"alert":"tip"})"},
        {R"(["math","x"])", R"({"type":"math","tex":"x"})"},
        {R"(["list",true,7,true,[[null,[]]]])",
         R"({"type":"list","ordered":true,"start":7,"loose":true,"items":[{"children":[]}]})"},
        {R"({"type":"codeBlock","code":"c","language":null})", R"({"type":"codeBlock","code":"c"})"},
        {R"(["codeBlock","rust",null,"c"])", R"({"type":"codeBlock","language":"rust","code":"c"})"},
        {R"({"type":"table","align":["left",{"right":null}],"head":[[[],0]],"rows":[[{"content":[],"colspan":2}]]})",
         R"({"type":"table","align":["left","right"],"head":[{"content":[],"colspan":0}],"rows":[[{"content":[],"colspan":2}]]})"},
        {R"({"type":"details","summary":[],"children":[]})",
         R"({"type":"details","open":false,"summary":[],"children":[]})"},
        {R"({"type":"custom","name":"n"})", R"({"type":"custom","name":"n","text":""})"},
        {R"({"type":"custom","name":"n","data":null,"attributes":{"z":"1","a":"2"}})",
         R"({"type":"custom","name":"n","attributes":{"a":"2","z":"1"},"text":""})"},
        {R"({"type":"custom","name":"n","data":0})", R"({"type":"custom","name":"n","text":"","data":0})"},
        {R"({"type":"custom","name":"n","data":false})", R"({"type":"custom","name":"n","text":"","data":false})"},
        {R"({"type":"custom","name":"n","data":""})", R"({"type":"custom","name":"n","text":"","data":""})"},
        {R"({"type":"custom","name":"n","data":{"b":1,"a":[1.5]},"children":[[1,1,[]]],"content":[[0,"t"]]})",
         R"({"type":"custom","name":"n","text":"","data":{"b":1,"a":[1.5]},"children":[{"type":"heading","level":1,"content":[]}],"content":[{"type":"text","text":"t"}]})"},
    };
    for (const auto& c : blocks) EXPECT_EQ(json_doc_block(c.given), std::string(R"({"blocks":[)") + c.expected + "]}")
                                     << c.given;

    const JsonDocCase inlines[] = {
        {R"({"type":"break","x":1})", R"({"type":"break"})"},
        {R"(["break"])", R"({"type":"break"})"},
        {R"({"type":"highlight","content":[]})", R"({"type":"highlight","content":[]})"},
        {R"({"type":"highlight","content":[],"color":null})", R"({"type":"highlight","content":[]})"},
        {R"({"type":"image","src":"s"})", R"({"type":"image","src":"s","alt":""})"},
        {R"({"type":"image","src":"s","width":"50%","height":" 12.5 px "})",
         R"({"type":"image","src":"s","alt":"","width":"50%","height":12.5})"},
        {R"({"type":"image","src":"s","width":40,"height":"14.3%"})",
         R"({"type":"image","src":"s","alt":"","width":40.0,"height":"14.3%"})"},
        {R"({"type":"image","src":"s","width":12.3,"height":null})",
         R"({"type":"image","src":"s","alt":"","width":12.300000190734863})"},
        {R"({"type":"image","src":"s","width":"-0"})", R"({"type":"image","src":"s","alt":"","width":-0.0})"},
        {R"(["image","s","a","t","0.125%"])", R"({"type":"image","src":"s","alt":"a","title":"t","width":"0.125%"})"},
        {R"({"type":0,"text":"x"})", R"({"type":"text","text":"x"})"},
        {R"(["link","u",null,[["strong",[]]]])", R"({"type":"link","url":"u","content":[{"type":"strong","content":[]}]})"},
        {R"({"content":[],"title":"t","url":"u","type":"link"})", R"({"type":"link","url":"u","title":"t","content":[]})"},
        {R"({"type":"footnoteReference","label":"n","index":4294967295})",
         R"({"type":"footnoteReference","label":"n","index":4294967295})"},
        {R"([16,"n",{"k":"v"},"t"])", R"({"type":"custom","name":"n","attributes":{"k":"v"},"text":"t"})"},
        {R"(["keyboard","k"])", R"({"type":"keyboard","text":"k"})"},
        {R"(["code","c"])", R"({"type":"code","code":"c"})"},
        {R"(["math","m"])", R"({"type":"math","tex":"m"})"},
    };
    for (const auto& c : inlines)
        EXPECT_EQ(json_doc_inline(c.given),
                  std::string(R"({"blocks":[{"type":"paragraph","content":[)") + c.expected + "]}]}")
            << c.given;
}

TEST(TextDocumentJson, ReaderMessages) {
    const std::string block_tags =
        "one of `paragraph`, `heading`, `blockquote`, `list`, `codeBlock`, `math`, `table`, `rule`, `details`, `custom`";
    const std::string inline_tags =
        "one of `text`, `strong`, `emphasis`, `strikethrough`, `underline`, `highlight`, `superscript`, `small`, "
        "`subscript`, `code`, `keyboard`, `link`, `image`, `math`, `break`, `footnoteReference`, `custom`";
    const std::string grammar = "an image length is points or a percentage (\"50%\")";
    struct Failing {
        std::string document;
        std::string message;
    };
    auto one = [](const std::string& block) { return R"({"blocks":[)" + block + "]}"; };
    auto quoted = [&](const std::string& child) { return one(R"({"type":"blockquote","children":[)" + child + "]}"); };
    auto width = [](const std::string& value) {
        return json_doc_in_paragraph(R"({"type":"image","src":"s","width":)" + value + "}");
    };
    const Failing cases[] = {
        {R"("x")", "invalid type: string \"x\", expected struct Document"},
        {R"(3)", "invalid type: integer `3`, expected struct Document"},
        {R"(true)", "invalid type: boolean `true`, expected struct Document"},
        {R"([[],[],[]])", "invalid length 3, expected fewer elements in array"},
        {R"({"blocks":"x"})", "invalid type: string \"x\", expected a sequence"},
        {R"({"blocks":null})", "invalid type: null, expected a sequence"},
        {R"({"footnotes":[{"label":"n","index":1}]})", "missing field `children`"},
        {R"({"footnotes":[{"children":[],"index":-1}]})", "invalid value: integer `-1`, expected u32"},
        {R"({"footnotes":[["n",1]]})", "invalid length 2, expected struct Footnote with 3 elements"},
        {R"({"footnotes":[["n",1,[],4]]})", "invalid length 4, expected 3 elements in sequence"},
        {R"({"footnotes":[7]})", "invalid type: integer `7`, expected struct Footnote"},
        {R"({"footnotes":[{"label":"n","index":1,"children":[{"type":0,"content":[]}]}]})",
         "invalid type: integer `0`, expected variant identifier"},
        {one(R"(5)"), "invalid type: integer `5`, expected internally tagged enum Block"},
        {one(R"("paragraph")"), "invalid type: string \"paragraph\", expected internally tagged enum Block"},
        {one(R"({})"), "missing field `type`"},
        {one(R"([])"), "missing field `type`"},
        {one(R"({"type":"Paragraph","content":[]})"), "unknown variant `Paragraph`, expected " + block_tags},
        {one(R"({"type":3,"items":[]})"), "invalid type: integer `3`, expected variant identifier"},
        {quoted(R"({"type":10})"), "invalid value: integer `10`, expected variant index 0 <= i < 10"},
        {quoted(R"({"type":-1})"), "invalid type: integer `-1`, expected variant identifier"},
        {quoted(R"({"type":1.0})"), "invalid type: floating point `1.0`, expected variant identifier"},
        {quoted(R"({"type":null})"), "invalid type: null, expected variant identifier"},
        {quoted(R"({"type":true})"), "invalid type: boolean `true`, expected variant identifier"},
        {quoted(R"({"type":[]})"), "invalid type: sequence, expected variant identifier"},
        {quoted(R"({"type":{}})"), "invalid type: map, expected variant identifier"},
        {one(R"({"type":"list"})"), "missing field `items`"},
        {one(R"({"type":"heading"})"), "missing field `level`"},
        {one(R"({"type":"heading","content":[]})"), "missing field `level`"},
        {one(R"({"type":"heading","level":256,"content":[]})"), "invalid value: integer `256`, expected u8"},
        {one(R"({"type":"heading","level":-1,"content":[]})"), "invalid value: integer `-1`, expected u8"},
        {one(R"({"type":"heading","level":2.0,"content":[]})"), "invalid type: floating point `2.0`, expected u8"},
        {one(R"({"type":"heading","level":"2","content":[]})"), "invalid type: string \"2\", expected u8"},
        {one(R"({"type":"heading","content":5,"level":300})"), "invalid type: integer `5`, expected a sequence"},
        {one(R"({"type":"heading","level":300,"content":5})"), "invalid value: integer `300`, expected u8"},
        {one(R"({"type":"list","items":[],"start":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
        {one(R"({"type":"list","items":[],"ordered":null})"), "invalid type: null, expected a boolean"},
        {one(R"({"type":"list","items":["x"]})"), "invalid type: string \"x\", expected struct ListItem"},
        {one(R"({"type":"list","items":[{}]})"), "missing field `children`"},
        {one(R"({"type":"list","items":[[true]]})"), "invalid length 1, expected struct ListItem with 2 elements"},
        {one(R"({"type":"blockquote","children":[],"alert":"Note"})"),
         "unknown variant `Note`, expected one of `note`, `tip`, `important`, `warning`, `caution`"},
        {one(R"({"type":"blockquote","children":[],"alert":1})"), "invalid type: integer `1`, expected string or map"},
        {one(R"({"type":"table","head":[],"align":["middle"]})"),
         "unknown variant `middle`, expected one of `none`, `left`, `center`, `right`"},
        {one(R"({"type":"table","head":[],"align":[{"middle":null}]})"),
         "unknown variant `middle`, expected one of `none`, `left`, `center`, `right`"},
        {one(R"({"type":"table","head":[],"align":[null]})"), "invalid type: null, expected string or map"},
        {one(R"({"type":"table","head":[1]})"), "invalid type: integer `1`, expected struct TableCell"},
        {one(R"({"type":"table","head":[{"content":[],"colspan":1.5}]})"),
         "invalid type: floating point `1.5`, expected u32"},
        {one(R"({"type":"table","head":[[]]})"), "invalid length 0, expected struct TableCell with 2 elements"},
        {one(R"({"type":"table","head":[],"rows":[{}]})"), "invalid type: map, expected a sequence"},
        {one(R"({"type":"codeBlock"})"), "missing field `code`"},
        {one(R"(["paragraph"])"), "invalid length 0, expected struct variant Block::Paragraph with 1 element"},
        {one(R"(["heading"])"), "invalid length 0, expected struct variant Block::Heading with 3 elements"},
        {one(R"(["heading",1])"), "invalid length 1, expected struct variant Block::Heading with 3 elements"},
        {one(R"(["blockquote"])"), "invalid length 0, expected struct variant Block::Blockquote with 2 elements"},
        {one(R"(["list"])"), "invalid length 3, expected struct variant Block::List with 4 elements"},
        {one(R"(["list",true])"), "invalid length 3, expected struct variant Block::List with 4 elements"},
        {one(R"(["math"])"), "invalid length 0, expected struct variant Block::Math with 1 element"},
        {one(R"(["details",true])"), "invalid length 1, expected struct variant Block::Details with 3 elements"},
        {one(R"(["codeBlock","rust"])"), "invalid length 2, expected struct CodeBlock with 3 elements"},
        {one(R"(["table",[]])"), "invalid length 1, expected struct Table with 3 elements"},
        {one(R"(["math","x","y"])"), "invalid length 2, expected 1 element in sequence"},
        {one(R"(["codeBlock",null,null,"c",1])"), "invalid length 4, expected 3 elements in sequence"},
        {one(R"(["rule",1])"), "invalid length 1, expected 0 elements in sequence"},
        {one(R"({"type":"custom"})"), "missing field `name`"},
        {one(R"({"type":"custom","name":"n","text":null})"), "invalid type: null, expected a string"},
        {one(R"({"type":"custom","name":"n","attributes":null})"), "invalid type: null, expected a map"},
        {one(R"({"type":"custom","name":"n","attributes":{"k":1}})"), "invalid type: integer `1`, expected a string"},
        {one(R"({"type":"custom","name":"n","children":null})"), "invalid type: null, expected a sequence"},
        {one(R"({"type":"custom","name":"n","content":null})"), "invalid type: null, expected a sequence"},
        {json_doc_in_paragraph(R"(3)"), "invalid type: integer `3`, expected internally tagged enum Inline"},
        {json_doc_in_paragraph(R"({"text":"x"})"), "missing field `type`"},
        {json_doc_in_paragraph(R"({"type":"bold"})"), "unknown variant `bold`, expected " + inline_tags},
        {json_doc_in_paragraph(R"({"type":17})"), "invalid value: integer `17`, expected variant index 0 <= i < 17"},
        {json_doc_in_paragraph(R"({"type":"text"})"), "missing field `text`"},
        {json_doc_in_paragraph(R"({"type":"link","content":[]})"), "missing field `url`"},
        {json_doc_in_paragraph(R"({"type":"image"})"), "missing field `src`"},
        {json_doc_in_paragraph(R"({"type":"footnoteReference","label":"n"})"), "missing field `index`"},
        {json_doc_in_paragraph(R"({"type":"footnoteReference","label":"n","index":"3"})"),
         "invalid type: string \"3\", expected u32"},
        {json_doc_in_paragraph(R"(["text"])"), "invalid length 0, expected struct variant Inline::Text with 1 element"},
        {json_doc_in_paragraph(R"(["highlight"])"),
         "invalid length 0, expected struct variant Inline::Highlight with 2 elements"},
        {json_doc_in_paragraph(R"(["link","u"])"), "invalid length 2, expected struct variant Inline::Link with 3 elements"},
        {json_doc_in_paragraph(R"(["footnoteReference","n"])"),
         "invalid length 1, expected struct variant Inline::FootnoteReference with 2 elements"},
        {json_doc_in_paragraph(R"(["image"])"), "invalid length 0, expected struct variant Inline::Image with 1 element"},
        {json_doc_in_paragraph(R"(["custom"])"), "invalid length 0, expected struct variant Inline::Custom with 1 element"},
        {json_doc_in_paragraph(R"(["text","a","b"])"), "invalid length 2, expected 1 element in sequence"},
        {json_doc_in_paragraph(R"(["link","u",null,[],1])"), "invalid length 4, expected 3 elements in sequence"},
        {json_doc_in_paragraph(R"(["break",1])"), "invalid length 1, expected 0 elements in sequence"},
        {json_doc_in_paragraph(R"({"type":"image","src":"s","alt":null})"), "invalid type: null, expected a string"},
        {width(R"(true)"), "data did not match any variant of untagged enum Written"},
        {width(R"([])"), "data did not match any variant of untagged enum Written"},
        {width(R"("")"), grammar},
        {width(R"("px")"), grammar},
        {width(R"("50PX")"), grammar},
        {width(R"("50%%")"), grammar},
        {width(R"("-3")"), grammar},
        {width(R"("inf")"), grammar},
        {width(R"(-3)"), grammar},
        {width(R"(1e39)"), grammar},
    };
    for (const auto& c : cases) {
        auto read = from_json(json_doc_parse(c.document));
        if (c.message.empty()) {
            EXPECT_TRUE(read.has_value()) << c.document;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.document;
        EXPECT_EQ(read.error(), c.message) << c.document;
    }
}

TEST(TextDocumentJson, OffendingStringsAreQuotedWithEscapes) {
    auto read = from_json(json_doc_parse(R"({"blocks":[{"type":"a\"b\\c\n\u0001"}]})"));
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().starts_with("unknown variant `a\"b\\c\n\x01`, expected one of `paragraph`"))
        << read.error();
    auto level = from_json(json_doc_parse(R"({"blocks":[{"type":"heading","level":"q\"\n","content":[]}]})"));
    ASSERT_FALSE(level.has_value());
    EXPECT_EQ(level.error(), "invalid type: string \"q\\\"\\n\", expected u8");
}

TEST(TextDocumentJson, RichDocumentRoundTrips) {
    Document document;
    Table table;
    table.align = {ColumnAlign::None, ColumnAlign::Center};
    table.head = {TableCell({Inline::Text{"h"}}, 2)};
    table.rows = {{TableCell({Inline::Strong{{Inline::Text{"b"}}}})}, {}};
    CustomNode custom("chart");
    custom.attributes = {{"kind", "bar"}};
    custom.data = Json::parse(R"({"values":[1,2.5,null,"x",{"z":true}]})");
    custom.children = {Block::Paragraph{{Inline::Text{"in chart"}}}};
    Image image;
    image.src = "a.png";
    image.alt = "alt";
    image.title = "t";
    image.width = ImageLength::percent(0.5f);
    image.height = ImageLength::points(12.25f);
    document.blocks = {
        Block::Heading{3, {Inline::Text{"Title"}, Inline::Highlight{{Inline::Text{"mark"}}, "yellow"}}, "title"},
        Block::Blockquote{{Block::Paragraph{{Inline::Link{"u", std::nullopt, {Inline::Code{"c"}}}}}}, Alert::Caution},
        Block::List{true, 3, true, {ListItem(false, {Block::Paragraph{{Inline::Keyboard{"k"}}}}), ListItem()}},
        CodeBlock{"cpp", "title=x", "int main() {}\n"},
        Block::Math{"\\frac{a}{b}"},
        table,
        Block::Rule{},
        Block::Details{true, {Inline::Small{{Inline::Text{"s"}}}}, {Block::Math{"x"}}},
        custom,
        Block::Paragraph{{image, Inline::Break{}, Inline::FootnoteReference{"n", 1}, Inline::Math{"y"},
                          Inline::Subscript{{}}, Inline::Superscript{{}}, Inline::Underline{{}},
                          Inline::Strikethrough{{}}, Inline::Emphasis{{}}, Inline(CustomNode("inline"))}},
    };
    document.footnotes = {Footnote{"n", 1, {Block::Paragraph{{Inline::Text{"note"}}}}}};
    auto written = to_json(document);
    ASSERT_TRUE(written.has_value());
    auto read = from_json(*written);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, document);
    // Through text as well: numbers keep integer against floating point.
    auto reparsed = from_json(json_doc_parse(kiv_core::element::json_text(*written)));
    ASSERT_TRUE(reparsed.has_value()) << reparsed.error();
    EXPECT_EQ(*reparsed, document);
}

TEST(TextDocumentJson, StandaloneRecordsHaveNoType) {
    EXPECT_EQ(kiv_core::element::json_text(to_json(CodeBlock{std::nullopt, "m", "c"})), R"({"meta":"m","code":"c"})");
    Table table;
    table.head = {TableCell()};
    EXPECT_EQ(kiv_core::element::json_text(*to_json(table)), R"({"align":[],"head":[{"content":[]}],"rows":[]})");
    Image image;
    image.src = "s";
    EXPECT_EQ(kiv_core::element::json_text(to_json(image)), R"({"src":"s","alt":""})");
    EXPECT_EQ(kiv_core::element::json_text(*to_json(CustomNode("n"))), R"({"name":"n","text":""})");
}

// Blockquotes around a paragraph holding a text, `levels` nodes deep in all, as JSON text (built
// without recursion).
std::string json_doc_nested_quotes(size_t levels) {
    std::string text = R"({"blocks":[)";
    for (size_t i = 2; i < levels; ++i) text += R"({"type":"blockquote","children":[)";
    text += R"({"type":"paragraph","content":[{"type":"text","text":"x"}]})";
    for (size_t i = 2; i < levels; ++i) text += "]}";
    return text + "]}";
}

Document json_doc_native_quotes(size_t levels) {
    Block block = Block::Paragraph{{Inline::Text{"x"}}};
    for (size_t i = 2; i < levels; ++i) block = Block::Blockquote{{std::move(block)}};
    return Document{{std::move(block)}, {}};
}

TEST(TextDocumentJson, NestingIsBoundedAt256Levels) {
    // Exactly 256 levels read, copy, compare, write text and JSON, and go away.
    auto deepest = from_json(json_doc_parse(json_doc_nested_quotes(256)));
    ASSERT_TRUE(deepest.has_value()) << deepest.error();
    Document copy = *deepest;
    EXPECT_EQ(copy, json_doc_native_quotes(256));
    EXPECT_EQ(copy.plain_text(), "x");
    ASSERT_TRUE(to_json(copy).has_value());

    const std::string too_deep = "nested deeper than 256 levels";
    for (size_t levels : {257u, 10'000u, 100'000u}) {
        auto read = from_json(json_doc_parse(json_doc_nested_quotes(levels)));
        ASSERT_FALSE(read.has_value()) << levels;
        EXPECT_EQ(read.error(), too_deep) << levels;
    }

    // Inlines, list items, table cells and custom data count their levels too.
    auto strongs = [](size_t count) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i) text += R"({"type":"strong","content":[)";
        for (size_t i = 0; i < count; ++i) text += "]}";
        return text + "]";
    };
    EXPECT_TRUE(from_json(json_doc_parse(R"({"blocks":[{"type":"paragraph","content":)" + strongs(255) + "}]}")));
    const std::string strong = strongs(256);
    auto inlines = from_json(json_doc_parse(R"({"blocks":[{"type":"paragraph","content":)" + strong + "}]}"));
    ASSERT_FALSE(inlines.has_value());
    EXPECT_EQ(inlines.error(), too_deep);
    auto in_cell = from_json(json_doc_parse(R"({"blocks":[{"type":"table","head":[{"content":)" + strong + "}]}]}"));
    ASSERT_FALSE(in_cell.has_value());
    EXPECT_EQ(in_cell.error(), too_deep);

    std::string data = std::string(255, '[') + std::string(255, ']');
    EXPECT_TRUE(from_json(json_doc_parse(R"({"blocks":[{"type":"custom","name":"n","data":)" + data + "}]}")));
    data = std::string(256, '[') + std::string(256, ']');
    EXPECT_FALSE(from_json(json_doc_parse(R"({"blocks":[{"type":"custom","name":"n","data":)" + data + "}]}")));
    data = std::string(100'000, '[') + std::string(100'000, ']');
    auto deep_data = from_json(json_doc_parse(R"({"blocks":[{"type":"custom","name":"n","data":)" + data + "}]}"));
    ASSERT_FALSE(deep_data.has_value());
    EXPECT_EQ(deep_data.error(), too_deep);

    std::string items = R"({"type":"paragraph","content":[]})";
    for (size_t i = 1; i < 257; ++i) items = R"({"type":"list","items":[{"children":[)" + items + "]}]}";
    auto listed = from_json(json_doc_parse(R"({"blocks":[)" + items + "]}"));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), too_deep);

    // A deeper document built natively is refused by the writer, which never recurses past the bound.
    Document native = json_doc_native_quotes(257);
    auto written = to_json(native);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "TextViewDocument: nested deeper than 256 levels");
    CustomNode deep_node("n");
    deep_node.data = *kiv_core::element::read_json(std::string(300, '[') + std::string(300, ']'));
    EXPECT_FALSE(to_json(deep_node).has_value());
}

}  // namespace
