// The layout tree beside the node store: invalidation up to the nearest layout boundary,
// pass-through holders, the leaf measurement memo and the structural operations.
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/fatal.h"
#include "kiv-core/style/style.h"

#include "kiv-layout/compute/compute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core {
namespace {

using core::LayoutTree;
using core::Measurement;
using kiv_layout::AvailableSpace;
using kiv_layout::Length;
using kiv_layout::Style;

// Leaves measure as their image's intrinsic size; the count tells how often content was measured.
struct Leaves {
    int calls = 0;
    core::FunctionLeaves services{[this](uint32_t, const kiv_layout::LayoutInput& input, core::LeafContext* context,
                                         const Style& style) {
        ++calls;
        geometry::Size<float> size{0, 0};
        if (context)
            if (auto* image = std::get_if<core::ImageContext>(context); image && image->intrinsic)
                size = *image->intrinsic;
        return kiv_layout::compute_leaf_layout(
            style, input, [&](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<AvailableSpace>) {
                return kiv_layout::Size<float>{known.width.value_or(size.width), known.height.value_or(size.height)};
            });
    }};
};

Style sized(float w, float h) {
    Style s = style::unstyled_layout();
    s.size = {Length::points(w), Length::points(h)};
    return s;
}

core::LeafContext image(float w, float h) { return core::ImageContext{geometry::Size<float>{w, h}}; }

void lay_out(LayoutTree& tree, uint32_t root, core::LeafServices& services, float w = 400, float h = 300) {
    ASSERT_TRUE(tree.compute(root, {AvailableSpace::definite(w), AvailableSpace::definite(h)}, services));
}

// root > box (absolute, fixed size) > column (auto) > leaf
struct Boxed : ::testing::Test {
    LayoutTree tree;
    Leaves leaves;
    uint32_t root, box, column, leaf;

    void SetUp() override {
        leaf = tree.insert(style::unstyled_layout(), image(30, 10));
        column = tree.insert(style::unstyled_layout(), std::nullopt, {leaf});
        Style abs = sized(100, 50);
        abs.position = kiv_layout::Position::Absolute;
        box = tree.insert(abs, std::nullopt, {column});
        root = tree.insert(sized(400, 300), std::nullopt, {box});
        lay_out(tree, root, leaves.services);
    }
};

TEST_F(Boxed, MarkingALeafClearsCachesUpToTheBoundaryAndQueuesItOnce) {
    ASSERT_TRUE(tree.is_boundary(box));
    tree.mark_dirty(leaf);
    EXPECT_TRUE(tree.dirty(leaf));
    EXPECT_TRUE(tree.dirty(column));
    EXPECT_TRUE(tree.dirty(box));
    EXPECT_FALSE(tree.dirty(root)) << "the boundary stops the invalidation";
    EXPECT_EQ(tree.queued(), std::vector<uint32_t>{box});
    tree.mark_dirty(leaf);
    EXPECT_EQ(tree.queued(), std::vector<uint32_t>{box}) << "queued once";
}

TEST_F(Boxed, ABoundaryWhoseResultHoldsIsRelaidInPlaceAndOneThatGrowsDirtiesItsParent) {
    tree.set_key(box, 7);
    tree.mark_dirty(leaf);
    auto same = tree.relayout_boundaries(leaves.services);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, std::vector<uint32_t>{7});
    EXPECT_FALSE(tree.dirty(root));
    EXPECT_TRUE(tree.queued().empty());

    // The box's content now overflows: its content size changes, so the parent must see it.
    tree.set_node_context(leaf, image(300, 200));
    auto grown = tree.relayout_boundaries(leaves.services);
    ASSERT_TRUE(grown);
    EXPECT_TRUE(grown->empty());
    EXPECT_TRUE(tree.dirty(root));
}

TEST_F(Boxed, NewCellMetricsDropEveryLastLayoutSoNothingIsABoundary) {
    EXPECT_FALSE(tree.set_grid(std::nullopt)) << "same metrics";
    EXPECT_FALSE(tree.dirty(leaf));
    EXPECT_TRUE(tree.set_grid(core::CellGrid{8, 16, 0}));
    EXPECT_FALSE(tree.set_grid(core::CellGrid{8, 16, 0}));
    EXPECT_TRUE(tree.dirty(leaf));
    EXPECT_FALSE(tree.get(box).last);
    EXPECT_TRUE(tree.set_grid(std::nullopt));
    EXPECT_FALSE(tree.is_boundary(box));
}

TEST_F(Boxed, RolesMarkOnlyInCellMode) {
    core::GridRole graphic{.graphic = true};
    EXPECT_FALSE(tree.set_role(leaf, graphic));
    EXPECT_FALSE(tree.dirty(column)) << "outside cell mode the role is only stored";
    EXPECT_FALSE(tree.set_role(leaf, graphic)) << "unchanged";
    tree.set_grid(core::CellGrid{8, 16, 0});
    lay_out(tree, root, leaves.services);
    EXPECT_FALSE(tree.is_boundary(box)) << "no boundaries in cell mode";
    EXPECT_TRUE(tree.set_role(leaf, core::GridRole{}));
    EXPECT_TRUE(tree.dirty(column));
    EXPECT_TRUE(tree.dirty(leaf));
}

TEST(LayoutBoundary, WhichBoxesCanBeLaidOutAgainOnTheirOwn) {
    struct Case {
        const char* name;
        std::function<void(Style& parent, Style& node)> edit;
        bool boundary;
    };
    const Case cases[] = {
        {"absolute 100x50",
         [](Style&, Style& s) { s.position = kiv_layout::Position::Absolute; }, true},
        {"absolute with a percentage width",
         [](Style&, Style& s) {
             s.position = kiv_layout::Position::Absolute;
             s.size.width = Length::percent(0.5f);
         },
         false},
        {"absolute but hidden",
         [](Style&, Style& s) {
             s.position = kiv_layout::Position::Absolute;
             s.display = kiv_layout::Display::None;
         },
         false},
        {"rigid flex item", [](Style&, Style& s) { s.flex_shrink = 0; }, true},
        {"rigid flex item that grows", [](Style&, Style& s) { s.flex_grow = 1; }, true},
        {"flex item that shrinks", [](Style&, Style& s) { s.flex_shrink = 1; }, false},
        {"rigid item with a basis", [](Style&, Style& s) { s.flex_basis = Length::points(10); }, false},
        {"rigid item aligned to the baseline",
         [](Style&, Style& s) { s.align_self = kiv_layout::ItemAlignment::Baseline; }, false},
        {"rigid item in a baseline-aligned row",
         [](Style& p, Style&) { p.align_items = kiv_layout::ItemAlignment::Baseline; }, false},
        {"rigid item in a grid", [](Style& p, Style&) { p.display = kiv_layout::Display::Grid; }, false},
        {"rigid item with an automatic height", [](Style&, Style& s) { s.size.height = Length::automatic(); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        Leaves leaves;
        Style parent = sized(400, 300);
        Style node = sized(100, 50);
        node.flex_shrink = 0;
        c.edit(parent, node);
        uint32_t n = tree.insert(node, std::nullopt);
        uint32_t root = tree.insert(parent, std::nullopt, {n});
        EXPECT_FALSE(tree.is_boundary(n)) << "never laid out";
        lay_out(tree, root, leaves.services);
        EXPECT_EQ(tree.is_boundary(n), c.boundary);
        EXPECT_FALSE(tree.is_boundary(root)) << "the root has no parent";
    }
}

TEST(LayoutSizedByStyle, LengthsOrPercentagesOfALengthSizedParent) {
    struct Case {
        Length width, height, parent_width;
        bool sized;
    };
    const Case cases[] = {
        {Length::points(10), Length::points(10), Length::points(100), true},
        {Length::percent(0.5f), Length::points(10), Length::points(100), true},
        {Length::percent(0.5f), Length::points(10), Length::automatic(), false},
        {Length::automatic(), Length::points(10), Length::points(100), false},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        Leaves leaves;
        Style s = style::unstyled_layout();
        s.size = {c.width, c.height};
        Style p = sized(100, 100);
        p.size.width = c.parent_width;
        uint32_t n = tree.insert(s, std::nullopt);
        uint32_t root = tree.insert(p, std::nullopt, {n});
        EXPECT_FALSE(tree.sized_by_style(n)) << "never laid out";
        lay_out(tree, root, leaves.services);
        EXPECT_EQ(tree.sized_by_style(n), c.sized);
    }
}

TEST(LayoutHolders, APassThroughHolderIsSeenThroughAndPassesItsChildsPlaceOn) {
    LayoutTree tree;
    Leaves leaves;
    Style item = sized(40, 20);
    uint32_t first = tree.insert(sized(10, 10), std::nullopt);
    uint32_t inner = tree.insert(item, std::nullopt);
    uint32_t holder = tree.insert(style::unstyled_layout(), std::nullopt, {inner});
    tree.set_holder(holder);
    Style row = sized(400, 300);
    row.flex_direction = kiv_layout::FlexDirection::Row;
    row.padding.left = Length::points(5);
    uint32_t root = tree.insert(row, std::nullopt, {first, holder});
    ASSERT_TRUE(tree.passes_through(holder));
    lay_out(tree, root, leaves.services);
    EXPECT_EQ(tree.layout(inner).location, (kiv_layout::Point<float>{0, 0}));
    EXPECT_EQ(tree.layout(inner).size, (kiv_layout::Size<float>{40, 20}));
    EXPECT_EQ(tree.layout(holder).location, (kiv_layout::Point<float>{15, 0}));
    EXPECT_EQ(tree.layout(holder).size, (kiv_layout::Size<float>{40, 20}));
    EXPECT_EQ(tree.layout(holder).order, 1u);
    EXPECT_TRUE(tree.is_boundary(inner)) << "a rigid item of the row, seen through its holder";
    Style grid = row;
    grid.display = kiv_layout::Display::Grid;
    tree.set_style(root, grid);
    EXPECT_FALSE(tree.is_boundary(inner)) << "the row became a grid: the holder's own display does not count";

    // A holder with a style of its own is laid out like any view.
    tree.set_style(holder, sized(50, 50));
    EXPECT_FALSE(tree.passes_through(holder));
    // Right-to-left content does not make a holder styled.
    Style rtl = style::unstyled_layout();
    rtl.direction = kiv_layout::Direction::Rtl;
    tree.set_style(holder, rtl);
    EXPECT_TRUE(tree.passes_through(holder));
}

TEST(LayoutHolders, LayoutSeesThroughAHolderOnlyWhileItHasOneChild) {
    LayoutTree tree;
    uint32_t a = tree.insert(sized(10, 10), std::nullopt);
    uint32_t b = tree.insert(sized(20, 20), std::nullopt);
    uint32_t holder = tree.insert(style::unstyled_layout(), std::nullopt, {a});
    tree.set_holder(holder);
    uint32_t outer = tree.insert(style::unstyled_layout(), std::nullopt, {holder});
    tree.set_holder(outer);
    EXPECT_EQ(tree.seen(outer), a) << "holders nested in holders are all seen through";
    tree.insert_child_at_index(holder, 1, b);
    EXPECT_EQ(tree.seen(outer), holder) << "a holder with two children is laid out itself";
    tree.remove_child(holder, a);
    EXPECT_EQ(tree.seen(outer), b);

    // A freed holder's slot, reused by a plain node, is not seen through.
    tree.remove(outer);
    uint32_t reused = tree.insert(style::unstyled_layout(), std::nullopt, {holder});
    EXPECT_EQ(reused, outer);
    EXPECT_FALSE(tree.passes_through(reused));
    EXPECT_EQ(tree.seen(reused), reused);
    EXPECT_THROW(tree.seen(reused + 1), Fatal);
}

TEST(LayoutHolders, ANodeBelowOnlyPassThroughHoldersIsNeverABoundary) {
    LayoutTree tree;
    Leaves leaves;
    Style abs = sized(10, 10);
    abs.position = kiv_layout::Position::Absolute;
    uint32_t n = tree.insert(abs, std::nullopt);
    uint32_t holder = tree.insert(style::unstyled_layout(), std::nullopt, {n});
    tree.set_holder(holder);
    tree.get_mut(n).last.set({}, {}, true);
    EXPECT_FALSE(tree.is_boundary(n));
}

TEST(LayoutMemo, ALeafRemembersEightInputsAndIsSwitchedOffByTheNinth) {
    LayoutTree tree;
    Leaves leaves;
    uint32_t leaf = tree.insert(style::unstyled_layout(), image(30, 10));
    core::View view(tree, leaves.services);
    auto input = [](float w) {
        kiv_layout::LayoutInput in;
        in.available_space = {AvailableSpace::definite(w), AvailableSpace::max_content()};
        return in;
    };
    EXPECT_TRUE(tree.measures_as_before(leaf, leaves.services)) << "never measured";
    for (int i = 0; i < 8; ++i) view.measure_leaf(leaf, input(100.0f + i), false);
    view.measure_leaf(leaf, input(100.0f), false);
    ASSERT_TRUE(tree.get(leaf).measured.on());
    EXPECT_EQ(tree.get(leaf).measured.size(), 8u) << "a repeated input is not recorded again";
    EXPECT_TRUE(tree.measures_as_before(leaf, leaves.services));
    tree.get_node_context_mut(leaf)->emplace<core::ImageContext>(geometry::Size<float>{31, 10});
    EXPECT_FALSE(tree.measures_as_before(leaf, leaves.services)) << "the new content measures wider";

    view.measure_leaf(leaf, input(200.0f), false);
    EXPECT_FALSE(tree.get(leaf).measured.on()) << "switched off by the ninth input";
    EXPECT_FALSE(tree.measures_as_before(leaf, leaves.services));
    tree.set_style(leaf, style::unstyled_layout());
    ASSERT_TRUE(tree.get(leaf).measured.on());
    EXPECT_TRUE(tree.get(leaf).measured.empty()) << "on again, empty";
}

TEST(LayoutMemo, InputsThatCompareEqualAreRecordedOnce) {
    LayoutTree tree;
    Leaves leaves;
    uint32_t leaf = tree.insert(style::unstyled_layout(), image(30, 10));
    core::View view(tree, leaves.services);
    kiv_layout::LayoutInput zero;
    zero.known_dimensions.width = 0.0f;
    zero.available_space = {AvailableSpace::max_content(), AvailableSpace::max_content()};
    kiv_layout::LayoutInput same = zero;
    same.known_dimensions.width = -0.0f;
    // The amount of an intrinsic constraint is not part of it.
    same.available_space.width.value = 5.0f;
    ASSERT_EQ(zero, same);
    view.measure_leaf(leaf, zero, false);
    view.measure_leaf(leaf, same, false);
    EXPECT_EQ(tree.get(leaf).measured.size(), 1u);
    kiv_layout::LayoutInput other = zero;
    other.vertical_margins_are_collapsible.end = true;
    view.measure_leaf(leaf, other, false);
    EXPECT_EQ(tree.get(leaf).measured.size(), 2u) << "any field that differs makes a new input";
}

TEST(LayoutMemo, EntriesGiveBackWhatWasRecorded) {
    using kiv_layout::LayoutInput;
    using kiv_layout::LayoutOutput;
    struct Shape {
        const char* what;
        LayoutInput input;
        LayoutOutput output;
    };
    LayoutInput known;
    known.run_mode = kiv_layout::RunMode::ComputeSize;
    known.sizing_mode = kiv_layout::SizingMode::ContentSize;
    known.axis = kiv_layout::RequestedAxis::Vertical;
    known.known_dimensions = {120.5f, std::nullopt};
    known.parent_size = {std::nullopt, 300.0f};
    known.available_space = {AvailableSpace::min_content(), AvailableSpace::definite(-4.0f)};
    known.vertical_margins_are_collapsible = {true, false};
    LayoutInput collapsing;
    collapsing.vertical_margins_are_collapsible = {false, true};
    collapsing.known_dimensions = {0.0f, 0.0f};
    LayoutOutput full;
    full.size = {10.25f, 3.0f};
    full.content_size = {12.0f, 40.0f};
    full.first_baselines = {std::nullopt, 7.5f};
    full.top_margin = {4.0f, -2.0f};
    full.bottom_margin = {0.0f, -1.0f};
    full.margins_can_collapse_through = true;
    LayoutOutput baselines;
    baselines.first_baselines = {0.0f, std::nullopt};
    const Shape shapes[] = {
        {"defaults", LayoutInput{}, LayoutOutput{}},
        {"every input field set, an output of defaults", known, LayoutOutput{}},
        {"the other margin flag, zero sizes known", collapsing, full},
        {"a zero baseline across", LayoutInput{}, baselines},
    };
    core::LeafMemo memo;
    for (const Shape& shape : shapes) ASSERT_TRUE(memo.add(shape.input, shape.output)) << shape.what;
    for (size_t i = 0; i < std::size(shapes); ++i) {
        EXPECT_EQ(memo.at(i), Measurement(shapes[i].input, shapes[i].output)) << shapes[i].what;
        for (size_t j = 0; j < std::size(shapes); ++j)
            EXPECT_EQ(memo.holds(i, shapes[j].input), shapes[i].input == shapes[j].input)
                << shapes[i].what << " against " << shapes[j].what;
    }
    // A box that places children is no leaf: its output is refused, never kept without them.
    LayoutOutput placing;
    placing.out_of_flow.push_back({3, {1.0f, 2.0f}, {4.0f, 5.0f}});
    EXPECT_FALSE(memo.add(LayoutInput{}, placing));
    EXPECT_EQ(memo.size(), std::size(shapes));
}

// The memo stands in for the layout cache while it records: it must answer exactly the questions
// the cache would, whichever field of the input differs.
TEST(LayoutMemo, AnswersTheQuestionsTheCacheAnswers) {
    using kiv_layout::LayoutInput;
    LayoutInput base;
    base.run_mode = kiv_layout::RunMode::ComputeSize;
    base.axis = kiv_layout::RequestedAxis::Vertical;
    base.known_dimensions = {100.0f, std::nullopt};
    base.available_space = {AvailableSpace::definite(100.0f), AvailableSpace::max_content()};
    auto with = [&](auto change) {
        LayoutInput in = base;
        change(in);
        return in;
    };
    const std::pair<const char*, LayoutInput> inputs[] = {
        {"base", base},
        {"performed", with([](LayoutInput& in) { in.run_mode = kiv_layout::RunMode::PerformLayout; })},
        {"performed, both axes", with([](LayoutInput& in) {
             in.run_mode = kiv_layout::RunMode::PerformLayout;
             in.axis = kiv_layout::RequestedAxis::Both;
         })},
        {"another axis", with([](LayoutInput& in) { in.axis = kiv_layout::RequestedAxis::Horizontal; })},
        {"other room along the known width",
         with([](LayoutInput& in) { in.available_space.width = AvailableSpace::min_content(); })},
        {"definite room along the height",
         with([](LayoutInput& in) { in.available_space.height = AvailableSpace::definite(50.0f); })},
        {"other definite room along the height",
         with([](LayoutInput& in) { in.available_space.height = AvailableSpace::definite(60.0f); })},
        {"min-content room along the height", with([](LayoutInput& in) {
             in.available_space.height = AvailableSpace{kiv_layout::AvailableKind::MinContent, 7.0f};
         })},
        {"min-content room, another stray amount",
         with([](LayoutInput& in) { in.available_space.height = AvailableSpace::min_content(); })},
        {"known height too", with([](LayoutInput& in) { in.known_dimensions.height = 20.0f; })},
        {"known height too, other room along it", with([](LayoutInput& in) {
             in.known_dimensions.height = 20.0f;
             in.available_space.height = AvailableSpace::definite(5.0f);
         })},
        {"another known width", with([](LayoutInput& in) { in.known_dimensions.width = 101.0f; })},
        {"a known width of zero", with([](LayoutInput& in) { in.known_dimensions.width = 0.0f; })},
        {"a known width of minus zero", with([](LayoutInput& in) { in.known_dimensions.width = -0.0f; })},
        {"no known width", with([](LayoutInput& in) { in.known_dimensions.width = std::nullopt; })},
        {"no known width, room zero", with([](LayoutInput& in) {
             in.known_dimensions.width = std::nullopt;
             in.available_space.width = AvailableSpace::definite(0.0f);
         })},
        {"a parent width", with([](LayoutInput& in) { in.parent_size.width = 300.0f; })},
        {"a parent height of zero", with([](LayoutInput& in) { in.parent_size.height = 0.0f; })},
        {"content sizing",
         with([](LayoutInput& in) { in.sizing_mode = kiv_layout::SizingMode::ContentSize; })},
        {"a collapsible top margin",
         with([](LayoutInput& in) { in.vertical_margins_are_collapsible.start = true; })},
        {"a collapsible bottom margin",
         with([](LayoutInput& in) { in.vertical_margins_are_collapsible.end = true; })},
        {"a known width that is no number",
         with([](LayoutInput& in) { in.known_dimensions.width = std::nanf(""); })},
    };
    kiv_layout::LayoutOutput output;
    output.size = {100.0f, 30.0f};
    // The memo holding the one entry, however it came to: what it held before a restart or a
    // clear (a layout among it) answers nothing, and a copy or a move answers as the memo did.
    const LayoutInput laid_out = inputs[2].second;
    using Made = core::LeafMemo (*)(const LayoutInput&, const kiv_layout::LayoutOutput&, const LayoutInput&);
    const std::pair<const char*, Made> made[] = {
        {"fresh", [](const LayoutInput& in, const kiv_layout::LayoutOutput& out, const LayoutInput&) {
             core::LeafMemo m;
             EXPECT_TRUE(m.add(in, out));
             return m;
         }},
        {"restarted after a layout",
         [](const LayoutInput& in, const kiv_layout::LayoutOutput& out, const LayoutInput& before) {
             core::LeafMemo m;
             EXPECT_TRUE(m.add(before, out));
             m.restart();
             EXPECT_TRUE(m.add(in, out));
             return m;
         }},
        {"cleared after a layout",
         [](const LayoutInput& in, const kiv_layout::LayoutOutput& out, const LayoutInput& before) {
             core::LeafMemo m;
             EXPECT_TRUE(m.add(before, out));
             m.clear();
             EXPECT_TRUE(m.add(in, out));
             return m;
         }},
        {"copied", [](const LayoutInput& in, const kiv_layout::LayoutOutput& out, const LayoutInput&) {
             core::LeafMemo m;
             EXPECT_TRUE(m.add(in, out));
             const core::LeafMemo copy = m;
             return copy;
         }},
        {"moved", [](const LayoutInput& in, const kiv_layout::LayoutOutput& out, const LayoutInput&) {
             core::LeafMemo m;
             EXPECT_TRUE(m.add(in, out));
             core::LeafMemo moved;
             moved = std::move(m);
             return moved;
         }},
    };
    for (const auto& [how, make] : made) {
        for (const auto& [stored_what, stored] : inputs) {
            const core::LeafMemo memo = make(stored, output, laid_out);
            kiv_layout::Cache cache;
            cache.store(stored, output);
            for (const auto& [asked_what, asked] : inputs) {
                const bool cache_answers = cache.get(asked).has_value();
                const std::optional<kiv_layout::LayoutOutput> answer = memo.answer(asked);
                EXPECT_EQ(answer.has_value(), cache_answers) << how << ": " << stored_what << ", asked " << asked_what;
                if (answer) {
                    EXPECT_EQ(*answer, output) << how << ": " << stored_what << ", asked " << asked_what;
                }
                EXPECT_EQ(memo.measured_under(asked), stored == asked)
                    << how << ": " << stored_what << ", asked " << asked_what;
            }
        }
    }
}

// An entry keeps its baselines and margin sets apart from the rest; copies, growth and a restart
// must carry each entry's own and nothing of an earlier one.
TEST(LayoutMemo, BaselinesAndMarginsStayWithTheirEntry) {
    using kiv_layout::LayoutInput;
    using kiv_layout::LayoutOutput;
    LayoutInput narrow;
    narrow.known_dimensions = {50.0f, std::nullopt};
    LayoutInput wide;
    wide.known_dimensions = {200.0f, std::nullopt};
    LayoutOutput plain;
    plain.size = {50.0f, 36.0f};
    plain.content_size = {48.0f, 36.0f};
    LayoutOutput full = plain;
    full.first_baselines = {std::nullopt, 14.0f};
    full.top_margin = {6.0f, -0.0f};
    full.bottom_margin = {2.0f, -3.0f};
    core::LeafMemo memo;
    ASSERT_TRUE(memo.add(narrow, plain));
    ASSERT_TRUE(memo.add(wide, full));
    ASSERT_TRUE(memo.add(LayoutInput{}, plain));
    const Measurement expected[] = {{narrow, plain}, {wide, full}, {LayoutInput{}, plain}};
    core::LeafMemo copy = memo;
    core::LeafMemo assigned;
    ASSERT_TRUE(assigned.add(wide, full));
    assigned = memo;
    for (const core::LeafMemo* m : {&memo, &copy, &assigned}) {
        ASSERT_EQ(m->size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(m->at(i), expected[i]) << i;
        EXPECT_EQ(*m, memo);
        EXPECT_EQ(m->answer(wide), full);
    }
    EXPECT_TRUE(std::signbit(memo.at(1).second.top_margin.negative)) << "a negative zero is kept as it came";
    // Restarted, the room is reused: a plain entry where a full one was has no baselines.
    memo.restart();
    ASSERT_TRUE(memo.add(wide, plain));
    EXPECT_EQ(memo.at(0), Measurement(wide, plain));
    EXPECT_NE(memo, copy);
}

// The rests of a memo's entries are packed after the entries: however many entries the memo holds
// and whichever was the first with baselines, each entry gives back its own, in the memo and in
// its copies.
TEST(LayoutMemo, PackedRestsStayWithTheirEntryWhateverTheCount) {
    using kiv_layout::LayoutInput;
    using kiv_layout::LayoutOutput;
    auto entry = [](size_t i, bool rest) {
        LayoutInput input;
        input.known_dimensions = {10.0f * float(i + 1), std::nullopt};
        LayoutOutput output;
        output.size = {10.0f * float(i + 1), 20.0f};
        output.content_size = output.size;
        if (rest) {
            output.first_baselines = {std::nullopt, 3.0f + float(i)};
            output.top_margin = {float(i), -1.0f};
            output.bottom_margin = {2.0f, -float(i)};
        }
        return Measurement(input, output);
    };
    for (size_t count = 1; count <= LayoutTree::MEMO_LIMIT; ++count) {
        for (size_t first_rest = 0; first_rest < count; ++first_rest) {
            core::LeafMemo memo;
            std::vector<Measurement> expected;
            for (size_t i = 0; i < count; ++i) {
                // Entries after the first with a rest alternate between having one and not.
                const bool rest = i == first_rest || (i > first_rest && (i - first_rest) % 2 == 0);
                expected.push_back(entry(i, rest));
                ASSERT_TRUE(memo.add(expected.back().first, expected.back().second));
            }
            const core::LeafMemo copy = memo;
            for (const core::LeafMemo* m : {&std::as_const(memo), &copy}) {
                ASSERT_EQ(m->size(), count);
                for (size_t i = 0; i < count; ++i)
                    EXPECT_EQ(m->at(i), expected[i])
                        << count << " entries, rests from " << first_rest << ", entry " << i;
            }
        }
    }
}

// An entry whose content size is its size keeps no room for it; one whose content size differs,
// even by a zero's sign, keeps its own, and the entries before and after it keep theirs too:
// through growth, copies, answers and a restart.
TEST(LayoutMemo, AContentSizeOtherThanTheSizeStaysWithItsEntry) {
    using kiv_layout::LayoutInput;
    using kiv_layout::LayoutOutput;
    auto output = [](float width, float height, float content_width, float content_height) {
        LayoutOutput out;
        out.size = {width, height};
        out.content_size = {content_width, content_height};
        return out;
    };
    struct Case {
        const char* what;
        LayoutOutput own;
    };
    const Case cases[] = {
        {"a wider content", output(50.0f, 20.0f, 80.0f, 20.0f)},
        {"a taller content", output(50.0f, 20.0f, 50.0f, 64.0f)},
        {"a smaller content both ways", output(50.0f, 20.0f, 12.0f, 8.0f)},
        {"a negative zero content against a zero size", output(0.0f, 0.0f, -0.0f, 0.0f)},
        {"no content against a size", output(50.0f, 20.0f, 0.0f, 0.0f)},
    };
    auto input = [](size_t i) {
        LayoutInput in;
        in.known_dimensions = {10.0f * float(i + 1), std::nullopt};
        return in;
    };
    for (const Case& c : cases) {
        for (size_t at = 0; at < 3; ++at) {
            // Entries whose content is their size around the one that differs, at each place.
            std::vector<Measurement> expected;
            for (size_t i = 0; i < 3; ++i)
                expected.emplace_back(
                    input(i), i == at ? c.own : output(30.0f + float(i), 9.0f, 30.0f + float(i), 9.0f));
            core::LeafMemo memo;
            for (const Measurement& m : expected) ASSERT_TRUE(memo.add(m.first, m.second)) << c.what;
            const core::LeafMemo copy = memo;
            for (const core::LeafMemo* m : {&std::as_const(memo), &copy}) {
                ASSERT_EQ(m->size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(m->at(i), expected[i]) << c.what << ", differing at " << at << ", entry " << i;
                EXPECT_EQ(m->answer(input(at)), c.own) << c.what;
            }
            EXPECT_EQ(std::signbit(memo.at(at).second.content_size.width),
                      std::signbit(c.own.content_size.width))
                << c.what;
            // Restarted, an entry whose content is its size gives back its own size as content.
            memo.restart();
            const LayoutOutput plain = output(7.0f, 3.0f, 7.0f, 3.0f);
            ASSERT_TRUE(memo.add(input(5), plain));
            EXPECT_EQ(memo.at(0), Measurement(input(5), plain)) << c.what;
        }
    }
}

TEST(LayoutStructure, NodesStayInPlaceWhileTheTreeGrows) {
    LayoutTree tree;
    uint32_t first = tree.insert(style::unstyled_layout(), image(30, 10));
    const core::LayoutNode* node = &tree.get(first);
    core::LeafContext* context = tree.get_node_context_mut(first);
    std::vector<uint32_t> more;
    for (int i = 0; i < 1000; ++i) more.push_back(tree.insert(sized(float(i), 1), std::nullopt));
    EXPECT_EQ(&tree.get(first), node);
    EXPECT_EQ(tree.get_node_context_mut(first), context) << "a context handed out stays valid";
    EXPECT_EQ(tree.size(), 1001u);
    EXPECT_EQ(tree.style(more.back()).size.width, Length::points(999));
    EXPECT_FALSE(tree.contains(more.back() + 1));
    EXPECT_THROW(tree.style(more.back() + 1), Fatal);
}

TEST(LayoutStructure, RemovingKeepsChildrenAndReusesTheLatestFreedSlot) {
    LayoutTree tree;
    uint32_t a = tree.insert(style::unstyled_layout(), std::nullopt);
    uint32_t b = tree.insert(style::unstyled_layout(), std::nullopt);
    uint32_t parent = tree.insert(style::unstyled_layout(), std::nullopt, {a, b});
    tree.remove(parent);
    EXPECT_TRUE(tree.contains(a));
    EXPECT_FALSE(tree.parent(a));
    EXPECT_FALSE(tree.parent(b));

    uint32_t p2 = tree.insert(style::unstyled_layout(), std::nullopt);
    EXPECT_EQ(p2, parent) << "the freed slot is reused";
    tree.insert_child_at_index(p2, 0, a);
    tree.insert_child_at_index(p2, 1, a);
    tree.insert_child_at_index(p2, 1, b);
    EXPECT_EQ(tree.children(p2), (std::vector<uint32_t>{a, b, a}));
    tree.remove_child(p2, a);
    EXPECT_EQ(tree.children(p2), std::vector<uint32_t>{b}) << "every occurrence goes";

    tree.remove(a);
    tree.remove(b);
    EXPECT_EQ(tree.insert(style::unstyled_layout(), std::nullopt), b) << "most recently freed first";
    EXPECT_THROW(tree.style(a), Fatal);
    EXPECT_THROW(tree.insert_child_at_index(p2, 5, b), Fatal);
}

TEST(LayoutStructure, FramesAreDueOnTheChangedNodeAndItsAncestorsOnly) {
    LayoutTree tree;
    uint32_t leaf = tree.insert(style::unstyled_layout(), std::nullopt);
    uint32_t sibling = tree.insert(style::unstyled_layout(), std::nullopt);
    uint32_t root = tree.insert(style::unstyled_layout(), std::nullopt, {leaf, sibling});
    for (uint32_t n : {leaf, sibling, root}) tree.clear_frames(n);
    kiv_layout::Layout l;
    l.size = {5, 5};
    tree.set_unrounded(leaf, l);
    EXPECT_TRUE(tree.needs_frames(leaf));
    EXPECT_TRUE(tree.needs_frames(root));
    EXPECT_FALSE(tree.needs_frames(sibling));
    tree.clear_frames(leaf);
    tree.clear_frames(root);
    tree.set_unrounded(leaf, l);
    EXPECT_FALSE(tree.needs_frames(root)) << "an unchanged layout moves nothing";
}

// A stored layout reads back bit for bit, whether its box has edges (kept apart) or none; storing it
// again moves nothing, and a change in an edge alone moves the box.
TEST(LayoutStructure, AStoredLayoutReadsBackAsStoredWithOrWithoutEdges) {
    struct Case {
        const char* name;
        std::function<void(kiv_layout::Layout&)> edit;
    };
    const Case cases[] = {
        {"no edges", [](kiv_layout::Layout&) {}},
        {"padding",
         [](kiv_layout::Layout& l) {
             l.padding = {1, 2, 3, 4};
         }},
        {"a border and a margin", [](kiv_layout::Layout& l) { l.border.top = 1, l.margin.left = -6; }},
        {"a negative zero margin", [](kiv_layout::Layout& l) { l.margin.right = -0.0f; }},
        {"a scroll bar", [](kiv_layout::Layout& l) { l.scrollbar_size.width = 15; }},
    };
    for (const Case& c : cases) {
        LayoutTree tree;
        uint32_t leaf = tree.insert(style::unstyled_layout(), std::nullopt);
        uint32_t root = tree.insert(style::unstyled_layout(), std::nullopt, {leaf});
        kiv_layout::Layout l;
        l.order = 3;
        l.location = {7, 8};
        l.size = {50, 20};
        l.content_extents = {0, 60, 0, 25};
        c.edit(l);
        tree.set_unrounded(leaf, l);
        const kiv_layout::Layout back = tree.layout(leaf);
        EXPECT_EQ(std::memcmp(&back, &l, sizeof l), 0) << c.name;
        for (uint32_t n : {leaf, root}) tree.clear_frames(n);
        tree.set_unrounded(leaf, l);
        EXPECT_FALSE(tree.needs_frames(leaf)) << c.name << ": stored again";
        // Every part compares as the layout does (as floats: a zero of the other sign is the same
        // amount), held apart or not.
        const std::pair<const char*, std::function<void(kiv_layout::Layout&)>> changes[] = {
            {"a scroll bar", [](kiv_layout::Layout& a) { a.scrollbar_size.height += 1; }},
            {"a border", [](kiv_layout::Layout& a) { a.border.right += 1; }},
            {"a padding", [](kiv_layout::Layout& a) { a.padding.bottom += 1; }},
            {"a margin", [](kiv_layout::Layout& a) { a.margin.top += 1; }},
            {"the content extents", [](kiv_layout::Layout& a) { a.content_extents.left -= 1; }},
            {"a margin's zero of the other sign",
             [](kiv_layout::Layout& a) { a.margin.right = a.margin.right == 0.0f ? -a.margin.right : a.margin.right; }},
            {"another order alone", [](kiv_layout::Layout& a) { a.order += 1; }},
        };
        for (const auto& [change, edit] : changes) {
            tree.set_unrounded(leaf, l);
            for (uint32_t n : {leaf, root}) tree.clear_frames(n);
            kiv_layout::Layout other = l;
            edit(other);
            tree.set_unrounded(leaf, other);
            const bool moved = !(other.scrollbar_size == l.scrollbar_size && other.border == l.border &&
                                 other.padding == l.padding && other.margin == l.margin &&
                                 other.content_extents == l.content_extents);
            EXPECT_EQ(tree.needs_frames(root), moved) << c.name << ": " << change;
            const kiv_layout::Layout back_again = tree.layout(leaf);
            if (moved) {
                EXPECT_EQ(std::memcmp(&back_again, &other, sizeof other), 0) << c.name << ": " << change;
            }
        }
    }
}

// A box stored again and again with other edges each time reads back as last stored: parts that
// come and go, one part for another of the same room, and every part at once.
TEST(LayoutStructure, AStoredLayoutWhoseEdgesChangeReadsBackAsLastStored) {
    struct Step {
        const char* name;
        std::function<void(kiv_layout::Layout&)> edit;
    };
    const Step steps[] = {
        {"a padding", [](kiv_layout::Layout& l) { l.padding = {1, 2, 3, 4}; }},
        {"a margin in place of the padding", [](kiv_layout::Layout& l) { l.margin = {-1, 0, 2, 0}; }},
        {"every edge and wider content",
         [](kiv_layout::Layout& l) {
             l.scrollbar_size = {15, 0};
             l.border = {1, 1, 1, 1};
             l.padding = {2, 0, 0, 2};
             l.margin = {0, 0, 0, -0.0f};
             l.content_extents = {-3, 70, 0, 25};
         }},
        {"a scroll bar alone", [](kiv_layout::Layout& l) { l.scrollbar_size = {0, 9}; }},
        {"none", [](kiv_layout::Layout&) {}},
        {"content reaching past the box", [](kiv_layout::Layout& l) { l.content_extents = {0, 50, 0, 40}; }},
    };
    LayoutTree tree;
    const uint32_t leaf = tree.insert(style::unstyled_layout(), std::nullopt);
    for (const Step& step : steps) {
        kiv_layout::Layout l;
        l.order = 1;
        l.location = {4, 5};
        l.size = {50, 20};
        l.content_extents = {0, 50, 0, 20};
        step.edit(l);
        tree.set_unrounded(leaf, l);
        const kiv_layout::Layout back = tree.layout(leaf);
        EXPECT_EQ(std::memcmp(&back, &l, sizeof l), 0) << step.name;
    }
}

// A stored layout with edges keeps reading back as stored once copied or moved, and one moved from
// reads as a box without edges.
TEST(LayoutStructure, AStoredLayoutCopiedOrMovedReadsBackAsStored) {
    kiv_layout::Layout l;
    l.size = {30, 10};
    l.padding = {1, 2, 3, 4};
    l.content_extents = {0, 40, 0, 10};
    core::StoredLayout stored;
    ASSERT_TRUE(stored.set(l));
    const core::StoredLayout copy = stored;
    core::StoredLayout moved = std::move(stored);
    for (const core::StoredLayout* s : {&copy, static_cast<const core::StoredLayout*>(&moved)}) {
        const kiv_layout::Layout back = s->get();
        EXPECT_EQ(std::memcmp(&back, &l, sizeof l), 0);
    }
    kiv_layout::Layout bare;
    bare.size = {30, 10};
    bare.content_extents = {0, 30, 0, 10};
    const kiv_layout::Layout left = stored.get();
    EXPECT_EQ(std::memcmp(&left, &bare, sizeof bare), 0);
}

// Nodes given equal styles share one record; whatever changes the style of one of them leaves the
// others' as they were.
TEST(LayoutStyles, ChangingOneOfTheNodesWithAnEqualStyleLeavesTheOthersAlone) {
    struct Case {
        const char* name;
        std::function<void(LayoutTree&, uint32_t, core::LeafServices&)> change;
        Length width;  // of the changed node, afterwards
    };
    const Case cases[] = {
        {"a new style", [](LayoutTree& t, uint32_t n, core::LeafServices&) { t.set_style(n, sized(5, 10)); },
         Length::points(5)},
        {"made a holder", [](LayoutTree& t, uint32_t n, core::LeafServices&) { t.set_holder(n); },
         Length::points(30)},
        {"measured capped",
         [](LayoutTree& t, uint32_t n, core::LeafServices& services) {
             EXPECT_TRUE(t.extent_capped(n, false, services, 12.0f));
         },
         Length::points(30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        Style row = sized(200, 40);
        std::vector<uint32_t> leaves;
        for (int i = 0; i < 3; ++i) leaves.push_back(tree.insert(sized(30, 10), image(30, 10)));
        uint32_t root = tree.insert(row, std::nullopt, leaves);
        // While the changed node is measured, its siblings read their own style.
        std::vector<Length> seen;
        core::FunctionLeaves services{[&](uint32_t, const kiv_layout::LayoutInput& input, core::LeafContext*,
                                          const Style& style) {
            for (size_t i = 1; i < leaves.size(); ++i) seen.push_back(tree.style(leaves[i]).max_size().width);
            return kiv_layout::compute_leaf_layout(style, input,
                                                   [](kiv_layout::Size<std::optional<float>> known,
                                                      kiv_layout::Size<AvailableSpace>) {
                                                       return kiv_layout::Size<float>{known.width.value_or(30),
                                                                                      known.height.value_or(10)};
                                                   });
        }};
        lay_out(tree, root, services);
        c.change(tree, leaves[0], services);
        EXPECT_EQ(tree.style(leaves[0]).size.width, c.width);
        EXPECT_EQ(tree.style(leaves[0]).max_size().width, Length::automatic()) << "a capped measure is undone";
        for (size_t i = 1; i < leaves.size(); ++i) {
            EXPECT_EQ(tree.style(leaves[i]), sized(30, 10));
            EXPECT_FALSE(tree.dirty(leaves[i])) << "an unchanged sibling keeps its cache";
        }
        for (const Length& width : seen) EXPECT_EQ(width, Length::automatic());
    }
}

// Nodes made with one style and given another at once, one after the other (texts made, then
// styled), all share one record of the style they were given, whether or not the two styles tell
// apart in the fields most styles differ in.
TEST(LayoutStyles, NodesMadeWithOneStyleAndGivenAnotherShareTheOneGiven) {
    struct Case {
        const char* name;
        Style given;
    };
    Style bottom = style::unstyled_layout();
    bottom.margin.bottom = Length::points(2);
    Style padded = style::unstyled_layout();
    padded.padding.left = Length::points(4);
    const Case cases[] = {{"a bottom margin", bottom}, {"a left padding", padded}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        std::vector<uint32_t> nodes;
        for (int i = 0; i < 5; ++i) {
            nodes.push_back(tree.insert(style::unstyled_layout(), image(30, 10)));
            tree.set_style(nodes.back(), c.given);
        }
        for (uint32_t n : nodes) {
            EXPECT_EQ(tree.style(n), c.given);
            EXPECT_EQ(&tree.style(n), &tree.style(nodes.front()));
        }
    }
}

// A long column of rows, each a padded box around an image: root > column > row > image. The
// column is laid out once, some rows change, and it is laid out again; every box must lie where a
// tree built in the final state and laid out once puts it, to the bit.
struct LongColumn {
    static constexpr size_t ROWS = 200;
    LayoutTree tree;
    Leaves leaves;
    uint32_t root = 0, column = 0;
    std::vector<uint32_t> rows, images;

    static Style row_style(bool grows) {
        Style s = style::unstyled_layout();
        s.flex_direction = kiv_layout::FlexDirection::Column;
        s.padding = {Length::points(3), Length::points(5), Length::points(1.5f), Length::points(2.25f)};
        s.margin.top = Length::points(0.75f);
        s.margin.bottom = Length::points(4);
        s.margin.left = Length::points(6);
        if (grows) s.flex_grow = 1;
        return s;
    }
    explicit LongColumn(const std::vector<float>& heights) {
        for (float h : heights) {
            images.push_back(tree.insert(style::unstyled_layout(), image(40, h)));
            rows.push_back(tree.insert(row_style(false), std::nullopt, {images.back()}));
        }
        Style c = style::unstyled_layout();
        c.flex_direction = kiv_layout::FlexDirection::Column;
        c.flex_shrink = 0;
        c.padding.top = Length::points(7.5f);
        c.border.left = Length::points(1);
        c.gap.height = Length::points(0.3f);
        column = tree.insert(c, std::nullopt, rows);
        Style r = sized(600, 400);
        r.flex_direction = kiv_layout::FlexDirection::Column;
        root = tree.insert(r, std::nullopt, {column});
        lay_out(tree, root, leaves.services, 600, 400);
    }
    void expect_as(const LongColumn& fresh) const {
        for (uint32_t node : {root, column}) EXPECT_EQ(tree.layout(node), fresh.tree.layout(node));
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(tree.layout(rows[i]), fresh.tree.layout(fresh.rows[i])) << "row " << i;
            EXPECT_EQ(tree.layout(images[i]), fresh.tree.layout(fresh.images[i])) << "image " << i;
        }
    }
};

std::vector<float> long_column_heights() {
    std::vector<float> heights;
    for (size_t i = 0; i < LongColumn::ROWS; ++i) heights.push_back(10.0f + float(i % 7) * 3.3f);
    return heights;
}

TEST(LayoutLongColumn, RowsThatChangeSizeLeaveEveryBoxWhereAFreshLayoutPutsIt) {
    struct Case {
        const char* name;
        // Rounds of (row, new height); a row that grows takes its room from the column instead.
        std::vector<std::vector<std::pair<size_t, float>>> rounds;
        size_t grows = LongColumn::ROWS;
    };
    const std::vector<Case> cases = {
        {"one row in the middle grows", {{{100, 55.5f}}}},
        {"one row shrinks, then another grows", {{{40, 1.0f}}, {{41, 80.25f}}}},
        {"the first row changes, then later ones", {{{0, 33.3f}, {5, 2}}, {{6, 17}, {199, 90}}}},
        {"every third row, twice",
         {{{3, 1}, {6, 2}, {9, 3}, {12, 4}, {15, 5}, {150, 6}, {153, 7}, {156, 8}},
          {{3, 60}, {6, 61}, {9, 62}, {12, 63}, {15, 64}, {150, 65}, {153, 66}}}},
        {"the last row", {{{199, 0}}, {{199, 123.4f}}}},
        {"a row changed to the size it had", {{{50, 20}}, {{50, 20}}, {{120, 20}, {50, 20}}}},
        {"a row that starts to grow", {{{10, 12}}, {{20, 30}}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> heights = long_column_heights();
        LongColumn changed(heights);
        bool grown = false;
        for (const auto& round : c.rounds) {
            for (const auto& [row, h] : round) {
                changed.tree.set_node_context(changed.images[row], image(40, h));
                heights[row] = h;
                if (row == c.grows) {
                    changed.tree.set_style(changed.rows[row], LongColumn::row_style(true));
                    grown = true;
                }
            }
            lay_out(changed.tree, changed.root, changed.leaves.services, 600, 400);
            LongColumn fresh(heights);
            if (grown) {
                fresh.tree.set_style(fresh.rows[c.grows], LongColumn::row_style(true));
                lay_out(fresh.tree, fresh.root, fresh.leaves.services, 600, 400);
            }
            changed.expect_as(fresh);
        }
    }
}

TEST(LayoutLongColumn, RowsReplacedOrMovedLeaveEveryBoxWhereAFreshLayoutPutsIt) {
    // Each round: rows put in place of others (the node is new, as a row built in place of a
    // stand-in is), then optionally one row taken out and another put in elsewhere.
    struct Round {
        std::vector<std::pair<size_t, float>> replaced;
        std::optional<std::pair<size_t, size_t>> moved;  // taken from, put at
    };
    const std::vector<std::pair<const char*, std::vector<Round>>> cases = {
        {"rows replaced in place", {{{{3, 44}, {50, 1}, {51, 99.9f}, {199, 7}}}, {{{4, 12}, {60, 13}}}}},
        {"a row taken out and one put in further on", {{{}, std::pair<size_t, size_t>{5, 120}}, {{{6, 30}}}}},
        {"replaced, then moved", {{{{10, 50}}}, {{{11, 2}}, std::pair<size_t, size_t>{150, 20}}}},
    };
    for (const auto& [name, rounds] : cases) {
        SCOPED_TRACE(name);
        std::vector<float> heights = long_column_heights();
        LongColumn changed(heights);
        for (const Round& round : rounds) {
            std::vector<uint32_t> order = changed.rows;
            for (const auto& [row, h] : round.replaced) {
                changed.images[row] = changed.tree.insert(style::unstyled_layout(), image(40, h));
                changed.rows[row] =
                    changed.tree.insert(LongColumn::row_style(false), std::nullopt, {changed.images[row]});
                order[row] = changed.rows[row];
                heights[row] = h;
            }
            changed.tree.set_child_order(changed.column, order, changed.rows);
            if (round.moved) {
                const auto [from, to] = *round.moved;
                const uint32_t row = changed.rows[from], img = changed.images[from];
                const float h = heights[from];
                changed.tree.remove_child(changed.column, row);
                changed.tree.insert_child_at_index(changed.column, to, row);
                changed.rows.erase(changed.rows.begin() + std::ptrdiff_t(from));
                changed.rows.insert(changed.rows.begin() + std::ptrdiff_t(to), row);
                changed.images.erase(changed.images.begin() + std::ptrdiff_t(from));
                changed.images.insert(changed.images.begin() + std::ptrdiff_t(to), img);
                heights.erase(heights.begin() + std::ptrdiff_t(from));
                heights.insert(heights.begin() + std::ptrdiff_t(to), h);
            }
            lay_out(changed.tree, changed.root, changed.leaves.services, 600, 400);
            changed.expect_as(LongColumn(heights));
        }
    }
}


// Leaves of text that wraps: an image context's width is the text's length along one line, its
// height a line's; the leaf is as wide as it is let be and as tall as its lines.
struct WrappingLeaves {
    core::FunctionLeaves services{[](uint32_t, const kiv_layout::LayoutInput& input, core::LeafContext* context,
                                     const Style& style) {
        geometry::Size<float> text{0, 0};
        if (context)
            if (auto* image = std::get_if<core::ImageContext>(context); image && image->intrinsic)
                text = *image->intrinsic;
        return kiv_layout::compute_leaf_layout(
            style, input, [&](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<AvailableSpace> room) {
                float width = text.width;
                if (known.width)
                    width = *known.width;
                else if (room.width.is_definite())
                    width = std::min(width, room.width.value);
                const float lines = width > 0 ? std::ceil(text.width / width) : 1.0f;
                return kiv_layout::Size<float>{width, known.height.value_or(lines * text.height)};
            });
    }};
};

// root (its width given) > column > row > wrapping text.
struct WrappedColumn {
    static constexpr size_t ROWS = 200;
    LayoutTree tree;
    WrappingLeaves leaves;
    uint32_t root = 0, column = 0;
    std::vector<uint32_t> rows, texts;

    static Style root_style(float width) {
        Style r = sized(width, 400);
        r.flex_direction = kiv_layout::FlexDirection::Column;
        return r;
    }
    // A column of a given height is asked one question a pass, its content's height three.
    WrappedColumn(float width, const std::vector<float>& lengths, std::optional<float> height = std::nullopt) {
        for (float length : lengths) {
            texts.push_back(tree.insert(style::unstyled_layout(), image(length, 13.5f)));
            rows.push_back(tree.insert(LongColumn::row_style(false), std::nullopt, {texts.back()}));
        }
        Style c = style::unstyled_layout();
        c.flex_direction = kiv_layout::FlexDirection::Column;
        c.flex_shrink = 0;
        c.padding.top = Length::points(7.5f);
        c.padding.right = Length::points(2.5f);
        c.gap.height = Length::points(0.3f);
        if (height) c.size.height = Length::points(*height);
        column = tree.insert(c, std::nullopt, rows);
        root = tree.insert(root_style(width), std::nullopt, {column});
        lay_out(tree, root, leaves.services, width, 400);
    }
    void resize(float width) {
        tree.set_style(root, root_style(width));
        lay_out(tree, root, leaves.services, width, 400);
    }
    void expect_as(const WrappedColumn& fresh) const {
        for (uint32_t node : {root, column}) EXPECT_EQ(tree.layout(node), fresh.tree.layout(node));
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(tree.layout(rows[i]), fresh.tree.layout(fresh.rows[i])) << "row " << i;
            EXPECT_EQ(tree.layout(texts[i]), fresh.tree.layout(fresh.texts[i])) << "text " << i;
        }
    }
};

std::vector<float> wrapped_lengths() {
    std::vector<float> lengths;
    for (size_t i = 0; i < WrappedColumn::ROWS; ++i) lengths.push_back(90.0f + float(i % 11) * 97.3f);
    return lengths;
}

TEST(LayoutLongColumn, AColumnLaidOutAtAnotherWidthAndBackIsLaidOutAsAFreshOne) {
    const std::vector<std::vector<float>> widths = {
        {600, 500, 600},
        {600, 500, 550, 600, 500},
        {600, 600, 500, 500, 600},
    };
    for (const std::optional<float> height : {std::optional<float>{}, std::optional<float>{20000.0f}})
    for (const std::vector<float>& round : widths) {
        std::vector<float> lengths = wrapped_lengths();
        WrappedColumn changed(round.front(), lengths, height);
        for (size_t step = 1; step < round.size(); ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step << " at " << round[step]);
            // A row changed between some of the passes, so the record has rows to size again.
            if (step % 2 == 0) {
                const size_t row = 30 * step;
                lengths[row] += 211.0f;
                changed.tree.set_node_context(changed.texts[row], image(lengths[row], 13.5f));
            }
            changed.resize(round[step]);
            changed.expect_as(WrappedColumn(round[step], lengths, height));
        }
    }
}

}  // namespace
}  // namespace kiv_core
