#include "kiv-base/plot/mark_canvas.h"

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

namespace {

// The overhang of a reaching mark: ceil of its overflow (0 when negative or NaN, capped), plus
// the shared overhang.
float mark_reach(const std::function<float()>& overflow) {
    const float wanted = overflow ? overflow() : 0.0f;
    const float capped = wanted > 0.0f ? std::min(std::ceil(wanted), MAX_MARK_OVERFLOW) : 0.0f;
    return capped + mark_overhang();
}

}  // namespace

ElNode mark_canvas_reaching(const PlotContext& context, std::function<float()> overflow, MarkPaint paint,
                            MakePainter make, DressCanvas dress) {
    const auto size = context.size;
    auto painter = [size, overflow, paint = std::move(paint), make = std::move(make)] {
        host::Painter p = make ? make() : host::Painter{};
        const float d = mark_reach(overflow);
        p = std::move(p).op(kiv_core::canvas::op::Translate{Num::of(d), Num::of(d)});
        const PlotSize s = size.get();
        if (!(s.width > 0.0f) || !(s.height > 0.0f)) return p;
        return paint ? paint(std::move(p)) : p;
    };
    host::CanvasView view(std::move(painter));
    std::move(view)
        .style_with([overflow](StyleRefinement& r) {
            const float d = mark_reach(overflow);
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                             kiv_core::geometry::Points(-d));
        })
        .pointer_events(PointerEvents::None);
    if (dress) dress(view);
    return std::move(view).into_element();
}

ElNode mark_canvas(const PlotContext& context, MarkPaint paint) {
    return mark_canvas_with(context, std::move(paint), [] { return host::Painter{}; });
}

}  // namespace kiv_base::plot
