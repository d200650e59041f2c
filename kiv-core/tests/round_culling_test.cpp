// The culling walk and paced creation through whole commits: a long scroll view gets native views
// only for the rows near its viewport, loses those far away, and creates what lies beyond the
// viewport at a paced rate when earlier work is still pending; deferred rows are asked for once
// they come near the viewport, with culling on or off.

#include "kiv-core/core/core.h"
#include "kiv-core/core/round/pace.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace kiv_core {
namespace kt = kiv_core::testing;

namespace {

size_t count_lines(const std::string& listing, std::string_view prefix) {
    size_t count = 0;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

// A scroll view filling the 400 × 300 viewport with `rows` rows of `row_height`, ids 100 up.
struct LongScroll {
    kt::CoreHarness h;
    static constexpr uint32_t SCROLL = 2;

    explicit LongScroll(uint32_t rows, float row_height, bool culling = true) {
        h.core.cycle.culling_enabled = culling;
        h.view(SCROLL, 1, 400, 300, ops::Tag::Scroll);
        h.commit();
        for (uint32_t i = 0; i < rows; ++i) h.view(100 + i, SCROLL, 400, row_height);
    }
    bool made(uint32_t row) { return h.node(100 + row).created; }
    uint32_t made_count(uint32_t rows) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < rows; ++i) n += made(i);
        return n;
    }
    void scroll_to(float y) { h.core.set_scroll_offset(h.key(SCROLL), 0, y); }
};

struct CullCase {
    float offset;
    // The first and one past the last row with a native view.
    uint32_t first, end;
};

TEST(RoundCulling, TenThousandRowsCreateOnlyTheRowsInTheBand) {
    // Rows of 30 in a view 300 high: the creation band reaches one viewport above and two below.
    const CullCase cases[] = {
        {0, 0, 20},       // band -300 .. 600
        {3000, 90, 120},  // band 2700 .. 3600
        {299700, 9980, 10000},  // the end of the content: band 299400 .. 300600
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(c.offset);
        LongScroll s(10000, 30);
        if (c.offset > 0) {
            s.h.commit();
            s.scroll_to(c.offset);
        }
        s.h.commit();
        for (uint32_t row : {c.first, c.end - 1}) EXPECT_TRUE(s.made(row)) << row;
        if (c.first > 0) {
            EXPECT_FALSE(s.made(c.first - 1));
        }
        if (c.end < 10000) {
            EXPECT_FALSE(s.made(c.end));
        }
        // Only the rows inside the creation band have views: nothing far off survives.
        EXPECT_EQ(s.made_count(10000), c.end - c.first);
    }
}

TEST(RoundCulling, TheFirstCommitAttachesTheBandInOrder) {
    LongScroll s(100, 30);
    const std::string listing = s.h.commit({"Create", "Insert"});
    EXPECT_EQ(count_lines(listing, "Create"), 20u);
    EXPECT_EQ(count_lines(listing, "Insert"), 20u);
    EXPECT_NE(listing.find("Insert #100 into #2\n"), std::string::npos);
    EXPECT_LT(listing.find("#100"), listing.find("#119"));
}

TEST(RoundCulling, ViewsMadeInAPassGoBelowTheNextRowThatHasOne) {
    LongScroll s(400, 30);
    s.h.commit();
    // At 1500 rows 40..79 have views; back at 600 rows 10..39 get theirs, all below row 40's, and
    // rows 70..79 leave the keep band.
    s.scroll_to(1500);
    s.h.commit();
    s.scroll_to(600);
    const std::string listing = s.h.commit({"Insert"});
    std::string expected;
    for (uint32_t row = 10; row < 40; ++row)
        expected += fmt::format("Insert #{} into #2 before #140\n", 100 + row);
    EXPECT_EQ(listing, expected);
    EXPECT_FALSE(s.made(70));
    // Scrolled to the end, the last rows have no row with a view after them.
    s.scroll_to(400 * 30 - 300);
    const std::string end = s.h.commit({"Insert"});
    EXPECT_NE(end.find("Insert #499 into #2\n"), std::string::npos) << end;
    EXPECT_NE(end.find("Insert #480 into #2\n"), std::string::npos) << end;
}

TEST(RoundCulling, RowsFarBeyondTheKeepBandAreCulledAndComeBack) {
    LongScroll s(400, 30);
    s.h.commit();
    // Keep band at offset 3000: 2100 .. 4200; rows 0..19 (0 .. 600) lie outside it.
    s.scroll_to(3000);
    const std::string listing = s.h.commit({"Remove", "Delete"});
    EXPECT_EQ(count_lines(listing, "Remove"), 20u);
    EXPECT_EQ(count_lines(listing, "Delete"), 20u);
    EXPECT_FALSE(s.made(0));
    EXPECT_TRUE(s.h.node(100).creation_pending);
    s.scroll_to(0);
    s.h.commit();
    EXPECT_TRUE(s.made(0));
}

TEST(RoundCulling, AFocusedRowStaysMounted) {
    LongScroll s(400, 30);
    s.h.commit();
    s.h.core.focused = std::pair{s.h.key(105), 105u};
    s.scroll_to(3000);
    s.h.commit();
    EXPECT_TRUE(s.made(5));
    EXPECT_FALSE(s.made(4));
}

TEST(RoundCulling, RevealingASpanBringsBackItsCulledText) {
    LongScroll s(100, 30);
    s.h.create(300, ops::Tag::Text);
    s.h.style(300, kt::CoreHarness::sized(400, 30));
    s.h.create(301, ops::Tag::Text);
    s.h.create_text(302, "far");
    s.h.insert(301, 302);
    s.h.insert(300, 301);
    s.h.insert(LongScroll::SCROLL, 300);
    s.h.commit();
    ASSERT_FALSE(s.h.node(300).created);  // at 3000, far below the band
    ops::RevealOptions options;
    s.h.core.commands.emplace_back(301, ops::Command(ops::command::Reveal{options}));
    s.h.commit();
    EXPECT_TRUE(s.h.node(300).created);
}

struct SubtreeCase {
    uint32_t descendants;
    bool culled;
};

TEST(RoundCulling, OnlySubtreesOfAtMostTwoHundredNodesAreCulled) {
    // The row itself counts: 199 descendants make 200 nodes, 200 make 201.
    for (const SubtreeCase& c : {SubtreeCase{199, true}, SubtreeCase{200, false}}) {
        SCOPED_TRACE(c.descendants);
        kt::CoreHarness h;
        h.view(2, 1, 400, 300, ops::Tag::Scroll);
        h.view(10, 2, 400, 30);
        for (uint32_t i = 0; i < c.descendants; ++i) h.view(1000 + i, 10, 1, 0.1f);
        h.view(11, 2, 400, 5000);
        h.core.cycle.culling_enabled = true;
        h.commit();
        // Switching culling on for a view that made its rows already: the host joins the walk.
        h.node(2).scroll()->cull_host = true;
        h.core.cycle.cull_hosts.push_back(h.key(2));
        h.core.set_scroll_offset(h.key(2), 0, 4000);
        h.commit();
        EXPECT_EQ(!h.node(10).created, c.culled);
    }
}

TEST(RoundCulling, WithoutCullingEverythingIsMadeAtOnce) {
    LongScroll s(200, 30, false);
    s.h.commit();
    EXPECT_EQ(s.made_count(200), 200u);
}

ops::Prop zoom_range(bool maximum, float scale) {
    namespace sp = ops::scroll_prop;
    if (maximum) return ops::Prop(ops::prop::Scroll{ops::ScrollProp(sp::MaximumZoomScale{scale})});
    return ops::Prop(ops::prop::Scroll{ops::ScrollProp(sp::MinimumZoomScale{scale})});
}

TEST(RoundCulling, AScrollViewThatZoomsMakesAllItsContent) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, float>> range;  // (maximum?, scale) set before the first commit
        uint32_t made;
    };
    const Case cases[] = {
        {"no range", {}, 20},
        {"zooms in", {{true, 3}}, 400},
        {"zooms out", {{false, 0.5f}}, 400},
        {"one scale", {{true, 3}, {false, 3}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongScroll s(400, 30);
        for (const auto& [maximum, scale] : c.range) s.h.prop(LongScroll::SCROLL, zoom_range(maximum, scale));
        s.h.commit();
        EXPECT_EQ(s.made_count(400), c.made);
    }
    // A view that comes to zoom later makes the content that waited, and culls no more.
    LongScroll s(400, 30);
    s.h.commit();
    ASSERT_EQ(s.made_count(400), 20u);
    s.h.prop(LongScroll::SCROLL, zoom_range(true, 2));
    s.h.commit();
    EXPECT_EQ(s.made_count(400), 400u);
    s.scroll_to(9000);
    s.h.commit();
    EXPECT_EQ(s.made_count(400), 400u);
}

// A zooming scroll view inside one that culls is no part of the outer view's culling: the outer
// view's walks neither hold its content back nor take it away, and what the commit holds back in
// it is made as it comes near the zooming view's own viewport.
TEST(RoundCulling, AZoomingScrollViewInsideACullingOneIsLeftToItsOwnViewport) {
    LongScroll s(0, 30);
    constexpr uint32_t INNER = 50;
    s.h.view(INNER, LongScroll::SCROLL, 400, 200, ops::Tag::Scroll);
    s.h.prop(INNER, zoom_range(true, 3));
    for (uint32_t i = 0; i < 400; ++i) s.h.view(100 + i, INNER, 400, 30);
    for (uint32_t i = 0; i < 100; ++i) s.h.view(600 + i, LongScroll::SCROLL, 400, 30);
    s.h.commit();
    // Its first screen is made, and the outer view still culls its own rows.
    for (uint32_t i = 0; i < 7; ++i) EXPECT_TRUE(s.made(i)) << i;
    EXPECT_FALSE(s.h.node(699).created);
    s.h.core.set_scroll_offset(s.h.key(INNER), 0, 9000);
    s.h.commit();
    for (uint32_t i = 300; i < 307; ++i) EXPECT_TRUE(s.made(i)) << i;
    // The outer view scrolled far and back takes none of the zooming view's content away.
    const uint32_t made = s.made_count(400);
    s.scroll_to(2900);
    s.h.commit();
    EXPECT_TRUE(s.h.node(699).created);
    s.scroll_to(0);
    s.h.commit();
    EXPECT_EQ(s.made_count(400), made);
}

TEST(RoundCulling, PacedCreationSpreadsBeyondTheViewportOverCommits) {
    // Rows of 5: 60 rows show, 60 more lie in the band below the viewport.
    LongScroll s(200, 5);
    // Paced work is pending from an earlier commit, so this one paces.
    s.h.core.cycle.pace.work_left = true;
    const uint32_t expected[] = {60 + 32, 120, 120};
    for (uint32_t made : expected) {
        s.h.commit();
        EXPECT_EQ(s.made_count(200), made);
    }
    EXPECT_FALSE(s.h.core.cycle.pace.work_left);
    EXPECT_EQ(s.h.core.cycle.pace.threshold, 0u);
}

struct PaceCase {
    uint32_t done;
    uint64_t elapsed_us;
    bool left;
};

TEST(RoundCulling, ThePaceAllowsThirtyTwoUnitsWithinFourMilliseconds) {
    const PaceCase cases[] = {
        {0, 0, true}, {31, 0, true}, {32, 0, false}, {5, 3999, true}, {5, 4000, false},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.done << " after " << c.elapsed_us << "us");
        kt::CoreHarness h;
        core::pace::Pace pace;
        pace.done = c.done;
        pace.start_clock();
        h.clock.advance_by(time::Duration::from_nanos(c.elapsed_us * 1000));
        EXPECT_EQ(pace.left(), c.left);
    }
}

TEST(RoundCulling, PreparingACommitTurnsPacingOnOnlyWhenWorkIsPending) {
    core::pace::Pace pace;
    EXPECT_FALSE(pace.prepare());
    EXPECT_EQ(pace.threshold, 0u);
    pace.work_left = true;
    pace.done = 9;
    EXPECT_TRUE(pace.prepare());
    EXPECT_EQ(pace.threshold, core::pace::PACED_FROM);
    EXPECT_EQ(pace.done, 0u);
    EXPECT_FALSE(pace.work_left);
    pace.deferred.emplace_back(3, 4);
    EXPECT_FALSE(pace.prepare());
    EXPECT_EQ(pace.threshold, core::pace::PACED_FROM);
}

TEST(RoundCulling, DeferredCreationsInViewAreMadeInTheirOrderAndFramed) {
    kt::CoreHarness h;
    h.core.cycle.culling_enabled = true;
    h.view(2, 1, 400, 300, ops::Tag::Scroll);
    h.commit();
    h.view(3, 2, 400, 100);
    h.view(4, 2, 400, 100);
    // Both wait for their views; only phase 19 makes them here, not the culling walk.
    ASSERT_TRUE(h.node(3).creation_pending);
    h.core.cycle.cull_due = false;
    h.core.cycle.cull_hosts.clear();
    h.node(2).scroll()->cull_host = false;
    h.core.cycle.pace.deferred = {{h.key(4), 4}, {h.key(3), 3}, {h.key(3), 99}};
    const std::string listing = h.commit({"Create", "Insert", "Frame"});
    EXPECT_EQ(listing,
              "Create #4 View (class 0)\n"
              "Insert #4 into #2\n"
              "Frame #4 0,100 400x100\n"
              "Create #3 View (class 0)\n"
              "Insert #3 into #2 before #4\n"
              "Frame #3 0,0 400x100\n");
    EXPECT_TRUE(h.core.cycle.pace.deferred.empty());
}

// Deferred rows of 30 in the scroll view, ids 100 up: a component's stand-ins hear their own asking
// (and are then made in place), a script's placeholders do not (the script replaces them).
struct DeferredRows {
    LongScroll s;
    explicit DeferredRows(uint32_t rows, bool culling, bool in_place) : s(0, 30, culling) {
        for (uint32_t i = 0; i < rows; ++i) {
            s.h.create(100 + i);
            s.h.style(100 + i, kt::CoreHarness::sized(400, 30));
            if (in_place) s.h.must(ops::op::Listen{100 + i, ops::EventKind::ViewableItemsChange, true});
            s.h.must(ops::op::Pace{100 + i});
            s.h.insert(LongScroll::SCROLL, 100 + i);
        }
        s.h.commit();
    }
    std::vector<uint32_t> asked() { return std::exchange(s.h.core.cycle.asked_rows, {}); }
};

std::vector<uint32_t> deferred_ids(uint32_t first, uint32_t end) {
    std::vector<uint32_t> out;
    for (uint32_t i = first; i < end; ++i) out.push_back(100 + i);
    return out;
}

TEST(RoundCulling, DeferredRowsAreAskedForNearTheViewportWithCullingOnOrOff) {
    for (const bool culling : {false, true}) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(fmt::format("culling {}, in place {}", culling, in_place));
            DeferredRows r(200, culling, in_place);
            // The band reaches one viewport above and two below: rows 0 to 19.
            std::vector<uint32_t> asked = r.asked();
            std::sort(asked.begin(), asked.end());
            EXPECT_EQ(asked, deferred_ids(0, 20));
            // A row keeps the height it was given; only what heard its asking gets a view.
            EXPECT_EQ(r.s.h.core.layout.layout(*r.s.h.node(150).layout_node).size.height, 30);
            EXPECT_EQ(r.s.made(0), in_place);
            EXPECT_FALSE(r.s.made(20));
            r.s.scroll_to(3000);
            r.s.h.commit();
            asked = r.asked();
            std::sort(asked.begin(), asked.end());
            // Rows asked once are not asked again; rows passed over by the jump are not asked.
            EXPECT_EQ(asked, deferred_ids(90, 120));
            EXPECT_EQ(r.s.made(100), in_place);
            EXPECT_FALSE(r.s.made(50));
            // A stand-in given content before it was asked for is made like any other: at once
            // without culling, near the viewport with it.
            r.s.h.view(900, 140, 400, 10);
            r.s.h.commit();
            EXPECT_EQ(r.s.made(40), in_place && !culling);
            EXPECT_FALSE(r.s.made(50));
        }
    }
}

TEST(RoundCulling, ADeferredRowOutsideAScrollViewIsAskedForAtOnce) {
    kt::CoreHarness h;
    h.commit();
    h.create(10);
    h.style(10, kt::CoreHarness::sized(100, 20));
    h.must(ops::op::Listen{10, ops::EventKind::ViewableItemsChange, true});
    h.must(ops::op::Pace{10});
    h.insert(1, 10);
    h.commit();
    EXPECT_EQ(h.core.cycle.asked_rows, std::vector<uint32_t>{10});
    EXPECT_TRUE(h.node(10).created);
}

// A scroll view filling the viewport with `rows` rows of text (row `100 + 10 * i`, its text element
// one more, its raw text two more), each of its own number of words, or `changed` for row `at`.
struct TextRows {
    kt::CoreHarness h;
    static constexpr uint32_t SCROLL = 2;

    TextRows(uint32_t rows, bool culling, uint32_t at = 0, const std::string& changed = {}) {
        h.core.cycle.culling_enabled = culling;
        h.view(SCROLL, 1, 400, 300, ops::Tag::Scroll);
        h.commit();
        for (uint32_t i = 0; i < rows; ++i) {
            const uint32_t row = 100 + 10 * i;
            h.create(row);
            h.create(row + 1, ops::Tag::Text);
            h.create_text(row + 2, !changed.empty() && i == at ? changed : words(i));
            h.insert(row + 1, row + 2);
            h.insert(row, row + 1);
            h.insert(SCROLL, row);
        }
        h.commit();
    }
    static std::string words(uint32_t i) {
        std::string out = "row " + std::to_string(i);
        for (uint32_t w = 0; w < 4 + 9 * (i % 4); ++w) out += " words";
        return out;
    }
    static uint32_t text_of(uint32_t i) { return 100 + 10 * i + 1; }
    const core::TextContext& context(uint32_t id) {
        return std::get<core::TextContext>(*h.core.layout.context(*h.node(id).layout_node));
    }
    kiv_layout::Layout layout(uint32_t id) { return h.core.layout.layout(*h.node(id).layout_node); }
};

// Texts whose rows wait for culling are measured without being kept, and lay out exactly as texts
// that are kept do; a row that comes into view keeps its text and its layout.
TEST(RoundCulling, TextsOfCulledRowsAreMeasuredWithoutBeingKept) {
    TextRows culled(300, true), made(300, false);
    ASSERT_TRUE(culled.h.node(TextRows::text_of(0)).created);
    EXPECT_TRUE(culled.context(TextRows::text_of(0)).text);
    for (uint32_t i : {150u, 201u, 299u}) {
        SCOPED_TRACE(i);
        const uint32_t id = TextRows::text_of(i);
        ASSERT_FALSE(culled.h.node(id).created);
        EXPECT_TRUE(culled.context(id).on_demand);
        EXPECT_FALSE(culled.context(id).text);
        EXPECT_EQ(culled.layout(id), made.layout(id));
        EXPECT_EQ(culled.layout(id - 1), made.layout(id - 1));
    }
    EXPECT_GT(made.layout(TextRows::text_of(201)).size.height,
              made.layout(TextRows::text_of(200)).size.height)
        << "the rows' texts wrap differently";

    // Scrolled to, row 150 is made with its text kept and laid out as it was.
    const kiv_layout::Layout before = culled.layout(TextRows::text_of(150));
    const float top = made.layout(TextRows::text_of(150) - 1).location.y;
    culled.h.core.set_scroll_offset(culled.h.key(TextRows::SCROLL), 0, top);
    culled.h.commit();
    const uint32_t id = TextRows::text_of(150);
    ASSERT_TRUE(culled.h.node(id).created);
    EXPECT_FALSE(culled.context(id).on_demand);
    ASSERT_TRUE(culled.context(id).text);
    EXPECT_EQ(culled.context(id).text->text, TextRows::words(150));
    EXPECT_EQ(culled.layout(id), before);
    EXPECT_EQ(culled.h.node(id).last_frame, made.h.node(id).last_frame);
}

// A text changed while its row waits for culling is laid out anew, as a row made with that text is.
TEST(RoundCulling, ACulledRowsTextThatChangesIsLaidOutAnew) {
    const std::string longer = TextRows::words(3) + " and many more words than before, enough to wrap again";
    TextRows culled(300, true);
    TextRows made(300, false, 200, longer);
    const uint32_t id = TextRows::text_of(200);
    ASSERT_TRUE(culled.context(id).on_demand);
    culled.h.must(ops::op::SetText{id + 1, element::SharedString(longer)});
    culled.h.commit();
    EXPECT_TRUE(culled.context(id).on_demand);
    EXPECT_EQ(culled.layout(id), made.layout(id));
    EXPECT_EQ(culled.layout(TextRows::text_of(299) - 1), made.layout(TextRows::text_of(299) - 1))
        << "the rows after it moved with it";
}

}  // namespace
}  // namespace kiv_core
