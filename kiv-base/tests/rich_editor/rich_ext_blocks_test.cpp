// The trailing node and document clearing through applied transactions, and the shared block
// helpers as tables of state before, command, state after.

#include "kiv-base/rich_editor/extensions/clear_document.h"
#include "kiv-base/rich_editor/extensions/helpers.h"
#include "kiv-base/rich_editor/extensions/trailing_node.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rtn = kiv_base::rich_editor::extensions::trailing_node;
namespace rcd = kiv_base::rich_editor::extensions::clear_document;
namespace reh = kiv_base::rich_editor::extensions::helpers;

rcs::EditorState blocks_apply(const rcs::EditorState& state, rcs::Transaction tr) {
    auto applied = state.apply(std::move(tr));
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().text());
    return applied.value();
}

rcs::EditorState blocks_select(const rcs::EditorState& state, size_t at) {
    rcs::Transaction tr = state.tr();
    tr.set_selection(rcs::TextSelection::create(state.doc(), at, at));
    return blocks_apply(state, std::move(tr));
}

TEST(RichTrailingNode, AppendsAfterTheLastBlockWhenNeeded) {
    struct TrailingCase {
        const char* what;
        RichDoc before;
        rtn::TrailingNodeOptions options;
        const char* after;  // after a selection change
    };
    const std::vector<TrailingCase> cases = {
        {"a final heading gets a paragraph", doc({p({"<a>a"}), h(1, {"b"})}), {},
         "doc(paragraph(\"a\"), heading(\"b\"), paragraph)"},
        {"a final paragraph stays", doc({p({"<a>a"})}), {}, "doc(paragraph(\"a\"))"},
        {"a final rule gets a paragraph", doc({p({"<a>a"}), hr()}), {},
         "doc(paragraph(\"a\"), horizontal_rule, paragraph)"},
        {"not after a listed type", doc({p({"<a>a"}), h(1, {"b"})}), {std::nullopt, {"heading"}},
         "doc(paragraph(\"a\"), heading(\"b\"))"},
        {"a named type", doc({p({"<a>a"})}), {std::string("heading"), {}}, "doc(paragraph(\"a\"), heading)"},
        {"a type the schema lacks never appends", doc({p({"<a>a"}), hr()}), {std::string("nope"), {}},
         "doc(paragraph(\"a\"), horizontal_rule)"},
    };
    for (const TrailingCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before, {rtn::trailing_node(c.options)});
        EXPECT_EQ(blocks_select(state, 1).doc().text_form(), c.after) << c.what;
    }
}

TEST(RichTrailingNode, SkipMetaAndKeys) {
    auto first = rtn::trailing_node({});
    auto second = rtn::trailing_node({});
    const std::string a = first->key().text();
    const std::string b = second->key().text();
    ASSERT_EQ(a.rfind("trailingNode$", 0), 0u);
    EXPECT_EQ(std::stoull(b.substr(13)), std::stoull(a.substr(13)) + 1);

    rcs::EditorState state = rc_state(doc({p({"<a>a"})}), {first});
    // The document loses its final paragraph: a rule now ends it.
    rcs::Transaction tr = state.tr();
    tr.replace(3, 3, Slice(Fragment::from(doc({hr()}).node.child(0)), 0, 0));
    tr.set_meta("skipTrailingNode", Json(true));
    state = blocks_apply(state, std::move(tr));
    EXPECT_EQ(state.doc().text_form(), "doc(paragraph(\"a\"), horizontal_rule)");
    state = blocks_select(state, 2);
    EXPECT_EQ(state.doc().text_form(), "doc(paragraph(\"a\"), horizontal_rule, paragraph)");
    // Two trailing plugins live in one editor; the second finds nothing more to do.
    const rcs::EditorState both = rc_state(doc({p({"<a>a"}), hr()}), {first, second});
    EXPECT_EQ(blocks_select(both, 1).doc().text_form(), "doc(paragraph(\"a\"), horizontal_rule, paragraph)");
}

TEST(RichClearDocument, ResetsWhatRemainsAfterEverythingWasReplaced) {
    struct ClearCase {
        const char* what;
        RichDoc before;  // <a>-<b> the selection deleted, or replaced by `text`
        const char* text;
        const char* meta;  // a meta key set on the deleting transaction, or null
        const char* after;
    };
    const std::vector<ClearCase> cases = {
        {"a heading emptied from the first to the last cursor position", doc({h(1, {"<a>abc<b>"})}), "", nullptr,
         "doc(paragraph)"},
        {"a quote and a list emptied", doc({blockquote({p({"<a>ab"})}), ul({li({p({"cd<b>"})})})}), "", nullptr,
         "doc(paragraph)"},
        {"a collapsed cursor never clears", doc({h(1, {"<a>"})}), "x", nullptr, "doc(heading(\"x\"))"},
        {"ending before the last position", doc({h(1, {"<a>ab<b>c"})}), "", nullptr, "doc(heading(\"c\"))"},
        {"replaced by text: not empty", doc({h(1, {"<a>abc<b>"})}), "x", nullptr, "doc(heading(\"x\"))"},
        {"preventClearDocument", doc({h(1, {"<a>abc<b>"})}), "", "preventClearDocument", "doc(heading)"},
        {"composition", doc({h(1, {"<a>abc<b>"})}), "", "composition", "doc(heading)"},
        {"an image in the selection goes with the text", doc({h(1, {"<a>ab", img("x.png"), "cd<b>"})}), "", nullptr,
         "doc(paragraph)"},
        {"already a default block", doc({p({"<a>abc<b>"})}), "", nullptr, "doc(paragraph)"},
    };
    for (const ClearCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before, {rcd::clear_document()});
        rcs::Transaction tr = state.tr();
        if (std::string(c.text).empty()) {
            tr.delete_selection();
        } else {
            tr.insert_text(c.text);
        }
        if (c.meta) tr.set_meta(c.meta, Json(true));
        auto applied = state.apply_transaction(std::move(tr));
        ASSERT_TRUE(applied) << c.what;
        EXPECT_EQ(applied.value().state.doc().text_form(), c.after) << c.what;
    }
    // An image that stays is not empty: nothing is cleared.
    const rcs::EditorState img_state = rc_state(doc({h(1, {"<a>ab", img("x.png"), "cd<b>"})}), {rcd::clear_document()});
    rcs::Transaction keep = img_state.tr();
    keep.delete_(1, 3);
    keep.delete_(2, 4);
    EXPECT_EQ(blocks_apply(img_state, std::move(keep)).doc().text_form(), "doc(heading(image))");
    // A whole-document selection lies outside the first and last cursor positions.
    const rcs::EditorState all_state = rc_state(doc({h(1, {"abc"})}), {rcd::clear_document()});
    rcs::Transaction select_all = all_state.tr();
    select_all.set_selection(rcs::Selection::all(all_state.doc()));
    const rcs::EditorState all_selected = blocks_apply(all_state, std::move(select_all));
    rcs::Transaction del = all_selected.tr();
    del.delete_(1, 4);
    EXPECT_EQ(blocks_apply(all_selected, std::move(del)).doc().text_form(), "doc(heading)");
    EXPECT_TRUE(rcd::is_node_empty(doc({p({}), blockquote({p({})})}).node));
    EXPECT_FALSE(rcd::is_node_empty(doc({p({}), hr()}).node));
}

struct ExtHelperCase {
    const char* what;
    RichDoc before;
    rc::CommandFn command;
    bool applies;
    const char* doc;
    const char* selection;
    bool scroll;
};

void run_ext_helper_table(const std::vector<ExtHelperCase>& cases) {
    for (const ExtHelperCase& c : cases) {
        const RcOutcome out = rc_run(c.command, rc_state(c.before));
        EXPECT_EQ(out.dry, c.applies) << c.what << ": dry run";
        EXPECT_EQ(out.real, c.applies) << c.what;
        if (!c.applies) continue;
        EXPECT_EQ(out.doc, c.doc) << c.what;
        EXPECT_EQ(out.selection, c.selection) << c.what;
        EXPECT_EQ(out.scroll, c.scroll) << c.what;
    }
}

TEST(RichExtensionHelpers, Commands) {
    const rc::CommandFn del = reh::delete_current_node;
    const rc::CommandFn clear = reh::clear_nodes;
    const auto insert_at = [](size_t pos) {
        return rc::CommandFn([pos](const rcs::EditorState& s, rc::Dispatch d) { return reh::insert_default_block(s, pos, d); });
    };
    run_ext_helper_table({
        {"an empty paragraph is deleted", doc({p({"a"}), p({"<a>"}), p({"b"})}), del, true,
         "doc(paragraph(\"a\"), paragraph(\"b\"))", "4", true},
        {"a paragraph with text stays", doc({p({"a<a>"})}), del, false, "", "", false},
        {"a heading becomes a paragraph", doc({h(2, {"a<a>b"})}), clear, true, "doc(paragraph(\"ab\"))", "2", false},
        {"a quoted paragraph is lifted out", doc({blockquote({p({"a<a>b"})})}), clear, true, "doc(paragraph(\"ab\"))", "2",
         false},
        {"blocks over a range", doc({h(1, {"a<a>b"}), blockquote({p({"c<b>d"})})}), clear, true,
         "doc(paragraph(\"ab\"), paragraph(\"cd\"))", "2-6", false},
        {"a default block is inserted between blocks", doc({p({"<a>a"}), p({"b"})}), insert_at(3), true,
         "doc(paragraph(\"a\"), paragraph, paragraph(\"b\"))", "4", true},
        {"a position inside text holds no block", doc({p({"<a>ab"})}), insert_at(2), false, "", "", false},
    });
}

TEST(RichExtensionHelpers, PositionTests) {
    EXPECT_TRUE(reh::is_at_start_of_node(rc_state(doc({p({"<a>ab"})}))));
    EXPECT_FALSE(reh::is_at_start_of_node(rc_state(doc({p({"<a>a<b>b"})}))));
    EXPECT_FALSE(reh::is_at_start_of_node(rc_state(doc({p({"a<a>b"})}))));
    const NodeType item = *rich_schema().node_type("list_item");
    EXPECT_TRUE(reh::is_at_end_of_node(rc_state(doc({ul({li({p({"ab<a>"})})})})), item));
    EXPECT_FALSE(reh::is_at_end_of_node(rc_state(doc({ul({li({p({"a<a>b"})})})})), item));
    EXPECT_FALSE(reh::is_at_end_of_node(rc_state(doc({p({"ab<a>"})})), item));
    const rcs::EditorState nested = rc_state(doc({blockquote({ul({li({p({"a<a>"})})})})}));
    auto found = reh::find_parent_node(nested.selection().resolved_from(),
                                      [](const Node& n) { return n.type().name() == "blockquote"; });
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (reh::ParentNodeMatch{0, 1}));
    auto at_doc = reh::find_parent_node(nested.selection().resolved_from(),
                                       [](const Node& n) { return n.type().name() == "doc"; });
    EXPECT_EQ(*at_doc, (reh::ParentNodeMatch{0, 0}));
    auto inner = reh::find_parent_node(nested.selection().resolved_from(), [](const Node& n) { return !n.is_text(); });
    EXPECT_EQ(inner->depth, 4u) << "the innermost match wins";
}

}  // namespace
}  // namespace rich_command_test
