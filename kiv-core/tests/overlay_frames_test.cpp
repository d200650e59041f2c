// The room overlays are laid out in (their own size within their host), overlays drawn in
// character cells (the box their frame lines go around, keeping an unanchored frame on screen,
// anchoring a framed box) and overlays the application sized to the room they were offered
// (placed by the extent their content takes).

#include "kiv-core/core/core.h"
#include "kiv-core/core/overlays/overlay_place.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using ops::Tag;
using overlay::FramedBox;

constexpr float CELL_W = 8.0f, CELL_H = 16.0f;

// In character cells: a 400x304 host (10) with an anchor (12) at its top left, and an overlay (40)
// anchored below it holding one bordered box (44) of `height` points, shrinkable when `shrinks`.
void framed_overlay(testing::CoreHarness& h, float height, bool shrinks) {
    h.core.layout.set_grid(CellGrid{CELL_W, CELL_H});
    h.view(10, 1, 400, 304);
    h.view(12, 10, 40, 16);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    style::Style box = testing::CoreHarness::sized(160, height);
    box.view.borders.widths = {1, 1, 1, 1};
    if (shrinks) box.layout.flex_shrink = 1.0f;
    h.create(44);
    h.style(44, box);
    h.insert(40, 44);
    h.prop(40, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, 12, {}, 0}})});
    h.commit();
}

TEST(OverlayRoom, AnOverlayKeepsItsOwnSizeInItsHostAndIsPlacedBesideItsAnchor) {
    testing::CoreHarness h;
    h.view(10, 1, 400, 300);
    style::Style at = testing::CoreHarness::sized(40, 20);
    at.layout.position = kiv_layout::Position::Absolute;
    at.layout.inset_mut().left = kiv_layout::Length::points(150);
    at.layout.inset_mut().top = kiv_layout::Length::points(100);
    h.create(12);
    h.style(12, at);
    h.insert(10, 12);
    h.create(40, Tag::Overlay);
    h.style(40, testing::CoreHarness::sized(100, 50));
    h.insert(10, 40);
    h.view(42, 40, 100, 50);
    // Without a size of its own, an overlay takes that of its content.
    h.create(44, Tag::Overlay);
    h.insert(10, 44);
    h.view(46, 44, 120, 30);
    h.prop(40, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, 12, {}, 0}})});
    h.commit();
    // With no placement or alignment of its own: below the anchor, centred on it.
    EXPECT_EQ(h.node(40).last_frame, (std::array<float, 4>{120, 120, 100, 50}));
    EXPECT_EQ(h.node(44).last_frame, (std::array<float, 4>{0, 0, 120, 30}));
}

TEST(OverlayRoom, AFixedViewKeepsItsInsetsInTheWindow) {
    testing::CoreHarness h;
    h.view(10, 1, 400, 300);
    style::Style fixed = testing::CoreHarness::sized(50, 30);
    fixed.fixed = true;
    fixed.layout.inset_mut().left = kiv_layout::Length::points(20);
    fixed.layout.inset_mut().top = kiv_layout::Length::points(10);
    h.create(20);
    h.style(20, fixed);
    h.insert(10, 20);
    h.commit();
    ASSERT_TRUE(h.node(20).fixed);
    EXPECT_EQ(h.node(20).last_frame, (std::array<float, 4>{20, 10, 50, 30}));
}

TEST(OverlayRoom, ReleasingOrUnfixingAViewTakesItsRoomAway) {
    testing::CoreHarness h;
    h.view(10, 1, 400, 300);
    h.commit();
    const size_t before = h.core.layout.size();
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.view(42, 40, 100, 50);
    h.commit();
    EXPECT_EQ(h.core.layout.size(), before + 3) << "the overlay, its content and its room";
    h.must(ops::op::Release{40});
    h.must(ops::op::Release{42});
    EXPECT_EQ(h.core.layout.size(), before);

    style::Style fixed = testing::CoreHarness::sized(50, 30);
    fixed.fixed = true;
    h.create(20);
    h.style(20, fixed);
    h.insert(10, 20);
    h.commit();
    EXPECT_EQ(h.core.layout.size(), before + 2);
    h.style(20, testing::CoreHarness::sized(50, 30));
    h.commit();
    EXPECT_FALSE(h.node(20).fixed);
    EXPECT_EQ(h.core.layout.size(), before + 1);
}

TEST(OverlayRoom, InCharacterCellsAnAnchoredOverlayIsLaidOutAtItsOwnSizeAndPlacedBelowItsFrameLine) {
    testing::CoreHarness h;
    framed_overlay(h, 96, false);
    const auto& frame = h.node(40).last_frame;
    const auto& anchor = h.node(12).last_frame;
    EXPECT_LT(frame[2], 400.0f) << "not stretched to the window";
    EXPECT_LT(frame[3], 304.0f);
    // Below the anchor, with the box's top frame line between them.
    EXPECT_GE(frame[1], anchor[1] + anchor[3] + 16.0f);
}

TEST(OverlayRoom, InCharacterCellsAFramedOverlayTallerThanItsHostIsHeldToItsHeight) {
    testing::CoreHarness h;
    framed_overlay(h, 640, true);
    EXPECT_LE(h.node(40).last_frame[3], 304.0f);
    EXPECT_GT(h.node(40).last_frame[3], 0.0f);
}

// An overlay that fills whatever room it is given shows that room.
style::Style filling() {
    style::Style s;
    s.layout.size = {kiv_layout::Length::percent(1.0f), kiv_layout::Length::percent(1.0f)};
    return s;
}

style::Style placed_at(float left, float top, float width, float height) {
    style::Style s = testing::CoreHarness::sized(width, height);
    s.layout.position = kiv_layout::Position::Absolute;
    s.layout.inset_mut().left = kiv_layout::Length::points(left);
    s.layout.inset_mut().top = kiv_layout::Length::points(top);
    return s;
}

TEST(OverlayRoom, AnAnchoredOverlayHasTheRoomPastItsAnchorAndAnUnanchoredOneTheWholeHost) {
    struct Case {
        float left, top;
        std::pair<float, float> room;
    };
    // The window is 400 by 300; the anchor 40 by 20.
    for (Case c : {Case{150, 100, {210, 180}}, Case{0, 0, {360, 280}}, Case{380, 290, {0, 0}}}) {
        testing::CoreHarness h;
        h.view(10, 1, 400, 300);
        h.create(12);
        h.style(12, placed_at(c.left, c.top, 40, 20));
        h.insert(10, 12);
        h.create(40, Tag::Overlay);
        h.style(40, filling());
        h.insert(10, 40);
        h.prop(40, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, 12, {}, 0}})});
        h.create(44, Tag::Overlay);
        h.style(44, filling());
        h.insert(10, 44);
        h.commit();
        const auto& anchored = h.node(40).last_frame;
        EXPECT_EQ(std::pair(anchored[2], anchored[3]), c.room) << "anchor at " << c.left << "," << c.top;
        EXPECT_EQ(h.node(44).last_frame, (std::array<float, 4>{0, 0, 400, 300}));
    }
}

TEST(OverlayRoom, AnOverlaysRoomFollowsItsAnchorWhenItMoves) {
    testing::CoreHarness h;
    h.view(10, 1, 400, 300);
    h.create(12);
    h.style(12, placed_at(150, 100, 40, 20));
    h.insert(10, 12);
    h.create(40, Tag::Overlay);
    h.style(40, filling());
    h.insert(10, 40);
    h.prop(40, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, 12, {}, 0}})});
    h.commit();
    EXPECT_EQ(h.node(40).last_frame, (std::array<float, 4>{65, 120, 210, 180}));
    h.style(12, placed_at(50, 50, 40, 20));
    h.commit();
    EXPECT_EQ(h.node(40).last_frame, (std::array<float, 4>{0, 70, 310, 230}))
        << "below the anchor with the room it now has, kept inside the window";
}

TEST(OverlayRoom, TheWindowsSafeAreaKeepsAnAnchoredOverlayClear) {
    testing::CoreHarness h;
    h.view(10, 1, 400, 300);
    h.create(12);
    h.style(12, placed_at(150, 100, 40, 20));
    h.insert(10, 12);
    h.create(40, Tag::Overlay);
    h.style(40, testing::CoreHarness::sized(100, 50));
    h.insert(10, 40);
    h.prop(40, ops::prop::Overlay{ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, 12, {}, 0}})});
    h.commit();
    EXPECT_EQ(h.node(40).last_frame[0], 120.0f);
    platform::Environment e;
    e.safe_area = {geometry::Points(0), geometry::Points(0), geometry::Points(0), geometry::Points(200)};
    h.core.set_environment(e);
    ASSERT_EQ(overlay::host_bounds(h.core, ops::ROOT_NODE)->insets, (std::array<float, 4>{0, 0, 0, 200}));
    h.commit();
    EXPECT_EQ(h.node(40).last_frame[0], 200.0f) << "moved out from under the window's left edge";
}

TEST(OverlayRoom, UnderAModalTheRoomIsTheSizeItsWindowReports) {
    testing::CoreHarness h;
    h.view(2, 1, 120, 80, Tag::Modal);
    h.create(40, Tag::Overlay);
    h.style(40, filling());
    h.insert(2, 40);
    h.core.set_root_size(2, {10, 0, 0, 0}, {250, 150});
    h.commit();
    ASSERT_EQ(h.node(40).root_state()->anchor_host, std::optional<uint32_t>(2));
    const auto& frame = h.node(40).last_frame;
    EXPECT_EQ(std::pair(frame[2], frame[3]), std::pair(250.0f, 150.0f)) << "not the modal's own laid-out box";
}

TEST(OverlayRoom, AHeldOverlayTakesItsOwnSizeAgainWhenTheRoomGrows) {
    testing::CoreHarness h;
    framed_overlay(h, 640, true);
    ASSERT_LT(h.node(40).last_frame[3], 300.0f);
    h.core.set_viewport(400, 1200);
    h.commit();
    EXPECT_GE(h.node(40).last_frame[3], 640.0f) << "the earlier limit is not kept";
}

class OverlayFrames : public ::testing::Test {
protected:
    testing::CoreHarness h;

    void overlay_prop(uint32_t id, ops::OverlayProp setting) { h.prop(id, ops::prop::Overlay{std::move(setting)}); }
    void anchor_to(uint32_t id, uint32_t node) {
        overlay_prop(id, ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, node, {}, 0}}));
    }
    void place(uint32_t id, ops::Placement placement) {
        overlay_prop(id, ops::OverlayProp(ops::overlay_prop::Placement{placement}));
    }
    // A view of that size whose style draws a border on every side; `reserved` also gives its
    // layout the room for it.
    void bordered(uint32_t id, uint32_t parent, float width, float height, bool reserved = false) {
        style::Style s = testing::CoreHarness::sized(width, height);
        s.view.borders.widths = {1, 1, 1, 1};
        if (reserved) s.layout.border = {kiv_layout::Length::points(1), kiv_layout::Length::points(1),
                                         kiv_layout::Length::points(1), kiv_layout::Length::points(1)};
        h.create(id);
        h.style(id, s);
        h.insert(parent, id);
    }
    void padded(uint32_t id, uint32_t parent, float left, float top) {
        style::Style s;
        s.layout.padding = {kiv_layout::Length::points(left), kiv_layout::Length::points(0),
                            kiv_layout::Length::points(top), kiv_layout::Length::points(0)};
        h.create(id);
        h.style(id, s);
        h.insert(parent, id);
    }
    void role(uint32_t id, ops::AccessibilityRole r) {
        Node& n = h.node(id);
        if (!n.view_props) n.view_props = std::make_unique<mount::ViewProps>();
        n.view_props->accessibility.role = r;
    }
    // Lays the tree out by points, then switches to cells: the layout results stay as laid out.
    void commit_then_cells() {
        h.commit();
        round::sync_overlays(h.core);
        h.core.layout.set_grid(CellGrid{CELL_W, CELL_H});
    }
    std::optional<FramedBox> framed(uint32_t id) { return overlay::framed_box(h.core, h.key(id)); }
};

TEST_F(OverlayFrames, TheFramedBoxIsTheFirstBorderedBoxDownTheFirstChildren) {
    h.view(10, 1, 400, 300);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    padded(42, 40, 24, 32);
    bordered(44, 42, 160, 96);
    bordered(46, 42, 80, 48, /*reserved=*/true);
    h.commit();
    round::sync_overlays(h.core);
    EXPECT_FALSE(framed(40)) << "pixel layouts draw no frame lines";

    h.core.layout.set_grid(CellGrid{CELL_W, CELL_H});
    auto box = framed(40);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->thickness, std::make_pair(CELL_W, CELL_H));
    EXPECT_EQ(box->offset, std::make_pair(24.0f, 32.0f)) << "the padding of the box it went through";
    EXPECT_EQ(box->size, std::make_pair(160.0f, 96.0f));

    // A box whose layout keeps room for its border draws its frame there: no extra thickness.
    auto reserved = framed(46);
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->thickness, std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(reserved->offset, std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(reserved->size, std::make_pair(80.0f, 48.0f));
}

TEST_F(OverlayFrames, ABoxWithoutBorderIsFramedOnlyWhenItHoldsAList) {
    h.view(10, 1, 400, 300);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.view(42, 40, 120, 64);
    h.view(44, 42, 120, 32);
    commit_then_cells();
    EXPECT_FALSE(framed(40)) << "no border and no list down the first children";

    // A menu inside: the overlay's own box is framed, at its origin, with its laid-out size.
    role(44, ops::AccessibilityRole::Menu);
    auto box = framed(40);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->thickness, std::make_pair(CELL_W, CELL_H));
    EXPECT_EQ(box->offset, std::make_pair(0.0f, 0.0f));
    const kiv_layout::Layout& l = h.core.layout.layout(*h.node(40).layout_node);
    EXPECT_EQ(box->size, std::make_pair(l.size.width, l.size.height));
}

TEST_F(OverlayFrames, AListBoxWithABorderAlreadyReservedInsideGetsNoExtraFrame) {
    h.view(10, 1, 400, 300);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    h.view(42, 40, 120, 64);
    role(42, ops::AccessibilityRole::Listbox);
    style::Style s = testing::CoreHarness::sized(120, 32);
    s.layout.border = {kiv_layout::Length::points(1), kiv_layout::Length::points(1), kiv_layout::Length::points(1),
                       kiv_layout::Length::points(1)};
    h.create(44);
    h.style(44, s);
    h.insert(42, 44);
    commit_then_cells();
    auto box = framed(40);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->thickness, std::make_pair(0.0f, 0.0f));
}

TEST_F(OverlayFrames, AnUnanchoredFrameIsKeptInsideTheHostAxisByAxis) {
    // Host 400×300 (the window). The framed box is the overlay's bordered child at (24, 32) inside
    // it, 160×96, with frames of one cell (8×16).
    h.view(10, 1, 400, 300);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    padded(42, 40, 24, 32);
    bordered(44, 42, 160, 96);
    commit_then_cells();
    Key o = h.key(40);
    ASSERT_TRUE(h.node(40).root_state()->anchor_host);
    struct Case {
        const char* name;
        float x, y;
        float want_x, want_y;
    };
    const Case cases[] = {
        {"inside: stays", 100, 100, 100, 100},
        // Right edge of the box at 300 + 24 + 160 = 484, its frame at 492: 92 over.
        {"over the right edge: moved left by the overflow", 300, 100, 208, 100},
        // Left edge of the box at -30 + 24 = -6, its frame at -14.
        {"over the left edge: moved right", -30, 100, -16, 100},
        // Bottom of the box at 200 + 32 + 96 = 328, its frame at 344: 44 over.
        {"over the bottom edge: moved up", 100, 200, 100, 156},
        {"over the top edge: moved down", 100, -40, 100, -16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto origin = overlay::overlay_origin(h.core, o, {c.x, c.y, 400, 300});
        EXPECT_FLOAT_EQ(origin.first, c.want_x);
        EXPECT_FLOAT_EQ(origin.second, c.want_y);
        // Drawn in cells, the platform anchors the box where it now is.
        const OverlayState* s = overlay::state(h.core, o);
        EXPECT_EQ(s->native_kind, 0);
        EXPECT_EQ(s->native_rect, (std::array<float, 4>{c.want_x, c.want_y, 400, 300}));
    }
    EXPECT_TRUE(h.core.events.empty()) << "an unanchored overlay reports no placement";
}

TEST_F(OverlayFrames, AFrameWiderThanTheHostOrSpanningItTheOtherWayIsLeftWhereItIs) {
    h.view(10, 1, 400, 300);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    bordered(44, 40, 392, 296);
    commit_then_cells();
    Key o = h.key(40);
    // 392 + 2·8 is wider than 400 and 296 + 2·16 taller than 300: neither axis moves.
    EXPECT_EQ(overlay::overlay_origin(h.core, o, {50, 50, 400, 300}), std::make_pair(50.0f, 50.0f));

    // Only taller than the host and touching its left edge: the x axis is left alone too.
    h.core.layout.set_grid(std::nullopt);
    h.style(44, [] {
        style::Style s = testing::CoreHarness::sized(200, 296);
        s.view.borders.widths = {1, 1, 1, 1};
        return s;
    }());
    commit_then_cells();
    EXPECT_EQ(overlay::overlay_origin(h.core, o, {0, 50, 400, 300}), std::make_pair(0.0f, 50.0f));
    // Away from the edges the x axis is kept inside as usual.
    EXPECT_EQ(overlay::overlay_origin(h.core, o, {-4, 50, 400, 300}), std::make_pair(8.0f, 50.0f));
}

TEST_F(OverlayFrames, AnAnchoredFramedBoxIsPlacedWithItsFramesAndWithoutAnOffset) {
    h.view(10, 1, 400, 300);
    h.view(12, 10, 40, 32);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    bordered(44, 40, 160, 96);
    anchor_to(40, 12);
    place(40, ops::Placement::Bottom);
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Offset{4}));
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Align{ops::Align::Start}));
    h.node(40).listeners.set(ops::EventKind::Position, true);
    commit_then_cells();
    h.core.events.clear();
    Key o = h.key(40);
    // The anchor (0, 0, 40, 32): below it, no offset; the frame takes one cell each side, so the
    // box itself starts one cell further in.
    auto origin = overlay::overlay_origin(h.core, o, {0, 0, 160, 96});
    EXPECT_EQ(origin, std::make_pair(CELL_W, 32.0f + CELL_H));
    ASSERT_EQ(h.core.events.size(), 1u);
    const auto& fields = std::get<ops::PayloadFields>(h.core.events[0].payload);
    EXPECT_EQ(*fields[0].value.as_text(), "bottom");
    // The room offered is the room below less both frame lines: 300 − 32 − 2·16.
    EXPECT_EQ(overlay::state(h.core, o)->reported_available, std::make_pair(400.0f - 2 * CELL_W, 236.0f));
}

TEST_F(OverlayFrames, AFramedBoxBesideItsAnchorMayRiseByTheLineItsFrameTakes) {
    // Anchored right of a row at the window's bottom: the box, a cell taller with its frame, may
    // start a cell above the row.
    h.view(10, 1, 400, 300);
    h.view(12, 10, 40, 16);
    h.create(40, Tag::Overlay);
    h.insert(10, 40);
    bordered(44, 40, 80, 16);
    anchor_to(40, 12);
    place(40, ops::Placement::Right);
    overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Align{ops::Align::Start}));
    commit_then_cells();
    Key o = h.key(40);
    // The row lies at the top (0, 0, 40, 16); widened by a cell above and below it starts at
    // −16, clamped into the window at 0; the box's frame is a cell in from there.
    EXPECT_EQ(overlay::overlay_origin(h.core, o, {0, 0, 80, 16}), std::make_pair(40.0f + CELL_W, CELL_H));
}

// --- overlays sized to the room they were offered ---

class FittedOverlay : public ::testing::Test {
protected:
    testing::CoreHarness h{400, 300};

    void overlay_prop(uint32_t id, ops::OverlayProp setting) { h.prop(id, ops::prop::Overlay{std::move(setting)}); }
    // An overlay anchored below the view 12 whose content is a column of `rows` rows of 20 points.
    void menu(uint32_t rows, float anchor_y) {
        h.view(10, 1, 400, 300);
        style::Style a = testing::CoreHarness::sized(40, 20);
        a.layout.position = kiv_layout::Position::Absolute;
        a.layout.inset_mut().top = kiv_layout::Length::points(anchor_y);
        h.create(12);
        h.style(12, a);
        h.insert(10, 12);
        h.create(40, Tag::Overlay);
        h.insert(10, 40);
        for (uint32_t i = 0; i < rows; ++i) h.view(50 + i, 40, 100, 20);
        overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Anchor{ops::OverlayAnchor{1, 12, {}, 0}}));
        overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Placement{ops::Placement::Bottom}));
        overlay_prop(40, ops::OverlayProp(ops::overlay_prop::Align{ops::Align::Start}));
        h.node(40).listeners.set(ops::EventKind::Position, true);
    }
    // The application gives the overlay a height of its own.
    void size_to(float height) { h.style(40, testing::CoreHarness::sized(100, height)); }
    // After a first placement that offered the room below the anchor, the application took it.
    void offered_below() {
        h.commit();
        OverlayState& s = *overlay::state(h.core, o());
        s.reported_available = std::make_pair(400.0f, 80.0f);
        s.last_report.reset();
        s.natural_extent.reset();
        s.fitted_length.reset();
        size_to(80);
        h.core.events.clear();
    }
    Key o() { return h.key(40); }
};

TEST_F(FittedOverlay, ContentTallerThanTheRoomItWasSizedToGoesWhereItFits) {
    // Ten rows (200 points) under an anchor at y = 200: 80 points below, 200 above.
    menu(10, 200);
    offered_below();
    // Sized to the 80 points offered below, the overlay would fit there; its content needs 200,
    // which only the room above holds.
    auto origin = overlay::overlay_origin(h.core, o(), {0, 0, 100, 80});
    EXPECT_EQ(origin, std::make_pair(0.0f, 0.0f));
    ASSERT_EQ(h.core.events.size(), 1u);
    const auto& fields = std::get<ops::PayloadFields>(h.core.events[0].payload);
    EXPECT_EQ(*fields[0].value.as_text(), "top");
    const OverlayState& s = *overlay::state(h.core, o());
    EXPECT_EQ(s.reported_available, std::make_pair(400.0f, 200.0f));
    EXPECT_EQ(s.fitted_length, std::optional<float>(80.0f));
    EXPECT_EQ(s.natural_extent, std::optional<float>(200.0f));

    // The application takes the 200 points now offered: placed above again, nothing measured anew.
    size_to(200);
    overlay::state(h.core, o())->natural_extent = 200.0f;
    EXPECT_EQ(overlay::overlay_origin(h.core, o(), {0, 0, 100, 200}), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(overlay::state(h.core, o())->fitted_length, std::optional<float>(200.0f));
}

TEST_F(FittedOverlay, ContentThatFitsTheRoomStaysOnItsSide) {
    // Three rows (60 points): the 80 points below hold them; the extent counts at least the
    // overlay's own.
    menu(3, 200);
    offered_below();
    EXPECT_EQ(overlay::overlay_origin(h.core, o(), {0, 0, 100, 80}), std::make_pair(0.0f, 220.0f));
    EXPECT_EQ(overlay::state(h.core, o())->natural_extent, std::optional<float>(80.0f));
}

TEST_F(FittedOverlay, OnlyALengthMatchingTheRoomOfferedCountsAsFitted) {
    menu(10, 200);
    offered_below();
    // 50 points is not what was offered: placed as it is, below.
    size_to(50);
    EXPECT_EQ(overlay::overlay_origin(h.core, o(), {0, 0, 100, 50}), std::make_pair(0.0f, 220.0f));
    EXPECT_FALSE(overlay::state(h.core, o())->natural_extent);
    EXPECT_FALSE(overlay::state(h.core, o())->fitted_length);
}

TEST_F(FittedOverlay, AnOverlayShorterThanItsLengthNeedsNoMeasurementAndANewLayoutForgetsOne) {
    menu(10, 200);
    offered_below();
    // Laid out shorter than its 80 points (its content shrank it): that extent is its own.
    EXPECT_EQ(overlay::overlay_origin(h.core, o(), {0, 0, 100, 60}), std::make_pair(0.0f, 220.0f));
    EXPECT_FALSE(overlay::state(h.core, o())->natural_extent);

    overlay::overlay_origin(h.core, o(), {0, 0, 100, 80});
    ASSERT_TRUE(overlay::state(h.core, o())->natural_extent);
    // Laid out again: the remembered extent is measured again.
    overlay::state(h.core, o())->natural_extent = 1.0f;
    h.node(40).root_state()->placed = false;
    overlay::overlay_origin(h.core, o(), {0, 0, 100, 80});
    EXPECT_EQ(overlay::state(h.core, o())->natural_extent, std::optional<float>(200.0f));
}

}  // namespace
}  // namespace kiv_core::core
