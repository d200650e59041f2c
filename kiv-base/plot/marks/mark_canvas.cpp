#include "kiv-base/plot/marks/mark_canvas.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot {

namespace {

namespace host = kiv_core::element::host;
namespace setters = kiv_core::element::style::setters;
using kiv_core::canvas::Num;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

}  // namespace

float mark_overhang() {
    return kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal ? 0.0f : 8.0f;
}

ElNode mark_canvas_with(const PlotContext&, MarkPaint paint, MakePainter make) {
    return mark_canvas_alone(std::move(paint), std::move(make));
}

ElNode mark_canvas_alone(MarkPaint paint, MakePainter make) {
    const float d = mark_overhang();
    auto painter = [d, paint = std::move(paint), make = std::move(make)] {
        host::Painter p = make ? make() : host::Painter{};
        p = std::move(p).op(kiv_core::canvas::op::Translate{Num::of(d), Num::of(d)});
        return paint ? paint(std::move(p)) : p;
    };
    return host::CanvasView(std::move(painter))
        .style_with([d](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                             kiv_core::geometry::Points(-d));
        })
        .pointer_events(PointerEvents::None)
        .into_element();
}

ElNode mark_canvas_with(const PlotContext& context, std::function<float()> overflow, MarkPaint paint,
                        MakePainter make) {
    return mark_canvas_view(context, std::move(overflow), std::move(paint), std::move(make)).into_element();
}

ElNode mark_canvas_reaching(const PlotContext& context, std::function<float()> overflow, MarkPaint paint,
                            MakePainter make, DressCanvas dress) {
    host::CanvasView view = mark_canvas_view(context, std::move(overflow), std::move(paint), std::move(make));
    if (dress) dress(view);
    return std::move(view).into_element();
}

host::CanvasView mark_canvas_view(const PlotContext& context, std::function<float()> overflow, MarkPaint paint,
                                  MakePainter make) {
    // Ceil of the overflow (0 when negative or NaN, capped so that a huge radius never asks for a
    // picture larger than a window), plus the shared overhang; none in the terminal idiom.
    auto margin = [overflow = std::move(overflow)] {
        if (mark_overhang() == 0.0f) return 0.0f;
        const float m = overflow ? overflow() : 0.0f;
        return (m > 0.0f ? std::min(std::ceil(m), MAX_MARK_OVERFLOW) : 0.0f) + mark_overhang();
    };
    const auto size = context.size;
    auto painter = [margin, size, paint = std::move(paint), make = std::move(make)] {
        host::Painter p = make ? make() : host::Painter{};
        const PlotSize box = size.get();
        if (!(box.width > 0) || !(box.height > 0)) return p;
        const float d = margin();
        p = std::move(p).op(kiv_core::canvas::op::Translate{Num::of(d), Num::of(d)});
        return paint ? paint(std::move(p)) : p;
    };
    return host::CanvasView(std::move(painter))
        .style_with([margin](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                             kiv_core::geometry::Points(-margin()));
        })
        .pointer_events(PointerEvents::None);
}

ElNode mark_canvas(const PlotContext& context, MarkPaint paint) {
    return mark_canvas_with(context, std::move(paint), [] { return host::Painter{}; });
}

}  // namespace kiv_base::plot
