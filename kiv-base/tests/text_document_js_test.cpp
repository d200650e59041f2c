// Document values crossing the script boundary through a value host: a script document read
// strictly behind the "TextViewDocument: " prefix, records handed out as their JSON form, render
// values compared by the records' equality, and the render keys.

#include "kiv-base/text_view/document_js.h"
#include "kiv-base/text_view/view_values.h"

#include "kiv-core/element/json_host.h"
#include "kiv-core/element/json_reader.h"

#include <gtest/gtest.h>

namespace {

using namespace kiv_base::text_view::document;
using kiv_core::element::json_host::JsonHost;

struct JsDocCase {
    std::string given;
    std::string message;  // empty: reads
};

TEST(TextDocumentJs, FromJsReadsStrictlyBehindThePrefix) {
    auto nested = [](size_t levels) {
        std::string text = R"({"blocks":[)";
        for (size_t i = 1; i < levels; ++i) text += R"({"type":"blockquote","children":[)";
        text += R"({"type":"rule"})";
        for (size_t i = 1; i < levels; ++i) text += "]}";
        return text + "]}";
    };
    const JsDocCase cases[] = {
        {R"({})", ""},
        {R"([])", ""},
        {R"({"blocks":[]})", ""},
        {R"({"footnotes":[]})", ""},
        {R"({"blocks":[{"type":"rule"}],"extra":{"a":1}})", ""},
        {nested(256), ""},
        {R"([[],[],[]])", "TextViewDocument: invalid length 3, expected fewer elements in array"},
        {R"("doc")", "TextViewDocument: invalid type: string \"doc\", expected struct Document"},
        {R"(4)", "TextViewDocument: invalid type: integer `4`, expected struct Document"},
        {R"(false)", "TextViewDocument: invalid type: boolean `false`, expected struct Document"},
        {R"({"footnotes":[{"label":"n","index":1}]})", "TextViewDocument: missing field `children`"},
        {R"({"blocks":[{"type":"heading","content":[]}]})", "TextViewDocument: missing field `level`"},
        {nested(257), "TextViewDocument: nested deeper than 256 levels"},
        {nested(1000), "TextViewDocument: nested deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        JsonHost host;
        auto json = kiv_core::element::read_json(c.given);
        ASSERT_TRUE(json.has_value());
        auto read = Document::from_js(host.in(host.borrow(*json)));
        if (c.message.empty()) {
            EXPECT_TRUE(read.has_value()) << c.given.substr(0, 80) << ": " << read.error().message();
        } else {
            ASSERT_FALSE(read.has_value()) << c.given.substr(0, 80);
            EXPECT_EQ(read.error().message(), c.message) << c.given.substr(0, 80);
        }
    }
    JsonHost host;
    auto via_trait = kiv_core::element::value::from_js<Document>(host.in(host.value(Json::parse(R"({"blocks":[["math","x"]]})"))));
    ASSERT_TRUE(via_trait.has_value());
    EXPECT_EQ(via_trait->plain_text(), "x");
}

TEST(TextDocumentJs, RecordsGoOutAsTheirJsonForm) {
    Document document{{Block::Paragraph{{Inline::Text{"a"}}}, CodeBlock{"js", std::nullopt, "x"}},
                      {Footnote{"n", 1, {}}}};
    JsonHost host;
    auto made = Document::to_js(document, host);
    ASSERT_TRUE(made.has_value());
    auto back = host.to_json(made->raw());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(kiv_core::element::json_text(*back),
              R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},{"type":"codeBlock","language":"js","code":"x"}],"footnotes":[{"label":"n","index":1,"children":[]}]})");
    auto again = Document::from_js(made->in());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, document);

    auto script_text = [&](tl::expected<kiv_core::element::JsOwned, std::string> value) {
        if (!value) return "error: " + value.error();
        return kiv_core::element::json_text(*host.to_json(value->raw()));
    };
    Table table;
    table.align = {ColumnAlign::Center};
    Image image;
    image.src = "s";
    image.title = "t";
    image.width = ImageLength::percent(0.25f);
    CustomNode node = CustomNode::with_attribute(CustomNode("n"), "k", "v");
    node.data = Json::array({1});
    EXPECT_EQ(script_text(CodeBlock::to_js(CodeBlock{std::nullopt, "m", "c"}, host)), R"({"meta":"m","code":"c"})");
    EXPECT_EQ(script_text(Table::to_js(table, host)), R"({"align":["center"],"head":[],"rows":[]})");
    EXPECT_EQ(script_text(Image::to_js(image, host)), R"({"src":"s","alt":"","title":"t","width":"25%"})");
    EXPECT_EQ(script_text(CustomNode::to_js(node, host)), R"({"name":"n","attributes":{"k":"v"},"text":"","data":[1]})");

    Block deep = Block::Rule{};
    for (int i = 0; i < 300; ++i) deep = Block::Blockquote{{std::move(deep)}};
    auto refused = Document::to_js(Document{{deep}, {}}, host);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "TextViewDocument: nested deeper than 256 levels");
}

TEST(TextDocumentJs, RenderValuesAreSameOnlyForEqualValuesOfTheirType) {
    using CodeValue = RenderValue<CodeBlock>;
    using ImageValue = RenderValue<Image>;
    CodeValue absent(CodeBlock{std::nullopt, std::nullopt, "x"});
    CodeValue empty(CodeBlock{std::string(), std::nullopt, "x"});
    CodeValue absent_again(CodeBlock{std::nullopt, std::nullopt, "x"});
    EXPECT_FALSE(absent.same(empty));
    EXPECT_TRUE(absent.same(absent_again));

    Image image;
    image.src = "s";
    Image titled = image;
    titled.title = "t";
    EXPECT_TRUE(ImageValue(image).same(ImageValue(image)));
    EXPECT_FALSE(ImageValue(image).same(ImageValue(titled)));

    RenderValue<Table> table(Table{});
    RenderValue<CustomNode> custom(CustomNode("n"));
    EXPECT_FALSE(table.same(absent));
    EXPECT_FALSE(absent.same(table));
    EXPECT_TRUE(custom.same(RenderValue<CustomNode>(CustomNode("n"))));
    EXPECT_FALSE(custom.same(RenderValue<CustomNode>(CustomNode("m"))));

    using kiv_base::text_view::view::TextViewMath;
    RenderValue<TextViewMath> display(TextViewMath{"x^2", true});
    EXPECT_TRUE(display.same(RenderValue<TextViewMath>(TextViewMath{"x^2", true})));
    EXPECT_FALSE(display.same(RenderValue<TextViewMath>(TextViewMath{"x^2", false})));
    EXPECT_FALSE(display.same(RenderValue<CodeBlock>(CodeBlock{std::nullopt, std::nullopt, "x^2"})));

    JsonHost host;
    auto math_shown = display.render_js(host);
    ASSERT_TRUE(math_shown.has_value());
    EXPECT_EQ(kiv_core::element::json_text(*host.to_json(math_shown->raw())), R"({"tex":"x^2","display":true})");
    auto shown = absent.render_js(host);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(kiv_core::element::json_text(*host.to_json(shown->raw())), R"({"code":"x"})");
}

TEST(TextDocumentJs, RenderKeysPutTheKindBeforeTheElementKey) {
    EXPECT_EQ(render_key::custom("0.1").view(), "custom:0.1");
    EXPECT_EQ(render_key::code("3").view(), "code:3");
    EXPECT_EQ(render_key::action("3", 2).view(), "action:3.2");
    EXPECT_EQ(render_key::table("4").view(), "table:4");
    EXPECT_EQ(render_key::math("5.0").view(), "math:5.0");
    EXPECT_EQ(render_key::image("6.2.1").view(), "image:6.2.1");
}

}  // namespace
