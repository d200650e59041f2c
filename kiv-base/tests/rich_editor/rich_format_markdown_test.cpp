// The Markdown reader (names, lists and task runs, tables, fallbacks for missing types) and writer
// (escapes, delimiters around spaces, fences, lists, pipe or HTML tables), and their bounds.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"

#include <gtest/gtest.h>

namespace {

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;
using markdown::MarkdownFormat;
using markdown::Writer;

std::string md_form(std::string_view input, const Schema& schema = rich_format_schema()) {
    auto doc = MarkdownFormat().parse(schema, input);
    if (!doc) return "error: " + doc.error().text();
    return doc.value().text_form();
}

Node md_doc(std::string_view input, const Schema& schema = rich_format_schema()) {
    auto doc = MarkdownFormat().parse(schema, input);
    EXPECT_TRUE(doc.ok()) << input.substr(0, 200) << (doc.ok() ? "" : doc.error().text());
    return doc.ok() ? doc.value() : Node();
}

std::string md_write(const Node& doc) {
    markdown::MarkdownNames names;
    return Writer(names).fragment(doc.content());
}

TEST(RichFormatMarkdownRead, Constructs) {
    struct Row {
        const char* input;
        const char* form;
    } rows[] = {
        {"", "doc(paragraph)"},
        {"# a", R"(doc(heading("a")))"},
        {"```js\nx\n```", R"(doc(codeBlock("x")))"},
        {"> q", R"(doc(blockquote(paragraph("q"))))"},
        {"---", "doc(horizontalRule)"},
        {"3. a\n4. b", R"(doc(orderedList(listItem(paragraph("a")), listItem(paragraph("b")))))"},
        {"- a\n- b", R"(doc(bulletList(listItem(paragraph("a")), listItem(paragraph("b")))))"},
        {"- [x] a\n- [ ] b", R"(doc(taskList(taskItem(paragraph("a")), taskItem(paragraph("b")))))"},
        {"- [x] a\n- b", R"(doc(taskList(taskItem(paragraph("a"))), bulletList(listItem(paragraph("b")))))"},
        {"1. [x] a", R"(doc(orderedList(listItem(paragraph("a")))))"},
        {"-\n", "doc(bulletList(listItem(paragraph)))"},
        {"**a *b***", R"(doc(paragraph(bold("a "), bold(italic("b")))))"},
        {"a  \nb", R"(doc(paragraph("a", hardBreak, "b")))"},
        {"a\\\nb", R"(doc(paragraph("a", hardBreak, "b")))"},
        {"~~s~~ ~t~ `c`", R"(doc(paragraph(strike("s"), " ", strike("t"), " ", code("c"))))"},
        {"[t](u \"ti\")", R"(doc(paragraph(link("t"))))"},
        {"<https://e.com> www.x.org", R"(doc(paragraph(link("https://e.com"), " ", link("www.x.org"))))"},
        {"[t][r]\n\n[r]: /u", R"(doc(paragraph("t")))"},
        {"a[^1]\n\n[^1]: note\n\nb", R"(doc(paragraph("a"), paragraph("note"), paragraph("b")))"},
        {"![alt](i.png)", R"(doc(paragraph(image)))"},
        {"<div>x</div>", R"(doc(paragraph("<div>x</div>")))"},
        {"a <b>c</b>", R"(doc(paragraph("a <b>c</b>")))"},
        {"[x](javascript:alert(1)) ![y](vbscript:z) [z]( Data:text/html,x)", R"(doc(paragraph("x y z")))"},
    };
    for (const Row& row : rows) EXPECT_EQ(md_form(row.input), row.form) << row.input;
}

TEST(RichFormatMarkdownRead, Attributes) {
    auto attrs = [](const Node& node) { return node.attrs().to_json().dump(); };
    EXPECT_EQ(attrs(md_doc("###### h").child(0)), R"({"level":6})");
    EXPECT_EQ(attrs(md_doc("```js and more\nx\n```").child(0)), R"({"language":"js"})");
    EXPECT_EQ(attrs(md_doc("```\nx\n```").child(0)), R"({"language":null})");
    EXPECT_EQ(attrs(md_doc("3. a").child(0)), R"({"start":3})");
    Node tasks = md_doc("- [x] a\n- [ ] b").child(0);
    EXPECT_EQ(attrs(tasks.child(0)), R"({"checked":true})");
    EXPECT_EQ(attrs(tasks.child(1)), R"({"checked":false})");
    Node link = md_doc("[t](u \"ti\") [v](w)").child(0);
    EXPECT_EQ(link.child(0).marks()[0].attrs().to_json().dump(), R"({"href":"u","title":"ti"})");
    EXPECT_EQ(link.child(2).marks()[0].attrs().to_json().dump(), R"({"href":"w","title":null})");
    EXPECT_EQ(attrs(md_doc("![a *b*](s \"t\")").child(0).child(0)), R"({"alt":"a b","src":"s","title":"t"})");
}

TEST(RichFormatMarkdownRead, Tables) {
    Node doc = md_doc("| a | b | c |\n|:--|:-:|---|\n| 1 |\n| 1 | 2 | 3 | 4 |");
    EXPECT_EQ(doc.text_form(),
              R"(doc(table(tableRow(tableHeader(paragraph("a")), tableHeader(paragraph("b")), tableHeader(paragraph("c"))), )"
              R"(tableRow(tableCell(paragraph("1")), tableCell(paragraph), tableCell(paragraph)), )"
              R"(tableRow(tableCell(paragraph("1")), tableCell(paragraph("2")), tableCell(paragraph("3"))))))");
    const Node& header = doc.child(0).child(0);
    EXPECT_EQ(header.child(0).child(0).attrs().get("textAlign")->dump(), "\"left\"");
    EXPECT_EQ(header.child(1).child(0).attrs().get("textAlign")->dump(), "\"center\"");
    EXPECT_TRUE(header.child(2).child(0).attrs().get("textAlign")->is_null());
    // A raw HTML table goes through the HTML reader; without table types cells become paragraphs.
    EXPECT_EQ(md_form("<TABLE><tr><td>x</td></tr></table>"), R"(doc(table(tableRow(tableCell(paragraph("x"))))))");
    EXPECT_EQ(md_form("| a | b |\n|---|---|\n| 1 | 2 |", rich_format_schema_without_tables()),
              R"(doc(paragraph("a"), paragraph("b"), paragraph("1"), paragraph("2")))");
    EXPECT_EQ(md_form("<table><tr><td>x</td></tr></table>", rich_format_schema_without_tables()),
              R"(doc(paragraph("<table><tr><td>x</td></tr></table>")))");
}

// An item whose first block is not a paragraph gets an empty one in front; a block the item
// cannot hold at all follows the list, which goes on after it. Every word stays.
TEST(RichFormatMarkdownRead, ItemsStartingWithAnotherBlockKeepEveryWord) {
    struct Row {
        const char* input;
        const char* form;
    } rows[] = {
        {"- # heading", R"(doc(bulletList(listItem(paragraph, heading("heading")))))"},
        {"- > quoted", R"(doc(bulletList(listItem(paragraph, blockquote(paragraph("quoted"))))))"},
        {"1. - a", R"(doc(orderedList(listItem(paragraph, bulletList(listItem(paragraph("a")))))))"},
        {"- ```\n  x\n  ```", R"(doc(bulletList(listItem(paragraph, codeBlock("x")))))"},
        {"- ```", R"(doc(bulletList(listItem(paragraph, codeBlock))))"},
        {"- # a\n- b", R"(doc(bulletList(listItem(paragraph, heading("a")), listItem(paragraph("b")))))"},
        {"- [ ] a\n  - b\n- [x] c", R"(doc(taskList(taskItem(paragraph("a"), bulletList(listItem(paragraph("b")))), taskItem(paragraph("c")))))"},
    };
    for (const Row& row : rows) EXPECT_EQ(md_form(row.input), row.form) << row.input;
    // The starter's task items hold paragraphs only: a list inside one follows the task list.
    const Schema& starter = kiv_base::rich_editor::extensions::starter::schema();
    EXPECT_EQ(md_form("- [ ] a\n  - b\n- [x] c", starter),
              R"(doc(taskList(taskItem(paragraph("a"))), bulletList(listItem(paragraph("b"))), taskList(taskItem(paragraph("c")))))");
}

TEST(RichFormatMarkdownRead, MissingTypesFallBack) {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(R"([["doc", {"content": "block+"}], ["paragraph", {"content": "inline*", "group": "block"}],
                                    ["text", {"group": "inline"}]])");
    spec["marks"] = Json::parse(R"([["bold", {}]])");
    Schema bare = rich_format_schema_from(spec);
    struct Row {
        const char* input;
        const char* form;
    } rows[] = {
        {"> q", R"(doc(paragraph("q")))"},
        {"# h", R"(doc(paragraph("h")))"},
        {"```\nc\n```", R"(doc(paragraph("c")))"},
        {"a\n\n---\n\nb", R"(doc(paragraph("a"), paragraph("b")))"},
        {"- a\n- b", R"(doc(paragraph("a"), paragraph("b")))"},
        {"a  \nb *i* **b**", R"(doc(paragraph("a\nb i ", bold("b"))))"},
        {"![alt](x)", R"(doc(paragraph("alt")))"},
    };
    for (const Row& row : rows) EXPECT_EQ(md_form(row.input, bare), row.form) << row.input;
}

TEST(RichFormatMarkdownRead, SchemaRulesAreCheckedOnTheWholeDocument) {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(R"([["doc", {"content": "heading+"}], ["paragraph", {"content": "inline*"}],
                                    ["heading", {"content": "inline*", "attrs": {"level": {"default": 1}}}],
                                    ["text", {"group": "inline"}]])");
    Schema headings_only = rich_format_schema_from(spec);
    auto doc = MarkdownFormat().parse(headings_only, "# a\n\nb");
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().kind, FormatError::Kind::Schema);
    EXPECT_TRUE(MarkdownFormat().parse(headings_only, "# a").ok());
}

TEST(RichFormatMarkdownRead, NamesFollowTheSchema) {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(R"([["doc", {"content": "block+"}], ["para", {"content": "inline*", "group": "block"}],
        ["title", {"content": "inline*", "group": "block", "attrs": {"depth": {"default": 1}}}],
        ["items", {"content": "item+", "group": "block", "attrs": {"first": {"default": 1}}}],
        ["item", {"content": "para block*"}],
        ["text", {"group": "inline"}]])");
    spec["marks"] = Json::parse(R"([["strong", {}]])");
    Schema schema = rich_format_schema_from(spec);
    markdown::MarkdownNames names;
    names.paragraph = "para";
    names.heading = "title";
    names.level = "depth";
    names.ordered_list = "items";
    names.start = "first";
    names.list_item = "item";
    names.bold = "strong";
    auto doc = MarkdownFormat(names).parse(schema, "## h\n\n**b** *i*\n\n4. x");
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    EXPECT_EQ(doc.value().text_form(), R"(doc(title("h"), para(strong("b"), " i"), items(item(para("x")))))");
    EXPECT_EQ(doc.value().child(0).attrs().get("depth")->dump(), "2");
    EXPECT_EQ(doc.value().child(2).attrs().get("first")->dump(), "4");
    EXPECT_EQ(Writer(names).fragment(doc.value().content()), "## h\n\n**b** i\n\n4. x");
}

TEST(RichFormatMarkdownWrite, InlineDelimitersAndEscapes) {
    auto b = rich_format_build();
    Mark bold = b.mark("bold"), italic = b.mark("italic"), code = b.mark("code"), under = b.mark("underline");
    Mark link = b.mark("link", Json{{"href", "a b"}, {"title", "say \"hi\" \\"}});
    struct Row {
        const char* name;
        std::vector<Node> inline_nodes;
        const char* markdown;
    };
    std::vector<Row> rows = {
        {"space after closing", {b.text("bold ", {bold}), b.text("plain")}, "**bold** plain"},
        {"nested marks share the outer pair", {b.text("a", {bold}), b.text("b", {bold, italic})}, "**a*b***"},
        {"code inside bold", {b.text("x", {bold, code})}, "**`x`**"},
        {"double backtick fence", {b.text("a``b", {code})}, "```a``b```"},
        {"leading backtick spaced", {b.text("`a", {code})}, "`` `a ``"},
        {"line-start characters", {b.text("# - + = > x")}, "\\# - + = > x"},
        {"number and dot", {b.text("12. x\n3) y")}, "12\\. x\n3\\) y"},
        {"always escaped", {b.text("*<[\\]_`|~ !x ![ &x &# & ;")}, "\\*\\<\\[\\\\\\]\\_\\`\\|\\~ !x \\!\\[ \\&x \\&# & ;"},
        {"unknown marks write plain text", {b.text("u", {under})}, "u"},
        {"link with space and title", {b.text("t", {link})}, "[t](<a b> \"say \\\"hi\\\" \\\\\")"},
        {"empty url", {b.text("t", {b.mark("link", Json{{"href", ""}})})}, "[t](<>)"},
        // Spaces at a line start are references, so the pair encloses them (and reads back bold).
        {"bold spaces only at a line start", {b.text("  ", {bold})}, "**&#32;&#32;**"},
        {"bold spaces only mid-line", {b.text("a"), b.text("  ", {bold}), b.text("b")}, "a  ****b"},
        {"image", {b.node("image", {}, Json{{"src", "i.png"}, {"alt", "a*"}})}, "![a\\*](i.png)"},
        {"hard break", {b.text("a"), b.node("hardBreak", {}), b.text("b")}, "a\\\nb"},
        {"spaces at line start and before a line feed", {b.text("  a \n\tb  ")}, "&#32;&#32;a&#32;\n&#9;b&#32;&#32;"},
    };
    for (const Row& row : rows) {
        markdown::MarkdownNames names;
        EXPECT_EQ(Writer(names).inline_(row.inline_nodes), row.markdown) << row.name;
    }
}

TEST(RichFormatMarkdownWrite, Blocks) {
    auto b = rich_format_build();
    auto item = [&](std::vector<Node> children) { return b.node("listItem", std::move(children)); };
    struct Row {
        const char* name;
        Node doc;
        const char* markdown;
    };
    std::vector<Row> rows = {
        {"heading level 9", b.doc({b.node("heading", {b.text("h")}, Json{{"level", 9}})}), "###### h"},
        {"heading without level", b.doc({b.node("heading", {})}), "# "},
        {"code fence longer than inner run",
         b.doc({b.node("codeBlock", {b.text("a\n```\nb")}, Json{{"language", "js"}})}), "````js\na\n```\nb\n````"},
        {"language cut at its first word",
         b.doc({b.node("codeBlock", {b.text("x")}, Json{{"language", "js\n# injected ``` x"}})}), "```js\nx\n```"},
        {"quote with blank line", b.doc({b.node("blockquote", {b.p("a"), b.p("b")})}), "> a\n>\n> b"},
        {"tight list", b.doc({b.node("bulletList", {item({b.p("a")}), item({b.p("b")})})}), "- a\n- b"},
        {"loose list with nested list",
         b.doc({b.node("bulletList", {item({b.p("a"), b.node("bulletList", {item({b.p("c")})})}), item({b.p("b")})})}),
         "- a\n\n  - c\n\n- b"},
        {"ordered from zero",
         b.doc({b.node("orderedList", {item({b.p("a")}), item({b.p("b")})}, Json{{"start", 0}})}), "0. a\n1. b"},
        {"task items",
         b.doc({b.node("taskList", {b.node("taskItem", {b.p("a")}, Json{{"checked", true}}), b.node("taskItem", {b.p("b")})})}),
         "- [x] a\n- [ ] b"},
        {"leaf block without rule leaves an empty entry",
         b.doc({b.p("a"), b.node("horizontalRule", {}), b.p("b")}), "a\n\n---\n\nb"},
        {"empty item", b.doc({b.node("bulletList", {item({b.p()})})}), "- "},
    };
    for (const Row& row : rows) EXPECT_EQ(md_write(row.doc), row.markdown) << row.name;
}

TEST(RichFormatMarkdownWrite, Tables) {
    auto b = rich_format_build();
    auto cell = [&](const char* type, std::vector<Node> inline_nodes, Json attrs = Json::object(), Json para = Json::object()) {
        return b.node(type, {b.node("paragraph", std::move(inline_nodes), std::move(para))}, std::move(attrs));
    };
    Node pipe = b.doc({b.node("table", {
        b.node("tableRow", {cell("tableHeader", {b.text("a|b")}, {}, Json{{"textAlign", "left"}}),
                            cell("tableHeader", {b.text("c")}, {}, Json{{"textAlign", "center"}}),
                            cell("tableHeader", {b.text("d")}, {}, Json{{"textAlign", "right"}})}),
        b.node("tableRow", {cell("tableCell", {b.text("1")}), cell("tableCell", {}), cell("tableCell", {b.text("3", {b.mark("bold")})})}),
    })});
    EXPECT_EQ(md_write(pipe), "| a\\|b | c | d |\n| :--- | :---: | ---: |\n| 1 |  | **3** |");
    Node plain_first_row = b.doc({b.node("table", {b.node("tableRow", {cell("tableCell", {b.text("x")})})})});
    EXPECT_EQ(md_write(plain_first_row),
              "<table><tbody><tr><td colspan=\"1\" rowspan=\"1\"><p>x</p></td></tr></tbody></table>");
    Node merged = b.doc({b.node("table", {b.node("tableRow", {cell("tableHeader", {b.text("x")}, Json{{"colspan", 2}})})})});
    EXPECT_EQ(md_write(merged).substr(0, 7), "<table>");
    Node image = b.doc({b.node("table", {b.node("tableRow", {cell("tableHeader", {b.node("image", {}, Json{{"src", "i"}})})})})});
    EXPECT_EQ(md_write(image).substr(0, 7), "<table>");
}

TEST(RichFormatMarkdownBounds, DeepAndLongTextsStayLinear) {
    auto repeat = [](std::string_view unit, size_t n) {
        std::string out;
        out.reserve(unit.size() * n);
        for (size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    // Containers nested far past the bound are unwrapped: the text survives, the tree stays shallow.
    for (const char* unit : {">", "> > "}) {
        Node doc = md_doc(repeat(unit, 50'000) + " deep");
        EXPECT_NE(doc.text_content().find("deep"), std::string::npos) << unit;
        EXPECT_TRUE(doc.check().ok());
    }
    // Items that open with a list get an empty paragraph in front of it; past the bound the lists
    // are unwrapped, and the text survives.
    Node lists = md_doc(repeat("- ", 50'000) + "deep");
    EXPECT_NE(lists.text_content().find("deep"), std::string::npos);
    EXPECT_TRUE(lists.check().ok());
    Node emphasis = md_doc(repeat("*a ", 50'000) + repeat(" b*", 50'000));
    EXPECT_EQ(emphasis.child_count(), 1u);
    // A long text reads into as many paragraphs as it has, and writes back.
    Node many = md_doc(repeat("para *graph*\n\n", 20'000));
    EXPECT_EQ(many.child_count(), 20'000u);
    EXPECT_EQ(md_write(many).size(), std::string("para *graph*\n\n").size() * 20'000 - 2);
}

}  // namespace
