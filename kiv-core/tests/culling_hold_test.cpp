// Holding native views back: after the first views of a commit, content in a list cell (or a
// scroll view that is no cull scope) waits, is sized from its siblings and keeps its frames; a
// deferred node waits until it is asked for.
#include "kiv-core/core/core.h"
#include "kiv-core/core/scroll/culling_state.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
using ops::Tag;

// A list (2) with one created cell (3), and a scroll view (4) that zooms and so culls nothing
// on its own account, scrolled far from its rows, in a core with culling switched on.
struct CellRig {
    kt::CoreHarness h{400, 600};
    CellRig() {
        h.core.cycle.culling_enabled = true;
        h.view(2, 1, 300, 200, Tag::List);
        h.create(3, Tag::Cell);
        h.insert(2, 3);
        h.create(4, Tag::Scroll);
        h.prop(4, ops::Prop(ops::prop::Scroll{ops::ScrollProp(ops::scroll_prop::MaximumZoomScale{3})}));
        h.style(4, kt::CoreHarness::sized(300, 300));
        h.insert(1, 4);
        h.commit();
        // The scroll view looks far below where the rows go: held back there, they stay held back
        // until they are brought into view.
        h.core.set_scroll_offset(h.key(4), 0, 100000);
    }
    bool held(uint32_t id) {
        const auto& held = h.core.cycle.held_back_nodes;
        return std::find(held.begin(), held.end(), std::pair{h.key(id), id}) != held.end();
    }
};

TEST(CullingHold, ContentOfACellIsHeldBackOnceACommitHasMadeManyViews) {
    struct Case {
        const char* name;
        uint32_t made;  // views the commit has made so far
        bool forced;
        bool culling;
        uint32_t parent;
        bool held;
    };
    const Case cases[] = {
        {"few views made", 10, false, true, 3, false},
        {"sixty-four made", 64, false, true, 3, true},
        {"forced", 0, true, true, 3, true},
        {"culling off", 64, false, false, 3, false},
        {"no cell or scroll view above", 64, false, true, 1, false},
        {"in a scroll view that zooms", 64, false, true, 4, true},
        {"few views made, scroll view", 10, false, true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellRig r;
        r.h.core.cycle.culling_enabled = c.culling;
        r.h.core.cycle.pace.created = c.made;
        r.h.core.settling.culling.forced = c.forced;
        r.h.view(10, c.parent, 300, 40);
        EXPECT_EQ(r.h.node(10).held_back, c.held);
        EXPECT_EQ(r.held(10), c.held);
        EXPECT_NE(r.h.node(10).created, c.held);
    }
}

TEST(CullingHold, StickyContentIsNeverHeldBack) {
    CellRig r;
    r.h.core.cycle.pace.created = 64;
    r.h.create(10);
    style::Style sticky = kt::CoreHarness::sized(300, 40);
    sticky.sticky = true;
    sticky.layout.inset_mut().top = kiv_layout::Length::points(0);
    r.h.style(10, sticky);
    r.h.insert(3, 10);
    EXPECT_TRUE(r.h.node(10).created);
    r.h.view(11, 3, 300, 40);
    EXPECT_TRUE(r.h.node(11).held_back);
}

TEST(CullingHold, MakingViewsCountsTowardsHoldingBack) {
    CellRig r;
    r.h.core.cycle.pace.created = 62;
    r.h.view(10, 3, 300, 40);
    r.h.view(11, 3, 300, 40);
    r.h.view(12, 3, 300, 40);
    EXPECT_TRUE(r.h.node(10).created);
    EXPECT_TRUE(r.h.node(11).created);
    EXPECT_TRUE(r.h.node(12).held_back);
    // A commit with no paced work starts counting again from nothing.
    r.h.commit();
    r.h.view(13, 3, 300, 40);
    EXPECT_TRUE(r.h.node(13).created);
}

TEST(CullingHold, AHeldBackSubtreeKeepsItsFramesAndReportsItsLayout) {
    CellRig r;
    r.h.core.cycle.pace.created = 64;
    r.h.create(10);
    style::Style row = kt::CoreHarness::sized(300, 40);
    row.layout.padding.left = kiv_layout::Length::points(8);
    r.h.style(10, row);
    r.h.view(11, 10, 100, 20);
    r.h.apply(ops::op::Listen{11, ops::EventKind::Layout, true});
    r.h.insert(4, 10);
    ASSERT_TRUE(r.h.node(10).held_back);
    r.h.sink.clear();
    r.h.commit();
    EXPECT_EQ(r.h.node(11).last_frame, (std::array<float, 4>{8, 0, 100, 20}));
    EXPECT_TRUE(r.h.node(11).held_back) << "what a held-back node holds is held back with it";
    std::vector<core::JsEvent> events;
    r.h.core.take_events(events);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const core::JsEvent& e) {
        return e.node == 11 && e.kind == ops::EventKind::Layout;
    }));
    for (const auto& item : r.h.sink.last().items) {
        auto* frame = std::get_if<mount::item::Frame>(&item);
        EXPECT_FALSE(frame && (frame->id == 10 || frame->id == 11)) << "no view to frame yet";
    }
    // Brought back, the views are made with the frames they kept.
    r.h.core.mount.clear();
    EXPECT_TRUE(core::cull::uncull(r.h.core, r.h.key(11)));
    EXPECT_TRUE(r.h.node(10).created);
    bool framed = false;
    for (const auto& item : r.h.core.mount)
        if (auto* frame = std::get_if<mount::item::Frame>(&item); frame && frame->id == 11)
            framed = frame->x == 8 && frame->width == 100;
    EXPECT_TRUE(framed);
}

core::TextContext& text_context(kt::CoreHarness& h, uint32_t id) {
    return std::get<core::TextContext>(*h.core.layout.context(*h.node(id).layout_node));
}

// A row of the scroll view (4) holding a text element `row + 1` of two lines' worth of words.
void add_text_row(CellRig& r, uint32_t row) {
    r.h.create(row);
    r.h.create(row + 1, Tag::Text);
    r.h.create_text(row + 2,
                    "words enough to fill a little more than one line of this row of the scroll view");
    r.h.insert(row + 1, row + 2);
    r.h.insert(row, row + 1);
    r.h.insert(4, row);
}

TEST(CullingHold, TextsOfAHeldBackRowAnswerWithEstimatesUntilTheRowIsMade) {
    CellRig r;
    add_text_row(r, 10);
    ASSERT_TRUE(r.h.node(10).created);
    r.h.commit();
    r.h.core.cycle.pace.created = 64;
    add_text_row(r, 20);
    ASSERT_TRUE(r.h.node(20).held_back);
    const int prepares = r.h.engine->prepare_count();
    r.h.commit();
    EXPECT_TRUE(text_context(r.h, 21).estimate);
    EXPECT_FALSE(text_context(r.h, 21).prepared);
    EXPECT_FALSE(text_context(r.h, 11).estimate);
    // A text added later under the held-back row starts estimated too.
    r.h.create(30, Tag::Text);
    r.h.create_text(31, "later words");
    r.h.insert(30, 31);
    r.h.insert(20, 30);
    r.h.commit();
    EXPECT_TRUE(text_context(r.h, 30).estimate);
    EXPECT_EQ(r.h.engine->prepare_count(), prepares) << "nothing held back was typeset";
    EXPECT_EQ(r.h.node(20).last_frame[3], r.h.node(10).last_frame[3]) << "sized from its made sibling";

    // Made, the texts are typeset and laid out like the made row's.
    ASSERT_TRUE(core::cull::uncull(r.h.core, r.h.key(21)));
    r.h.commit();
    ASSERT_TRUE(r.h.node(21).created);
    ASSERT_TRUE(r.h.node(30).created);
    for (uint32_t id : {21u, 30u}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(text_context(r.h, id).estimate);
        EXPECT_FALSE(text_context(r.h, id).estimated);
    }
    EXPECT_GT(r.h.engine->prepare_count(), prepares);
    EXPECT_EQ(text_context(r.h, 21).measured, text_context(r.h, 11).measured);
    EXPECT_EQ(r.h.node(21).last_frame, r.h.node(11).last_frame);
}

// Without a made sibling a held-back row keeps the size of its own layout: its texts are measured.
TEST(CullingHold, TextsOfAHeldBackRowWithoutMadeSiblingsAreMeasured) {
    CellRig r;
    r.h.core.cycle.pace.created = 64;
    add_text_row(r, 20);
    ASSERT_TRUE(r.h.node(20).held_back);
    const int prepares = r.h.engine->prepare_count();
    r.h.commit();
    EXPECT_FALSE(text_context(r.h, 21).estimate);
    EXPECT_GT(r.h.engine->prepare_count(), prepares);
}

// Texts never made let go of what measuring prepared once many more texts have been prepared
// after them, and prepare it again when they are measured anew; made texts keep theirs.
TEST(CullingHold, TextsNeverMadeLetGoOfTheirPreparationsOnceManyMoreWerePrepared) {
    CellRig r;
    // A made text outside the scroll view: the rows below have no made sibling to take a size from.
    r.h.create(5, Tag::Text);
    r.h.create_text(6, "a made text");
    r.h.insert(5, 6);
    r.h.insert(1, 5);
    r.h.commit();
    ASSERT_TRUE(r.h.node(5).created);
    ASSERT_TRUE(text_context(r.h, 5).prepared);
    r.h.core.cycle.pace.created = 64;
    // Rows with texts of their own, none made: each text is prepared when it is measured.
    const uint32_t rows = core::PreparedTexts::HELD + 2;
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t row = 100 + 10 * i;
        r.h.create(row);
        r.h.create(row + 1, Tag::Text);
        r.h.create_text(row + 2, "words of row " + std::to_string(i));
        r.h.insert(row + 1, row + 2);
        r.h.insert(row, row + 1);
        r.h.insert(4, row);
    }
    r.h.commit();
    const uint32_t first = 101, last = 100 + 10 * (rows - 1) + 1;
    ASSERT_FALSE(r.h.node(first).created);
    ASSERT_FALSE(text_context(r.h, first).estimate);
    EXPECT_FALSE(text_context(r.h, first).prepared) << "prepared longest ago";
    EXPECT_TRUE(text_context(r.h, last).prepared) << "prepared last";
    EXPECT_TRUE(text_context(r.h, 5).prepared) << "made";

    // Measured again at a width not measured before, it is prepared anew, and measures as a text
    // prepared for the first time does.
    core::TextContext& again = text_context(r.h, first);
    const geometry::Size<float> size = r.h.core.measure_text(again, true, 37.0f);
    EXPECT_TRUE(again.prepared);
    core::TextContext fresh;
    fresh.text = again.text;
    fresh.hash = again.hash + 1;  // not answered from the shared cache
    EXPECT_EQ(r.h.core.measure_text(fresh, true, 37.0f), size);
}

TEST(CullingHold, ADeferredNodeWaitsUntilItIsAskedForOnce) {
    kt::CoreHarness h;
    h.create(10);
    h.style(10, kt::CoreHarness::sized(100, 20));
    h.must(ops::op::Pace{10});
    h.insert(1, 10);
    EXPECT_FALSE(h.node(10).created);
    h.must(ops::op::Remove{1, 10});
    h.insert(1, 10);
    EXPECT_EQ(h.core.cycle.asked_rows, std::vector<uint32_t>{10});
}

}  // namespace
}  // namespace kiv_core
