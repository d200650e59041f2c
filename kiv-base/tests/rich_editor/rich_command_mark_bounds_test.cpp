// The mark commands over a whole large document: one step per run of nodes that change alike, the
// result exactly what styling node by node gives, and the steps inverting back to the document;
// and the block commands over many blocks.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rb = kiv_base::rich_editor::commands::base;
namespace rch = kiv_base::rich_editor::commands::chainable;

// Paragraphs of plain text, every `emphasised`-th one emphasised (0: none).
rcs::EditorState mark_bounds_state(size_t paragraphs, size_t emphasised) {
    const Schema& schema = rich_schema();
    const Mark em_mark = schema.mark("em", std::nullopt).value();
    std::vector<Node> blocks;
    blocks.reserve(paragraphs);
    for (size_t i = 0; i < paragraphs; ++i) {
        std::vector<Mark> marks;
        if (emphasised && i % emphasised == 0) marks.push_back(em_mark);
        blocks.push_back(schema.node("paragraph", std::nullopt, Fragment::from(schema.text("word", marks)), {}).value());
    }
    const Node d = schema.node("doc", std::nullopt, Fragment::from(std::move(blocks)), {}).value();
    rcs::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
    config.selection(rcs::Selection::all(d));
    return rcs::EditorState::create(config).value();
}

struct MarkBoundsRun {
    size_t steps = 0;
    std::optional<rcs::EditorState> after;
};

MarkBoundsRun mark_bounds_run(const rc::CommandFn& command, const rcs::EditorState& state) {
    MarkBoundsRun run;
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    EXPECT_TRUE(command(state));
    EXPECT_TRUE(command(state, rc::DispatchFn(take)));
    if (!handed) return run;
    run.steps = handed->steps().size();
    // The steps inverted in reverse give the document back.
    Node back = handed->doc();
    for (size_t i = handed->steps().size(); i-- > 0;) {
        auto undone = handed->steps()[i]->invert(handed->docs()[i])->apply(back);
        EXPECT_TRUE(undone);
        if (!undone) return run;
        back = undone.value();
    }
    EXPECT_TRUE(back.eq(state.doc())) << "the inverted steps restore the document";
    auto applied = state.apply(std::move(*handed));
    EXPECT_TRUE(applied);
    if (applied) run.after = applied.value();
    return run;
}

// Whether every text node carries exactly the marks named.
bool mark_bounds_all(const Node& d, const std::vector<std::string>& names) {
    bool all = true;
    d.nodes_between(0, d.content_size(), [&](const Node& n, size_t, const Node*, size_t) {
        if (!n.is_text()) return true;
        std::vector<std::string> have;
        for (const Mark& m : n.marks()) have.push_back(m.type().name());
        all = all && have == names;
        return all;
    });
    return all;
}

TEST(RichCommandMarkBounds, BoldOverAHundredThousandParagraphsIsOneStep) {
    const MarkType bold = *rich_schema().mark_type("strong");
    const rcs::EditorState plain = mark_bounds_state(100000, 0);
    const MarkBoundsRun on = mark_bounds_run(rb::toggle_mark(bold), plain);
    ASSERT_TRUE(on.after);
    EXPECT_EQ(on.steps, 1u);
    EXPECT_TRUE(mark_bounds_all(on.after->doc(), {"strong"}));
    const MarkBoundsRun off = mark_bounds_run(rb::toggle_mark(bold), *on.after);
    ASSERT_TRUE(off.after);
    EXPECT_EQ(off.steps, 1u);
    EXPECT_TRUE(off.after->doc().eq(plain.doc()));
    const MarkBoundsRun set = mark_bounds_run(rch::set_mark(bold, {}), plain);
    ASSERT_TRUE(set.after);
    EXPECT_EQ(set.steps, 1u);
    EXPECT_TRUE(mark_bounds_all(set.after->doc(), {"strong"}));
    const MarkBoundsRun unset = mark_bounds_run(rch::unset_all_marks(), *set.after);
    ASSERT_TRUE(unset.after);
    EXPECT_EQ(unset.steps, 1u);
    EXPECT_TRUE(unset.after->doc().eq(plain.doc()));
}

TEST(RichCommandMarkBounds, MixedMarksChangeRunByRun) {
    const MarkType bold = *rich_schema().mark_type("strong");
    const MarkType code_type = *rich_schema().mark_type("code");
    // Every tenth paragraph emphasised: bold adds over everything in one run, code (which excludes
    // every other mark) removes each emphasis alone and adds over everything.
    const rcs::EditorState mixed = mark_bounds_state(20000, 10);
    const MarkBoundsRun on = mark_bounds_run(rb::toggle_mark(bold), mixed);
    ASSERT_TRUE(on.after);
    EXPECT_EQ(on.steps, 1u);
    const MarkBoundsRun code_on = mark_bounds_run(rch::set_mark(code_type, {}), mixed);
    ASSERT_TRUE(code_on.after);
    EXPECT_EQ(code_on.steps, 2000u + 1u);
    EXPECT_TRUE(mark_bounds_all(code_on.after->doc(), {"code"}));
    const MarkBoundsRun cleared = mark_bounds_run(rch::unset_all_marks(), mixed);
    ASSERT_TRUE(cleared.after);
    EXPECT_TRUE(mark_bounds_all(cleared.after->doc(), {}));
}

TEST(RichCommandMarkBounds, BlockCommandsOverTenThousandBlocks) {
    // The whole document selected: every paragraph made a heading, every heading's level changed,
    // every block cleared back to a paragraph; each result checked block by block and its steps
    // inverted back to the document.
    const Schema& schema = rich_schema();
    const NodeType heading = *schema.node_type("heading");
    const NodeType paragraph = *schema.node_type("paragraph");
    const rcs::EditorState plain = mark_bounds_state(10000, 0);
    const auto all_of = [](const Node& d, const NodeType& type, std::optional<int> level) {
        for (size_t i = 0; i < d.child_count(); ++i) {
            const Node& block = d.child(i);
            if (!(block.type() == type) || block.text_content() != "word") return false;
            if (level && *block.attrs().get("level") != Json(*level)) return false;
        }
        return d.child_count() == 10000;
    };
    Attrs level2;
    level2.set("level", Json(2));
    const MarkBoundsRun typed = mark_bounds_run(rb::set_block_type(heading, {}), plain);
    ASSERT_TRUE(typed.after);
    EXPECT_TRUE(all_of(typed.after->doc(), heading, 1));
    const MarkBoundsRun levelled = mark_bounds_run(rch::update_attributes(heading, level2), *typed.after);
    ASSERT_TRUE(levelled.after);
    EXPECT_TRUE(all_of(levelled.after->doc(), heading, 2));
    const MarkBoundsRun cleared = mark_bounds_run(rch::clear_nodes(), *levelled.after);
    ASSERT_TRUE(cleared.after);
    EXPECT_TRUE(all_of(cleared.after->doc(), paragraph, std::nullopt));
    EXPECT_TRUE(cleared.after->doc().eq(plain.doc()));
}

}  // namespace
}  // namespace rich_command_test
