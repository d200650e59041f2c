// Frames, paddings, margins and colour surfaces of the character-cell layout: colours against what
// lies under them, style values turned into frame lines and padding cells, reach across a padded
// ancestor, and the room of a list's scroll bar.
#include "kiv-core/core/cells/cell_frames.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/tests/cell_fake_tree.h"

#include "kiv-layout/style/style.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kiv_core::core::terminal_layout {
namespace {

using kiv_layout::Length;
using kiv_layout::Style;
using testing_cells::BLACK;
using testing_cells::FrameFakeTree;
using testing_cells::GRID;
using testing_cells::WHITE;

kiv_layout::Rect<Length> frame_sides(float left, float right, float top, float bottom) {
    return {Length::points(left), Length::points(right), Length::points(top), Length::points(bottom)};
}

Insets insets_of(kiv_layout::Rect<int32_t> frame, kiv_layout::Rect<int32_t> padding) { return Insets{frame, padding}; }

// "frame l r t b / pad l r t b": reads better in a failing case than eight bare numbers.
std::string insets_text(const Insets& i) {
    return "frame " + std::to_string(i.frame.left) + std::to_string(i.frame.right) + std::to_string(i.frame.top) +
           std::to_string(i.frame.bottom) + " pad " + std::to_string(i.padding.left) + std::to_string(i.padding.right) +
           std::to_string(i.padding.top) + std::to_string(i.padding.bottom);
}

TEST(CellRounding, LengthsBecomeWholeCellsByTheirOwnRule) {
    struct Case {
        float points;
        int32_t nearest, measured, input, covering;
    };
    const Case cases[] = {
        {20.0f, 2, 2, 2, 3},     // 2.5 cells: a half rounds down to nearest
        {20.1f, 3, 2, 2, 3},     // 2.5125 cells
        {-20.1f, -3, 0, 0, 0},   // nearest keeps the sign; the others never go below 0
        {15.9995f, 2, 2, 2, 2},  // a hair below 2 cells still counts as 2
        {8.01f, 1, 1, 1, 2},     // a sliver past a cell covers another one
        {0.0f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(nearest_cells(c.points, 8.0f), c.nearest);
        EXPECT_EQ(measured_cells(c.points, 8.0f), c.measured);
        EXPECT_EQ(input_cells(c.points, 8.0f), c.input);
        EXPECT_EQ(covering_cells(c.points, 8.0f), c.covering);
    }
}

TEST(CellRounding, ClampLetsTheMinimumWinAndNeverGoesNegative) {
    EXPECT_EQ(clamp(10, std::nullopt, 6), 6);
    EXPECT_EQ(clamp(2, 4, std::nullopt), 4);
    EXPECT_EQ(clamp(10, 8, 6), 8);
    EXPECT_EQ(clamp(-3, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(clamp(5, 2, 9), 5);
}

TEST(CellColours, LightnessIsCieLStar) {
    struct Case {
        uint32_t colour;
        float l;
    };
    const Case cases[] = {
        {BLACK, 0.0f}, {WHITE, 100.0f}, {0x777777FFu, 50.034f}, {0xEEEEEEFFu, 94.098f},
        {0xFF0000FFu, 53.233f}, {0x01010100u, 0.2742f},  // very dark: the linear branch; alpha is not read
    };
    for (const Case& c : cases) EXPECT_NEAR(lightness(c.colour), c.l, 0.01f) << std::hex << c.colour;
}

TEST(CellColours, SurfaceShowsWhenLighterDarkerOrAClearHue) {
    struct Case {
        uint32_t background, under;
        bool shows;
        const char* why;
    };
    const Case cases[] = {
        {0x00000007u, WHITE, false, "alpha 7 is under 3%"},
        {0x00000008u, WHITE, true, "alpha 8 darkens white enough"},
        {0xEEEEEEFFu, WHITE, true, "light grey on white"},
        {0xFEFEFEFFu, WHITE, false, "near white on white"},
        {0x0000FF0Du, WHITE, true, "faint saturated blue"},
        {0x00A00050u, 0x777777FFu, true, "a green as light as the grey under it, changing it"},
        {0xC828C8FFu, 0x777777FFu, true, "an opaque purple as light as the grey under it"},
        {0x966E64FFu, 0x777777FFu, false, "a brown spread of 50 is a grey"},
        {0x787878FFu, 0x777777FFu, false, "a grey one step off"},
        {0x777777FFu, 0x777777FFu, false, "the same colour"},
    };
    for (const Case& c : cases) EXPECT_EQ(surface(c.background, c.under), c.shows) << c.why;
}

TEST(CellColours, SaturatedNeedsASpreadAbove50) {
    EXPECT_FALSE(saturated(0x966E64FFu));
    EXPECT_TRUE(saturated(0x966E63FFu));
    EXPECT_FALSE(saturated(WHITE));
}

TEST(CellColours, StandsOutAgainstTheNearestOpaqueAncestorElseTheGridElseBlack) {
    struct Case {
        const char* name;
        uint32_t root_background, middle_background;
        std::optional<CellGrid> grid;
        uint32_t colour;
        bool stands_out;
    };
    const Case cases[] = {
        {"black on a white root", WHITE, 0, GRID, BLACK, true},
        {"light grey on a white root", WHITE, 0, GRID, 0xEEEEEEFFu, false},
        {"white over a black middle box", WHITE, BLACK, GRID, WHITE, true},
        {"a half-transparent middle box is seen through", WHITE, 0x00000080u, GRID, WHITE, false},
        {"nothing opaque: the grid's background", 0, 0, CellGrid{8, 16, BLACK}, WHITE, true},
        {"nothing opaque, no grid: black", 0, 0, std::nullopt, BLACK, false},
        {"a transparent colour never stands out", WHITE, 0, GRID, 0x00000000u, false},
    };
    for (const Case& c : cases) {
        FrameFakeTree tree;
        tree.cells = c.grid;
        uint32_t root = tree.add(std::nullopt);
        tree[root].role.background = c.root_background;
        uint32_t middle = tree.add(root);
        tree[middle].role.background = c.middle_background;
        uint32_t dot = tree.add(middle);
        EXPECT_EQ(stands_out(tree, dot, c.colour), c.stands_out) << c.name;
    }
}

TEST(CellFrames, OutlinedAndFramedBoxReadTheBorderLengths) {
    struct Case {
        const char* name;
        kiv_layout::Rect<Length> border;
        Length width, height;
        float border_width;
        uint32_t border_color;
        bool outlined, framed;
    };
    const Length automatic = Length::automatic();
    const Case cases[] = {
        {"1-point border all round, 40 high", frame_sides(1, 1, 1, 1), Length::points(100), Length::points(40), 1, BLACK,
         true, true},
        {"39 high is too low", frame_sides(1, 1, 1, 1), Length::points(100), Length::points(39), 1, BLACK, true, false},
        {"an auto width asks for 48", frame_sides(1, 1, 1, 1), automatic, Length::points(40), 1, BLACK, true, false},
        {"auto width at 48", frame_sides(1, 1, 1, 1), automatic, Length::points(48), 1, BLACK, true, true},
        {"a disc drawn by its border asks for 48", frame_sides(25, 25, 25, 25), Length::points(50), Length::points(50),
         25, BLACK, true, true},
        {"a 44-point disc drawn by its border", frame_sides(22, 22, 22, 22), Length::points(44), Length::points(44), 22,
         BLACK, true, false},
        {"one side missing", frame_sides(1, 1, 1, 0), Length::points(100), Length::points(60), 1, BLACK, true, false},
        {"no border colour", frame_sides(1, 1, 1, 1), Length::points(100), Length::points(60), 1, 0, false, true},
        {"percentage borders are no lengths", {Length::percent(0.1f), Length::percent(0.1f), Length::percent(0.1f),
                                               Length::percent(0.1f)},
         Length::points(100), Length::points(60), 1, BLACK, false, false},
        {"auto height", frame_sides(1, 1, 1, 1), Length::points(100), automatic, 1, BLACK, true, false},
    };
    for (const Case& c : cases) {
        Style style;
        style.border = c.border;
        style.size = {c.width, c.height};
        EXPECT_EQ(outlined(c.border_color, style), c.outlined) << c.name;
        EXPECT_EQ(framed_box(style, c.border_width), c.framed) << c.name;
    }
}

TEST(CellFrames, MarginsAreCoarseUnlessExact) {
    struct Case {
        const char* name;
        Length margin;
        bool frame_context, exact, parent_known;
        kiv_layout::Rect<int32_t> cells;
    };
    const Case cases[] = {
        {"20 points coarse", Length::points(20), false, false, false, {1, 1, 1, 1}},
        {"20 points coarse inside a frame", Length::points(20), true, false, false, {1, 1, 0, 0}},
        {"24 points coarse", Length::points(24), false, false, false, {2, 2, 1, 1}},
        {"7 points coarse", Length::points(7), false, false, false, {0, 0, 0, 0}},
        {"20 points exact", Length::points(20), true, true, false, {2, 2, 1, 1}},
        {"negative", Length::points(-30), false, false, false, {0, 0, 0, 0}},
        {"negative exact", Length::points(-30), false, true, false, {0, 0, 0, 0}},
        {"a percentage of an unknown width", Length::percent(0.1f), false, false, false, {0, 0, 0, 0}},
        {"10% of 200 points", Length::percent(0.1f), false, false, true, {1, 1, 1, 1}},
        {"auto", Length::automatic(), false, true, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Style style;
        style.margin = {c.margin, c.margin, c.margin, c.margin};
        EXPECT_EQ(margins(GRID, style, c.parent_known, c.frame_context, c.exact, 200.0f), c.cells) << c.name;
    }
}

// A node inside a white root, with the given style and role; `setup` adjusts the node and the tree.
struct InsetCase {
    const char* name;
    std::function<void(FrameFakeTree&, uint32_t)> setup;
    bool surface;
    Insets expected;
};

Style padded_all(float pad) {
    Style style;
    style.padding = frame_sides(pad, pad, pad, pad);
    return style;
}

TEST(CellFrames, InsetsTurnBordersAndPaddingsIntoLinesAndCells) {
    const InsetCase cases[] = {
        {"12-point paddings over a surface", [](FrameFakeTree& t, uint32_t n) { t[n].style = padded_all(12); }, true,
         insets_of({}, {2, 2, 1, 1})},
        {"12-point paddings, no surface, not boxed", [](FrameFakeTree& t, uint32_t n) { t[n].style = padded_all(12); },
         false, insets_of({}, {1, 1, 0, 0})},
        {"12-point paddings, boxed", [](FrameFakeTree& t,
                                       uint32_t n) {
             t[n].style = padded_all(12);
             t[n].kind.boxed = true;
         },
         false, insets_of({}, {1, 1, 0, 0})},
        {"24-point paddings, boxed", [](FrameFakeTree& t,
                                       uint32_t n) {
             t[n].style = padded_all(24);
             t[n].kind.boxed = true;
         },
         false, insets_of({}, {2, 2, 1, 1})},
        {"24-point paddings, not boxed: one column", [](FrameFakeTree& t, uint32_t n) { t[n].style = padded_all(24); },
         false, insets_of({}, {1, 1, 0, 0})},
        {"4-point paddings with a background that shows", [](FrameFakeTree& t,
                                                             uint32_t n) {
             t[n].style = padded_all(4);
             t[n].role.background = 0xDDDDDDFFu;
         },
         false, insets_of({}, {1, 1, 0, 0})},
        {"an Input without padding keeps a column for the caret", [](FrameFakeTree& t,
                                                                     uint32_t n) {
             t[n].role.input = true;
             t[n].role.text_bearing = true;
             t[n].role.control = true;
         },
         false, insets_of({}, {0, 1, 0, 0})},
        {"an Input over a surface", [](FrameFakeTree& t, uint32_t n) { t[n].role.input = true; }, true,
         insets_of({}, {0, 1, 0, 0})},
        {"a boxed bordered box", [](FrameFakeTree& t,
                                   uint32_t n) {
             t[n].kind.boxed = true;
             t[n].style.border = frame_sides(1, 1, 0, 2);
             t[n].role.border_width = 2;
         },
         false, insets_of({1, 1, 0, 1}, {})},
        {"a 10-point disc drawn by its border", [](FrameFakeTree& t,
                                                  uint32_t n) {
             t[n].kind.empty = true;
             t[n].style.size = {Length::points(10), Length::points(10)};
             t[n].style.border = frame_sides(5, 5, 5, 5);
             t[n].role.border_width = 5;
         },
         false, insets_of({}, {})},
        {"a large empty disc drawn by its border that is a ring", [](FrameFakeTree& t,
                                                                     uint32_t n) {
             t[n].kind.empty = true;
             t[n].ring = true;
             t[n].style.size = {Length::points(80), Length::points(80)};
             t[n].style.border = frame_sides(40, 40, 40, 40);
             t[n].role.border_width = 40;
         },
         false, insets_of({1, 1, 1, 1}, {})},
        {"a bordered control that is not boxed draws nothing", [](FrameFakeTree& t,
                                                                  uint32_t n) {
             t[n].role.control = true;
             t[n].style.border = frame_sides(1, 1, 1, 1);
             t[n].role.border_width = 1;
             t[n].role.background = BLACK;
         },
         false, insets_of({}, {})},
        {"an empty, bordered box two rows tall takes the frame test", [](FrameFakeTree& t,
                                                                         uint32_t n) {
             t[n].kind.empty = true;
             t[n].style.size = {Length::points(40), Length::points(32)};
             t[n].style.border = frame_sides(1, 1, 1, 1);
             t[n].role.border_width = 1;
         },
         false, insets_of({1, 1, 1, 1}, {})},
        {"an empty, bordered bar one row tall shows its background instead", [](FrameFakeTree& t,
                                                                                uint32_t n) {
             t[n].kind.empty = true;
             t[n].style.size = {Length::points(40), Length::points(16)};
             t[n].style.border = frame_sides(1, 1, 1, 1);
             t[n].style.padding = frame_sides(4, 4, 0, 0);
             t[n].role.border_width = 1;
             t[n].role.background = BLACK;
         },
         false, insets_of({}, {1, 1, 0, 0})},
        {"an empty overlay takes the frame test", [](FrameFakeTree& t,
                                                    uint32_t n) {
             t[n].kind.empty = true;
             t[n].role.overlay = true;
             t[n].style.border = frame_sides(1, 1, 1, 1);
             t[n].role.border_width = 1;
         },
         false, insets_of({1, 1, 1, 1}, {})},
        {"a screen keeps its vertical paddings in rows", [](FrameFakeTree& t,
                                                           uint32_t n) {
             t[n].role.screen = true;
             t[n].style = padded_all(48);
         },
         false, insets_of({}, {1, 1, 3, 3})},
        {"a disclosure reserves two columns for its triangle", [](FrameFakeTree& t, uint32_t n) { t[n].lead = 2; },
         false, insets_of({}, {2, 0, 0, 0})},
        {"a popup over a surface keeps thin paddings", [](FrameFakeTree& t,
                                                         uint32_t n) {
             t[n].popup = true;
             t[n].style = padded_all(12);
         },
         true, insets_of({}, {1, 1, 0, 0})},
        {"a framed popup keeps one column of padding", [](FrameFakeTree& t,
                                                         uint32_t n) {
             t[n].popup = true;
             t[n].kind.boxed = true;
             t[n].style = padded_all(30);
             t[n].style.border = frame_sides(1, 1, 1, 1);
             t[n].role.border_width = 1;
         },
         false, insets_of({1, 1, 1, 1}, {1, 1, 0, 0})},
        {"percentage paddings count against a known parent width", [](FrameFakeTree& t,
                                                                      uint32_t n) {
             t[n].kind.boxed = true;
             t[n].style.padding = {Length::percent(0.1f), Length::percent(0.01f), Length::percent(0.2f),
                                   Length::points(0)};
         },
         false, insets_of({}, {2, 0, 1, 0})},
    };
    for (const InsetCase& c : cases) {
        FrameFakeTree tree;
        uint32_t root = tree.add(std::nullopt);
        tree[root].role.background = WHITE;
        uint32_t node = tree.add(root);
        c.setup(tree, node);
        Insets got = insets(tree, node, tree[node].kind, true, GRID, c.surface, 240.0f);
        EXPECT_EQ(insets_text(got), insets_text(c.expected)) << c.name;
    }
}

TEST(CellFrames, AChildNextToItsParentsFrameLineKeepsAThinPadding) {
    struct Case {
        const char* name;
        kiv_layout::FlexDirection direction;
        int which;  // child index
        int32_t left, right;
    };
    const Case cases[] = {
        {"first in a row: left only", kiv_layout::FlexDirection::Row, 0, 1, 0},
        {"last in a row: right only", kiv_layout::FlexDirection::Row, 2, 0, 1},
        {"middle of a row: neither", kiv_layout::FlexDirection::Row, 1, 0, 0},
        {"first in a reversed row sits at the right", kiv_layout::FlexDirection::RowReverse, 0, 0, 1},
        {"any child of a column: both", kiv_layout::FlexDirection::Column, 1, 1, 1},
    };
    for (const Case& c : cases) {
        FrameFakeTree tree;
        uint32_t parent = tree.add(std::nullopt);
        tree[parent].style.flex_direction = c.direction;
        tree[parent].stored = insets_of({1, 1, 1, 1}, {});
        uint32_t kids[3];
        for (uint32_t& k : kids) {
            k = tree.add(parent);
            tree[k].style = padded_all(4);
        }
        Insets got = insets(tree, kids[c.which], {}, false, GRID, false, 0.0f);
        EXPECT_EQ(got.padding.left, c.left) << c.name;
        EXPECT_EQ(got.padding.right, c.right) << c.name;
    }
    // A parent with padding of its own beside its line: the child keeps its distance by itself.
    FrameFakeTree tree;
    uint32_t parent = tree.add(std::nullopt);
    tree[parent].style.flex_direction = kiv_layout::FlexDirection::Column;
    tree[parent].stored = insets_of({1, 1, 1, 1}, {1, 1, 0, 0});
    uint32_t child = tree.add(parent);
    tree[child].style = padded_all(4);
    EXPECT_EQ(insets(tree, child, {}, false, GRID, false, 0.0f).padding, (kiv_layout::Rect<int32_t>{}));
}

// A column of three levels inside a popup's padded content: popup (padding 2) > middle > node.
struct ReachTree {
    FrameFakeTree tree;
    uint32_t popup, middle, node;

    ReachTree() {
        tree.framed = true;
        popup = tree.add(std::nullopt);
        tree[popup].style.flex_direction = kiv_layout::FlexDirection::Column;
        tree[popup].stored = insets_of({}, {2, 2, 0, 0});
        tree[popup].popup = true;
        middle = tree.add(popup);
        tree[middle].style.flex_direction = kiv_layout::FlexDirection::Column;
        tree[middle].popup = true;
        node = tree.add(middle);
        tree[node].popup = true;
    }
    Reach run(uint32_t at) { return reach(tree, at, GRID, false, 0.0f); }
};

TEST(CellFrames, ReachRunsToThePaddedAncestorsEdge) {
    struct Case {
        const char* name;
        std::function<void(ReachTree&)> setup;
        bool on_middle;
        Reach expected;
    };
    const Case cases[] = {
        {"a list's rows in a popup run to its edge, content stays", [](ReachTree& r) { r.tree[r.middle].rows = true; },
         true, {2, 0, 2, 0}},
        {"a card with a surface in a popup bleeds and keeps its content in place", [](ReachTree& r) {
             r.tree[r.middle].kind.boxed = true;
             r.tree[r.middle].role.background = 0xDDDDDDFFu;
         },
         true, {2, 2, 2, 2}},
        {"a deeper node walks up to the popup: no bleed, insets", [](ReachTree& r) {
             r.tree[r.node].kind.boxed = true;
             r.tree[r.node].role.background = 0xDDDDDDFFu;
         },
         false, {0, 2, 0, 2}},
        {"outside a frame context nothing reaches", [](ReachTree& r) {
             r.tree.framed = false;
             r.tree[r.middle].rows = true;
         },
         true, {}},
        {"a margin keeps its side", [](ReachTree& r) {
             r.tree[r.middle].rows = true;
             r.tree[r.middle].style.margin.left = Length::points(8);
         },
         true, {0, 0, 2, 0}},
        {"a fixed width is not stretched", [](ReachTree& r) {
             r.tree[r.middle].rows = true;
             r.tree[r.middle].style.size.width = Length::points(80);
         },
         true, {}},
        {"a row parent does not stretch its children across", [](ReachTree& r) {
             r.tree[r.middle].rows = true;
             r.tree[r.popup].style.flex_direction = kiv_layout::FlexDirection::Row;
         },
         true, {}},
        {"a centred child is not stretched", [](ReachTree& r) {
             r.tree[r.middle].rows = true;
             r.tree[r.middle].style.align_self = kiv_layout::ItemAlignment::Center;
         },
         true, {}},
        {"a block parent stretches whatever its direction", [](ReachTree& r) {
             r.tree[r.middle].rows = true;
             r.tree[r.popup].style.display = kiv_layout::Display::Block;
             r.tree[r.popup].style.flex_direction = kiv_layout::FlexDirection::Row;
         },
         true, {2, 0, 2, 0}},
        {"a popup panel without a surface of its own is not eligible", [](ReachTree&) {}, false, {}},
        {"an absolutely placed node stays", [](ReachTree& r) {
             r.tree[r.middle].rows = true;
             r.tree[r.middle].style.position = kiv_layout::Position::Absolute;
         },
         true, {}},
        {"a framed parent lets only a surface bleed", [](ReachTree& r) {
             r.tree[r.popup].popup = false;
             r.tree[r.popup].host = std::nullopt;
             r.tree[r.middle].popup = false;
             r.tree[r.popup].stored = insets_of({1, 0, 0, 0}, {1, 1, 0, 0});
             r.tree[r.middle].kind.boxed = true;
             r.tree[r.middle].role.background = 0xDDDDDDFFu;
         },
         true, {1, 0, 0, 0}},
        {"a text without a box of its own is not eligible", [](ReachTree& r) {
             r.tree[r.middle].role.text_bearing = true;
             r.tree[r.middle].popup = false;
         },
         true, {}},
    };
    for (const Case& c : cases) {
        ReachTree r;
        c.setup(r);
        Reach got = r.run(c.on_middle ? r.middle : r.node);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << got.left_bleed << "," << got.left_inset << ","
                                   << got.right_bleed << "," << got.right_inset;
    }
}

TEST(CellFrames, HostedContentTakesItsHostsRowsReachAsInsets) {
    FrameFakeTree tree;
    uint32_t outer = tree.add(std::nullopt);
    tree[outer].rows = true;
    uint32_t list = tree.add(outer);
    tree[list].rows = true;
    uint32_t content = tree.add(std::nullopt);
    tree[content].host = list;
    // The list itself has no negative margin: its list parent's is used.
    tree[outer].margin = {-16.0f, -4.1f, 0, 0};
    EXPECT_EQ(rows_reach(tree, list, 8.0f), (std::pair<int32_t, int32_t>{2, 1}));
    EXPECT_EQ(reach(tree, content, GRID, false, 0.0f), (Reach{0, 2, 0, 1}));
    // A node's own bleed comes first.
    tree[list].margin = {0, -8.0f, 0, 0};
    EXPECT_EQ(rows_reach(tree, list, 8.0f), (std::pair<int32_t, int32_t>{0, 1}));
    // Something in between that does not hold rows ends the search.
    tree[list].margin = {};
    tree[list].rows = false;
    EXPECT_EQ(rows_reach(tree, list, 8.0f), (std::pair<int32_t, int32_t>{0, 0}));
    // A parentless node without a host reaches nowhere.
    uint32_t lone = tree.add(std::nullopt);
    tree.framed = true;
    EXPECT_EQ(reach(tree, lone, GRID, false, 0.0f), Reach{});
}

TEST(CellFrames, ListBarRoom) {
    struct Case {
        const char* name;
        uint8_t axis;
        geometry::Bounds<float> box;
        std::optional<BarParent> parent;
        bool flag;
        float room;
    };
    const BarParent framed{insets_of({1, 1, 1, 1}, {}), 160.0f};
    const BarParent padded_parent{insets_of({1, 1, 1, 1}, {0, 1, 0, 0}), 160.0f};
    const Case cases[] = {
        {"no scrolling", 0, {{0, 0}, {80, 80}}, std::nullopt, false, 0.0f},
        {"vertical list", 1, {{0, 0}, {80, 80}}, std::nullopt, false, 8.0f},
        {"vertical, the caller says no", 1, {{0, 0}, {80, 80}}, std::nullopt, true, 0.0f},
        {"vertical, one column wide", 1, {{0, 0}, {15.9f, 80}}, std::nullopt, false, 0.0f},
        {"right edge meets the parent's frame line", 1, {{8, 16}, {144, 80}}, framed, false, 0.0f},
        {"right edge short of the parent's frame line", 1, {{8, 16}, {136, 80}}, framed, false, 8.0f},
        {"the parent pads its right side", 1, {{8, 16}, {144, 80}}, padded_parent, false, 8.0f},
        {"horizontal list with the flag", 2, {{0, 0}, {80, 32}}, std::nullopt, true, 16.0f},
        {"horizontal list, one row tall", 2, {{0, 0}, {80, 31}}, std::nullopt, true, 0.0f},
        {"horizontal list without the flag", 2, {{0, 0}, {80, 32}}, std::nullopt, false, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_bar_room(c.axis, c.box, c.parent, c.flag, GRID), c.room) << c.name;
}

}  // namespace
}  // namespace kiv_core::core::terminal_layout
