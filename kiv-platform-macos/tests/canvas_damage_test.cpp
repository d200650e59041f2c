#include "canvas_support.h"
#include "kiv-core/canvas/bounds.h"
#include "kiv-platform-macos/canvas/damage.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <cmath>

// Inside its own namespace: these files are compiled in unity batches with the other tests.
namespace kiv_test::canvas_ops::damage_tests {

namespace pc = kiv_platform_macos::canvas;
namespace view = kiv_platform_macos::view;
using cc::Damage;

namespace {

// A canvas view showing the operations, its slots holding the given values.
std::shared_ptr<view::KivView> canvas_view(std::vector<CanvasOp> ops, pc::Slots slots = {}) {
    auto v = view::KivView::create(7, view::ViewKind::Canvas, kiv_core::ops::Tag::Canvas);
    pc::create(*v);
    pc::set(*v, drawing(std::move(ops)), {});
    v->state().parts().canvas->slots = std::move(slots);
    return v;
}

pc::Slots numbers(std::initializer_list<float> values) {
    pc::Slots s;
    for (float v : values) s.push_back(pc::AnimatedPropValue::of(v));
    return s;
}

Damage change(view::KivView& v, uint16_t slot_number, pc::AnimatedPropValue value) {
    return pc::set_args(v, {{slot_number, value}});
}

std::vector<CanvasOp> padded(std::vector<CanvasOp> tail, size_t head = 40) {
    // A static head of `head` operations with painting in it, then the tail.
    std::vector<CanvasOp> ops{fill_color(0x808080FF), fill_rect(0, 0, 1, 1)};
    while (ops.size() < head) ops.push_back(line_cap(cc::LineCap::Butt));
    ops.insert(ops.end(), tail.begin(), tail.end());
    return ops;
}

}  // namespace

TEST(CanvasDamage, ChangedSlotsGiveTheAreaTheirOperationsCoverBeforeAndAfter) {
    struct Case {
        const char* name;
        std::vector<CanvasOp> ops;
        pc::Slots before;
        uint16_t slot;
        pc::AnimatedPropValue after;
        Damage expected;
    };
    const auto number = pc::AnimatedPropValue::of;
    const std::vector<Case> cases = {
        {"a fill colour slot gives the rectangle grown by two",
         {fill_slot(0), fill_rect(10, 10, 20, 20)}, {pc::AnimatedPropValue::rgba(0xFF0000FF)}, 0,
         pc::AnimatedPropValue::rgba(0x00FF00FF), Damage::rect(8, 8, 24, 24)},
        {"a moved rectangle covers where it was and where it is",
         {fill_rect(slot(0), n(10), n(10), n(10))}, numbers({0}), 0, number(50), Damage::rect(-2, 8, 64, 14)},
        {"a miter-joined stroke of width 2 grows by ten",
         {line_width(n(2)), begin_path(), move_to(n(20), n(20)), line_to(slot(0), n(40)), stroke()}, numbers({20}),
         0, number(20.5f), Damage::rect(8, 8, 25, 44)},
        {"a round join grows a stroke by half its width only",
         {line_width(n(2)), line_join(cc::LineJoin::Round), begin_path(), move_to(n(20), n(20)),
          line_to(slot(0), n(40)), stroke()},
         numbers({20}), 0, number(21), Damage::rect(17, 17, 7, 26)},
        {"a shadow adds a moved and grown copy",
         {shadow_color(0x000000FF), shadow_offset(10, 0), shadow_blur(5), fill_rect(slot(0), n(0), n(10), n(10))},
         numbers({0}), 0, number(1), Damage::rect(-2, -12, 35, 34)},
        {"a changed slot in a clip's path makes everything dirty",
         {begin_path(), rect(n(0), n(0), slot(0), n(10)), clip(), fill_rect(0, 0, 5, 5)}, numbers({5}), 0,
         number(6), Damage::everything()},
        {"an image without a size makes everything dirty",
         {draw_image("a.png", slot(0), n(0))}, numbers({0}), 0, number(3), Damage::everything()},
        {"a changed operation under multiply makes everything dirty",
         {composite(cc::Composite::Multiply), fill_rect(slot(0), n(0), n(5), n(5))}, numbers({0}), 0, number(3),
         Damage::everything()},
        {"a changed operation under source-atop covers its own shape only",
         {composite(cc::Composite::SourceAtop), fill_rect(slot(0), n(0), n(5), n(5))}, numbers({0}), 0, number(3),
         Damage::rect(-2, -2, 12, 9)},
        {"a transform made infinite makes everything dirty",
         {scale(slot(0), n(1)), fill_rect(0, 0, 5, 5)}, numbers({1}), 0, number(INFINITY), Damage::everything()},
        {"an operation that reads no changed slot adds nothing",
         {fill_rect(slot(1), n(0), n(5), n(5)), fill_rect(slot(0), n(100), n(5), n(5))}, numbers({0, 0}), 0,
         number(2), Damage::rect(-2, 98, 11, 9)},
        {"a dirty transform carries on to later painting",
         {translate(slot(0), n(0)), fill_rect(0, 0, 10, 10)}, numbers({0}), 0, number(5), Damage::rect(-2, -2, 19, 14)},
        {"save and restore bring back the clean transform",
         {save(), translate(slot(0), n(0)), restore(), fill_rect(0, 0, 10, 10)}, numbers({0}), 0, number(5),
         Damage::none()},
    };
    for (const auto& c : cases) {
        auto v = canvas_view(c.ops, c.before);
        EXPECT_EQ(change(*v, c.slot, c.after), c.expected) << c.name;
    }
}

// A fill or stroke in a wholly transparent colour, laid plainly over the pixels, changes none of
// them: it adds nothing to a change's area nor to what the view knows its drawing paints.
TEST(CanvasDamage, TransparentPaintAddsNothing) {
    struct Case {
        const char* name;
        std::vector<CanvasOp> ops;
        pc::Slots before;
        pc::AnimatedPropValue after;  // for slot 0
        Damage expected;
        std::optional<kiv_host::geometry::Rect> drawn;  // after the change
    };
    using kiv_host::geometry::Rect;
    const auto number = pc::AnimatedPropValue::of;
    const auto rgba = pc::AnimatedPropValue::rgba;
    const std::vector<Case> cases = {
        {"a moving dot stroked in a transparent colour: no stroke margin",
         {stroke_color(0), line_width(n(4)), begin_path(), arc(slot(0), n(20), n(5), 0, 2 * PI), fill(), stroke()},
         numbers({20}), number(30), Damage::rect(13, 13, 24, 14), Rect{23, 13, 14, 14}},
        {"a transparent stroke colour turning opaque covers the stroke after",
         {cc::op::StrokeStyle{cc::Paint::animated(0)}, begin_path(), rect(n(10), n(10), n(10), n(10)), stroke()},
         {rgba(0x00000000)}, rgba(0xff0000ff), Damage::rect(3, 3, 24, 24), Rect{3, 3, 24, 24}},
        {"an animated stroke colour not yet a colour is transparent",
         {cc::op::StrokeStyle{cc::Paint::animated(1)}, begin_path(), move_to(slot(0), n(0)), line_to(n(50), n(0)), stroke(),
          fill_rect(0, 30, 4, 4)},
         numbers({0}), number(10), Damage::none(), Rect{-2, 28, 8, 8}},
        {"a transparent fill casting a shadow still counts",
         {shadow_color(0x000000FF), shadow_offset(10, 0), fill_color(0), fill_rect(slot(0), n(0), n(10), n(10))},
         numbers({0}), number(1), Damage::rect(-2, -2, 25, 14), Rect{-1, -2, 24, 14}},
        {"restore brings back the opaque stroke saved before",
         {save(), stroke_color(0), restore(), begin_path(), move_to(n(0), n(0)), line_to(slot(0), n(0)), stroke()},
         numbers({10}), number(20), Damage::rect(-7, -7, 34, 14), Rect{-7, -7, 34, 14}},
    };
    for (const auto& c : cases) {
        auto v = canvas_view(c.ops, c.before);
        const Damage d = change(*v, 0, c.after);
        EXPECT_EQ(d, c.expected) << c.name;
        v->redraw();
        ASSERT_TRUE(v->existing_content_layer()) << c.name;
        EXPECT_EQ(v->existing_content_layer()->drawn_area(), c.drawn) << c.name;
    }
}

TEST(CanvasDamage, WritingTheStoredValuesGivesNoneAndChangesNothing) {
    auto v = canvas_view({fill_rect(slot(0), n(0), n(5), n(5))}, numbers({3}));
    EXPECT_EQ(change(*v, 0, pc::AnimatedPropValue::of(3)), Damage::none());
    EXPECT_EQ(change(*v, 0, pc::AnimatedPropValue::of(-0.0f)).kind, Damage::Kind::Rect);
    // 0 and -0 are the same number; a NaN is never the same.
    EXPECT_EQ(change(*v, 0, pc::AnimatedPropValue::of(0.0f)), Damage::none());
    EXPECT_NE(change(*v, 0, pc::AnimatedPropValue::of(NAN)), Damage::none());
    EXPECT_NE(change(*v, 0, pc::AnimatedPropValue::of(NAN)), Damage::none());
}

// An animation writes the same slots frame after frame: each change, and what the view then knows
// its drawing paints, is what a view fresh from the same drawing and slots finds, through changes
// of other slots, a new drawing and values that make everything dirty between them.
TEST(CanvasDamage, ChangesFrameAfterFrameGiveWhatAFreshViewFinds) {
    const std::vector<CanvasOp> first{fill_rect(slot(0), n(0), n(10), n(10)), fill_rect(n(60), slot(1), n(10), n(10)),
                                      scale(slot(2), n(1)), fill_rect(40, 40, 5, 5)};
    const std::vector<CanvasOp> second{fill_rect(n(100), slot(0), n(20), n(20))};
    struct Step {
        const char* name;
        const std::vector<CanvasOp>* drawing;  // set before the change when not null
        std::vector<std::pair<uint16_t, pc::AnimatedPropValue>> values;
    };
    const auto number = pc::AnimatedPropValue::of;
    const Step steps[] = {
        {"the first frame", nullptr, {{0, number(5)}, {1, number(5)}}},
        {"the same slots again", nullptr, {{0, number(9)}, {1, number(7)}}},
        {"and again", nullptr, {{0, number(20)}, {1, number(-4)}}},
        {"one of them alone", nullptr, {{1, number(30)}}},
        {"both again", nullptr, {{0, number(1)}, {1, number(2)}}},
        {"a new drawing", &second, {{0, number(3)}, {1, number(4)}}},
        {"its slots again", nullptr, {{0, number(50)}, {1, number(6)}}},
        {"the first drawing back", &first, {{0, number(2)}, {1, number(2)}}},
        {"a scale that makes everything dirty", nullptr, {{2, number(INFINITY)}}},
        {"and back", nullptr, {{2, number(1)}}},
        {"the same", nullptr, {{2, number(2)}}},
        {"the first slots once more", nullptr, {{0, number(8)}, {1, number(8)}}},
    };
    auto v = canvas_view(first, numbers({0, 0, 1}));
    const std::vector<CanvasOp>* shown = &first;
    for (const Step& k : steps) {
        if (k.drawing) {
            pc::set(*v, drawing(*k.drawing), {});
            shown = k.drawing;
        }
        auto fresh = canvas_view(*shown, v->state().parts().canvas->slots);
        const Damage expected = pc::set_args(*fresh, k.values);
        fresh->redraw();
        EXPECT_EQ(pc::set_args(*v, k.values), expected) << k.name;
        v->redraw_rect(0, 0, 1, 1);
        EXPECT_EQ(v->existing_content_layer()->drawn_area(), fresh->existing_content_layer()->drawn_area()) << k.name;
    }
}

// A fade that only `globalAlpha` reads, written again and again as a pointer comes and goes, gives
// the area of the shapes under it each time, as a fresh view finds it: after a slot that moves one
// of them, after a slot read by an alpha and by a shape alike, and after a new drawing; the part
// the view knows its drawing paints stays what a fresh view finds.
TEST(CanvasDamage, AFadeRepaintsTheShapesUnderItWhereverTheyStand) {
    const std::vector<CanvasOp> first{fill_rect(0, 0, 4, 4),
                                      alpha(slot(0)),
                                      fill_rect(10, 10, 10, 10),
                                      begin_path(),
                                      arc(slot(1), n(50), n(5), 0, 2 * PI),
                                      fill(),
                                      alpha(slot(2)),
                                      fill_rect(slot(2), n(80), n(6), n(6))};
    const std::vector<CanvasOp> second{alpha(slot(0)), fill_rect(200, 10, 10, 10)};
    struct Step {
        const char* name;
        const std::vector<CanvasOp>* drawing;  // set before the change when not null
        std::vector<std::pair<uint16_t, pc::AnimatedPropValue>> values;
    };
    const auto number = pc::AnimatedPropValue::of;
    const Step steps[] = {
        {"the fade", nullptr, {{0, number(0.4f)}}},
        {"and back", nullptr, {{0, number(1)}}},
        {"and again", nullptr, {{0, number(0.4f)}}},
        {"the circle under it moved", nullptr, {{1, number(120)}}},
        {"the fade where the circle now stands", nullptr, {{0, number(1)}}},
        {"and back", nullptr, {{0, number(0.4f)}}},
        {"a slot an alpha and a shape both read", nullptr, {{2, number(30)}}},
        {"the same slot again", nullptr, {{2, number(60)}}},
        {"the fade once more", nullptr, {{0, number(1)}}},
        {"the fade and the circle together", nullptr, {{0, number(0.2f)}, {1, number(10)}}},
        {"the fade alone", nullptr, {{0, number(0.5f)}}},
        {"a new drawing", &second, {{0, number(0.3f)}}},
        {"its fade again", nullptr, {{0, number(1)}}},
    };
    auto v = canvas_view(first, numbers({1, 40, 0.5f}));
    v->redraw();
    const std::vector<CanvasOp>* shown = &first;
    for (const Step& k : steps) {
        if (k.drawing) {
            pc::set(*v, drawing(*k.drawing), {});
            shown = k.drawing;
        }
        auto fresh = canvas_view(*shown, v->state().parts().canvas->slots);
        const Damage expected = pc::set_args(*fresh, k.values);
        fresh->redraw();
        EXPECT_EQ(pc::set_args(*v, k.values), expected) << k.name;
        v->redraw_rect(0, 0, 1, 1);
        EXPECT_EQ(v->existing_content_layer()->drawn_area(), fresh->existing_content_layer()->drawn_area()) << k.name;
    }
    // The fade's area is that of the shapes drawn under it alone: not the rectangle before it, nor
    // the one after another alpha.
    auto faded = canvas_view(first, numbers({1, 40, 0.5f}));
    EXPECT_EQ(change(*faded, 0, number(0.4f)), Damage::rect(8, 8, 39, 49));
    EXPECT_EQ(change(*faded, 0, number(1)), Damage::rect(8, 8, 39, 49));
}

TEST(CanvasDamage, AWriteBeyondTheSlotListGrowsItWithEmptySlots) {
    auto v = canvas_view({fill_rect(slot(3), n(0), n(5), n(5))}, numbers({1, 2}));
    change(*v, 5, pc::AnimatedPropValue::of(9));
    const auto& slots = v->state().parts().canvas->slots;
    ASSERT_EQ(slots.size(), 6u);
    for (size_t i = 2; i < 5; ++i) EXPECT_FALSE(slots[i].has_value());
    EXPECT_EQ(pc::resolve(slot(3), slots), 0);
    EXPECT_EQ(pc::resolve(slot(5), slots), 9);
    // A view without canvas state has nothing to redraw.
    auto plain = view::KivView::create(8, view::ViewKind::View);
    EXPECT_EQ(change(*plain, 0, pc::AnimatedPropValue::of(1)), Damage::none());
}

TEST(CanvasDamage, StrokeMarginFollowsTheTransformJoinAndCap) {
    struct Case {
        float width, miter;
        uint8_t join, cap;
        kiv_core::canvas::Affine2 t;
        float expected;
    };
    const std::vector<Case> cases = {
        {2, 10, 0, 0, {}, 10},                      // miter join: the limit
        {2, NAN, 0, 0, {}, 1},                      // a NaN limit counts as 1
        {2, 0.5f, 0, 0, {}, 1},                     // limits below 1 count as 1
        {2, 10, 1, 0, {}, 1},                       // round join
        {2, 10, 2, 2, {}, 1.41421f},                // square caps reach the diagonal
        {2, 10, 1, 0, {3, 0, 0, 1, 0, 0}, 3},       // the largest stretch of the transform
        {4, 10, 2, 0, {0, 2, -2, 0, 0, 0}, 4},      // a turn and a scale
    };
    for (const auto& c : cases) {
        kiv_core::canvas::damage::State s;
        s.line_width = c.width;
        s.miter_limit = c.miter;
        s.line_join = c.join;
        s.line_cap = c.cap;
        s.transform = c.t;
        EXPECT_NEAR(pc::stroke_margin(s), c.expected, 1e-4) << c.width << " " << int(c.join) << " " << int(c.cap);
    }
}

TEST(CanvasDamage, PathBoundsHoldEverySegment) {
    struct Case {
        const char* name;
        std::vector<cc::PathOp> ops;
        kiv_core::canvas::Bounds expected;
    };
    auto op = [](const CanvasOp& o) { return std::get<cc::op::Path>(o).segment; };
    const std::vector<Case> cases = {
        {"line", {op(move_to(n(1), n(2))), op(line_to(n(5), n(8)))}, {1, 2, 5, 8}},
        {"curve control points count", {op(move_to(n(0), n(0))), op(quad_to(10, -10, 20, 0))}, {0, -10, 20, 0}},
        {"an arc takes the part of its circle it passes, with room for its curves' bulge",
         {op(arc(n(10), n(10), n(5), 0, 0.1f))},
         {14.97352f, 9.9985f, 15.0015f, 10.50067f}},
        {"an arc through the bottom reaches the circle's lowest point",
         {op(arc(n(0), n(0), n(10), PI / 4, 3 * PI / 4))},
         {-7.07407f, 7.06807f, 7.07407f, 10.003f}},
        {"below zero, through the top", {op(arc(n(0), n(0), n(10), -3 * PI / 4, -PI / 4))},
         {-7.07407f, -10.003f, 7.07407f, -7.06807f}},
        {"below zero, through the left", {op(arc(n(0), n(0), n(10), -5 * PI / 4, -3 * PI / 4))},
         {-10.003f, -7.07407f, -7.06807f, 7.07407f}},
        {"counterclockwise the long way round, over the top", {op(arc(n(0), n(0), n(10), 0, PI, true))},
         {-10.003f, -10.003f, 10.003f, 0.003f}},
        {"a whole turn takes its whole circle", {op(arc(n(10), n(10), n(5), 0, 2 * PI))}, {5, 5, 15, 15}},
        {"a whole turn of a large circle has room for its curves' bulge",
         {op(arc(n(0), n(0), n(10000), PI / 4, PI / 4 + 2 * PI))},
         {-10003, -10003, 10003, 10003}},
        {"angles too large to place a quarter turn take the whole circle",
         {op(arc(n(0), n(0), n(1), 2e9f, 2e9f))},
         {-1, -1, 1, 1}},
        {"a negative radius is drawn as the point at its centre", {op(arc(n(10), n(10), n(-5), 0, 1))}, {10, 10, 10, 10}},
        {"so is no radius", {op(arc(n(10), n(10), n(NAN), 0, 1))}, {10, 10, 10, 10}},
        {"an ellipse takes the circle of its larger radius", {op(ellipse(0, 0, 4, 2, 0, 0, 1))},
         {-4, -4, 4, 4}},
        {"rect", {op(rect(n(2), n(3), n(4), n(5)))}, {2, 3, 6, 8}},
        {"arcTo's tangent points and corner",
         {op(move_to(n(0), n(0))), op(arc_to(10, 0, 10, 10, 5))}, {0, 0, 10, 5}},
    };
    for (const auto& c : cases) {
        kiv_core::canvas::PathBounds pb;
        for (const auto& p : c.ops) pc::add_path_bounds(pb, p, {}, {});
        if (c.expected.empty()) {
            EXPECT_TRUE(pb.bounds.empty()) << c.name;
            continue;
        }
        EXPECT_NEAR(pb.bounds.min_x, c.expected.min_x, 1e-3) << c.name;
        EXPECT_NEAR(pb.bounds.min_y, c.expected.min_y, 1e-3) << c.name;
        EXPECT_NEAR(pb.bounds.max_x, c.expected.max_x, 1e-3) << c.name;
        EXPECT_NEAR(pb.bounds.max_y, c.expected.max_y, 1e-3) << c.name;
    }
}

TEST(CanvasDamage, ArcSweepAndFittedRadii) {
    struct Sweep {
        bool ccw;
        float start, end, expected;
    };
    for (auto c : std::vector<Sweep>{{false, 0, PI, PI},
                                     {false, 0, 7, 6.2831855f},
                                     {false, 1, 0, 6.2831855f - 1},
                                     {true, 0, PI, -PI},
                                     {true, 7, 0, -6.2831855f},
                                     {true, 0, 1, -(6.2831855f - 1)}})
        EXPECT_NEAR(kiv_core::canvas::arc_sweep(c.ccw, c.start, c.end), c.expected, 1e-5) << c.start << " " << c.end;
    EXPECT_EQ(kiv_core::canvas::fit_radii({10, 10, 10, 10}, 100, 100), (std::array<float, 4>{10, 10, 10, 10}));
    EXPECT_EQ(kiv_core::canvas::fit_radii({30, 10, -5, NAN}, 20, 100), (std::array<float, 4>{15, 5, 0, 0}));
    EXPECT_EQ(kiv_core::canvas::fit_radii({40, 40, 40, 40}, -40, 100), (std::array<float, 4>{20, 20, 20, 20}));
}

TEST(CanvasDamage, OverlayBoundsSnapToA32PointGridAndStaySmall) {
    struct Case {
        const char* name;
        std::vector<CanvasOp> tail;
        double width, height;
        std::optional<kiv_host::geometry::Rect> expected;
    };
    // Each tail starts with an animated alpha, so the split falls right after the 40-operation head.
    using kiv_host::geometry::Rect;
    const std::vector<Case> cases = {
        {"a 40-point square", {fill_rect(100, 100, 40, 40)}, 1000, 1000, Rect{96, 96, 64, 64}},
        {"too wide", {fill_rect(100, 100, 200, 40)}, 1000, 1000, std::nullopt},
        {"clamped to the view", {fill_rect(0, 0, 40, 40)}, 1000, 50, Rect{0, 0, 64, 50}},
        {"most of a small view", {fill_rect(0, 0, 40, 40)}, 64, 64, std::nullopt},
        {"stroke margins count", {line_width(n(8)), stroke_rect(100, 100, 10, 10)}, 1000, 1000, Rect{32, 32, 128, 128}},
        {"a tail that paints nothing", {line_width(n(8))}, 1000, 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<CanvasOp> tail{alpha(slot(0))};
        tail.insert(tail.end(), c.tail.begin(), c.tail.end());
        auto v = canvas_view(padded(tail), numbers({1}));
        auto& s = *v->state().parts().canvas;
        ASSERT_EQ(s.split, std::optional<size_t>(40)) << c.name;
        EXPECT_EQ(s.layer_bounds(c.width, c.height), c.expected) << c.name;
    }
    // Without a split there is no overlay.
    auto none = canvas_view({fill_rect(slot(0), n(100), n(40), n(40))}, numbers({100}));
    EXPECT_EQ(none->state().parts().canvas->layer_bounds(1000, 1000), std::nullopt);
}

}  // namespace kiv_test::canvas_ops::damage_tests

namespace kiv_test::canvas_ops::damage_tests {

TEST(CanvasDamage, TheContentLayerKnowsWhatPartOfTheViewItsDrawingPaints) {
    struct Case {
        const char* name;
        std::vector<CanvasOp> ops;
        pc::Slots slots;
        std::optional<kiv_host::geometry::Rect> expected;
    };
    using kiv_host::geometry::Rect;
    const std::vector<Case> cases = {
        {"a rectangle, grown by two for its edges", {fill_rect(10, 10, 20, 20)}, {}, Rect{8, 8, 24, 24}},
        {"at its animated place", {fill_rect(slot(0), n(10), n(20), n(20))}, numbers({100}), Rect{98, 8, 24, 24}},
        {"two shapes, the second with a shadow",
         {fill_rect(0, 0, 4, 4), shadow_color(0x000000FF), shadow_offset(0, 50), fill_rect(40, 10, 10, 10)},
         {},
         Rect{-2, -2, 54, 74}},
        {"clipped shapes count whole", {rect(n(0), n(0), n(5), n(5)), clip(), fill_rect(20, 20, 10, 10)}, {},
         Rect{18, 18, 14, 14}},
        {"a thin slice of a large ring, its own corner of the ring",
         {begin_path(), arc(n(100), n(100), n(90), 0, 0.1f), arc(n(100), n(100), n(45), 0.1f, 0, true), close_path(),
          fill()},
         {},
         Rect{142, 97, 51, 15}},
        {"nothing painted", {line_width(n(8)), begin_path(), rect(n(0), n(0), n(9), n(9))}, {}, Rect{}},
        {"no drawing", {}, {}, Rect{}},
        {"a composite that reaches beyond its shapes", {composite(cc::Composite::SourceIn), fill_rect(0, 0, 4, 4)}, {},
         std::nullopt},
        {"text, whose glyphs can pass any guess at their size",
         {fill_rect(0, 0, 4, 4), fill_text("a", n(9), n(9))},
         {},
         std::nullopt},
        {"stroked text", {stroke_text("a", 9, 9)}, {}, std::nullopt},
        {"text at an animated place", {fill_text("a", slot(0), n(9))}, numbers({40}), std::nullopt},
    };
    for (const auto& c : cases) {
        auto v = canvas_view(c.ops, c.slots);
        v->redraw();
        ASSERT_TRUE(v->existing_content_layer()) << c.name;
        EXPECT_EQ(v->existing_content_layer()->drawn_area(), c.expected) << c.name;
    }

    // An animated move: the part follows the new values when the view redraws what they changed.
    auto moving = canvas_view({fill_rect(slot(0), n(10), n(20), n(20))}, numbers({100}));
    moving->redraw();
    const Damage moved = change(*moving, 0, pc::AnimatedPropValue::of(300));
    ASSERT_EQ(moved.kind, Damage::Kind::Rect);
    moving->redraw_rect(moved.x, moved.y, moved.width, moved.height);
    EXPECT_EQ(moving->existing_content_layer()->drawn_area(), std::optional(Rect{298, 8, 24, 24}));
}

}  // namespace kiv_test::canvas_ops::damage_tests
