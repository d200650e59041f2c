#include "kiv-core/element/host/painter.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_core::element::host {
namespace {

using namespace canvas;

LiveNode node(uint32_t id) { return std::make_shared<animated::Node>(id, std::weak_ptr<task::Executor>()); }

TEST(Painter, RecordsEachCallAsOneOperationInCallOrder) {
    Painter p = Painter()
                    .save()
                    .begin_path()
                    .quadratic_curve_to(1, 2, 3, 4)
                    .bezier_curve_to(1, 2, 3, 4, 5, 6)
                    .close_path()
                    .fill()
                    .stroke()
                    .clip()
                    .line_cap(LineCap::Round)
                    .line_join(LineJoin::Bevel)
                    .restore();
    std::vector<CanvasOp> expected{
        op::Save{},
        op::BeginPath{},
        op::Path{path::QuadraticCurveTo{Num::of(1), Num::of(2), Num::of(3), Num::of(4)}},
        op::Path{path::BezierCurveTo{Num::of(1), Num::of(2), Num::of(3), Num::of(4), Num::of(5), Num::of(6)}},
        op::Path{path::ClosePath{}},
        op::Fill{std::nullopt, FillRule::NonZero},
        op::Stroke{std::nullopt},
        op::Clip{std::nullopt, FillRule::NonZero},
        op::SetLineCap{LineCap::Round},
        op::SetLineJoin{LineJoin::Bevel},
        op::Restore{},
    };
    EXPECT_EQ(p.drawing.ops, expected);
    EXPECT_TRUE(p.drawing.paints.empty());
    EXPECT_TRUE(p.live.empty());
}

TEST(Painter, RoundRectIsRoundRectCornersWithFourEqualRadii) {
    Painter a = Painter().round_rect(1, 2, 30, 40, 5);
    Painter b = Painter().round_rect_corners(1, 2, 30, 40, 5, 5, 5, 5);
    EXPECT_EQ(a.drawing, b.drawing);
    Painter c = Painter().round_rect_corners(1, 2, 30, 40, 5, 6, 7, 8);
    auto& rr = std::get<path::RoundRect>(std::get<op::Path>(c.drawing.ops[0]).segment);
    EXPECT_EQ(rr.radii[1], Num::of(6));
    EXPECT_EQ(rr.radii[3], Num::of(8));
}

TEST(Painter, TheSameAnimatedNodeGetsOneSlotWhileLiveGrowsPerCall) {
    Painter p;
    LiveNode a = node(7), b = node(9);
    EXPECT_EQ(p.slot(a), 0u);
    EXPECT_EQ(p.slot(a), 0u);
    EXPECT_EQ(p.slot(b), 1u);
    EXPECT_EQ(p.slot(a), 0u);
    EXPECT_EQ(p.drawing.slots, (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(p.live.size(), 4u);
}

TEST(Painter, PaintsAreRecordedFixedBoundBySlotOrUnchanged) {
    LiveNode animated = node(11);
    auto gradient = std::make_shared<const CanvasGradient>(CanvasGradient{
        {{0.0f, ::kiv_core::style::Color(0xFF0000FF)}, {1.0f, ::kiv_core::style::Color(0x0000FFFF)}},
        CanvasGradient::Linear{0, 0, 1, 1}});
    Painter p = Painter()
                    .fill_style(::kiv_core::style::Color(0x11223344))
                    .stroke_style(animated)
                    .fill_style(Paint{Paint::Gradient{gradient}})
                    .fill_style(color::Hsla{0, 1, 0.5f, 1});
    ASSERT_EQ(p.drawing.ops.size(), 4u);
    EXPECT_EQ(p.drawing.ops[0], CanvasOp(op::FillStyle{Paint::color(::kiv_core::style::Color(0x11223344))}));
    EXPECT_EQ(p.drawing.ops[1], CanvasOp(op::StrokeStyle{Paint::animated(0)}));
    EXPECT_EQ(p.drawing.slots, (std::vector<uint32_t>{11}));
    ASSERT_EQ(p.live.size(), 1u);
    EXPECT_EQ(p.live[0], animated);
    // A separately built gradient with the same content is the same paint.
    auto copy = std::make_shared<const CanvasGradient>(*gradient);
    EXPECT_EQ(p.drawing.ops[2], CanvasOp(op::FillStyle{Paint{Paint::Gradient{copy}}}));
    // Pure red from HSLA.
    EXPECT_EQ(p.drawing.ops[3], CanvasOp(op::FillStyle{Paint::color(::kiv_core::style::Color(0xFF0000FF))}));
}

TEST(Painter, ViewPaintsNameTheirPlaceholdersIndexAndLaterOpsDoNotMoveIt) {
    Painter p = Painter()
                    .begin_path()
                    .fill_style_from_view(ViewColor::current_color())
                    .stroke_style_from_view(ViewColor::fixed(::kiv_core::style::Color(0x336699FF)))
                    .line_width_from_view()
                    .line_dash_from_view()
                    .fill_background_from_view(1, 2, 3, 4)
                    .fill()
                    .stroke();
    const auto& paints = p.drawing.paints;
    ASSERT_EQ(paints.size(), 5u);
    for (size_t i = 0; i < paints.size(); ++i) EXPECT_EQ(paints[i].first, i + 1);
    EXPECT_EQ(paints[0].second, ViewPaint(view_paint::FillStyle{FillValue::current_color()}));
    EXPECT_EQ(paints[1].second,
              ViewPaint(view_paint::StrokeStyle{FillValue::of(::kiv_core::style::Color(0x336699FF))}));
    EXPECT_EQ(paints[4].second, ViewPaint(view_paint::Background{{1, 2, 3, 4}, FillRule::NonZero}));
    // The placeholders until the element's style fills them in.
    EXPECT_EQ(p.drawing.ops[1],
              CanvasOp(op::FillStyle{Paint::color(::kiv_core::style::Color::transparent())}));
    EXPECT_EQ(p.drawing.ops[2],
              CanvasOp(op::StrokeStyle{Paint::color(::kiv_core::style::Color::transparent())}));
    EXPECT_EQ(p.drawing.ops[3], CanvasOp(op::LineWidth{Num::of(1)}));
    EXPECT_EQ(p.drawing.ops[4],
              CanvasOp(op::LineDash{SharedDash{std::make_shared<const std::vector<float>>()}}));
    EXPECT_EQ(p.drawing.ops[5], CanvasOp(op::Fill{std::nullopt, FillRule::NonZero}));
    EXPECT_TRUE(p.drawing.paints_background());
    EXPECT_FALSE(p.drawing.fit().has_value());
}

TEST(Painter, AGenericViewPaintRecordsItsPlaceholder) {
    view_paint::Fit fit{std::array<float, 2>{0.5f, 0.5f}, {0, 0}, {100, 50}, {100, 50}, false};
    Painter p = Painter().save().view_paint(fit, op::Transform{});
    ASSERT_EQ(p.drawing.paints.size(), 1u);
    EXPECT_EQ(p.drawing.paints[0].first, 1u);
    EXPECT_EQ(p.drawing.fit(), fit);
    EXPECT_FALSE(p.drawing.paints_background());
}

TEST(Drawing, EqualityComparesContentAndNaNNeverEqualsItself) {
    auto record = [] { return Painter().begin_path().round_rect(0, 0, 10, 10, 2).fill().drawing; };
    EXPECT_EQ(record(), record());
    Drawing nan = Painter().op(op::LineWidth{Num::of(std::numeric_limits<float>::quiet_NaN())}).drawing;
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(Painter().op(op::LineWidth{Num::of(0.0f)}).drawing,
              Painter().op(op::LineWidth{Num::of(-0.0f)}).drawing);
    EXPECT_FALSE(Painter().op(op::LineWidth{Num::slot(0)}).drawing ==
                 Painter().op(op::LineWidth{Num::of(0)}).drawing);
}

TEST(Drawing, OpCodesFollowTheScriptProtocol) {
    struct Case {
        CanvasOp op;
        uint32_t code;
    };
    const Case cases[] = {
        {op::Save{}, 0},
        {op::BeginPath{}, 7},
        {op::Path{path::MoveTo{}}, 8},
        {op::Path{path::ClosePath{}}, 17},
        {op::Fill{}, 18},
        {op::FillStyle{}, 24},
        {op::LineDash{}, 30},
        {op::Font{}, 37},
        {op::FontVariantNumeric{}, 43},
        {op::TextAlign{}, 38},
        {op::DrawImage{}, 42},
    };
    for (const Case& c : cases) EXPECT_EQ(op_code(c.op), c.code) << c.op.index();
}

class CanvasElement : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST_F(CanvasElement, AFixedPainterSetsTheDrawingAtOnce) {
    LiveNode n = node(3);
    Painter p;
    p.slot(n);
    p = std::move(p).fill();
    builder::ElNode el = canvas(p);
    EXPECT_EQ(el.tag, ops::Tag::Canvas);
    ASSERT_TRUE(el.attrs->drawing);
    EXPECT_EQ(*el.attrs->drawing, p.drawing);
    ASSERT_EQ(el.attrs->live.size(), 1u);
    EXPECT_EQ(el.attrs->live[0], n);
    EXPECT_TRUE(el.binders.empty());
}

TEST_F(CanvasElement, AReactivePainterSetsTheDrawingOnlyWhenTheBinderRuns) {
    auto width = reactive::signal(2.0f);
    int runs = 0;
    builder::ElNode el = canvas(reactive::Reactive<Painter>(std::make_shared<std::function<Painter()>>([&] {
        ++runs;
        return Painter().op(op::LineWidth{Num::of(width.get())}).stroke();
    })));
    EXPECT_FALSE(el.attrs->drawing);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(el.binders.size(), 1u);
    builder::Attrs a = el.resolved_attrs();
    ASSERT_TRUE(a.drawing);
    EXPECT_EQ(a.drawing->ops[0], CanvasOp(op::LineWidth{Num::of(2)}));
    width.set(5.0f);
    builder::Attrs b = el.resolved_attrs();
    EXPECT_EQ(b.drawing->ops[0], CanvasOp(op::LineWidth{Num::of(5)}));
    EXPECT_EQ(runs, 2);
}

TEST_F(CanvasElement, TheCanvasBuilderCarriesTheDrawingAndTheCommonInterfaces) {
    builder::ElNode el = CanvasView(Painter().fill()).label("chart").into_element();
    EXPECT_EQ(el.tag, ops::Tag::Canvas);
    ASSERT_TRUE(el.attrs->drawing);
    EXPECT_EQ(el.attrs->drawing->ops.size(), 1u);
    EXPECT_EQ(el.attrs->label->view(), "chart");
}

}  // namespace
}  // namespace kiv_core::element::host
