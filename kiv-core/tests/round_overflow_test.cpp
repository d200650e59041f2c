// Where content lies in the window and outside its parent: caret and selection reports given their
// window place, and the content overflow a parent reports when a child (or its hit slop) sticks out.

#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using geometry::Points;
using ops::EventPayload;
using ops::PayloadValue;

namespace {

ops::PageBounds rect(float x, float y, float w, float h) {
    return ops::PageBounds{{Points(x), Points(y)}, {Points(w), Points(h)}};
}

struct Locating : ::testing::Test {
    kt::CoreHarness h;
    Locating() {
        h.view(2, 1, 200, 100);
        style::Style at = kt::CoreHarness::sized(50, 20);
        at.layout.margin.left = kiv_layout::Length::points(30);
        at.layout.margin.top = kiv_layout::Length::points(40);
        h.create(3, ops::Tag::Input);
        h.style(3, at);
        h.insert(2, 3);
        h.commit();
    }
};

TEST_F(Locating, ACaretIsGivenItsWindowPlaceAndARectangleWhenItHasNone) {
    struct Case {
        const char* name;
        EventPayload payload;
        ops::PageBounds bounds, page;
    };
    const Case cases[] = {
        {"empty", EventPayload(), rect(0, 0, 0, 0), rect(30, 40, 0, 0)},
        {"with bounds", EventPayload::caret(rect(5, 2, 1, 14)), rect(5, 2, 1, 14), rect(35, 42, 1, 14)},
        {"bounds that are no rectangle",
         EventPayload::fields({{element::SharedString("bounds"), PayloadValue::number(3)}}), rect(0, 0, 0, 0),
         rect(30, 40, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPayload p = c.payload;
        h.core.locate_caret(3, p);
        ASSERT_TRUE(p.field("bounds") && p.field("pageBounds"));
        EXPECT_EQ(p.field("bounds")->as_bounds(), c.bounds);
        EXPECT_EQ(p.field("pageBounds")->as_bounds(), c.page);
        EXPECT_EQ(p.field_list()->size(), 2u) << "one bounds entry, one page entry";
        // A report that has its window place already is left alone.
        EventPayload again = p;
        h.core.locate_caret(3, again);
        EXPECT_EQ(again, p);
    }
}

TEST_F(Locating, ASelectionIsPlacedOnlyWhenItCarriesARectangle) {
    EventPayload without = EventPayload::fields({{element::SharedString("start"), PayloadValue::number(1)}});
    EventPayload copy = without;
    h.core.locate_selection(3, copy);
    EXPECT_EQ(copy, without);

    EventPayload with = EventPayload::caret(rect(1, 1, 20, 14));
    h.core.locate_selection(3, with);
    ASSERT_TRUE(with.field("pageBounds"));
    EXPECT_EQ(with.field("pageBounds")->as_bounds(), rect(31, 41, 20, 14));

    // A node that cannot be measured leaves the rectangle where the view put it.
    EventPayload far = EventPayload::caret(rect(1, 1, 2, 2));
    h.core.locate_caret(999, far);
    EXPECT_EQ(far.field("pageBounds")->as_bounds(), rect(1, 1, 2, 2));
}

struct Overflow : ::testing::Test {
    kt::CoreHarness h;
    std::string overflow_items() { return h.commit({"Overflow"}); }
    std::optional<std::array<float, 4>> overflow(uint32_t id) { return h.node(id).overflow.as_optional(); }
};

TEST_F(Overflow, AChildThatSticksOutMakesItsParentReportTheArea) {
    h.view(2, 1, 100, 100);
    style::Style out = kt::CoreHarness::sized(50, 50);
    out.layout.margin.left = kiv_layout::Length::points(80);
    h.create(3);
    h.style(3, out);
    h.insert(2, 3);
    EXPECT_EQ(overflow_items(), "Overflow #2 0,0 130x100\n");
    EXPECT_EQ(overflow(2), (std::array<float, 4>{0, 0, 130, 100}));

    // Back inside: the parent reports that nothing sticks out any more.
    out.layout.margin.left = kiv_layout::Length::points(10);
    h.style(3, out);
    EXPECT_EQ(overflow_items(), "Overflow #2 none\n");
    EXPECT_FALSE(overflow(2));
}

TEST_F(Overflow, HitSlopCountsAsContentAndHalfAPointIsTolerated) {
    h.view(2, 1, 100, 100);
    h.view(3, 2, 100, 50);
    h.commit();
    mount::ViewProps props;
    props.hit_slop = ops::EdgeValues{10, 0, 0, 0};
    h.node(3).view_props = std::make_unique<mount::ViewProps>(props);
    EXPECT_TRUE(h.core.update_overflow(h.key(2)));
    EXPECT_EQ(overflow(2), (std::array<float, 4>{0, -10, 100, 110}));
    EXPECT_FALSE(h.core.update_overflow(h.key(2))) << "unchanged: no second item";

    h.node(3).view_props->hit_slop = ops::EdgeValues{0.4f, 0, 0, 0};
    EXPECT_TRUE(h.core.update_overflow(h.key(2)));
    EXPECT_FALSE(overflow(2)) << "within the half point of slack";
}

TEST_F(Overflow, ClippingAndScrollingParentsNeverOverflowAndTheWalkGoesUp) {
    h.view(2, 1, 100, 100, ops::Tag::Scroll);
    h.view(4, 2, 300, 300);
    h.view(5, 1, 100, 100);
    h.view(6, 5, 100, 100);
    style::Style out = kt::CoreHarness::sized(20, 20);
    out.layout.margin.top = kiv_layout::Length::points(150);
    h.create(7);
    h.style(7, out);
    h.insert(6, 7);
    const std::string items = overflow_items();
    EXPECT_EQ(items.find("Overflow #2"), std::string::npos) << "a scroll view shows its content itself";
    EXPECT_NE(items.find("Overflow #6 0,0 100x170"), std::string::npos) << items;
    EXPECT_NE(items.find("Overflow #5 0,0 100x170"), std::string::npos) << "the grandparent takes the child's area";
}

TEST_F(Overflow, AnAncestorOfManyChangedRowsIsCheckedOnceAfterAllOfThem) {
    // Three rows in a column, each with content sticking out to the right by its own amount, one
    // of them two levels down: the column reports once, with the area of them all.
    h.view(2, 1, 100, 100);
    h.view(3, 2, 100, 20);
    h.view(4, 2, 100, 20);
    h.view(5, 2, 100, 20);
    h.view(8, 5, 100, 20);
    const auto sticking_out = [&](uint32_t id, uint32_t parent, float by) {
        style::Style out = kt::CoreHarness::sized(20, 20);
        out.layout.margin.left = kiv_layout::Length::points(80 + by);
        h.create(id);
        h.style(id, out);
        h.insert(parent, id);
    };
    sticking_out(6, 3, 10);
    sticking_out(7, 4, 30);
    sticking_out(9, 8, 60);
    const std::string items = overflow_items();
    EXPECT_EQ(items.find("Overflow #2"), items.rfind("Overflow #2")) << items;
    EXPECT_NE(items.find("Overflow #2 0,0 160x100\n"), std::string::npos) << items;
    EXPECT_NE(items.find("Overflow #5 0,0 160x20\n"), std::string::npos) << "the deep row climbs through its parent";
}

}  // namespace
}  // namespace kiv_core
