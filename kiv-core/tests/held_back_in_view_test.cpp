// Held-back content comes into view through whole commits: rows held back in a scroll view that
// zooms (no cull scope, so nothing waits for the culling walk there) get their views once they lie
// within the creation band of the viewport, at any scroll offset and zoom, paced when pacing is on;
// content held back in a list cell that has its view is made as the list's own windowing shows
// the cell; and a command to a held-back row makes it first.

#include "kiv-core/core/core.h"
#include "kiv-core/core/round/pace.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;

// A zooming scroll view of 400 × 300 at the top of the window, with `rows` rows of `row_height`
// (ids 100 up), inserted after the commit has made many views so that each is held back.
struct HeldRows {
    kt::CoreHarness h{400, 600};
    static constexpr uint32_t SCROLL = 2;
    uint32_t rows;

    HeldRows(uint32_t count, float row_height) : rows(count) {
        h.core.cycle.culling_enabled = true;
        h.view(SCROLL, 1, 400, 300, ops::Tag::Scroll);
        h.prop(SCROLL, ops::Prop(ops::prop::Scroll{ops::ScrollProp(ops::scroll_prop::MaximumZoomScale{3})}));
        h.commit();
        h.core.cycle.pace.created = core::pace::PACED_FROM;
        for (uint32_t i = 0; i < rows; ++i) h.view(100 + i, SCROLL, 400, row_height);
    }
    bool made(uint32_t row) { return h.node(100 + row).created; }
    // The rows with views, as "first..last" when they are one run, else each listed.
    std::string made_rows() {
        std::string out;
        int first = -1, last = -1;
        bool run = true;
        for (uint32_t i = 0; i < rows; ++i) {
            if (!made(i)) continue;
            if (first < 0) first = int(i);
            if (last >= 0 && int(i) != last + 1) run = false;
            last = int(i);
            out += std::to_string(i) + " ";
        }
        if (first < 0) return "none";
        return run ? std::to_string(first) + ".." + std::to_string(last) : out;
    }
};

TEST(HeldBackInView, HeldBackRowsInTheCreationBandAreMadeAtEveryOffsetAndZoom) {
    struct Case {
        const char* name;
        float offset;
        float zoom;
    };
    // Rows of 30 in a view 300 high: the band reaches one viewport above and two below, in the
    // zoomed content's points.
    const Case cases[] = {
        {"at the top", 0, 1},
        {"far down", 1500, 1},
        {"at the end", 2700, 1},
        {"zoomed to twice the size", 0, 2},
        {"zoomed, far down", 3000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRows r(100, 30);
        ASSERT_EQ(r.made_rows(), "none");
        r.h.commit();
        EXPECT_EQ(r.made_rows(), "0..19") << "the first commit makes what it shows";
        core::viewport::set_zoom_scale(r.h.core, HeldRows::SCROLL, c.zoom);
        r.h.core.set_scroll_offset(r.h.key(HeldRows::SCROLL), 0, c.offset);
        r.h.commit();
        // What came near is made; what was made before stays (nothing culls in a zooming view).
        for (uint32_t i = 0; i < r.rows; ++i) {
            const float top = 30.0f * float(i) * c.zoom, bottom = top + 30.0f * c.zoom;
            const bool near = bottom > c.offset - 300 && top < c.offset + 600;
            EXPECT_EQ(r.made(i), near || i < 20) << i;
        }
    }
}

TEST(HeldBackInView, RowsMadeWhenTheyComeIntoViewHaveTheFramesTheyKept) {
    HeldRows r(100, 30);
    r.h.commit();
    r.h.core.set_scroll_offset(r.h.key(HeldRows::SCROLL), 0, 1500);
    const std::string listing = r.h.commit({"Create", "Frame"});
    EXPECT_NE(listing.find("Frame #150 0,1500 400x30"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("#135 "), std::string::npos) << "a row outside the band stays held back\n" << listing;
    // Nothing scrolled: the next commit makes nothing more.
    EXPECT_EQ(r.h.commit({"Create"}), "");
}

TEST(HeldBackInView, RowsNearButNotInViewArePacedWhenPacingIsOn) {
    // Rows of 5: 60 rows show, 60 more lie in the band below the viewport. The commit makes the
    // first 64 views at once (the 60 shown and the 4 nearest), then paces 32 more.
    HeldRows r(200, 5);
    r.h.commit();
    EXPECT_EQ(r.made_rows(), "0.." + std::to_string(64 + 32 - 1));
    r.h.commit();
    EXPECT_EQ(r.made_rows(), "0..119");
    EXPECT_FALSE(r.made(120));
}

TEST(HeldBackInView, AfterAJumpThePacedRowsAreTheNearestOnEitherSide) {
    // Rows of 5; at 5000 rows 1000..1059 show and the band holds rows 940..1119. The first commit
    // left paced work, so pacing is on: beside the 60 shown the commit makes 32, the nearest 16
    // above and the nearest 16 below.
    HeldRows r(2000, 5);
    r.h.commit();
    r.h.core.set_scroll_offset(r.h.key(HeldRows::SCROLL), 0, 5000);
    r.h.commit();
    std::string made;
    for (uint32_t i = 940; i < 1120; ++i)
        if (r.made(i)) made += std::to_string(i) + " ";
    std::string expected;
    for (uint32_t i = 984; i <= 1075; ++i) expected += std::to_string(i) + " ";
    EXPECT_EQ(made, expected);
}

TEST(HeldBackInView, RowsInAZoomingViewInsideAnotherAreJudgedWhereTheInnerViewLies) {
    struct Case {
        const char* name;
        float zoom, inner_offset, outer_offset;
    };
    // The outer view (400 × 300, not zooming) holds 600 points of other content, then the zooming
    // view (400 × 300) over 100 rows of 30.
    const Case cases[] = {
        {"zoomed in, the inner view in the outer one's viewport", 2, 0, 600},
        {"zoomed in and scrolled, the outer view a little above", 2, 900, 450},
        {"zoomed out, the inner view just below the outer one's band", 0.5f, 0, 0},
        {"zoomed out, the outer view above the inner one", 0.5f, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness h{400, 600};
        h.core.cycle.culling_enabled = true;
        constexpr uint32_t OUTER = 2, INNER = 4;
        h.view(OUTER, 1, 400, 300, ops::Tag::Scroll);
        h.view(3, OUTER, 400, 600);
        h.view(INNER, OUTER, 400, 300, ops::Tag::Scroll);
        h.prop(INNER, ops::Prop(ops::prop::Scroll{ops::ScrollProp(ops::scroll_prop::MaximumZoomScale{3})}));
        h.prop(INNER, ops::Prop(ops::prop::Scroll{ops::ScrollProp(ops::scroll_prop::MinimumZoomScale{0.25})}));
        h.commit();
        h.core.set_scroll_offset(h.key(OUTER), 0, 600);
        h.commit();
        ASSERT_TRUE(h.node(INNER).created);
        h.core.cycle.pace.created = core::pace::PACED_FROM;
        for (uint32_t i = 0; i < 100; ++i) h.view(100 + i, INNER, 400, 30);
        ASSERT_TRUE(h.node(100).held_back);
        core::viewport::set_zoom_scale(h.core, INNER, c.zoom);
        h.core.set_scroll_offset(h.key(INNER), 0, c.inner_offset);
        h.core.set_scroll_offset(h.key(OUTER), 0, c.outer_offset);
        h.commit();
        // A row is made when it lies within the band of both views: the inner one's in its zoomed
        // content, the outer one's where the inner view shows it in the outer content.
        for (uint32_t i = 0; i < 100; ++i) {
            const float top = 30.0f * float(i) * c.zoom, bottom = top + 30.0f * c.zoom;
            const bool inner = bottom > c.inner_offset - 300 && top < c.inner_offset + 600;
            const float outer_top = 600 + top - c.inner_offset, outer_bottom = outer_top + 30.0f * c.zoom;
            const bool outer = outer_bottom > c.outer_offset - 300 && outer_top < c.outer_offset + 600;
            EXPECT_EQ(h.node(100 + i).created, inner && outer) << i;
        }
    }
}

TEST(HeldBackInView, ACommandToAHeldBackRowMakesItFirst) {
    HeldRows r(100, 30);
    r.h.commit();
    ASSERT_FALSE(r.made(80));
    r.h.core.commands.emplace_back(180, ops::command::Focus{});
    EXPECT_EQ(r.h.commit({"Command"}), "Command #180 Focus\n");
    EXPECT_TRUE(r.made(80));
    EXPECT_FALSE(r.made(79));
}

TEST(HeldBackInView, ContentHeldBackInAMountedListCellIsMadeByTheNextCommitsPacedWhenPacingIsOn) {
    struct Case {
        bool pacing;
        // Content views in the cell, and those made after each of two commits.
        uint32_t count, first, second;
    };
    // Content in a mounted cell may be in the list's view: however much of it there is, a commit
    // without pacing on makes it all.
    for (const Case& c : {Case{false, 40, 40, 40}, Case{true, 40, 32, 40}, Case{false, 100, 100, 100}}) {
        SCOPED_TRACE(::testing::Message() << (c.pacing ? "pacing, " : "not pacing, ") << c.count);
        kt::CoreHarness h{400, 600};
        h.core.cycle.culling_enabled = true;
        h.view(2, 1, 300, 200, ops::Tag::List);
        h.create(3, ops::Tag::Cell);
        h.insert(2, 3);
        h.commit();
        ASSERT_TRUE(h.node(3).created);
        h.core.cycle.pace.created = core::pace::PACED_FROM;
        for (uint32_t i = 0; i < c.count; ++i) h.view(100 + i, 3, 300, 5);
        ASSERT_TRUE(h.node(100).held_back);
        h.core.cycle.pace.work_left = c.pacing;
        auto made = [&] {
            uint32_t n = 0;
            for (uint32_t i = 0; i < c.count; ++i) n += h.node(100 + i).created;
            return n;
        };
        h.commit();
        EXPECT_EQ(made(), c.first);
        h.commit();
        EXPECT_EQ(made(), c.second);
    }
}

}  // namespace
}  // namespace kiv_core
