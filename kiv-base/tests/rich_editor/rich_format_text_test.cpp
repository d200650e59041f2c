// Plain text: reading lines into paragraphs, the text of fragments, and inserted text as slices.

#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"

#include <gtest/gtest.h>

namespace {

using namespace rich_format_test;
namespace text = kiv_base::rich_editor::formats::text;
using kiv_base::rich_editor::formats::FormatError;

std::vector<std::string> plain_text_blocks(const Node& doc) {
    std::vector<std::string> out;
    for (size_t i = 0; i < doc.child_count(); ++i) out.push_back(doc.child(i).type().name() + ":" + doc.child(i).text_content());
    return out;
}

TEST(RichFormatText, LinesBecomeParagraphs) {
    struct Row {
        const char* input;
        std::vector<std::string> blocks;
    } rows[] = {
        {"", {"paragraph:"}},
        {"one", {"paragraph:one"}},
        {"one\r\ntwo", {"paragraph:one", "paragraph:two"}},
        {"one\rtwo", {"paragraph:one\rtwo"}},
        {"a\r\r\nb\r", {"paragraph:a\r", "paragraph:b\r"}},
        {"\r\n\r\nx\r\n", {"paragraph:", "paragraph:", "paragraph:x", "paragraph:"}},
        {"one\n", {"paragraph:one", "paragraph:"}},
        {"\n\n", {"paragraph:", "paragraph:", "paragraph:"}},
        {"a\n\nb", {"paragraph:a", "paragraph:", "paragraph:b"}},
    };
    text::PlainTextFormat format;
    for (const Row& row : rows) {
        auto doc = format.parse(rich_format_schema(), row.input);
        ASSERT_TRUE(doc.ok()) << row.input;
        EXPECT_EQ(plain_text_blocks(doc.value()), row.blocks) << row.input;
        EXPECT_TRUE(doc.value().check().ok());
    }
}

TEST(RichFormatText, UnknownBlockTypeIsASchemaError) {
    text::PlainTextFormat format("nope");
    auto doc = format.parse(rich_format_schema(), "a");
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().kind, FormatError::Kind::Schema);
    EXPECT_EQ(doc.error().text(), "document does not fit the schema: Unknown node or mark type nope");
}

TEST(RichFormatText, ErrorsShowTheirKind) {
    EXPECT_EQ((FormatError{FormatError::Kind::Json, "x"}).text(), "invalid document JSON: x");
    EXPECT_EQ((FormatError{FormatError::Kind::Markdown, "x"}).text(), "invalid Markdown: x");
    EXPECT_EQ(FormatError::html_too_large(20'000'000).text(),
              "HTML too large: 20000000 bytes, at most 16777216 are read");
}

TEST(RichFormatText, FragmentText) {
    auto b = rich_format_build();
    struct Row {
        const char* name;
        Node doc;
        const char* text;
    };
    Node cell2 = b.node("tableCell", {b.p("c"), b.p("d")});
    std::vector<Row> rows = {
        {"two paragraphs", b.doc({b.p("one"), b.p("two")}), "one\ntwo"},
        {"empty paragraph between", b.doc({b.p("one"), b.p(), b.p("two")}), "one\n\ntwo"},
        {"bullet list without markers",
         b.doc({b.node("bulletList", {b.node("listItem", {b.p("a")}), b.node("listItem", {b.p("b")})})}), "a\nb"},
        {"table row: tab between cells, space inside a cell",
         b.doc({b.node("table", {b.node("tableRow", {b.node("tableCell", {b.p("a")}), cell2})})}), "a\tc d"},
        {"rule without leaf text gives no line", b.doc({b.p("a"), b.node("horizontalRule", {}), b.p("b")}), "a\nb"},
        {"hard break with leaf text", b.doc({b.p({b.text("a"), b.node("hardBreak", {}), b.text("b")})}), "a\nb"},
        {"image gives nothing", b.doc({b.p({b.text("a"), b.node("image", {}, Json{{"src", "x"}}), b.text("b")})}),
         "ab"},
    };
    for (const Row& row : rows) EXPECT_EQ(text::fragment_text(row.doc.content()), row.text) << row.name;
    // Inline content at the top of the fragment is the last line.
    Fragment inline_only = Fragment::from(std::vector<Node>{b.text("x"), b.text("y", {b.mark("bold")})});
    EXPECT_EQ(text::fragment_text(inline_only), "xy");
}

TEST(RichFormatText, SliceFromText) {
    auto b = rich_format_build();
    Mark bold = b.mark("bold");
    Node doc = b.doc({b.node("heading", {b.text("ab", {bold})}, Json{{"level", 3}}),
                      b.node("codeBlock", {b.text("code")})});
    const Schema& schema = rich_format_schema();
    auto in_heading = ResolvedPos::resolve(doc, 2).value();
    auto in_code = ResolvedPos::resolve(doc, 7).value();

    Slice two = text::slice_from_text(schema, "x\r\ny", in_heading);
    EXPECT_EQ(two.open_start(), 1u);
    EXPECT_EQ(two.open_end(), 1u);
    ASSERT_EQ(two.content().child_count(), 2u);
    EXPECT_EQ(two.content().child(0).type().name(), "heading");
    EXPECT_EQ(two.content().child(0).attrs().get("level")->get<int>(), 1);  // default attributes
    EXPECT_EQ(two.content().child(1).child(0).marks().size(), 1u);

    Slice code = text::slice_from_text(schema, "x\ny", in_code);
    ASSERT_EQ(code.content().child_count(), 1u);
    EXPECT_EQ(code.content().child(0).text(), "x\ny");
    EXPECT_TRUE(code.content().child(0).marks().empty());
    EXPECT_EQ(code.open_start(), 0u);

    Slice one = text::slice_from_text(schema, "z", in_heading);
    ASSERT_EQ(one.content().child_count(), 1u);
    EXPECT_EQ(one.content().child(0).marks().size(), 1u);

    EXPECT_EQ(text::slice_from_text(schema, "", in_heading), Slice::empty());
}

TEST(RichFormatTextBounds, LongTextsStayLinear) {
    // 200,000 lines and one line of 4 MB both read and write back unchanged.
    std::string lines;
    for (int i = 0; i < 200'000; ++i) lines += "line " + std::to_string(i) + "\n";
    auto many = text::PlainTextFormat().parse(rich_format_schema(), lines);
    ASSERT_TRUE(many.ok());
    EXPECT_EQ(many.value().child_count(), 200'001u);
    EXPECT_EQ(text::fragment_text(many.value().content()), lines);
    std::string one(4 << 20, 'x');
    auto single = text::PlainTextFormat().parse(rich_format_schema(), one);
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(text::fragment_text(single.value().content()), one);
}

}  // namespace
