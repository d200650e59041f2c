// Hostile sizes: deep JSON is refused before the reader descends, a million nodes are read, checked
// and written, and editing a wide document touches only the changed path.

#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

std::string rich_bounds_nested(size_t quotes) {
    std::string out = "{\"type\":\"doc\",\"content\":[";
    for (size_t i = 0; i < quotes; ++i) out += "{\"type\":\"blockquote\",\"content\":[";
    out += "{\"type\":\"paragraph\"}";
    for (size_t i = 0; i < quotes; ++i) out += "]}";
    return out + "]}";
}

// 100,000 paragraphs of ten nodes each (a paragraph and nine texts alternating plain and em).
Node rich_bounds_wide(size_t blocks) {
    const Schema& s = rich_schema();
    std::vector<Mark> em{s.mark("em", std::nullopt).value()};
    NodeType para = *s.node_type("paragraph");
    std::vector<Node> texts;
    for (int i = 0; i < 9; ++i) texts.push_back(s.text("word" + std::to_string(i), i % 2 ? em : std::vector<Mark>{}));
    Fragment inline_content = Fragment::from_joined(texts);
    std::vector<Node> paragraphs;
    paragraphs.reserve(blocks);
    for (size_t i = 0; i < blocks; ++i) paragraphs.push_back(Node::make(para, Attrs(), inline_content, {}));
    return Node::make(s.top_node_type(), Attrs(), Fragment::from_joined(std::move(paragraphs)), {});
}

}  // namespace

TEST(RichModelBounds, DeepJsonIsRefusedAndTheLimitItselfWorks) {
    const Schema& s = rich_schema();
    auto deep = Node::from_json(s, Json::parse(rich_bounds_nested(10000)));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().text(), "Node JSON nested deeper than 512 levels");
    EXPECT_EQ(deep.error().kind, SchemaError::Kind::JsonInput);
    // doc, 510 quotes and a paragraph: 512 levels read, check and write.
    auto at_limit = Node::from_json(s, Json::parse(rich_bounds_nested(510)));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().text();
    EXPECT_TRUE(at_limit.value().check().ok());
    EXPECT_TRUE(Node::from_json(s, at_limit.value().to_json()).value().eq(at_limit.value()));
    EXPECT_FALSE(Node::from_json(s, Json::parse(rich_bounds_nested(511))).ok());
}

TEST(RichModelBounds, AMillionNodesReadCheckedWritten) {
    Node d = rich_bounds_wide(100000);
    EXPECT_EQ(d.child_count(), 100000u);
    Json written = d.to_json();
    auto read = Node::from_json(rich_schema(), written);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value().check().ok());
    EXPECT_TRUE(read.value().eq(d));
    EXPECT_EQ(read.value().content_size(), d.content_size());
}

TEST(RichModelBounds, ReplacingOneCharacterInAWideDocumentSharesTheRest) {
    Node d = rich_bounds_wide(100000);
    size_t middle = d.content().offset_of(50000) + 3;
    Node x = rich_schema().text("x", {});
    Node out = d.replace(middle, middle + 1, Slice(Fragment::from(x), 0, 0)).value();
    EXPECT_EQ(out.content_size(), d.content_size());
    EXPECT_EQ(out.child(50000).text_form().substr(0, 25), "paragraph(\"woxd0\", em(\"wo");
    EXPECT_TRUE(out.child(49999).same(d.child(49999)));
    EXPECT_TRUE(out.child(50001).same(d.child(50001)));
    EXPECT_FALSE(out.eq(d));
    auto r = ResolvedPos::resolve(out, middle);
    EXPECT_EQ(r.value().index(0), 50000u);
}

}  // namespace rich_model_test
