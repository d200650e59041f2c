// Folded names, flattened controls and reading order; table structure and scroll bars.

#include "access_support.h"
#include "surface_support.h"

#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/access/names.h"
#include "kiv-platform-macos/access/scroll_bar.h"
#include "kiv-platform-macos/access/table.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::element::SharedString;
using kiv_core::mount::ViewProps;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::EventKind;
using view::ViewKind;
using R = AccessibilityRole;

std::function<void(ViewProps&)> role_props(R r, const char* label = nullptr) {
    return [=](ViewProps& p) {
        p.accessibility.role = r;
        if (label) p.accessibility.label = SharedString(label);
    };
}

struct NamesTest : ::testing::Test {
    void apply(Batch& b) { s->mount().apply_batch(s.get(), b.batch); }
    std::shared_ptr<view::KivView> v(uint32_t id) { return s->view(id); }
    std::vector<uint32_t> ids(const access::Elements& list) {
        std::vector<uint32_t> out;
        for (auto& e : list) out.push_back(e.node_view() ? e.node_view()->id() : 0);
        return out;
    }
    std::shared_ptr<TestSurface> s = TestSurface::make(400, 600);
};

TEST_F(NamesTest, ALabellessButtonIsNamedByTheTextsOfItsContentButNotOfInnerControls) {
    Batch b;
    // Button 2: an icon with a label and a text. Button 5: a text and an inner button with its own text.
    b.node(2, 1, ViewKind::View, 0, 0, 200, 30).listens(2, {EventKind::Press});
    b.node(3, 2, ViewKind::Image, 0, 0, 20, 20).props(3, [](ViewProps& p) {
        p.accessibility.label = SharedString("Star");
    });
    b.node(4, 2, ViewKind::Text, 20, 0, 100, 20).text(4, "  Favourite ");
    b.node(5, 1, ViewKind::View, 0, 40, 200, 30).listens(5, {EventKind::Press});
    b.node(6, 5, ViewKind::Text, 0, 0, 100, 20).text(6, "Row");
    b.node(7, 5, ViewKind::View, 100, 0, 50, 20).listens(7, {EventKind::Press});
    b.node(8, 7, ViewKind::Text, 0, 0, 50, 20).text(8, "Delete");
    apply(b);
    EXPECT_EQ(access::accessibility_label(*v(2)), "Star Favourite");
    EXPECT_EQ(access::accessibility_label(*v(5)), "Row");
    // The inner button stays an element of the row; the row's text is flattened away.
    EXPECT_EQ(ids(access::accessibility_children(*v(5))), (std::vector<uint32_t>{7}));
}

TEST_F(NamesTest, ATextLikeOptionFoldsItsNameIntoItsValue) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 200, 30).props(2, [](ViewProps& p) {
        p.accessibility.role = R::Option;
        p.accessibility.value = kiv_core::ops::AccessibilityValue{.text = SharedString("selected")};
    });
    b.node(3, 2, ViewKind::Text, 0, 0, 100, 20).text(3, "Daily");
    apply(b);
    EXPECT_EQ(access::accessibility_value(*v(2)), "Daily, selected");
    EXPECT_EQ(access::accessibility_label(*v(2)), std::nullopt);
}

TEST_F(NamesTest, AFoldedNameStopsOnceItPassesTheLimit) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 200, 30).listens(2, {EventKind::Press});
    std::string word(300, 'w');
    for (uint32_t i = 0; i < 10; ++i) b.node(3 + i, 2, ViewKind::Text, 0, 0, 10, 10).text(3 + i, word);
    apply(b);
    auto name = access::accessibility_label(*v(2));
    ASSERT_TRUE(name);
    // Four pieces: the fourth is appended after 903 bytes; past 999 nothing more is read.
    EXPECT_EQ(name->size(), 4 * 300 + 3u);
}

TEST_F(NamesTest, ScrollChildrenReadTopToBottomThenLeftToRightAndEqualPlacesKeepTheirOrder) {
    Batch b;
    b.node(2, 1, ViewKind::Scroll, 0, 0, 300, 300);
    b.add(item::ScrollConfig{.id = 2});
    // Mounted in the order: (50,10) (0,10) (0,0) (0,0)-twin
    b.node(3, 2, ViewKind::Text, 50, 10, 10, 10).text(3, "c");
    b.node(4, 2, ViewKind::Text, 0, 10, 10, 10).text(4, "b");
    b.node(5, 2, ViewKind::Text, 0, 0, 10, 10).text(5, "a");
    b.node(6, 2, ViewKind::Text, 0, 0, 10, 10).text(6, "a2");
    // A horizontal list reads left to right.
    b.node(7, 1, ViewKind::View, 0, 300, 300, 50);
    b.add(item::Create{8, uint8_t(ViewKind::View), kiv_core::ops::Tag::List});
    b.add(item::Insert{std::nullopt, 1, 8});
    b.props(8, [](ViewProps& p) { p.list_horizontal = true; });
    b.node(9, 8, ViewKind::Text, 40, 0, 10, 10).text(9, "right");
    b.node(10, 8, ViewKind::Text, 0, 20, 10, 10).text(10, "left");
    // A plain view keeps the order its children were mounted in.
    b.node(11, 7, ViewKind::Text, 40, 0, 10, 10).text(11, "one");
    b.node(12, 7, ViewKind::Text, 0, 0, 10, 10).text(12, "two");
    apply(b);
    auto children = access::accessibility_children(*v(2));
    ASSERT_EQ(children.size(), 5u);
    EXPECT_TRUE(children.back().synthetic);  // the scroll bar comes last
    children.pop_back();
    EXPECT_EQ(ids(children), (std::vector<uint32_t>{5, 6, 4, 3}));
    EXPECT_EQ(ids(access::accessibility_children(*v(8))), (std::vector<uint32_t>{10, 9}));
    EXPECT_EQ(ids(*access::in_reading_order(*v(7), access::inherited_children(*v(7)))),
              (std::vector<uint32_t>{11, 12}));
    // A list holding an element that is no view is left as it is.
    auto with_bar = access::Elements{access::Element::of(v(3)), children.back()};
    with_bar.push_back(access::Element::of(access::scroll_bar::bar(*v(2), true)));
    with_bar.push_back(access::Element::of(v(5)));
    EXPECT_EQ(ids(*access::in_reading_order(*v(2), with_bar)), (std::vector<uint32_t>{3, 3, 0, 5}));
}

// Table: rows of 3, 5 and 4 cells; the first row's cells are column headers.
struct TableTest : NamesTest {
    void SetUp() override {
        Batch b;
        b.node(2, 1, ViewKind::View, 0, 0, 400, 90).props(2, role_props(R::Table, "Stories"));
        uint32_t id = 10;
        float y = 0;
        for (size_t count : {3, 5, 4}) {
            uint32_t row = id++;
            b.node(row, 2, ViewKind::View, 0, y, 400, 30).props(row, role_props(R::Row));
            rows.push_back(row);
            for (size_t c = 0; c < count; ++c) {
                uint32_t cell = id++;
                b.node(cell, row, ViewKind::Text, float(c) * 80, 0, 80, 30).text(cell, "x");
                b.props(cell, role_props(rows.size() == 1 ? R::Columnheader : R::Cell));
                cells.push_back(cell);
            }
            y += 30;
        }
        apply(b);
    }
    std::vector<uint32_t> rows;
    std::vector<uint32_t> cells;  // all, row by row
};

TEST_F(TableTest, ColumnsCountTheLongestRow) {
    auto& t = *v(2);
    EXPECT_EQ(access::column_count(t), 5u);
    auto cols = access::columns(t, false);
    ASSERT_TRUE(cols);
    ASSERT_EQ(cols->size(), 5u);
    EXPECT_EQ((*cols)[4]->cells().size(), 1u);
    EXPECT_EQ((*cols)[0]->header(), v(cells[0]));
    EXPECT_EQ((*cols)[3]->header(), nullptr);
    EXPECT_EQ(access::cell(t, 4, 1), v(cells[3 + 4]));
    EXPECT_EQ(access::cell(t, 4, 2), nullptr);
    EXPECT_EQ(access::header(t), v(rows[0]));
    EXPECT_EQ(access::row_index(*v(rows[2])), 2u);
    EXPECT_EQ(access::range(*v(cells[3 + 2]), true), (access::Range{2, 1}));
    EXPECT_EQ(access::range(*v(cells[3 + 2]), false), (access::Range{1, 1}));
    EXPECT_EQ(access::headers(*v(cells[3 + 1]))->size(), 1u);
    EXPECT_EQ(access::headers(t)->size(), 3u);
    // The same column elements are handed out again.
    EXPECT_EQ(access::columns(t, false)->at(2), (*cols)[2]);
    auto f = (*cols)[1]->frame();
    EXPECT_EQ((std::array<double, 4>{f.x, f.y, f.width, f.height}), (std::array<double, 4>{80, 0, 80, 90}));
}

TEST_F(TableTest, VisibleColumnsLeaveOutColumnsWithNoShownCell) {
    Batch b;
    b.hidden(cells[3 + 4], true);
    apply(b);
    v(cells[3 + 4])->set_hidden(true);
    EXPECT_EQ(access::columns(*v(2), true)->size(), 4u);
    EXPECT_EQ(access::visible_cells(*v(rows[1]))->size(), 4u);
}

TEST_F(NamesTest, CellsOutsideARowAndRowsOfAnInnerTableAreNotTheOuterTables) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 400, 90).props(2, role_props(R::Table));
    b.node(3, 2, ViewKind::Text, 0, 0, 10, 10).text(3, "loose").props(3, role_props(R::Cell));
    b.node(4, 2, ViewKind::View, 0, 10, 400, 30).props(4, role_props(R::Row));
    b.node(5, 4, ViewKind::View, 0, 0, 400, 30).props(5, role_props(R::Cell, "holder"));
    b.node(6, 5, ViewKind::View, 0, 0, 400, 30).props(6, role_props(R::Table, "inner"));
    b.node(7, 6, ViewKind::View, 0, 0, 400, 30).props(7, role_props(R::Row));
    apply(b);
    EXPECT_EQ(access::range(*v(3), false), access::Range{});
    EXPECT_EQ(access::range(*v(3), true).location, access::NOT_FOUND);
    auto outer = access::rows(*v(2));
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0], v(4));
    EXPECT_EQ(access::row_index(*v(7)), 0u);
}

TEST_F(NamesTest, TableGettersAreAllowedOnlyForTheirRoles) {
    Batch b;
    b.node(2, 1, ViewKind::View, 0, 0, 10, 10).props(2, role_props(R::Grid));
    b.node(3, 1, ViewKind::View, 0, 0, 10, 10).props(3, role_props(R::Row));
    b.node(4, 1, ViewKind::View, 0, 0, 10, 10).props(4, role_props(R::Columnheader));
    b.node(5, 1, ViewKind::View, 0, 0, 10, 10).props(5, role_props(R::Cell));
    apply(b);
    struct Case {
        std::string_view selector;
        std::array<std::optional<bool>, 4> grid_row_header_cell;
    };
    std::vector<Case> cases = {
        {"accessibilityRows", {true, false, false, false}},
        {"accessibilityCellForColumn:row:", {true, false, false, false}},
        {"accessibilityVisibleCells", {true, true, false, false}},
        {"accessibilityRowIndexRange", {false, false, true, true}},
        {"accessibilityColumnHeaderUIElements", {true, false, true, false}},
        {"accessibilityIndex", {false, true, false, false}},
        {"accessibilityLabel", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases)
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(access::allows(*v(2 + i), c.selector), c.grid_row_header_cell[i])
                << c.selector << " " << i;
}

TEST_F(NamesTest, AScrollBarReportsThePositionAsAFractionOfTheScrollableExtent) {
    Batch b;
    b.node(2, 1, ViewKind::Scroll, 0, 0, 100, 100);
    b.add(item::ScrollConfig{.id = 2});
    apply(b);
    auto& scroll = *v(2)->state().parts().scroll;
    auto bar = access::scroll_bar::bar(*v(2), true);
    ASSERT_TRUE(bar);
    EXPECT_EQ(access::scroll_bar::bar(*v(2), false), nullptr);  // a vertical view has no horizontal bar
    struct Case {
        float content, offset;
        double fraction;
    };
    for (auto c :
         std::vector<Case>{{50, 0, 0}, {300, 200, 1}, {300, 100, 0.5}, {300, 250, 1}, {300, -20, 0}}) {
        scroll.content_height = c.content;
        scroll.y = c.offset;
        EXPECT_EQ(bar->fraction(), c.fraction) << c.content << " " << c.offset;
    }
    std::vector<std::string> posted;
    access::observe([&](uint32_t node, std::string_view what, const std::string&) {
        posted.push_back(std::to_string(node) + " " + std::string(what));
    });
    Batch moved;
    moved.add(item::ScrollBy{2, 0, 10});
    apply(moved);
    access::observe(nullptr);
    EXPECT_EQ(posted, (std::vector<std::string>{"2 AXValueChanged"}));
}

TEST_F(NamesTest, AScrollBarIsATenPointStripAlongTheViewsEdge) {
    Batch b;
    b.node(2, 1, ViewKind::Scroll, 20, 30, 5, 100);
    b.add(item::ScrollConfig{.id = 2});
    b.node(3, 1, ViewKind::Scroll, 0, 200, 300, 80);
    b.add(item::ScrollConfig{.id = 3, .horizontal = true});
    apply(b);
    auto narrow = access::scroll_bar::bar(*v(2), true)->frame();
    EXPECT_EQ((std::array<double, 4>{narrow.x, narrow.y, narrow.width, narrow.height}),
              (std::array<double, 4>{20, 30, 5, 100}));
    auto wide = access::scroll_bar::bar(*v(3), false)->frame();
    EXPECT_EQ((std::array<double, 4>{wide.x, wide.y, wide.width, wide.height}),
              (std::array<double, 4>{0, 270, 300, 10}));
    // A bar outliving its view answers nothing.
    auto bar = access::scroll_bar::bar(*v(3), false);
    Batch gone;
    gone.add(item::Delete{3});
    apply(gone);
    EXPECT_EQ(bar->parent(), nullptr);
    EXPECT_EQ(bar->fraction(), 0);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
