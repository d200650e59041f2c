// A flex column asked only its width in an intrinsic room answers, where no item has sizes or limits
// of its own, from the items' measurements without running the algorithm over them (leaves, boxes
// around a leaf, nested columns and rows). Each case is answered by a column that may take that way
// and by the same column with its last item sent through the full algorithm by its style alone (an
// `order` that keeps it last): both must give the same sizes and baselines to the bit, asked alone
// and as items of a row whose layout they then feed.
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/style/style.h"
#include "kiv-layout/tests/same_layout.h"
#include "kiv-layout/tests/wrapped_words.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv_layout {
namespace column_across {
namespace {

// Words `width` wide each, wrapped greedily at the room (one per line under min-content), each
// line 10 high: the text of a leaf.
NodeTree::MeasureFunction words(std::vector<float> widths) { return testing::wrapped_words(std::move(widths), 10.0f); }

struct AcrossCase {
    const char* name;
    std::function<void(Style&)> column;
    // The style of item `i` of three, each a leaf or, by `kind`, a box holding one, a row or a
    // column of two, or boxes and leaves in turn from a leaf.
    std::function<void(std::size_t i, Style&)> item;
    enum Kind { Leaves, Box, Row, Column, Mixed, Empty } kind = Leaves;
};

Length pt(float v) { return Length::points(v); }

const AcrossCase CASES[] = {
    {"plain leaves", [](Style&) {}, [](std::size_t, Style&) {}},
    {"margins, negative among them",
     [](Style&) {},
     [](std::size_t i, Style& s) {
         s.margin = {pt(3.5f - static_cast<float>(i) * 4), pt(1.25f), pt(-2.0f), pt(0.75f * static_cast<float>(i))};
     }},
    {"automatic margins on both axes",
     [](Style& c) { c.justify_content = ContentAlignment::Center; },
     [](std::size_t i, Style& s) {
         if (i == 0) s.margin.top = Length::automatic();
         if (i == 1) s.margin.left = Length::automatic(), s.margin.bottom = Length::automatic();
     }},
    {"percentage margins and paddings", [](Style& c) { c.padding.top = Length::percent(0.1f); },
     [](std::size_t, Style& s) {
         s.margin.left = Length::percent(0.2f);
         s.padding.bottom = Length::percent(0.3f);
     }},
    {"zero minimums on the items", [](Style&) {},
     [](std::size_t, Style& s) { s.min_size = {Length::zero(), Length::zero()}; }},
    {"minimum width on an item", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 1) s.min_size.width = pt(95);
     }},
    {"maximum width on an item", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 2) s.max_size_mut().width = pt(12);
     }},
    {"minimum and maximum width on the column",
     [](Style& c) {
         c.min_size.width = pt(31);
         c.max_size_mut().width = pt(44.5f);
     },
     [](std::size_t, Style&) {}},
    {"minimum width on the column above its content", [](Style& c) { c.min_size.width = pt(400); },
     [](std::size_t, Style&) {}},
    {"height limits on the column",
     [](Style& c) {
         c.min_size.height = pt(7);
         c.max_size_mut().height = pt(23);
     },
     [](std::size_t, Style&) {}},
    {"padding and border, content box",
     [](Style& c) {
         c.padding = {pt(4), pt(2.5f), pt(1), pt(3)};
         c.border = {pt(1), pt(1), pt(2), pt(0.5f)};
         c.box_sizing = BoxSizing::ContentBox;
     },
     [](std::size_t, Style& s) {
         s.padding = {pt(1.5f), pt(0), pt(30), pt(2)};
         s.border.right = pt(3);
     }},
    {"gap, reversed, at the end", [](Style& c) {
         c.flex_direction = FlexDirection::ColumnReverse;
         c.gap.height = pt(6.5f);
         c.justify_content = ContentAlignment::FlexEnd;
     },
     [](std::size_t i, Style& s) { s.margin.top = pt(static_cast<float>(i)); }},
    {"right to left, spaced", [](Style& c) {
         c.direction = Direction::Rtl;
         c.justify_content = ContentAlignment::SpaceEvenly;
         c.margin = {pt(3), pt(9), pt(1), pt(2)};
     },
     [](std::size_t, Style& s) { s.margin.right = pt(5); }},
    {"a percentage width", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 0) s.size.width = Length::percent(0.5f);
     }},
    {"an aspect ratio", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 1) s.aspect_ratio_mut() = 2.0f;
     }},
    {"a flex basis", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 1) s.flex_basis = pt(15);
     }},
    {"absolute and hidden children", [](Style&) {}, [](std::size_t i, Style& s) {
         if (i == 0) s.position = Position::Absolute, s.inset_mut().left = pt(3);
         if (i == 1) s.display = Display::None;
     }},
    {"a nested column", [](Style&) {}, [](std::size_t, Style& s) { s.padding.left = pt(2); },
     AcrossCase::Column},
    {"a box around a leaf", [](Style&) {}, [](std::size_t, Style&) {}, AcrossCase::Box},
    {"a row inside", [](Style&) {}, [](std::size_t, Style& s) { s.gap.width = pt(3); }, AcrossCase::Row},
    {"boxes and leaves in turn", [](Style& c) { c.gap.height = pt(1.5f); },
     [](std::size_t i, Style& s) { s.margin.left = pt(static_cast<float>(i) - 1); }, AcrossCase::Mixed},
    {"empty", [](Style& c) { c.padding = {pt(2), pt(3), pt(4), pt(5)}; }, [](std::size_t, Style&) {},
     AcrossCase::Empty},
};

struct Built {
    NodeTree tree;
    NodeId root = 0;
    std::vector<NodeId> columns;
};

// The case's column with three items; with `full` its last item takes an order that keeps it last
// and sends the column through the full algorithm.
NodeId add_column(NodeTree& tree, const AcrossCase& c, bool full) {
    std::vector<NodeId> items;
    const std::size_t count = c.kind == AcrossCase::Empty ? 0 : 3;
    for (std::size_t i = 0; i < count; ++i) {
        Style s;
        c.item(i, s);
        if (full && i + 1 == count) s.order_mut() = 1;
        const std::vector<float> text{12.5f + static_cast<float>(i) * 9, 7, 20.25f - static_cast<float>(i)};
        switch (c.kind) {
        case AcrossCase::Leaves:
        case AcrossCase::Empty: items.push_back(tree.add(s, {}, words(text))); break;
        case AcrossCase::Mixed:
            if (i % 2 == 0) {
                items.push_back(tree.add(s, {}, words(text)));
                break;
            }
            [[fallthrough]];
        case AcrossCase::Box: items.push_back(tree.add(s, {tree.add(Style{}, {}, words(text))})); break;
        case AcrossCase::Row:
            s.flex_direction = FlexDirection::Row;
            items.push_back(tree.add(s, {tree.add(Style{}, {}, words(text)), tree.add(Style{}, {}, words({4, 5}))}));
            break;
        case AcrossCase::Column: {
            Style inner;
            inner.flex_direction = FlexDirection::Column;
            inner.margin.bottom = pt(1.5f);
            s.flex_direction = FlexDirection::Column;
            items.push_back(tree.add(s, {tree.add(inner, {}, words(text)), tree.add(inner, {}, words({4, 5}))}));
            break;
        }
        }
    }
    Style column;
    column.flex_direction = FlexDirection::Column;
    c.column(column);
    return tree.add(column, items);
}

// Two columns of the case side by side in a row too narrow for their widest content, so that each
// is asked its max-content and its min-content width before it is laid out.
void build(Built& b, const AcrossCase& c, bool full, float width) {
    for (int k = 0; k < 2; ++k) b.columns.push_back(add_column(b.tree, c, full));
    for (NodeId id : b.columns) {
        Style s = b.tree.style(id);
        s.flex_grow = 1;
        b.tree.set_style(id, s);
    }
    Style row;
    row.gap.width = pt(4);
    row.align_items = ItemAlignment::FlexStart;
    b.root = b.tree.add(row, b.columns);
    ASSERT_TRUE(b.tree.compute_layout(b.root, {AvailableSpace::definite(width), AvailableSpace::definite(500)}));
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

void expect_same_answer(const LayoutOutput& a, const LayoutOutput& b, const std::string& where) {
    EXPECT_TRUE(same_bits(a.size.width, b.size.width)) << where << ": width " << a.size.width << " " << b.size.width;
    EXPECT_TRUE(same_bits(a.size.height, b.size.height)) << where << ": height " << a.size.height << " " << b.size.height;
    EXPECT_TRUE(same_bits(a.content_size.width, b.content_size.width)) << where;
    EXPECT_TRUE(same_bits(a.content_size.height, b.content_size.height)) << where;
    ASSERT_EQ(a.first_baselines.y.has_value(), b.first_baselines.y.has_value()) << where;
    if (a.first_baselines.y) {
        EXPECT_TRUE(same_bits(*a.first_baselines.y, *b.first_baselines.y)) << where;
    }
    EXPECT_EQ(a.baselines_left_out, b.baselines_left_out) << where;
}

TEST(FlexColumnAcross, IntrinsicWidthAsTheFullAlgorithmFindsIt) {
    const AvailableKind kinds[] = {AvailableKind::MaxContent, AvailableKind::MinContent};
    const RequestedAxis axes[] = {RequestedAxis::Horizontal, RequestedAxis::Vertical, RequestedAxis::Both};
    for (const AcrossCase& c : CASES) {
        for (AvailableKind kind : kinds) {
            for (RequestedAxis axis : axes) {
                for (bool room_below : {false, true}) {
                    NodeTree quick, full;
                    const NodeId q = add_column(quick, c, false), f = add_column(full, c, true);
                    const AvailableSpace across =
                        kind == AvailableKind::MaxContent ? AvailableSpace::max_content() : AvailableSpace::min_content();
                    const AvailableSpace along = room_below ? AvailableSpace::definite(300) : AvailableSpace::max_content();
                    const std::string where = std::string(c.name) +
                                              (kind == AvailableKind::MaxContent ? ", max-content" : ", min-content") +
                                              ", axis " + std::to_string(static_cast<int>(axis)) +
                                              (room_below ? ", room below" : "");
                    // Asked twice: the second answer comes from the column's cache.
                    for (int again = 0; again < 2; ++again)
                        expect_same_answer(compute_size(quick, q, {}, {}, {across, along}, axis),
                                           compute_size(full, f, {}, {}, {across, along}, axis), where);
                }
            }
        }
    }
}

TEST(FlexColumnAcross, LayoutsItFeedsAsTheFullAlgorithmGivesThem) {
    for (const AcrossCase& c : CASES) {
        for (float width : {60.0f, 130.0f, 1000.0f}) {
            Built quick, full;
            build(quick, c, false, width);
            build(full, c, true, width);
            ASSERT_EQ(quick.tree.size(), full.tree.size());
            for (std::size_t i = 0; i < quick.tree.size(); ++i)
                testing::expect_same_layout(quick.tree.layout(static_cast<NodeId>(i)),
                                            full.tree.layout(static_cast<NodeId>(i)),
                                            std::string(c.name) + " in " + std::to_string(width) + ", node " +
                                                std::to_string(i));
        }
    }
}

}  // namespace
}  // namespace column_across
}  // namespace kiv_layout
