// Documents written as Markdown, HTML and text and read back: every construct each writer
// expresses comes back equal; the lossy cases are pinned.

#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"

#include <gtest/gtest.h>

namespace {

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;

std::string round_md_write(const Node& doc) {
    markdown::MarkdownNames names;
    return markdown::Writer(names).fragment(doc.content());
}

Node round_md_read(const std::string& text, const Schema& schema = rich_format_schema()) {
    auto doc = markdown::MarkdownFormat().parse(schema, text);
    EXPECT_TRUE(doc.ok()) << text << (doc.ok() ? "" : doc.error().text());
    return doc.ok() ? doc.value() : Node();
}

Node round_html_read(const std::string& text, const Schema& schema = rich_format_schema()) {
    auto doc = html::DomParser::from_schema(schema).parse(text);
    EXPECT_TRUE(doc.ok()) << text;
    return doc.ok() ? doc.value() : Node();
}

// Where two documents' JSON first differ, for failure messages.
std::string round_difference(const Node& a, const Node& b) {
    std::string x = a.to_json().dump(), y = b.to_json().dump();
    size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    size_t from = i > 60 ? i - 60 : 0;
    return "\n  got:  ..." + x.substr(from, 160) + "\n  want: ..." + y.substr(from, 160);
}

// Every construct of the fixture schema, with attributes set away from their defaults.
Node round_full_document(bool edge_spaces = true) {
    auto b = rich_format_build();
    Mark bold = b.mark("bold"), italic = b.mark("italic"), strike = b.mark("strike"), code = b.mark("code");
    Mark link = b.mark("link", Json{{"href", "https://example.com/a b"}, {"title", "T \"q\""}});
    auto item = [&](std::vector<Node> children) { return b.node("listItem", std::move(children)); };
    auto cell = [&](const char* type, std::vector<Node> inline_nodes, const char* align = nullptr) {
        Json attrs = align ? Json{{"textAlign", align}} : Json::object();
        return b.node(type, {b.node("paragraph", std::move(inline_nodes), attrs)});
    };
    return b.doc({
        b.node("heading", {b.text("Title "), b.text("bold", {bold})}, Json{{"level", 1}}),
        b.node("heading", {b.text("Sub")}, Json{{"level", 6}}),
        b.p({b.text("plain "), b.text("bold", {bold}), b.text(" "), b.text("both", {bold, italic}), b.text(" "),
             b.text("gone", {strike}), b.text(" "), b.text("a`b", {code}), b.text(" "), b.text("link", {link}),
             b.text(" # * _ [x] <tag> & | ~ \\ "), b.node("hardBreak", {}), b.text("after break"),
             b.node("image", {}, Json{{"src", "i.png"}, {"alt", "alt *text*"}, {"title", "it"}})}),
        b.p("1. not a list"),
        b.node("blockquote", {b.p("quoted"), b.node("blockquote", {b.p("deeper")})}),
        b.node("codeBlock", {b.text("int x;\n```\n  indented")}, Json{{"language", "cpp"}}),
        b.node("horizontalRule", {}),
        b.node("bulletList", {item({b.p("one")}), item({b.p("two"), b.node("orderedList", {item({b.p("n")})}, Json{{"start", 7}})})}),
        b.node("taskList", {b.node("taskItem", {b.p("done")}, Json{{"checked", true}}), b.node("taskItem", {b.p("todo")})}),
        b.node("table", {
            b.node("tableRow", {cell("tableHeader", {b.text("h|1")}, "left"), cell("tableHeader", {b.text("h2")}, "right")}),
            b.node("tableRow", {cell("tableCell", {b.text("c1", {bold})}, "left"), cell("tableCell", {}, "right")}),
        }),
        b.p({b.text(edge_spaces ? "  leading and trailing  " : "last paragraph")}),
    });
}

TEST(RichFormatRoundTrip, MarkdownKeepsEveryConstruct) {
    Node doc = round_full_document();
    std::string written = round_md_write(doc);
    Node back = round_md_read(written);
    EXPECT_EQ(back.text_form(), doc.text_form()) << written;
    EXPECT_TRUE(back.eq(doc)) << written << round_difference(back, doc);
    // Written twice, the text is stable.
    EXPECT_EQ(round_md_write(back), written);
}

TEST(RichFormatRoundTrip, HtmlKeepsEveryConstruct) {
    Node doc = round_full_document(false);
    std::string written = html_out::DomSerializer::serialize_fragment(doc.content());
    Node back = round_html_read(written);
    EXPECT_EQ(back.text_form(), doc.text_form());
    EXPECT_TRUE(back.eq(doc)) << written << round_difference(back, doc);
}

TEST(RichFormatRoundTrip, TextKeepsLines) {
    auto b = rich_format_build();
    Node doc = b.doc({b.p("one"), b.p(), b.p("two\tthree"), b.p("")});
    auto back = text::PlainTextFormat().parse(rich_format_schema(), text::fragment_text(doc.content()));
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back.value().eq(doc));
}

TEST(RichFormatRoundTrip, LossyCasesArePinned) {
    auto b = rich_format_build();
    // HTML white space collapses: the spaces at the ends of a paragraph and runs inside it go.
    std::string spaced = html_out::DomSerializer::serialize_fragment(b.doc({b.p("  a  b  ")}).content());
    EXPECT_EQ(round_html_read(spaced).text_form(), R"(doc(paragraph("a b")))");
    // Markdown has no underline: the text stays, the mark goes.
    Node underlined = b.doc({b.p({b.text("u", {b.mark("underline")})})});
    EXPECT_EQ(round_md_read(round_md_write(underlined)).text_form(), R"(doc(paragraph("u")))");
    // A table with a merged cell travels as one line of HTML and comes back through the HTML reader.
    Node merged = b.doc({b.node("table", {b.node("tableRow", {b.node("tableHeader", {b.p("m")}, Json{{"colspan", 2}})})})});
    std::string written = round_md_write(merged);
    EXPECT_EQ(written.find('\n'), std::string::npos);
    EXPECT_TRUE(round_md_read(written).eq(merged)) << written;
    // A list item's extra paragraphs make the whole list loose; looseness itself is not kept.
    Node loose = b.doc({b.node("bulletList", {b.node("listItem", {b.p("a"), b.p("b")}), b.node("listItem", {b.p("c")})})});
    EXPECT_TRUE(round_md_read(round_md_write(loose)).eq(loose));
    // Plain text keeps lines only: structure and marks go, table cells join with a tab.
    Node rich = round_full_document();
    auto text_back = text::PlainTextFormat().parse(rich_format_schema(), text::fragment_text(rich.content())).value();
    for (size_t i = 0; i < text_back.child_count(); ++i) EXPECT_EQ(text_back.child(i).type().name(), "paragraph");
    EXPECT_EQ(text::fragment_text(text_back.content()), text::fragment_text(rich.content()));
    // The table schema's absence unwraps pipe tables into paragraphs.
    EXPECT_EQ(round_md_read("| a |\n|---|\n| b |", rich_format_schema_without_tables()).text_form(),
              R"(doc(paragraph("a"), paragraph("b")))");
}

// Spaces and tabs that a line feed follows read back as a hard break, whichever text node holds
// them: the blanks ending one node before a line feed starting the next are written as
// references too, and the text comes back as it was.
TEST(RichFormatRoundTrip, BlanksBeforeALineFeedOfTheNextTextComeBack) {
    auto b = rich_format_build();
    Mark bold = b.mark("bold"), italic = b.mark("italic"), code = b.mark("code");
    Mark link = b.mark("link", Json{{"href", "u"}});
    const struct {
        const char* name;
        Node doc;
        const char* markdown;
    } rows[] = {
        {"one text", b.doc({b.p({b.text("a  \nb")})}), "a&#32;&#32;\nb"},
        {"bold blanks, then a line feed", b.doc({b.p({b.text("a  ", {bold}), b.text("\nb")})}), "**a**&#32;&#32;\nb"},
        {"a tab after italic, then a line feed", b.doc({b.p({b.text("a \t", {italic}), b.text("\nb")})}), "*a*&#32;&#9;\nb"},
        {"linked blanks, then a line feed", b.doc({b.p({b.text("a ", {link}), b.text("\nb")})}), "[a](u)&#32;\nb"},
        {"code blanks stay in their span", b.doc({b.p({b.text("a  ", {code}), b.text("\nb")})}), "`a  `\nb"},
        {"blanks in the middle stay", b.doc({b.p({b.text("a  ", {bold}), b.text("b")})}), "**a**  b"},
    };
    for (const auto& row : rows) {
        const std::string written = round_md_write(row.doc);
        EXPECT_EQ(written, row.markdown) << row.name;
        // The text reads back as written, line feed and blanks included (a soft break stays a
        // line feed); no hard break appears.
        const Node back = round_md_read(written);
        EXPECT_EQ(back.text_content(), row.doc.text_content()) << row.name << ": " << back.text_form();
        EXPECT_EQ(back.text_form().find("hardBreak"), std::string::npos) << row.name << ": " << back.text_form();
    }
}

}  // namespace
