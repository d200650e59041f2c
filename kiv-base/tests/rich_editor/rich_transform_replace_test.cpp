// Fitting slices into ranges, and the range replacement and deletion built on it.

#include "kiv-base/tests/rich_editor/rich_transform_support.h"

#include <gtest/gtest.h>

namespace rich_transform_test {

namespace {

// The document after replacing [from, to) of d with the slice through the fitter, or "none".
std::string replace_test_fit(const Node& d, size_t from, size_t to, const Slice& slice) {
    StepBox step = replace_step(d, from, to, slice);
    if (!step) return "none";
    auto applied = step->apply(d);
    if (!applied) return "failed " + applied.error().text();
    EXPECT_TRUE(applied.value().check().ok()) << applied.value().text_form();
    return applied.value().text_form();
}

std::string replace_test_run(const Node& d, const std::function<StepOutcome(Transform&)>& op) {
    Transform tr(d);
    auto ok = op(tr);
    if (!ok) return ok.error().text();
    EXPECT_TRUE(tr.doc().check().ok()) << tr.doc().text_form();
    return tr.doc().text_form();
}

}  // namespace

TEST(RichTransformReplace, NoStepCases) {
    RichDoc d = doc({p({"a<a>b"})});
    EXPECT_FALSE(replace_step(d.node, d.tag("a"), d.tag("a"), rt_slice({p({})}, 1, 1)));
    EXPECT_FALSE(replace_step(d.node, 1, 99, Slice::empty()));
    EXPECT_FALSE(replace_step(d.node, 2, 2, Slice::empty()));
}

TEST(RichTransformReplace, TrivialFitKeepsTheSlice) {
    RichDoc d = doc({p({"a<a>b<b>c"})});
    Slice slice = rt_slice({"xy"}, 0, 0);
    StepBox step = replace_step(d.node, d.tag("a"), d.tag("b"), slice);
    ASSERT_TRUE(step);
    const ReplaceStep* r = step->as<ReplaceStep>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->from(), d.tag("a"));
    EXPECT_EQ(r->to(), d.tag("b"));
    EXPECT_TRUE(r->slice() == slice);
}

TEST(RichTransformReplace, FitterTable) {
    struct Row {
        const char* name;
        RichDoc d;
        const char* from;
        const char* to;
        Slice slice;
        const char* expect;
    };
    const Row rows[] = {
        {"two open paragraphs split the target", doc({p({"ab<a>cd"})}), "a", "a",
         rt_slice({p({"XY"}), p({"ZW"})}, 1, 1), "doc(paragraph(\"abXY\"), paragraph(\"ZWcd\"))"},
        {"deleting across a quote's end pulls the rest up", doc({blockquote({p({"a<a>b"})}), p({"c<b>d"})}), "a", "b",
         Slice::empty(), "doc(blockquote(paragraph(\"ad\")))"},
        {"a block into a paragraph splits it", doc({p({"ab<a>cd"})}), "a", "a", rt_slice({hr()}, 0, 0),
         "doc(paragraph(\"ab\"), horizontal_rule, paragraph(\"cd\"))"},
        {"inline content into the document wraps in a paragraph", doc({hr(), "<a>"}), "a", "a",
         rt_slice({"x"}, 0, 0), "doc(horizontal_rule, paragraph(\"x\"))"},
        {"a list item is wrapped in a list", doc({p({"ab"}), "<a>"}), "a", "a", rt_slice({li({p({"x"})})}, 0, 0),
         "doc(paragraph(\"ab\"), bullet_list(list_item(paragraph(\"x\"))))"},
        {"text into a code block loses its marks", doc({pre({"a<a>b"})}), "a", "a",
         rt_slice({em({"x"})}, 0, 0), "doc(code_block(\"axb\"))"},
        // The image fits no code block: the block closes, a paragraph wraps the image and the text,
        // and the rest of the code block's line moves into it.
        {"an image that a code block rejects is wrapped after it", doc({pre({"a<a>b"})}), "a", "a",
         rt_slice({img("i"), "x"}, 0, 0), "doc(code_block(\"a\"), paragraph(image, \"xb\"))"},
        {"joining a heading and a paragraph", doc({h(1, {"a<a>b"}), p({"c<b>d"})}), "a", "b", Slice::empty(),
         "doc(heading(\"ad\"))"},
        {"replacing a whole quote's text with an open paragraph", doc({blockquote({p({"<a>ab<b>"})})}), "a", "b",
         rt_slice({p({"x"})}, 1, 1), "doc(blockquote(paragraph(\"x\")))"},
        {"list item content into a paragraph", doc({p({"a<a>b"})}), "a", "a",
         rt_slice({ul({li({p({"x"})}), li({p({"y"})})})}, 3, 3),
         "doc(paragraph(\"ax\"), bullet_list(list_item(paragraph(\"yb\"))))"},
        {"an empty node open at the slice's start is consumed", doc({p({"a<a>b"})}), "a", "a",
         rt_slice({p({}), p({"x"})}, 1, 1), "doc(paragraph(\"a\"), paragraph(\"xb\"))"},
        {"a slice node that fits nowhere is opened and its content placed", doc({p({"a<a>b"})}), "a", "a",
         rt_slice({"x", rich_node("doc", std::nullopt, {p({"y"})})}, 0, 0),
         "doc(paragraph(\"ax\"), paragraph(\"y\"), paragraph(\"b\"))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(replace_test_fit(row.d.node, row.d.tag(row.from), row.d.tag(row.to), row.slice), row.expect);
    }
}

TEST(RichTransformReplace, DeletingOutOfAQuoteIsAReplaceAround) {
    RichDoc d = doc({blockquote({p({"a<a>b"})}), p({"c<b>d"})});
    StepBox step = replace_step(d.node, d.tag("a"), d.tag("b"), Slice::empty());
    ASSERT_TRUE(step);
    const ReplaceAroundStep* around = step->as<ReplaceAroundStep>();
    ASSERT_TRUE(around) << step->fmt();
    EXPECT_EQ(around->from(), d.tag("a"));
    EXPECT_EQ(around->to(), d.node.content_size());
    EXPECT_EQ(around->gap_from(), d.tag("b"));
    EXPECT_EQ(around->gap_to(), d.tag("b") + 1);
    EXPECT_EQ(around->insert(), 0u);
    EXPECT_EQ(around->slice().open_start(), 2u);
    EXPECT_EQ(around->slice().open_end(), 0u);
    EXPECT_EQ(around->slice().content().text(), "<blockquote(paragraph)>");
}

TEST(RichTransformReplace, SliceOpenDeeperThanItsContentFindsNoStep) {
    // Read from JSON, such a slice used to walk off the tree.
    RichDoc d = doc({p({"a<a>b"})});
    Slice too_deep = rt_slice({p({"x"})}, 3, 0);
    EXPECT_FALSE(replace_step(d.node, d.tag("a"), d.tag("a"), too_deep));
    EXPECT_FALSE(drop_point(d.node, d.tag("a"), too_deep));
    auto direct = d.node.replace(d.tag("a"), d.tag("a"), rt_slice({p({"x"})}, 1, 2));
    EXPECT_FALSE(direct.ok());
    Transform tr(d.node);
    EXPECT_TRUE(tr.replace(d.tag("a"), d.tag("a"), too_deep).ok());
    EXPECT_FALSE(tr.doc_changed());
}

TEST(RichTransformReplace, ReplaceRangeTable) {
    struct Row {
        const char* name;
        RichDoc d;
        Slice slice;
        const char* expect;
    };
    const Row rows[] = {
        {"plain text in a paragraph", doc({p({"a<a>b<b>c"})}), rt_slice({"xy"}, 0, 0), "doc(paragraph(\"axyc\"))"},
        {"a defining heading replaces the paragraph", doc({p({"<a>abc<b>"})}), rt_slice({h(2, {"x"})}, 1, 1),
         "doc(heading(\"x\"))"},
        {"a whole document never replaces the top node", doc({p({"<a>ab"}), p({"cd<b>"})}),
         rt_slice({p({"x"})}, 0, 0), "doc(paragraph(\"x\"))"},
        {"a pasted list item into a list", doc({ul({li({p({"a<a>b<b>"})})})}), rt_slice({li({p({"x"})})}, 2, 2),
         "doc(bullet_list(list_item(paragraph(\"ax\"))))"},
        {"an empty slice deletes", doc({p({"a<a>bc<b>d"})}), Slice::empty(), "doc(paragraph(\"ad\"))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        size_t from = row.d.tag("a"), to = row.d.tag("b");
        const Slice& slice = row.slice;
        EXPECT_EQ(replace_test_run(row.d.node, [&](Transform& tr) { return tr.replace_range(from, to, slice); }),
                  row.expect);
    }
    RichDoc trivial = doc({p({"a<a>b<b>c"})});
    Transform tr(trivial.node);
    ASSERT_TRUE(tr.replace_range(trivial.tag("a"), trivial.tag("b"), rt_slice({"xy"}, 0, 0)).ok());
    ASSERT_EQ(tr.steps().size(), 1u);
    EXPECT_EQ(tr.steps()[0]->fmt(), ReplaceStep(2, 3, rt_slice({"xy"}, 0, 0)).fmt());
}

TEST(RichTransformReplace, ReplaceRangeWithMovesBlocksToInsertionPoints) {
    RichDoc middle = doc({p({"ab<a>cd"})});
    EXPECT_EQ(replace_test_run(middle.node,
                               [&](Transform& tr) {
                                   size_t a = middle.tag("a");
                                   return tr.replace_range_with(a, a, hr().nodes[0]);
                               }),
              "doc(paragraph(\"ab\"), horizontal_rule, paragraph(\"cd\"))");
    RichDoc at_start = doc({p({"<a>ab"})});
    EXPECT_EQ(replace_test_run(at_start.node,
                               [&](Transform& tr) {
                                   size_t a = at_start.tag("a");
                                   return tr.replace_range_with(a, a, hr().nodes[0]);
                               }),
              "doc(horizontal_rule, paragraph(\"ab\"))");
    RichDoc empty = doc({p({"<a>"})});
    EXPECT_EQ(replace_test_run(empty.node,
                               [&](Transform& tr) {
                                   size_t a = empty.tag("a");
                                   return tr.replace_range_with(a, a, hr().nodes[0]);
                               }),
              "doc(horizontal_rule)");
}

TEST(RichTransformReplace, DeleteRangeTable) {
    struct Row {
        const char* name;
        RichDoc d;
        const char* expect;
    };
    const Row rows[] = {
        {"start of one paragraph to start of the next removes the first", doc({p({"<a>ab"}), p({"<b>cd"})}),
         "doc(paragraph(\"cd\"))"},
        {"the whole content of a node that may be empty", doc({p({"<a>abc<b>"})}), "doc(paragraph)"},
        {"a paragraph's whole text inside a quote empties the paragraph",
         doc({p({"x"}), blockquote({p({"<a>ab<b>"})})}), "doc(paragraph(\"x\"), blockquote(paragraph))"},
        {"a list item's whole content, which may not be empty, goes with the item",
         doc({ul({li({p({"a"})}), li({"<a>", p({"b"}), "<b>"})})}), "doc(bullet_list(list_item(paragraph(\"a\"))))"},
        {"across paragraphs joins them", doc({p({"a<a>b"}), p({"c<b>d"})}), "doc(paragraph(\"ad\"))"},
        {"a list item's whole text", doc({ul({li({p({"a"})}), li({p({"<a>b<b>"})})})}),
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph)))"},
        {"a whole document keeps the top node", doc({p({"<a>a"}), p({"b<b>"})}), "doc(paragraph)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        size_t from = row.d.tag("a"), to = row.d.tag("b");
        EXPECT_EQ(replace_test_run(row.d.node, [&](Transform& tr) { return tr.delete_range(from, to); }), row.expect);
        // An empty slice replaces exactly as deleting does.
        EXPECT_EQ(replace_test_run(row.d.node,
                                   [&](Transform& tr) { return tr.replace_range(from, to, Slice::empty()); }),
                  row.expect);
    }
}

TEST(RichTransformReplace, OutOfRangePositions) {
    Node d = doc({p({"ab"})}).node;
    const char* expect = "invalid transform: Position 9 out of range (0..=4)";
    EXPECT_EQ(replace_test_run(d, [](Transform& tr) { return tr.delete_range(1, 9); }), expect);
    EXPECT_EQ(replace_test_run(d, [](Transform& tr) { return tr.replace_range(9, 9, rt_slice({"x"}, 0, 0)); }),
              expect);
    EXPECT_EQ(replace_test_run(d, [](Transform& tr) { return tr.replace_range_with(9, 9, hr().nodes[0]); }), expect);
}

TEST(RichTransformReplace, CoveredDepths) {
    RichDoc d = doc({blockquote({p({"<a>ab<b>"})}), p({"c<c>"})});
    auto depths = [&](const char* a, const char* b) {
        return covered_depths(ResolvedPos::resolve(d.node, d.tag(a)).value(),
                              ResolvedPos::resolve(d.node, d.tag(b)).value());
    };
    EXPECT_EQ(depths("a", "b"), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(depths("a", "c"), (std::vector<int64_t>{0}));
}

}  // namespace rich_transform_test
