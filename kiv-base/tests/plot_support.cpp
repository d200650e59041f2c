#include "kiv-base/tests/plot_support.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/moves.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/keys.h"
#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>

#include <cmath>
#include <type_traits>
#include <variant>

namespace kiv_base::plot::testing {

namespace {

namespace host = kiv_core::element::host;
namespace path = kiv_core::canvas::path;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::canvas::Num;

}  // namespace

}  // namespace kiv_base::plot::testing

// --- the area, the band and the tags ---

namespace kiv_base::plot::testing {

namespace {

std::function<void(std::string)>& stage_mark_notes() {
    static std::function<void(std::string)> note;
    return note;
}

void stage_mark_note(std::string line) {
    if (stage_mark_notes()) stage_mark_notes()(std::move(line));
}

}  // namespace

void set_stage_notes(std::function<void(std::string)> note) { stage_mark_notes() = std::move(note); }

KIV_PROPS_DEFINE(StageBandProps, KIV_PLOT_STAGE_BAND_PROPS)
KIV_PROPS_DEFINE(StageTagsProps, KIV_PLOT_STAGE_TAGS_PROPS)

StageBandPose lerp(const StageBandPose& from, const StageBandPose& to, float t) {
    return {from.x0 + (to.x0 - from.x0) * t, from.x1 + (to.x1 - from.x1) * t};
}

ElNode StageBand::view(Props& props, uint32_t) {
    const auto context = plot_context();
    if (!context) return kiv_core::element::builder::View().into_element();
    const PlotContext ctx = *context;
    const auto start = props.start, end = props.end;
    const auto present = props.present;
    const Memo<std::optional<StageBandPose>> pose =
        reactive::computed([ctx, start, end, present]() -> std::optional<StageBandPose> {
            if (!present.get()) return std::nullopt;
            const auto map = ctx.x_map.get();
            const auto a = map.tick(start.get());
            const auto b = map.tick(end.get());
            if (!a || !b) return std::nullopt;
            return StageBandPose{*a, *b};
        });
    const auto moves = moves::Moves<StageBandPose>::make(ctx, pose);
    const auto shown = moves.shown;
    kiv_core::element::reactive::create_effect([shown] {
        const auto now = shown.get();
        if (!now) {
            stage_mark_note("shown none");
            return;
        }
        std::string line = fmt::format("shown {:.0f}..{:.0f}", now->to.x0, now->to.x1);
        if (now->from) line += fmt::format(" from {:.0f}..{:.0f}", now->from->x0, now->from->x1);
        stage_mark_note(std::move(line));
    });
    const auto progress = moves.progress;
    auto paint = [shown, progress, ctx](host::Painter p) {
        const auto now = shown.get();
        if (!now) return p;
        const float h = ctx.size.get().height;
        const StageBandPose from = now->from ? *now->from : now->to;
        const StageBandPose& to = now->to;
        using kiv_core::animation::ops::MathOp;
        // Each edge at from + (to − from) × progress, followed on the platform side.
        const auto edge = [&](float a, float b) {
            const auto node = progress.node().math(MathOp::Multiply, b - a).math(MathOp::Add, a);
            if (auto live = node.live()) return Num::slot(static_cast<uint16_t>(p.slot(*live)));
            return Num::of(b);
        };
        const Num left = edge(from.x0, to.x0), right = edge(from.x1, to.x1);
        return std::move(p)
            .fill_style(host::CanvasPaint(kiv_core::color::Hsla::from_str("#f59e0b").value()))
            .begin_path()
            .path(path::MoveTo{left, Num::of(0)})
            .path(path::LineTo{right, Num::of(0)})
            .path(path::LineTo{right, Num::of(h)})
            .path(path::LineTo{left, Num::of(h)})
            .close_path()
            .fill();
    };
    return layer(mark_canvas(ctx, paint));
}

ElNode StageTags::view(Props& props, uint32_t) {
    using kiv_core::element::builder::View;
    const auto context = plot_context();
    if (!context) return View().into_element();
    const PlotContext ctx = *context;
    const auto data = ctx.data;
    const auto rule = props.row_class;
    const auto classes = row_classes([data] { return data.get(); }, [rule] { return rule.get(); });
    kiv_core::element::reactive::create_effect([classes] {
        const RowClasses now = classes.get();
        if (!now) {
            stage_mark_note("classes none");
            return;
        }
        std::string line = "classes";
        for (size_t i = 0; i < now->size(); ++i) line += (i ? "|" : " ") + std::string((*now)[i].view());
        stage_mark_note(std::move(line));
    });
    View row;
    std::move(row).style_with([](kiv_core::element::style::StyleRefinement& r) {
        setters::keyword(r, kiv_core::style::StyleKey::FlexDirection, "row");
    });
    const size_t count = data.get_untracked().len;
    for (size_t i = 0; i < count; ++i)
        std::move(row).child(View()
                                 .test_id(fmt::format("tag-{}", i))
                                 .app_class([classes, i]() -> std::optional<SharedString> {
                                     const RowClasses now = classes.get();
                                     if (!now || i >= now->size()) return std::nullopt;
                                     return (*now)[i];
                                 })
                                 .into_element());
    return layer(std::move(row).into_element());
}

// --- the numbers a drawing records ---

namespace {

void support_drawings(const kiv_platform_macos::view::NativeView& native,
                      std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>>& out) {
    using kiv_platform_macos::view::KivView;
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native)))
        if (const auto& canvas = kiv->state().parts().canvas; canvas && canvas->drawing)
            out.push_back(canvas->drawing);
    for (const auto& sub : native.subviews())
        if (sub) support_drawings(*sub, out);
}

}  // namespace

::testing::AssertionResult plot_tip_at(kiv_base::testing::WidgetStage& stage, double left, double top) {
    const auto frame = stage.view("frame");
    if (!frame) return ::testing::AssertionFailure() << "no frame";
    const auto image = stage.screenshot();
    if (!image) return ::testing::AssertionFailure() << "no picture";
    const double scale = image->scale();
    const auto tip = [&](double x, double y) {
        const int px = static_cast<int>((frame->frame.x + x) * scale),
                  py = static_cast<int>((frame->frame.y + y) * scale);
        if (px < 0 || py < 0 || px >= image->width() || py >= image->height()) return false;
        return (image->pixel(px, py) & 0xffffffu) == 0x7c3aedu;
    };
    const double r = left + 60, b = top + 24;
    const struct {
        double x, y;
        bool inside;
    } probes[] = {{left + 1, top + 1, true},   {r - 1, top + 1, true},      {left + 1, b - 1, true},
                  {r - 1, b - 1, true},        {left - 1, top + 12, false}, {r + 1, top + 12, false},
                  {left + 30, top - 1, false}, {left + 30, b + 1, false}};
    for (const auto& p : probes)
        if (tip(p.x, p.y) != p.inside)
            return ::testing::AssertionFailure()
                   << "at (" << p.x << ", " << p.y << ") the box is " << (p.inside ? "not shown" : "shown")
                   << "; expected it at " << left << ", " << top;
    return ::testing::AssertionSuccess();
}

std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> stage_drawings(
    kiv_base::testing::WidgetStage& stage) {
    return stage_drawings(stage.app());
}

std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> stage_drawings(
    kiv_platform_macos::testing::AppStage& stage) {
    std::vector<std::shared_ptr<const kiv_core::canvas::Drawing>> out;
    if (const auto& root = stage.root_view()) support_drawings(*root, out);
    return out;
}

void DrawingNumbers::num(const kiv_core::canvas::Num& n, const char* what) {
    if (n.kind != kiv_core::canvas::Num::Kind::Value) return;
    ++numbers;
    if (!std::isfinite(n.value) || std::abs(n.value) > limit)
        bad.push_back(std::string(what) + " " + std::to_string(n.value));
}

void DrawingNumbers::path(const kiv_core::canvas::PathOp& op) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            namespace p = kiv_core::canvas::path;
            if constexpr (std::is_same_v<T, p::MoveTo> || std::is_same_v<T, p::LineTo>) {
                num(o.x, "point"), num(o.y, "point");
            } else if constexpr (std::is_same_v<T, p::QuadraticCurveTo>) {
                num(o.cpx, "curve"), num(o.cpy, "curve"), num(o.x, "curve"), num(o.y, "curve");
            } else if constexpr (std::is_same_v<T, p::BezierCurveTo>) {
                num(o.cp1x, "curve"), num(o.cp1y, "curve"), num(o.cp2x, "curve"), num(o.cp2y, "curve");
                num(o.x, "curve"), num(o.y, "curve");
            } else if constexpr (std::is_same_v<T, p::Arc>) {
                num(o.x, "arc"), num(o.y, "arc"), num(o.radius, "arc");
            } else if constexpr (std::is_same_v<T, p::Rect> || std::is_same_v<T, p::RoundRect>) {
                num(o.x, "rect"), num(o.y, "rect"), num(o.w, "rect"), num(o.h, "rect");
            }
        },
        op);
}

void DrawingNumbers::drawing(const kiv_core::canvas::Drawing& d) {
    namespace cv = kiv_core::canvas;
    for (const auto& op : d.ops) {
        if (const auto* p = std::get_if<cv::op::Path>(&op)) path(p->segment);
        if (const auto* f = std::get_if<cv::op::Fill>(&op); f && f->path && f->path->ops)
            for (const auto& q : *f->path->ops) path(q);
        if (const auto* s = std::get_if<cv::op::Stroke>(&op); s && s->path && s->path->ops)
            for (const auto& q : *s->path->ops) path(q);
        if (const auto* r = std::get_if<cv::op::FillRect>(&op))
            num(r->x, "fill"), num(r->y, "fill"), num(r->w, "fill"), num(r->h, "fill");
        if (const auto* r = std::get_if<cv::op::StrokeRect>(&op))
            num(r->x, "stroke"), num(r->y, "stroke"), num(r->w, "stroke"), num(r->h, "stroke");
        if (const auto* t = std::get_if<cv::op::Translate>(&op))
            num(t->x, "translate"), num(t->y, "translate");
    }
}

}  // namespace kiv_base::plot::testing
