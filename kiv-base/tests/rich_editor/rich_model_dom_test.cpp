// The element tree of HTML reading: styles, classes, selectors, the first matching descendant, trees
// from the HTML parser with their depth cut, and parse rules.

#include "kiv-base/rich_editor/model/dom.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

DomElement rich_dom_el(std::string_view tag, std::vector<DomElement::Attribute> attrs,
                       std::vector<DomNode> children = {}) {
    return DomElement(tag, std::move(attrs), std::move(children));
}

std::string rich_dom_styles(const DomElement& e) {
    std::string out;
    for (const auto& [name, value] : e.styles()) out += name + "=" + value + ";";
    return out;
}

// The depth of the deepest element below a list (1 for a list holding one element).
size_t rich_dom_depth(const std::vector<DomNode>& nodes) {
    size_t deepest = 0;
    for (const DomNode& n : nodes)
        if (const DomElement* e = n.as_element()) deepest = std::max(deepest, 1 + rich_dom_depth(e->children()));
    return deepest;
}

}  // namespace

TEST(RichModelDom, TagsAndAttributes) {
    DomElement e = rich_dom_el("DIV", {{"Data-X", "1"}, {"data-x", "2"}, {"ID", "a"}});
    EXPECT_EQ(e.tag(), "div");
    EXPECT_EQ(e.attributes()[0].first, "Data-X");
    EXPECT_EQ(*e.attribute("DATA-x"), "1");
    EXPECT_TRUE(e.matches("[DATA-X]"));
    EXPECT_TRUE(e.matches("[data-x=1]"));
    EXPECT_FALSE(e.matches("[data-x=2]"));  // only the first attribute of a name counts
    EXPECT_TRUE(e.matches("DIV#a"));
}

TEST(RichModelDom, StylesTable) {
    struct RichDomStyleCase {
        const char* style;
        const char* map;
    } cases[] = {
        {"Color : Red ; font-weight:bold !important;; margin", "color=Red;font-weight=bold;"},
        {"color:", ""},
        {":red", ""},
        {"color:red; color:blue", "color=blue;"},
        {"color: red !IMPORTANT", "color=red !IMPORTANT;"},
        {"color:!important", ""},
        {"color: a!important", "color=a;"},
        {"\u00a0 COLOR\u00a0: x:y \u3000", "color=x:y;"},
        {"", ""},
    };
    for (const RichDomStyleCase& c : cases)
        EXPECT_EQ(rich_dom_styles(rich_dom_el("p", {{"STYLE", c.style}})), c.map) << c.style;
    DomElement e = rich_dom_el("p", {{"style", "Font-Size: 12PX"}, {"style", "color: red"}});
    EXPECT_EQ(e.style("FONT-SIZE"), "12PX");
    EXPECT_EQ(e.style("color"), std::nullopt);
    EXPECT_TRUE(rich_dom_el("p", {}).styles().empty());
}

TEST(RichModelDom, ClassesTable) {
    DomElement e = rich_dom_el("p", {{"Class", "a  b\tc\vd"}, {"class", "z"}});
    const std::pair<const char*, bool> cases[] = {{"a", true},  {"b", true},  {"c\vd", true}, {"c", false},
                                                  {"A", false}, {"z", false}, {"", false}};
    for (const auto& [name, has] : cases) EXPECT_EQ(e.has_class(name), has) << name;
    EXPECT_FALSE(rich_dom_el("p", {}).has_class("a"));
}

TEST(RichModelDom, SelectorTable) {
    DomElement p = rich_dom_el("p", {});
    DomElement div = rich_dom_el("div", {{"class", "note wide"}, {"id", "x"}, {"id", "y"}});
    DomElement a = rich_dom_el("a", {{"href", "x"}, {"data-type", "mention"}});
    DomElement td = rich_dom_el("td", {});
    struct RichDomSelectorCase {
        const DomElement* element;
        const char* selector;
        bool matches;
    } cases[] = {
        {&p, "p", true},
        {&p, "P", true},
        {&p, "*", true},
        {&p, "  , p ,", true},
        {&p, "", false},
        {&p, " , ", false},
        {&div, "div.note", true},
        {&div, ".wide.note", true},
        {&div, "div.other", false},
        {&div, "#x", true},
        {&div, "#y", false},
        {&div, "div#x.note", true},
        {&a, "a[href]", true},
        {&a, "a[HREF]", true},
        {&a, "span[data-type=\"mention\"]", false},
        {&a, "a[data-type=\"mention\"]", true},
        {&a, "a[href=x]", true},
        {&a, "a[ href = \"x\" ]", true},
        {&a, "a[href='x']", true},
        {&a, "a[href=\"'x'\"]", true},
        {&a, "a[href=X]", false},
        {&a, "a[href", false},
        {&a, "[href^=x]", false},
        {&td, "td, th", true},
        {&td, "th,td", true},
        {&p, "div p", false},
        {&p, "ul > li", false},
        {&p, "p:first-child", false},
        {&p, "p ", true},
    };
    for (const RichDomSelectorCase& c : cases)
        EXPECT_EQ(c.element->matches(c.selector), c.matches) << c.element->tag() << " / " << c.selector;
}

TEST(RichModelDom, QuerySelectorWalksDescendantsInOrder) {
    std::vector<DomNode> inner;
    inner.push_back(DomNode::text("t"));
    inner.push_back(DomNode::element(rich_dom_el("span", {{"class", "hit"}, {"id", "deep"}})));
    std::vector<DomNode> children;
    children.push_back(DomNode::comment());
    children.push_back(DomNode::element(rich_dom_el("em", {}, std::move(inner))));
    children.push_back(DomNode::element(rich_dom_el("b", {{"class", "hit"}, {"id", "late"}})));
    DomElement root = rich_dom_el("div", {{"class", "hit"}}, std::move(children));
    const DomElement* found = root.query_selector(".hit");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found->attribute("id"), "deep");
    EXPECT_EQ(root.query_selector("i"), nullptr);
    EXPECT_EQ(rich_dom_el("p", {{"class", "hit"}}).query_selector(".hit"), nullptr);
}

TEST(RichModelDom, TreesFromHtml) {
    auto nodes = dom_from_html("<!DOCTYPE html>x<!-- c --><P Class=\"k\" DATA-A=1 b='2'>y<Br>z</P>");
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].kind(), DomNode::Kind::Text);
    EXPECT_EQ(nodes[0].text(), "x");
    EXPECT_EQ(nodes[1].kind(), DomNode::Kind::Comment);
    const DomElement* p = nodes[2].as_element();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tag(), "p");
    ASSERT_EQ(p->attributes().size(), 3u);
    EXPECT_EQ(p->attributes()[1], (DomElement::Attribute{"data-a", "1"}));
    EXPECT_EQ(p->attributes()[2], (DomElement::Attribute{"b", "2"}));
    ASSERT_EQ(p->children().size(), 3u);
    EXPECT_EQ(p->children()[1].as_element()->tag(), "br");
    EXPECT_EQ(nodes[2].as_element()->query_selector("br")->tag(), "br");
    EXPECT_TRUE(dom_from_html("").empty());
}

TEST(RichModelDom, DeepHtmlIsCutAtTheBound) {
    std::string html;
    for (int i = 0; i < 300; ++i) html += "<div>";
    html += "x";
    auto nodes = dom_from_html(html);
    // Depths count from 0 for the body's children: the element at depth 256 remains and holds the
    // text below it, the elements between gone.
    EXPECT_EQ(rich_dom_depth(nodes), kDomTreeMaxDepth + 1);
    const DomElement* e = nodes[0].as_element();
    for (size_t d = 0; d < kDomTreeMaxDepth; ++d) e = e->children()[0].as_element();
    ASSERT_EQ(e->children().size(), 1u);
    EXPECT_EQ(e->children()[0].kind(), DomNode::Kind::Text);
    EXPECT_EQ(e->children()[0].text(), "x");

    // Below the bound, every text is kept in order, a line break as a line feed and a script's text
    // left out: 200 levels of a div and a span each, the element at depth 256 the 129th div.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<div>a<span>";
    deep += "b<br><script>no</script>c";
    for (int i = 0; i < 200; ++i) deep += "</span>d</div>";
    const auto deep_nodes = dom_from_html(deep);
    const DomElement* cut = deep_nodes[0].as_element();
    for (size_t d = 0; d < kDomTreeMaxDepth; ++d) cut = cut->children()[d % 2 == 0 ? 1 : 0].as_element();
    ASSERT_EQ(cut->tag(), "div");
    ASSERT_EQ(cut->children().size(), 1u);
    EXPECT_EQ(cut->children()[0].text(), std::string(72, 'a') + "b\nc" + std::string(72, 'd'));

    std::string hostile;
    for (int i = 0; i < 10000; ++i) hostile += "<span style='a:b' class=c>";
    EXPECT_EQ(rich_dom_depth(dom_from_html(hostile)), kDomTreeMaxDepth + 1);
}

TEST(RichModelDom, ParseRulesAndClearMarks) {
    ParseRule rule;
    rule.tag = "img[src]";
    ParseRule hooked = ParseRule::with_get_attrs(rule, [](const RuleInput& input) -> std::optional<Attrs> {
        if (!input.element()) return std::nullopt;
        Attrs a;
        a.set("src", Json(*input.element()->attribute("src")));
        return a;
    });
    EXPECT_EQ(rule.get_attrs, nullptr);
    ParseRule copy = hooked.clone();
    EXPECT_EQ(copy.get_attrs, hooked.get_attrs);
    copy.tag = "other";
    EXPECT_EQ(*hooked.tag, "img[src]");
    DomElement img = rich_dom_el("img", {{"src", "a.png"}});
    auto got = (*copy.get_attrs)(RuleInput(img));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get("src")->get<std::string>(), "a.png");
    EXPECT_FALSE((*copy.get_attrs)(RuleInput(std::string("bold"))));
    EXPECT_EQ(*RuleInput(std::string("bold")).style(), "bold");

    ClearMark clear = ClearMark::named("em");
    EXPECT_TRUE(clear(rich_schema().mark("em", std::nullopt).value()));
    EXPECT_FALSE(clear(rich_schema().mark("strong", std::nullopt).value()));
    ClearMark shared = clear;
    EXPECT_TRUE(shared.same(clear));

    auto headings = starter_heading_rules();
    ASSERT_EQ(headings.size(), 6u);
    for (int level = 1; level <= 6; ++level) {
        const ParseRule& r = headings[size_t(level - 1)];
        EXPECT_EQ(*r.tag, "h" + std::to_string(level));
        ASSERT_TRUE(r.attrs);
        EXPECT_EQ(r.attrs->size(), 1u);
        EXPECT_EQ(r.attrs->get("level")->get<int>(), level);
        EXPECT_FALSE(r.node || r.mark || r.priority || r.style || r.ignore || r.skip);
    }
}

}  // namespace rich_model_test
