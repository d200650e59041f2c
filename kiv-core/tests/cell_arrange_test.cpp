// Arrangement of children in whole cells: separations that keep words readable, growth, the order in
// which cells are given up when a line overflows, justification, cross sizes, wrapping, and the grid.
// Rows are shown as text pictures, one character per cell, each child drawn with its own letter.
#include "kiv-core/core/cells/cell_arrange.h"
#include "kiv-core/tests/cell_fake_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kiv_core::core::terminal_layout {
namespace {

using kiv_layout::ContentAlignment;
using kiv_layout::Length;
using testing_cells::FrameFakeTree;
using testing_cells::GRID;

// A child as the measuring side sees it: `cols` wide and `rows` tall by nature, wrapping its `cols`
// characters into more rows when narrower, needing `least` columns for its longest word.
struct ChildBox {
    int32_t cols = 0;
    int32_t rows = 1;
    bool wraps = false;
    int32_t least = 0;
};

struct PlacedChild {
    uint32_t order, node;
    int32_t x, y, columns, rows;
};

class ArrangeChildren final : public CellChildren {
public:
    std::map<uint32_t, ChildBox> boxes;
    std::vector<PlacedChild> placed;
    int measured = 0;

    std::pair<int32_t, int32_t> measure(uint32_t node, bool horizontal, CellExtents known, CellExtents available,
                                        CellExtents) override {
        ++measured;
        if (!horizontal) {
            std::swap(known.width, known.height);
            std::swap(available.width, available.height);
        }
        const ChildBox& box = boxes[node];
        int32_t width = known.width ? *known.width : available.width ? std::min(box.cols, *available.width) : box.cols;
        int32_t height = known.height ? *known.height
                         : box.wraps && width > 0 && width < box.cols ? (box.cols + width - 1) / width
                                                                      : box.rows;
        return horizontal ? std::pair{width, height} : std::pair{height, width};
    }
    void place(uint32_t order, uint32_t node, int32_t x, int32_t y, int32_t columns, int32_t rows,
               CellExtents) override {
        placed.push_back({order, node, x, y, columns, rows});
    }
    int32_t min_content_cols(uint32_t node) override { return boxes[node].least; }

    // The placed children drawn into `columns` × `rows` cells ('.' empty, '#' overlap), rows joined
    // by '|'.
    std::string picture(int32_t columns, int32_t rows) const {
        std::vector<std::string> grid(rows, std::string(columns, '.'));
        for (const PlacedChild& p : placed)
            for (int32_t y = p.y; y < p.y + p.rows; ++y)
                for (int32_t x = p.x; x < p.x + p.columns; ++x) {
                    if (x < 0 || y < 0 || x >= columns || y >= rows) continue;
                    char& cell = grid[y][x];
                    cell = cell == '.' ? static_cast<char>('a' + p.node) : '#';
                }
        std::string out;
        for (int32_t y = 0; y < rows; ++y) out += (y ? "|" : "") + grid[y];
        return out;
    }
};

// An item as a table row writes it; `cols` is its basis.
struct ItemRow {
    int32_t cols = 1;
    bool control = false;
    bool words = true;
    int32_t labels = 0;
    float grow = 0.0f;
    bool truncates = false;
    int32_t edge_left = 0, edge_right = 0;
    bool trails = false;
    bool surface = false;
    bool negative = false;
    int32_t least = 0;
    int32_t max = -1;
    bool auto_left = false;
    float shrink = 1.0f;
    int32_t hard_min = 1;
    kiv_layout::Rect<int32_t> margins{};
};

std::vector<Item> items_of(const std::vector<ItemRow>& written, ArrangeChildren& children) {
    std::vector<Item> items;
    for (size_t i = 0; i < written.size(); ++i) {
        const ItemRow& s = written[i];
        Item item;
        item.node = static_cast<uint32_t>(i);
        item.order = static_cast<int32_t>(i);
        item.basis_set = !(s.grow > 0.0f);
        item.basis = s.cols;
        item.control = s.control;
        item.words = s.words;
        item.labels = s.labels;
        item.grow = s.grow;
        item.shrink = s.shrink;
        item.truncates = s.truncates;
        item.edge_left = s.edge_left;
        item.edge_right = s.edge_right;
        item.trails = s.trails;
        item.surface = s.surface;
        item.negative_margin = s.negative;
        item.max_set = s.max >= 0;
        item.max = s.max;
        item.auto_margins.left = s.auto_left;
        item.hard_min = static_cast<uint8_t>(s.hard_min);
        item.margins = s.margins;
        item.align = ALIGN_START;
        items.push_back(item);
        children.boxes[item.node] = ChildBox{s.cols, 1, false, s.least};
    }
    return items;
}

FlexContainer row_of(int32_t columns) {
    FlexContainer c;
    c.horizontal = true;
    c.main = columns;
    c.cross = 1;
    c.perform = true;
    return c;
}

struct RowCase {
    const char* name;
    std::vector<ItemRow> items;
    FlexContainer container;
    std::string picture;
};

void run_rows(const std::vector<RowCase>& cases) {
    for (const RowCase& c : cases) {
        ArrangeChildren children;
        std::vector<Item> items = items_of(c.items, children);
        arrange_flex(items, c.container, children);
        EXPECT_EQ(children.picture(static_cast<int32_t>(c.picture.size()), 1), c.picture) << c.name;
    }
}

TEST(CellFlexRow, SeparationsKeepWordsAndControlsApart) {
    FlexContainer gap2 = row_of(10);
    gap2.main_gap = 2;
    FlexContainer gap1 = row_of(10);
    gap1.main_gap = 1;
    FlexContainer painted = row_of(10);
    painted.surface = true;
    const ItemRow button{.cols = 3, .control = true};
    const ItemRow text{.cols = 3};
    const ItemRow mark{.cols = 1, .control = true, .words = false};
    run_rows({
        {"two buttons", {button, button}, row_of(10), "aaa..bbb.."},
        {"a text after a button runs on", {button, text}, row_of(10), "aaabbb...."},
        {"two marks alone touch", {mark, mark}, row_of(10), "ab........"},
        {"a mark after a button", {button, mark}, row_of(10), "aaa.b....."},
        {"three marks", {mark, mark, mark}, row_of(10), "a.b.c....."},
        {"a one-letter button is a word", {{.cols = 1, .control = true}, button}, row_of(10), "a..bbb...."},
        {"a mark then a button", {mark, button}, row_of(10), "a.bbb....."},
        {"buttons with their own edge cells", {{.cols = 3, .control = true, .edge_left = 1, .edge_right = 1},
                                               {.cols = 3, .control = true, .edge_left = 1, .edge_right = 1}},
         row_of(10), "aaabbb...."},
        {"buttons with surfaces keep a cell", {{.cols = 3, .control = true, .edge_left = 1, .edge_right = 1,
                                                .surface = true},
                                               {.cols = 3, .control = true, .edge_left = 1, .edge_right = 1,
                                                .surface = true}},
         row_of(10), "aaa.bbb..."},
        {"on a painted container too", {{.cols = 3, .control = true, .edge_left = 1, .edge_right = 1},
                                        {.cols = 3, .control = true, .edge_left = 1, .edge_right = 1}},
         painted, "aaa.bbb..."},
        {"a negative margin keeps a cell", {text, {.cols = 3, .negative = true}}, row_of(10), "aaa.bbb..."},
        {"a gap between texts", {text, text}, gap2, "aaa..bbb.."},
        {"a trailing space serves as the gap", {{.cols = 3, .edge_right = 1, .trails = true}, button}, gap1,
         "aaabbb...."},
        {"an icon's label after a button", {button, {.cols = 3, .labels = 1}}, row_of(10), "aaa..bbb.."},
        {"margins add up", {{.cols = 2, .margins = {1, 1, 0, 0}}, {.cols = 2, .margins = {2, 0, 0, 0}}},
         row_of(10), ".aa...bb.."},
    });
}

TEST(CellFlexRow, GrowthSharesFreeCellsFromTheFirst) {
    run_rows({
        {"1, 1, 1 over 10", {{.grow = 1}, {.grow = 1}, {.grow = 1}}, row_of(10), "aaaabbbccc"},
        {"1 and 2 beside a fixed cell", {{.cols = 1}, {.grow = 1}, {.grow = 2}}, row_of(10), "abbbcccccc"},
        {"a maximum holds a growing item", {{.grow = 1, .max = 2}, {.grow = 1}}, row_of(10), "aabbbbb..."},
        {"growing buttons keep their separation", {{.control = true, .grow = 1}, {.control = true, .grow = 1}},
         row_of(10), "aaaa..bbbb"},
    });
}

TEST(CellFlexRow, GrowthTrialTrimsOnlyWhenItAbsorbsTheWholeExcess) {
    // The growing item `c` needs 4 columns by nature.
    struct Case {
        const char* name;
        std::vector<ItemRow> items;
        std::string picture;
    };
    const Case cases[] = {
        {"labels give way for the growing text", {{.cols = 8, .control = true, .labels = 2}, {.cols = 4, .grow = 1}},
         "aaaaaabbbb"},
        {"a partial trim is undone", {{.cols = 4, .control = true}, {.cols = 4, .control = true}, {.cols = 4, .grow = 1}},
         "aaaa..bbbb"},
    };
    for (const Case& c : cases) {
        ArrangeChildren children;
        std::vector<Item> items = items_of(c.items, children);
        arrange_flex(items, row_of(10), children);
        EXPECT_EQ(children.picture(10, 1), c.picture) << c.name;
    }
}

TEST(CellFlexRow, OverflowIsShedInOrder) {
    FlexContainer open_row = row_of(10);
    open_row.main.reset();
    open_row.available_main = 6;
    FlexContainer one_cell = row_of(1);
    run_rows({
        {"truncatable text first, then separations, then the widest shrinking item",
         {{.cols = 10, .truncates = true, .least = 3},
          {.cols = 6, .control = true, .least = 2},
          {.cols = 6, .control = true, .least = 2}},
         row_of(16), "aaaabbbbbb.ccccc"},
        {"truncation stops at 4 cells", {{.cols = 6, .truncates = true}, {.cols = 6, .truncates = true}}, row_of(8),
         "aaaabbbb"},
        {"words' minimums hold before hard minimums", {{.cols = 8, .least = 6}, {.cols = 8, .least = 2}}, row_of(10),
         "aaaaaabbbb"},
        {"then everything goes down to one cell", {{.cols = 8, .least = 6}, {.cols = 8, .least = 6}}, row_of(4),
         "aabb"},
        {"items that do not shrink give way last", {{.cols = 5, .shrink = 0}, {.cols = 5}}, row_of(8), "aaaaabbb"},
        {"an empty item may vanish", {{.cols = 3, .hard_min = 0}, {.cols = 2, .shrink = 0}}, row_of(2), "bb"},
        {"an icon with one label gives up its whole label", {{.cols = 6, .control = true}, {.cols = 3, .labels = 1}},
         row_of(7), "aaaaaa."},
        {"labels shorten to four cells a label", {{.cols = 3, .labels = 2}, {.cols = 10, .labels = 2}},
         row_of(10), "aaa.bbbbbb"},
        {"without an extent, the available room counts", {{.cols = 4}, {.cols = 4}}, open_row, "aaabbb"},
        {"a one-cell row is left alone", {{.cols = 2}}, one_cell, "aa"},
    });
}

TEST(CellFlexRow, GiveGapsAndLabelsTakesFromTheLargestLaterFirst) {
    std::vector<Item> items(3);
    items[0].main = 9;
    items[0].labels = 2;
    items[1].main = 5;
    items[1].labels = 1;
    items[2].main = 4;
    std::vector<size_t> line{0, 1, 2};
    std::vector<int32_t> separations{3, 3, 2};
    // Separations after the first above 1 (ties: the later one), then labelled items down to 4 cells a
    // label less one, then whole labels from the end.
    EXPECT_EQ(give_gaps_and_labels(items, line, separations, 2), 0);
    EXPECT_EQ(separations, (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(give_gaps_and_labels(items, line, separations, 4), 0);
    EXPECT_EQ(separations, (std::vector<int32_t>{3, 1, 1}));
    EXPECT_EQ(items[0].main, 7);
    EXPECT_EQ(items[1].main, 4);
    EXPECT_EQ(give_gaps_and_labels(items, line, separations, 2), 0);
    EXPECT_EQ(items[1].main, 0) << "a single label goes whole";
    EXPECT_EQ(items[0].main, 7);
    EXPECT_EQ(give_gaps_and_labels(items, line, separations, 9), 2);
    EXPECT_EQ(items[0].main, 0);
    EXPECT_EQ(items[2].main, 4) << "an item without labels gives nothing here";
}

TEST(CellFlexRow, JustifyPlacesTheLine) {
    auto justified = [](ContentAlignment a) {
        FlexContainer c = row_of(10);
        c.justify = a;
        return c;
    };
    run_rows({
        {"start", {{.cols = 2}, {.cols = 2}}, justified(ContentAlignment::FlexStart), "aabb......"},
        {"end", {{.cols = 2}, {.cols = 2}}, justified(ContentAlignment::End), "......aabb"},
        {"center", {{.cols = 2}, {.cols = 2}}, justified(ContentAlignment::Center), "...aabb..."},
        {"center, odd free", {{.cols = 2}, {.cols = 1}}, justified(ContentAlignment::Center), "...aab...."},
        {"space-between, 7 free over 2 separations", {{}, {}, {}}, justified(ContentAlignment::SpaceBetween),
         "a....b...c"},
        {"space-between with one item", {{.cols = 2}}, justified(ContentAlignment::SpaceBetween), "aa........"},
        {"space-evenly", {{}, {}}, justified(ContentAlignment::SpaceEvenly), "..a..b...."},
        {"space-around", {{}, {}}, justified(ContentAlignment::SpaceAround), "..a....b.."},
        {"an auto margin takes the free cells", {{.cols = 2}, {.cols = 2, .auto_left = true}},
         justified(ContentAlignment::Center), "aa......bb"},
    });
}

TEST(CellFlexRow, CenteredOverflowStartsBeforeTheLine) {
    ArrangeChildren children;
    std::vector<Item> items = items_of({{.cols = 7, .hard_min = 7}, {.cols = 6, .hard_min = 6}}, children);
    FlexContainer c = row_of(10);
    c.justify = ContentAlignment::Center;
    arrange_flex(items, c, children);
    ASSERT_EQ(children.placed.size(), 2u);
    EXPECT_EQ(children.placed[0].x, -1);
    EXPECT_EQ(children.placed[1].x, 6);
    // At the end, the whole overflow hangs out at the start.
    children.placed.clear();
    c.justify = ContentAlignment::FlexEnd;
    arrange_flex(items, c, children);
    EXPECT_EQ(children.placed[0].x, -3);
}

TEST(CellFlexRow, ReverseMirrorsPositions) {
    FlexContainer reversed = row_of(10);
    reversed.reverse = true;
    FlexContainer open = reversed;
    open.main.reset();
    run_rows({
        {"in a determined row", {{.cols = 2}, {.cols = 3}}, reversed, ".....bbbaa"},
        {"in an open row the line length is the extent", {{.cols = 2}, {.cols = 3}}, open, "bbbaa....."},
    });
}

TEST(CellFlexRow, CrossSizesAndAlignment) {
    struct Case {
        const char* name;
        uint8_t align;
        kiv_layout::Rect<bool> auto_margins;
        kiv_layout::Rect<int32_t> margins;
        bool stretch;
        std::string picture;
    };
    const Case cases[] = {
        {"stretch fills the line", ALIGN_STRETCH, {}, {}, true, "aa|aa|aa|aa"},
        {"stretch less its margins", ALIGN_STRETCH, {}, {0, 0, 1, 1}, true, "..|aa|aa|.."},
        {"start", ALIGN_START, {}, {}, false, "aa|..|..|.."},
        {"end", ALIGN_END, {}, {}, false, "..|..|..|aa"},
        {"center", ALIGN_CENTER, {}, {}, false, "..|aa|..|.."},
        {"both cross margins auto: centred", ALIGN_START, {false, false, true, true}, {}, false, "..|aa|..|.."},
        {"an auto top margin pushes down", ALIGN_START, {false, false, true, false}, {}, false, "..|..|..|aa"},
        {"an auto bottom margin keeps it up", ALIGN_END, {false, false, false, true}, {}, false, "aa|..|..|.."},
    };
    for (const Case& c : cases) {
        ArrangeChildren children;
        std::vector<Item> items = items_of({{.cols = 2}}, children);
        items[0].align = c.align;
        items[0].auto_margins = c.auto_margins;
        items[0].margins = c.margins;
        items[0].stretch = c.stretch;
        FlexContainer container = row_of(2);
        container.cross = 4;
        kiv_layout::Size<int32_t> content = arrange_flex(items, container, children);
        EXPECT_EQ(children.picture(2, 4), c.picture) << c.name;
        EXPECT_EQ(content.height, 4) << c.name;
    }
}

TEST(CellFlexRow, WrappedLinesStackWithTheirCrossGap) {
    ArrangeChildren children;
    std::vector<Item> items = items_of({{.cols = 3}, {.grow = 1}, {.cols = 3}, {.cols = 2}}, children);
    children.boxes[1].cols = 1;
    children.boxes[2].rows = 2;
    FlexContainer c = row_of(5);
    c.cross.reset();
    c.wrap = true;
    c.cross_gap = 1;
    kiv_layout::Size<int32_t> content = arrange_flex(items, c, children);
    // Line 2 is as tall as its tallest item; the growing item starts again from nothing on its line.
    EXPECT_EQ(children.picture(5, 5), "aaabb|.....|cccdd|ccc..|.....");
    EXPECT_EQ(content, (kiv_layout::Size<int32_t>{5, 4}));
}

TEST(CellFlexColumn, BlankRowsAreAtMostOne) {
    ArrangeChildren children;
    std::vector<Item> items = items_of({{.cols = 1, .margins = {0, 0, 0, 3}}, {.cols = 2, .margins = {0, 0, 3, 0}}, {}},
                                       children);
    FlexContainer c;
    c.horizontal = false;
    c.main_gap = 1;
    c.cross = 3;
    c.perform = true;
    for (Item& item : items) item.stretch = true;
    kiv_layout::Size<int32_t> content = arrange_flex(items, c, children);
    // Main sizes come from the basis (rows); the stretched width is the container's.
    EXPECT_EQ(children.picture(3, 7), "aaa|...|bbb|bbb|...|ccc|...");
    EXPECT_EQ(content, (kiv_layout::Size<int32_t>{3, 6}));
}

TEST(CellFlexColumn, ADeterminedColumnShrinksItsItems) {
    ArrangeChildren children;
    std::vector<Item> items = items_of({{.cols = 4}, {.cols = 4}}, children);
    FlexContainer c;
    c.horizontal = false;
    c.main = 5;
    c.cross = 1;
    c.perform = true;
    arrange_flex(items, c, children);
    EXPECT_EQ(children.picture(1, 5), "a|a|a|b|b");
}

TEST(CellFlexRow, MeasuredItemsTakeTheirOwnSizeWithinTheRoom) {
    // Items without a basis are measured with the room as available, not as their size: two texts in
    // a wide row keep their lengths, and in a tall column their rows.
    struct Case {
        const char* name;
        bool horizontal;
        std::vector<ChildBox> boxes;
        kiv_layout::Rect<int32_t> margins;
        std::string picture;
        kiv_layout::Size<int32_t> content;
    };
    const Case cases[] = {
        {"two texts in a row of 12", true, {{4}, {3}}, {}, "aaaabbb.....", {7, 1}},
        {"a wrapping text in 6 columns of room takes 2 rows", true, {{12, 1, true}}, {1, 1, 0, 0},
         ".aaaaaa.|.aaaaaa.", {8, 2}},
        {"two lines in a column of 4 rows", false, {{3}, {2}}, {}, "aaa|bb.|...|...", {3, 2}},
    };
    for (const Case& c : cases) {
        ArrangeChildren children;
        std::vector<Item> items;
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            Item item;
            item.node = static_cast<uint32_t>(i);
            item.margins = c.margins;
            item.align = ALIGN_START;
            items.push_back(item);
            children.boxes[item.node] = c.boxes[i];
        }
        FlexContainer container;
        container.horizontal = c.horizontal;
        container.main = c.horizontal ? 12 : 4;
        if (c.margins.left) container.main = 8;
        container.perform = true;
        size_t columns = c.picture.find('|') == std::string::npos ? c.picture.size() : c.picture.find('|');
        int32_t rows = static_cast<int32_t>(std::count(c.picture.begin(), c.picture.end(), '|')) + 1;
        EXPECT_EQ(arrange_flex(items, container, children), c.content) << c.name;
        EXPECT_EQ(children.picture(static_cast<int32_t>(columns), rows), c.picture) << c.name;
    }
}

TEST(CellFlexRow, ComputeSizeModePlacesNothing) {
    ArrangeChildren children;
    std::vector<Item> items = items_of({{.cols = 2}, {.cols = 3, .control = true}}, children);
    FlexContainer c = row_of(10);
    c.perform = false;
    EXPECT_EQ(arrange_flex(items, c, children), (kiv_layout::Size<int32_t>{5, 1}));
    EXPECT_TRUE(children.placed.empty());
    std::vector<Item> none;
    EXPECT_EQ(arrange_flex(none, c, children), (kiv_layout::Size<int32_t>{0, 0}));
}

TEST(CellFlexItems, AlignClassFromSelfElseItems) {
    using kiv_layout::ItemAlignment;
    struct Case {
        std::optional<ItemAlignment> self, items;
        uint8_t align;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, ALIGN_STRETCH},
        {ItemAlignment::Normal, ItemAlignment::Center, ALIGN_STRETCH},
        {std::nullopt, ItemAlignment::Center, ALIGN_CENTER},
        {ItemAlignment::SelfEnd, std::nullopt, ALIGN_END},
        {ItemAlignment::FlexEnd, std::nullopt, ALIGN_END},
        {ItemAlignment::End, std::nullopt, ALIGN_END},
        {ItemAlignment::Baseline, ItemAlignment::Stretch, ALIGN_START},
        {ItemAlignment::FlexStart, std::nullopt, ALIGN_START},
    };
    for (const Case& c : cases) EXPECT_EQ(align_class(c.self, c.items), c.align);
}

// A container with one child, in a white root.
struct ItemTree {
    FrameFakeTree tree;
    uint32_t container, child;
    ItemTree() {
        uint32_t root = tree.add(std::nullopt);
        tree[root].role.background = testing_cells::WHITE;
        container = tree.add(root);
        child = tree.add(container);
    }
    Item item(const FlexContainer& c) { return flex_item(tree, GRID, child, 4, c); }
};

TEST(CellFlexColumn, PointMarginsAroundChildrenLeaveOneBlankRowBetweenThem) {
    // 40-point margins are 1 row above and below and 2 columns at the sides; with a one-row gap, the
    // rows between children still hold one blank row.
    ItemTree t;
    uint32_t second = t.tree.add(t.container), third = t.tree.add(t.container);
    ArrangeChildren children;
    std::vector<std::pair<uint32_t, int32_t>> in_flow;
    for (uint32_t node : {t.child, second, third}) {
        Length forty = Length::points(40);
        t.tree[node].style.margin = {forty, forty, forty, forty};
        children.boxes[node] = ChildBox{4};
        in_flow.emplace_back(node, static_cast<int32_t>(in_flow.size()));
    }
    FlexContainer c;
    c.horizontal = false;
    c.main_gap = 1;
    c.cross = 6;
    c.percent_basis = {48.0f, std::nullopt};
    c.perform = true;
    kiv_layout::Size<int32_t> content = arrange_flex(t.tree, GRID, in_flow, c, children);
    for (PlacedChild& p : children.placed) p.node -= t.child;
    EXPECT_EQ(children.picture(6, 7), "......|..aa..|......|..bb..|......|..cc..|......");
    EXPECT_EQ(content, (kiv_layout::Size<int32_t>{6, 7}));
}

TEST(CellFlexItems, ItemsReadTheChildsStyleAndRole) {
    FlexContainer row;
    row.horizontal = true;
    row.percent_basis = {160.0f, 64.0f};
    FlexContainer column = row;
    column.horizontal = false;
    struct Case {
        const char* name;
        std::function<void(ItemTree&)> setup;
        bool horizontal;
        std::function<void(const Item&)> check;
    };
    const Case cases[] = {
        {"the basis in nearest cells", [](ItemTree& t) { t.tree[t.child].style.flex_basis = Length::points(20); },
         true, [](const Item& i) { EXPECT_TRUE(i.basis_set); EXPECT_EQ(i.basis, 2); }},
        {"a percentage basis of the container's width",
         [](ItemTree& t) { t.tree[t.child].style.flex_basis = Length::percent(0.5f); }, true,
         [](const Item& i) { EXPECT_EQ(i.basis, 10); }},
        {"no basis", [](ItemTree&) {}, true, [](const Item& i) { EXPECT_FALSE(i.basis_set); }},
        {"minimum and maximum along the main axis", [](ItemTree& t) {
             t.tree[t.child].style.min_size = {Length::points(16), Length::points(48)};
             t.tree[t.child].style.max_size_mut() = {Length::points(80), Length::automatic()};
         },
         false, [](const Item& i) {
             EXPECT_TRUE(i.min_set);
             EXPECT_EQ(i.min, 3);
             EXPECT_FALSE(i.max_set);
         }},
        {"a stretching child of auto height", [](ItemTree&) {}, true,
         [](const Item& i) { EXPECT_TRUE(i.stretch); EXPECT_EQ(i.align, ALIGN_STRETCH); }},
        {"a fixed height does not stretch",
         [](ItemTree& t) { t.tree[t.child].style.size.height = Length::points(16); }, true,
         [](const Item& i) { EXPECT_FALSE(i.stretch); }},
        {"a content height stretches unless the child keeps its height",
         [](ItemTree& t) { t.tree[t.child].style.size.height = Length::max_content(); }, true,
         [](const Item& i) { EXPECT_TRUE(i.stretch); }},
        {"an auto cross margin does not stretch",
         [](ItemTree& t) { t.tree[t.child].style.margin.top = Length::automatic(); }, true,
         [](const Item& i) { EXPECT_FALSE(i.stretch); EXPECT_TRUE(i.auto_margins.top); }},
        {"margins in cells", [](ItemTree& t) {
             t.tree[t.child].style.margin = {Length::points(8), Length::points(24), Length::points(16),
                                             Length::points(0)};
         },
         true, [](const Item& i) { EXPECT_EQ(i.margins, (kiv_layout::Rect<int32_t>{1, 2, 1, 0})); }},
        {"a child that shows nothing loses its side margins in a row", [](ItemTree& t) {
             t.tree[t.child].nothing = true;
             t.tree[t.child].style.margin = {Length::points(8), Length::points(24), Length::points(16),
                                             Length::points(0)};
         },
         true, [](const Item& i) { EXPECT_EQ(i.margins, (kiv_layout::Rect<int32_t>{0, 0, 1, 0})); }},
        {"a negative margin in a row", [](ItemTree& t) { t.tree[t.child].style.margin.left = Length::points(-1); },
         true, [](const Item& i) { EXPECT_TRUE(i.negative_margin); }},
        {"labels, words, control and truncation come from the tree", [](ItemTree& t) {
             t.tree[t.child].labels = 2;
             t.tree[t.child].words = true;
             t.tree[t.child].role.control = true;
             t.tree[t.child].role.truncates = true;
         },
         true, [](const Item& i) {
             EXPECT_EQ(i.labels, 2);
             EXPECT_TRUE(i.words);
             EXPECT_TRUE(i.control);
             EXPECT_TRUE(i.truncates);
             EXPECT_EQ(i.order, 4);
         }},
        {"text that does not shrink does not truncate", [](ItemTree& t) {
             t.tree[t.child].role.truncates = true;
             t.tree[t.child].style.flex_shrink = 0;
         },
         true, [](const Item& i) { EXPECT_FALSE(i.truncates); }},
        {"an empty splitter may shrink to its own thickness", [](ItemTree& t) {
             t.tree[t.child].kind.empty = true;
             t.tree[t.child].role.splitter = 1;
         },
         true, [](const Item& i) { EXPECT_EQ(i.hard_min, 1); }},
        {"an empty box may vanish", [](ItemTree& t) { t.tree[t.child].kind.empty = true; }, true,
         [](const Item& i) { EXPECT_EQ(i.hard_min, 0); }},
        {"a boxed child's paddings are its edge cells; a trailing space adds one", [](ItemTree& t) {
             t.tree[t.child].kind.boxed = true;
             t.tree[t.child].style.padding = {Length::points(8), Length::points(8), Length::points(0),
                                              Length::points(0)};
             t.tree[t.child].trails = true;
         },
         true, [](const Item& i) {
             EXPECT_EQ(i.edge_left, 1);
             EXPECT_EQ(i.edge_right, 2);
             EXPECT_TRUE(i.trails);
         }},
        {"an icon control wider than its label shows blank edges", [](ItemTree& t) {
             t.tree[t.child].kind.icon_control = true;
             t.tree[t.child].role.label_len = 3;
             t.tree[t.child].style.size.width = Length::points(48);
         },
         true, [](const Item& i) { EXPECT_EQ(i.edge_left, 1); EXPECT_EQ(i.edge_right, 1); }},
        {"an icon control as wide as its label has none", [](ItemTree& t) {
             t.tree[t.child].kind.icon_control = true;
             t.tree[t.child].role.label_len = 6;
             t.tree[t.child].style.size.width = Length::points(48);
         },
         true, [](const Item& i) { EXPECT_EQ(i.edge_left, 0); EXPECT_EQ(i.edge_right, 0); }},
        {"a bare control of symbols wider than 2 columns", [](ItemTree& t) {
             t.tree[t.child].role.control = true;
             t.tree[t.child].glyphs = true;
             t.tree[t.child].style.size.width = Length::points(24);
         },
         true, [](const Item& i) { EXPECT_EQ(i.edge_left, 1); EXPECT_EQ(i.edge_right, 1); }},
        {"the same with words has none", [](ItemTree& t) {
             t.tree[t.child].role.control = true;
             t.tree[t.child].glyphs = true;
             t.tree[t.child].words = true;
             t.tree[t.child].style.size.width = Length::points(24);
         },
         true, [](const Item& i) { EXPECT_EQ(i.edge_left, 0); EXPECT_EQ(i.edge_right, 0); }},
        {"edge cells only in rows", [](ItemTree& t) {
             t.tree[t.child].kind.boxed = true;
             t.tree[t.child].style.padding.left = Length::points(8);
         },
         false, [](const Item& i) { EXPECT_EQ(i.edge_left, 0); }},
        {"a surface against the colour under it", [](ItemTree& t) { t.tree[t.child].role.background = 0xDDDDDDFFu; },
         true, [](const Item& i) { EXPECT_TRUE(i.surface); }},
        {"a column child's side margins give way to its bleed", [](ItemTree& t) {
             t.tree.framed = true;
             t.tree[t.child].rows = true;
             t.tree[t.container].style.flex_direction = kiv_layout::FlexDirection::Column;
             t.tree[t.container].stored = Insets{{}, {2, 1, 0, 0}};
             t.tree[t.container].popup = true;
         },
         false, [](const Item& i) { EXPECT_EQ(i.margins, (kiv_layout::Rect<int32_t>{-2, -1, 0, 0})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemTree t;
        c.setup(t);
        c.check(t.item(c.horizontal ? row : column));
    }
    // A screen's children keep their exact top margins; a scroll column takes a percentage height as
    // its children's basis.
    ItemTree t;
    t.tree[t.child].style.margin.top = Length::points(40);
    t.tree[t.child].style.size.height = Length::percent(0.5f);
    FlexContainer screen = column;
    screen.screen = true;
    screen.rows_box = true;
    Item item = t.item(screen);
    EXPECT_EQ(item.margins.top, 2);
    EXPECT_TRUE(item.basis_set);
    EXPECT_EQ(item.basis, 2);
}

// --- grid ----------------------------------------------------------------------------------------

TEST(CellGrid, TracksComeFromTheTemplate) {
    using kiv_layout::GridTemplateComponent;
    using kiv_layout::TrackSize;
    auto single = [](TrackSize t) { return GridTemplateComponent::single(t); };
    auto repeat = [](kiv_layout::RepeatKind kind, uint16_t count, std::vector<TrackSize> tracks) {
        return GridTemplateComponent::repetition(kiv_layout::GridRepeat{kind, count, std::move(tracks), {}});
    };
    const Track fr1{TrackKind::Fraction, 1.0f, 0};
    const Track fr2{TrackKind::Fraction, 2.0f, 0};
    const Track automatic{};
    struct Case {
        const char* name;
        std::vector<GridTemplateComponent> components;
        bool parent_known;
        std::vector<Track> expected;
    };
    const std::vector<Case> cases = {
        {"no template: one fraction", {}, true, {fr1}},
        {"fractions, a length and auto",
         {single(TrackSize::fr(1)), single(TrackSize::points(20)), single(TrackSize::automatic()),
          single(TrackSize::fr(2))},
         true,
         {fr1, Track{TrackKind::Fixed, 0, 2}, automatic, fr2}},
        {"a percentage of the available columns", {single(TrackSize::percent(0.25f))}, true,
         {Track{TrackKind::Fixed, 0, 5}}},
        {"a percentage without a known parent width", {single(TrackSize::percent(0.25f))}, false, {automatic}},
        {"minmax reads its maximum", {single(TrackSize::minmax(kiv_layout::MinTrackSize::points(80),
                                                               kiv_layout::MaxTrackSize::fr(1)))},
         true, {fr1}},
        {"content keywords are auto", {single(TrackSize::max_content()), single(TrackSize::min_content())}, true,
         {automatic, automatic}},
        {"a repetition of 3 of two tracks", {repeat(kiv_layout::RepeatKind::Count, 3, {TrackSize::fr(1),
                                                                                       TrackSize::points(8)})},
         true,
         {fr1, Track{TrackKind::Fixed, 0, 1}, fr1, Track{TrackKind::Fixed, 0, 1}, fr1, Track{TrackKind::Fixed, 0, 1}}},
        {"auto-fill adds its tracks once", {repeat(kiv_layout::RepeatKind::AutoFill, 1, {TrackSize::fr(1),
                                                                                         TrackSize::fr(2)})},
         true, {fr1, fr2}},
        {"a repetition of none adds nothing", {repeat(kiv_layout::RepeatKind::Count, 0, {TrackSize::fr(2)}),
                                               single(TrackSize::points(16))},
         true, {Track{TrackKind::Fixed, 0, 2}}},
    };
    for (const Case& c : cases) {
        kiv_layout::Style style;
        style.grid_template_columns_mut().tracks = c.components;
        EXPECT_EQ(tracks(style, GRID, c.parent_known, 20), c.expected) << c.name;
    }
}

TEST(CellGrid, SpansOfPlacements) {
    using kiv_layout::GridPlacement;
    struct Case {
        const char* name;
        GridPlacement start, end;
        bool column;
        int32_t span;
    };
    const Case cases[] = {
        {"auto", GridPlacement::automatic(), GridPlacement::automatic(), true, 1},
        {"span 2", GridPlacement::span(2), GridPlacement::automatic(), true, 2},
        {"span 3 in 2 columns", GridPlacement::span(3), GridPlacement::automatic(), true, 2},
        {"a span at the end", GridPlacement::line(2), GridPlacement::span(2), true, 2},
        {"lines 1 to 3", GridPlacement::line(1), GridPlacement::line(3), true, 2},
        {"lines 3 to 1", GridPlacement::line(3), GridPlacement::line(1), true, 2},
        {"line 1 to the last column line", GridPlacement::line(1), GridPlacement::line(-1), true, 2},
        {"row lines 1 to -1", GridPlacement::line(1), GridPlacement::line(-1), false, 1},
        {"row lines 2 to -3", GridPlacement::line(2), GridPlacement::line(-3), false, 1},
        {"row lines 1 to 4", GridPlacement::line(1), GridPlacement::line(4), false, 3},
        {"a row span of 100 is cut to 64", GridPlacement::span(100), GridPlacement::automatic(), false, 64},
        {"a named line counts as auto", GridPlacement::named_line("a"), GridPlacement::line(3), true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid_span({c.start, c.end}, c.column, 2), c.span) << c.name;
}

TEST(CellGrid, AutoPlacementFillsRowsInChildOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> spans;  // (columns, rows)
        int32_t columns;
        std::vector<Placement> expected;  // row, column, row span, column span
    };
    const std::vector<Case> cases = {
        {"one column: a row each", {{1, 1}, {1, 1}, {1, 1}}, 1, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}}},
        {"three in two columns", {{1, 1}, {1, 1}, {1, 1}}, 2, {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}}},
        {"a wide item that does not fit moves to the next row", {{1, 1}, {2, 1}}, 2, {{0, 0, 1, 1}, {1, 0, 1, 2}}},
        {"a tall item holds its cells below", {{1, 2}, {1, 1}, {1, 1}, {1, 1}}, 2,
         {{0, 0, 2, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 0, 1, 1}}},
        {"the cursor never goes back", {{1, 1}, {2, 1}, {1, 1}}, 3, {{0, 0, 1, 1}, {0, 1, 1, 2}, {1, 0, 1, 1}}},
        {"spans wider than the grid are cut", {{5, 1}}, 2, {{0, 0, 1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(place_in_grid(c.spans, c.columns), c.expected) << c.name;
}

struct GridCase {
    const char* name;
    std::vector<Track> tracks;
    std::vector<ChildBox> boxes;
    std::vector<std::pair<int32_t, int32_t>> spans;  // (column span, row span), 0: auto
    int32_t column_gap = 0, row_gap = 0;
    std::optional<int32_t> width, height;
    std::string picture;
    kiv_layout::Size<int32_t> content;
};

TEST(CellGrid, ColumnsRowsAndSpareHeight) {
    const Track fr1{TrackKind::Fraction, 1.0f, 0};
    const Track fr2{TrackKind::Fraction, 2.0f, 0};
    const Track two{TrackKind::Fixed, 0.0f, 2};
    const Track automatic{};
    const std::vector<GridCase> cases = {
        {"1fr 2fr share the free columns, the first gaining the rest", {fr1, fr2}, {{1}, {1}}, {}, 1, 0, 32,
         std::nullopt, "aaaaaaaaaaa.bbbbbbbbbbbbbbbbbbbb", {32, 1}},
        {"no template: a row each", {fr1}, {{2}, {3}}, {}, 0, 1, 4, std::nullopt, "aaaa|....|bbbb", {4, 3}},
        {"auto columns take their widest item", {automatic, two}, {{3}, {1}, {1}, {1}}, {}, 1, 0, std::nullopt,
         std::nullopt, "aaa.bb|ccc.dd", {6, 2}},
        {"an item spanning two rows enlarges the last of them",
         {automatic, automatic},
         {{1, 1}, {1, 5}, {1, 2}},
         {{1, 1}, {1, 2}, {1, 1}},
         0,
         1,
         std::nullopt,
         std::nullopt,
         "ab|.b|cb|cb|cb",
         {2, 5}},
        {"spare height spreads over the rows, the first ones taking one more", {fr1}, {{1}, {1}, {1}}, {}, 0, 1, 1, 10,
         "a|a|a|.|b|b|b|.|c|c", {1, 10}},
        {"without a determined width fractions keep their content", {fr1, fr1}, {{3}, {1}}, {}, 1, 0, std::nullopt,
         std::nullopt, "aaa.b", {5, 1}},
    };
    for (const GridCase& c : cases) {
        FrameFakeTree tree;
        uint32_t container = tree.add(std::nullopt);
        ArrangeChildren children;
        std::vector<std::pair<uint32_t, int32_t>> in_flow;
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            uint32_t node = tree.add(container);
            if (i < c.spans.size()) {
                tree[node].style.grid_column_mut().start = kiv_layout::GridPlacement::span(c.spans[i].first);
                tree[node].style.grid_row_mut().start = kiv_layout::GridPlacement::span(c.spans[i].second);
            }
            children.boxes[node] = c.boxes[i];
            in_flow.emplace_back(node, static_cast<int32_t>(i));
        }
        GridContainer grid;
        grid.tracks = c.tracks;
        grid.column_gap = c.column_gap;
        grid.row_gap = c.row_gap;
        grid.width = c.width;
        grid.height = c.height;
        grid.available_width = c.width;
        grid.perform = true;
        kiv_layout::Size<int32_t> content = arrange_grid(tree, in_flow, grid, children);
        // Node 0 is the container: shift the letters so the first child is 'a'.
        for (PlacedChild& p : children.placed) --p.node;
        size_t columns = c.picture.find('|') == std::string::npos ? c.picture.size() : c.picture.find('|');
        int32_t rows = static_cast<int32_t>(std::count(c.picture.begin(), c.picture.end(), '|')) + 1;
        EXPECT_EQ(children.picture(static_cast<int32_t>(columns), rows), c.picture) << c.name;
        EXPECT_EQ(content, c.content) << c.name;
    }
}

TEST(CellGrid, PlacesAtContentOffsetsInOrder) {
    FrameFakeTree tree;
    uint32_t container = tree.add(std::nullopt);
    uint32_t a = tree.add(container), b = tree.add(container);
    ArrangeChildren children;
    children.boxes[a] = {2};
    children.boxes[b] = {2};
    std::vector<std::pair<uint32_t, int32_t>> in_flow{{a, 3}, {b, 5}};
    GridContainer grid;
    grid.tracks = {Track{}, Track{}};
    grid.column_gap = 2;
    grid.offset_left = 1;
    grid.offset_top = 2;
    grid.perform = true;
    arrange_grid(tree, in_flow, grid, children);
    ASSERT_EQ(children.placed.size(), 2u);
    EXPECT_EQ(children.placed[0].order, 3u);
    EXPECT_EQ(children.placed[1].order, 5u);
    EXPECT_EQ(children.placed[1].x, 5);
    EXPECT_EQ(children.placed[1].y, 2);
}

}  // namespace
}  // namespace kiv_core::core::terminal_layout
