// Hostile sizes for the transforms: steps that would nest a document past the model's 512 levels
// fail, deep step JSON is refused, and a transform of 100,000 steps maps and reports its changed
// range correctly.

#include "kiv-base/tests/rich_editor/rich_transform_support.h"

#include <gtest/gtest.h>

namespace rich_transform_test {

namespace {

std::string tbounds_nested_slice(size_t quotes) {
    std::string out = R"({"stepType":"replace","from":0,"to":0,"slice":{"content":[)";
    for (size_t i = 0; i < quotes; ++i) out += R"({"type":"blockquote","content":[)";
    out += R"({"type":"paragraph"})";
    for (size_t i = 0; i < quotes; ++i) out += "]}";
    return out + "]}}";
}

}  // namespace

TEST(RichTransformBounds, WrappingStopsAtTheNestingLimit) {
    Transform tr(doc({p({"a"})}).node);
    NodeType quote = rt_type("blockquote");
    size_t wraps = 0;
    std::optional<StepError> stopped;
    for (size_t i = 0; i < 10000; ++i) {
        size_t end = tr.doc().content_size();
        auto f = ResolvedPos::resolve(tr.doc(), 0).value();
        auto t = ResolvedPos::resolve(tr.doc(), end).value();
        NodeRange range(f, t, 0);
        auto ok = tr.wrap(range, {Wrapper{quote, std::nullopt}});
        if (!ok) {
            stopped = ok.error();
            break;
        }
        ++wraps;
    }
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text(), "step failed: result nested deeper than 512 levels");
    // The document, its 509 quotes, the paragraph and its text: 512 levels, all readable again.
    EXPECT_EQ(wraps, 509u);
    EXPECT_TRUE(tr.doc().check().ok());
    auto read = Node::from_json(rich_schema(), tr.doc().to_json());
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_TRUE(read.value().eq(tr.doc()));
    // Undoing the deepest wrap works at the limit.
    StepBox inverse = tr.steps().back()->invert(tr.docs().back());
    EXPECT_TRUE(inverse->apply(tr.doc()).value().eq(tr.docs().back()));
}

TEST(RichTransformBounds, DeepSlicesAreRefused) {
    // 10,000 levels of slice JSON: refused by the reader before it descends.
    auto deep = step_from_json(rich_schema(), Json::parse(tbounds_nested_slice(10000)));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().text(), "invalid step JSON: Node JSON nested deeper than 512 levels");
    // A readable slice that would land too deep: the step fails and the document stays.
    Node nested = doc({p({"a"})}).node;
    for (int i = 0; i < 300; ++i)
        nested = rich_schema().node("doc", std::nullopt,
                                    Fragment::from(rich_schema().node("blockquote", std::nullopt, nested.content(), {}).value()),
                                    {}).value();
    auto slice_step = step_from_json(rich_schema(), Json::parse(tbounds_nested_slice(300)));
    ASSERT_TRUE(slice_step.ok());
    const ReplaceStep* base = slice_step.value()->as<ReplaceStep>();
    // Inside the 300 quotes, the 300-level slice would reach 602 levels.
    ReplaceStep inside(300, 300, base->slice());
    auto result = inside.apply(nested);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "step failed: result nested deeper than 512 levels");
    // At the top it fits.
    EXPECT_TRUE(ReplaceStep(0, 0, base->slice()).apply(nested).ok());
}

TEST(RichTransformBounds, HundredThousandSteps) {
    // A character typed into each of 100,000 empty paragraphs, one step each.
    NodeType para = rt_type("paragraph");
    std::vector<Node> empty(100000, para.create(std::nullopt, Fragment(), {}).value());
    Node d = rich_schema().node("doc", std::nullopt, Fragment::from(empty), {}).value();
    Transform tr(d);
    Slice x = rt_slice({"x"}, 0, 0);
    for (size_t i = 0; i < 100000; ++i)
        ASSERT_TRUE(tr.step(std::make_unique<ReplaceStep>(3 * i + 1, 3 * i + 1, x)).ok());
    EXPECT_EQ(tr.doc().content_size(), 300000u);
    EXPECT_EQ(tr.changed_range(), std::make_pair(size_t(1), size_t(299999)));
    EXPECT_EQ(tr.mapping().map(0, 1), 0u);
    EXPECT_EQ(tr.mapping().map(2, 1), 3u);
    EXPECT_EQ(tr.mapping().map(200000, 1), 300000u);
    EXPECT_EQ(tr.mapping().slice_from(50000).map(150001, 1), 150002u);
}

TEST(RichTransformBounds, MarkStepsOnDeeplyNestedDocuments) {
    // A paragraph inside `quotes` quotes, bolded whole.
    const auto bold_inside = [](size_t quotes) {
        Node inner = rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text("deep text", {})), {}).value();
        for (size_t i = 0; i < quotes; ++i) inner = Node::make(rt_type("blockquote"), {}, Fragment::from(inner), {});
        const Node d = Node::make(rt_type("doc"), {}, Fragment::from(inner), {});
        return AddMarkStep(0, d.content_size(), rt_mark("strong")).apply(d);
    };
    // At the model's limit: the text gets the mark, and the result checks.
    auto at_limit = bold_inside(509);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().text();
    EXPECT_TRUE(at_limit.value().check().ok());
    bool marked = false;
    at_limit.value().nodes_between(0, at_limit.value().content_size(), [&](const Node& n, size_t, const Node*, size_t) {
        if (n.is_text()) marked = n.marks().size() == 1 && n.marks()[0] == rt_mark("strong");
        return true;
    });
    EXPECT_TRUE(marked);
    // Past it (a document built in code), the step fails as any step landing that deep does.
    auto past = bold_inside(2000);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().text(), "step failed: result nested deeper than 512 levels");
}

}  // namespace rich_transform_test
