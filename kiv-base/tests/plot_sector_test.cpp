// Sector geometry, pie and arc layout without a stage: outlines with pads and corners (tables of
// cases, sampled for distance and angle), the traced commands at rest and in a change, slice
// layout and hit testing, label places and the pose interpolations.

#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/pie/pie_sector.h"
#include "kiv-base/plot/radial/radial_line.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kiv_base::plot::pie {
namespace {

namespace reactive = kiv_core::element::reactive;
namespace path = kiv_core::canvas::path;
using kiv_core::canvas::Num;
using kiv_core::element::animated::AnimatedValue;

std::vector<path::Arc> sector_arcs(const Painter& p) {
    std::vector<path::Arc> out;
    for (const auto& op : p.drawing.ops)
        if (const auto* seg = std::get_if<kiv_core::canvas::op::Path>(&op))
            if (const auto* arc = std::get_if<path::Arc>(&seg->segment)) out.push_back(*arc);
    return out;
}

TEST(PlotSector, OutlinesOfTheEdgeCases) {
    const struct {
        const char* name;
        SectorShape shape;
        float pad, corner;
        bool empty;
        float outer_corner, inner_corner, inner_centre;
    } cases[] = {
        {"full ring ignores pad and corners", {50, 100, 0, TWO_PI}, 0.2f, 10, false, 0, 0, 50},
        {"one step below a full ring has corners", {50, 100, 0, 6.2831841f}, 0, 10, false, 10, 10, 60},
        {"pie slice without pad meets at the centre", {0, 100, 0, 1}, 0, 0, false, 0, 0, 0},
        {"no outer radius", {0, 1e-7f, 0, 1}, 0, 0, true, 0, 0, 0},
        {"no span", {0, 100, 1, 1}, 0, 0, true, 0, 0, 0},
        {"gap wider than the slice", {0, 100, 0, 0.1f}, 0.2f, 0, true, 0, 0, 0},
        {"corner limited by half the thickness", {80, 100, 0, PI}, 0, 50, false, 10, 10, 90},
        {"a span of exactly π takes the plain limit", {0, 100, 0, PI}, 0, 30, false, 30, 0, 0},
        {"a negative inner radius draws like 0", {-20, 100, 0, 1}, 0, 0, false, 0, 0, 0},
        {"NaN corner is not limiting", {80, 100, 0, PI}, 0, NAN, false, 10, 10, 90},
    };
    for (const auto& c : cases) {
        const auto o = Outline::make(c.shape, c.pad, c.corner);
        ASSERT_EQ(!o, c.empty) << c.name;
        if (!o) continue;
        EXPECT_NEAR(o->outer_corner, c.outer_corner, 1e-4f) << c.name;
        EXPECT_NEAR(o->inner_corner, c.inner_corner, 1e-4f) << c.name;
        EXPECT_NEAR(o->inner_centre, c.inner_centre, 1e-4f) << c.name;
    }
    // With a pad and span < π the edges meet at the apex P / sin(span/2) out on the bisector.
    const auto apex = Outline::make({0, 100, 0, 1.0f}, 0.1f, 0);
    ASSERT_TRUE(apex);
    const float P = 100 * std::sin(0.05f);
    EXPECT_NEAR(apex->inner_centre, P / std::sin(0.5f), 1e-3f);
    EXPECT_NEAR(apex->inner_angle, 0.5f, 1e-6f);
}

// The rounded outer corner circle touches the outer circle from inside and the moved start edge:
// sampled, its centre lies at outer − corner from the centre, and its distance from the edge line
// (moved in by P) equals its radius.
TEST(PlotSector, RoundedCornersTouchTheirCircleAndEdge) {
    for (const float span : {0.6f, 1.5f, 2.5f, 4.0f}) {
        for (const float pad : {0.0f, 0.05f}) {
            const SectorShape shape{30, 100, 0.3f, 0.3f + span};
            const auto o = Outline::make(shape, pad, 12);
            ASSERT_TRUE(o);
            const float P = 100 * std::sin(pad / 2);
            const float a = shape.start + o->outer_angle;
            // Distance from the centre of the corner circle to the start edge's line.
            const float d = o->outer_centre * std::sin(a - shape.start) - P;
            EXPECT_NEAR(d, o->outer_corner, 1e-3f) << span << " " << pad;
            EXPECT_NEAR(o->outer_centre + o->outer_corner, 100, 1e-3f);
        }
    }
}

class PlotSectorTrace : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<kiv_core::element::task::Executor> executor = kiv_core::element::task::Executor::create();
    reactive::Owner root;
    AnimatedValue progress;
    void SetUp() override {
        auto [owner, v] = reactive::create_root([&] { return AnimatedValue::make(executor, 0.0f); });
        root = owner;
        progress = v;
    }
    void TearDown() override { root.dispose(); }
};

TEST_F(PlotSectorTrace, ASharpSectorAtRestIsTwoConstantArcs) {
    auto p = sector(Painter{}, {40, 100, 0, HALF_PI}, std::nullopt, std::nullopt, 150, 100, 0, 0);
    ASSERT_TRUE(p);
    const auto arcs = sector_arcs(*p);
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].radius, Num::of(100));
    EXPECT_EQ(arcs[0].start_angle, Num::of(-HALF_PI));
    EXPECT_EQ(arcs[0].end_angle, Num::of(0));
    EXPECT_FALSE(arcs[0].counterclockwise);
    EXPECT_EQ(arcs[1].radius, Num::of(40));
    EXPECT_TRUE(arcs[1].counterclockwise);
    EXPECT_TRUE(p->drawing.slots.empty());
    // A corner radius of 0 gives exactly the sharp path; an empty sector at rest gives none.
    EXPECT_FALSE(sector(Painter{}, {0, 100, 0, 0.1f}, std::nullopt, std::nullopt, 0, 0, 0.2f, 0));
}

TEST_F(PlotSectorTrace, ARoundedSectorEmitsFourCornersAndALiftMovesOnlyTheOuterSide) {
    auto p = sector(Painter{}, {40, 100, 0, HALF_PI}, progress.node(), std::nullopt, 150, 100, 0, 8);
    ASSERT_TRUE(p);
    const auto arcs = sector_arcs(*p);
    ASSERT_EQ(arcs.size(), 6u);
    // The outer start corner's centre, the outer arc's radius and the outer end corner's centre
    // follow the lift; the inner side stays constant.
    EXPECT_EQ(arcs[0].x.kind, Num::Kind::Slot);
    EXPECT_EQ(arcs[1].radius.kind, Num::Kind::Slot);
    EXPECT_EQ(arcs[2].y.kind, Num::Kind::Slot);
    EXPECT_EQ(arcs[3].x.kind, Num::Kind::Value);
    EXPECT_EQ(arcs[4].radius.kind, Num::Kind::Value);
    EXPECT_EQ(arcs[5].y.kind, Num::Kind::Value);
    EXPECT_EQ(arcs[0].radius, Num::of(8));
}

TEST_F(PlotSectorTrace, AChangeFromAnEmptySliceGrowsOutOfAPoint) {
    const SectorShape from{0, 100, 1, 1}, to{0, 100, 1, 2};
    auto p = sector(Painter{}, to, std::nullopt, std::pair{from, progress.node()}, 0, 0, 0, 0);
    ASSERT_TRUE(p);
    const auto arcs = sector_arcs(*p);
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].end_angle.kind, Num::Kind::Slot) << "the sweep grows";
    EXPECT_EQ(arcs[0].radius, Num::of(100)) << "a constant radius stays a constant";
    // Samples where the sector is empty collapse to the mid-angle point on the outer circle.
    const Outline collapsed = sample_outline({0, 100, 1, 1}, 0, 0);
    EXPECT_EQ(collapsed.outer_centre, 100);
    EXPECT_EQ(collapsed.inner_centre, 100);
}

// The graph operations a change sends, read back: the outputs of every table and the arithmetic
// on them, to work out what a recorded number shows at each sample.
class SentNumbers {
public:
    void take(kiv_core::element::task::Executor& executor) {
        namespace aops = kiv_core::animation::ops;
        for (const auto& action : executor.take_actions()) {
            const auto* sent = action.as<kiv_core::element::animated::op::Animate>();
            if (!sent) continue;
            if (const auto* made = std::get_if<aops::op::CreateTables>(&sent->op)) {
                const size_t n = made->input_range.size();
                for (size_t k = 0; k < made->tables.size(); ++k)
                    m_tables[made->tables[k]].assign(made->outputs.begin() + std::ptrdiff_t(k * n),
                                                     made->outputs.begin() + std::ptrdiff_t((k + 1) * n));
                for (const auto& m : made->math) m_math[m.node] = m;
            } else if (const auto* m = std::get_if<aops::op::CreateMath>(&sent->op)) {
                m_math[m->node] = *m;
            } else if (const auto* v = std::get_if<aops::op::CreateValue>(&sent->op)) {
                m_values[v->node] = v->value;
            }
        }
    }
    // What number `n` of `drawing` shows at sample `i`.
    float at(const kiv_core::canvas::Drawing& drawing, Num n, size_t i) const {
        if (n.kind == Num::Kind::Value) return n.value;
        return node(drawing.slots.at(n.slot_index), i);
    }

private:
    float node(uint32_t id, size_t i) const {
        namespace aops = kiv_core::animation::ops;
        if (const auto t = m_tables.find(id); t != m_tables.end()) return t->second.at(i);
        if (const auto v = m_values.find(id); v != m_values.end()) return v->second;
        const aops::op::CreateMath& m = m_math.at(id);
        const auto operand = [&](const aops::Operand& o) {
            return o.kind == aops::Operand::Kind::Constant ? o.constant : node(o.node, i);
        };
        const float a = operand(m.a), b = operand(m.b);
        switch (m.op) {
        case aops::MathOp::Add: return a + b;
        case aops::MathOp::Subtract: return a - b;
        case aops::MathOp::Multiply: return a * b;
        case aops::MathOp::Divide: return a / b;
        case aops::MathOp::Modulo: return std::fmod(a, b);
        }
        return NAN;
    }
    std::unordered_map<uint32_t, std::vector<float>> m_tables;
    std::unordered_map<uint32_t, kiv_core::animation::ops::op::CreateMath> m_math;
    std::unordered_map<uint32_t, float> m_values;
};

// The numbers of each arc a sector traces, worked out plainly from one outline: a corner circle's
// centre at canvas angle φ and distance d, the outer ones pushed out by the lift.
std::vector<std::array<float, 5>> plain_arcs(const Outline& o, bool rounded, float cx, float cy,
                                             std::optional<float> lift) {
    const float h = HALF_PI;
    const float L = lift.value_or(0.0f);
    const auto floor0 = [](float x) { return x > 0.0f ? x : 0.0f; };
    const auto lifted = [&](float r) { return lift ? r + L : r; };
    if (!rounded) {
        const float a0 = o.start + o.outer_angle - h;
        const float b0 = o.end - o.inner_angle - h;
        return {{cx, cy, lifted(o.outer_centre), a0, a0 + floor0(o.end - o.start - 2.0f * o.outer_angle)},
                {cx, cy, o.inner_centre, b0, b0 - floor0(o.end - o.start - 2.0f * o.inner_angle)}};
    }
    const auto corner = [&](float phi, float d, bool outer, float r, float from, float turn) {
        float x = cx + d * std::cos(phi), y = cy + d * std::sin(phi);
        if (outer && lift) {
            x = x + L * std::cos(phi);
            y = y + L * std::sin(phi);
        }
        return std::array<float, 5>{x, y, r, from, from + turn};
    };
    const float outer_turn = floor0(o.outer_angle + h), inner_turn = floor0(h - o.inner_angle);
    const float a0 = o.start + o.outer_angle - h, a2 = o.end - o.outer_angle - h;
    const float b0 = o.end - o.inner_angle - h, phi4 = o.start + o.inner_angle - h;
    return {corner(a0, o.outer_centre, true, o.outer_corner, (o.start - h) - h, outer_turn),
            {cx, cy, lifted(o.outer_corner + o.outer_centre), a0, a0 + floor0(o.end - o.start - 2.0f * o.outer_angle)},
            corner(a2, o.outer_centre, true, o.outer_corner, a2, outer_turn),
            corner(b0, o.inner_centre, false, o.inner_corner, (o.end + h) - h, inner_turn),
            {cx, cy, o.inner_centre - o.inner_corner, b0, b0 - floor0(o.end - o.start - 2.0f * o.inner_angle)},
            corner(phi4, o.inner_centre, false, o.inner_corner, ((o.start + o.inner_angle) + PI) - h, inner_turn)};
}

// Every number a change records shows, at each sample, bit for bit what that sample's outline
// gives worked out plainly: sharp, rounded, padded, lifted, growing out of and shrinking into a
// point, into a full ring, with tiny and huge radii and a donut's thousandth slices.
TEST_F(PlotSectorTrace, AChangeRecordsEachSamplesNumbersBitForBit) {
    struct Case {
        const char* name;
        SectorShape from, to;
        float pad, corner;
        std::optional<float> lift;
    };
    const std::vector<Case> cases = {
        {"sharp donut", {50, 100, 0, 1}, {50, 100, 0.5f, 2}, 0, 0, std::nullopt},
        {"sharp padded pie", {0, 100, 0.2f, 1}, {0, 100, 0.3f, 2.5f}, 0.05f, 0, std::nullopt},
        {"sharp lifted pie", {0, 100, 0, 1}, {0, 100, 0.5f, 3}, 0, 0, 2.5f},
        {"rounded padded lifted donut", {50, 100, 0, 1}, {60, 120, 0.5f, 2}, 0.01f, 3, 4.0f},
        {"rounded pie slice past a half ring", {0, 100, 0, 2}, {0, 110, 0.1f, 4.5f}, 0.02f, 8, std::nullopt},
        {"growing out of a point", {50, 100, 1, 1}, {50, 100, 1, 2}, 0.02f, 4, std::nullopt},
        {"shrinking into a point", {50, 100, 0, 1}, {50, 100, 2, 2}, 0.01f, 3, 1.5f},
        {"into a full ring", {20, 60, 0, 1}, {80, 200, 0, TWO_PI}, 0.03f, 6, std::nullopt},
        {"tiny radii", {0.5f, 1, 0, 0.01f}, {0.5f, 2, 0, 0.02f}, 0.001f, 1, std::nullopt},
        {"huge radii", {1e5f, 2e5f, 0, 0.001f}, {1e5f, 3e5f, 0.001f, 0.003f}, 0.0001f, 50, 7.0f},
        {"a thousandth of a donut", {190, 380, 1.0f, 1.0011f}, {190, 380, 1.0005f, 1.006f}, 0.001f, 1, std::nullopt},
        {"radii growing from none", {0, 0, 0, 1}, {0, 100, 2, 2.5f}, 0.1f, 2, std::nullopt},
        // Neighbouring samples whose numbers differ in their last bit only take their own answers.
        {"an outer radius a bit apart", {50, 100, 0, 1}, {50, std::nextafter(100.0f, 200.0f), 0, 1}, 0.01f, 3, std::nullopt},
        {"an end a bit apart", {50, 100, 0, 1}, {50, 100, 0, std::nextafter(1.0f, 2.0f)}, 0.01f, 3, std::nullopt},
    };
    SentNumbers sent;
    for (const Case& c : cases) {
        std::optional<Painter> p;
        root.scope([&] {
            std::optional<AnimatedNode> lift;
            if (c.lift) lift = AnimatedValue::make(executor, *c.lift).node();
            p = sector(Painter{}, c.to, lift, std::pair{c.from, progress.node()}, 150, 90, c.pad, c.corner);
        });
        ASSERT_TRUE(p) << c.name;
        sent.take(*executor);
        const float pad = clamp_pad(c.to, c.pad);
        std::vector<Outline> outlines;
        bool rounded = false;
        for (size_t i = 0; i < SAMPLE_COUNT; ++i) {
            outlines.push_back(sample_outline(lerp(c.from, c.to, sample_time(i)), pad, c.corner));
            rounded = rounded || outlines.back().outer_corner > 0.0f || outlines.back().inner_corner > 0.0f;
        }
        const auto arcs = sector_arcs(*p);
        ASSERT_EQ(arcs.size(), rounded ? 6u : 2u) << c.name;
        for (size_t i = 0; i < SAMPLE_COUNT; ++i) {
            const auto want = plain_arcs(outlines[i], rounded, 150, 90, c.lift);
            for (size_t k = 0; k < arcs.size(); ++k) {
                const Num got[] = {arcs[k].x, arcs[k].y, arcs[k].radius, arcs[k].start_angle, arcs[k].end_angle};
                for (size_t f = 0; f < 5; ++f)
                    ASSERT_EQ(std::bit_cast<uint32_t>(sent.at(p->drawing, got[f], i)),
                              std::bit_cast<uint32_t>(want[k][f]))
                        << c.name << ": sample " << i << ", arc " << k << ", number " << f << " is "
                        << sent.at(p->drawing, got[f], i) << ", not " << want[k][f];
            }
        }
    }
}

// A sector's tables are found by the same keys as any table of the same numbers over the same
// change: a table made plainly of the radii a sector traces at each sample, while the sector's
// owner lives, is the sector's own (no new table is sent for it).
TEST_F(PlotSectorTrace, PlainTablesOfASectorsRadiiAreItsOwn) {
    const SectorShape from{50, 100, 0, 1}, to{60, 120, 0.5f, 2};
    const float pad = 0.01f;
    for (const float corner : {0.0f, 3.0f}) {
        auto [one, p] = reactive::create_root([&] {
            return sector(Painter{}, to, std::nullopt, std::pair{from, progress.node()}, 150, 90, pad,
                          corner);
        });
        ASSERT_TRUE(p);
        (void)executor->take_actions();
        std::vector<float> times, outer, inner;
        for (size_t i = 0; i < SAMPLE_COUNT; ++i) {
            const Outline o = sample_outline(lerp(from, to, sample_time(i)), clamp_pad(to, pad), corner);
            times.push_back(sample_time(i));
            outer.push_back(corner > 0 ? o.outer_corner + o.outer_centre : o.outer_centre);
            inner.push_back(corner > 0 ? o.inner_centre - o.inner_corner : o.inner_centre);
        }
        auto [two, ids] = reactive::create_root([&] {
            kiv_core::element::animated::Tables tables(progress.node(), times);
            const uint32_t a = tables.table(outer).id();
            return std::pair{a, tables.table(inner).id()};
        });
        size_t sent = 0;
        for (const auto& action : executor->take_actions())
            if (const auto* op = action.as<kiv_core::element::animated::op::Animate>())
                if (const auto* made = std::get_if<kiv_core::animation::ops::op::CreateTables>(&op->op))
                    sent += made->tables.size();
        EXPECT_EQ(sent, 0u) << "corner " << corner;
        const auto arcs = sector_arcs(*p);
        const path::Arc& outer_arc = arcs.at(corner > 0 ? 1 : 0);
        const path::Arc& inner_arc = arcs.at(corner > 0 ? 4 : 1);
        ASSERT_EQ(outer_arc.radius.kind, Num::Kind::Slot);
        ASSERT_EQ(inner_arc.radius.kind, Num::Kind::Slot);
        EXPECT_EQ(ids.first, p->drawing.slots.at(outer_arc.radius.slot_index)) << "corner " << corner;
        EXPECT_EQ(ids.second, p->drawing.slots.at(inner_arc.radius.slot_index)) << "corner " << corner;
        two.dispose();
        one.dispose();
        (void)executor->take_actions();
    }
}

// A drawing keeps every node it reads for as long as it lives, with one handle for each run of
// tables it reads from: the nodes of a sector's change go, all together, only with its drawing.
TEST_F(PlotSectorTrace, ADrawingKeepsTheNodesItReadsWithOneHandleARun) {
    namespace aops = kiv_core::animation::ops;
    const auto dropped = [&] {
        std::vector<uint32_t> ids;
        for (const auto& action : executor->take_actions())
            if (const auto* op = action.as<kiv_core::element::animated::op::Animate>()) {
                if (const auto* drop = std::get_if<aops::op::DropNodes>(&op->op))
                    ids.insert(ids.end(), drop->nodes.begin(), drop->nodes.end());
                if (const auto* drop = std::get_if<aops::op::DropNode>(&op->op)) ids.push_back(drop->node);
            }
        return ids;
    };
    auto [lifted, lift] = reactive::create_root([&] { return AnimatedValue::make(executor, 0.0f); });
    const SectorShape from{50, 100, 0, 1}, to{60, 120, 0.5f, 2};
    auto [one, p] = reactive::create_root([&] {
        return sector(Painter{}, to, lift.node(), std::pair{from, progress.node()}, 150, 90, 0.01f, 3.0f);
    });
    ASSERT_TRUE(p);
    (void)dropped();
    EXPECT_GT(p->drawing.slots.size(), 20u);
    EXPECT_EQ(p->live.size(), 1u) << "the sector's nodes are one run";
    one.dispose();
    EXPECT_TRUE(dropped().empty()) << "the drawing keeps what it reads";
    const std::vector<uint32_t> read = p->drawing.slots;
    p.reset();
    std::vector<uint32_t> gone = dropped();
    std::sort(gone.begin(), gone.end());
    for (const uint32_t id : read) EXPECT_TRUE(std::binary_search(gone.begin(), gone.end(), id)) << id;
    lifted.dispose();
}

TEST(PlotPie, SlicesOfValues) {
    const struct {
        std::vector<double> values;
        float start, end;
        std::vector<Slice> slices;
    } cases[] = {
        {{1, 0, 3}, 0, TWO_PI, {{0, 0, HALF_PI}, {2, HALF_PI, TWO_PI}}},
        {{-2, NAN, INFINITY, 5}, 0, TWO_PI, {{3, 0, TWO_PI}}},
        {{1, 1}, HALF_PI, -HALF_PI, {{0, HALF_PI, 0}, {1, 0, -HALF_PI}}},
        {{}, 0, TWO_PI, {}},
        // Two of the largest double: the total overflows, the shares stay halves.
        {{1e308, 1e308}, 0, 2, {{0, 0, 1}, {1, 1, 2}}},
        {{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 0}, 0, 2, {{0, 0, 1}, {1, 1, 2}}},
    };
    for (const auto& c : cases) {
        const auto got = slices_of(c.values, c.start, c.end);
        ASSERT_EQ(got.size(), c.slices.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].row, c.slices[i].row);
            EXPECT_NEAR(got[i].start, c.slices[i].start, 1e-5f);
            EXPECT_NEAR(got[i].end, c.slices[i].end, 1e-5f);
        }
    }
}

TEST(PlotPie, TheHitTestMeasuresInThePiesOwnAngles) {
    const Ring ring{150, 100, 0, 50};
    const std::vector<Slice> slices{{0, 0, HALF_PI}, {2, HALF_PI, TWO_PI}};
    const struct {
        Point p;
        std::optional<uint32_t> row;
    } cases[] = {
        {{170, 80}, 0},                    // up and right: the first quarter
        {{150 + 50, 100}, 2},              // 3 o'clock on the outer circle: the next slice's start
        {{150 + 50.001f, 100}, std::nullopt},
        {{130, 120}, 2},
        {{150, 100}, 2},                   // the centre (at 3 o'clock for atan2) is on a pie
    };
    for (const auto& c : cases) EXPECT_EQ(slice_at(slices, ring, 0, TWO_PI, c.p), c.row) << c.p.x << "," << c.p.y;
    // Anticlockwise from π/2 to −π/2: the left half is the pie.
    const std::vector<Slice> back{{0, HALF_PI, -HALF_PI}};
    EXPECT_EQ(slice_at(back, ring, HALF_PI, -HALF_PI, {170, 90}), 0u);
    EXPECT_EQ(slice_at(back, ring, HALF_PI, -HALF_PI, {130, 110}), std::nullopt);
}

TEST(PlotPie, LabelPlacesOfTheExamples) {
    const LabelPlace p = LabelPlace::of({0, 100, HALF_PI, PI}, 200, 150, 15, 1);
    EXPECT_NEAR(p.anchor_x, 270.71f, 0.01f);
    EXPECT_NEAR(p.anchor_y, 220.71f, 0.01f);
    EXPECT_NEAR(p.elbow_x, 281.32f, 0.01f);
    EXPECT_NEAR(p.elbow_y, 231.32f, 0.01f);
    EXPECT_NEAR(p.end_x, 315, 0.01f);
    EXPECT_NEAR(p.end_y, 231.32f, 0.01f);
}

TEST(PlotPie, PoseInterpolations) {
    const PiePose from{share<Slice>({{0, 0, 1}, {2, 1, 3}}), {0, 0}, {0, 1}, 0};
    const PiePose to{share<Slice>({{1, 0, 2}, {2, 2, 4}}), {10, 0}, {0, 1}, 0.5f};
    const PiePose mid = lerp(from, to, 0.5f);
    ASSERT_EQ(mid.slices->size(), 2u);
    // Row 1 is new: it grows out of the end of row 0 in `from` (angle 1).
    EXPECT_EQ((*mid.slices)[0], (Slice{1, 0.5f, 1.5f}));
    EXPECT_EQ((*mid.slices)[1], (Slice{2, 1.5f, 3.5f}));
    EXPECT_EQ(mid.inner, (RadiusPair{5, 0}));
    EXPECT_EQ(mid.start, 0.5f) << "the start angle is never interpolated";
    // Outside 0..1 the members extrapolate.
    EXPECT_EQ(lerp(ArcPose{{}, {}, 0, 1}, ArcPose{{}, {}, 0, 3}, 1.5f).end, 4.0f);
    // A pose holding NaN never equals itself.
    const ArcPose nan{{}, {}, NAN, 1};
    EXPECT_FALSE(nan == nan);
}

}  // namespace
}  // namespace kiv_base::plot::pie

namespace kiv_base::plot::radial_line {
namespace {

TEST(PlotRadialPaths, TraceOfEachCurve) {
    const std::vector<Point> pts{{0, 0}, {10, 0}, {10, 10}};
    Segs linear;
    trace(linear, pts, Curve::Linear, true, SegKind::Move);
    ASSERT_EQ(linear.size(), 5u);
    EXPECT_EQ(linear[3].kind, SegKind::Line);
    EXPECT_EQ(linear[3].points[0], (Point{0, 0})) << "a closed path returns along the curve";
    EXPECT_EQ(linear[4].kind, SegKind::Close);
    Segs steps;
    trace(steps, pts, Curve::StepAfter, false, SegKind::Move);
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1].points[0], (Point{10, 0}));
    EXPECT_EQ(steps[3].points[0], (Point{10, 0}));
    Segs natural;
    trace(natural, pts, Curve::Natural, false, SegKind::Move);
    ASSERT_EQ(natural.size(), 3u);
    // Open ends repeat the end point: c1 = p1 + (p2 − p0)/6 with p0 = p1.
    EXPECT_FLOAT_EQ(natural[1].points[0].x, 10.0f / 6.0f);
    EXPECT_FLOAT_EQ(natural[1].points[1].x, 10.0f - 10.0f / 6.0f);
    EXPECT_EQ(natural[1].points[2], (Point{10, 0}));
}

TEST(PlotRadialPaths, OutlinesAndAngles) {
    Frame f;
    f.centre = {100, 100};
    f.inner = 0;
    f.outer = 50;
    f.vertices = {{0, 0, 50}, {1, pie::PI, 50}};
    const Outline two = Outline::of(f, Curve::Linear, true, false);
    ASSERT_EQ(two.stroke.size(), 2u) << "two points stay open";
    ASSERT_EQ(two.fill.size(), 4u);
    EXPECT_EQ(two.fill[2].points[0], (Point{100, 100})) << "a fan through the centre";
    EXPECT_FLOAT_EQ(spread_angle(0, pie::PI, 4, 5), pie::PI);
    EXPECT_FLOAT_EQ(spread_angle(0, pie::TWO_PI, 1, 4), pie::HALF_PI);
    EXPECT_EQ(spread_angle(1, 1, 3, 5), 1.0f);
    EXPECT_EQ(spread_angle(0, 6.2830853f, 1, 2), 6.2830853f / 2.0f);
    EXPECT_EQ(spread_angle(0, 6.2830849f, 1, 2), 6.2830849f);
    // The nearest spoke wins, the first on a tie; beyond the outer circle nothing.
    EXPECT_EQ(spoke_at(f, {100, 60}), 0u);
    EXPECT_EQ(spoke_at(f, {100, 150}), 1u);
    EXPECT_EQ(spoke_at(f, {151, 100}), std::nullopt);
    EXPECT_EQ(spoke_at(f, {150, 100}), 0u);
}

}  // namespace
}  // namespace kiv_base::plot::radial_line
