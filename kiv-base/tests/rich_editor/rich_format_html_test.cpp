// The HTML reader: rule gathering and order, matching, attribute reading, list normalisation,
// context expressions, whole-document parses and the bounds on hostile input.

#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/html_context.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/tables/table_map.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace rich_format_test;
using namespace kiv_base::rich_editor::formats;
using html::DomParser;

std::string html_doc_form(const Schema& schema, std::string_view input) {
    auto doc = DomParser::from_schema(schema).parse(input);
    if (!doc) return "error: " + doc.error().text();
    return doc.value().text_form();
}

std::string html_form(std::string_view input) { return html_doc_form(rich_format_schema(), input); }

// A small schema built for one test: nodes and marks given as JSON pairs.
Schema html_schema(const char* nodes, const char* marks = "[]") {
    Json spec = Json::object();
    spec["nodes"] = Json::parse(nodes);
    spec["marks"] = Json::parse(marks);
    return rich_format_schema_from(spec);
}

TEST(RichFormatHtmlRules, MarksBeforeNodesAtEqualPriority) {
    Schema schema = html_schema(
        R"([["doc", {"content": "block+"}],
            ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}, {"tag": "div", "priority": 60}]}],
            ["text", {"group": "inline"}]])",
        R"([["em", {"parseDOM": [{"tag": "i"}, {"style": "font-style=italic"}]}]])");
    auto rules = DomParser::schema_rules(schema);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(*rules[0].tag, "div");
    EXPECT_EQ(*rules[0].node, "paragraph");
    EXPECT_EQ(*rules[1].tag, "i");
    EXPECT_EQ(*rules[1].mark, "em");
    EXPECT_EQ(*rules[2].style, "font-style=italic");
    EXPECT_EQ(*rules[3].tag, "p");
    DomParser parser = DomParser::new_(schema, rules);
    EXPECT_EQ(parser.tags().size(), 3u);
    EXPECT_EQ(parser.styles().size(), 1u);
}

TEST(RichFormatHtmlRules, TagWithStyleIsATagRuleAndStylesMatchAnyCase) {
    Schema schema = html_schema(
        R"([["doc", {"content": "block+"}],
            ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}]}],
            ["text", {"group": "inline"}]])",
        R"([["strong", {"parseDOM": [{"tag": "b", "style": "color=red"}, {"style": "Font-Weight=Bold"}]}]])");
    DomParser parser = DomParser::from_schema(schema);
    EXPECT_EQ(parser.tags().size(), 2u);  // "p", and "b" whose style is never used
    ASSERT_EQ(parser.matched_styles(), std::vector<std::string>{"font-weight"});
    EXPECT_EQ(parser.parse(R"(<p><span style="FONT-WEIGHT: BOLD">x</span><span style="color: red">y</span></p>)")
                  .value()
                  .text_form(),
              R"(doc(paragraph(strong("x"), "y")))");
}

TEST(RichFormatHtmlRules, UnknownTypeDropsTheRuleWithAWarning) {
    kiv_core::log::Capture capture;
    Schema schema = html_schema(
        R"([["doc", {"content": "block+"}],
            ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}, {"tag": "div", "node": "nope"}]}],
            ["text", {"group": "inline"}]])");
    DomParser parser = DomParser::new_(schema, DomParser::schema_rules(schema));
    EXPECT_EQ(parser.tags().size(), 1u);
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::formats::html"),
              std::vector<std::string>{"parse rule names unknown node type nope"});
}

TEST(RichFormatHtmlRules, ListNormalisation) {
    // The fixture's lists take only items, so directly nested lists move into the item before them.
    DomParser parser = DomParser::from_schema(rich_format_schema());
    EXPECT_TRUE(parser.normalizes_lists());
    struct Row {
        const char* input;
        const char* form;
    } rows[] = {
        {"<ul><li>a</li><ul><li>b</li></ul></ul>",
         R"(doc(bulletList(listItem(paragraph("a"), bulletList(listItem(paragraph("b")))))))"},
        {"<ul><li>a</li><!-- c --> <ul><li>b</li></ul></ul>",
         R"(doc(bulletList(listItem(paragraph("a"), bulletList(listItem(paragraph("b")))))))"},
        {"<ul><li>a</li><p>x</p><ul><li>b</li></ul></ul>",
         // The paragraph stops the move; the item it needs stays open for the list after it.
         R"(doc(bulletList(listItem(paragraph("a")), listItem(paragraph("x"), bulletList(listItem(paragraph("b")))))))"},
    };
    for (const Row& row : rows) EXPECT_EQ(html_form(row.input), row.form) << row.input;
    auto read = parser.read_html("<ul><li>a</li><ul><li>b</li></ul></ul>").value();
    const DomElement* ul = read.children()[0].as_element();
    ASSERT_EQ(ul->children().size(), 1u);
    EXPECT_EQ(ul->children()[0].as_element()->children().size(), 2u);

    // A list type that takes itself keeps a nested list beside the item.
    Schema own = html_schema(
        R"([["doc", {"content": "block+"}],
            ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}]}],
            ["list", {"content": "(list | item)+", "group": "block", "parseDOM": [{"tag": "ul"}]}],
            ["item", {"content": "paragraph", "parseDOM": [{"tag": "li"}]}],
            ["text", {"group": "inline"}]])");
    EXPECT_FALSE(DomParser::from_schema(own).normalizes_lists());
    auto kept = DomParser::from_schema(own).read_html("<ul><li>a</li><ul><li>b</li></ul></ul>").value();
    EXPECT_EQ(kept.children()[0].as_element()->children().size(), 2u);
}

TEST(RichFormatHtmlRules, ClipboardHeaderAndDepthBound) {
    EXPECT_EQ(html_form("Version:0.9\nStartHTML:0000000105\n<html><body><p>x</p></body></html>"),
              R"(doc(paragraph("x")))");
    EXPECT_EQ(html_form("  Version:1.0 no markup at all"), "doc(paragraph)");

    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<span>";
    deep += "x";
    auto body = DomParser::from_schema(rich_format_schema()).read_html(deep).value();
    size_t depth = 0;
    const DomElement* at = &body;
    while (!at->children().empty() && at->children()[0].as_element()) {
        at = at->children()[0].as_element();
        ++depth;
    }
    EXPECT_EQ(depth, 257u);
    // The last element kept holds the text of the levels below it.
    ASSERT_EQ(at->children().size(), 1u);
    EXPECT_EQ(at->children()[0].text(), "x");
}

TEST(RichFormatHtmlRules, AttributesOfAMatch) {
    Schema schema = html_schema(
        R"([["doc", {"content": "block+"}],
            ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}]}],
            ["box", {"content": "inline*", "group": "block",
                     "attrs": {"size": {"validate": "number", "parseHTML": false}, "any": {"default": null}},
                     "parseDOM": [{"tag": "div", "getAttrs": {"size": "data-size"}}]}],
            ["text", {"group": "inline"}]])");
    DomParser parser = DomParser::from_schema(schema);
    auto attrs_of = [&](const char* input) { return parser.parse(input).value().child(0).attrs().to_json().dump(); };
    EXPECT_EQ(attrs_of(R"(<div data-size=" 12 ">x</div>)"), R"({"any":null,"size":12})");
    // Letters leave the required attribute unset, so the rule does not match and the text stays.
    EXPECT_EQ(parser.parse(R"(<div data-size="12px">x</div>)").value().text_form(), R"(doc(paragraph("x")))");
    struct Row {
        const char* value;
        const char* json;
    } rows[] = {{"true", "true"}, {"1.5", "1.5"}, {".5", "0.5"}, {"-.5", "-0.5"}, {"5.", "\"5.\""}, {"-7", "-7"},
                {"99999999999999999999", "1e+20"}, {"x", "\"x\""}};
    for (const Row& row : rows) {
        std::string input = std::string(R"(<div data-size="1" any=")") + row.value + "\">x</div>";
        EXPECT_EQ(parser.parse(input).value().child(0).attrs().get("any")->dump(), row.json) << row.value;
    }
}

TEST(RichFormatHtmlRules, HookThatDeclinesLetsTheNextRuleMatch) {
    Schema schema = rich_format_schema();
    std::vector<ParseRule> rules = DomParser::schema_rules(schema);
    ParseRule declining;
    declining.tag = "p";
    declining.node = "heading";
    declining.priority = 100;
    rules.insert(rules.begin(), ParseRule::with_get_attrs(declining, [](const RuleInput& input) -> std::optional<Attrs> {
        if (input.element()->attribute("data-title")) return Attrs();
        return std::nullopt;
    }));
    DomParser parser = DomParser::new_(schema, rules);
    EXPECT_EQ(parser.parse("<p>a</p><p data-title>b</p>").value().text_form(), R"(doc(paragraph("a"), heading("b")))");
}

// Whether the parsed tree is read in place or converted and mended first (an event attribute anywhere
// makes it converted), the document is the same.
TEST(RichFormatHtmlRules, InPlaceReadGivesTheConvertedDocument) {
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<span>";
    deep += "deep";
    const std::string inputs[] = {
        "a  b\n c <b> d </b>e<br>",
        "<pre data-language=\"js\">x\n  y\r\n</pre><p style=\"white-space: pre-wrap\">a  b</p>",
        "<ul><li><p>a</p><ul><li>b</li></ul></li></ul><ol start=\"3\"><li>c</li></ol>",
        "<ul data-type=\"taskList\"><li data-type=\"taskItem\" data-checked=\"true\"><p>t</p></li></ul>",
        "<table><tr><th><p style=\"text-align: right\">h</p></th><td colspan=\"2\">c<!-- n --></td></tr></table>",
        "<div>x<my-box title=\"t\">y</my-box><p><span style=\"font-weight: bold; font-style: italic\">s</span></p></div>",
        "<h3>t<br></h3><blockquote>q<p>r</p></blockquote><hr><img src=\"a.png\" alt=\"a\"><a href=\"https://x\">l</a>",
        deep,
    };
    DomParser parser = DomParser::from_schema(rich_format_schema());
    for (const std::string& input : inputs) {
        auto in_place = parser.parse("<p>z</p>" + input);
        auto converted = parser.parse("<p onclick=\"x()\">z</p>" + input);
        ASSERT_TRUE(in_place && converted) << input;
        EXPECT_EQ(in_place.value().to_json_text(), converted.value().to_json_text()) << input;
        ResolvedPos at = ResolvedPos::resolve(in_place.value(), 1).value();
        auto open_in_place = parser.parse_with_context("<p>z</p>" + input, at);
        auto open_converted = parser.parse_with_context("<p onclick=\"x()\">z</p>" + input, at);
        ASSERT_TRUE(open_in_place && open_converted) << input;
        ASSERT_TRUE(open_in_place.value().to_json() && open_converted.value().to_json()) << input;
        EXPECT_EQ(open_in_place.value().to_json()->dump(), open_converted.value().to_json()->dump()) << input;
    }
}

std::string html_element_dump(const DomElement& element) {
    std::string out = "<" + element.tag();
    for (const auto& [name, value] : element.attributes()) out += " " + name + "=" + value;
    out += ">";
    for (const DomNode& child : element.children()) {
        if (const DomElement* inner = child.as_element()) out += html_element_dump(*inner);
        else if (child.kind() == DomNode::Kind::Text) out += child.text();
        else out += "<!>";
    }
    return out + "</>";
}

// A rule's hook is given the element as the conversion makes it, deep elements cut at the same depth.
TEST(RichFormatHtmlRules, HookSeesTheConvertedElement) {
    Schema schema = rich_format_schema();
    std::vector<ParseRule> rules = DomParser::schema_rules(schema);
    ParseRule seeing;
    seeing.tag = "section";
    seeing.node = "blockquote";
    seeing.priority = 100;
    std::vector<std::string> seen;
    rules.insert(rules.begin(), ParseRule::with_get_attrs(seeing, [&](const RuleInput& input) -> std::optional<Attrs> {
        seen.push_back(html_element_dump(*input.element()));
        return Attrs();
    }));
    DomParser parser = DomParser::new_(schema, rules);
    std::string input = "<section Data-A=\"1\" b><b class=\"x\">t</b> u<!-- c --><ul><li>i</li></ul>";
    for (int i = 0; i < 300; ++i) input += "<span>";
    input += "deep</section>";
    auto body = parser.read_html(input).value();
    ASSERT_TRUE(parser.parse(input));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], html_element_dump(*body.children()[0].as_element()));
    EXPECT_EQ(seen[0].rfind("<section data-a=1 b=><b class=x>t</> u<!><ul><li>i</></><span><span>", 0), 0u) << seen[0];
    // The elements past the depth bound are gone, their text kept in the deepest one left.
    EXPECT_NE(seen[0].find("<span>deep</>"), std::string::npos) << seen[0];
}

// What mending changes may come after much of the tree was read in place: the tree is read again,
// mended, giving what its mended form gives, and a rule's hook runs once per element, seeing it mended.
TEST(RichFormatHtmlRules, MendingFoundLateReadsAgainAndHooksRunOnce) {
    Schema schema = rich_format_schema();
    std::vector<ParseRule> rules = DomParser::schema_rules(schema);
    ParseRule seeing;
    seeing.tag = "section";
    seeing.node = "blockquote";
    seeing.priority = 100;
    std::vector<std::string> seen;
    rules.insert(rules.begin(), ParseRule::with_get_attrs(seeing, [&](const RuleInput& input) -> std::optional<Attrs> {
        seen.push_back(html_element_dump(*input.element()));
        return Attrs();
    }));
    DomParser parser = DomParser::new_(schema, rules);
    const std::string head = "<section title=\"t\"><p>a <b>b</b></p></section><ul><li><p>c</p></li></ul>";
    struct Row {
        const char* late;
        const char* mended;
        size_t sections;
    } rows[] = {
        {"<p>y</p><p onclick=\"x()\">z</p>", "<p>y</p><p>z</p>", 1},
        {"<ul><li><p>i</p></li><ul><li><p>j</p></li></ul></ul>", "<ul><li><p>i</p><ul><li><p>j</p></li></ul></li></ul>", 1},
        {"<section><p ONCLICK=\"x()\">s</p></section>", "<section><p>s</p></section>", 2},
        {"<section><object onload=\"x()\"></object><p>s</p></section>", "<section><object></object><p>s</p></section>", 2},
    };
    for (const Row& row : rows) {
        seen.clear();
        auto late = parser.parse(head + row.late);
        std::vector<std::string> late_seen = seen;
        seen.clear();
        auto mended = parser.parse(head + row.mended);
        ASSERT_TRUE(late && mended) << row.late;
        EXPECT_EQ(late.value().to_json_text(), mended.value().to_json_text()) << row.late;
        EXPECT_EQ(late_seen.size(), row.sections) << row.late;
        EXPECT_EQ(late_seen, seen) << row.late;
        ResolvedPos at = ResolvedPos::resolve(late.value(), 1).value();
        auto open_late = parser.parse_with_context(head + row.late, at);
        auto open_mended = parser.parse_with_context(head + row.mended, at);
        ASSERT_TRUE(open_late && open_mended) << row.late;
        ASSERT_TRUE(open_late.value().to_json() && open_mended.value().to_json()) << row.late;
        EXPECT_EQ(open_late.value().to_json()->dump(), open_mended.value().to_json()->dump()) << row.late;
    }
}

TEST(RichFormatHtmlRules, ContextExpressions) {
    Schema schema = html_schema(
        R"([["doc", {"content": "block+"}],
            ["paragraph", {"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}]}],
            ["quote", {"content": "block+", "group": "block", "parseDOM": [{"tag": "blockquote"}]}],
            ["note", {"content": "block+", "group": "block", "parseDOM": [{"tag": "aside"}]}],
            ["text", {"group": "inline"}]])",
        R"([["a", {"parseDOM": [{"tag": "b", "context": "paragraph/", "consuming": false}]}],
            ["b", {"parseDOM": [{"tag": "b", "context": "quote//paragraph", "consuming": false}]}],
            ["c", {"parseDOM": [{"tag": "b", "context": "note/paragraph | quote/paragraph", "consuming": false}]}]])");
    auto form = [&](const char* input) { return html_doc_form(schema, input); };
    EXPECT_EQ(form("<p><b>x</b></p>"), R"(doc(paragraph(a("x"))))");
    EXPECT_EQ(form("<blockquote><aside><p><b>x</b></p></aside></blockquote>"),
              R"(doc(quote(note(paragraph(a(b(c("x"))))))))");
    EXPECT_EQ(form("<blockquote><p><b>x</b></p></blockquote>"), R"(doc(quote(paragraph(a(b(c("x")))))))");
    EXPECT_EQ(form("<aside><p><b>x</b></p></aside>"), R"(doc(note(paragraph(a(c("x"))))))");
}

TEST(RichFormatHtmlRules, EmptyTextFillsTheTopNode) {
    EXPECT_EQ(html_form(""), "doc(paragraph)");
}

// The parser a schema keeps in its cache holds no handle to the schema: a document read with it
// keeps the schema alive, and the schema goes with the last document and parser.
TEST(RichFormatHtmlRules, TheKeptParserLetsItsSchemaGo) {
    std::weak_ptr<const SchemaInner> watched;
    std::optional<Node> doc;
    {
        Schema schema = rich_format_schema_from(rich_format_schema_json(true));
        watched = schema.handle();
        DomParser parser = DomParser::from_schema(schema);
        auto read = parser.parse(R"(<h2 data-level="2">T</h2><p style="text-align: center"><b>x</b> <a href="https://k.example">y</a></p>)"
                                 R"(<ul><li><p>i</p></li></ul><table><tr><td><p>c</p></td></tr></table>)");
        ASSERT_TRUE(read) << read.error().text();
        doc = std::move(read.value());
        // The writer's specs and the table roles are kept in the same cache.
        EXPECT_NE(html_out::DomSerializer::serialize_fragment(doc->content()).find("<table>"), std::string::npos);
        EXPECT_TRUE(kiv_base::rich_editor::tables::table_node_types(schema));
        EXPECT_EQ(DomParser::from_schema(schema).tags().size(), parser.tags().size());
    }
    EXPECT_FALSE(watched.expired());  // the document holds it
    EXPECT_EQ(doc->type().name(), "doc");
    doc.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(RichFormatHtmlMends, EventAttributesAreDroppedAtConversion) {
    auto body = DomParser::from_schema(rich_format_schema())
                    .read_html(R"~(<p onclick="x()" ONLOAD="y" title="t" one="1">a</p>)~")
                    .value();
    const DomElement* p = body.children()[0].as_element();
    std::vector<std::string> names;
    for (const auto& [name, value] : p->attributes()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"title"}));
}

TEST(RichFormatHtmlMends, ScriptAddressesAreNotTaken) {
    struct Row {
        const char* input;
        const char* form;
    } rows[] = {
        {R"~(<p><a href="javascript:alert(1)">t</a></p>)~", R"~(doc(paragraph("t")))~"},
        {R"~(<p><a href=" JaVa&#10;Script:alert(1)">t</a></p>)~", R"~(doc(paragraph("t")))~"},
        {R"(<p><a href="vbscript:x">t</a></p>)", R"(doc(paragraph("t")))"},
        {R"(<p><a href="data:text/html,<script>x</script>">t</a></p>)", R"(doc(paragraph("t")))"},
        {R"(<p><a href="https://example.com/javascript:">t</a></p>)", R"(doc(paragraph(link("t"))))"},
        {R"(<p>a<img src="javascript:x">b</p>)", R"(doc(paragraph("ab")))"},
        {R"(<p>a<img src="data:image/png;base64,AA==">b</p>)", R"(doc(paragraph("a", image, "b")))"},
    };
    for (const Row& row : rows) EXPECT_EQ(html_form(row.input), row.form) << row.input;
}

TEST(RichFormatHtmlBounds, OverSixteenMegabytesIsAClearError) {
    std::string big(kHtmlMaxBytes + 1, 'a');
    auto parser = DomParser::from_schema(rich_format_schema());
    auto doc = parser.parse(big);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().kind, FormatError::Kind::HtmlTooLarge);
    EXPECT_EQ(doc.error().text(), "HTML too large: 16777217 bytes, at most 16777216 are read");
    Node small = rich_format_build().doc({rich_format_build().p("x")});
    auto slice = parser.parse_with_context(big, ResolvedPos::resolve(small, 1).value());
    ASSERT_FALSE(slice.ok());
    EXPECT_EQ(slice.error().kind, FormatError::Kind::HtmlTooLarge);
    // Exactly the bound is read.
    std::string edge = "<p>" + std::string(kHtmlMaxBytes - 7, 'b') + "</p>";
    EXPECT_TRUE(parser.parse(edge).ok());
}

TEST(RichFormatHtmlBounds, HostileNestingAndAttributes) {
    auto parser = DomParser::from_schema(rich_format_schema());
    auto repeat = [](std::string_view unit, size_t n) {
        std::string out;
        out.reserve(unit.size() * n);
        for (size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    // Nesting far past the bounds reads into a valid document: the elements of the first 256 levels
    // stay, deeper ones are left out but not their text, which is all there, in order.
    struct Row {
        const char* unit;
        size_t a_per_unit;
    } rows[] = {{"<div>a", 1}, {"<blockquote>a", 1}, {"<span>a<b>a", 2}, {"<ul><li>a", 1}};
    for (const Row& row : rows) {
        for (size_t levels : {10'000u, 100'000u}) {
            auto doc = parser.parse(repeat(row.unit, levels) + "deep");
            ASSERT_TRUE(doc.ok()) << row.unit;
            EXPECT_TRUE(doc.value().check().ok()) << row.unit;
            std::string text = doc.value().text_content();
            EXPECT_EQ(text, std::string(row.a_per_unit * levels, 'a') + "deep") << row.unit;
        }
    }
    // One element with 100,000 attributes, and a 1 MB attribute value.
    std::string many = "<p";
    for (int i = 0; i < 100'000; ++i) many += " a" + std::to_string(i) + "=\"v\"";
    many += ">x</p>";
    EXPECT_EQ(parser.parse(many).value().text_form(), R"(doc(paragraph("x")))");
    std::string value = "<p><a href=\"https://e/" + std::string(1 << 20, 'v') + "\">y</a></p>";
    auto linked = parser.parse(value).value();
    EXPECT_EQ(linked.child(0).child(0).marks()[0].attrs().get("href")->get_ref<const std::string&>().size(),
              (1u << 20) + 10);
}

}  // namespace
