// The character-cell layout: small trees laid out in whole cells and compared with a picture of the
// cell grid, the classification of cell views, and the cell roles the core derives from its nodes.
#include "kiv-core/core/cells/cell_views.h"
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/cells/terminal_layout.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/style.h"
#include "kiv-core/testing/core_harness.h"

#include "kiv-layout/compute/compute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

using core::GridRole;
using core::LayoutTree;
using kiv_layout::AvailableSpace;
using kiv_layout::LayoutInput;
using kiv_layout::Length;
using kiv_layout::Style;

constexpr float CW = 8.0f, CH = 16.0f;
constexpr uint32_t WHITE = 0xFFFFFFFFu, BLACK = 0x000000FFu;

// --- building trees ---

// One node of a test tree: its layout style, cell role, text (a text leaf) and children.
struct Node {
    std::string name;
    Style style = style::unstyled_layout();
    GridRole role;
    std::optional<std::string> text;
    std::vector<Node> children;

    Node w(float v) && { return std::move(*this).set([&](Node& n) { n.style.size.width = Length::points(v); }); }
    Node h(float v) && { return std::move(*this).set([&](Node& n) { n.style.size.height = Length::points(v); }); }
    Node row() && {
        return std::move(*this).set([](Node& n) { n.style.flex_direction = kiv_layout::FlexDirection::Row; });
    }
    Node grow(float g = 1.0f) && { return std::move(*this).set([&](Node& n) { n.style.flex_grow = g; }); }
    Node bg(uint32_t c) && { return std::move(*this).set([&](Node& n) { n.role.background = c; }); }
    // A border of `width` points on every side, in `colour`.
    Node border(float width, uint32_t colour = BLACK) && {
        return std::move(*this).set([&](Node& n) {
            n.style.border = {Length::points(width), Length::points(width), Length::points(width),
                              Length::points(width)};
            n.role.border_width = width;
            n.role.border_color = colour;
        });
    }
    Node pad(float v) && {
        return std::move(*this).set([&](Node& n) {
            n.style.padding = {Length::points(v), Length::points(v), Length::points(v), Length::points(v)};
        });
    }
    Node absolute(std::optional<float> left, std::optional<float> top, std::optional<float> right = std::nullopt,
                  std::optional<float> bottom = std::nullopt) && {
        return std::move(*this).set([&](Node& n) {
            n.style.position = kiv_layout::Position::Absolute;
            auto at = [](std::optional<float> v) { return v ? Length::points(*v) : Length::automatic(); };
            n.style.inset_mut() = {at(left), at(right), at(top), at(bottom)};
        });
    }
    Node edit(const std::function<void(Node&)>& f) && { return std::move(*this).set(f); }
    template <typename F>
    Node set(F f) && {
        f(*this);
        return std::move(*this);
    }
};

Node view(std::vector<Node> children = {}) {
    Node n;
    n.children = std::move(children);
    return n;
}
// A Text node with its text leaf.
Node text(std::string s) {
    Node n;
    n.text = s;
    n.role.text_bearing = true;
    for (unsigned char c : s) {
        if (!std::isspace(c)) n.role.has_glyphs = true;
        if (std::isalnum(c)) n.role.has_words = true;
    }
    return n;
}
// A pressable control with an accessibility label.
Node control(std::string label, std::vector<Node> children = {}) {
    Node n = view(std::move(children));
    n.role.control = true;
    n.role.interactive = true;
    n.role.label_len = static_cast<uint16_t>(label.size());
    return n;
}
Node image(float width, float height) {
    Node n = view().w(width).h(height);
    n.role.graphic = true;
    n.role.embedded = true;
    return n;
}
Node scroll(std::vector<Node> children) {
    Node n = view(std::move(children));
    n.role.rows_box = true;
    n.role.list_axis = 1;
    return n;
}

// Words of a text wrapped into lines of at most `columns` characters (a longer word stays whole).
std::vector<std::string> wrapped(const std::string& s, std::optional<int> columns) {
    std::vector<std::string> lines{""};
    size_t i = 0;
    while (i < s.size()) {
        size_t end = s.find(' ', i);
        std::string word = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
        std::string& line = lines.back();
        if (line.empty())
            line = word;
        else if (!columns || static_cast<int>(line.size() + 1 + word.size()) <= *columns)
            line += " " + word;
        else
            lines.push_back(word);
        if (end == std::string::npos) break;
        i = end + 1;
    }
    return lines;
}

// Text measured one cell a character and one cell a line, wrapped at spaces to the room.
core::FunctionLeaves cell_text() {
    return core::FunctionLeaves([](uint32_t, const LayoutInput& input, core::LeafContext* context, const Style& style) {
        std::string s;
        if (context)
            if (auto* t = std::get_if<core::TextContext>(context); t && t->text) s = t->text->text;
        return kiv_layout::compute_leaf_layout(
            style, input, [&](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<AvailableSpace> room) {
                std::optional<int> columns;
                if (known.width)
                    columns = static_cast<int>(*known.width / CW);
                else if (room.width.is_definite())
                    columns = static_cast<int>(room.width.value / CW);
                else if (room.width.kind == kiv_layout::AvailableKind::MinContent)
                    columns = 0;
                size_t widest = 0;
                auto lines = wrapped(s, columns);
                for (const auto& l : lines) widest = std::max(widest, l.size());
                float width = known.width ? *known.width : static_cast<float>(widest) * CW;
                return kiv_layout::Size<float>{width, known.height.value_or(static_cast<float>(lines.size()) * CH)};
            });
    });
}

struct Laid {
    LayoutTree tree;
    core::FunctionLeaves leaves = cell_text();
    uint32_t root = 0;
    std::map<std::string, uint32_t> named;

    uint32_t add(const Node& n) {
        std::vector<uint32_t> kids;
        for (const Node& c : n.children) kids.push_back(add(c));
        std::optional<core::LeafContext> context;
        if (n.text) {
            auto t = std::make_shared<text::AttributedText>();
            t->text = *n.text;
            context = core::TextContext{t, 0, nullptr, std::nullopt};
        }
        uint32_t index = tree.insert(n.style, std::move(context), std::move(kids));
        tree.set_role(index, n.role);
        if (!n.name.empty()) named[n.name] = index;
        return index;
    }

    // Lays the tree out as the root of a grid `columns` wide (height from content, or `rows`).
    Laid(Node top, int columns, std::optional<int> rows = std::nullopt, uint32_t background = WHITE) {
        top.role.root = true;
        root = add(top);
        tree.set_grid(core::CellGrid{CW, CH, background});
        auto done = tree.compute(root,
                                 {AvailableSpace::definite(columns * CW),
                                  rows ? AvailableSpace::definite(*rows * CH) : AvailableSpace::max_content()},
                                 leaves);
        EXPECT_TRUE(done.has_value());
    }

    core::CellInsets insets(uint32_t index) const {
        return tree.cell_insets(index).value_or(core::CellInsets{});
    }

    // One character a cell: frame lines as + - |, text as its letters, empty leaves with a
    // background as #, and '.' everywhere else.
    std::string picture() {
        const kiv_layout::Layout& top = tree.layout(root);
        int cols = static_cast<int>(std::lround(top.size.width / CW));
        int rows = static_cast<int>(std::lround(top.size.height / CH));
        std::vector<std::string> grid(static_cast<size_t>(rows), std::string(static_cast<size_t>(cols), '.'));
        Clip all{0, 0, cols, rows};
        auto put = [&](const Clip& clip, int x, int y, char c) {
            if (x >= clip.x0 && y >= clip.y0 && y < clip.y1 && x < clip.x1)
                grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
        };
        draw(root, 0, 0, all, put);
        std::string out;
        for (const auto& line : grid) out += line + "\n";
        return out;
    }

    struct Clip {
        int x0, y0, x1, y1;
    };

    // Scrolling views show only what lies inside them.
    template <typename Put>
    void draw(uint32_t index, float ax, float ay, Clip clip, Put& draw_at) {
        const kiv_layout::Layout& l = tree.layout(index);
        if (l.size.width <= 0.0f || l.size.height <= 0.0f) return;
        float x0 = ax + l.location.x, y0 = ay + l.location.y;
        int x = static_cast<int>(std::lround(x0 / CW)), y = static_cast<int>(std::lround(y0 / CH));
        int w = static_cast<int>(std::lround(l.size.width / CW)), h = static_cast<int>(std::lround(l.size.height / CH));
        const core::LayoutNode& n = tree.get(index);
        core::CellInsets in = insets(index);
        auto put = [&](int px, int py, char c) { draw_at(clip, px, py, c); };
        if (n.children.empty() && !n.context && (tree.role(index).background & 0xFF) != 0)
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) put(x + i, y + j, '#');
        if (in.frame_top)
            for (int i = 0; i < w; ++i) put(x + i, y, '-');
        if (in.frame_bottom)
            for (int i = 0; i < w; ++i) put(x + i, y + h - 1, '-');
        if (in.frame_left)
            for (int j = 0; j < h; ++j) put(x, y + j, '|');
        if (in.frame_right)
            for (int j = 0; j < h; ++j) put(x + w - 1, y + j, '|');
        if (in.frame_top && in.frame_left) put(x, y, '+');
        if (in.frame_top && in.frame_right) put(x + w - 1, y, '+');
        if (in.frame_bottom && in.frame_left) put(x, y + h - 1, '+');
        if (in.frame_bottom && in.frame_right) put(x + w - 1, y + h - 1, '+');
        if (n.context) {
            if (auto* t = std::get_if<core::TextContext>(&*n.context); t && t->text) {
                int cx = x + in.frame_left + in.pad_left, cy = y + in.frame_top + in.pad_top;
                int width = w - in.frame_left - in.pad_left - in.frame_right - in.pad_right;
                auto lines = wrapped(t->text->text, width);
                for (size_t j = 0; j < lines.size() && static_cast<int>(j) < h; ++j)
                    for (size_t i = 0; i < lines[j].size() && static_cast<int>(i) < width; ++i)
                        put(cx + static_cast<int>(i), cy + static_cast<int>(j), lines[j][i]);
            }
        }
        if (tree.role(index).rows_box)
            clip = {std::max(clip.x0, x), std::max(clip.y0, y), std::min(clip.x1, x + w), std::min(clip.y1, y + h)};
        for (uint32_t c : n.children) draw(c, x0, y0, clip, draw_at);
    }
};

// --- whole trees as pictures ---

struct PictureCase {
    const char* name;
    Node tree;
    int columns;
    std::optional<int> rows;
    const char* picture;
};

void expect_pictures(std::vector<PictureCase> cases) {
    for (PictureCase& c : cases) {
        Laid laid(std::move(c.tree), c.columns, c.rows);
        EXPECT_EQ("\n" + laid.picture(), std::string("\n") + c.picture) << c.name;
    }
}

TEST(TerminalLayout, TextAndBoxesLayOutInWholeCells) {
    expect_pictures({
        {"a line of text", view({text("hello")}), 8, std::nullopt,
         "hello...\n"},
        {"a column of two texts", view({text("ab"), text("cd")}), 4, std::nullopt,
         "ab..\n"
         "cd..\n"},
        {"text wraps to the width", view({text("one two three")}), 8, std::nullopt,
         "one two.\n"
         "three...\n"},
        {"a fixed-width text keeps its last partial cell (20 points: 3 columns)",
         view({std::move(text("abc def")).w(20)}), 6, std::nullopt,
         "abc...\n"
         "def...\n"},
        {"a style width of 20 points is 2 columns (half a cell rounds down)",
         view({std::move(view()).w(20).h(16).bg(BLACK), std::move(view()).w(20.1f).h(16).bg(BLACK)}).edit(
             [](Node& n) { n.style.flex_direction = kiv_layout::FlexDirection::Row; }),
         6, std::nullopt,
         "#####.\n"},
    });
}

TEST(TerminalLayout, DecorationsSmallerThanACellDisappear) {
    expect_pictures({
        {"an image of 48 points square is hidden, one of 49 x 10 is laid out",
         view({image(48, 48), text("a"), image(49, 10).bg(BLACK)}), 8, std::nullopt,
         "a.......\n"
         "######..\n"},
        {"display none takes no room",
         view({std::move(text("gone")).edit([](Node& n) { n.style.display = kiv_layout::Display::None; }),
               text("kept")}),
         4, std::nullopt,
         "kept\n"},
        {"an empty view 8 points tall whose background stands out is a one-row bar",
         view({text("a"), std::move(view()).h(8).bg(BLACK), text("b")}), 3, std::nullopt,
         "a..\n"
         "###\n"
         "b..\n"},
        {"20 points tall it is one row",
         view({text("a"), std::move(view()).h(20).bg(BLACK), text("b")}), 3, std::nullopt,
         "a..\n"
         "###\n"
         "b..\n"},
        {"2 points tall it takes no row",
         view({text("a"), std::move(view()).h(2).bg(BLACK), text("b")}), 3, std::nullopt,
         "a..\n"
         "b..\n"},
    });
}

TEST(TerminalLayout, IconControlsShowTheirLabels) {
    // Five characters of label and no insets: 5 x 1 cells whatever its style says.
    Laid laid(view({std::move(control("Close", {image(16, 16)})).w(40).h(40).edit([](Node& n) {
                  n.name = "button";
              })}),
              10);
    const auto& l = laid.tree.layout(laid.named["button"]);
    EXPECT_EQ(l.size.width, 5 * CW);
    EXPECT_EQ(l.size.height, 1 * CH);
}

TEST(TerminalLayout, FramedBoxesKeepOrDropTheirFrameLines) {
    expect_pictures({
        {"a bordered box of auto height around one row drops its frame lines",
         view({std::move(view({view({text("hi")})})).border(1)}), 6, std::nullopt,
         "hi....\n"},
        {"a framed box (fixed width and 40-point height) keeps them",
         view({std::move(view({view({text("hi")})})).border(1).w(48).h(48)}), 8, std::nullopt,
         "+----+..\n"
         "|hi..|..\n"
         "+----+..\n"},
        {"a box with a surface and 1-point borders of 60 points is 3 rows tall",
         view({std::move(view({text("hi")})).border(1).w(60).h(60).bg(0x3050A0FF)}), 9, std::nullopt,
         "hi.......\n"
         ".........\n"
         ".........\n"},
    });
}

TEST(TerminalLayout, OutOfFlowBadgesOverTextAreHidden) {
    struct Case {
        const char* name;
        float top;
        bool placed;
    };
    for (const Case& c : {Case{"over the text", 0, false}, Case{"one row down", 16, true}}) {
        Laid laid(view({text("inbox messages"),
                        std::move(text("9")).absolute(16, c.top).edit([](Node& n) { n.name = "badge"; })})
                      .h(64),
                  16);
        const auto& l = laid.tree.layout(laid.named["badge"]);
        EXPECT_EQ(l.size.width > 0.0f, c.placed) << c.name;
    }
}

TEST(TerminalLayout, ScrollingViewsReserveABarColumnUnlessAFrameLineServes) {
    Laid laid(view({std::move(scroll({text("a"), text("b"), text("c"), text("d")})).h(32).edit([](Node& n) {
        n.name = "list";
    })}),
              10);
    // Four rows of content in two rows: the text gets one column less than the list.
    uint32_t list = laid.named["list"];
    EXPECT_EQ(laid.tree.layout(list).size.height, 2 * CH);
    uint32_t first = laid.tree.children(list).front();
    EXPECT_EQ(laid.tree.layout(first).size.width, 9 * CW);
}

TEST(TerminalLayout, AFrameLineOfTheParentServesAsTheScrollBar) {
    Node list = std::move(scroll({text("a"), text("b"), text("c"), text("d")})).h(32).edit([](Node& n) {
        n.name = "list";
    });
    Laid laid(view({std::move(view({std::move(list)})).border(1).w(80).h(64)}), 10);
    uint32_t first = laid.tree.children(laid.named["list"]).front();
    EXPECT_EQ(laid.tree.layout(laid.named["list"]).size.width, 8 * CW);
    EXPECT_EQ(laid.tree.layout(first).size.width, 8 * CW) << "no column is kept for a bar";
    EXPECT_EQ("\n" + laid.picture(), "\n"
                                     "+--------+\n"
                                     "|a.......|\n"
                                     "|b.......|\n"
                                     "+--------+\n");
}

TEST(TerminalLayout, OutOfFlowChildrenThatDoNotFitArePlacedOutsideUnlessTheyAreRings) {
    struct Case {
        const char* name;
        Node child;
        bool placed;
    };
    std::vector<Case> cases;
    cases.push_back({"a ring", std::move(view()).w(80).h(80).border(40, 0xFF0000FF), false});
    cases.push_back({"a filled box", std::move(view()).w(80).h(80).bg(0xFF0000FF), true});
    for (Case& c : cases) {
        Node child = std::move(c.child).absolute(40, 0).edit([](Node& n) { n.name = "child"; });
        Laid laid(std::move(view({text("x"), std::move(child)})).h(48), 10);
        const auto& l = laid.tree.layout(laid.named["child"]);
        EXPECT_EQ(l.size.width > 0.0f, c.placed) << c.name;
        if (c.placed) {
            EXPECT_EQ(l.location.x, 5 * CW) << c.name;
        }
    }
}

TEST(TerminalLayout, PinsSplittersAndRelativeOffsetsTakeWholeCells) {
    Node dot = std::move(view()).w(10).h(10).border(5, 0xFF0000FF).bg(0xFF0000FF).edit([](Node& n) { n.name = "dot"; });
    Node splitter = std::move(view()).h(40).edit([](Node& n) {
        n.role.splitter = 1;
        n.style.size.width = Length::points(4);
        n.name = "splitter";
    });
    Node moved = std::move(text("m")).edit([](Node& n) {
        n.style.inset_mut().left = Length::points(16);
        n.style.inset_mut().top = Length::points(16);
        n.name = "moved";
    });
    Laid laid(std::move(view({std::move(dot), text("online"), std::move(splitter), std::move(moved)})).row(), 20);
    const auto& d = laid.tree.layout(laid.named["dot"]);
    EXPECT_EQ(d.size.width, 1 * CW);
    EXPECT_EQ(d.size.height, 1 * CH);
    const auto& s = laid.tree.layout(laid.named["splitter"]);
    EXPECT_EQ(s.size.width, 1 * CW) << "a column splitter is one column";
    const auto& m = laid.tree.layout(laid.named["moved"]);
    EXPECT_EQ(m.location.y, 1 * CH) << "moved one row down by its relative offset";
}

TEST(TerminalLayout, GridContainersShareColumnsByFraction) {
    Node grid = view({text("a"), text("b"), text("c")}).edit([](Node& n) {
        n.style.display = kiv_layout::Display::Grid;
        n.name = "grid";
    });
    Laid laid(std::move(grid), 6);
    // Without a template the grid has one fraction column: every item takes its own row.
    EXPECT_EQ("\n" + laid.picture(), "\n"
                                     "a.....\n"
                                     "b.....\n"
                                     "c.....\n");
}

// --- classification ---

struct HiddenCase {
    const char* name;
    Node node;
    bool hidden;
};

TEST(CellViews, HiddenDropsWhatACellCannotShow) {
    std::vector<HiddenCase> cases;
    cases.push_back({"12-point ring drawn by a 6-point border", std::move(view()).w(12).h(12).border(6), true});
    cases.push_back({"12-point view with a 5-point border is too small", std::move(view()).w(12).h(12).border(5), true});
    cases.push_back({"60-point ring with a 30-point coloured border", std::move(view()).w(60).h(60).border(30, 0xFF0000FF),
                     false});
    cases.push_back({"an image of 48 points", image(48, 48), true});
    cases.push_back({"an image of 49 x 10 points", image(49, 10), false});
    cases.push_back({"a 40-point view whose children are all hidden",
                     std::move(view({image(10, 10)})).w(40).h(40).bg(0xFF0000FF), true});
    cases.push_back({"an icon button without a label", control("", {image(16, 16)}), true});
    cases.push_back({"an icon button with a label", control("Save", {image(16, 16)}), false});
    cases.push_back({"a plain 20-point view", std::move(view()).w(20).h(20), false});
    cases.push_back({"a growing 10-point view", std::move(view()).w(10).h(10).grow(), false});
    for (HiddenCase& c : cases) {
        Laid laid(view({std::move(c.node).edit([](Node& n) { n.name = "n"; })}), 20);
        core::terminal_layout::Cells cells(laid.tree);
        EXPECT_EQ(core::terminal_layout::hidden(cells, laid.named["n"]), c.hidden) << c.name;
    }
}

TEST(CellViews, PinsAreSmallDotsBesideLabels) {
    struct Case {
        const char* name;
        Node row;
        bool pin;
    };
    auto dot = [](uint32_t background, float border) {
        return std::move(view()).w(10).h(10).border(border, background).bg(background).edit([](Node& n) {
            n.name = "dot";
        });
    };
    std::vector<Case> cases;
    cases.push_back({"saturated dot beside a label", std::move(view({dot(0xFF0000FF, 5), text("online")})).row(), true});
    cases.push_back({"saturated dot out of flow",
                     view({std::move(dot(0xFF0000FF, 5)).absolute(0, 0), text("online")}), true});
    cases.push_back({"pale dot before its label", std::move(view({dot(0x606060FF, 5), text("away")})).row(), true});
    cases.push_back({"pale dot after its label", std::move(view({text("away"), dot(0x606060FF, 5)})).row(), false});
    cases.push_back({"a dot in a column", view({dot(0xFF0000FF, 5), text("online")}), false});
    cases.push_back({"background only, no border", std::move(view({dot(0xFF0000FF, 0), text("online")})).row(), false});
    for (Case& c : cases) {
        Laid laid(std::move(c.row), 20);
        core::terminal_layout::Cells cells(laid.tree);
        EXPECT_EQ(core::terminal_layout::pin(cells, laid.named["dot"]), c.pin) << c.name;
    }
}

TEST(CellViews, LabelsHeldCountOnlyAlongARow) {
    auto icon = [] { return control("Go", {image(16, 16)}); };
    Laid column(view({icon(), icon()}), 20);
    core::terminal_layout::Cells in_column(column.tree);
    EXPECT_EQ(core::terminal_layout::labels_held(in_column, column.root), 0);
    Laid row(std::move(view({icon(), icon()})).row(), 20);
    core::terminal_layout::Cells in_row(row.tree);
    EXPECT_EQ(core::terminal_layout::labels_held(in_row, row.root), 2);
}

TEST(CellViews, DisclosureLeadIsReservedOnlyWithoutATriangle) {
    struct Case {
        const char* name;
        std::string label;
        int lead;
    };
    for (const Case& c : {Case{"plain label", "Details", 2}, Case{"label with a triangle", "\u25B8 Details", 0}}) {
        Node t = text(c.label);
        t.role.triangle_lead = c.label.rfind("\u25B8", 0) == 0;
        Node d = control("Details", {std::move(t)}).edit([](Node& n) {
            n.role.disclosure = true;
            n.name = "d";
        });
        Laid laid(view({std::move(d)}), 20);
        core::terminal_layout::Cells cells(laid.tree);
        EXPECT_EQ(core::terminal_layout::disclosure_lead(cells, laid.named["d"]), c.lead) << c.name;
    }
}

TEST(CellViews, KindKeepsTheHeightOfCollapsedPanels) {
    Node panel = std::move(view({text("inside")})).h(0).edit([](Node& n) {
        n.style.overflow.y = kiv_layout::Overflow::Hidden;
        n.name = "panel";
    });
    Laid laid(view({std::move(panel), text("after")}), 10);
    core::terminal_layout::Cells cells(laid.tree);
    EXPECT_TRUE(core::terminal_layout::kind(cells, laid.named["panel"]).keeps_height);
    EXPECT_EQ(laid.tree.layout(laid.named["panel"]).size.height, 0.0f);
}

// --- roles derived from core nodes ---

class GridRoles : public ::testing::Test {
protected:
    testing::CoreHarness h;

    // Roles are derived while cells are laid out.
    GridRoles() { h.core.layout.set_grid(core::CellGrid{CW, CH, WHITE}); }

    const GridRole& role(uint32_t id) { return h.core.layout.role(*h.node(id).layout_node); }
    void mounted(uint32_t id, ops::Tag tag) {
        h.create(id, tag);
        h.insert(1, id);
    }
};

// Only the cell layout reads roles: outside it none is derived, turning it on derives every node's,
// and turning it off drops them.
TEST(GridRolesOutsideCells, AreDerivedOnlyWhileCellsAreLaidOut) {
    testing::CoreHarness h;
    h.create(2, ops::Tag::View);
    h.insert(1, 2);
    h.apply(ops::op::Listen{2, ops::EventKind::Press, true});
    h.commit();
    auto role = [&] { return h.core.layout.role(*h.node(2).layout_node); };
    EXPECT_EQ(role(), GridRole{}) << "no cells, no role";
    h.core.layout.set_grid(core::CellGrid{CW, CH, WHITE});
    h.commit();
    EXPECT_TRUE(role().control);
    EXPECT_TRUE(role().interactive);
    h.core.layout.set_grid(std::nullopt);
    h.commit();
    EXPECT_EQ(role(), GridRole{}) << "dropped with the cells";
}

TEST_F(GridRoles, AccessibilityAndListenersMakeControls) {
    namespace a = ops::accessibility_prop;
    mounted(2, ops::Tag::View);
    h.apply(ops::op::Listen{2, ops::EventKind::Press, true});
    h.prop(2, ops::prop::Accessibility{a::Label{element::SharedString("  OK  ")}});
    h.commit();
    EXPECT_TRUE(role(2).control);
    EXPECT_TRUE(role(2).interactive);
    EXPECT_EQ(role(2).label_len, 2);

    mounted(3, ops::Tag::View);
    h.prop(3, ops::prop::Accessibility{a::Role{ops::AccessibilityRole::Progressbar}});
    h.commit();
    EXPECT_TRUE(role(3).meter);
    EXPECT_FALSE(role(3).control) << "a progress bar is no control unless it is pressable";

    mounted(4, ops::Tag::View);
    h.apply(ops::op::Listen{4, ops::EventKind::PanStart, true});
    h.commit();
    EXPECT_TRUE(role(4).interactive);
    EXPECT_FALSE(role(4).control);
}

TEST_F(GridRoles, TextDecidesGlyphsWordsAndTriangles) {
    struct Case {
        const char* text;
        bool glyphs, words, triangle;
    };
    const Case cases[] = {
        {" \n \n", false, false, false},
        {"...!", true, false, false},
        {"\u25BE Section", true, true, true},
        {"   \u25B8 More", true, true, true},
        {"a\u25B8", true, true, false},
        {"\u00E9t\u00E9", true, true, false},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        h.create_text(id + 1, c.text);
        h.create(id, ops::Tag::Text);
        h.insert(id, id + 1);
        h.insert(1, id);
        h.commit();
        EXPECT_EQ(role(id).has_glyphs, c.glyphs) << c.text;
        EXPECT_EQ(role(id).has_words, c.words) << c.text;
        EXPECT_EQ(role(id).triangle_lead, c.triangle) << c.text;
        EXPECT_TRUE(role(id).text_bearing);
        id += 2;
    }
}

TEST_F(GridRoles, BorderColourComesFromTheFirstBorderedSideFromTheTop) {
    mounted(2, ops::Tag::View);
    style::Style s = testing::CoreHarness::sized(40, 40);
    s.view.borders.widths = {0, 2, 0, 2};  // top, right, bottom, left
    s.view.borders.colors = {style::Color(0x111111FF), style::Color(0x222222FF), style::Color(0x333333FF),
                             style::Color(0x444444FF)};
    s.view.background_color = style::Color(0x00FF00FF);
    h.style(2, s);
    EXPECT_EQ(role(2).border_color, 0x222222FFu);
    EXPECT_EQ(role(2).border_width, 2.0f);
    EXPECT_EQ(role(2).background, 0x00FF00FFu);

    s.view.borders.widths = {0, 0, 0, 0};
    h.style(2, s);
    EXPECT_EQ(role(2).border_color, 0u);
}

TEST_F(GridRoles, AChangedRoleInCellModeClearsTheNodeCacheAndAsksForLayout) {
    mounted(2, ops::Tag::View);
    h.commit();
    h.core.layout.set_grid(core::CellGrid{CW, CH, WHITE});
    h.commit();
    uint32_t ln = *h.node(2).layout_node;
    EXPECT_FALSE(h.core.layout.dirty(ln)) << "laid out";
    h.core.layout_dirty = false;
    h.apply(ops::op::Listen{2, ops::EventKind::Press, true});
    h.core.flush();
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_TRUE(h.core.layout.dirty(ln));
}

}  // namespace
}  // namespace kiv_core
