#include "kiv-layout/compute/compute.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

namespace kiv_layout {
namespace {

Style sized(float w, float h) {
    Style s;
    s.size = {Length::points(w), Length::points(h)};
    return s;
}

Size<AvailableSpace> room(float w, float h) {
    return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}

TEST(LayoutEngine, LeavesAreMeasuredWithTheirContentRoom) {
    NodeTree tree;
    Size<AvailableSpace> seen;
    NodeId text = tree.add(Style{}, {}, [&](Size<std::optional<float>>, Size<AvailableSpace> available) {
        seen = available;
        return Size<float>{120, 16};
    });
    Style root_style = sized(300, 100);
    root_style.padding = {Length::points(10), Length::points(10), Length::points(5), Length::points(5)};
    root_style.flex_direction = FlexDirection::Column;
    NodeId root = tree.add(root_style, {text});
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(tree.layout(text).size, (Size<float>{280, 16}));
    EXPECT_EQ(tree.layout(text).location, (Point<float>{10, 5}));
    EXPECT_EQ(seen.width, AvailableSpace::definite(280));
}

TEST(LayoutEngine, CachedResultsAreReusedUntilANodeIsMarkedDirty) {
    NodeTree tree;
    int measured = 0;
    auto measure = [&](Size<std::optional<float>>, Size<AvailableSpace>) {
        ++measured;
        return Size<float>{10, 10};
    };
    NodeId a = tree.add(Style{}, {}, measure);
    NodeId b = tree.add(Style{}, {}, measure);
    NodeId root = tree.add(sized(200, 100), {a, b});
    tree.compute_layout(root, room(800, 600));
    int first = measured;
    EXPECT_GT(first, 0);
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(measured, first);
    tree.mark_dirty(a);
    EXPECT_TRUE(tree.dirty(root));
    EXPECT_FALSE(tree.dirty(b));
    tree.compute_layout(root, room(800, 600));
    EXPECT_GT(measured, first);
    EXPECT_EQ(tree.layout(b).location.x, 10.0f);
}

TEST(LayoutEngine, DisplayNoneZeroesTheWholeSubtree) {
    NodeTree tree;
    NodeId leaf = tree.add(sized(30, 30));
    NodeId inner = tree.add(sized(50, 50), {leaf});
    NodeId root = tree.add(sized(200, 100), {inner});
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(tree.layout(leaf).size.width, 30.0f);
    Style hidden = sized(50, 50);
    hidden.display = Display::None;
    tree.set_style(inner, hidden);
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(tree.layout(inner).size, (Size<float>{0, 0}));
    EXPECT_EQ(tree.layout(leaf).size, (Size<float>{0, 0}));
    EXPECT_TRUE(tree.dirty(leaf));
}

TEST(LayoutEngine, RootSitsAtItsMarginOffsetWithItsEdgesStored) {
    NodeTree tree;
    Style s = sized(100, 50);
    s.margin = {Length::points(4), Length::zero(), Length::points(6), Length::zero()};
    s.border = {Length::points(1), Length::points(2), Length::points(3), Length::points(4)};
    NodeId root = tree.add(s);
    tree.compute_layout(root, room(800, 600));
    const Layout& l = tree.layout(root);
    EXPECT_EQ(l.location, (Point<float>{4, 6}));
    EXPECT_EQ(l.border, (Rect<float>{1, 2, 3, 4}));
    EXPECT_EQ(l.margin.left, 4.0f);
}

TEST(LayoutEngine, ComputeSizeRunsDoNotPositionChildren) {
    NodeTree tree;
    NodeId a = tree.add(sized(40, 10));
    NodeId b = tree.add(sized(60, 20));
    NodeId root = tree.add(Style{}, {a, b});
    LayoutOutput out =
        compute_size(tree, root, {}, {}, {AvailableSpace::max_content(), AvailableSpace::max_content()},
                     RequestedAxis::Horizontal);
    EXPECT_EQ(out.size, (Size<float>{100, 20}));
    EXPECT_EQ(tree.layout(b).location.x, 0.0f);
}

TEST(LayoutEngine, MinAndMaxContentWidthsOfAWrappingRow) {
    NodeTree tree;
    NodeId a = tree.add(sized(40, 10));
    NodeId b = tree.add(sized(60, 20));
    Style s;
    s.flex_wrap = FlexWrap::Wrap;
    NodeId root = tree.add(s, {a, b});
    auto width = [&](AvailableSpace w) {
        return compute_size(tree, root, {}, {}, {w, AvailableSpace::max_content()}, RequestedAxis::Horizontal)
            .size;
    };
    EXPECT_EQ(width(AvailableSpace::min_content()), (Size<float>{60, 30}));
    EXPECT_EQ(width(AvailableSpace::max_content()), (Size<float>{100, 20}));
}

TEST(LayoutEngine, BlockMarginsCollapseThroughAnEmptyBox) {
    NodeTree tree;
    Style empty;
    empty.display = Display::Block;
    empty.margin.top = Length::points(20);
    empty.margin.bottom = Length::points(-5);
    Style block = sized(100, 10);
    block.display = Display::Block;
    NodeId e = tree.add(empty);
    NodeId after = tree.add(block);
    Style root_style = sized(200, 200);
    root_style.display = Display::Block;
    root_style.padding.top = Length::points(1);
    NodeId root = tree.add(root_style, {e, after});
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(tree.layout(e).location.y, 21.0f);
    EXPECT_EQ(tree.layout(after).location.y, 16.0f);
}

TEST(LayoutEngine, ScrollContainersKeepRoomForTheirScrollBars) {
    NodeTree tree;
    NodeId child = tree.add(Style{});
    Style s = sized(200, 100);
    s.overflow = {Overflow::Scroll, Overflow::Scroll};
    s.scrollbar_width = 12;
    s.flex_direction = FlexDirection::Column;
    NodeId root = tree.add(s, {child});
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(tree.layout(root).scrollbar_size, (Size<float>{12, 12}));
    EXPECT_EQ(tree.layout(child).size.width, 188.0f);
}

TEST(LayoutEngine, FixedBoxesArePlacedLikeAbsoluteOnes) {
    NodeTree tree;
    Style fixed = sized(20, 20);
    fixed.position = Position::Fixed;
    fixed.inset.right = Length::points(5);
    fixed.inset.bottom = Length::percent(0.5f);
    NodeId f = tree.add(fixed);
    NodeId root = tree.add(sized(200, 100), {f});
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(tree.layout(f).location, (Point<float>{175, 30}));
}

}  // namespace
}  // namespace kiv_layout
