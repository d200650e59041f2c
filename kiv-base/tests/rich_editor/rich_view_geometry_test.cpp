// The rich-text view's geometry from recorded layout facts: positions and offsets through runs
// (zero-width insertions on either side, an atom shown as several characters), soft-wrapped lines,
// empty blocks, frames nested under content offsets, hits between stacked blocks and beside lines,
// range rectangles at line ends and over empty blocks, inline attachments and visual line edges.
// Widths are measured as 10 points per character, so positions read straight off the numbers.

#include "kiv-base/rich_editor/view/geometry.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace geo = kiv_base::rich_editor::view::geometry;

float geometry_test_measure(std::string_view, std::string_view text) {
    float n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n += 10;
    return n;
}

geo::Line geometry_test_line(std::string text, float y, float height = 20) {
    geo::Line line;
    line.width = geometry_test_measure("", text);
    line.text = std::move(text);
    line.y = y;
    line.height = height;
    line.ascent = 12;
    line.descent = 4;
    return line;
}

// A text block at `pos` whose text element sits at the top-left of its own frame at (x, y).
void geometry_test_block(geo::Geometry& g, uint64_t key, size_t pos, std::vector<geo::Line> lines, float x, float y,
                         std::vector<geo::Run> runs = {}) {
    geo::TextGeo t;
    t.pos = pos;
    t.lines = geo::lines_from_texts(std::move(lines));
    uint32_t len = t.lines.empty() ? 0 : t.lines.back().end;
    t.runs = runs.empty() ? std::vector<geo::Run>{geo::Run{0, len, 0, len, 0}} : std::move(runs);
    t.size = 0;
    for (const auto& r : t.runs) t.size = std::max(t.size, r.doc_start + r.doc_len);
    t.text_len = len;
    float h = t.lines.empty() ? 18 : t.lines.back().y + t.lines.back().height;
    t.bounds = geo::Rect{0, 0, 200, h};
    g.texts[key] = std::move(t);
    g.frames[key] = geo::Frame{0, geo::Rect{x, y, 200, h}};
}

geo::Geometry geometry_test_wrapped() {
    geo::Geometry g;
    g.measurer = geometry_test_measure;
    // "hello world" wrapped after the space, then a paragraph below.
    geometry_test_block(g, 1, 1, {geometry_test_line("hello ", 0), geometry_test_line("world", 20)}, 0, 0);
    geometry_test_block(g, 2, 14, {geometry_test_line("next", 0)}, 0, 40);
    return g;
}

std::string geometry_test_rect(const std::optional<geo::Rect>& r) {
    if (!r) return "none";
    return std::to_string(int(r->x)) + "," + std::to_string(int(r->y)) + " " + std::to_string(int(r->width)) + "x" +
           std::to_string(int(r->height));
}

std::string geometry_test_hit(const std::optional<geo::Hit>& h) {
    if (!h) return "none";
    return std::string(h->kind == geo::Hit::Kind::Node ? "N" : "T") + std::to_string(h->pos) + (h->forward ? "" : "<");
}

}  // namespace

TEST(RichViewGeometry, CaretRectanglesFollowRunsAndWraps) {
    geo::Geometry g = geometry_test_wrapped();
    struct Row {
        size_t pos;
        bool forward;
        const char* want;
    } rows[] = {
        {1, true, "0,0 0x20"},
        {3, true, "20,0 0x20"},
        {7, true, "0,20 0x20"},   // the wrap: forward goes to the next line's start
        {7, false, "60,0 0x20"},  // backward stays at the first line's end
        {12, true, "50,20 0x20"},
        {15, true, "10,40 0x20"},
        {30, true, "none"},
    };
    for (const Row& row : rows) EXPECT_EQ(geometry_test_rect(g.caret_rect(row.pos, row.forward)), row.want) << row.pos;

    // An empty paragraph: the placeholder run, no lines yet.
    geo::Geometry empty;
    empty.measurer = geometry_test_measure;
    geometry_test_block(empty, 5, 1, {}, 10, 10, {geo::Run{0, 0, 0, 1, -1}});
    EXPECT_EQ(geometry_test_rect(empty.caret_rect(1, true)), "10,10 0x18");
    EXPECT_EQ(geometry_test_hit(empty.hit_in({300, 300}, std::nullopt)), "T1");
    empty.texts[5].bounds.height = std::nanf("");
    EXPECT_EQ(geometry_test_rect(empty.caret_rect(1, true)), "10,10 0x1");
}

TEST(RichViewGeometry, ZeroWidthRunsAndAtomsMapToTheirSide) {
    geo::TextGeo t;
    // "ab", a widget "[w]" at relative position 2, "cd", an atom at 4 shown as three characters.
    t.runs = {{0, 2, 0, 2, 0}, {2, 0, 2, 3, -1}, {2, 2, 5, 2, 0}, {4, 1, 7, 3, 0}};
    t.size = 5;
    struct Row {
        int32_t side;
        size_t rel;
        uint32_t offset;
    } rows[] = {{-1, 2, 5}, {1, 2, 2}, {-1, 0, 0}, {-1, 3, 6}, {-1, 4, 7}, {-1, 5, 10}};
    for (const Row& row : rows) {
        t.runs[1].side = row.side;
        EXPECT_EQ(geo::text_offset(t, row.rel), row.offset) << row.side << " " << row.rel;
    }
    // Back from offsets: inside the widget to its position; an atom snaps to its nearer side.
    EXPECT_EQ(geo::offset_position(t, 3), 2u);
    EXPECT_EQ(geo::offset_position(t, 7), 4u);
    EXPECT_EQ(geo::offset_position(t, 8), 4u);
    EXPECT_EQ(geo::offset_position(t, 9), 5u);
    EXPECT_EQ(geo::offset_position(t, 10), 5u);
}

TEST(RichViewGeometry, FramesNestUnderContentOffsets) {
    geo::Geometry g;
    g.frames[1] = geo::Frame{0, geo::Rect{5, 10, 100, 100}};
    g.content_offsets[1] = geo::Point{20, 0};  // a list item's marker column
    g.frames[2] = geo::Frame{1, geo::Rect{0, 30, 80, 20}};
    g.frames[3] = geo::Frame{std::nullopt, geo::Rect{7, 7, 1, 1}};  // a node view's slot
    g.frames[4] = geo::Frame{3, geo::Rect{1, 1, 1, 1}};
    g.frames[5] = geo::Frame{99, geo::Rect{1, 1, 1, 1}};  // a parent not laid out
    EXPECT_EQ(g.origin(2), (std::optional<geo::Point>(geo::Point{25, 40})));
    EXPECT_EQ(g.origin(4), (std::optional<geo::Point>(geo::Point{8, 8})));
    EXPECT_EQ(g.origin(0), (std::optional<geo::Point>(geo::Point{0, 0})));
    EXPECT_FALSE(g.origin(5));
    // A chain longer than 256 parents answers none.
    for (uint64_t k = 100; k < 400; ++k) g.frames[k] = geo::Frame{k + 1, geo::Rect{1, 0, 1, 1}};
    g.frames[400] = geo::Frame{0, geo::Rect{}};
    EXPECT_FALSE(g.origin(100));
    EXPECT_EQ(g.origin(300), (std::optional<geo::Point>(geo::Point{100, 0})));
}

TEST(RichViewGeometry, HitsPickTheNearestBlockAndLine) {
    geo::Geometry g = geometry_test_wrapped();
    g.frames[9] = geo::Frame{0, geo::Rect{0, 70, 50, 30}};
    g.atoms[9] = 19;
    struct Row {
        float x, y;
        const char* want;
    } rows[] = {
        {-5, 5, "T1"},     // left of the line: its start
        {500, 5, "T7<"},   // right of a wrapped line: its end, leaning back
        {500, 25, "T12"},  // right of the block's last line: its end
        {24, 5, "T3"},     // nearer the boundary after "he"
        {26, 5, "T4"},
        {10, 40, "T15"},   // exactly on the boundary between two blocks: the lower one
        {10, 39.9f, "T8"},
        {10, 200, "T15"},  // below everything: the nearest block's last line
        {10, 80, "N19"},   // an atom block is hit whole
    };
    for (const Row& row : rows) EXPECT_EQ(geometry_test_hit(g.hit_in({row.x, row.y}, std::nullopt)), row.want) << row.x << "," << row.y;
    // A range keeps the hit among the blocks inside it.
    EXPECT_EQ(geometry_test_hit(g.hit_in({10, 45}, std::pair<size_t, size_t>{0, 13})), "T8");
}

TEST(RichViewGeometry, RangeRectanglesMarkLineBreaksAndEmptyBlocks) {
    geo::Geometry g = geometry_test_wrapped();
    geometry_test_block(g, 3, 20, {}, 0, 70, {geo::Run{0, 0, 0, 1, -1}});
    auto rects = [&](size_t a, size_t b) {
        std::string out;
        for (const geo::Rect& r : g.range_rects(a, b)) out += geometry_test_rect(r) + ";";
        return out;
    };
    EXPECT_EQ(rects(2, 4), "10,0 20x20;");
    // Ending at the wrap inside the block: the first line, not extended.
    EXPECT_EQ(rects(2, 7), "10,0 50x20;");
    // Going on into the next line: the break is marked 4 points past the line.
    EXPECT_EQ(rects(2, 9), "10,0 54x20;0,20 20x20;");
    // To the end of the block and on into the next: its last line is extended too.
    EXPECT_EQ(rects(8, 15), "10,20 44x20;0,40 10x20;");
    // An empty block wholly inside the range is 4 points wide.
    EXPECT_EQ(rects(14, 22), "0,40 44x20;0,70 4x18;");
    EXPECT_EQ(rects(30, 40), "");
}

TEST(RichViewGeometry, AttachmentsTakeTheirOwnWidth) {
    geo::Geometry g;
    g.measurer = geometry_test_measure;
    // "a", an inline image of width 50, "bc": the line is 90 points wide, the text shares 40.
    geo::Line line = geometry_test_line("a\uFFFCbc", 0);
    line.width = 90;
    geometry_test_block(g, 1, 1, {line}, 0, 0);
    g.texts[1].attachments[1] = 50;
    const geo::TextGeo& t = g.texts[1];
    EXPECT_EQ(g.line_attachments(t, t.lines[0]), (std::vector<std::pair<uint32_t, float>>{{1, 50}}));
    EXPECT_FLOAT_EQ(g.x_in_line(t, t.lines[0], 1), 40.0f / 3);
    EXPECT_FLOAT_EQ(g.x_in_line(t, t.lines[0], 2), 50 + 40.0f / 3);
    EXPECT_FLOAT_EQ(g.x_in_line(t, t.lines[0], 3), 50 + 80.0f / 3);
    EXPECT_FLOAT_EQ(g.x_in_line(t, t.lines[0], 4), 90);
}

TEST(RichViewGeometry, LineEdgesSkipTheSpaceAWrapBrokeAt) {
    geo::Geometry g = geometry_test_wrapped();
    EXPECT_EQ(g.line_edge(3, true, true), std::optional<size_t>(6));   // before "hello "'s space
    EXPECT_EQ(g.line_edge(3, true, false), std::optional<size_t>(1));
    EXPECT_EQ(g.line_edge(9, true, true), std::optional<size_t>(12));  // the last line's end
    EXPECT_EQ(g.line_edge(9, true, false), std::optional<size_t>(7));
    EXPECT_EQ(g.line_edge(7, false, false), std::optional<size_t>(1));  // at the wrap, leaning back
    EXPECT_FALSE(g.line_edge(40, true, true));
}

TEST(RichViewGeometry, PlainRunsCountEveryPosition) {
    RichDoc d = doc({p({"ab", img("x.png"), "\U0001F600"}), p({})});
    auto [runs, len] = geo::plain_runs(d.node.child(0));
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(runs, (std::vector<geo::Run>{{0, 5, 0, 5, 0}}));
    auto [empty_runs, empty_len] = geo::plain_runs(d.node.child(1));
    EXPECT_EQ(empty_runs, (std::vector<geo::Run>{{0, 0, 0, 1, -1}}));
    EXPECT_EQ(empty_len, 1u);
}

}  // namespace rich_model_test
