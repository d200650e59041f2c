// The HTML parse context (white space, wrappers, marks from styles, closing parents, dropped
// contexts) and pasted HTML fitted to its position.

#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

namespace {

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;
using html::DomParser;

std::string html_ctx_form(std::string_view input, const Schema& schema = rich_format_schema()) {
    auto doc = DomParser::from_schema(schema).parse(input);
    if (!doc) return "error: " + doc.error().text();
    return doc.value().text_form();
}

std::string html_ctx_slice(std::string_view input, const Node& doc, size_t pos) {
    auto slice = DomParser::from_schema(doc.type().schema()).parse_with_context(input, ResolvedPos::resolve(doc, pos).value());
    if (!slice) return "error: " + slice.error().text();
    std::string content = slice.value().content().text();
    return content + " " + std::to_string(slice.value().open_start()) + "," + std::to_string(slice.value().open_end());
}

TEST(RichFormatHtmlContext, WhiteSpace) {
    struct Row {
        const char* input;
        const char* form;
    } rows[] = {
        {"<p>a</p>  \n\t <p>b</p>", R"(doc(paragraph("a"), paragraph("b")))"},
        {"<p>a  \t b</p>", R"(doc(paragraph("a b")))"},
        {"<p>a<br> b</p>", R"(doc(paragraph("a", hardBreak, "b")))"},
        {"<p>a   </p>", R"(doc(paragraph("a")))"},
        {"<p><b>a </b> b</p>", R"(doc(paragraph(bold("a "), "b")))"},
        // No rule takes "div": its text keeps spaces inside "pre"-styled text, line feeds become breaks.
        {"<div style=\"white-space: pre\">a  b\nc</div>", R"(doc(paragraph("a  b", hardBreak, "c")))"},
        // Style names are read whatever their case.
        {"<div style=\"color: red; WHITE-Space: Pre-Wrap\">a  b</div>", R"(doc(paragraph("a  b")))"},
        {"<div style=\"whitespace: pre\">a  b</div>", R"(doc(paragraph("a b")))"},
        // A code block keeps everything, carriage returns becoming line feeds.
        {"<pre>a  b\r\nc\rd\n</pre>", R"(doc(codeBlock("a  b\nc\nd\n")))"},
    };
    for (const Row& row : rows) EXPECT_EQ(html_ctx_form(row.input), row.form) << row.input;
}

// A property's value read straight from the style text is the one the element's declarations give.
TEST(RichFormatHtmlContext, StyleValueIsTheDeclaredOne) {
    const char* styles[] = {
        "text-align: right",
        "TEXT-ALIGN:center ; color: red",
        "text-align: left; text-align: right !important",
        "text-align: right; text-align: ",
        "text-align:;color:blue",
        "  text-align  :  justify  ;",
        "color: red",
        "text-align",
        "",
    };
    for (const char* style : styles) {
        DomElement element("p", {{"style", style}}, {});
        for (std::string_view property : {"text-align", "Color", "white-space"})
            EXPECT_EQ(html::style_value(style, property), element.style(property)) << style << " " << property;
    }
}

TEST(RichFormatHtmlContext, WrappersMarksAndRules) {
    struct Row {
        const char* input;
        const char* form;
    } rows[] = {
        {"<li>a</li><li>b</li>", R"(doc(bulletList(listItem(paragraph("a")), listItem(paragraph("b")))))"},
        {"text <b>bold</b>", R"(doc(paragraph("text ", bold("bold"))))"},
        {"<p><span style=\"font-weight: bold; font-style: italic\">x</span></p>", R"(doc(paragraph(bold(italic("x")))))"},
        {"<ul data-type=\"taskList\"><li data-type=\"taskItem\" data-checked=\"true\"><p>t</p></li></ul>",
         R"(doc(taskList(taskItem(paragraph("t")))))"},
        {"<script>x()</script><style>p{}</style><p>a</p>", R"(doc(paragraph("a")))"},
        {"<table><tr><th>h</th></tr><tr><td>c</td></tr></table>",
         R"(doc(table(tableRow(tableHeader(paragraph("h"))), tableRow(tableCell(paragraph("c"))))))"},
        {"<h3 data-level=\"5\">h</h3>", R"(doc(heading("h")))"},
    };
    for (const Row& row : rows) EXPECT_EQ(html_ctx_form(row.input), row.form) << row.input;
    auto doc = DomParser::from_schema(rich_format_schema())
                   .parse("<h3>a</h3><h3 data-level=\"5\">b</h3><ul data-type=\"taskList\"><li data-type=\"taskItem\" "
                          "data-checked=\"true\"><p>t</p></li></ul>")
                   .value();
    EXPECT_EQ(doc.child(0).attrs().get("level")->dump(), "3");
    EXPECT_EQ(doc.child(1).attrs().get("level")->dump(), "5");
    EXPECT_EQ(doc.child(2).child(0).attrs().get("checked")->dump(), "true");
    // An attribute read from an inline style, its property named in any case; a style without it
    // leaves the default.
    auto aligned = DomParser::from_schema(rich_format_schema())
                       .parse("<p style=\"Text-Align: right\">a</p><p style=\"color: red\">b</p><p style=\"text-align:center\">c</p>")
                       .value();
    EXPECT_EQ(aligned.child(0).attrs().get("textAlign")->dump(), "\"right\"");
    EXPECT_EQ(aligned.child(1).attrs().get("textAlign")->dump(), "null");
    EXPECT_EQ(aligned.child(2).attrs().get("textAlign")->dump(), "\"center\"");
}

TEST(RichFormatHtmlContext, StyleIgnoreConsumingAndCloseParent) {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(R"([["doc", {"content": "block+"}],
        ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}]}],
        ["rule", {"group": "block", "parseDOM": [{"tag": "span.cut", "closeParent": true}]}],
        ["text", {"group": "inline"}]])");
    spec["marks"] = Json::parse(R"([["a", {"parseDOM": [{"tag": "b", "consuming": false}, {"style": "display=none", "ignore": true}]}],
        ["b", {"parseDOM": [{"tag": "b"}]}],
        ["c", {"parseDOM": [{"tag": "span.c"}]}]])");
    Schema schema = rich_format_schema_from(spec);
    EXPECT_EQ(html_ctx_form("<p><b>x</b></p>", schema), R"(doc(paragraph(a(b("x")))))");
    EXPECT_EQ(html_ctx_form("<p>v<span class=\"c\" style=\"DISPLAY: None\">hidden <b>x</b></span>w</p>", schema),
              R"(doc(paragraph("vw")))");
    // The closing rule ends the paragraph: its content and what follows go into a new one.
    EXPECT_EQ(html_ctx_form("<p>a<span class=\"cut\">b</span>c</p>", schema), R"(doc(paragraph("a"), paragraph("bc")))");
}

TEST(RichFormatHtmlContext, TopOptions) {
    auto b = rich_format_build();
    auto parser = DomParser::from_schema(rich_format_schema());
    html::ParseOptions quoted;
    quoted.top_node = b.node("blockquote", {b.p("x")});
    EXPECT_EQ(parser.parse("<p>a</p>text", quoted).value().text_form(), R"(blockquote(paragraph("a"), paragraph("text")))");
    // Without content the top node is filled with what it needs; left open, it is not.
    EXPECT_EQ(parser.parse("", quoted).value().text_form(), "blockquote(paragraph)");
    html::ParseOptions open = quoted;
    open.top_open = true;
    EXPECT_EQ(parser.parse("", open).value().text_form(), "blockquote");
    html::ParseOptions full;
    full.preserve_whitespace = PreserveWhitespace::Full;
    EXPECT_EQ(parser.parse("a \r\n  b", full).value().text_form(), R"(doc(paragraph("a \n  b")))");
    html::ParseOptions keep;
    keep.preserve_whitespace = PreserveWhitespace::True;
    EXPECT_EQ(parser.parse("<p>a  \n b</p>", keep).value().text_form(), R"(doc(paragraph("a  ", hardBreak, " b")))");
}

TEST(RichFormatHtmlContext, RuleAttributesAreFixed) {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(R"([["doc", {"content": "block+"}],
        ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}]}],
        ["box", {"content": "inline*", "group": "block", "attrs": {"n": {"validate": "number", "default": 1}},
                 "parseDOM": [{"tag": "div", "attrs": {"n": 2}}]}],
        ["text", {"group": "inline"}]])");
    Schema schema = rich_format_schema_from(spec);
    EXPECT_EQ(html_ctx_form("<div>x</div>", schema), R"(doc(box("x")))");
}

TEST(RichFormatHtmlContext, PasteSlices) {
    auto b = rich_format_build();
    Node doc = b.doc({b.p("ab"), b.node("bulletList", {b.node("listItem", {b.p("c")})})});
    struct Row {
        const char* input;
        size_t pos;
        const char* slice;
    } rows[] = {
        {"", 1, "<> 0,0"},
        {"<script>x</script>", 1, "<> 0,0"},
        {"plain", 1, R"(<"plain"> 0,0)"},
        {"<p>one</p><p>two</p>", 1, R"(<paragraph("one"), paragraph("two")> 1,1)"},
        {"<div>text</div>", 1, R"(<paragraph("text")> 1,1)"},
        {"<li>a</li><li>b</li>", 1, R"(<bulletList(listItem(paragraph("a")), listItem(paragraph("b")))> 3,3)"},
        {"<span>x<br></span>", 1, R"(<"x", hardBreak> 0,0)"},
        {"<div>x<br></div>", 1, R"(<paragraph("x")> 1,1)"},
        {"<table><tr><td>x</td></tr></table>", 1, R"(<table(tableRow(tableCell(paragraph("x"))))> 0,0)"},
    };
    for (const Row& row : rows) EXPECT_EQ(html_ctx_slice(row.input, doc, row.pos), row.slice) << row.input;
}

TEST(RichFormatHtmlContext, SiblingsShareWrappersAndEdgesClose) {
    auto b = rich_format_build();
    Node list_item = b.node("listItem", {b.p("x")});
    Node a = b.p("a"), c = b.p("c");
    // Two paragraphs pasted between list items both need an item: they share one list.
    Node doc = b.doc({b.node("bulletList", {list_item})});
    auto pos = ResolvedPos::resolve(doc, 1).value();  // inside the list, before the item
    Fragment pasted = Fragment::from(std::vector<Node>{b.node("paragraph", {b.text("a")}), b.node("paragraph", {b.text("c")})});
    Slice fitted = html::fit_to_context(pasted, pos);
    EXPECT_EQ(fitted.content().text(), R"(<listItem(paragraph("a"), paragraph("c"))>)");
    // The right edge of an earlier wrapper is filled when the next sibling needs another route.
    Node closed = html::close_right(b.node("bulletList", {b.node("listItem", {b.p("a")})}), 2);
    EXPECT_EQ(closed.text_form(), R"(bulletList(listItem(paragraph("a"))))");
    Fragment left = html::close_range(Fragment::from(b.node("table", {b.node("tableRow", {})})), html::Side::Left, 0, 2, 0, 0);
    EXPECT_EQ(left.text(), "<table(tableRow)>");
}

}  // namespace
