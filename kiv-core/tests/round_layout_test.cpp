// The layout phase around the layout itself: held-back rows sized from their siblings, the reading
// position of a scroll view kept across a relayout, and texts sent only when what they show changed.

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_core {
namespace kt = kiv_core::testing;

namespace {

struct EstimateCase {
    const char* name;
    std::vector<float> widths;
    float row_width;
    float estimated;
    bool changed;
};

TEST(RoundLayout, HeldBackRowsTakeTheAverageSizeOfTheirSiblings) {
    const EstimateCase cases[] = {
        {"within 5 percent of 102", {102, 102, 102}, 100, 100, false},
        {"10 percent off", {110, 110, 110}, 100, 110, true},
        {"averages are truncated", {10, 11, 11}, 30, 10, true},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness h;
        h.view(2, 1, 400, 300);
        uint32_t id = 10;
        for (float w : c.widths) h.view(id++, 2, w, 44);
        h.view(9, 2, c.row_width, 44);
        h.node(9).held_back = true;
        h.core.cycle.held_back_nodes.emplace_back(h.key(9), 9);
        h.commit();
        const kiv_layout::Style& style = h.core.layout.style(*h.node(9).layout_node);
        EXPECT_EQ(style.size.width.value, c.estimated);
        EXPECT_EQ(style.size.height.value, 44.0f);
        // A row that took its estimate was laid out again in the same commit.
        EXPECT_EQ(h.core.cycle.last_rounds, c.changed ? 2u : 1u);
    }
}

TEST(RoundLayout, RowsNoLongerHeldBackLeaveTheEstimates) {
    kt::CoreHarness h;
    h.view(2, 1, 400, 300);
    h.view(3, 2, 50, 50);
    h.core.cycle.held_back_nodes.emplace_back(h.key(3), 3);
    h.core.cycle.held_back_nodes.emplace_back(h.key(3), 99);
    h.commit();
    EXPECT_TRUE(h.core.cycle.held_back_nodes.empty());
}

struct AnchorCase {
    float grown;
    float offset;
};

TEST(RoundLayout, AResizeKeepsTheRowAtTheTopOfAScrollView) {
    for (const AnchorCase& c : {AnchorCase{40, 540}, AnchorCase{0.005f, 500}}) {
        SCOPED_TRACE(c.grown);
        kt::CoreHarness h;
        h.view(2, 1, 400, 300, ops::Tag::Scroll);
        for (uint32_t id = 10; id < 15; ++id) h.view(id, 2, 400, 200);
        h.commit();
        h.core.set_scroll_offset(h.key(2), 0, 500);
        // The first row grows while the window is resized: the row at the top (#12, from 400)
        // moves down with it, and so does the reading position.
        h.style(10, kt::CoreHarness::sized(400, 200 + c.grown));
        h.core.cycle.resize_pending = true;
        h.commit();
        EXPECT_FLOAT_EQ(h.node(2).scroll()->offset_y, c.offset);
        const auto& adjusted = h.core.cycle.scroll_adjustments;
        EXPECT_EQ(std::count(adjusted.begin(), adjusted.end(), h.key(2)), c.offset != 500 ? 1 : 0);
        // The platform's view is scrolled by the same amount in the same batch.
        float scrolled = 0;
        for (const auto& item : h.sink.last().items)
            if (auto* by = std::get_if<mount::item::ScrollBy>(&item); by && by->id == 2) scrolled += by->dy;
        EXPECT_FLOAT_EQ(scrolled, c.offset - 500);
    }
}

struct TextRig {
    kt::CoreHarness h;
    TextRig() {
        h.view(2, 1, 400, 300);
        h.create(3, ops::Tag::Text);
        h.create_text(4, "hello");
        h.insert(3, 4);
        h.insert(2, 3);
    }
};

TEST(RoundLayout, AMovedTextIsNotSentAgain) {
    TextRig r;
    EXPECT_NE(r.h.commit({"Text"}), "");
    r.h.create(5);
    r.h.style(5, kt::CoreHarness::sized(10, 10));
    r.h.insert(2, 5, 3);
    const std::string listing = r.h.commit({"Frame", "Text"});
    EXPECT_NE(listing.find("Frame #3 0,10"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Text #3"), std::string::npos) << listing;
}

TEST(RoundLayout, AHiddenTextIsSentEmptyOnce) {
    TextRig r;
    r.h.commit();
    style::Style hidden = kt::CoreHarness::sized(400, 300);
    hidden.layout.display = kiv_layout::Display::None;
    r.h.style(2, hidden);
    EXPECT_EQ(r.h.commit({"Text"}), "Text #3 \"hello\" at 0,0 0x0\n");
    r.h.view(6, 1, 5, 5);
    EXPECT_EQ(r.h.commit({"Text"}), "");
}

TEST(RoundLayout, QueuedDrawingsAreSentOncePerRound) {
    kt::CoreHarness h;
    h.view(2, 1, 10, 10);
    h.commit();
    h.node(2).extras_mut().drawing = std::make_shared<const canvas::Drawing>();
    h.core.cycle.drawing_queue = {h.key(2), h.key(2), 4242};
    // Queued twice, sent once; a slot that holds nothing is passed over.
    EXPECT_EQ(h.commit({"Drawing"}), "Drawing #2\n");
    EXPECT_TRUE(h.core.cycle.drawing_queue.empty());
}

}  // namespace
}  // namespace kiv_core
