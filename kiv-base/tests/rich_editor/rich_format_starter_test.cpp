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
    // The starter heading has no output spec: it is written as a div and read back as a paragraph.
    EXPECT_NE(html.find("<div data-type=\"heading\">Title <strong>bold</strong></div>"), std::string::npos) << html;
    for (size_t i = 2; i < doc.child_count(); ++i)
        EXPECT_TRUE(back.value().child(i).eq(doc.child(i))) << i << ": " << back.value().child(i).text_form();
    EXPECT_EQ(back.value().child(0).text_form(), R"(paragraph("Title ", bold("bold")))");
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
