// Structural edits: lifting, wrapping, block types, node markup, newline conversion, splitting,
// joining, and insertion and drop points.

#include "kiv-base/tests/rich_editor/rich_transform_support.h"

#include <gtest/gtest.h>

namespace rich_transform_test {

namespace {

NodeRange structure_test_range(const RichDoc& d, const char* from, const char* to) {
    auto f = ResolvedPos::resolve(d.node, d.tag(from)).value();
    auto t = ResolvedPos::resolve(d.node, d.tag(to)).value();
    return *f.block_range(t);
}

std::string structure_test_run(const Node& d, const std::function<StepOutcome(Transform&)>& op) {
    Transform tr(d);
    auto ok = op(tr);
    if (!ok) return ok.error().text();
    EXPECT_TRUE(tr.doc().check().ok()) << tr.doc().text_form();
    return tr.doc().text_form();
}

std::string structure_test_wrappers(const std::optional<std::vector<Wrapper>>& w) {
    if (!w) return "none";
    std::string out;
    for (const Wrapper& x : *w) out += (out.empty() ? "" : " ") + x.type.name() + (x.attrs ? "*" : "");
    return out;
}

}  // namespace

TEST(RichTransformStructure, LiftTargets) {
    struct Row {
        const char* name;
        RichDoc d;
        std::optional<size_t> expect;
    };
    const Row rows[] = {
        {"children of the top node", doc({p({"<a>a<b>"})}), std::nullopt},
        {"a paragraph in a quote", doc({blockquote({p({"<a>a<b>"})})}), 0},
        {"the middle of a quote", doc({blockquote({p({"a"}), p({"<a>b<b>"}), p({"c"})})}), 0},
        {"a list item's first paragraph goes before the list", doc({ul({li({p({"<a>a<b>"}), p({"b"})})})}), 0},
        {"a list item's only paragraph replaces the list", doc({ul({li({p({"<a>a<b>"})})})}), 0},
        {"a nested quote lifts one level", doc({blockquote({blockquote({p({"<a>a<b>"})})})}), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lift_target(structure_test_range(row.d, "a", "b")), row.expect);
    }
    // An isolating parent ends the search.
    SchemaSpec spec = rich_test_spec();
    for (auto& [name, node] : spec.nodes)
        if (name == "blockquote") node.isolating = true;
    Schema isolating = Schema::create(spec).value();
    RichDoc quoted = doc({blockquote({p({"<a>a<b>"})})});
    Node iso = Node::from_json(isolating, quoted.node.to_json()).value();
    auto f = ResolvedPos::resolve(iso, quoted.tag("a")).value();
    auto t = ResolvedPos::resolve(iso, quoted.tag("b")).value();
    EXPECT_EQ(lift_target(*f.block_range(t)), std::nullopt);
}

TEST(RichTransformStructure, LiftConsumesOrSplitsTheParent) {
    RichDoc whole = doc({blockquote({p({"<a>a"}), p({"b<b>"})})});
    EXPECT_EQ(structure_test_run(whole.node,
                                 [&](Transform& tr) { return tr.lift(structure_test_range(whole, "a", "b"), 0); }),
              "doc(paragraph(\"a\"), paragraph(\"b\"))");
    RichDoc middle = doc({blockquote({p({"a"}), p({"<a>b<b>"}), p({"c"})})});
    Transform tr(middle.node);
    ASSERT_TRUE(tr.lift(structure_test_range(middle, "a", "b"), 0).ok());
    EXPECT_EQ(tr.doc().text_form(),
              "doc(blockquote(paragraph(\"a\")), paragraph(\"b\"), blockquote(paragraph(\"c\")))");
    const ReplaceAroundStep* step = tr.steps()[0]->as<ReplaceAroundStep>();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->slice().open_start(), 1u);
    EXPECT_EQ(step->slice().open_end(), 1u);
    EXPECT_TRUE(step->structure());
}

TEST(RichTransformStructure, FindWrappingAndWrap) {
    RichDoc d = doc({p({"<a>a<b>"}), p({"b"})});
    NodeRange range = structure_test_range(d, "a", "b");
    Attrs none;
    EXPECT_EQ(structure_test_wrappers(find_wrapping(range, rt_type("blockquote"))), "blockquote");
    EXPECT_EQ(structure_test_wrappers(find_wrapping(range, rt_type("bullet_list"), none)), "bullet_list* list_item");
    EXPECT_EQ(structure_test_wrappers(find_wrapping(range, rt_type("list_item"))), "bullet_list list_item");
    EXPECT_EQ(structure_test_wrappers(find_wrapping(range, rt_type("code_block"))), "none");

    auto wrappers = *find_wrapping(range, rt_type("bullet_list"));
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.wrap(range, wrappers); }),
              "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph(\"b\"))");
    // A wrapper that cannot hold the next one fails before any step.
    std::vector<Wrapper> bad{{rt_type("bullet_list"), std::nullopt}, {rt_type("blockquote"), std::nullopt}};
    Transform tr(d.node);
    auto failed = tr.wrap(range, bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "invalid transform: wrapper type does not form valid content of its parent wrapper");
    EXPECT_FALSE(tr.doc_changed());
    // No wrappers: still one step, with an empty slice.
    Transform plain(d.node);
    ASSERT_TRUE(plain.wrap(range, {}).ok());
    ASSERT_EQ(plain.steps().size(), 1u);
    const ReplaceAroundStep* step = plain.steps()[0]->as<ReplaceAroundStep>();
    EXPECT_EQ(step->insert(), 0u);
    EXPECT_EQ(step->slice().content().size(), 0u);
}

TEST(RichTransformStructure, SetBlockType) {
    Node d = doc({p({em({"a"})}), h(2, {"b"}), blockquote({p({"c"})}), pre({"d"})}).node;
    size_t end = d.content_size();
    Attrs level2;
    level2.set("level", Json(2));
    EXPECT_EQ(structure_test_run(d, [&](Transform& tr) { return tr.set_block_type(0, end, rt_type("heading"), level2); }),
              "doc(heading(em(\"a\")), heading(\"b\"), blockquote(heading(\"c\")), heading(\"d\"))");
    Transform skipping(d);
    ASSERT_TRUE(skipping.set_block_type(0, end, rt_type("heading"), level2).ok());
    // The level-2 heading already had the type and attributes: three blocks change.
    EXPECT_EQ(skipping.steps().size(), 3u);
    EXPECT_EQ(structure_test_run(d, [&](Transform& tr) { return tr.set_block_type(0, end, rt_type("code_block"), {}); }),
              "doc(code_block(\"a\"), code_block(\"b\"), blockquote(code_block(\"c\")), code_block(\"d\"))");
    EXPECT_EQ(structure_test_run(d, [&](Transform& tr) { return tr.set_block_type(0, end, rt_type("blockquote"), {}); }),
              "invalid transform: type given to set_block_type should be a textblock");
}

TEST(RichTransformStructure, SetNodeMarkup) {
    RichDoc d = doc({p({"ab<i>", img("x")}), blockquote({p({"c"})})});
    Attrs src;
    src.set("src", Json("y"));
    EXPECT_EQ(structure_test_run(d.node,
                                 [&](Transform& tr) {
                                     return tr.set_node_markup(d.tag("i"), std::nullopt, src,
                                                               std::vector<Mark>{rt_mark("em")});
                                 }),
              "doc(paragraph(\"ab\", em(image)), blockquote(paragraph(\"c\")))");
    Transform leaf(d.node);
    ASSERT_TRUE(leaf.set_node_markup(d.tag("i"), std::nullopt, src, std::nullopt).ok());
    EXPECT_TRUE(leaf.steps()[0]->as<ReplaceStep>());
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.set_node_markup(0, rt_type("heading"), {}, {}); }),
              "doc(heading(\"ab\", image), blockquote(paragraph(\"c\")))");
    EXPECT_EQ(structure_test_run(d.node,
                                 [&](Transform& tr) { return tr.set_node_markup(0, rt_type("code_block"), {}, {}); }),
              "invalid transform: invalid content for node type code_block");
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.set_node_markup(99, {}, {}, {}); }),
              "invalid transform: no node at position 99");
}

TEST(RichTransformStructure, NewlineConversion) {
    // Without a line-break replacement type nothing converts.
    EXPECT_FALSE(convert_newlines(rt_type("code_block")));
    const Schema& lb = rt_linebreak_schema();
    EXPECT_EQ(convert_newlines(*lb.node_type("code_block")), std::optional<bool>(false));
    EXPECT_EQ(convert_newlines(*lb.node_type("paragraph")), std::optional<bool>(true));
    EXPECT_EQ(convert_newlines(*lb.node_type("doc")), std::nullopt);

    Node code = rt_in_linebreak_schema(doc({pre({"a\r\nb"})}).node);
    Transform to_para(code);
    ASSERT_TRUE(to_para.set_block_type(0, code.content_size(), *lb.node_type("paragraph"), std::nullopt).ok());
    EXPECT_EQ(to_para.doc().text_form(), "doc(paragraph(\"a\", hard_break, \"b\"))");

    Transform back(to_para.doc());
    ASSERT_TRUE(back.set_block_type(0, back.doc().content_size(), *lb.node_type("code_block"), std::nullopt).ok());
    EXPECT_EQ(back.doc().text_form(), "doc(code_block(\"a\\nb\"))");

    // The plain schema: line breaks of text become spaces, line-break nodes are dropped from code.
    Node plain = doc({p({"a", br(), "b\nc"})}).node;
    EXPECT_EQ(structure_test_run(plain, [&](Transform& tr) { return tr.set_block_type(0, 9, rt_type("code_block"), {}); }),
              "doc(code_block(\"ab\\nc\"))");
    EXPECT_EQ(structure_test_run(plain, [&](Transform& tr) { return tr.set_block_type(0, 9, rt_type("heading"), {}); }),
              "doc(heading(\"a\", hard_break, \"b c\"))");
}

TEST(RichTransformStructure, SplitTable) {
    RichDoc d = doc({blockquote({p({em({"ab<a>cd"})})})});
    size_t a = d.tag("a");
    SplitTypes heading{Wrapper{rt_type("heading"), std::nullopt}};
    EXPECT_TRUE(can_split(d.node, a, 1));
    EXPECT_TRUE(can_split(d.node, a, 2));
    EXPECT_FALSE(can_split(d.node, a, 3));
    EXPECT_TRUE(can_split(d.node, a, 1, &heading));
    // Splitting nothing needs the type to insert; without it there is none to take.
    EXPECT_FALSE(can_split(d.node, a, 0));
    EXPECT_FALSE(can_split(d.node, 99, 1));
    SplitTypes rule{Wrapper{rt_type("horizontal_rule"), std::nullopt}};
    EXPECT_FALSE(can_split(d.node, a, 1, &rule));

    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.split(a); }),
              "doc(blockquote(paragraph(em(\"ab\")), paragraph(em(\"cd\"))))");
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.split(a, 2); }),
              "doc(blockquote(paragraph(em(\"ab\"))), blockquote(paragraph(em(\"cd\"))))");
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.split(a, 1, heading); }),
              "doc(blockquote(paragraph(em(\"ab\")), heading(em(\"cd\"))))");
    // No list of types is an empty list.
    Transform no_list(d.node), empty_list(d.node);
    ASSERT_TRUE(no_list.split(a, 2).ok());
    ASSERT_TRUE(empty_list.split(a, 2, SplitTypes{}).ok());
    EXPECT_EQ(no_list.steps()[0]->fmt(), empty_list.steps()[0]->fmt());
    Attrs level3;
    level3.set("level", Json(3));
    Transform with_attrs(d.node);
    ASSERT_TRUE(with_attrs.split(a, 1, SplitTypes{Wrapper{rt_type("heading"), level3}}).ok());
    EXPECT_EQ(with_attrs.doc().child(0).child(1).attrs().get("level")->get<int>(), 3);
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.split(a, 3); }),
              "invalid transform: split deeper than the position");
    Transform zero(d.node);
    ASSERT_TRUE(zero.split(a, 0).ok());
    ASSERT_EQ(zero.steps().size(), 1u);
    EXPECT_EQ(zero.steps()[0]->fmt(), ReplaceStep(a, a, Slice::empty(), true).fmt());
    // The list item's first child must be a paragraph.
    RichDoc item = doc({ul({li({p({"a<a>b"})})})});
    SplitTypes code_after{std::nullopt, Wrapper{rt_type("code_block"), std::nullopt}};
    EXPECT_FALSE(can_split(item.node, item.tag("a"), 2, &code_after));
    EXPECT_TRUE(can_split(item.node, item.tag("a"), 2));
    // An isolating level refuses.
    SchemaSpec spec = rich_test_spec();
    for (auto& [name, node] : spec.nodes)
        if (name == "blockquote") node.isolating = true;
    Schema isolating = Schema::create(spec).value();
    Node iso = Node::from_json(isolating, d.node.to_json()).value();
    EXPECT_TRUE(can_split(iso, a, 1));
    EXPECT_FALSE(can_split(iso, a, 2));
}

TEST(RichTransformStructure, JoinTable) {
    RichDoc d = doc({p({"ab"}), "<a>", p({"cd"}), "<b>", blockquote({p({"e"})}), "<c>", blockquote({p({"f"})})});
    EXPECT_TRUE(can_join(d.node, d.tag("a")));
    EXPECT_FALSE(can_join(d.node, d.tag("b")));
    EXPECT_TRUE(can_join(d.node, d.tag("c")));
    EXPECT_FALSE(can_join(d.node, 99));
    EXPECT_FALSE(joinable(std::nullopt, d.node.child(0)));
    EXPECT_FALSE(joinable(hr().nodes[0], d.node.child(0)));
    EXPECT_FALSE(joinable(pre({"x"}).nodes[0], p({em({"y"})}).nodes[0]));
    EXPECT_TRUE(joinable(pre({"x"}).nodes[0], p({"y"}).nodes[0]));
    // A line break counts as text for the block it joins.
    Node lb_code = rt_in_linebreak_schema(pre({"x"}).nodes[0]);
    Node lb_para = rt_in_linebreak_schema(p({"a", br()}).nodes[0]);
    EXPECT_TRUE(joinable(lb_code, lb_para));
    EXPECT_FALSE(joinable(pre({"x"}).nodes[0], p({"a", br()}).nodes[0]));

    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.join(d.tag("a")); }),
              "doc(paragraph(\"abcd\"), blockquote(paragraph(\"e\")), blockquote(paragraph(\"f\")))");
    Transform tr(d.node);
    ASSERT_TRUE(tr.join(d.tag("a")).ok());
    EXPECT_EQ(tr.steps()[0]->fmt(), ReplaceStep(d.tag("a") - 1, d.tag("a") + 1, Slice::empty(), true).fmt());
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.join(d.tag("c"), 2); }),
              "doc(paragraph(\"ab\"), paragraph(\"cd\"), blockquote(paragraph(\"ef\")))");
    EXPECT_EQ(structure_test_run(d.node, [&](Transform& tr) { return tr.join(1, 2); }),
              "invalid transform: join out of range");
}

TEST(RichTransformStructure, JoinConvertsLineBreaksIntoPreformattedBlocks) {
    RichDoc d = doc({pre({"x"}), "<a>", p({"a", br(), "b"})});
    Node moved = rt_in_linebreak_schema(d.node);
    Transform tr(moved);
    ASSERT_TRUE(tr.join(d.tag("a")).ok());
    EXPECT_EQ(tr.doc().text_form(), "doc(code_block(\"xa\\nb\"))");
    EXPECT_TRUE(tr.doc().check().ok());

    // A join whose far side is the top node itself has no block to take line breaks from.
    RichDoc top = doc({pre({"x"}), "<a>", hr(), p({"y"})});
    Transform at_top(rt_in_linebreak_schema(top.node));
    std::string before = at_top.doc().text_form();
    auto refused = at_top.join(top.tag("a"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "invalid transform: join out of range");
    EXPECT_EQ(at_top.doc().text_form(), before);
    EXPECT_FALSE(at_top.doc_changed());

    // Into a block that takes line breaks, newlines become line-break nodes.
    RichDoc text = doc({p({"x"}), "<a>", pre({"a\nb"})});
    Transform to_breaks(rt_in_linebreak_schema(text.node));
    ASSERT_TRUE(to_breaks.join(text.tag("a")).ok());
    EXPECT_EQ(to_breaks.doc().text_form(), "doc(paragraph(\"xa\", hard_break, \"b\"))");
}

TEST(RichTransformStructure, JoinPoints) {
    RichDoc d = doc({blockquote({p({"a"})}), blockquote({p({"<a>b"})})});
    EXPECT_EQ(join_point(d.node, d.tag("a"), -1), std::optional<size_t>(5));
    EXPECT_EQ(join_point(d.node, 5, -1), std::optional<size_t>(5));
    RichDoc top = doc({p({"<a>a"}), p({"b"})});
    EXPECT_EQ(join_point(top.node, top.tag("a"), -1), std::nullopt);
    EXPECT_EQ(join_point(top.node, 99, -1), std::nullopt);
    RichDoc forward = doc({blockquote({p({"a<a>"})}), blockquote({p({"b"})})});
    EXPECT_EQ(join_point(forward.node, forward.tag("a"), 1), std::optional<size_t>(5));
}

TEST(RichTransformStructure, InsertAndDropPoints) {
    RichDoc d = doc({p({"<a>ab<b>c<c>"})});
    NodeType rule = rt_type("horizontal_rule");
    EXPECT_EQ(insert_point(d.node, d.tag("a"), rule), std::optional<size_t>(0));
    EXPECT_EQ(insert_point(d.node, d.tag("b"), rule), std::nullopt);
    EXPECT_EQ(insert_point(d.node, d.tag("c"), rule), std::optional<size_t>(5));
    EXPECT_EQ(insert_point(d.node, d.tag("b"), rt_type("image")), std::optional<size_t>(d.tag("b")));
    EXPECT_EQ(insert_point(d.node, 99, rule), std::nullopt);

    EXPECT_EQ(drop_point(d.node, d.tag("b"), Slice::empty()), std::optional<size_t>(d.tag("b")));
    EXPECT_EQ(drop_point(d.node, d.tag("b"), rt_slice({"x"}, 0, 0)), std::optional<size_t>(d.tag("b")));
    EXPECT_EQ(drop_point(d.node, d.tag("b"), rt_slice({hr()}, 0, 0)), std::optional<size_t>(5));
    EXPECT_EQ(drop_point(d.node, 1, rt_slice({hr()}, 0, 0)), std::optional<size_t>(0));
    // A list item is dropped where a list can wrap it (the second pass).
    EXPECT_EQ(drop_point(d.node, d.tag("c"), rt_slice({li({p({"x"})})}, 0, 0)), std::optional<size_t>(5));
    // Open at its start: one pass only.
    EXPECT_EQ(drop_point(d.node, d.tag("c"), rt_slice({li({p({"x"})})}, 1, 0)), std::optional<size_t>(5));
}

}  // namespace rich_transform_test
