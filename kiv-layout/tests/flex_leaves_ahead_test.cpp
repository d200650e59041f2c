// A flex column of plain leaves asked its height at a known width, its layout to follow, lays its
// leaves out from one measurement of each, without the item records of the full algorithm. Each case
// is laid out by columns that may take that way and by the same columns with their last leaf sent
// through the full algorithm by its style alone (an `order` that keeps it last), in a row that asks
// each column its height at its width before laying it out; and again in a tree whose caches are
// cleared before each pass. Every box must come out the same to the bit, pass after pass.
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/style/style.h"
#include "kiv-layout/tests/same_layout.h"
#include "kiv-layout/tests/wrapped_words.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kiv_layout {
namespace leaves_ahead {
namespace {

// Words `width` wide each, wrapped greedily at the room (one per line under min-content), each
// line 10.5 high: the text of a leaf.
NodeTree::MeasureFunction words(std::vector<float> widths) { return testing::wrapped_words(std::move(widths), 10.5f); }

Length pt(float v) { return Length::points(v); }

struct LeavesCase {
    const char* name;
    std::function<void(Style&)> column;
    // The style of leaf `i` of four.
    std::function<void(std::size_t i, Style&)> leaf;
    // Whether the column holds a box around a leaf in place of its second leaf.
    bool boxed = false;
};

const LeavesCase CASES[] = {
    // Taken the short way.
    {"plain leaves", [](Style&) {}, [](std::size_t, Style&) {}},
    {"margins, negative among them", [](Style&) {},
     [](std::size_t i, Style& s) {
         s.margin = {pt(3.5f - static_cast<float>(i) * 4), pt(1.25f), pt(-2.0f), pt(0.75f * static_cast<float>(i))};
     }},
    {"padding and border, content box",
     [](Style& c) {
         c.padding = {pt(4), pt(2.5f), pt(1), pt(3)};
         c.border = {pt(1), pt(1), pt(2), pt(0.5f)};
         c.box_sizing = BoxSizing::ContentBox;
     },
     [](std::size_t, Style& s) {
         s.padding = {pt(1.5f), pt(0), pt(30), pt(2)};
         s.border.right = pt(3);
         s.box_sizing = BoxSizing::ContentBox;
     }},
    {"gaps and fractional paddings that do not add back exactly",
     [](Style& c) {
         c.gap.height = pt(6.5f);
         c.padding = {pt(0.3f), pt(0.3f), pt(0.1f), pt(0.7f)};
     },
     [](std::size_t, Style&) {}},
    {"zero minimums, items neither growing nor shrinking", [](Style&) {},
     [](std::size_t, Style& s) {
         s.min_size = {Length::zero(), Length::zero()};
         s.flex_shrink = 0;
     }},
    {"a scroll container among the leaves", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 2) s.overflow = {Overflow::Hidden, Overflow::Hidden};
     }},
    {"relatively offset leaves", [](Style&) {}, [](std::size_t i, Style& s) {
         s.position = Position::Relative;
         s.inset_mut() = {pt(static_cast<float>(i)), Length::automatic(), pt(-1.5f), Length::automatic()};
     }},
    {"centred along the column, stretched explicitly",
     [](Style& c) { c.justify_content = ContentAlignment::Center; },
     [](std::size_t, Style& s) { s.align_self = ItemAlignment::Stretch; }},
    {"a leaf that would grow, with nothing free", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 0) s.flex_grow = 1;
     }},
    // Sent through the full algorithm.
    {"percentage margins and paddings", [](Style& c) { c.padding.top = Length::percent(0.1f); },
     [](std::size_t, Style& s) {
         s.margin.left = Length::percent(0.2f);
         s.padding.bottom = Length::percent(0.3f);
     }},
    {"column height limits", [](Style& c) {
         c.min_size.height = pt(7);
         c.max_size_mut().height = pt(23);
     },
     [](std::size_t, Style&) {}},
    {"a column taller than its leaves", [](Style& c) { c.min_size.height = pt(300); },
     [](std::size_t, Style&) {}},
    {"an automatic margin", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 1) s.margin.top = Length::automatic();
     }},
    {"a leaf aligned at the centre", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 0) s.align_self = ItemAlignment::Center;
     }},
    {"a minimum width", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 1) s.min_size.width = pt(95);
     }},
    {"a height of its own", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 3) s.size.height = pt(12);
     }},
    {"a percentage width", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 0) s.size.width = Length::percent(0.5f);
     }},
    {"an aspect ratio", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 1) s.aspect_ratio_mut() = 2.0f;
     }},
    {"a flex basis", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 2) s.flex_basis = pt(15);
     }},
    {"absolute and hidden children", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 0) s.position = Position::Absolute, s.inset_mut().left = pt(3);
         if (i == 1) s.display = Display::None;
     }},
    {"a box around a leaf", [](Style&) {}, [](std::size_t, Style&) {}, true},
    {"reversed", [](Style& c) { c.flex_direction = FlexDirection::ColumnReverse; }, [](std::size_t, Style&) {}},
    {"right to left", [](Style& c) { c.direction = Direction::Rtl; },
     [](std::size_t, Style& s) { s.margin.right = pt(5); }},
    {"wrapping", [](Style& c) { c.flex_wrap = FlexWrap::Wrap; }, [](std::size_t, Style&) {}},
};

struct Built {
    NodeTree tree;
    NodeId root = 0;
    std::vector<NodeId> all;
};

// A row of three columns of the case (flex 1 1, at the start across, so that each is asked its height
// at its width before the row lays it out); with `full` each column's last leaf takes an order that
// keeps it last and sends the column through the full algorithm.
void build(Built& b, const LeavesCase& c, bool full) {
    std::vector<NodeId> columns;
    for (int k = 0; k < 3; ++k) {
        std::vector<NodeId> items;
        for (std::size_t i = 0; i < 4; ++i) {
            Style s;
            c.leaf(i, s);
            if (full && i == 3) s.order_mut() = 1;
            const std::vector<float> text{12.5f + static_cast<float>(i + k) * 9, 7, 20.25f - static_cast<float>(i)};
            const NodeId leaf = b.tree.add(s, {}, words(text));
            b.all.push_back(leaf);
            if (c.boxed && i == 1) {
                items.push_back(b.tree.add(Style{}, {leaf}));
                b.all.push_back(items.back());
            } else {
                items.push_back(leaf);
            }
        }
        Style column;
        column.flex_direction = FlexDirection::Column;
        column.flex_grow = 1;
        column.flex_shrink = 1;
        c.column(column);
        columns.push_back(b.tree.add(column, items));
        b.all.push_back(columns.back());
    }
    Style row;
    row.gap.width = pt(4);
    row.align_items = ItemAlignment::FlexStart;
    b.root = b.tree.add(row, columns);
    b.all.push_back(b.root);
}

TEST(FlexLeavesAhead, LayoutsAsTheFullAlgorithmAndClearedCachesGiveThem) {
    const float widths[] = {600, 130, 41.5f, 600, 1000.25f};
    for (const LeavesCase& c : CASES) {
        Built quick, full, fresh;
        build(quick, c, false);
        build(full, c, true);
        build(fresh, c, false);
        ASSERT_EQ(quick.all.size(), full.all.size());
        for (std::size_t p = 0; p < std::size(widths); ++p) {
            for (NodeId id : fresh.all) fresh.tree.cache_clear(id);
            const Size<AvailableSpace> room{AvailableSpace::definite(widths[p]), AvailableSpace::definite(500)};
            ASSERT_TRUE(quick.tree.compute_layout(quick.root, room)) << c.name;
            ASSERT_TRUE(full.tree.compute_layout(full.root, room)) << c.name;
            ASSERT_TRUE(fresh.tree.compute_layout(fresh.root, room)) << c.name;
            for (std::size_t i = 0; i < quick.all.size(); ++i) {
                const std::string where =
                    std::string(c.name) + ", pass " + std::to_string(p) + ", node " + std::to_string(i);
                testing::expect_same_layout(quick.tree.layout(quick.all[i]), full.tree.layout(full.all[i]),
                                            where + ", against the full algorithm");
                testing::expect_same_layout(quick.tree.layout(quick.all[i]), fresh.tree.layout(fresh.all[i]),
                                            where + ", against cleared caches");
            }
        }
    }
}

}  // namespace
}  // namespace leaves_ahead
}  // namespace kiv_layout
