#include "kiv-layout/compute/compute.h"
#include "kiv-layout/tree/cache.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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

TEST(LayoutCache, ALayoutAnswersEveryRunAndAMeasurementOnlySizeRuns) {
    auto ask = [](RunMode mode, float width) {
        LayoutInput in;
        in.run_mode = mode;
        in.available_space = {AvailableSpace::definite(width), AvailableSpace::max_content()};
        return in;
    };
    auto answer = [](float width) {
        LayoutOutput out;
        out.size = {width, 20};
        out.content_size = {width + 5, 30};
        out.first_baselines = {std::nullopt, 12.0f};
        out.top_margin = CollapsibleMarginSet::from(-3);
        out.bottom_margin = CollapsibleMarginSet::from(4);
        out.margins_can_collapse_through = true;
        return out;
    };
    Cache cache;
    EXPECT_TRUE(cache.empty());
    LayoutOutput laid = answer(100);
    laid.out_of_flow.push_back({7, {1, 2}, {3, 4}});
    cache.store(ask(RunMode::PerformLayout, 100), laid);
    EXPECT_EQ(cache.get(ask(RunMode::PerformLayout, 100)), laid);
    EXPECT_EQ(cache.get(ask(RunMode::ComputeSize, 100)), laid) << "a layout answers a size run, candidates too";

    cache.store(ask(RunMode::ComputeSize, 50), answer(50));
    EXPECT_EQ(cache.get(ask(RunMode::ComputeSize, 50)), answer(50)) << "every field of a measurement is kept";
    EXPECT_FALSE(cache.get(ask(RunMode::PerformLayout, 50))) << "a measurement never answers a layout";
    cache.store(ask(RunMode::PerformHiddenLayout, 60), answer(60));
    EXPECT_FALSE(cache.get(ask(RunMode::ComputeSize, 60))) << "hidden runs are not kept";

    // The slots fill; one more takes the oldest slot.
    for (int i = 1; i < Cache::MEASURE_SLOTS; ++i) cache.store(ask(RunMode::ComputeSize, 50 + i), answer(50 + i));
    EXPECT_TRUE(cache.get(ask(RunMode::ComputeSize, 50)));
    cache.store(ask(RunMode::ComputeSize, 90), answer(90));
    EXPECT_FALSE(cache.get(ask(RunMode::ComputeSize, 50)));
    EXPECT_EQ(cache.get(ask(RunMode::ComputeSize, 51)), answer(51));
    EXPECT_EQ(cache.get(ask(RunMode::ComputeSize, 90)), answer(90));

    cache.clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_FALSE(cache.get(ask(RunMode::ComputeSize, 100)));
    EXPECT_FALSE(cache.get(ask(RunMode::ComputeSize, 51)));
}

TEST(LayoutCache, AnAnswerWithoutBaselinesAnswersOnlyRequestsThatDoNotAskForThem) {
    auto ask = [](RequestedAxis axis) {
        LayoutInput in;
        in.run_mode = RunMode::ComputeSize;
        in.axis = axis;
        in.available_space = {AvailableSpace::definite(100), AvailableSpace::max_content()};
        return in;
    };
    LayoutOutput without;
    without.size = {100, 20};
    without.baselines_left_out = true;
    LayoutOutput with = without;
    with.baselines_left_out = false;
    with.first_baselines.y = 14.0f;

    Cache cache;
    cache.store(ask(RequestedAxis::Vertical), without);
    EXPECT_EQ(cache.get(ask(RequestedAxis::Horizontal)), without);
    EXPECT_FALSE(cache.get(ask(RequestedAxis::Both))) << "the baselines were never worked out";
    cache.store(ask(RequestedAxis::Both), with);
    EXPECT_EQ(cache.get(ask(RequestedAxis::Both)), with);
    cache.store(ask(RequestedAxis::Vertical), without);
    EXPECT_EQ(cache.get(ask(RequestedAxis::Both)), with) << "a fuller answer is not given up for a lesser one";
    EXPECT_EQ(cache.get(ask(RequestedAxis::Vertical)), with);

    // A performed layout always has them.
    LayoutInput perform = ask(RequestedAxis::Both);
    perform.run_mode = RunMode::PerformLayout;
    Cache laid;
    laid.store(perform, with);
    EXPECT_EQ(laid.get(ask(RequestedAxis::Both)), with);
}

// A flex row's first baseline comes from its first item. A size request for one axis may leave it
// out; every request that asks for it, and every performed layout, gets the one the item gives.
TEST(LayoutEngine, AFlexRowsBaselineComesFromItsFirstItemWhenAsked) {
    NodeTree tree;
    // The first item is a column 40 high whose leaf ends 6 + 10 from its top; leaves have no
    // baseline, so the column's is the leaf's bottom edge.
    NodeId leaf = tree.add(sized(20, 10));
    Style column = sized(30, 40);
    column.flex_direction = FlexDirection::Column;
    column.padding = {Length::zero(), Length::zero(), Length::points(6), Length::zero()};
    NodeId first = tree.add(column, {leaf});
    NodeId second = tree.add(sized(30, 50));
    Style row_style;
    row_style.flex_direction = FlexDirection::Row;
    row_style.padding = {Length::zero(), Length::zero(), Length::points(3), Length::zero()};
    NodeId row = tree.add(row_style, {first, second});
    const Size<AvailableSpace> open{AvailableSpace::definite(400), AvailableSpace::max_content()};

    LayoutOutput one_axis = compute_size(tree, row, {400.0f, std::nullopt}, {}, open, RequestedAxis::Vertical);
    EXPECT_EQ(one_axis.size.height, 53.0f);
    LayoutOutput both = compute_size(tree, row, {400.0f, std::nullopt}, {}, open, RequestedAxis::Both);
    EXPECT_EQ(both.size.height, 53.0f);
    ASSERT_TRUE(both.first_baselines.y) << "asked after a request that left it out";
    EXPECT_EQ(*both.first_baselines.y, 3.0f + 16.0f);

    // Beside a taller item aligned by baselines, the row sits so that the baselines meet.
    Style outer_style = sized(500, 200);
    outer_style.flex_direction = FlexDirection::Row;
    outer_style.align_items = ItemAlignment::Baseline;
    NodeId tall = tree.add(sized(10, 60));
    NodeId outer = tree.add(outer_style, {tall, row});
    tree.compute_layout(outer, room(800, 600));
    EXPECT_EQ(tree.layout(row).location.y, 60.0f - 19.0f);
    EXPECT_EQ(tree.layout(first).location.y, 3.0f);

    // Stretched to a height its content does not give, the first item keeps the baseline it has at
    // its content height (the leaf centred in the stretched column would end lower): the
    // performed layout measures it for the baseline as a size request would.
    Style stretched = column;
    stretched.size.height = Length::automatic();
    stretched.justify_content = ContentAlignment::Center;
    tree.set_style(first, stretched);
    tree.compute_layout(outer, room(800, 600));
    EXPECT_EQ(tree.layout(row).location.y, 60.0f - 19.0f);
}

// A column's first item stretched across it gives the column its baseline as the item is laid out,
// at the column's width: here a column holding a picture as high as half its width (and no wider
// than it is made), so that the baseline (the picture's bottom edge) lies where the stretched
// picture ends, not where one sized by its content would.
TEST(LayoutEngine, AColumnsBaselineComesFromItsFirstItemStretchedAcrossIt) {
    NodeTree tree;
    NodeId box = tree.add(Style{}, {}, [](Size<std::optional<float>> known, Size<AvailableSpace>) {
        const float width = known.width.value_or(0.0f);
        return Size<float>{width, known.height.value_or(width / 2)};
    });
    Style first_style;
    first_style.flex_direction = FlexDirection::Column;
    NodeId first = tree.add(first_style, {box});
    NodeId second = tree.add(sized(30, 50));
    Style column_style;
    column_style.flex_direction = FlexDirection::Column;
    column_style.size.width = Length::points(200);
    NodeId column = tree.add(column_style, {first, second});

    LayoutOutput both = compute_size(tree, column, {200.0f, std::nullopt}, {}, room(800, 600), RequestedAxis::Both);
    EXPECT_EQ(both.size.height, 150.0f);
    ASSERT_TRUE(both.first_baselines.y);
    EXPECT_EQ(*both.first_baselines.y, 100.0f);

    // Beside a taller item aligned by baselines, the column sits so that the baselines meet, and
    // its box has the size it was measured at for the baseline.
    Style outer_style = sized(500, 300);
    outer_style.flex_direction = FlexDirection::Row;
    outer_style.align_items = ItemAlignment::Baseline;
    NodeId tall = tree.add(sized(10, 160));
    NodeId outer = tree.add(outer_style, {tall, column});
    tree.compute_layout(outer, room(800, 600));
    EXPECT_EQ(tree.layout(column).location.y, 160.0f - 100.0f);
    EXPECT_EQ(tree.layout(box).size, (Size<float>{200, 100}));
}

// A container's first baseline is the same whether a size request asks for it or its layout is
// performed at the size that request gave, and it is the one its first item has at the size the
// item is laid out at across a column (the item's own first item, a picture as high as half its
// width, ends there; the item has 3 of padding above it, each column nested in it 2 more). In a
// row the stretched item keeps the baseline of its content height. Each answer comes from a tree
// of its own, so that neither finds the other's in a cache.
TEST(LayoutEngine, AContainersBaselineIsTheSameAskedForOrLaidOut) {
    struct Case {
        const char* name;
        bool row = false;
        float padding = 0;  // the container's, on every side
        int nested = 0;     // columns between the first item and its picture
        float nested_margin_left = 0;
        std::optional<float> width, min_width, max_width;  // the first item's
        float margin_left = 0, margin_right = 0;           // the first item's
        int after = 0;                                     // items after the first, 30 wide
        float after_height = 50;                           // and this high
        std::optional<float> height;  // the container's, else its content's
        float baseline;
    };
    const Case cases[] = {
        {.name = "stretched across a column", .baseline = 3 + 100},
        {.name = "inside padding", .padding = 5, .baseline = 5 + 3 + 95},
        {.name = "nested columns", .nested = 2, .baseline = 3 + 2 + 2 + 100},
        {.name = "nested column with a margin",
         .nested = 1,
         .nested_margin_left = 20,
         .baseline = 3 + 2 + 90},
        {.name = "preferred width", .width = 120.0f, .baseline = 3 + 60},
        {.name = "margins narrow it", .margin_left = 10, .margin_right = 30, .baseline = 3 + 80},
        {.name = "a maximum narrows it", .max_width = 150.0f, .baseline = 3 + 75},
        {.name = "a minimum widens it", .min_width = 250.0f, .baseline = 3 + 125},
        {.name = "margins and a maximum",
         .max_width = 150.0f,
         .margin_left = 10,
         .margin_right = 30,
         .baseline = 3 + 75},
        {.name = "a second item after it", .after = 1, .baseline = 3 + 100},
        // Enough items for the column to be laid out by a running sum of their sizes.
        {.name = "many items after it", .after = 70, .baseline = 3 + 100},
        {.name = "many items of no height after it", .after = 70, .after_height = 0, .baseline = 3 + 100},
        {.name = "many items after it, with margins",
         .margin_left = 10,
         .margin_right = 30,
         .after = 70,
         .after_height = 0,
         .baseline = 3 + 80},
        {.name = "a column taller than its content", .height = 300.0f, .baseline = 3 + 100},
        {.name = "nested, in a column taller than its content",
         .nested = 2,
         .height = 300.0f,
         .baseline = 3 + 2 + 2 + 100},
        // At its content's width (the picture's own 40) and height, though stretched to 100 high.
        {.name = "a row, stretched along its height", .row = true, .height = 100.0f, .baseline = 3 + 20},
    };
    struct Built {
        std::unique_ptr<NodeTree> tree;
        NodeId container;
    };
    auto build = [](const Case& c) {
        Built b{std::make_unique<NodeTree>(), 0};
        NodeTree& tree = *b.tree;
        NodeId inside = tree.add(Style{}, {}, [](Size<std::optional<float>> known, Size<AvailableSpace>) {
            const float width = known.width.value_or(40.0f);
            return Size<float>{width, known.height.value_or(width / 2)};
        });
        for (int i = 0; i < c.nested; ++i) {
            Style level;
            level.flex_direction = FlexDirection::Column;
            level.padding.top = Length::points(2);
            if (i == c.nested - 1) level.margin.left = Length::points(c.nested_margin_left);
            inside = tree.add(level, {inside});
        }
        Style first;
        first.flex_direction = FlexDirection::Column;
        // Centred, its content would end lower in a stretched row were the baseline taken there.
        first.justify_content = ContentAlignment::Center;
        first.padding.top = Length::points(3);
        if (c.width) first.size.width = Length::points(*c.width);
        if (c.min_width) first.min_size.width = Length::points(*c.min_width);
        if (c.max_width) first.max_size_mut().width = Length::points(*c.max_width);
        first.margin.left = Length::points(c.margin_left);
        first.margin.right = Length::points(c.margin_right);
        std::vector<NodeId> items{tree.add(first, {inside})};
        for (int i = 0; i < c.after; ++i) items.push_back(tree.add(sized(30, c.after_height)));
        Style container;
        container.flex_direction = c.row ? FlexDirection::Row : FlexDirection::Column;
        container.padding = {Length::points(c.padding), Length::points(c.padding), Length::points(c.padding),
                             Length::points(c.padding)};
        b.container = tree.add(container, items);
        return b;
    };
    for (const Case& c : cases) {
        Built asked = build(c);
        const Size<std::optional<float>> known{200.0f, c.height};
        const LayoutOutput size = compute_size(*asked.tree, asked.container, known, {}, room(800, 600), RequestedAxis::Both);
        ASSERT_TRUE(size.first_baselines.y) << c.name;
        EXPECT_EQ(*size.first_baselines.y, c.baseline) << c.name << ": asked for";

        Built laid = build(c);
        LayoutInput perform;
        perform.known_dimensions = {200.0f, size.size.height};
        perform.available_space = room(800, 600);
        const auto done = try_compute_child_layout(*laid.tree, laid.container, perform);
        ASSERT_TRUE(done) << c.name;
        ASSERT_TRUE(done->first_baselines.y) << c.name;
        EXPECT_EQ(*done->first_baselines.y, c.baseline) << c.name << ": laid out";
        EXPECT_EQ(done->size, size.size) << c.name;
    }
}

// Margins are kept apart from the rest of an answer (few answers have any): each answer must read
// back with its own margins, bit for bit, through copies and after its slot is taken over.
TEST(LayoutCache, EveryAnswerReadsBackWithItsOwnMargins) {
    auto ask = [](RunMode mode, float width) {
        LayoutInput in;
        in.run_mode = mode;
        in.available_space = {AvailableSpace::definite(width), AvailableSpace::max_content()};
        return in;
    };
    struct Row {
        const char* name;
        CollapsibleMarginSet top, bottom;
    };
    const Row rows[] = {
        {"none", {}, {}},
        {"top only", {6, 0}, {}},
        {"negative bottom", {}, {0, -2}},
        {"negative zero", {-0.0f, 0}, {0, -0.0f}},
        {"both", {1, -1}, {3, -4}},
    };
    auto answer = [&](size_t row, float width) {
        LayoutOutput out;
        out.size = {width, 20};
        out.content_size = {width, 20};
        out.top_margin = rows[row].top;
        out.bottom_margin = rows[row].bottom;
        return out;
    };
    auto same_bits = [](const LayoutOutput& a, const LayoutOutput& b) {
        return a == b && std::signbit(a.top_margin.positive) == std::signbit(b.top_margin.positive) &&
               std::signbit(a.bottom_margin.negative) == std::signbit(b.bottom_margin.negative);
    };
    constexpr size_t ROWS = sizeof rows / sizeof rows[0];
    Cache cache;
    cache.store(ask(RunMode::PerformLayout, 500), answer(4, 500));
    for (size_t i = 0; i < ROWS; ++i) cache.store(ask(RunMode::ComputeSize, 10.0f * i), answer(i, 10.0f * i));
    const Cache copy = cache;
    for (const Cache* c : std::initializer_list<const Cache*>{&cache, &copy}) {
        EXPECT_TRUE(same_bits(*c->get(ask(RunMode::PerformLayout, 500)), answer(4, 500)));
        for (size_t i = 0; i < ROWS; ++i)
            EXPECT_TRUE(same_bits(*c->get(ask(RunMode::ComputeSize, 10.0f * i)), answer(i, 10.0f * i)))
                << rows[i].name;
    }
    // A later answer for the same question, and answers that take over the ring's slots, bring
    // their own margins (or none) with them.
    cache.store(ask(RunMode::ComputeSize, 10), answer(0, 10));
    EXPECT_TRUE(same_bits(*cache.get(ask(RunMode::ComputeSize, 10)), answer(0, 10)));
    cache.store(ask(RunMode::PerformLayout, 500), answer(0, 500));
    EXPECT_TRUE(same_bits(*cache.get(ask(RunMode::PerformLayout, 500)), answer(0, 500)));
    for (int i = 0; i < Cache::MEASURE_SLOTS; ++i) {
        const size_t row = static_cast<size_t>(i + 2) % ROWS;
        cache.store(ask(RunMode::ComputeSize, 200.0f + i), answer(row, 200.0f + i));
    }
    for (int i = 0; i < Cache::MEASURE_SLOTS; ++i) {
        const size_t row = static_cast<size_t>(i + 2) % ROWS;
        EXPECT_TRUE(same_bits(*cache.get(ask(RunMode::ComputeSize, 200.0f + i)), answer(row, 200.0f + i))) << i;
    }
}

// A text in a stretched flex column of tabs is asked nine different questions in every pass
// (intrinsic and definite widths, each with and without its line height, then its width): each is
// answered from the cache on the next pass, so a pass that moves its siblings measures no text.
TEST(LayoutCache, EveryQuestionOfAPassIsAnsweredOnTheNext) {
    auto ask = [](std::optional<float> known_width, AvailableSpace width, std::optional<float> height) {
        LayoutInput in;
        in.run_mode = RunMode::ComputeSize;
        in.known_dimensions = {known_width, height};
        in.available_space = {width, height ? AvailableSpace::definite(*height) : AvailableSpace::max_content()};
        in.sizing_mode = height ? SizingMode::InherentSize : SizingMode::ContentSize;
        return in;
    };
    std::vector<LayoutInput> pass;
    for (AvailableSpace width : {AvailableSpace::min_content(), AvailableSpace::max_content(), AvailableSpace::definite(100),
                                 AvailableSpace::definite(500)})
        for (std::optional<float> height : {std::optional<float>(), std::optional<float>(17)})
            pass.push_back(ask(std::nullopt, width, height));
    pass.push_back(ask(500, AvailableSpace::definite(500), std::nullopt));
    ASSERT_EQ(pass.size(), 9u);
    Cache cache;
    for (size_t i = 0; i < pass.size(); ++i) {
        LayoutOutput out;
        out.size = {10.0f + float(i), 17};
        cache.store(pass[i], out);
    }
    for (size_t i = 0; i < pass.size(); ++i) {
        const auto kept = cache.get(pass[i]);
        ASSERT_TRUE(kept) << "question " << i << " is measured again";
        EXPECT_EQ(kept->size.width, 10.0f + float(i));
    }
}

// Measurements with equal answers share one record, and the records are dropped and made again as
// slots change hands: whatever the order of stores, replacements, copies and clears, every question
// reads back what a plain ring of slots would give, margins included.
TEST(LayoutCache, SharedAnswersReadBackAsAPlainRingOfSlotsWould) {
    auto ask = [](float width) {
        LayoutInput in;
        in.run_mode = RunMode::ComputeSize;
        in.available_space = {AvailableSpace::definite(width), AvailableSpace::max_content()};
        return in;
    };
    // Four sizes and three margin sets: many questions share a size, some with margins of their own.
    auto answer = [](int size, int margins) {
        LayoutOutput out;
        out.size = {10.0f * size, 20};
        out.content_size = {10.0f * size, 20};
        if (size == 3) out.first_baselines = {std::nullopt, 7.0f};
        if (margins == 1) out.top_margin = CollapsibleMarginSet::from(2);
        if (margins == 2) out.bottom_margin = CollapsibleMarginSet::from(-5);
        return out;
    };
    struct Model {
        std::vector<std::pair<float, LayoutOutput>> slots;
        size_t next = 0;
        void store(float width, const LayoutOutput& out) {
            for (auto& s : slots)
                if (s.first == width) {
                    s.second = out;
                    return;
                }
            if (slots.size() < Cache::MEASURE_SLOTS) {
                slots.push_back({width, out});
                return;
            }
            slots[next] = {width, out};
            next = (next + 1) % Cache::MEASURE_SLOTS;
        }
        std::optional<LayoutOutput> get(float width) const {
            for (const auto& s : slots)
                if (s.first == width) return s.second;
            return std::nullopt;
        }
    };
    uint32_t seed = 12345;
    auto next_random = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    Cache cache;
    Model model;
    for (int step = 0; step < 4000; ++step) {
        const uint32_t roll = next_random(100);
        if (roll == 0) {
            cache.clear();
            model = Model{};
        } else if (roll == 1) {
            cache = Cache(cache);
        } else {
            const float width = static_cast<float>(next_random(12));
            const LayoutOutput out = answer(static_cast<int>(next_random(4)), static_cast<int>(next_random(3)));
            cache.store(ask(width), out);
            model.store(width, out);
        }
        for (int w = 0; w < 12; ++w)
            ASSERT_EQ(cache.get(ask(static_cast<float>(w))), model.get(static_cast<float>(w)))
                << "step " << step << ", width " << w;
    }
}

// A performed layout's out-of-flow boxes and the answers' margins live apart from the entries and
// from each other: a later layout without boxes drops them while every margin stays, measurements
// added afterwards (the cache grows for each) keep both, and a copy or a clear treats them the same.
TEST(LayoutCache, OutOfFlowBoxesGoWithTheirLayoutWhileMarginsStay) {
    auto ask = [](RunMode mode, float width) {
        LayoutInput in;
        in.run_mode = mode;
        in.available_space = {AvailableSpace::definite(width), AvailableSpace::max_content()};
        return in;
    };
    auto answer = [](float width, float margin) {
        LayoutOutput out;
        out.size = {width, 10};
        out.content_size = {width, 10};
        out.top_margin = CollapsibleMarginSet::from(margin);
        return out;
    };
    Cache cache;
    LayoutOutput placed = answer(100, 0);
    placed.out_of_flow.push_back({3, {1, 2}, {5, 6}});
    cache.store(ask(RunMode::PerformLayout, 100), placed);
    cache.store(ask(RunMode::ComputeSize, 40), answer(40, 2));
    EXPECT_EQ(cache.get(ask(RunMode::PerformLayout, 100)), placed);

    // The next layout places no box: its candidates are gone, the measurement keeps its margin.
    cache.store(ask(RunMode::PerformLayout, 100), answer(100, 0));
    EXPECT_EQ(cache.get(ask(RunMode::PerformLayout, 100)), answer(100, 0));
    EXPECT_EQ(cache.get(ask(RunMode::ComputeSize, 40)), answer(40, 2));

    // Measurements without margins and one with, each making room for itself, then boxes again.
    for (int i = 1; i < Cache::MEASURE_SLOTS; ++i)
        cache.store(ask(RunMode::ComputeSize, 40.0f + i), answer(40.0f + i, i == 4 ? -3.0f : 0.0f));
    cache.store(ask(RunMode::PerformLayout, 100), placed);
    const Cache copy = cache;
    for (const Cache* c : std::initializer_list<const Cache*>{&cache, &copy}) {
        EXPECT_EQ(c->get(ask(RunMode::PerformLayout, 100)), placed);
        EXPECT_EQ(c->get(ask(RunMode::ComputeSize, 40)), answer(40, 2));
        for (int i = 1; i < Cache::MEASURE_SLOTS; ++i)
            EXPECT_EQ(c->get(ask(RunMode::ComputeSize, 40.0f + i)), answer(40.0f + i, i == 4 ? -3.0f : 0.0f))
                << i;
    }

    // Cleared, nothing answers; what is stored next reads back whole, with no stale box or margin.
    cache.clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_FALSE(cache.get(ask(RunMode::PerformLayout, 100)));
    cache.store(ask(RunMode::ComputeSize, 44), answer(44, 0));
    cache.store(ask(RunMode::PerformLayout, 100), answer(100, 1));
    EXPECT_EQ(cache.get(ask(RunMode::ComputeSize, 44)), answer(44, 0));
    EXPECT_EQ(cache.get(ask(RunMode::PerformLayout, 100)), answer(100, 1));
    EXPECT_EQ(copy.get(ask(RunMode::ComputeSize, 44)), answer(44, -3)) << "the copy keeps its own entries";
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
    s.scrollbar_width_mut() = 12;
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
    fixed.inset_mut().right = Length::points(5);
    fixed.inset_mut().bottom = Length::percent(0.5f);
    NodeId f = tree.add(fixed);
    NodeId root = tree.add(sized(200, 100), {f});
    tree.compute_layout(root, room(800, 600));
    EXPECT_EQ(tree.layout(f).location, (Point<float>{175, 30}));
}

}  // namespace
}  // namespace kiv_layout

namespace kiv_layout {
namespace {

// A performed layout reports the absolutely positioned children it placed, so that a caller relaying
// out one box on its own can tell that something moved although the box's size did not.
TEST(OutOfFlowCandidates, APerformedLayoutListsWhereItsAbsoluteChildrenWent) {
    for (Display display : {Display::Block, Display::Flex, Display::Grid}) {
        SCOPED_TRACE(css_name(display));
        NodeTree tree;
        Style badge = sized(20, 10);
        badge.position = Position::Absolute;
        badge.inset_mut().left = Length::points(10);
        badge.inset_mut().top = Length::points(5);
        Style gone = badge;
        gone.display = Display::None;
        NodeId in_flow = tree.add(sized(50, 50));
        NodeId abs = tree.add(badge);
        NodeId hidden = tree.add(gone);
        Style box = sized(200, 100);
        box.display = display;
        box.border = {Length::points(2), Length::points(2), Length::points(3), Length::points(3)};
        NodeId node = tree.add(box, {in_flow, abs, hidden});

        LayoutInput in;
        in.known_dimensions = {200.0f, 100.0f};
        in.available_space = room(200, 100);
        LayoutOutput first = tree.compute_child_layout(node, in);
        ASSERT_EQ(first.out_of_flow.size(), 1u);
        EXPECT_EQ(first.out_of_flow[0], (OutOfFlowCandidate{abs, Point<float>{12, 8}, Size<float>{20, 10}}));
        EXPECT_EQ(tree.layout(abs).location, (Point<float>{12, 8}));

        // Moving the badge leaves the box's size alone but not its output.
        badge.inset_mut().left = Length::points(40);
        tree.set_style(abs, badge);
        LayoutOutput second = tree.compute_child_layout(node, in);
        EXPECT_EQ(second.size, first.size);
        EXPECT_NE(second, first);
        EXPECT_EQ(second.out_of_flow[0].location, (Point<float>{42, 8}));

        // Sizing alone places nothing.
        tree.mark_dirty(node);
        in.run_mode = RunMode::ComputeSize;
        EXPECT_TRUE(tree.compute_child_layout(node, in).out_of_flow.empty());
    }
}

// A tree that lays its leaves out itself, as an application's node store does: it keeps a memory
// of the (input, output) pairs each leaf was asked for and can re-measure them with new content to
// tell whether anything measured would change.
class MemoTree final : public LayoutTree {
public:
    struct Leaf {
        Style style;
        float text_width = 0;  // one line of this width, 10 high, wrapping into as many lines as needed
        std::vector<std::pair<LayoutInput, LayoutOutput>> measured;
    };
    std::vector<Leaf> leaves;  // nodes 0..n-1
    Style root_style;          // node n
    std::vector<Layout> layouts;
    std::vector<Cache> caches;

    NodeId root() const { return static_cast<NodeId>(leaves.size()); }
    void prepare() {
        layouts.assign(leaves.size() + 1, {});
        caches.assign(leaves.size() + 1, {});
    }

    LayoutOutput lay_out_leaf(const Leaf& leaf, const LayoutInput& input) const {
        return compute_leaf_layout(leaf.style, input,
                                   [&](Size<std::optional<float>> known, Size<AvailableSpace> room) {
                                       float limit = known.width ? *known.width : room.width.value_or(1e9f);
                                       float lines = std::ceil(leaf.text_width / std::max(limit, 1.0f));
                                       return Size<float>{std::min(leaf.text_width, limit), 10 * lines};
                                   });
    }
    // Whether the leaf, with its present content, answers every remembered question as before.
    bool measures_as_before(NodeId node) const {
        for (const auto& [input, output] : leaves[node].measured)
            if (lay_out_leaf(leaves[node], input) != output) return false;
        return true;
    }

    std::size_t child_count(NodeId node) override { return node == root() ? leaves.size() : 0; }
    NodeId child_at(NodeId, std::size_t index) override { return static_cast<NodeId>(index); }
    const Style& style(NodeId node) override { return node == root() ? root_style : leaves[node].style; }
    void set_unrounded_layout(NodeId node, const Layout& layout) override { layouts[node] = layout; }
    std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) override {
        return caches[node].get(input);
    }
    void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) override {
        caches[node].store(input, output);
    }
    void cache_clear(NodeId node) override { caches[node].clear(); }
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override {
        return dispatch_layout(*this, node, input);
    }
    LayoutOutput measure_leaf(NodeId node, const LayoutInput& input) override {
        LayoutOutput out = lay_out_leaf(leaves[node], input);
        auto& memo = leaves[node].measured;
        if (std::none_of(memo.begin(), memo.end(), [&](const auto& e) { return e.first == input; }))
            memo.emplace_back(input, out);
        return out;
    }
};

TEST(LeafHook, ATreeCanRememberEachLeafQuestionAndReplayItWithNewContent) {
    MemoTree tree;
    Style capped;
    capped.max_size_mut().width = Length::points(100);
    tree.leaves = {{capped, 250, {}}, {Style{}, 40, {}}};
    tree.root_style = sized(300, 200);
    tree.root_style.flex_direction = FlexDirection::Column;
    tree.root_style.align_items = ItemAlignment::FlexStart;
    tree.prepare();
    ASSERT_TRUE(compute_root_layout(tree, tree.root(), room(800, 600)).has_value());
    // The capped text wraps at its maximum width: three lines.
    EXPECT_EQ(tree.layouts[0].size, (Size<float>{100, 30}));
    EXPECT_EQ(tree.layouts[1].size, (Size<float>{40, 10}));
    EXPECT_FALSE(tree.leaves[0].measured.empty());

    // New text of a width that wraps the same way measures as before; a longer one does not.
    tree.leaves[0].text_width = 260;
    EXPECT_FALSE(tree.measures_as_before(0));  // its one-line width under max-content differs
    tree.leaves[1].text_width = 40;
    EXPECT_TRUE(tree.measures_as_before(1));
    tree.leaves[1].text_width = 45;
    EXPECT_FALSE(tree.measures_as_before(1));
}

// From some number of items on, a container hands its items' layouts to the tree as work it may
// spread: the items are placed exactly as in a container of fewer, relative offsets, margins, lines
// and the container's baseline (from its first item's own layout) included.
TEST(LayoutEngine, ManyItemsArePlacedAsAFewAre) {
    struct Built {
        NodeTree tree;
        NodeId container = 0;
        std::vector<NodeId> items;
    };
    auto build = [](bool column, std::size_t count) {
        auto built = std::make_unique<Built>();
        NodeTree& tree = built->tree;
        for (std::size_t i = 0; i < count; ++i) {
            Style s = sized(10.0f + static_cast<float>(i % 7), column ? 5.0f + static_cast<float>(i % 5) : 10.0f);
            s.margin.left = Length::points(static_cast<float>(i % 3));
            s.margin.top = Length::points(static_cast<float>(i % 2));
            if (i % 4 == 1) {
                s.position = Position::Relative;
                s.inset_mut().left = Length::points(3);
                s.inset_mut().top = Length::points(-2);
            }
            std::vector<NodeId> inside;
            if (i == 0) {
                // The first item has content, so it has a baseline of its own.
                s.size.height = Length::automatic();
                inside.push_back(tree.add(Style{}, {}, [](Size<std::optional<float>> known, Size<AvailableSpace>) {
                    return Size<float>{known.width.value_or(8), known.height.value_or(7)};
                }));
            }
            built->items.push_back(tree.add(s, inside));
        }
        Style c;
        c.flex_direction = column ? FlexDirection::Column : FlexDirection::Row;
        c.flex_wrap = column ? FlexWrap::NoWrap : FlexWrap::Wrap;
        c.size.width = Length::points(200);
        c.padding.left = Length::points(4);
        built->container = tree.add(c, built->items);
        // Beside a baseline-aligned sibling, so the container's baseline places it.
        Style outer;
        outer.align_items = ItemAlignment::Baseline;
        NodeId beside = tree.add(Style{}, {}, [](Size<std::optional<float>>, Size<AvailableSpace>) {
            return Size<float>{5, 30};
        });
        NodeId root = tree.add(outer, {beside, built->container});
        tree.compute_layout(root, room(800, 100000));
        return built;
    };
    constexpr std::size_t FEW = 40, MANY = 90;
    for (const bool column : {true, false}) {
        auto few = build(column, FEW);
        auto many = build(column, MANY);
        EXPECT_EQ(few->tree.layout(few->container).location, many->tree.layout(many->container).location)
            << (column ? "column" : "row") << ": the container's baseline";
        // A wrapping row's last line of the few can take more items among the many: compare the
        // lines before it.
        const std::size_t compared = column ? FEW : FEW / 2;
        for (std::size_t i = 0; i < compared; ++i)
            EXPECT_EQ(few->tree.layout(few->items[i]), many->tree.layout(many->items[i]))
                << (column ? "column" : "row") << ", item " << i;
    }
}

}  // namespace
}  // namespace kiv_layout
