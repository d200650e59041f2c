// Schema construction, types, attributes and marks sets of the rich-text document model.

#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

NodeSpec rich_schema_node(std::optional<std::string> content, std::optional<std::string> group = std::nullopt) {
    NodeSpec s;
    s.content = std::move(content);
    s.group = std::move(group);
    return s;
}

std::string rich_schema_failure(SchemaSpec spec) {
    auto built = Schema::create(std::move(spec));
    return built ? std::string("ok") : built.error().text();
}

SchemaSpec rich_schema_minimal() {
    SchemaSpec spec;
    spec.nodes.emplace_back("doc", rich_schema_node("paragraph+"));
    spec.nodes.emplace_back("paragraph", rich_schema_node("text*"));
    spec.nodes.emplace_back("text", rich_schema_node(std::nullopt));
    return spec;
}

}  // namespace

TEST(RichModelSchema, DefinitionErrorsTable) {
    struct RichSchemaFailCase {
        const char* what;
        SchemaSpec spec;
        std::string message;
    };
    std::vector<RichSchemaFailCase> cases;
    cases.push_back({"no nodes", SchemaSpec{}, "Schema is missing its top node type ('doc')"});
    {
        SchemaSpec s;
        s.nodes.emplace_back("doc", rich_schema_node(std::nullopt));
        cases.push_back({"no text", s, "Every schema needs a 'text' type"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        s.nodes.emplace_back("paragraph", rich_schema_node(std::nullopt));
        cases.push_back({"twice", s, "Node type paragraph is defined twice"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        s.marks.emplace_back("paragraph", MarkSpec{});
        s.marks.emplace_back("paragraph", MarkSpec{});
        cases.push_back({"node and mark", s, "paragraph can not be both a node and a mark"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        s.marks.emplace_back("em", MarkSpec{});
        s.marks.emplace_back("em", MarkSpec{});
        cases.push_back({"mark twice", s, "Mark type em is defined twice"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        s.top_node = "page";
        cases.push_back({"named top", s, "Schema is missing its top node type ('page')"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        s.nodes[2].second.attrs.emplace_back("x", rich_attr(Json(1)));
        cases.push_back({"text attrs", s, "The text node type should not have attributes"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        NodeSpec b = rich_schema_node("text*");
        b.inline_ = true;
        b.linebreak_replacement = true;
        s.nodes.emplace_back("br", b);
        cases.push_back({"linebreak with content", s, "Linebreak replacement nodes must be inline leaf nodes"});
        NodeSpec ok = rich_schema_node("  ");
        ok.inline_ = true;
        ok.linebreak_replacement = true;
        SchemaSpec two = rich_schema_minimal();
        two.nodes.emplace_back("br1", ok);
        two.nodes.emplace_back("br2", b);
        cases.push_back({"two linebreaks", two, "Multiple linebreak nodes defined"});
        SchemaSpec one = rich_schema_minimal();
        one.nodes.emplace_back("br1", ok);
        cases.push_back({"blank linebreak", one, "ok"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        s.nodes[1].second.marks = "bold";
        cases.push_back({"unknown mark without marks", s, "Unknown mark type: 'bold'"});
    }
    {
        SchemaSpec s = rich_schema_minimal();
        s.nodes[0].second.content = "paragraph{3,2}";
        cases.push_back({"content", s, "Range maximum below its minimum (3, 2) (in content expression of doc)"});
    }
    for (auto& c : cases) EXPECT_EQ(rich_schema_failure(c.spec), c.message) << c.what;
}

TEST(RichModelSchema, TypesAndDerivedProperties) {
    const Schema& s = rich_schema();
    NodeType para = *s.node_type("paragraph");
    NodeType quote = *s.node_type("blockquote");
    NodeType rule = *s.node_type("horizontal_rule");
    NodeType code = *s.node_type("code_block");
    EXPECT_TRUE(para.is_textblock());
    EXPECT_FALSE(quote.is_textblock());
    EXPECT_TRUE(rule.is_leaf());
    EXPECT_TRUE(rule.is_atom());
    EXPECT_EQ(code.whitespace(), "pre");
    EXPECT_EQ(para.whitespace(), "normal");
    EXPECT_TRUE(s.text_node_type().is_inline());
    EXPECT_EQ(s.top_node_type().name(), "doc");
    EXPECT_EQ(s.spec().top_node, "doc");
    // Mark sets: a textblock allows every mark, block content none, an empty marks expression none.
    Mark em = s.mark("em", std::nullopt).value();
    EXPECT_TRUE(para.allows_marks({em}));
    EXPECT_FALSE(quote.allows_marks({em}));
    EXPECT_FALSE(code.allows_marks({em}));
    EXPECT_TRUE(code.allows_marks({}));
    // The same expression text shares one start state.
    EXPECT_EQ(quote.data().content_match, s.top_node_type().data().content_match);
    EXPECT_EQ(s.node("nope", std::nullopt, Fragment(), {}).error().text(), "Unknown node or mark type nope");
    EXPECT_EQ(NodeType(s.text_node_type()).create(std::nullopt, Fragment(), {}).error().text(),
              "NodeType::create can't construct text nodes");
    EXPECT_EQ(s.text("", {}).node_size(), 0u);
    EXPECT_EQ(s.mark_type("em")->text(), "MarkType(em)");
}

TEST(RichModelSchema, ExclusionsAndGroups) {
    SchemaSpec spec = rich_schema_minimal();
    MarkSpec plain;
    MarkSpec open;
    open.excludes = "";
    MarkSpec all;
    all.excludes = "_";
    MarkSpec twice;
    twice.excludes = "bold bold";
    MarkSpec fonty;
    fonty.group = "font";
    MarkSpec by_group;
    by_group.excludes = "font";
    spec.marks.emplace_back("bold", plain);
    spec.marks.emplace_back("comment", open);
    spec.marks.emplace_back("code", all);
    spec.marks.emplace_back("twice", twice);
    spec.marks.emplace_back("f1", fonty);
    spec.marks.emplace_back("f2", fonty);
    spec.marks.emplace_back("g", by_group);
    Schema s = Schema::create(spec).value();
    EXPECT_EQ(s.inner().marks[0].excluded, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(s.inner().marks[1].excluded.empty());
    EXPECT_EQ(s.inner().marks[2].excluded.size(), 7u);
    EXPECT_EQ(s.inner().marks[3].excluded, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(s.inner().marks[6].excluded, (std::vector<uint32_t>{4, 5}));
    Attrs one, two;
    one.set("id", Json(1));
    two.set("id", Json(2));
    // Without attributes declared, two comments still coexist because comment excludes nothing.
    Mark c = s.mark("comment", std::nullopt).value();
    Mark b = s.mark("bold", std::nullopt).value();
    EXPECT_EQ(c.add_to_set({c}).size(), 1u);
    EXPECT_EQ(b.add_to_set({c}).size(), 2u);
    EXPECT_EQ(b.add_to_set({c})[0], b);
    Mark code = s.mark("code", std::nullopt).value();
    EXPECT_EQ(code.add_to_set({b, c}), (std::vector<Mark>{code}));
}

TEST(RichModelSchema, AttributesComputeCheckSplit) {
    AttrSpecs declared;
    declared.emplace_back("level", rich_attr(Json(1)));
    Attrs given;
    given.set("level", Json(2));
    given.set("x", Json(1));
    Attrs computed = compute_attrs(declared, given).value();
    EXPECT_EQ(computed.size(), 1u);
    EXPECT_EQ(*computed.get("level"), Json(2));
    EXPECT_EQ(check_attrs(declared, given, "node", "heading").error().text(),
              "Unsupported attribute x for node of type heading");

    AttrSpecs none;
    Attrs two;
    two.set("zeta", Json(1));
    two.set("alpha", Json(1));
    EXPECT_EQ(check_attrs(none, two, "mark", "em").error().text(), "Unsupported attribute alpha for mark of type em");

    AttrSpecs validated;
    AttrSpec title = rich_attr(Json(nullptr));
    title.validate = AttrType::String;
    validated.emplace_back("title", title);
    Attrs null_title;
    null_title.set("title", Json(nullptr));
    EXPECT_TRUE(check_attrs(validated, null_title, "node", "image").ok());
    Attrs five;
    five.set("title", Json(5));
    EXPECT_EQ(check_attrs(validated, five, "node", "image").error().text(),
              "Invalid value for attribute title of node image: expected String, got 5");
    EXPECT_EQ(check_attrs(validated, Attrs(), "node", "image").error().text(),
              "No value supplied for attribute title of node image");
    AttrSpecs required;
    required.emplace_back("src", rich_attr());
    EXPECT_EQ(compute_attrs(required, std::nullopt).error().text(), "No value supplied for attribute src");

    // split_attrs keeps what keeps on split and defaults the rest; a required one not kept keeps all.
    SchemaSpec spec = rich_schema_minimal();
    NodeSpec heading = rich_schema_node("text*");
    heading.attrs.emplace_back("level", rich_attr(Json(1)));
    AttrSpec id = rich_attr(Json(nullptr));
    id.keep_on_split = false;
    heading.attrs.emplace_back("id", id);
    NodeSpec strict = heading;
    strict.attrs[1].second.default_value.reset();
    spec.nodes.emplace_back("heading", heading);
    spec.nodes.emplace_back("strict", strict);
    Schema s = Schema::create(spec).value();
    Attrs node_attrs;
    node_attrs.set("level", Json(3));
    node_attrs.set("id", Json("x"));
    Attrs split = s.node_type("heading")->split_attrs(node_attrs);
    EXPECT_EQ(*split.get("level"), Json(3));
    EXPECT_TRUE(split.get("id")->is_null());
    EXPECT_EQ(s.node_type("strict")->split_attrs(node_attrs), node_attrs);
}

TEST(RichModelSchema, CompatibleContentAndCache) {
    const Schema& s = rich_schema();
    EXPECT_TRUE(s.node_type("doc")->compatible_content(*s.node_type("blockquote")));
    EXPECT_FALSE(s.node_type("paragraph")->compatible_content(*s.node_type("blockquote")));
    Schema other = Schema::create(rich_test_spec()).value();
    EXPECT_FALSE(s.node_type("doc")->compatible_content(*other.node_type("doc")));
    EXPECT_FALSE(s == other);
    auto first = s.cached<int>("k", [] { return 1; });
    auto again = s.cached<int>("k", [] { return 2; });
    EXPECT_EQ(first.get(), again.get());
    auto text = s.cached<std::string>("k", [] { return std::string("x"); });
    EXPECT_EQ(*text, "x");
    EXPECT_EQ(*s.cached<int>("k", [] { return 3; }), 3);
}

TEST(RichModelSchema, CreateAndFill) {
    const Schema& s = rich_schema();
    auto filled = s.node_type("doc")->create_and_fill(std::nullopt, Fragment(), {});
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->text_form(), "doc(paragraph)");
    auto item = s.node_type("list_item")->create_and_fill(std::nullopt, Fragment(), {});
    EXPECT_EQ(item->text_form(), "list_item(paragraph)");
    EXPECT_FALSE(s.text_node_type().create_and_fill(std::nullopt, Fragment(), {}));
    EXPECT_FALSE(s.node_type("image")->create_and_fill(std::nullopt, Fragment(), {}));
    // A type whose required content needs itself gives none instead of recursing without end.
    SchemaSpec spec = rich_schema_minimal();
    spec.nodes.emplace_back("loop", rich_schema_node("loop"));
    spec.nodes.emplace_back("a", rich_schema_node("b"));
    spec.nodes.emplace_back("b", rich_schema_node("a"));
    Schema looping = Schema::create(spec).value();
    EXPECT_FALSE(looping.node_type("loop")->create_and_fill(std::nullopt, Fragment(), {}));
    EXPECT_FALSE(looping.node_type("a")->create_and_fill(std::nullopt, Fragment(), {}));
}

TEST(RichModelSchema, RebuildingFromItsSpecGivesAnEquivalentSchema) {
    const Schema& s = rich_schema();
    SchemaSpec spec = s.spec();
    EXPECT_EQ(spec.top_node, "doc");
    Schema again = Schema::create(std::move(spec)).value();
    EXPECT_FALSE(again == s);
    ASSERT_EQ(again.inner().nodes.size(), s.inner().nodes.size());
    for (size_t i = 0; i < s.inner().nodes.size(); ++i) {
        const NodeTypeData& a = s.inner().nodes[i];
        const NodeTypeData& b = again.inner().nodes[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.groups, b.groups);
        EXPECT_EQ(a.content_match, b.content_match);
        EXPECT_EQ(a.mark_set, b.mark_set);
        EXPECT_EQ(a.inline_content, b.inline_content);
    }
    for (size_t i = 0; i < s.inner().marks.size(); ++i)
        EXPECT_EQ(s.inner().marks[i].excluded, again.inner().marks[i].excluded);
    // A document of one schema does not fit the other.
    Node para = again.node("paragraph", std::nullopt, Fragment(), {}).value();
    EXPECT_FALSE(s.top_node_type().valid_content(Fragment::from(para)));
}

}  // namespace rich_model_test
