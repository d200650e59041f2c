// Layout computation around the engine: the dispatcher, the flex growth adjustment, capped
// measurement, pixel snapping and the cheap text estimates and utilities.
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/style/style.h"

#include "kiv-layout/compute/compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

using core::LayoutTree;
using kiv_layout::AvailableSpace;
using kiv_layout::LayoutInput;
using kiv_layout::Length;
using kiv_layout::Style;

// A leaf that measures like a line of text 60 points long, 10 points a line, wrapping to its room.
core::FunctionLeaves wrapping_text() {
    return core::FunctionLeaves([](uint32_t, const LayoutInput& input, core::LeafContext*, const Style& style) {
        return kiv_layout::compute_leaf_layout(
            style, input, [](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<AvailableSpace> room) {
                float width = known.width ? *known.width
                              : room.width.kind == kiv_layout::AvailableKind::MinContent ? 20.0f
                              : room.width.is_definite() ? std::min(60.0f, room.width.value)
                                                         : 60.0f;
                float lines = std::ceil(60.0f / std::max(width, 20.0f));
                return kiv_layout::Size<float>{width, known.height.value_or(lines * 10.0f)};
            });
    });
}

LayoutInput perform(float width) {
    LayoutInput in;
    in.available_space = {AvailableSpace::definite(width), AvailableSpace::max_content()};
    return in;
}

// The input of a performed layout is recorded; the whole result only for a box sized on both axes
// (only such a box can be laid out again on its own and compared with what it gave before).
TEST(LayoutDispatch, PerformedLayoutsAreRecordedAndHiddenOnesForgotten) {
    struct Case {
        const char* name;
        std::optional<float> width, height;
        bool whole;
    };
    const Case cases[] = {
        {"unsized", std::nullopt, std::nullopt, false},
        {"sized on one axis", 80.0f, std::nullopt, false},
        {"sized on both axes", 80.0f, 30.0f, true},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        auto leaves = wrapping_text();
        Style style = style::unstyled_layout();
        if (c.width) style.size.width = Length::points(*c.width);
        if (c.height) style.size.height = Length::points(*c.height);
        uint32_t leaf = tree.insert(style, std::nullopt);
        core::View view(tree, leaves);

        LayoutInput size = perform(100);
        size.run_mode = kiv_layout::RunMode::ComputeSize;
        view.compute_child_layout(leaf, size);
        EXPECT_FALSE(tree.get(leaf).last) << c.name << ": a measurement is not a layout";
        auto out = view.compute_child_layout(leaf, perform(100));
        ASSERT_TRUE(tree.get(leaf).last) << c.name;
        EXPECT_EQ(tree.get(leaf).last.input(), perform(100)) << c.name;
        EXPECT_EQ(tree.get(leaf).last.whole(), c.whole) << c.name;
        if (c.whole) {
            EXPECT_EQ(tree.get(leaf).last.get(), (core::Measurement{perform(100), out})) << c.name;
        }
        EXPECT_FALSE(tree.dirty(leaf)) << c.name;

        LayoutInput hidden = perform(100);
        hidden.run_mode = kiv_layout::RunMode::PerformHiddenLayout;
        view.compute_child_layout(leaf, hidden);
        EXPECT_FALSE(tree.get(leaf).last) << c.name;
        EXPECT_FALSE(tree.get(leaf).last.whole()) << c.name;
    }
}

// A leaf's measurements are held once, in its memo, and still answer a repeated question without
// measuring again; a memo that stops recording after too many inputs hands them to the cache first.
TEST(LayoutDispatch, RepeatedMeasurementsOfALeafAreAnsweredWithoutMeasuringAgain) {
    struct Case {
        size_t widths;
        // The leaf's measurements carry margins, which answers must keep.
        bool margins;
        const char* what;
    };
    const Case cases[] = {
        {1, false, "kept in the memo"},
        {3, false, "several kept in the memo"},
        {LayoutTree::MEMO_LIMIT + 1, false, "handed to the cache when the memo stops recording"},
        {3, true, "with margins"},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        size_t calls = 0;
        auto text = wrapping_text();
        core::FunctionLeaves leaves(
            [&](uint32_t i, const LayoutInput& in, core::LeafContext* context, const Style& s) {
                ++calls;
                kiv_layout::LayoutOutput out = text.measure(i, in, context, s);
                if (c.margins) out.top_margin = {4.0f, -1.0f};
                return out;
            });
        uint32_t leaf = tree.insert(style::unstyled_layout(), std::nullopt);
        core::View view(tree, leaves);
        auto size = [](size_t i) {
            LayoutInput in = perform(10.0f + 5.0f * static_cast<float>(i));
            in.run_mode = kiv_layout::RunMode::ComputeSize;
            return in;
        };
        std::vector<kiv_layout::LayoutOutput> first;
        for (size_t i = 0; i < c.widths; ++i) first.push_back(view.compute_child_layout(leaf, size(i)));
        ASSERT_EQ(calls, c.widths) << c.what;
        EXPECT_FALSE(tree.dirty(leaf)) << c.what;
        if (c.margins) {
            EXPECT_EQ(first.front().top_margin.positive, 4.0f) << "the margins are kept";
        }
        // The cache keeps as many measurements as it has slots: the latest of them answer.
        const size_t kept = std::min<size_t>(c.widths, kiv_layout::Cache::MEASURE_SLOTS);
        for (size_t i = c.widths - kept; i < c.widths; ++i)
            EXPECT_EQ(view.compute_child_layout(leaf, size(i)), first[i]) << c.what << ", width " << i;
        EXPECT_EQ(calls, c.widths) << c.what;

        tree.clear_cache(leaf);
        EXPECT_TRUE(tree.dirty(leaf)) << c.what;
        EXPECT_EQ(view.compute_child_layout(leaf, size(c.widths - 1)), first.back()) << c.what;
        EXPECT_EQ(calls, c.widths + 1) << c.what << ": a cleared leaf is measured again";
    }
}

TEST(LayoutDispatch, CellModeHidesSmallPicturesAndHiddenNodes) {
    struct Case {
        float width, height;
        bool graphic;
        bool hidden;
    };
    const Case cases[] = {
        {48, 48, true, true},
        {48, 49, true, false},
        {20, 20, false, false},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        core::FunctionLeaves leaves;
        Style s = style::unstyled_layout();
        s.size = {Length::points(c.width), Length::points(c.height)};
        uint32_t leaf = tree.insert(s, std::nullopt);
        tree.set_role(leaf, core::GridRole{.graphic = c.graphic});
        tree.set_grid(core::CellGrid{8, 16, 0});
        core::View view(tree, leaves);
        auto out = view.compute_child_layout(leaf, perform(400));
        EXPECT_EQ(out.size.width == 0.0f, c.hidden) << c.width << "x" << c.height;
    }
    LayoutTree tree;
    core::FunctionLeaves leaves;
    Style none = style::unstyled_layout();
    none.display = kiv_layout::Display::None;
    none.size = {Length::points(10), Length::points(10)};
    uint32_t n = tree.insert(none, std::nullopt);
    tree.set_grid(core::CellGrid{8, 16, 0});
    core::View view(tree, leaves);
    EXPECT_EQ(view.compute_child_layout(n, perform(400)).size, (kiv_layout::Size<float>{0, 0}));
}

// The dispatcher leaves the definite room along a non-wrapping flex column's height out of a size
// question, so that a row's questions to its columns before and after it knows its height meet in
// their caches. The answer must be the one the core's flex layout gives for the room as asked: each
// container is sized through the dispatcher and directly, in rooms of several heights, around leaves
// whose size follows the room they are given along both axes.
TEST(LayoutDispatch, ASizeQuestionAnswersAsTheFlexLayoutDoesInEveryRoom) {
    auto container = [](kiv_layout::FlexDirection d) {
        Style s = style::unstyled_layout();
        s.flex_direction = d;
        return s;
    };
    using kiv_layout::FlexDirection;
    Style padded = container(FlexDirection::Column);
    padded.padding = {Length::points(3), Length::points(5), Length::points(7), Length::points(9)};
    padded.max_size_mut().height = Length::points(45);
    Style wrapping = container(FlexDirection::Column);
    wrapping.flex_wrap = kiv_layout::FlexWrap::Wrap;
    Style plain_child = style::unstyled_layout();
    Style growing_child = plain_child;
    growing_child.flex_grow = 1;
    Style percent_child = plain_child;
    percent_child.size.height = Length::percent(0.5f);
    struct Case {
        const char* name;
        Style style;
        Style child;
    };
    const Case cases[] = {
        {"column", container(FlexDirection::Column), plain_child},
        {"reversed column", container(FlexDirection::ColumnReverse), plain_child},
        {"padded column with a maximum height", padded, plain_child},
        {"column of growing items", container(FlexDirection::Column), growing_child},
        {"column of items sized in percent", container(FlexDirection::Column), percent_child},
        {"wrapping column", wrapping, plain_child},
        {"row", container(FlexDirection::Row), plain_child},
        {"row of growing items", container(FlexDirection::Row), growing_child},
    };
    // Content 60 wide at most and as tall as the room allows up to 24.
    core::FunctionLeaves leaves([](uint32_t, const LayoutInput& input, core::LeafContext*, const Style& style) {
        return kiv_layout::compute_leaf_layout(
            style, input, [](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<AvailableSpace> room) {
                float width = known.width ? *known.width : std::min(60.0f, room.width.value_or(60.0f));
                float height = known.height ? *known.height : std::min(24.0f, room.height.value_or(24.0f));
                return kiv_layout::Size<float>{width, height};
            });
    });
    for (const Case& c : cases) {
        for (float height : {10.0f, 40.0f, 400.0f}) {
            for (AvailableSpace width :
                 {AvailableSpace::definite(100), AvailableSpace::max_content(), AvailableSpace::min_content()}) {
                LayoutTree tree;
                std::vector<uint32_t> children;
                for (int i = 0; i < 3; ++i) children.push_back(tree.insert(c.child, std::nullopt));
                uint32_t node = tree.insert(c.style, std::nullopt, children);
                LayoutInput in;
                in.run_mode = kiv_layout::RunMode::ComputeSize;
                in.parent_size = {200.0f, 300.0f};
                in.available_space = {width, AvailableSpace::definite(height)};
                core::View view(tree, leaves);
                auto direct = core::compute_flex_layout(view, node, in);
                for (uint32_t n : children) tree.clear_cache(n);
                tree.clear_cache(node);
                auto dispatched = view.compute_child_layout(node, in);
                EXPECT_EQ(dispatched.size, direct.size) << c.name << " in a room " << height << " high";
                EXPECT_EQ(dispatched.first_baselines, direct.first_baselines) << c.name << ", " << height;
                // Asked again in another room, the column answers as the flex layout does there.
                LayoutInput taller = in;
                taller.available_space.height = AvailableSpace::definite(height * 2);
                auto again = view.compute_child_layout(node, taller);
                for (uint32_t n : children) tree.clear_cache(n);
                tree.clear_cache(node);
                EXPECT_EQ(again.size, core::compute_flex_layout(view, node, taller).size)
                    << c.name << " asked again in a room " << height * 2 << " high";
            }
        }
    }
}

// A non-wrapping row whose child grows, laid out with the given main size known or not.
struct GrowingRow {
    LayoutTree tree;
    core::FunctionLeaves leaves;
    uint32_t row, child;

    explicit GrowingRow(kiv_layout::FlexWrap wrap = kiv_layout::FlexWrap::NoWrap) {
        Style item = style::unstyled_layout();
        item.flex_grow = 1;
        item.size.width = Length::points(50);
        item.size.height = Length::points(10);
        child = tree.insert(item, std::nullopt);
        Style r = style::unstyled_layout();
        r.flex_direction = kiv_layout::FlexDirection::Row;
        r.flex_wrap = wrap;
        row = tree.insert(r, std::nullopt, {child});
    }
};

TEST(LayoutFlexGrowth, ANonWrappingRowTakesWhatItsContentNeedsWithinTheRoom) {
    GrowingRow g;
    core::View view(g.tree, g.leaves);
    // The engine alone: the growing child takes whatever room the row is given.
    LayoutInput in = perform(300);
    auto plain = kiv_layout::compute_flexbox_layout(view, g.row, in);
    auto adjusted = core::compute_flex_layout(view, g.row, in);
    EXPECT_EQ(adjusted.size.width, std::max(plain.size.width, 50.0f));
    EXPECT_LE(adjusted.size.width, 300.0f);
}

TEST(LayoutFlexGrowth, WrappingOrSizedContainersAreLaidOutUnchanged) {
    for (bool wrap : {true, false}) {
        GrowingRow g(wrap ? kiv_layout::FlexWrap::Wrap : kiv_layout::FlexWrap::NoWrap);
        core::View view(g.tree, g.leaves);
        LayoutInput in = perform(300);
        if (!wrap) in.known_dimensions.width = 120.0f;
        auto plain = kiv_layout::compute_flexbox_layout(view, g.row, in);
        EXPECT_EQ(core::compute_flex_layout(view, g.row, in), plain);
    }
}

TEST(LayoutExtentCapped, MeasuresUnderACapAndLeavesTheNodeAsItWas) {
    LayoutTree tree;
    auto leaves = wrapping_text();
    uint32_t leaf = tree.insert(style::unstyled_layout(), std::nullopt);
    uint32_t root = tree.insert(style::unstyled_layout(), std::nullopt, {leaf});
    EXPECT_FALSE(tree.extent_capped(leaf, false, leaves, 30)) << "never laid out";
    ASSERT_TRUE(tree.compute(root, {AvailableSpace::definite(400), AvailableSpace::definite(300)}, leaves));
    Style style = tree.style(leaf);
    auto memo = tree.get(leaf).measured;
    ASSERT_TRUE(tree.get(leaf).last);
    // An unsized leaf keeps the input of its last layout: what capped measurement starts from.
    ASSERT_FALSE(tree.get(leaf).last.whole());
    const LayoutInput last = tree.get(leaf).last.input();

    EXPECT_EQ(tree.extent_capped(leaf, false, leaves, 30), 30.0f);
    EXPECT_EQ(tree.extent_capped(leaf, false, leaves, 100), 60.0f);
    EXPECT_EQ(tree.style(leaf), style);
    EXPECT_EQ(tree.get(leaf).measured, memo);
    ASSERT_TRUE(tree.get(leaf).last);
    EXPECT_EQ(tree.get(leaf).last.input(), last);
    EXPECT_FALSE(tree.get(leaf).last.whole());
    EXPECT_FALSE(tree.dirty(leaf)) << "the cache is the one it had";
}

TEST(LayoutRounded, EdgesSnapToDevicePixels) {
    struct Case {
        float parent, location, size, scale;
        float out_location, out_size;
    };
    const Case cases[] = {
        {0, 10.3f, 20.2f, 2, 10.5f, 20.0f},  // edges at device pixels 21 and 61
        {0, 10.496f, 1, 1, 11, 1},           // 10.496 becomes 10.5 first, then rounds up
        {0, 10.49f, 1, 1, 10, 1},
        {0.4f, 0.4f, 10, 1, 1, 10},          // absolute 0.8 → 1 under a parent at 0.4 → 0
        {0, 0.25f, 0.5f, 1, 0, 1},           // a box may grow by a pixel: edges at 0 and 1
    };
    for (const Case& c : cases) {
        kiv_layout::Layout l;
        l.location = {c.location, c.location};
        l.size = {c.size, c.size};
        kiv_layout::Layout r = core::rounded(l, c.parent, c.parent, c.scale, c.scale);
        EXPECT_FLOAT_EQ(r.location.x, c.out_location) << c.location;
        EXPECT_FLOAT_EQ(r.size.width, c.out_size) << c.location;
        EXPECT_FLOAT_EQ(r.location.y, c.out_location);
        EXPECT_FLOAT_EQ(r.size.height, c.out_size);
    }
}

TEST(LayoutRounded, BordersPaddingsAndExtentsSnapAtTheirAbsoluteEdges) {
    kiv_layout::Layout l;
    l.order = 3;
    l.location = {0.3f, 0};
    l.size = {10, 10};
    l.border = {1.4f, 1.4f, 0, 0};
    l.padding = {1.4f, 0, 0, 0};
    l.margin = {0.3f, 0, 0, 0};
    l.content_extents = {0, 12.3f, 0, 10};
    l.scrollbar_size = {2.6f, 0};
    kiv_layout::Layout r = core::rounded(l, 0, 0, 1, 1);
    EXPECT_EQ(r.order, 3u);
    EXPECT_FLOAT_EQ(r.location.x, 0);
    EXPECT_FLOAT_EQ(r.size.width, 10);
    EXPECT_FLOAT_EQ(r.border.left, 2);   // 0.3 + 1.4 = 1.7 → 2
    EXPECT_FLOAT_EQ(r.border.right, 1);  // 10.3 → 10, 8.9 → 9
    EXPECT_FLOAT_EQ(r.padding.left, 1);  // 3.1 → 3, minus 2
    EXPECT_FLOAT_EQ(r.content_extents.right, 13);  // 12.6 → 13
    EXPECT_FLOAT_EQ(r.scrollbar_size.width, 3);
    EXPECT_FLOAT_EQ(r.margin.left, 0.3f) << "margins are copied";
    EXPECT_EQ(core::snap_px(10.496f, 1), 11.0f);
}

text::AttributedText plain(std::string s) {
    text::AttributedText t;
    t.text = std::move(s);
    return t;
}

text::AttributedText sized_text(std::string s, float font, float line_height = 0, float factor = 0) {
    text::AttributedText t = plain(s);
    text::TextSpan span;
    span.style.font_size = font;
    span.style.line_height = line_height;
    span.style.line_height_factor = factor;
    span.end = static_cast<uint32_t>(s.size());
    t.spans.push_back(span);
    return t;
}

TEST(LayoutEstimates, LinesCountHalfAnEmPerLetterAndAWholeEmForWideCharacters) {
    EXPECT_FLOAT_EQ(core::estimate_line(plain(""), "abc"), 3 * 0.55f * 14);
    EXPECT_FLOAT_EQ(core::estimate_line(plain(""), "\u4e2d"), 14);
    EXPECT_FLOAT_EQ(core::estimate_line(plain(""), ""), 0);
    EXPECT_FLOAT_EQ(core::estimate_line(sized_text("a", 0.5f), "ab"), 2 * 0.55f) << "font sizes count from 1";
}

TEST(LayoutEstimates, TextsWrapByEstimatedWidth) {
    struct Case {
        const char* name;
        text::AttributedText text;
        bool wrap;
        float max_width;
        core::Estimate size;
    };
    auto limited = sized_text("aaaaaaaaaa", 10);
    limited.number_of_lines = 2;
    auto no_wrap = sized_text("aaaaaaaaaa", 10);
    no_wrap.no_wrap = true;
    const Case cases[] = {
        {"a line and a feed, without runs", plain("a\n"), true, 100, {8, 0}},
        {"ten letters at 10 wrap to 20", sized_text("aaaaaaaaaa", 10), true, 20, {20, 36}},
        {"line limit", limited, true, 20, {20, 24}},
        {"no-wrap flag", no_wrap, true, 20, {20, 12}},
        {"no wrap asked", sized_text("aaaaaaaaaa", 10), false, 20, {55, 12}},
        {"explicit line height", sized_text("a\nb\nc", 10, 15), true, 100, {6, 45}},
        {"line-height factor", sized_text("a", 10, 0, 2), true, 100, {6, 20}},
        {"no room", sized_text("aaa", 10), true, 0, {0, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::estimate_text(c.text, c.wrap, c.max_width), c.size);
    }
}

TEST(LayoutBrokenRuns, LongUnbreakableRunsGetLineFeeds) {
    std::string letters(3000, 'a');
    std::string broken = core::broken_runs(letters);
    ASSERT_EQ(broken.size(), 3002u);
    EXPECT_EQ(broken[1024], '\n');
    EXPECT_EQ(broken[2049], '\n');
    EXPECT_EQ(broken.find('\n', 2050), std::string::npos);

    std::string spaced;
    for (int i = 0; i < 30; ++i) spaced += std::string(99, 'b') + " ";
    EXPECT_EQ(core::broken_runs(spaced), spaced);
    EXPECT_EQ(core::broken_runs(std::string(1025, 'c')), std::string(1025, 'c'))
        << "the 1025th character ends the run: nothing follows it";
    std::string wide;
    for (int i = 0; i < 1100; ++i) wide += "\u00e9";
    std::string wide_broken = core::broken_runs(wide);
    EXPECT_EQ(wide_broken.size(), wide.size() + 1) << "characters, not bytes, are counted";
    EXPECT_EQ(wide_broken[2048], '\n');
}

TEST(LayoutLinesStartLeft, AlignmentDirectionAndRightToLeftScripts) {
    struct Case {
        const char* name;
        std::string text;
        text::TextAlignment align;
        std::optional<bool> rtl;
        bool left;
    };
    const Case cases[] = {
        {"empty automatic", "", text::TextAlignment::Auto, std::nullopt, true},
        {"latin automatic", "abc", text::TextAlignment::Auto, std::nullopt, true},
        {"centred", "abc", text::TextAlignment::Center, std::nullopt, false},
        {"right", "abc", text::TextAlignment::Right, std::nullopt, false},
        {"justified", "abc", text::TextAlignment::Justify, std::nullopt, false},
        {"automatic in right-to-left", "abc", text::TextAlignment::Auto, true, false},
        {"left in right-to-left", "abc", text::TextAlignment::Left, true, true},
        {"left-aligned Hebrew", "\u05e9\u05dc\u05d5\u05dd", text::TextAlignment::Left, std::nullopt, false},
        {"Arabic presentation form", "a\ufe70", text::TextAlignment::Auto, std::nullopt, false},
    };
    for (const Case& c : cases) {
        text::AttributedText t = plain(c.text);
        t.align = c.align;
        t.writing_direction = c.rtl;
        EXPECT_EQ(core::lines_start_left(t), c.left) << c.name;
    }
}

}  // namespace
}  // namespace kiv_core

namespace kiv_core {
namespace {

// A flex column asked its height at a known width by a row that lays it out at that width and the
// height found performs that layout while it sizes its items (see the layout engine). Through the
// core's dispatcher too, every box comes out as a pass from cleared caches lays it out, whether the
// row's layout request then matches what was performed or not.
TEST(LayoutDispatch, LayoutsPerformedWhileSizingMatchThoseOfClearedCaches) {
    struct Case {
        const char* name;
        std::function<void(Style& row, Style& column, Style& leaf, std::size_t leaf_index)> styles;
    };
    const Case cases[] = {
        {"items at the start of their rows", [](Style&, Style&, Style&, std::size_t) {}},
        {"columns stretched across their rows",
         [](Style& row, Style&, Style&, std::size_t) { row.align_items = kiv_layout::ItemAlignment::Stretch; }},
        {"rows that grow down the root", [](Style& row, Style&, Style&, std::size_t) { row.flex_grow = 1; }},
        {"a text sized by a percentage",
         [](Style&, Style&, Style& leaf, std::size_t i) {
             if (i == 1) leaf.size.height = Length::percent(0.25f);
         }},
        {"wrapping columns",
         [](Style&, Style& column, Style&, std::size_t) { column.flex_wrap = kiv_layout::FlexWrap::Wrap; }},
        {"rows aligned by their baselines",
         [](Style& row, Style&, Style&, std::size_t) { row.align_items = kiv_layout::ItemAlignment::Baseline; }},
        {"columns held below a maximum height",
         [](Style&, Style& column, Style&, std::size_t) { column.max_size_mut().height = Length::points(41.5f); }},
        {"columns with a growing text",
         [](Style&, Style& column, Style& leaf, std::size_t i) {
             column.max_size_mut().height = Length::points(60);
             if (i == 0) leaf.flex_grow = 1;
         }},
    };
    // Words of 13.25 points, 10.5 high a line, wrapped at the room; the count by leaf.
    struct Built {
        LayoutTree tree;
        std::vector<int> words;
        uint32_t root = 0, changing = 0;
        std::vector<uint32_t> all;
    };
    auto leaves_of = [](Built& b) {
        return core::FunctionLeaves([&b](uint32_t index, const LayoutInput& input, core::LeafContext*,
                                         const Style& style) {
            const int count = b.words[index];
            return kiv_layout::compute_leaf_layout(
                style, input,
                [count](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<AvailableSpace> room) {
                    const float limit = known.width                ? *known.width
                                        : room.width.is_definite() ? room.width.value
                                        : room.width.kind == kiv_layout::AvailableKind::MinContent ? 0.0f
                                                                                                   : INFINITY;
                    // Unbounded room holds every word on one line: no float past an int is cast.
                    const float fit = std::floor(limit / 13.25f);
                    const int per_line =
                        std::max(1, fit >= static_cast<float>(count) ? count : static_cast<int>(fit));
                    const int lines = (count + per_line - 1) / per_line;
                    return kiv_layout::Size<float>{known.width.value_or(13.25f * std::min(count, per_line)),
                                                   known.height.value_or(10.5f * lines)};
                });
        });
    };
    auto build = [](const Case& c, Built& b) {
        std::vector<uint32_t> rows;
        for (int r = 0; r < 3; ++r) {
            std::vector<uint32_t> columns;
            Style row, column, leaf;
            for (int k = 0; k < 4; ++k) {
                std::vector<uint32_t> leaves;
                for (std::size_t l = 0; l < 5; ++l) {
                    row = style::unstyled_layout();
                    row.flex_direction = kiv_layout::FlexDirection::Row;
                    row.gap.width = Length::points(8);
                    row.align_items = kiv_layout::ItemAlignment::FlexStart;
                    column = style::unstyled_layout();
                    column.flex_grow = 1;
                    column.flex_shrink = 1;
                    column.padding = {Length::points(4), Length::points(4), Length::points(4), Length::points(4)};
                    leaf = style::unstyled_layout();
                    leaf.margin.bottom = Length::points(2);
                    c.styles(row, column, leaf, l);
                    const uint32_t id = b.tree.insert(leaf, std::nullopt);
                    if (b.words.size() <= id) b.words.resize(id + 1);
                    b.words[id] = 3 + r * 5 + k * 3 + static_cast<int>(l) * 2;
                    if (r == 1 && k == 2 && l == 3) b.changing = id;
                    leaves.push_back(id);
                    b.all.push_back(id);
                }
                columns.push_back(b.tree.insert(column, std::nullopt, leaves));
                b.all.push_back(columns.back());
            }
            rows.push_back(b.tree.insert(row, std::nullopt, columns));
            b.all.push_back(rows.back());
        }
        b.root = b.tree.insert(style::unstyled_layout(), std::nullopt, rows);
        b.all.push_back(b.root);
    };
    const float widths[] = {600, 451.5f, 600, 333.3f, 451.5f};
    for (const Case& c : cases) {
        Built kept, fresh;
        build(c, kept);
        build(c, fresh);
        core::FunctionLeaves kept_leaves = leaves_of(kept), fresh_leaves = leaves_of(fresh);
        for (std::size_t p = 0; p < std::size(widths); ++p) {
            // A text changes before the fourth pass.
            if (p == 3)
                for (Built* b : {&kept, &fresh}) {
                    b->words[b->changing] = 11;
                    b->tree.mark_dirty(b->changing);
                }
            for (Built* b : {&kept, &fresh}) {
                Style root = style::unstyled_layout();
                root.size = {Length::points(widths[p]), Length::points(400)};
                b->tree.set_style(b->root, root);
            }
            for (uint32_t id : fresh.all) fresh.tree.clear_cache(id);
            const kiv_layout::Size<AvailableSpace> room{AvailableSpace::definite(widths[p]), AvailableSpace::definite(400)};
            ASSERT_TRUE(kept.tree.compute(kept.root, room, kept_leaves)) << c.name;
            ASSERT_TRUE(fresh.tree.compute(fresh.root, room, fresh_leaves)) << c.name;
            for (std::size_t i = 0; i < kept.all.size(); ++i) {
                const kiv_layout::Layout a = kept.tree.layout(kept.all[i]), b = fresh.tree.layout(fresh.all[i]);
                const std::string where = std::string(c.name) + ", pass " + std::to_string(p) + ", node " + std::to_string(i);
                EXPECT_EQ(a.location, b.location) << where;
                EXPECT_EQ(a.size, b.size) << where;
                EXPECT_EQ(a.content_extents, b.content_extents) << where;
                EXPECT_EQ(a.margin, b.margin) << where;
            }
        }
    }
}

}  // namespace
}  // namespace kiv_core
