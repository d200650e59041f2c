// The transform: recording steps, atomic mark operations with rollback, the changed range,
// clearing incompatible content and finding line breaks.

#include "kiv-base/tests/rich_editor/rich_transform_support.h"

#include <gtest/gtest.h>

namespace rich_transform_test {

namespace {

// Everything a rollback must restore, in one comparable form.
std::string transform_test_state(const Transform& tr) {
    std::string out = tr.doc().text_form() + "|" + std::to_string(tr.docs().size()) + "|" +
                      std::to_string(tr.mapping().maps().size()) + "|" + std::to_string(tr.mapping().to());
    for (const StepBox& s : tr.steps()) out += "|" + s->fmt();
    return out;
}

}  // namespace

TEST(RichTransformTransform, StepRecordsDocumentsAndMaps) {
    Node d = doc({p({"ab"})}).node;
    Transform tr(d);
    EXPECT_FALSE(tr.doc_changed());
    EXPECT_TRUE(tr.before().same(d));
    ASSERT_TRUE(tr.step(std::make_unique<ReplaceStep>(2, 2, rt_slice({"x"}, 0, 0))).ok());
    ASSERT_TRUE(tr.replace(1, 2).ok());
    EXPECT_EQ(tr.doc().text_form(), "doc(paragraph(\"xb\"))");
    EXPECT_EQ(tr.steps().size(), 2u);
    EXPECT_TRUE(tr.docs()[0].same(d));
    EXPECT_TRUE(tr.before().same(d));
    EXPECT_EQ(tr.mapping().to(), 2u);
    EXPECT_EQ(tr.mapping().map(3, 1), 3u);

    auto failed = tr.step(std::make_unique<ReplaceStep>(1, 40, Slice::empty()));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(tr.steps().size(), 2u);
}

TEST(RichTransformTransform, DocumentsNotKeptAreMadeAgainWhenAsked) {
    // The same steps recorded by a transform keeping every document and by one keeping only the
    // first and the current: the same steps, maps and documents, a failed operation rolled back
    // alike in both.
    const Node d = doc({p({"abc"}), p({"de"})}).node;
    Transform kept(d), dropped(d);
    dropped.keep_intermediate_docs(false);
    for (Transform* tr : {&kept, &dropped}) {
        ASSERT_TRUE(tr->replace(2, 2, rt_slice({"x"}, 0, 0)).ok());
        ASSERT_TRUE(tr->add_mark(1, 4, rt_mark("strong")).ok());
        ASSERT_TRUE(tr->split(3).ok());
        ASSERT_FALSE(tr->atomically([&]() -> StepOutcome {
                           if (auto ok = tr->delete_(1, 2); !ok) return ok;
                           return tr->replace(1, 90);
                       }).ok());
        ASSERT_TRUE(tr->delete_(1, 2).ok());
    }
    EXPECT_EQ(transform_test_state(dropped), transform_test_state(kept));
    EXPECT_TRUE(dropped.before().same(d));
    ASSERT_EQ(dropped.docs().size(), kept.docs().size());
    for (size_t i = 0; i < kept.docs().size(); ++i)
        EXPECT_EQ(dropped.docs()[i].text_form(), kept.docs()[i].text_form()) << i;
    // Made once: asked again, the same documents.
    const Node second = dropped.docs()[1];
    EXPECT_TRUE(dropped.docs()[1].same(second));
}

TEST(RichTransformTransform, LongTransformsMakeTheDocumentsTheyDoNotKeep) {
    // A thousand keystrokes: every document before a step, asked in order, out of order or all at
    // once, is the paragraph as it was then; a failed operation among them rolls back as ever.
    const Node d = doc({p({"ab"})}).node;
    const auto before = [](size_t typed) {
        const std::string text = "a" + std::string(typed, 'x') + "b";
        return doc({p({text.c_str()})}).node;
    };
    Transform tr(d);
    constexpr size_t n = 1000;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(tr.replace(2 + i, 2 + i, rt_slice({"x"}, 0, 0)).ok());
        if (i == 700) {
            ASSERT_FALSE(tr.atomically([&]() -> StepOutcome {
                               if (auto ok = tr.replace(3, 3, rt_slice({"y"}, 0, 0)); !ok) return ok;
                               return tr.replace(1, 9000);
                           }).ok());
        }
    }
    EXPECT_TRUE(tr.doc().eq(before(n)));
    ASSERT_EQ(tr.steps().size(), n);
    EXPECT_TRUE(tr.doc_before(0).same(d));
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(tr.doc_before(i).eq(before(i))) << i;
    for (size_t i = n; i-- > 0;) {
        if (i % 37 != 0) continue;
        ASSERT_TRUE(tr.doc_before(i).eq(before(i))) << i;
    }
    // Each step applied to the document before it gives the next.
    for (size_t i = 0; i + 1 < n; i += 111)
        EXPECT_TRUE(tr.steps()[i]->apply(tr.doc_before(i)).value().eq(tr.doc_before(i + 1))) << i;
    const std::vector<Node>& all = tr.docs();
    ASSERT_EQ(all.size(), n);
    EXPECT_TRUE(all[0].same(d));
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(all[i].eq(before(i))) << i;
}

TEST(RichTransformTransform, ReplaceRangeChecks) {
    Transform tr(doc({p({"abc"})}).node);
    std::string before = transform_test_state(tr);
    EXPECT_TRUE(tr.replace(2, 2).ok());
    EXPECT_EQ(transform_test_state(tr), before);
    auto inverted = tr.replace(5, 3);
    ASSERT_FALSE(inverted.ok());
    EXPECT_EQ(inverted.error().text(), "invalid transform: range 5..3 out of the document");
    EXPECT_EQ(inverted.error().kind, StepError::Kind::InvalidTransform);
    EXPECT_EQ(tr.delete_(1, 9).error().text(), "invalid transform: range 1..9 out of the document");
    EXPECT_EQ(transform_test_state(tr), before);
}

TEST(RichTransformTransform, AddMarkJoinsRunsAndRemovesExcludedFirst) {
    // Three texts with other marks: one step.
    Transform tr(doc({p({"a", strong({"b"}), a("x", {"c"})})}).node);
    ASSERT_TRUE(tr.add_mark(1, 4, rt_mark("em")).ok());
    ASSERT_EQ(tr.steps().size(), 1u);
    EXPECT_EQ(tr.steps()[0]->fmt(), AddMarkStep(1, 4, rt_mark("em")).fmt());
    // Already there: nothing.
    ASSERT_TRUE(tr.add_mark(1, 4, rt_mark("em")).ok());
    EXPECT_EQ(tr.steps().size(), 1u);

    // Code excludes every other mark: removals first, merged only across equal marks.
    Transform ex(doc({p({em({"ab"}), strong({"cd"})})}).node);
    ASSERT_TRUE(ex.add_mark(1, 5, rt_mark("code")).ok());
    std::vector<std::string> kinds;
    for (const StepBox& s : ex.steps()) kinds.push_back(s->fmt());
    EXPECT_EQ(kinds, (std::vector<std::string>{RemoveMarkStep(1, 3, rt_mark("em")).fmt(),
                                               RemoveMarkStep(3, 5, rt_mark("strong")).fmt(),
                                               AddMarkStep(1, 5, rt_mark("code")).fmt()}));
    EXPECT_EQ(ex.doc().text_form(), "doc(paragraph(code(\"abcd\")))");

    // A parent that allows no marks splits the run.
    Transform split(doc({p({"ab"}), pre({"cd"}), p({"ef"})}).node);
    ASSERT_TRUE(split.add_mark(1, 11, rt_mark("em")).ok());
    EXPECT_EQ(split.steps().size(), 2u);
    EXPECT_EQ(split.doc().text_form(),
              "doc(paragraph(em(\"ab\")), code_block(\"cd\"), paragraph(em(\"ef\")))");
}

TEST(RichTransformTransform, RemoveMarkByMarkTypeAndAny) {
    Node d = doc({p({a("x", {"ab"}), a("y", {"cd"}), "e", em({a("x", {"f"})})})}).node;
    Transform by_type(d);
    ASSERT_TRUE(by_type.remove_mark(1, 7, MarkMatch::type(rt_link("x").type())).ok());
    EXPECT_EQ(by_type.steps().size(), 3u);
    EXPECT_EQ(by_type.doc().text_form(), "doc(paragraph(\"abcde\", em(\"f\")))");

    Transform exact(d);
    ASSERT_TRUE(exact.remove_mark(1, 7, MarkMatch::mark(rt_link("x"))).ok());
    // The unlinked "e" between the two x links ends the first range.
    EXPECT_EQ(exact.steps().size(), 2u);

    Transform any(d);
    ASSERT_TRUE(any.remove_mark(1, 7, MarkMatch::any()).ok());
    EXPECT_EQ(any.doc().text_form(), "doc(paragraph(\"abcdef\"))");
}

TEST(RichTransformTransform, FailingCompositeLeavesEverythingAsBefore) {
    // A textblock type that allows no marks and needs an attribute without a default: changing a
    // block to it first removes the block's marks (a step), then fails to create the node.
    SchemaSpec spec;
    NodeSpec top, para, titled, text;
    top.content = "block+";
    para.content = "inline*";
    para.group = "block";
    titled.content = "inline*";
    titled.group = "block";
    titled.marks = "";
    titled.attrs.emplace_back("id", AttrSpec{});
    text.group = "inline";
    spec.nodes = {{"doc", top}, {"paragraph", para}, {"titled", titled}, {"text", text}};
    spec.marks = {{"em", MarkSpec{}}};
    Schema schema = Schema::create(spec).value();
    Node d = Node::from_json(schema, Json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[
        {"type":"text","text":"ab","marks":[{"type":"em"}]}]}]})")).value();
    Transform tr(d);
    ASSERT_TRUE(tr.replace(1, 2, Slice(Fragment::from(schema.text("x", {})), 0, 0)).ok());
    std::string before = transform_test_state(tr);
    Node kept = tr.doc();
    auto failed = tr.set_block_type(0, tr.doc().content_size(), *schema.node_type("titled"), std::nullopt);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "invalid transform: No value supplied for attribute id");
    EXPECT_EQ(transform_test_state(tr), before);
    EXPECT_TRUE(tr.doc().same(kept));
    EXPECT_EQ(tr.mapping().maps().size(), 1u);

    // The same work outside the atomic wrapper keeps the mark removal.
    Transform bare(kept);
    auto bare_failed = set_block_type(bare, 0, kept.content_size(), *schema.node_type("titled"),
                                      [](const Node&) { return std::optional<Attrs>(); });
    ASSERT_FALSE(bare_failed.ok());
    EXPECT_EQ(bare.steps().size(), 1u);
}

TEST(RichTransformTransform, ChangedRange) {
    Transform none(doc({p({"abcdefghijklmn"})}).node);
    EXPECT_FALSE(none.changed_range());
    ASSERT_TRUE(none.add_mark(1, 3, rt_mark("em")).ok());
    ASSERT_TRUE(none.set_node_attribute(0, "x", Json(1)).ok());
    EXPECT_FALSE(none.changed_range());

    Transform tr(doc({p({"abcdefghijklmn"})}).node);
    ASSERT_TRUE(tr.replace(10, 10, rt_slice({"xyz"}, 0, 0)).ok());
    ASSERT_TRUE(tr.delete_(2, 4).ok());
    EXPECT_EQ(tr.changed_range(), std::make_pair(size_t(2), size_t(11)));
}

TEST(RichTransformTransform, Newlines) {
    using Breaks = std::vector<std::pair<size_t, size_t>>;
    EXPECT_EQ(newlines("a\r\nb\rc\n"), (Breaks{{1, 2}, {4, 1}, {6, 1}}));
    EXPECT_EQ(newlines("\xF0\x9F\x98\x80\n"), (Breaks{{2, 1}}));
    EXPECT_EQ(newlines("\r\r\n"), (Breaks{{0, 1}, {1, 2}}));
    EXPECT_EQ(newlines("\xC3\xA9\n\r"), (Breaks{{1, 1}, {2, 1}}));
    EXPECT_EQ(newlines("plain"), Breaks{});
}

TEST(RichTransformTransform, ClearIncompatible) {
    // Into a code block: the image goes, the em mark goes, line breaks of the text stay.
    Transform code(doc({p({em({"a\nb"}), img("x"), "c"})}).node);
    ASSERT_TRUE(clear_incompatible(code, 0, rt_type("code_block")).ok());
    EXPECT_EQ(code.doc().text_form(), "doc(paragraph(\"a\\nbc\"))");

    // Into a heading: each line break becomes one space keeping the allowed marks.
    Transform heading(doc({p({em({"a\r\nb"}), "\nc"})}).node);
    ASSERT_TRUE(clear_incompatible(heading, 0, rt_type("heading")).ok());
    EXPECT_EQ(heading.doc().text_form(), "doc(paragraph(em(\"a b\"), \" c\"))");

    Transform missing(doc({p({"a"})}).node);
    EXPECT_EQ(clear_incompatible(missing, 3, rt_type("heading")).error().text(),
              "invalid transform: no node at position 3");

    // Required content is filled in at the end.
    Transform item(doc({blockquote({p({"a"})})}).node);
    ASSERT_TRUE(clear_incompatible(item, 0, rt_type("list_item")).ok());
    EXPECT_EQ(item.doc().text_form(), "doc(blockquote(paragraph(\"a\")))");
    Transform empty_item(doc({ul({li({p({"a"})})})}).node);
    ASSERT_TRUE(clear_incompatible(empty_item, 1, rt_type("list_item")).ok());
    EXPECT_EQ(empty_item.doc().text_form(), "doc(bullet_list(list_item(paragraph(\"a\"))))");
}

}  // namespace rich_transform_test
