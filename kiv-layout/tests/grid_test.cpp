#include "kiv-layout/compute/compute.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_layout {
namespace {

Style grid(float w, float h) {
    Style s;
    s.display = Display::Grid;
    s.size = {Length::points(w), Length::points(h)};
    return s;
}

Size<AvailableSpace> room() { return {AvailableSpace::definite(800), AvailableSpace::definite(600)}; }

TEST(GridLayout, RepeatBeyondTheTrackLimitFailsThePassWithAClearError) {
    NodeTree tree;
    Style s = grid(400, 300);
    s.grid_template_columns_mut().tracks.push_back(GridTemplateComponent::repetition(
        GridRepeat{RepeatKind::Count, 65535, {TrackSize::fr(1), TrackSize::points(1)}, {}}));
    NodeId item = tree.add(Style{});
    // Deep in the tree, so that the refusal has to travel up through the dispatch of its ancestors.
    NodeId inner = tree.add(s, {item});
    NodeId root = tree.add(Style{}, {tree.add(Style{}, {inner})});
    auto result = tree.compute_layout(root, room());
    ASSERT_FALSE(result.has_value());
    EXPECT_STREQ(result.error().what(), "A grid template expands to 131070 tracks; the limit is 10000.");

    // The same question asked again fails again: nothing of the failed pass was kept as an answer.
    EXPECT_FALSE(tree.compute_layout(root, room()).has_value());
    auto part = try_compute_child_layout(tree, inner, LayoutInput{});
    ASSERT_FALSE(part.has_value());
    EXPECT_STREQ(part.error().what(), "A grid template expands to 131070 tracks; the limit is 10000.");

    // Once the style is within the limit the same tree lays out.
    tree.set_style(inner, grid(400, 300));
    ASSERT_TRUE(tree.compute_layout(root, room()).has_value());
    EXPECT_EQ(tree.layout(inner).size, (Size<float>{400, 300}));
}

TEST(GridLayout, AutoFillOfTinyTracksFailsWithTheSameError) {
    NodeTree tree;
    Style s = grid(100000, 300);
    s.grid_template_columns_mut().tracks.push_back(GridTemplateComponent::repetition(
        GridRepeat{RepeatKind::AutoFill, 1, {TrackSize::points(0.5f)}, {}}));
    NodeId root = tree.add(s, {tree.add(Style{})});
    auto result = tree.compute_layout(root, room());
    ASSERT_FALSE(result.has_value());
    EXPECT_STREQ(result.error().what(), "A grid template expands to 200000 tracks; the limit is 10000.");
}

TEST(GridLayout, FarAwayLinesAreClampedInsteadOfGrowingWithoutBound) {
    NodeTree tree;
    Style s = grid(400, 300);
    s.grid_auto_columns_mut() = {TrackSize::points(0)};
    Style item;
    item.grid_column_mut() = {GridPlacement::line(32767), GridPlacement::automatic()};
    Style before;
    before.grid_column_mut() = {GridPlacement::line(-32768), GridPlacement::automatic()};
    NodeId a = tree.add(item), b = tree.add(before);
    NodeId root = tree.add(s, {a, b});
    tree.compute_layout(root, room());
    EXPECT_EQ(tree.layout(a).size.width, 0.0f);
    EXPECT_EQ(tree.layout(b).location.x, 0.0f);
}

TEST(GridLayout, UnknownNamedLinesPlaceItemsInTheImplicitGrid) {
    NodeTree tree;
    Style s = grid(400, 300);
    s.grid_template_columns_mut().tracks = {GridTemplateComponent::single(TrackSize::points(100))};
    s.grid_auto_columns_mut() = {TrackSize::points(50)};
    Style item;
    item.grid_column_mut() = {GridPlacement::named_line("nowhere"), GridPlacement::automatic()};
    NodeId a = tree.add(item);
    NodeId root = tree.add(s, {a});
    tree.compute_layout(root, room());
    // All implicit lines count as "nowhere": the first one after the explicit grid is line 3.
    EXPECT_EQ(tree.layout(a).location.x, 150.0f);
    EXPECT_EQ(tree.layout(a).size.width, 50.0f);
}

TEST(GridLayout, AHundredByHundredGridPlacesEveryCell) {
    NodeTree tree;
    Style s = grid(1000, 1000);
    s.grid_template_columns_mut().tracks.push_back(
        GridTemplateComponent::repetition(GridRepeat{RepeatKind::Count, 100, {TrackSize::fr(1)}, {}}));
    s.grid_template_rows_mut() = s.grid_template_columns();
    std::vector<NodeId> cells;
    for (int i = 0; i < 10000; ++i) cells.push_back(tree.add(Style{}));
    NodeId root = tree.add(s, cells);
    tree.compute_layout(root, room());
    EXPECT_EQ(tree.layout(cells[0]).size, (Size<float>{10, 10}));
    EXPECT_EQ(tree.layout(cells[9999]).location, (Point<float>{990, 990}));
    EXPECT_EQ(tree.layout(cells[150]).location, (Point<float>{500, 10}));
}

TEST(GridLayout, ALaidOutGridReportsItsTracksAndAreas) {
    NodeTree tree;
    Style s = grid(300, 100);
    s.padding.left = Length::points(10);
    s.gap.width = Length::points(5);
    s.grid_template_columns_mut().tracks = {GridTemplateComponent::single(TrackSize::points(100)),
                                      GridTemplateComponent::single(TrackSize::fr(1))};
    Style wide;
    wide.grid_column_mut() = {GridPlacement::line(1), GridPlacement::span(2)};
    NodeId a = tree.add(Style{}), b = tree.add(wide);
    NodeId root = tree.add(s, {a, b});
    tree.compute_layout(root, room());
    const GridDetail* detail = tree.grid_detail(root);
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->columns.size(), 2u);
    EXPECT_EQ(detail->columns[0], (GridTrackDetail{10, 100, false}));
    EXPECT_EQ(detail->columns[1], (GridTrackDetail{115, 185, false}));
    ASSERT_EQ(detail->rows.size(), 2u);
    EXPECT_EQ(detail->items[1], (GridItemDetail{b, {1, 2}, {0, 2}}));
}

// A flexible cell's item is laid out for its content only when its minimum contribution comes from
// that content: an item with a minimum size of its own, or one that scrolls, is asked only at the
// size of its cell.
TEST(GridLayout, AnItemsContentIsMeasuredOnlyWhenItsMinimumContributionNeedsIt) {
    struct Case {
        const char* name;
        Length min;
        Overflow overflow;
        Size<float> item;
        bool content_asked;
    };
    const Case cases[] = {
        {"own minimum of zero", Length::points(0), Overflow::Visible, {300, 200}, false},
        {"own minimum of 40", Length::points(40), Overflow::Visible, {300, 200}, false},
        {"scrolls", Length::automatic(), Overflow::Hidden, {300, 200}, false},
        {"content-based minimum", Length::automatic(), Overflow::Visible, {500, 200}, true},
    };
    for (const Case& c : cases) {
        NodeTree tree;
        Style item_style;
        item_style.min_size = {c.min, c.min};
        item_style.overflow = {c.overflow, c.overflow};
        // Asked for its content: a size in either axis that neither the question nor the room gives.
        bool content_asked = false;
        NodeId item = tree.add(item_style, {}, [&](Size<std::optional<float>> known, Size<AvailableSpace> available) {
            if ((!known.width && !available.width.is_definite()) || (!known.height && !available.height.is_definite()))
                content_asked = true;
            return Size<float>{500, 50};
        });
        Style s = grid(300, 200);
        s.grid_template_columns_mut().tracks = {GridTemplateComponent::single(TrackSize::fr(1))};
        s.grid_template_rows_mut() = s.grid_template_columns();
        NodeId root = tree.add(s, {item});
        ASSERT_TRUE(tree.compute_layout(root, room()).has_value()) << c.name;
        EXPECT_EQ(tree.layout(item).size, c.item) << c.name;
        EXPECT_EQ(content_asked, c.content_asked) << c.name;
    }
}

// An item's minimum size stands for its minimum contribution only when its preferred size leaves
// its size to the cell (auto, a share of it, fit-content, or in the block axis a content keyword);
// an item 400 wide is at least 400 in its tracks whatever minimum it declares, scrolls or not, and
// whatever fixed maximum its track has. Content is 200 wide at its narrowest, 250 at its widest,
// and 300 high.
TEST(GridLayout, AnItemWithAPreferredSizeOfItsOwnIsAtLeastThatSizeInAFlexibleTrack) {
    const TrackSize fr = TrackSize::fr(1);
    const TrackSize auto_to_100 = TrackSize::minmax(MinTrackSize::automatic(), MaxTrackSize::points(100));
    const Length none = Length::points(0), automatic = Length::automatic();
    struct Case {
        const char* name;
        bool rows;  // the sizes given and the tracks looked at are the rows'
        Length size, min;
        Overflow overflow = Overflow::Visible;
        TrackSize first_track = TrackSize::fr(1);
        float margin = 0;  // on both sides, along the tracks
        bool spans = false;  // over both tracks
        float first = 0, second = 0;  // the two tracks' sizes
    };
    const Case cases[] = {
        {"400 wide, no minimum", false, Length::points(400), none, {}, fr, 0, false, 400, 0},
        {"400 wide, a minimum of 40", false, Length::points(400), Length::points(40), {}, fr, 0, false, 400, 0},
        {"400 wide, automatic minimum", false, Length::points(400), automatic, {}, fr, 0, false, 400, 0},
        {"400 wide, scrolls", false, Length::points(400), automatic, Overflow::Scroll, fr, 0, false, 400, 0},
        {"400 wide, track at most 100", false, Length::points(400), automatic, {}, auto_to_100, 0, false, 400, 0},
        {"400 wide, margins of 10", false, Length::points(400), none, {}, fr, 10, false, 420, 0},
        {"400 wide over both tracks", false, Length::points(400), none, {}, fr, 0, true, 200, 200},
        {"auto wide, no minimum", false, automatic, none, {}, fr, 0, false, 150, 150},
        {"auto wide, a minimum of 200", false, automatic, Length::points(200), {}, fr, 0, false, 200, 100},
        {"half the cell wide, no minimum", false, Length::percent(0.5f), none, {}, fr, 0, false, 150, 150},
        {"fit-content wide, no minimum", false, Length::fit_content(), none, {}, fr, 0, false, 150, 150},
        {"max-content wide, no minimum", false, Length::max_content(), none, {}, fr, 0, false, 250, 50},
        {"min-content wide, no minimum", false, Length::min_content(), none, {}, fr, 0, false, 200, 100},
        {"400 high, no minimum", true, Length::points(400), none, {}, fr, 0, false, 400, 0},
        {"max-content high, no minimum", true, Length::max_content(), none, {}, fr, 0, false, 150, 150},
        {"min-content high, no minimum", true, Length::min_content(), none, {}, fr, 0, false, 150, 150},
        {"auto high, a min-content minimum", true, automatic, Length::min_content(), {}, fr, 0, false, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeTree tree;
        Style item_style;
        (c.rows ? item_style.size.height : item_style.size.width) = c.size;
        (c.rows ? item_style.min_size.height : item_style.min_size.width) = c.min;
        item_style.overflow = {c.overflow, c.overflow};
        if (c.rows) {
            item_style.margin.top = item_style.margin.bottom = Length::points(c.margin);
        } else {
            item_style.margin.left = item_style.margin.right = Length::points(c.margin);
        }
        if (c.spans) {
            (c.rows ? item_style.grid_row_mut() : item_style.grid_column_mut()) = {GridPlacement::line(1),
                                                                                  GridPlacement::span(2)};
        }
        NodeId item = tree.add(item_style, {}, [](Size<std::optional<float>> known, Size<AvailableSpace> room) {
            float width = 250;
            if (known.width) {
                width = *known.width;
            } else if (room.width.kind == AvailableKind::MinContent) {
                width = 200;
            } else if (room.width.is_definite()) {
                width = std::clamp(room.width.value, 200.0f, 250.0f);
            }
            return Size<float>{width, known.height.value_or(300)};
        });
        Style s = grid(300, 300);
        auto& tracks = c.rows ? s.grid_template_rows_mut().tracks : s.grid_template_columns_mut().tracks;
        tracks = {GridTemplateComponent::single(c.first_track), GridTemplateComponent::single(fr)};
        NodeId root = tree.add(s, {item});
        ASSERT_TRUE(tree.compute_layout(root, room()).has_value());
        const GridDetail* detail = tree.grid_detail(root);
        ASSERT_NE(detail, nullptr);
        const auto& sizes = c.rows ? detail->rows : detail->columns;
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes[0].size, c.first);
        EXPECT_EQ(sizes[1].size, c.second);
    }
}

}  // namespace
}  // namespace kiv_layout
