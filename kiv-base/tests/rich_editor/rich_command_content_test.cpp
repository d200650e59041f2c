// The content and selection commands as tables of state before, command, state after: inserting
// blocks and text, deleting ranges and nodes, node selections, focus and the command that does
// nothing.

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rch = kiv_base::rich_editor::commands::chainable;

Fragment content_blocks(std::initializer_list<RichPart> parts) { return Fragment::from(rich_flatten({p(parts)}).nodes); }

struct ContentCommandCase {
    const char* what;
    RichDoc before;
    rc::CommandFn command;
    bool applies;
    const char* doc;
    const char* selection;
};

TEST(RichCommandContent, InsertDeleteAndSelect) {
    const Schema& s = rich_schema();
    const Fragment bold_x = Fragment::from(s.text("x", {s.mark("strong", std::nullopt).value()}));
    const std::vector<ContentCommandCase> cases = {
        {"a paragraph into an empty paragraph replaces it", doc({p({"a"}), p({"<a>"})}),
         rch::insert_content_at(4, 4, content_blocks({"x"})), true, "doc(paragraph(\"a\"), paragraph(\"x\"))", "5"},
        {"a paragraph at the start of a paragraph goes in front of it", doc({p({"<a>ab"})}),
         rch::insert_content_at(1, 1, content_blocks({"x"})), true, "doc(paragraph(\"x\"), paragraph(\"ab\"))", "4"},
        {"a paragraph in the middle splits it", doc({p({"<a>ab"})}), rch::insert_content_at(2, 2, content_blocks({"x"})),
         true, "doc(paragraph(\"a\"), paragraph(\"x\"), paragraph(\"b\"))", "7"},
        {"bold text keeps exactly its own marks", doc({p({em({"<a>ab"})})}), rch::insert_content_at(2, 2, bold_x), true,
         "doc(paragraph(em(\"a\"), strong(\"x\"), em(\"b\")))", "3"},
        {"plain text takes the marks at the position", doc({p({em({"<a>ab"})})}),
         rch::insert_content_at(2, 2, Fragment::from(s.text("x", {}))), true, "doc(paragraph(em(\"axb\")))", "3"},
        {"a range beyond the document", doc({p({"<a>ab"})}), rch::insert_content_at(1, 99, content_blocks({"x"})),
         false, "", ""},
        {"a range deleted", doc({p({"a<a>bc"})}), rch::delete_range(2, 4), true, "doc(paragraph(\"a\"))", "2"},
        {"a range outside the document", doc({p({"a<a>bc"})}), rch::delete_range(0, 99), false, "", ""},
        {"the empty block at the cursor", doc({p({"a"}), p({"<a>"})}), rch::delete_current_node(), true,
         "doc(paragraph(\"a\"))", "2"},
        {"a block with text is not deleted", doc({p({"a<a>"})}), rch::delete_current_node(), false, "", ""},
        {"the innermost node of a type (its parent then filled as its content requires)", doc({blockquote({p({"a"})}), blockquote({blockquote({p({"<a>b"})})})}),
         rch::delete_node(*s.node_type("blockquote")), true,
         "doc(blockquote(paragraph(\"a\")), blockquote(paragraph))", ""},
        {"no node of the type around the cursor", doc({p({"<a>a"})}), rch::delete_node(*s.node_type("blockquote")),
         false, "", ""},
        {"a node selection past the last node", doc({p({"<a>a"})}), rch::set_node_selection(99), false, "", ""},
        {"a range moved into the next paragraph", doc({p({"<a>ab"}), p({"cd"})}), rch::cut(1, 2, 6), true,
         "doc(paragraph(\"b\"), paragraph(\"cad\"))", "4"},
        {"a move of the closing tokens of an item and its list, which would leave the item empty, is refused",
         doc({ul({li({p({"<a>"})})}), p({"a"})}), rch::cut(4, 6, 7), false, "", ""},
    };
    for (const ContentCommandCase& c : cases) {
        const RcOutcome out = rc_run(c.command, rc_state(c.before));
        EXPECT_EQ(out.dry, c.applies) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.handed, c.applies ? 1u : 0u) << c.what;
        if (!c.applies) continue;
        EXPECT_EQ(out.doc, c.doc) << c.what;
        if (*c.selection) {
            EXPECT_EQ(out.selection, c.selection) << c.what;
        }
    }
}

TEST(RichCommandContent, InsertingAtTheSelectionAndIntoATransaction) {
    const Schema& s = rich_schema();
    const std::vector<ContentCommandCase> cases = {
        {"text replaces the selected range", doc({p({"a<a>bc<b>d"})}), rch::insert_content(Fragment::from(s.text("x", {}))),
         true, "doc(paragraph(\"axd\"))", "3"},
        {"text at a cursor", doc({p({"a<a>b"})}), rch::insert_content(Fragment::from(s.text("xy", {}))), true,
         "doc(paragraph(\"axyb\"))", "4"},
        {"a paragraph at a cursor splits the paragraph", doc({p({"a<a>b"})}), rch::insert_content(content_blocks({"x"})),
         true, "doc(paragraph(\"a\"), paragraph(\"x\"), paragraph(\"b\"))", "7"},
        {"without updating the selection it is mapped", doc({p({"a<a>b"})}),
         rch::insert_content(Fragment::from(s.text("xy", {})), false), true, "doc(paragraph(\"axyb\"))", "4"},
    };
    for (const ContentCommandCase& c : cases) {
        const RcOutcome out = rc_run(c.command, rc_state(c.before));
        EXPECT_EQ(out.dry, c.applies) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.doc, c.doc) << c.what;
        EXPECT_EQ(out.selection, c.selection) << c.what;
    }

    // Into a transaction already holding a step: the selection follows the last insertion only.
    const rcs::EditorState state = rc_state(doc({p({"<a>ab"}), p({"cd"})}));
    rcs::Transaction tr = state.tr();
    tr.insert_text("x", 1, 1);
    ASSERT_TRUE(rch::insert_content_in(tr, 7, 7, Fragment::from(s.text("yz", {})), true));
    EXPECT_EQ(tr.doc().text_form(), "doc(paragraph(\"xab\"), paragraph(\"cyzd\"))");
    EXPECT_EQ(rc_selection(tr.selection()), "9");
    EXPECT_FALSE(rch::insert_content_in(tr, 1, 99, Fragment::from(s.text("q", {})), true)) << "a range past the end";
    EXPECT_EQ(tr.doc().text_form(), "doc(paragraph(\"xab\"), paragraph(\"cyzd\"))") << "and nothing changed";

    // The selection put at the end of the last step's insertion, unless that step comes before the
    // index given.
    rcs::Transaction two = state.tr();
    two.insert_text("x", 1, 1);
    two.insert_text("yy", 7, 7);
    kiv_base::rich_editor::commands::helpers::selection_to_insertion_end(two, 2, -1);
    EXPECT_FALSE(two.selection_set()) << "the last step is before index 2";
    kiv_base::rich_editor::commands::helpers::selection_to_insertion_end(two, 1, -1);
    EXPECT_EQ(rc_selection(two.selection()), "9") << "after the last step's text";
    two.set_selection(rcs::TextSelection::create(two.doc(), 1));
    two.add_mark(1, 3, s.mark("strong", std::nullopt).value());
    kiv_base::rich_editor::commands::helpers::selection_to_insertion_end(two, 0, -1);
    EXPECT_EQ(rc_selection(two.selection()), "1") << "a mark step replaces no content";
}

TEST(RichCommandContent, FocusScrollAndNoop) {
    const rcs::EditorState state = rc_state(doc({p({"a<a>b"})}));
    std::optional<rcs::Transaction> handed;
    size_t calls = 0;
    const auto take = [&](rcs::Transaction tr) {
        ++calls;
        handed.emplace(std::move(tr));
    };
    // Focusing where the cursor already is sets no selection.
    ASSERT_TRUE(rch::focus({rch::FocusPosition::Kind::At, 2})(state, rc::DispatchFn(take)));
    ASSERT_TRUE(handed);
    EXPECT_FALSE(handed->selection_set());
    EXPECT_TRUE(handed->scroll_into_view());
    handed.reset();
    ASSERT_TRUE(rch::focus({rch::FocusPosition::Kind::All, 0})(state, rc::DispatchFn(take)));
    ASSERT_TRUE(handed && handed->selection_set());
    EXPECT_EQ(rc_selection(handed->selection()), "1-3");
    handed.reset();
    ASSERT_TRUE(rch::scroll_into_view()(state, rc::DispatchFn(take)));
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->scroll_into_view());
    EXPECT_FALSE(handed->doc_changed());
    calls = 0;
    EXPECT_TRUE(rch::noop()(state, rc::DispatchFn(take)));
    EXPECT_EQ(calls, 0u) << "noop hands nothing on";
}

}  // namespace
}  // namespace rich_command_test
