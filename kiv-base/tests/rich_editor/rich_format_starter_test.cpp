// The formats over the starter schema (the starter and table kits): a document of every construct
// read from Markdown, written as Markdown, HTML and text and read back; the lossy cases pinned.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"

#include <gtest/gtest.h>

namespace {

using namespace kiv_base::rich_editor;
using formats::markdown::MarkdownFormat;
using formats::markdown::MarkdownNames;
using formats::markdown::Writer;
using model::Node;

constexpr const char* kStarterMarkdown =
    "# Title **bold**\n\n"
    "###### Sub\n\n"
    "plain **bold** *it* ***both*** ~~gone~~ ``a`b`` [link](https://e.com/x \"T\") \\* end\\\n"
    "after ![alt](i.png \"t\")\n\n"
    "> quoted\n>\n> > deeper\n\n"
    "```cpp\nint x;\n```\n\n"
    "---\n\n"
    "- one\n\n- two\n\n  7. n\n\n"
    "- [x] done\n- [ ] todo\n\n"
    "| h1 | h2 |\n| :--- | ---: |\n| **c1** |  |";

Node starter_read(std::string_view markdown) {
    auto doc = MarkdownFormat().parse(extensions::starter::schema(), markdown);
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().text());
    return doc.ok() ? doc.value() : Node();
}

std::string starter_write(const Node& doc) {
    MarkdownNames names;
    return Writer(names).fragment(doc.content());
}

TEST(RichFormatStarter, MarkdownRoundTrip) {
    Node doc = starter_read(kStarterMarkdown);
    ASSERT_EQ(doc.child_count(), 9u) << doc.text_form();
    EXPECT_EQ(doc.child(6).type().name(), "bulletList");
    EXPECT_EQ(doc.child(7).type().name(), "taskList");
    EXPECT_EQ(doc.child(8).type().name(), "table");
    EXPECT_EQ(starter_write(doc), kStarterMarkdown);
    EXPECT_TRUE(starter_read(starter_write(doc)).eq(doc));
}

TEST(RichFormatStarter, HtmlRoundTrip) {
    Node doc = starter_read(kStarterMarkdown);
    std::string html = formats::html_out::DomSerializer::serialize_fragment(doc.content());
    auto back = formats::html::DomParser::from_schema(extensions::starter::schema()).parse(html);
    ASSERT_TRUE(back.ok());
    EXPECT_NE(html.find("<h1>Title <strong>bold</strong></h1><h6>Sub</h6>"), std::string::npos) << html;
    ASSERT_EQ(back.value().child_count(), doc.child_count()) << html;
    for (size_t i = 0; i < doc.child_count(); ++i)
        EXPECT_TRUE(back.value().child(i).eq(doc.child(i))) << i << ": " << back.value().child(i).text_form();
}

// Every heading level goes out as its own h element and comes back as the same heading, through
// HTML and through Markdown; a level the tags cannot say is written as the nearest one.
TEST(RichFormatStarter, HeadingsKeepTheirLevel) {
    const model::Schema& schema = extensions::starter::schema();
    const auto heading = [&](model::Json level, const char* text) {
        model::Json json{{"type", "heading"},
                         {"content", model::Json::array({model::Json{{"type", "text"}, {"text", text}}})}};
        if (!level.is_null()) json["attrs"] = model::Json{{"level", std::move(level)}};
        auto made = Node::from_json(schema, json);
        EXPECT_TRUE(made.ok()) << json.dump();
        return made.ok() ? made.value() : Node();
    };
    const auto parse_html = [&](const std::string& html) {
        auto back = formats::html::DomParser::from_schema(schema).parse(html);
        EXPECT_TRUE(back.ok()) << html;
        return back.ok() ? back.value() : Node();
    };
    std::vector<Node> levels;
    for (int level = 1; level <= 6; ++level) levels.push_back(heading(model::Json(level), "h"));
    const Node doc = schema.node("doc", std::nullopt, model::Fragment::from(levels), {}).value();
    const std::string html = formats::html_out::DomSerializer::serialize_fragment(doc.content());
    EXPECT_EQ(html, "<h1>h</h1><h2>h</h2><h3>h</h3><h4>h</h4><h5>h</h5><h6>h</h6>");
    const Node from_html = parse_html(html);
    EXPECT_TRUE(from_html.eq(doc)) << from_html.text_form();
    const std::string markdown = starter_write(doc);
    EXPECT_EQ(markdown, "# h\n\n## h\n\n### h\n\n#### h\n\n##### h\n\n###### h");
    EXPECT_TRUE(starter_read(markdown).eq(doc)) << starter_read(markdown).text_form();

    const struct {
        const char* name;
        model::Json level;
        const char* html;
    } nearest[] = {
        {"level 9", model::Json(9), "<h6>x</h6>"},
        {"level 0", model::Json(0), "<h1>x</h1>"},
        {"no level", model::Json(), "<h1>x</h1>"},
    };
    for (const auto& c : nearest) {
        const Node one = heading(c.level, "x");
        EXPECT_EQ(formats::html_out::DomSerializer::serialize_node(one), c.html) << c.name;
    }
}

TEST(RichFormatStarter, TextRoundTrip) {
    Node doc = starter_read(kStarterMarkdown);
    std::string text = formats::text::fragment_text(doc.content());
    auto back = formats::text::PlainTextFormat().parse(extensions::starter::schema(), text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(formats::text::fragment_text(back.value().content()), text);
    EXPECT_NE(text.find("h1\th2"), std::string::npos);
}

}  // namespace
