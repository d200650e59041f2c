// The base commands as tables of state before, command, state after: Backspace and Delete at block
// boundaries, joins, Enter, lifting, code blocks, structural selections, block types and wrapping.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rb = kiv_base::rich_editor::commands::base;

struct BaseCommandCase {
    const char* what;
    RichDoc before;
    rc::CommandFn command;
    bool applies;
    const char* doc;        // the document after (applying cases)
    const char* selection;  // the selection after
};

void run_base_table(const std::vector<BaseCommandCase>& cases) {
    for (const BaseCommandCase& c : cases) {
        const RcOutcome out = rc_run(c.command, rc_state(c.before));
        EXPECT_EQ(out.dry, c.applies) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.handed, c.applies ? 1u : 0u) << c.what;
        if (!c.applies) continue;
        EXPECT_EQ(out.doc, c.doc) << c.what;
        EXPECT_EQ(out.selection, c.selection) << c.what;
    }
}

TEST(RichCommandBase, BackspaceAtBlockBoundaries) {
    const rc::CommandFn backspace = rb::backspace();
    run_base_table({
        {"joins a paragraph with the one before", doc({p({"ab"}), p({"<a>cd"})}), backspace, true,
         "doc(paragraph(\"abcd\"))", "3"},
        {"an empty paragraph joins the one before", doc({p({"ab"}), p({"<a>"})}), backspace, true,
         "doc(paragraph(\"ab\"))", "3"},
        {"nothing before the first paragraph of the document", doc({p({"<a>ab"})}), backspace, false, "", ""},
        {"the first paragraph of a quote opening the document is lifted", doc({blockquote({p({"<a>ab"})}), p({"c"})}),
         backspace, true, "doc(paragraph(\"ab\"), paragraph(\"c\"))", "1"},
        {"an empty paragraph after a rule goes, the rule is selected", doc({hr(), p({"<a>"})}), backspace, true,
         "doc(horizontal_rule)", "node 0"},
        {"a rule before a paragraph is deleted", doc({hr(), p({"<a>ab"})}), backspace, true, "doc(paragraph(\"ab\"))",
         "1"},
        {"a paragraph after a list becomes its last item", doc({ul({li({p({"a"})})}), p({"<a>b"})}), backspace, true,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))))", "8"},
        {"a range is deleted", doc({p({"a<a>bc<b>d"})}), backspace, true, "doc(paragraph(\"ad\"))", "2"},
        {"the middle of a paragraph is no boundary", doc({p({"a<a>b"})}), backspace, false, "", ""},
    });
}

TEST(RichCommandBase, DeleteAtBlockBoundaries) {
    const rc::CommandFn del = rb::delete_();
    run_base_table({
        {"joins a paragraph with the one after", doc({p({"ab<a>"}), p({"cd"})}), del, true, "doc(paragraph(\"abcd\"))",
         "3"},
        {"nothing after the last paragraph", doc({p({"ab<a>"})}), del, false, "", ""},
        {"an empty paragraph before a rule goes, the rule is selected", doc({p({"<a>"}), hr()}), del, true,
         "doc(horizontal_rule)", "node 0"},
        {"a rule after a paragraph is deleted", doc({p({"ab<a>"}), hr()}), del, true, "doc(paragraph(\"ab\"))", "3"},
    });
}

TEST(RichCommandBase, TheBarrierStrategiesInTheirOrder) {
    const rc::CommandFn backspace = rb::backspace();
    const rc::CommandFn del = rb::delete_();
    run_base_table({
        {"an empty block before the cut is deleted", doc({p({}), p({"<a>ab"})}), backspace, true,
         "doc(paragraph(\"ab\"))", "1"},
        {"two quotes either side of the cut are joined", doc({blockquote({p({"a"})}), blockquote({p({"<a>b"})})}),
         backspace, true, "doc(blockquote(paragraph(\"a\"), paragraph(\"b\")))", "5"},
        {"a list after a list is joined to it", doc({ul({li({p({"a"})})}), ul({li({p({"<a>b"})})})}), backspace, true,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))))", "8"},
        {"a quote after a paragraph is lifted", doc({p({"a"}), blockquote({p({"<a>b"})})}), backspace, true,
         "doc(paragraph(\"a\"), paragraph(\"b\"))", "4"},
        {"forward: a quote after a paragraph is lifted", doc({p({"a<a>"}), blockquote({p({"b"})})}), del, true,
         "doc(paragraph(\"a\"), paragraph(\"b\"))", "2"},
        {"forward: the barrier comes first, so from an empty paragraph the quote after is lifted",
         doc({p({"<a>"}), blockquote({p({"b"})})}), del, true, "doc(paragraph, paragraph(\"b\"))", "1"},
    });
}

TEST(RichCommandBase, JoiningTheTextblocksAroundACut) {
    run_base_table({
        {"join textblock backward across a quote's end", doc({blockquote({p({"a"})}), p({"<a>b"})}),
         rb::join_textblock_backward, true, "doc(blockquote(paragraph(\"ab\")))", "3"},
        {"join text forward into a list's first paragraph", doc({p({"a<a>"}), ul({li({p({"b"})})})}),
         rb::join_text_forward, true, "doc(paragraph(\"ab\"))", "2"},
        {"join textblock forward from a quote's end", doc({blockquote({p({"a<a>"})}), p({"b"})}),
         rb::join_textblock_forward, true, "doc(blockquote(paragraph(\"ab\")))", "3"},
        {"join text forward needs the end of the textblock", doc({p({"a<a>b"}), p({"c"})}), rb::join_text_forward,
         false, "", ""},
        {"join text backward needs a cursor", doc({p({"a"}), p({"<a>b<b>"})}), rb::join_text_backward, false, "", ""},
        {"nothing to join after a rule", doc({hr(), p({"<a>b"})}), rb::join_text_backward, false, "", ""},
    });
    // Given the cut directly.
    const rcs::EditorState state = rc_state(doc({ul({li({p({"a"})})}), p({"<a>b"})}));
    const ResolvedPos cut = rb::resolve(state.doc(), 7);
    EXPECT_TRUE(rb::join_textblocks_around(state, cut, nullptr));
    const rc::CommandFn around = [cut](const rcs::EditorState& s, rc::Dispatch d) {
        return rb::join_textblocks_around(s, cut, d);
    };
    const RcOutcome out = rc_run(around, state);
    EXPECT_EQ(out.doc, "doc(bullet_list(list_item(paragraph(\"ab\"))))");
    EXPECT_EQ(out.selection, "4") << "at the old end of the first textblock";
}

TEST(RichCommandBase, DefaultBlocksAndSplitTypes) {
    const Node blocks = doc({p({"a"})}).node;
    ASSERT_TRUE(rb::default_block_at(*blocks.content_match_at(0)));
    EXPECT_EQ(rb::default_block_at(*blocks.content_match_at(0))->name(), "paragraph");
    const Node item = doc({ul({li({p({"a"})})})}).node.child(0).child(0);
    EXPECT_EQ(rb::default_block_at(*item.content_match_at(1))->name(), "paragraph");
    const Node para = doc({p({"a"})}).node.child(0);
    EXPECT_FALSE(rb::default_block_at(*para.content_match_at(0))) << "inline content has no block";

    // The block after the split takes the type the caller names; none keeps the default.
    Attrs level3;
    level3.set("level", Json(3));
    const rb::SplitTypeFn to_heading = [&](const Node&, bool, const ResolvedPos&) {
        return std::optional<kiv_base::rich_editor::transform::Wrapper>(
            kiv_base::rich_editor::transform::Wrapper{*rich_schema().node_type("heading"), level3});
    };
    const rb::SplitTypeFn none = [](const Node&, bool, const ResolvedPos&) {
        return std::optional<kiv_base::rich_editor::transform::Wrapper>();
    };
    const auto split_with = [](const rb::SplitTypeFn& type) {
        return rc::CommandFn([type](const rcs::EditorState& s, rc::Dispatch d) { return rb::split_block_with(s, d, &type); });
    };
    run_base_table({
        {"mid-paragraph into a heading", doc({p({"a<a>b"})}), split_with(to_heading), true,
         "doc(paragraph(\"a\"), heading(\"b\"))", "4"},
        {"no type given: the same as Enter", doc({p({"a<a>b"})}), split_with(none), true,
         "doc(paragraph(\"a\"), paragraph(\"b\"))", "4"},
    });
    const RcOutcome out = rc_run(split_with(to_heading), rc_state(doc({p({"a<a>b"})})));
    ASSERT_TRUE(out.after);
    EXPECT_EQ(out.after->doc().child(1).attrs().get("level")->dump(), "3");
}

TEST(RichCommandBase, JoinsAndNodeSelections) {
    run_base_table({
        {"select node backward selects the rule before", doc({hr(), p({"<a>ab"})}), rb::select_node_backward, true,
         "doc(horizontal_rule, paragraph(\"ab\"))", "node 0"},
        {"select node backward mid-paragraph", doc({p({"a<a>b"})}), rb::select_node_backward, false, "", ""},
        {"select node forward selects the rule after", doc({p({"ab<a>"}), hr()}), rb::select_node_forward, true,
         "doc(paragraph(\"ab\"), horizontal_rule)", "node 4"},
        {"join text backward across a list's end", doc({ul({li({p({"a"})})}), p({"<a>b"})}), rb::join_text_backward,
         true, "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"join up joins two quotes", doc({blockquote({p({"a"})}), blockquote({p({"<a>b"})})}), rb::join_up, true,
         "doc(blockquote(paragraph(\"a\"), paragraph(\"b\")))", "5"},
        {"join down joins two quotes", doc({blockquote({p({"<a>a"})}), blockquote({p({"b"})})}), rb::join_down, true,
         "doc(blockquote(paragraph(\"a\"), paragraph(\"b\")))", "2"},
        {"join up with a selected textblock", doc({p({"a"}), RichPart(p({"b"}))}), rb::join_up, false, "", ""},
        {"join up of a selected quote keeps a node selection", doc({blockquote({p({"a"})}), RichBuilt{}}),
         rb::join_up, false, "", ""},
    });
    // A node selection of a quote after another joins them and selects the joined quote.
    RichDoc quotes = doc({blockquote({p({"a"})}), blockquote({p({"b"})})});
    quotes.tags["n"] = 5;
    const RcOutcome out = rc_run(rb::join_up, rc_state(quotes));
    EXPECT_TRUE(out.real);
    EXPECT_EQ(out.doc, "doc(blockquote(paragraph(\"a\"), paragraph(\"b\")))");
    EXPECT_EQ(out.selection, "node 0");
    // A node selection of a paragraph (a textblock) is never joined up.
    RichDoc paragraphs = doc({p({"a"}), p({"b"})});
    paragraphs.tags["n"] = 3;
    EXPECT_FALSE(rb::join_up(rc_state(paragraphs), nullptr));
}

TEST(RichCommandBase, EnterSplitsBlocks) {
    const rc::CommandFn split = rb::split_block;
    run_base_table({
        {"mid-paragraph", doc({p({"ab<a>cd"})}), split, true, "doc(paragraph(\"ab\"), paragraph(\"cd\"))", "5"},
        {"at a heading's end the new block is the default", doc({h(1, {"ab<a>"})}), split, true,
         "doc(heading(\"ab\"), paragraph)", "5"},
        {"at a heading's start the empty half becomes the default", doc({h(1, {"<a>ab"})}), split, true,
         "doc(paragraph, heading(\"ab\"))", "3"},
        {"a range is deleted first", doc({p({"a<a>bc<b>d"})}), split, true, "doc(paragraph(\"a\"), paragraph(\"d\"))",
         "4"},
    });
    // A selected top-level block cannot be split off the document; the first child of a quote has
    // nothing before it to split from.
    RichDoc rule = doc({hr(), p({"a"})});
    rule.tags["n"] = 0;
    EXPECT_FALSE(rb::split_block(rc_state(rule), nullptr));
    RichDoc quoted = doc({blockquote({p({"a"}), hr()})});
    quoted.tags["n"] = 4;
    const RcOutcome out = rc_run(rb::split_block, rc_state(quoted));
    EXPECT_TRUE(out.real);
    EXPECT_EQ(out.doc, "doc(blockquote(paragraph(\"a\")), blockquote(horizontal_rule))");
}

TEST(RichCommandBase, EnterKeepsMarksThatStayOnASplit) {
    const RcOutcome out = rc_run(rb::split_block_keep_marks, rc_state(doc({p({strong({"ab<a>"})})})));
    ASSERT_TRUE(out.real);
    EXPECT_EQ(out.doc, "doc(paragraph(strong(\"ab\")), paragraph)");
    ASSERT_TRUE(out.after && out.after->stored_marks());
    ASSERT_EQ(out.after->stored_marks()->size(), 1u);
    EXPECT_EQ(out.after->stored_marks()->front().type().name(), "strong");
    // At a textblock's start there are no marks to keep: the split is handed on as it is.
    const RcOutcome start = rc_run(rb::split_block_keep_marks, rc_state(doc({p({strong({"<a>ab"})})})));
    ASSERT_TRUE(start.real);
    EXPECT_FALSE(start.after->stored_marks());
}

TEST(RichCommandBase, LiftsCodeAndParagraphsNear) {
    RichDoc first_rule = doc({hr(), hr()});
    first_rule.tags["n"] = 0;
    RichDoc second_rule = doc({hr(), hr()});
    second_rule.tags["n"] = 1;
    run_base_table({
        {"an empty paragraph inside an item splits the item", doc({ul({li({p({"a"}), p({"<a>"}), p({"b"})})})}),
         rb::lift_empty_block, true,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph, paragraph(\"b\"))))", "8"},
        {"an empty last paragraph of a quote is lifted", doc({blockquote({p({"a"}), p({"<a>"})})}),
         rb::lift_empty_block, true, "doc(blockquote(paragraph(\"a\")), paragraph)", "6"},
        {"lift takes a paragraph out of its quote", doc({blockquote({p({"a<a>b"})})}), rb::lift, true,
         "doc(paragraph(\"ab\"))", "2"},
        {"a paragraph before the first of several blocks", first_rule, rb::create_paragraph_near, true,
         "doc(paragraph, horizontal_rule, horizontal_rule)", "1"},
        {"a paragraph after a later block", second_rule, rb::create_paragraph_near, true,
         "doc(horizontal_rule, horizontal_rule, paragraph)", "3"},
        {"not inside a textblock", doc({p({"a<a>b"})}), rb::create_paragraph_near, false, "", ""},
        {"a line feed in code", doc({pre({"a<a>b"})}), rb::newline_in_code, true, "doc(code_block(\"a\\nb\"))", "3"},
        {"no line feed outside code", doc({p({"a<a>b"})}), rb::newline_in_code, false, "", ""},
        {"a selection over two code blocks", doc({pre({"a<a>b"}), pre({"c<b>d"})}), rb::newline_in_code, false, "", ""},
        {"exit code puts a paragraph after the block", doc({pre({"ab<a>"})}), rb::exit_code, true,
         "doc(code_block(\"ab\"), paragraph)", "5"},
    });
}

TEST(RichCommandBase, StructuralSelections) {
    RichDoc image = doc({p({"a", img("x.png"), "b"})});
    image.tags["n"] = 2;
    RichDoc paragraph_selected = doc({p({"ab"})});
    paragraph_selected.tags["n"] = 0;
    run_base_table({
        {"select all", doc({p({"a<a>b"})}), rb::select_all, true, "doc(paragraph(\"ab\"))", "all"},
        {"select the parent paragraph", doc({p({"a<a>b"})}), rb::select_parent_node, true, "doc(paragraph(\"ab\"))",
         "node 0"},
        {"nothing above a top-level node", paragraph_selected, rb::select_parent_node, false, "", ""},
        {"the end of the textblock around a selected image", image, rb::select_textblock_end, true,
         "doc(paragraph(\"a\", image, \"b\"))", "4"},
        {"the start of the textblock", doc({p({"a<a>b"})}), rb::select_textblock_start, true, "doc(paragraph(\"ab\"))",
         "1"},
    });
    // Pure selection moves do not ask to scroll; edits do.
    EXPECT_FALSE(rc_run(rb::select_all, rc_state(doc({p({"a<a>b"})}))).scroll);
    EXPECT_TRUE(rc_run(rb::split_block, rc_state(doc({p({"a<a>b"})}))).scroll);
}

TEST(RichCommandBase, BlockTypesAndWrapping) {
    const NodeType heading = *rich_schema().node_type("heading");
    const NodeType quote = *rich_schema().node_type("blockquote");
    Attrs level1;
    level1.set("level", Json(1));
    Attrs level2;
    level2.set("level", Json(2));
    run_base_table({
        {"a paragraph becomes a heading", doc({p({"a<a>b"})}), rb::set_block_type(heading, level2), true,
         "doc(heading(\"ab\"))", "2"},
        {"a heading of the same level stays", doc({h(1, {"a<a>b"})}), rb::set_block_type(heading, level1), false, "",
         ""},
        {"a heading of another level changes", doc({h(1, {"a<a>b"})}), rb::set_block_type(heading, level2), true,
         "doc(heading(\"ab\"))", "2"},
        {"code blocks take no heading inside a quote's text only", doc({p({"a<a>b"}), p({"c<b>d"})}),
         rb::set_block_type(heading, level1), true, "doc(heading(\"ab\"), heading(\"cd\"))", "2-6"},
        {"wrap a paragraph in a quote", doc({p({"a<a>b"})}), rb::wrap_in(quote), true,
         "doc(blockquote(paragraph(\"ab\")))", "3"},
    });
}

}  // namespace
}  // namespace rich_command_test
