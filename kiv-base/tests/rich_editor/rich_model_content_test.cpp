// Content expressions: tokens, grammar, automaton numbering, generatability, limits and matching.

#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

// doc; paragraph (block); heading (block); text (inline); image (inline, required attribute);
// hardBreak (inline).
struct RichContentTypes {
    std::vector<NodeTypeData> types;
    std::unordered_map<std::string, uint32_t> index;
    RichContentTypes() {
        auto add = [&](std::string name, std::string group, bool block, bool required = false) {
            NodeTypeData t;
            t.name = name;
            if (!group.empty()) t.groups = {group};
            t.is_text = name == "text";
            t.is_block = block;
            t.has_required_attrs = required;
            index[name] = static_cast<uint32_t>(types.size());
            types.push_back(std::move(t));
        };
        add("doc", "", true);
        add("paragraph", "block", true);
        add("heading", "block", true);
        add("text", "inline", false);
        add("image", "inline", false, true);
        add("hardBreak", "inline", false);
    }
};

// The states appended by compiling an expression, as "n: [end] type>next ...".
std::string rich_content_states(const std::string& expression) {
    static RichContentTypes t;
    std::vector<MatchState> states(1);
    states[0].valid_end = true;
    auto result = compile(expression, t.types, t.index, states);
    if (auto* message = std::get_if<std::string>(&result)) return "error: " + *message;
    std::string out = "start " + std::to_string(std::get<uint32_t>(result));
    for (size_t i = 1; i < states.size(); ++i) {
        out += "; " + std::to_string(i) + ":" + (states[i].valid_end ? " end" : "");
        for (auto [type, next] : states[i].edges) out += " " + t.types[type].name + ">" + std::to_string(next);
    }
    return out;
}

}  // namespace

TEST(RichModelContent, AutomatonNumberingTable) {
    struct RichContentCase {
        const char* expression;
        const char* states;
    };
    const RichContentCase cases[] = {
        {"paragraph+", "start 1; 1: paragraph>2; 2: end paragraph>2"},
        {"heading paragraph*", "start 1; 1: heading>2; 2: end paragraph>2"},
        {"(paragraph | heading)*", "start 1; 1: end paragraph>1 heading>1"},
        {"block+", "start 1; 1: paragraph>2 heading>2; 2: end paragraph>2 heading>2"},
        {"paragraph{2,4}", "start 1; 1: paragraph>2; 2: paragraph>3; 3: end paragraph>4; 4: end paragraph>5; 5: end"},
        {"paragraph{2,}", "start 1; 1: paragraph>2; 2: paragraph>3; 3: end paragraph>3"},
        {"heading block{0,1}", "start 1; 1: heading>2; 2: end paragraph>3 heading>3; 3: end"},
        {"heading? paragraph", "start 1; 1: heading>2 paragraph>3; 2: paragraph>3; 3: end"},
        {"(heading paragraph)+", "start 1; 1: heading>2; 2: paragraph>3; 3: end heading>4; 4: paragraph>3"},
        {"paragraph{0}", "start 1; 1: end"},
        {"", "start 0"},
        {" \t ", "start 0"},
        {"text*", "start 1; 1: end text>1"},
    };
    for (const auto& c : cases) EXPECT_EQ(rich_content_states(c.expression), c.states) << c.expression;
}

TEST(RichModelContent, ErrorsTable) {
    struct RichContentErrorCase {
        const char* expression;
        const char* message;
    };
    const RichContentErrorCase cases[] = {
        {"image", "Only non-generatable nodes (image) in a required position"},
        {"(text|image)+", "Only non-generatable nodes (text, image) in a required position"},
        {"text block", "Mixing inline and block content"},
        {"paragraph)", "Unexpected trailing text ')'"},
        {"paragraph |", "Unexpected token ''"},
        {"(", "Unexpected token ''"},
        {"()", "Unexpected token ')'"},
        {"*", "Unexpected token '*'"},
        {"(paragraph", "Missing closing paren"},
        {"paragraph{2", "Unclosed braced range"},
        {"paragraph{2,3,4}", "Unclosed braced range"},
        {"paragraph{3,2}", "Range maximum below its minimum (3, 2)"},
        {"paragraph{2x}", "Expected number, got '2x'"},
        {"paragraph{", "Expected number, got ''"},
        {"paragraph{,2}", "Expected number, got ','"},
        {"paragraph{99999999999999999999999}", "Expected number, got '99999999999999999999999'"},
        {"a-b", "No node type or group 'a' found"},
        // Limits of the language.
        {"paragraph{1000000000}", "Content expression needs more than 10000 automaton nodes"},
        {"(paragraph|heading)*paragraph(paragraph|heading){30}",
         "Content expression needs more than 10000 match states"},
    };
    for (const auto& c : cases) EXPECT_EQ(rich_content_states(c.expression), std::string("error: ") + c.message)
        << c.expression;
    std::string nested = std::string(10000, '(') + "paragraph" + std::string(10000, ')');
    EXPECT_EQ(rich_content_states(nested), "error: Content expression nested deeper than 64 levels");
    std::string stars = "paragraph" + std::string(10000, '*');
    EXPECT_EQ(rich_content_states(stars), "error: Content expression nested deeper than 64 levels");
    std::string huge;
    while (huge.size() < 1000000) huge += "paragraph ";
    EXPECT_EQ(rich_content_states(huge), "error: Content expression longer than 65536 bytes");
    // Unicode words: letters and numbers of any script are one token.
    EXPECT_EQ(rich_content_states("παράγραφος"), "error: No node type or group 'παράγραφος' found");
}

TEST(RichModelContent, NameHidesGroupAndSchemaError) {
    SchemaSpec spec;
    NodeSpec d;
    d.content = "block+";
    spec.nodes.emplace_back("doc", d);
    NodeSpec block;
    block.content = "text*";
    block.group = "block";
    spec.nodes.emplace_back("block", block);
    spec.nodes.emplace_back("paragraph", block);
    spec.nodes.emplace_back("text", NodeSpec{});
    Schema s = Schema::create(spec).value();
    const MatchState& start = s.inner().match_states[s.top_node_type().data().content_match];
    ASSERT_EQ(start.edges.size(), 1u);
    EXPECT_EQ(s.inner().nodes[start.edges[0].first].name, "block");
}

TEST(RichModelContent, MatchingFillingWrapping) {
    const Schema& s = rich_schema();
    ContentMatch doc_start = s.top_node_type().content_match();
    NodeType para = *s.node_type("paragraph");
    NodeType text = s.text_node_type();
    auto wrap_para = doc_start.find_wrapping(para);
    ASSERT_TRUE(wrap_para);
    EXPECT_TRUE(wrap_para->empty());
    auto wrap_text = doc_start.find_wrapping(text);
    ASSERT_TRUE(wrap_text);
    ASSERT_EQ(wrap_text->size(), 1u);
    EXPECT_EQ((*wrap_text)[0].name(), "paragraph");
    EXPECT_FALSE(doc_start.find_wrapping(s.top_node_type()));
    auto wrap_item = doc_start.find_wrapping(*s.node_type("list_item"));
    ASSERT_TRUE(wrap_item);
    EXPECT_EQ((*wrap_item)[0].name(), "bullet_list");

    auto fill = doc_start.fill_before(Fragment(), true, 0);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->text(), "<paragraph>");
    Fragment one = Fragment::from(p({"x"}).nodes);
    EXPECT_EQ(doc_start.fill_before(one, true, 0)->text(), "<>");
    EXPECT_FALSE(doc_start.match_fragment(Fragment(), 0, 0)->valid_end());
    EXPECT_TRUE(doc_start.match_fragment(one)->valid_end());
    EXPECT_EQ(doc_start.default_type()->name(), "paragraph");
    Schema other = Schema::create(rich_test_spec()).value();
    EXPECT_FALSE(doc_start.match_type(*other.node_type("paragraph")));
    EXPECT_FALSE(doc_start.compatible(other.top_node_type().content_match()));

    // 'heading paragraph*' filled to the end gives one heading made by create_and_fill.
    SchemaSpec spec = rich_test_spec();
    spec.nodes[0].second.content = "heading paragraph*";
    Schema hs = Schema::create(spec).value();
    EXPECT_EQ(hs.top_node_type().content_match().fill_before(Fragment(), true, 0)->text(), "<heading>");
}

TEST(RichModelContent, ManyTypesInOneGroupMatchQuickly) {
    SchemaSpec spec;
    NodeSpec d;
    d.content = "block+";
    spec.nodes.emplace_back("doc", d);
    NodeSpec block;
    block.group = "block";
    for (int i = 0; i < 10000; ++i) spec.nodes.emplace_back("b" + std::to_string(i), block);
    spec.nodes.emplace_back("text", NodeSpec{});
    Schema s = Schema::create(spec).value();
    std::vector<Node> children;
    for (int i = 0; i < 10000; ++i)
        children.push_back(s.node("b" + std::to_string(9999 - i), std::nullopt, Fragment(), {}).value());
    Node docnode = s.node("doc", std::nullopt, Fragment::from(children), {}).value();
    EXPECT_TRUE(docnode.check().ok());
}

}  // namespace rich_model_test
