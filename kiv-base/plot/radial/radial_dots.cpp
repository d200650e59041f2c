// The dots of a radial line and its hover dot: plain views styled by their classes and styles,
// standing on their rows' points and following the line's enter and pose animations through
// animated offsets; the hover dot springs from row to row with the plot's pointer spring.

#include "kiv-base/plot/radial/radial_line.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

namespace kiv_base::plot::radial_line {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

std::optional<Vertex> vertex_of(const std::vector<Vertex>& vertices, uint32_t row) {
    for (const Vertex& v : vertices)
        if (v.row == row) return v;
    return std::nullopt;
}

// 1 − n.
AnimatedNode dots_remaining(const AnimatedNode& n) { return n.math(MathOp::Multiply, -1.0f).math(MathOp::Add, 1.0f); }

}  // namespace

ElNode Dot::view(uint32_t row) const {
    const PlotContext ctx = context;
    const Memo<Frame> f = frame;
    const auto shown = update;
    const auto ax = ambient::animated_value(0.0f), ay = ambient::animated_value(0.0f);
    const auto mx = ambient::animated_value(0.0f), my = ambient::animated_value(0.0f);
    reactive::create_effect([ctx, f, shown, row, ax, ay, mx, my] {
        const Frame now = f.get();
        const bool appearing = ctx.appearing.get();
        const pie::Shown<Polar> pair = shown.shown();
        const PlotSize size = ctx.size.get();
        const std::optional<Vertex> v = vertex_of(now.vertices, row);
        if (!v) return;
        const Point target = now.point(*v);
        if (appearing) {
            const Point start = now.point(Vertex{row, v->angle, now.inner});
            ax.set(start.x - target.x);
            ay.set(start.y - target.y);
        } else {
            ax.set(0.0f);
            ay.set(0.0f);
        }
        std::optional<Point> from;
        if (pair.transition) {
            Frame before = pair.transition->from.frame(size);
            before.centre = now.centre;
            const std::vector<Vertex> aligned = before.toward(now.vertices);
            if (const auto w = vertex_of(aligned, row)) from = before.point(*w);
        }
        mx.set(from ? from->x - target.x : 0.0f);
        my.set(from ? from->y - target.y : 0.0f);
    });
    const AnimatedNode appear = reactive::untracked([&] { return ctx.appear.staggered(0, 1, 0.0f); });
    const AnimatedNode entering = dots_remaining(appear);
    const AnimatedNode moving = dots_remaining(update.progress.node());
    const AnimatedNode tx =
        ax.node().math(MathOp::Multiply, entering).math(MathOp::Add, mx.node().math(MathOp::Multiply, moving));
    const AnimatedNode ty =
        ay.node().math(MathOp::Multiply, entering).math(MathOp::Add, my.node().math(MathOp::Multiply, moving));
    namespace part = kiv_core::element::style::transform_part;
    const auto dot_class = this->dot_class;
    const auto dot_style = this->dot_style;
    return View()
        .style_with([f, row](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Width, StyleKey::Height}, kiv_core::geometry::Points(0));
            setters::keyword(r, StyleKey::AlignItems, "center");
            setters::keyword(r, StyleKey::JustifyContent, "center");
            const Frame now = f.get();
            if (const auto v = vertex_of(now.vertices, row)) {
                const Point p = now.point(*v);
                setters::length(r, StyleKey::Left, kiv_core::geometry::Length(kiv_core::geometry::Points(p.x)));
                setters::length(r, StyleKey::Top, kiv_core::geometry::Length(kiv_core::geometry::Points(p.y)));
            }
        })
        .pointer_events(PointerEvents::None)
        .bind_transform(part::TRANSLATE_X, tx)
        .bind_transform(part::TRANSLATE_Y, ty)
        .child(View()
                   .style_with([](StyleRefinement& r) {
                       setters::number(r, StyleKey::FlexGrow, 0.0f);
                       setters::number(r, StyleKey::FlexShrink, 0.0f);
                   })
                   .app_class([dot_class] { return dot_class.get(); })
                   .inline_style(dot_style))
        .into_element();
}

ElNode hover_dot_view(const PlotContext& context, Memo<Frame> frame, Prop<std::optional<SharedString>> hover_class,
                      Prop<Style> hover_style, Prop<std::optional<SharedString>> dot_class, Prop<Style> dot_style) {
    const PlotContext ctx = context;
    const auto stood = reactive::stored<std::optional<uint32_t>>(std::nullopt);
    const auto x = ambient::animated_value(0.0f), y = ambient::animated_value(0.0f);
    reactive::create_effect([ctx, frame, stood, x, y] {
        const std::optional<uint32_t> row = ctx.highlight.get();
        if (!row) {
            stood.replace(std::nullopt);
            return;
        }
        const Frame f = reactive::untracked([&] { return frame.get(); });
        const std::optional<Vertex> v = vertex_of(f.vertices, *row);
        if (!v) {
            stood.replace(std::nullopt);
            return;
        }
        const Point p = f.point(*v);
        const std::optional<uint32_t> before = stood.replace(*row);
        const bool reduced = ambient::reduce_motion();
        const std::optional<PlotMotion> m = ctx.motion.get_untracked();
        if (before && *before != *row && ctx.hover_motion.get() && !reduced && m && m->pointer) {
            (void)x.spring(*m->pointer, p.x);
            (void)y.spring(*m->pointer, p.y);
        } else {
            x.set(p.x);
            y.set(p.y);
        }
    });
    const auto interactive = ctx.interactive;
    return kiv_core::element::flow::when(
               [interactive, hover_class, hover_style, dot_class, dot_style] {
                   return interactive.get() &&
                          (hover_class.get().has_value() || !(hover_style.get() == Style{}) ||
                           dot_class.get().has_value() || !(dot_style.get() == Style{}));
               },
               [ctx, x, y, hover_class, hover_style, dot_class, dot_style] {
                   auto dot = View()
                                  .style_with([](StyleRefinement& r) {
                                      setters::number(r, StyleKey::FlexGrow, 0.0f);
                                      setters::number(r, StyleKey::FlexShrink, 0.0f);
                                  })
                                  .app_class([hover_class, dot_class]() -> std::optional<SharedString> {
                                      if (auto c = hover_class.get()) return c;
                                      return dot_class.get();
                                  })
                                  .inline_style([hover_style, dot_style] {
                                      Style mine = hover_style.get();
                                      return mine == Style{} ? dot_style.get() : mine;
                                  });
                   return dot_anchor(x.node(), y.node(), ctx.hover_opacity.node(), std::move(dot).into_element());
               })
        .into_element();
}

}  // namespace kiv_base::plot::radial_line
