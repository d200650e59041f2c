#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::EventKind;
using ops::Tag;

namespace {

struct Frames : ::testing::Test {
    kt::CoreHarness h;
};

TEST_F(Frames, ANewTreeIsCreatedInsertedAndFramed) {
    h.view(2, 1, 100, 20);
    h.view(3, 2, 30, 10);
    EXPECT_EQ(h.commit(),
              "Create #2 View (class 0)\n"
              "Insert #2 into #1\n"
              "Create #3 View (class 0)\n"
              "Insert #3 into #2\n"
              "Frame #1 0,0 400x300\n"
              "Frame #2 0,0 100x20\n"
              "Frame #3 0,0 30x10\n");
    EXPECT_EQ(h.commit(), "") << "nothing changed";
}

TEST_F(Frames, ChildrenAreInsertedInZOrderWhileTheirListKeepsItsOrder) {
    h.create(2);
    for (uint32_t id : {3u, 4u, 5u}) {
        style::Style s = kt::CoreHarness::sized(10, 10);
        s.z_index = id == 3 ? 2 : id == 4 ? 0 : 1;
        h.create(id);
        h.style(id, s);
        h.insert(2, id);
    }
    h.insert(1, 2);
    EXPECT_EQ(h.commit({"Insert"}),
              "Insert #4 into #2\n"
              "Insert #5 into #2\n"
              "Insert #3 into #2\n"
              "Insert #2 into #1\n");
    std::vector<uint32_t> ids;
    for (core::Key k : h.node(2).children) ids.push_back(h.core.node(k).id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 5}));
}

TEST_F(Frames, ASubtreeUnderDisplayNoneGetsEmptyFrames) {
    h.view(2, 1, 100, 100);
    h.view(3, 2, 50, 50);
    h.view(4, 3, 10, 10);
    h.commit();
    style::Style hidden = kt::CoreHarness::sized(100, 100);
    hidden.layout.display = kiv_layout::Display::None;
    h.style(2, hidden);
    EXPECT_EQ(h.commit({"Frame"}),
              "Frame #2 0,0 0x0\n"
              "Frame #3 0,0 0x0\n"
              "Frame #4 0,0 0x0\n");
}

TEST_F(Frames, AMoveByWholePixelsEmitsNoFramesBelowTheMovedNode) {
    h.view(2, 1, 10, 10);
    h.view(3, 1, 100, 100);
    h.view(4, 3, 50, 50);
    h.view(5, 4, 10, 10);
    h.commit();
    h.style(2, kt::CoreHarness::sized(10, 13));
    EXPECT_EQ(h.commit({"Frame"}), "Frame #2 0,0 10x13\nFrame #3 0,13 100x100\n");
}

TEST_F(Frames, FramesSnapToDevicePixels) {
    h.core.set_display_scale(2.0f);
    h.view(2, 1, 10.3f, 10.2f);
    h.view(3, 1, 10, 10);
    EXPECT_EQ(h.commit({"Frame"}), "Frame #1 0,0 400x300\nFrame #2 0,0 10.5x10\nFrame #3 0,10 10x10\n");
}

TEST_F(Frames, SnappingRoundsTheSixtyFourthFirst) {
    // 0.4921875 is 31.5/64 of a pixel: rounded to 1/64 it stays below the half, a plain round
    // would agree; 0.49999 becomes 32/64 = 0.5 and rounds up.
    EXPECT_EQ(core::snap_px(0.49999f, 1.0f), 1.0f);
    EXPECT_EQ(core::snap_px(0.49f, 1.0f), 0.0f);
    EXPECT_EQ(core::snap_px(1.25f, 2.0f), 3.0f);
}

TEST_F(Frames, SnappingRoundsHalvesAwayFromZeroAsTheLibraryDoes) {
    // Against the library's rounding: every 1/128 of a pixel and its neighbours on either side
    // (halves of a 1/64 step and the values just short of them), negative places, the scales a
    // display has, and values too large to have a fraction.
    const auto library = [](float v, float scale) {
        return static_cast<float>(std::floor(std::round(double(v) * scale * 64.0) / 64.0 + 0.5));
    };
    for (float scale : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f}) {
        for (int k = -4000; k <= 4000; ++k) {
            const float at = float(k) / 128.0f;
            for (float v : {at, std::nextafter(at, -1e9f), std::nextafter(at, 1e9f)}) {
                ASSERT_EQ(core::snap_px(v, scale), library(v, scale)) << v << " at scale " << scale;
            }
        }
        for (float v : {0.0f, -0.0f, 0.4921875f, -0.4921875f, 0.49999f, -0.49999f, 1e7f, -1e7f, 3.4e38f, -3.4e38f,
                        8388607.5f, 123456.7890625f, -98765.4296875f})
            EXPECT_EQ(core::snap_px(v, scale), library(v, scale)) << v << " at scale " << scale;
    }
}

TEST_F(Frames, LayoutListenersHearEachChangedFrameOnce) {
    h.view(2, 1, 10, 10);
    h.must(ops::op::Listen{2, EventKind::Layout, true});
    h.commit();
    ASSERT_EQ(h.core.events.size(), 1u);
    using Frame = std::array<float, 4>;
    EXPECT_EQ(std::get<Frame>(h.core.events[0].payload), (Frame{0, 0, 10, 10}));
    h.style(2, kt::CoreHarness::sized(10, 10));
    h.commit();
    EXPECT_EQ(h.core.events.size(), 1u);
    h.style(2, kt::CoreHarness::sized(20, 10));
    h.commit();
    EXPECT_EQ(h.core.events.size(), 2u);
    std::vector<core::JsEvent> taken;
    h.core.take_events(taken);
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_TRUE(h.core.events.empty());
}

TEST_F(Frames, ListeningToLayoutReportsTheCurrentFrameButNotANodeNeverLaidOut) {
    h.create(2);
    h.must(ops::op::Listen{2, EventKind::Layout, true});
    EXPECT_TRUE(h.core.events.empty());
    h.view(3, 1, 5, 5);
    h.commit();
    h.must(ops::op::Listen{3, EventKind::Layout, true});
    ASSERT_EQ(h.core.events.size(), 1u);
    EXPECT_EQ(h.core.events[0].node, 3u);
}

TEST_F(Frames, TextLeavesAreMeasuredAndSent) {
    h.create(2, Tag::Text);
    h.insert(1, 2);
    h.create_text(3, "hello");
    h.insert(2, 3);
    // Five characters of 14 points advance 7 each; a line is 1.25 font sizes tall, rounded up.
    EXPECT_EQ(h.commit({"Create", "Frame", "Text"}),
              "Create #2 Text (class 1)\n"
              "Frame #1 0,0 400x300\n"
              "Frame #2 0,0 400x18\n"
              "Text #2 \"hello\" at 0,0 400x18\n");
    h.must(ops::op::SetText{3, "hello world"});
    EXPECT_EQ(h.commit(), "Text #2 \"hello world\" at 0,0 400x18\n");
}

TEST_F(Frames, AnInputReportsItsContentInsets) {
    style::Style s = kt::CoreHarness::sized(100, 30);
    s.layout.padding = {kiv_layout::Length::points(4), kiv_layout::Length::points(4),
                        kiv_layout::Length::points(2), kiv_layout::Length::points(2)};
    h.create(2, Tag::Input);
    h.style(2, s);
    h.insert(1, 2);
    EXPECT_EQ(h.commit({"InputContent", "InputConfig"}), "InputConfig #2\nInputContent #2 4,2,4,2\n");
}

TEST_F(Frames, ScrollViewsSendTheirContentSize) {
    h.view(2, 1, 100, 100, Tag::Scroll);
    h.view(3, 2, 100, 250);
    EXPECT_EQ(h.commit({"ScrollContent", "ScrollConfig"}), "ScrollConfig #2\nScrollContent #2 100x250\n");
}

TEST_F(Frames, CreateCarriesTheTagBesideTheViewClass) {
    h.view(2, 1, 10, 10, Tag::ShaderEffect);
    h.view(3, 1, 10, 10, Tag::Cell);
    EXPECT_EQ(h.commit({"Create"}), "Create #2 ShaderEffect (class 0)\nCreate #3 Cell (class 0)\n");
}

TEST_F(Frames, AModalsConfigurationPrecedesItsPresentation) {
    h.create(2, Tag::Modal);
    h.insert(1, 2);
    EXPECT_EQ(h.commit({"Create", "Insert", "ModalConfig"}),
              "Create #2 Modal (class 7)\n"
              "ModalConfig #2 presenter #1\n"
              "Insert #2 into #1\n");
}

TEST_F(Frames, ATextThatJoinsATextBlockLosesItsView) {
    h.create(2, Tag::Text);
    h.insert(1, 2);
    h.create(3, Tag::Text);
    h.insert(1, 3);
    h.commit();
    h.insert(2, 3);
    EXPECT_EQ(h.commit({"Delete", "Insert", "Remove"}), "Delete #3\n");
    EXPECT_FALSE(h.node(3).created);
    EXPECT_TRUE(h.node(3).in_text_block);
}

}  // namespace

}  // namespace kiv_core
