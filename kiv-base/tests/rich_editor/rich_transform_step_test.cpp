// Steps: the replace and replace-around steps, the mark, node-mark and attribute steps, and the
// step JSON with its registry.

#include "kiv-base/tests/rich_editor/rich_transform_support.h"

#include <gtest/gtest.h>

namespace rich_transform_test {

namespace {

Node step_test_two_paragraphs() { return doc({p({"ab"}), p({"cd"})}).node; }

StepBox step_test_read(const std::string& text) {
    auto r = step_from_json(rich_schema(), Json::parse(text));
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error().text());
    return r ? std::move(r.value()) : nullptr;
}

std::string step_test_read_error(const std::string& text) {
    auto r = step_from_json(rich_schema(), Json::parse(text));
    return r ? "read" : r.error().text();
}

}  // namespace

TEST(RichTransformStep, StructureReplaceOnlyClosesAndOpens) {
    Node d = step_test_two_paragraphs();
    EXPECT_EQ(rt_applied(ReplaceStep(3, 5, Slice::empty(), true), d), "doc(paragraph(\"abcd\"))");
    EXPECT_EQ(rt_applied(ReplaceStep(2, 5, Slice::empty(), true), d),
              "step failed: structure replace would overwrite content");
    EXPECT_EQ(rt_applied(ReplaceStep(5, 3, Slice::empty(), true), d), "step failed: inverted range");
}

TEST(RichTransformStep, InvertedReplaceRangeFailsWithoutStructureToo) {
    // Read from JSON, such a step used to copy the range's content twice.
    Node d = step_test_two_paragraphs();
    StepBox step = step_test_read(R"({"stepType":"replace","from":5,"to":2})");
    EXPECT_EQ(rt_applied(*step, d), "step failed: inverted range");
    // Its map does not wrap around either.
    EXPECT_EQ(step->get_map().ranges(), (std::vector<size_t>{5, 0, 0}));
}

TEST(RichTransformStep, ReplaceAroundFailures) {
    Node d = step_test_two_paragraphs();
    struct Row {
        ReplaceAroundStep step;
        const char* expect;
    };
    Slice quote = rt_slice({blockquote({})}, 0, 0);
    const Row rows[] = {
        {ReplaceAroundStep(0, 10, 0, 10, Slice::empty(), 0), "step failed: gap out of range"},
        {ReplaceAroundStep(0, 8, 2, 5, Slice::empty(), 0), "step failed: gap is not a flat range"},
        // The gap outside the range, the insertion past the slice: each would wrap the map.
        {ReplaceAroundStep(4, 8, 0, 4, quote, 1), "step failed: gap out of range"},
        {ReplaceAroundStep(0, 4, 0, 8, quote, 1), "step failed: gap out of range"},
        {ReplaceAroundStep(0, 4, 0, 4, quote, 3), "step failed: gap out of range"},
        {ReplaceAroundStep(0, 4, 0, 4, quote, 1, true), "doc(blockquote(paragraph(\"ab\")), paragraph(\"cd\"))"},
        {ReplaceAroundStep(0, 8, 1, 3, quote, 1, true), "step failed: structure gap-replace would overwrite content"},
        {ReplaceAroundStep(0, 4, 1, 3, quote, 1, true), "step failed: content does not fit in gap"},
        {ReplaceAroundStep(4, 8, 2, 8, quote, 1, true), "step failed: inverted range"},
        {ReplaceAroundStep(0, 4, 0, 4, rt_slice({p({})}, 0, 0), 1), "step failed: content does not fit in gap"},
    };
    for (const Row& row : rows) EXPECT_EQ(rt_applied(row.step, d), row.expect) << row.step.fmt();
}

TEST(RichTransformStep, StepsRefusePositionsInsideSurrogatePairs) {
    // p("a😀z"): the pair takes 2..4, so 3 lies between its two units.
    Node d = doc({p({"a\xF0\x9F\x98\x80z"})}).node;
    Slice x = rt_slice({"x"}, 0, 0);
    struct Row {
        StepBox step;
        std::string expect;
    };
    Row rows[] = {
        {std::make_unique<ReplaceStep>(3, 3, x), "step failed: Position 3 lies inside a surrogate pair"},
        {std::make_unique<ReplaceStep>(2, 3, Slice::empty()), "step failed: Position 3 lies inside a surrogate pair"},
        {std::make_unique<AddMarkStep>(1, 3, rt_mark("em")), "step failed: Position 3 lies inside a surrogate pair"},
        {std::make_unique<ReplaceAroundStep>(1, 5, 3, 5, x, 1), "step failed: Position 3 lies inside a surrogate pair"},
        {std::make_unique<ReplaceAroundStep>(1, 5, 2, 5, x, 1), "doc(paragraph(\"x\xF0\x9F\x98\x80z\"))"},
        {std::make_unique<AddMarkStep>(2, 4, rt_mark("em")), "doc(paragraph(\"a\", em(\"\xF0\x9F\x98\x80\"), \"z\"))"},
    };
    for (const Row& row : rows) EXPECT_EQ(rt_applied(*row.step, d), row.expect) << row.step->fmt();
    // A transform asked to split the pair stays as it was: the fitter makes no step for such a
    // range, and a mark step fails.
    Transform tr(d);
    EXPECT_EQ(replace_step(d, 1, 3, Slice::empty()), nullptr);
    EXPECT_TRUE(tr.delete_range(1, 3).ok());
    EXPECT_FALSE(tr.add_mark(3, 5, rt_mark("strong")).ok());
    EXPECT_TRUE(tr.steps().empty());
    EXPECT_TRUE(tr.doc().same(d));
}

TEST(RichTransformStep, WrapAndItsInverse) {
    Node d = doc({p({"ab"})}).node;
    ReplaceAroundStep wrap(0, 4, 0, 4, rt_slice({blockquote({})}, 0, 0), 1, true);
    auto wrapped = wrap.apply(d);
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped.value().text_form(), "doc(blockquote(paragraph(\"ab\")))");
    StepMap map = wrap.get_map();
    EXPECT_EQ(map.ranges(), (std::vector<size_t>{0, 0, 1, 4, 0, 1}));
    EXPECT_EQ(map.map(1, 1), 2u);
    EXPECT_EQ(map.map(0, -1), 0u);
    EXPECT_EQ(map.map(0, 1), 1u);
    StepBox inverse = wrap.invert(d);
    EXPECT_EQ(inverse->to_json(),
              Json::parse(R"({"stepType":"replaceAround","from":0,"to":6,"gapFrom":1,"gapTo":5,"insert":0,
                              "structure":true})"));
    EXPECT_TRUE(inverse->apply(wrapped.value()).value().eq(d));
}

TEST(RichTransformStep, LiftingANestedListOutOfItsItemInverts) {
    // The inverse puts the list back inside the item, after its paragraph: the item is open in the
    // inverse's slice and is checked joined with the document's item, not on its own.
    RichDoc d = doc({ul({li({p({"bc"}), "<a>", ul({li({p({"a"})})}), "<b>"})})});
    auto f = ResolvedPos::resolve(d.node, d.tag("a") + 1).value();
    auto t = ResolvedPos::resolve(d.node, d.tag("b") - 1).value();
    NodeRange range(f, t, 2);
    Transform tr(d.node);
    ASSERT_TRUE(tr.lift(range, 0).ok());
    EXPECT_EQ(tr.doc().text_form(),
              "doc(bullet_list(list_item(paragraph(\"bc\"))), bullet_list(list_item(paragraph(\"a\"))))");
    StepBox inverse = tr.steps()[0]->invert(d.node);
    auto restored = inverse->apply(tr.doc());
    ASSERT_TRUE(restored.ok()) << restored.error().text();
    EXPECT_TRUE(restored.value().eq(d.node));
}

TEST(RichTransformStep, ReplaceMergesTypingAndBackspacing) {
    struct Row {
        ReplaceStep first, second;
        std::optional<std::string> merged;
    };
    const Row rows[] = {
        {ReplaceStep(1, 1, rt_slice({"x"}, 0, 0)), ReplaceStep(2, 2, rt_slice({"y"}, 0, 0)),
         R"({"stepType":"replace","from":1,"to":1,"slice":{"content":[{"type":"text","text":"xy"}]}})"},
        {ReplaceStep(6, 7, Slice::empty()), ReplaceStep(5, 6, Slice::empty()),
         R"({"stepType":"replace","from":5,"to":7})"},
        {ReplaceStep(6, 7, Slice::empty()), ReplaceStep(8, 9, Slice::empty()), std::nullopt},
        {ReplaceStep(1, 1, rt_slice({"x"}, 0, 0), true), ReplaceStep(2, 2, rt_slice({"y"}, 0, 0)), std::nullopt},
    };
    for (const Row& row : rows) {
        StepBox merged = row.first.merge(row.second);
        if (!row.merged) {
            EXPECT_FALSE(merged) << row.first.fmt();
            continue;
        }
        ASSERT_TRUE(merged) << row.first.fmt();
        EXPECT_TRUE(kiv_core::element::json_equal(merged->to_json(), Json::parse(*row.merged)))
            << kiv_core::element::json_text(merged->to_json());
    }
}

TEST(RichTransformStep, ReplaceMapsThroughDeletionsAndInsertions) {
    ReplaceStep step(5, 8, Slice::empty());
    Mapping deleting;
    deleting.append_map(StepMap({4, 6, 0}));
    EXPECT_FALSE(step.map(deleting));
    Mapping inserting;
    inserting.append_map(StepMap({6, 0, 2}));
    StepBox mapped = step.map(inserting);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->as<ReplaceStep>()->from(), 5u);
    EXPECT_EQ(mapped->as<ReplaceStep>()->to(), 10u);
}

TEST(RichTransformStep, ContentBetween) {
    Node d = step_test_two_paragraphs();
    struct Row {
        size_t from, to;
        bool expect;
    };
    const Row rows[] = {{3, 5, false}, {2, 5, true}, {3, 6, true}, {0, 0, false}, {4, 4, false}, {3, 4, false}};
    for (const Row& row : rows)
        EXPECT_EQ(content_between(d, row.from, row.to).value(), row.expect) << row.from << ".." << row.to;
    EXPECT_EQ(content_between(d, 9, 10).error().text(), "step failed: Position 9 out of range (0..=8)");
}

TEST(RichTransformStep, AddMarkSpansBlocksButNotDisallowingParents) {
    RichDoc d = doc({p({"a<a>b"}), p({"cd"}), pre({"ef<b>"})});
    AddMarkStep step(d.tag("a"), d.tag("b"), rt_mark("em"));
    EXPECT_EQ(rt_applied(step, d.node),
              "doc(paragraph(\"a\", em(\"b\")), paragraph(em(\"cd\")), code_block(\"ef\"))");
    // The mark already there: an equal document.
    Node marked = doc({p({em({"ab"})})}).node;
    EXPECT_TRUE(AddMarkStep(1, 3, rt_mark("em")).apply(marked).value().eq(marked));
    // Removing where only part carries the mark.
    Node half = doc({p({"a", em({"b"}), "c"})}).node;
    EXPECT_EQ(rt_applied(RemoveMarkStep(1, 4, rt_mark("em")), half), "doc(paragraph(\"abc\"))");
    EXPECT_EQ(rt_applied(AddMarkStep(1, 20, rt_mark("em")), half), "step failed: mark range out of the document");
    EXPECT_EQ(rt_applied(AddMarkStep(3, 1, rt_mark("em")), half), "step failed: mark range out of the document");
    // An excluding mark replaces the marks it excludes.
    EXPECT_EQ(rt_applied(AddMarkStep(1, 4, rt_mark("code")), half), "doc(paragraph(code(\"abc\")))");
}

TEST(RichTransformStep, MarkStepsMergeAndMap) {
    AddMarkStep a(1, 4, rt_mark("em")), b(4, 7, rt_mark("em"));
    StepBox merged = a.merge(b);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->as<AddMarkStep>()->from(), 1u);
    EXPECT_EQ(merged->as<AddMarkStep>()->to(), 7u);
    EXPECT_FALSE(AddMarkStep(1, 4, rt_link("x")).merge(AddMarkStep(4, 7, rt_link("y"))));
    EXPECT_FALSE(a.merge(RemoveMarkStep(4, 7, rt_mark("em"))));
    EXPECT_FALSE(a.merge(AddMarkStep(5, 7, rt_mark("em"))));

    Mapping gone;
    gone.append_map(StepMap({0, 10, 0}));
    EXPECT_FALSE(a.map(gone));
    Mapping collapsing;
    collapsing.append_map(StepMap({1, 3, 0}));
    EXPECT_FALSE(a.map(collapsing));
    Mapping shifting;
    shifting.append_map(StepMap({0, 0, 2}));
    EXPECT_EQ(a.map(shifting)->as<AddMarkStep>()->from(), 3u);
    DocAttrStep doc_attr("x", Json(1));
    EXPECT_TRUE(kiv_core::element::json_equal(doc_attr.map(gone)->to_json(), doc_attr.to_json()));
}

TEST(RichTransformStep, NodeMarkSteps) {
    RichDoc d = doc({p({"ab<i>", img("x.png")}), p({"cd"})});
    size_t image = d.tag("i");
    AddNodeMarkStep on_image(image, rt_mark("em"));
    EXPECT_EQ(rt_applied(on_image, d.node), "doc(paragraph(\"ab\", em(image)), paragraph(\"cd\"))");
    // The test schema allows no marks on blocks; one whose top node does keeps the paragraph's content.
    EXPECT_EQ(rt_applied(AddNodeMarkStep(5, rt_mark("em")), d.node),
              "step failed: Invalid content for node doc: <paragraph(\"ab\", image), em(paragraph(\"cd\"))>");
    SchemaSpec marked_spec = rich_test_spec();
    for (auto& [name, node] : marked_spec.nodes)
        if (name == "doc") node.marks = "_";
    Schema marked_schema = Schema::create(marked_spec).value();
    Node marked_doc = Node::from_json(marked_schema, d.node.to_json()).value();
    Mark marked_em = marked_schema.mark("em", std::nullopt).value();
    EXPECT_EQ(rt_applied(AddNodeMarkStep(5, marked_em), marked_doc),
              "doc(paragraph(\"ab\", image), em(paragraph(\"cd\")))");
    // At the end of a node's content no node follows; inside a text a whole text node would move.
    EXPECT_EQ(rt_applied(AddNodeMarkStep(image + 1, rt_mark("em")), d.node),
              "step failed: no node at mark step's position");
    EXPECT_EQ(rt_applied(AddNodeMarkStep(2, rt_mark("em")), d.node), "step failed: no node at mark step's position");
    EXPECT_EQ(rt_applied(RemoveNodeMarkStep(1, rt_mark("em")), d.node),
              "step failed: no node at mark step's position");

    // Inverses: a mark already there adds itself again; one replacing an excluded mark restores it.
    Node marked = on_image.apply(d.node).value();
    StepBox again = AddNodeMarkStep(image, rt_mark("em")).invert(marked);
    EXPECT_EQ(again->fmt(), AddNodeMarkStep(image, rt_mark("em")).fmt());
    StepBox excluding = AddNodeMarkStep(image, rt_mark("code")).invert(marked);
    EXPECT_EQ(excluding->fmt(), AddNodeMarkStep(image, rt_mark("em")).fmt());
    StepBox fresh = on_image.invert(d.node);
    ASSERT_TRUE(fresh->as<RemoveNodeMarkStep>());
    EXPECT_TRUE(fresh->apply(marked).value().eq(d.node));
    EXPECT_TRUE(RemoveNodeMarkStep(image, rt_mark("em")).invert(marked)->as<AddNodeMarkStep>());
    EXPECT_TRUE(RemoveNodeMarkStep(image, rt_mark("em")).invert(d.node)->as<RemoveNodeMarkStep>());
}

TEST(RichTransformStep, AttributeSteps) {
    Node d = doc({h(1, {em({"ab"})}), p({"c"})}).node;
    AttrStep level(0, "level", Json(2));
    auto changed = level.apply(d);
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed.value().child(0).attrs().get("level")->get<int>(), 2);
    EXPECT_TRUE(changed.value().child(0).content() == d.child(0).content());
    StepBox back = level.invert(d);
    EXPECT_EQ(back->to_json(), Json::parse(R"({"stepType":"attr","pos":0,"attr":"level","value":1})"));
    EXPECT_TRUE(back->apply(changed.value()).value().eq(d));
    EXPECT_TRUE(kiv_core::element::json_equal(AttrStep(4, "level", Json(3)).invert(d)->to_json(),
                                              Json::parse(R"({"stepType":"attr","pos":4,"attr":"level","value":null})")));
    EXPECT_EQ(rt_applied(AttrStep(9, "level", Json(3)), d), "step failed: no node at attribute step's position");

    DocAttrStep doc_attr("lang", Json("en"));
    EXPECT_TRUE(kiv_core::element::json_equal(doc_attr.invert(d)->to_json(),
                                              Json::parse(R"({"stepType":"docAttr","attr":"lang","value":null})")));
}

TEST(RichTransformStep, JsonReadersReportTheFirstBadField) {
    struct Row {
        const char* json;
        const char* expect;
    };
    const Row rows[] = {
        {R"({"stepType":"replace","from":-1,"to":1})", "invalid step JSON: missing or invalid `from`"},
        {R"({"stepType":"replace","from":1.5,"to":1})", "invalid step JSON: missing or invalid `from`"},
        {R"({"stepType":"replace","from":"1","to":1})", "invalid step JSON: missing or invalid `from`"},
        {R"({"stepType":"replace","from":1})", "invalid step JSON: missing or invalid `to`"},
        {R"({"from":1,"to":1})", "invalid step JSON: missing `stepType`"},
        {R"({"stepType":3})", "invalid step JSON: missing `stepType`"},
        {R"([1])", "invalid step JSON: missing `stepType`"},
        {R"({"stepType":"split"})", "invalid step JSON: no step type `split`"},
        {R"({"stepType":"addNodeMark","pos":3})", "invalid step JSON: missing `mark`"},
        {R"({"stepType":"addMark","from":1,"to":2,"mark":{"type":"nope"}})",
         "invalid step JSON: There is no mark type nope in this schema"},
        {R"({"stepType":"attr","pos":1})", "invalid step JSON: missing or invalid `attr`"},
        {R"({"stepType":"replaceAround","from":1,"to":2,"gapFrom":1,"gapTo":2,"slice":{"content":[{"type":"nope"}]}})",
         "invalid step JSON: There is no node type nope in this schema"},
        {R"({"stepType":"replaceAround","from":1,"to":2,"gapFrom":1,"gapTo":2})",
         "invalid step JSON: missing or invalid `insert`"},
    };
    for (const Row& row : rows) EXPECT_EQ(step_test_read_error(row.json), row.expect) << row.json;
}

TEST(RichTransformStep, JsonDefaultsAndRoundTrips) {
    StepBox plain = step_test_read(R"({"stepType":"replace","from":1,"to":1,"structure":"yes"})");
    ASSERT_TRUE(plain->as<ReplaceStep>());
    EXPECT_FALSE(plain->as<ReplaceStep>()->structure());
    EXPECT_EQ(plain->to_json(), Json::parse(R"({"stepType":"replace","from":1,"to":1})"));
    EXPECT_TRUE(step_test_read(R"({"stepType":"removeMark","from":1,"to":2,"mark":{"type":"em"}})")
                    ->as<RemoveMarkStep>());
    StepBox attr = step_test_read(R"({"stepType":"attr","pos":0,"attr":"level"})");
    EXPECT_TRUE(attr->as<AttrStep>()->value().is_null());

    const char* const texts[] = {
        R"({"stepType":"replace","from":1,"to":3,"slice":{"content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]}],"openStart":1},"structure":true})",
        R"({"stepType":"replaceAround","from":0,"to":4,"gapFrom":0,"gapTo":4,"insert":1,"slice":{"content":[{"type":"blockquote"}]},"structure":true})",
        R"({"stepType":"addMark","mark":{"type":"link","attrs":{"href":"x"}},"from":1,"to":2})",
        R"({"stepType":"removeMark","mark":{"type":"em"},"from":1,"to":2})",
        R"({"stepType":"addNodeMark","pos":3,"mark":{"type":"em"}})",
        R"({"stepType":"removeNodeMark","pos":3,"mark":{"type":"em"}})",
        R"({"stepType":"attr","pos":0,"attr":"level","value":2})",
        R"({"stepType":"docAttr","attr":"lang","value":"en"})",
    };
    for (const char* text : texts) {
        StepBox step = step_test_read(text);
        ASSERT_TRUE(step) << text;
        // Written in the documented key order, byte for byte.
        EXPECT_EQ(kiv_core::element::json_text(step->to_json()), kiv_core::element::json_text(Json::parse(text)));
        EXPECT_EQ(step->boxed_clone()->fmt(), step->fmt());
    }
}

}  // namespace rich_transform_test
