// The list structure commands as tables of state before, command, state after: wrapping blocks in
// a list, splitting items, sinking and lifting them.

#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rl = kiv_base::rich_editor::commands::list;

struct ListCommandCase {
    const char* what;
    RichDoc before;
    rc::CommandFn command;
    bool dry;   // the dry run's answer
    bool real;  // the dispatching run's answer
    const char* doc;
    const char* selection;
};

void run_list_table(const std::vector<ListCommandCase>& cases) {
    for (const ListCommandCase& c : cases) {
        const RcOutcome out = rc_run(c.command, rc_state(c.before));
        EXPECT_EQ(out.dry, c.dry) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.real) << c.what;
        EXPECT_EQ(out.handed, c.real ? 1u : 0u) << c.what;
        if (!c.real) continue;
        EXPECT_TRUE(out.scroll) << c.what;
        EXPECT_EQ(out.doc, c.doc) << c.what;
        EXPECT_EQ(out.selection, c.selection) << c.what;
    }
}

NodeType list_type_named(const char* name) { return *rich_schema().node_type(name); }

TEST(RichCommandList, WrapInList) {
    const rc::CommandFn wrap = rl::wrap_in_list(list_type_named("bullet_list"));
    run_list_table({
        {"a paragraph becomes a one-item list", doc({p({"a<a>b"})}), wrap, true, true,
         "doc(bullet_list(list_item(paragraph(\"ab\"))))", "4"},
        {"three paragraphs make three items", doc({p({"<a>a"}), p({"b"}), p({"c<b>"})}), wrap, true, true,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\")), list_item(paragraph(\"c\"))))",
         "3-14"},
        {"the first block of a second item joins the first item as a nested list",
         doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}), wrap, true, true,
         "doc(bullet_list(list_item(paragraph(\"a\"), bullet_list(list_item(paragraph(\"b\"))))))", "8"},
        {"the first block of the first item", doc({ul({li({p({"<a>a"})}), li({p({"b"})})})}), wrap, false, false, "",
         ""},
    });
}

TEST(RichCommandList, WrappingARangeIntoATransaction) {
    const rcs::EditorState state = rc_state(doc({p({"<a>a"}), p({"b<b>"}), p({"c"})}));
    const auto range = state.selection().resolved_from().block_range(state.selection().resolved_to());
    ASSERT_TRUE(range);
    EXPECT_TRUE(rl::wrap_range_in_list(nullptr, *range, list_type_named("bullet_list"))) << "only answers";
    rcs::Transaction tr = state.tr();
    ASSERT_TRUE(rl::wrap_range_in_list(&tr, *range, list_type_named("bullet_list")));
    EXPECT_EQ(tr.doc().text_form(),
              "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))), paragraph(\"c\"))");
    EXPECT_FALSE(tr.scroll_into_view()) << "the routine never hands on nor asks to scroll";
    // Inside the first item of a list there is no item before to join onto.
    const rcs::EditorState first = rc_state(doc({ul({li({p({"<a>a"})})})}));
    const auto inner = first.selection().resolved_from().block_range(first.selection().resolved_to());
    ASSERT_TRUE(inner);
    rcs::Transaction untouched = first.tr();
    EXPECT_FALSE(rl::wrap_range_in_list(&untouched, *inner, list_type_named("bullet_list")));
    EXPECT_TRUE(untouched.steps().empty());
}

TEST(RichCommandList, SinkListItem) {
    const rc::CommandFn sink = rl::sink_list_item(list_type_named("list_item"));
    run_list_table({
        {"the first item cannot sink", doc({ul({li({p({"<a>a"})}), li({p({"b"})})})}), sink, false, false, "", ""},
        {"the second item nests under the first", doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}), sink, true, true,
         "doc(bullet_list(list_item(paragraph(\"a\"), bullet_list(list_item(paragraph(\"b\"))))))", "8"},
        {"an item joins the nested list the item before ends with",
         doc({ul({li({p({"a"}), ul({li({p({"b"})})})}), li({p({"<a>c"})})})}), sink, true, true,
         "doc(bullet_list(list_item(paragraph(\"a\"), bullet_list(list_item(paragraph(\"b\")), "
         "list_item(paragraph(\"c\"))))))",
         "13"},
        {"outside a list", doc({p({"<a>a"})}), sink, false, false, "", ""},
    });
}

TEST(RichCommandList, LiftListItem) {
    const rc::CommandFn lift = rl::lift_list_item(list_type_named("list_item"));
    run_list_table({
        {"the middle item of a top-level list splits the list",
         doc({ul({li({p({"a"})}), li({p({"<a>b"})}), li({p({"c"})})})}), lift, true, true,
         "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph(\"b\"), bullet_list(list_item(paragraph(\"c\"))))",
         "8"},
        {"the last item leaves no empty list after it", doc({ul({li({p({"a"})}), li({p({"<a>b"})})})}), lift, true,
         true, "doc(bullet_list(list_item(paragraph(\"a\"))), paragraph(\"b\"))", "8"},
        {"the only item", doc({ul({li({p({"<a>a"})})})}), lift, true, true, "doc(paragraph(\"a\"))", "1"},
        {"a nested item moves to the outer list, taking its followers along",
         doc({ul({li({p({"a"}), ul({li({p({"<a>b"})}), li({p({"c"})})})})})}), lift, true, true,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"), bullet_list(list_item(paragraph(\"c\"))))))",
         "8"},
        {"outside a list", doc({p({"<a>a"})}), lift, false, false, "", ""},
    });
}

TEST(RichCommandList, TheDocumentIsNoListOfItems) {
    // Named with a block type for items, the document's own children look like items when the first
    // is of that type: there is nothing to lift them into nor a list to nest them in.
    run_list_table({
        {"a heading first, lifted as an item", doc({h(1, {"a<a>b"}), p({"c"})}),
         rl::lift_list_item(list_type_named("heading")), false, false, "", ""},
        {"paragraphs sunk as items", doc({p({"a"}), p({"<a>b"})}), rl::sink_list_item(list_type_named("paragraph")),
         false, false, "", ""},
        {"paragraphs lifted as items", doc({p({"a"}), p({"<a>b"})}), rl::lift_list_item(list_type_named("paragraph")),
         false, false, "", ""},
    });
}

TEST(RichCommandList, SplitListItem) {
    const rc::CommandFn split = rl::split_list_item(list_type_named("list_item"));
    run_list_table({
        {"in the middle the second item holds the rest of the paragraph", doc({ul({li({p({"a<a>b"})})})}), split,
         true, true, "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"b\"))))", "8"},
        {"a range inside the paragraph is deleted before the split", doc({ul({li({p({"a<a>bc<b>d"})})})}), split,
         true, true, "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph(\"d\"))))", "8"},
        {"a range across two paragraphs does not split", doc({ul({li({p({"a<a>b"}), p({"c<b>d"})})})}), split, false,
         false, "", ""},
        {"at the end the new item opens with a paragraph", doc({ul({li({p({"ab<a>"})})})}), split, true, true,
         "doc(bullet_list(list_item(paragraph(\"ab\")), list_item(paragraph)))", "9"},
        {"an empty last paragraph of a top-level list", doc({ul({li({p({"a"})}), li({p({"<a>"})})})}), split, false,
         false, "", ""},
        {"an empty nested item closes the nested list and opens an outer item",
         doc({ul({li({p({"a"}), ul({li({p({"<a>"})})})})})}), split, true, true,
         "doc(bullet_list(list_item(paragraph(\"a\")), list_item(paragraph)))", "8"},
        {"a node selection of a paragraph", doc({ul({li({"<n>", p({"a"})})})}), split, false, false, "", ""},
        {"outside a list", doc({p({"a<a>b"})}), split, false, false, "", ""},
    });
}

}  // namespace
}  // namespace rich_command_test
