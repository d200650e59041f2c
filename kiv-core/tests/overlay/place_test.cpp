// Overlay geometry beside anchors near every edge of the bounds, left to right and right to left.

#include "kiv-core/overlay/place.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::overlay {
namespace {

using ops::Align;
using ops::Placement;

TEST(OverlayPlace, AnchorsNearEveryEdgeOfTheBounds) {
    // Bounds 300×300 at the origin; the overlay is 100×50 (120 high where named "neither"); offset 4.
    struct Case {
        const char* name;
        Rect anchor;
        Placement placement;
        Align align;
        bool rtl;
        float x, y;
        Placement side;
        float available_width, available_height;
    };
    const Case cases[] = {
        {"bottom, room below", {10, 10, 40, 20}, Placement::Bottom, Align::Center, false, 0, 34, Placement::Bottom,
         300, 266},
        {"bottom edge: flips to the top", {10, 280, 40, 20}, Placement::Bottom, Align::Center, false, 0, 226,
         Placement::Top, 300, 276},
        {"top edge: flips to the bottom", {120, 0, 60, 20}, Placement::Top, Align::Center, false, 100, 24,
         Placement::Bottom, 300, 276},
        {"top, room above", {120, 150, 60, 20}, Placement::Top, Align::Center, false, 100, 96, Placement::Top, 300,
         146},
        {"left edge: flips to the right", {0, 100, 20, 20}, Placement::Left, Align::Center, false, 24, 85,
         Placement::Right, 276, 300},
        {"right edge: flips to the left", {280, 100, 20, 20}, Placement::Right, Align::Center, false, 176, 85,
         Placement::Left, 276, 300},
        {"right, start aligned", {10, 100, 20, 20}, Placement::Right, Align::Start, false, 34, 100, Placement::Right,
         266, 300},
        {"right, start aligned, right to left: no effect on the side", {10, 100, 20, 20}, Placement::Right,
         Align::Start, true, 34, 100, Placement::Right, 266, 300},
        {"bottom-right corner: clamped into the bounds", {290, 10, 10, 10}, Placement::Bottom, Align::Start, false,
         200, 24, Placement::Bottom, 300, 276},
        {"top-left corner, end aligned: clamped at the left", {0, 200, 10, 10}, Placement::Top, Align::End, false, 0,
         146, Placement::Top, 300, 196},
        {"right to left: start sits flush with the anchor's right edge", {100, 10, 60, 20}, Placement::Bottom,
         Align::Start, true, 60, 34, Placement::Bottom, 300, 266},
        {"right to left: end sits at the anchor's left edge", {100, 10, 60, 20}, Placement::Bottom, Align::End, true,
         100, 34, Placement::Bottom, 300, 266},
        {"right to left at the right edge: clamped", {250, 10, 50, 20}, Placement::Top, Align::End, true, 200, 34,
         Placement::Bottom, 300, 266},
        {"neither side fits: the side with more room", {10, 120, 40, 80}, Placement::Bottom, Align::Center, false, 0,
         0, Placement::Top, 300, 116},
        {"neither side fits, equal room: the requested side", {10, 120, 40, 60}, Placement::Bottom, Align::Center,
         false, 0, 180, Placement::Bottom, 300, 116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float height = std::string(c.name).rfind("neither", 0) == 0 ? 120.0f : 50.0f;
        const Placed p = place(c.anchor, {0, 0, 300, 300}, {c.placement, c.align, 4.0f}, c.rtl, 100, height);
        EXPECT_EQ(p.side, c.side);
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, c.y);
        EXPECT_FLOAT_EQ(p.available_width, c.available_width);
        EXPECT_FLOAT_EQ(p.available_height, c.available_height);
    }
}

TEST(OverlayPlace, BoundsAwayFromTheOriginAndOverlaysLargerThanThem) {
    // Bounds at (100, 50), 200×100; an overlay wider than them starts at their left edge.
    const Placed wide = place({150, 60, 20, 10}, {100, 50, 200, 100}, {Placement::Bottom, Align::Center, 0}, false,
                              400, 20);
    EXPECT_FLOAT_EQ(wide.x, 100);
    EXPECT_FLOAT_EQ(wide.y, 70);
    // Taller than the bounds on a horizontal side: starts at their top; the room across is their height.
    const Placed tall = place({150, 60, 20, 10}, {100, 50, 200, 100}, {Placement::Right, Align::Start, 0}, false, 50,
                              300);
    EXPECT_EQ(tall.side, Placement::Right);
    EXPECT_FLOAT_EQ(tall.y, 50);
    EXPECT_FLOAT_EQ(tall.available_height, 100);
    EXPECT_FLOAT_EQ(tall.available_width, 130);
}

TEST(OverlayPlace, AFittedPlacementShortensTheMainAxisToTheRoom) {
    // A menu taller than the room below and above: the top has more room, the menu is cut to it.
    const Placed p =
        place_fitted({10, 200, 40, 20}, {0, 0, 300, 300}, {Placement::Bottom, Align::Start, 0}, false, 100, 250);
    EXPECT_EQ(p.side, Placement::Top);
    EXPECT_FLOAT_EQ(p.y, 0);
    EXPECT_FLOAT_EQ(p.available_height, 200);
    // Sideways, the width is cut instead, and the side kept.
    const Placed side =
        place_fitted({200, 10, 20, 20}, {0, 0, 300, 300}, {Placement::Right, Align::Start, 0}, false, 250, 40);
    EXPECT_EQ(side.side, Placement::Left);
    EXPECT_FLOAT_EQ(side.x, 0);
    EXPECT_FLOAT_EQ(side.available_width, 200);
}

}  // namespace
}  // namespace kiv_core::overlay
