#include "kiv-base/plot/marks/bar.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/appear.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

namespace kiv_base::plot::bar {

namespace {

namespace host = kiv_core::element::host;
namespace op = kiv_core::canvas::op;
namespace path = kiv_core::canvas::path;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::canvas::Num;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

void bar_full(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                     kiv_core::geometry::Points(0));
}

float bar_clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// The animated numbers of one drawing, each made once and bound once: nodes of the same
// expression are shared, and past the drawing's slot limit the rest is drawn at its target.
class BarSlots {
public:
    explicit BarSlots(std::shared_ptr<bool> warned) : m_warned(std::move(warned)) {}

    // Room for `n` more slots; logs once per mark when there is none.
    bool room(const host::Painter& p, size_t n) {
        if (p.drawing.slots.size() + n <= kiv_core::canvas::Drawing::MAX_SLOTS) return true;
        if (!*m_warned) {
            *m_warned = true;
            kiv_core::log::warn("kiv_base::plot::bar",
                                "a drawing animates at most {} values: the other bars are drawn at their place",
                                kiv_core::canvas::Drawing::MAX_SLOTS);
        }
        return false;
    }
    static std::optional<Num> bind(host::Painter& p, const AnimatedNode& node) {
        auto live = node.live();
        if (!live) return std::nullopt;
        return Num::slot(static_cast<uint16_t>(p.slot(*live)));
    }

    // The grow transform's (scale, offset) for a stagger window and a base.
    std::map<std::tuple<float, float, float>, std::pair<Num, Num>> grows;
    std::map<float, Num> alphas;

private:
    std::shared_ptr<bool> m_warned;
};

}  // namespace

KIV_PROPS_DEFINE(BarProps, KIV_PLOT_BAR_PROPS)

kiv_core::element::value::Decoded<BarBase> BarBase::from_js(kiv_core::element::JsIn v) {
    using kiv_core::element::JsKind;
    switch (v.kind()) {
        case JsKind::Number:
            return BarBase{*v.as_number()};
        case JsKind::String:
        case JsKind::Function: {
            auto accessor = RowAccessor::from_js(v);
            if (!accessor) return tl::make_unexpected(std::move(accessor.error()));
            return BarBase{std::move(*accessor)};
        }
        default:
            return tl::make_unexpected(v.expected("a number, a field name or a function of a row"));
    }
}

kiv_core::element::value::Decoded<BarCornerRadii> BarCornerRadii::from_js(kiv_core::element::JsIn v) {
    using kiv_core::element::JsKind;
    const auto radius = [](kiv_core::element::JsIn in) -> kiv_core::element::value::Decoded<float> {
        const std::optional<double> n = in.kind() == JsKind::Number ? in.as_number() : std::nullopt;
        if (!n || !std::isfinite(*n) || *n < 0) return tl::make_unexpected(in.expected("a radius of 0 or more"));
        // A radius past the floats rounds every corner as far as any larger one would.
        return static_cast<float>(std::min(*n, static_cast<double>(std::numeric_limits<float>::max())));
    };
    if (v.kind() == JsKind::Number) {
        auto r = radius(v);
        if (!r) return tl::make_unexpected(std::move(r.error()));
        return BarCornerRadii{*r, *r, *r, *r};
    }
    if (v.kind() != JsKind::Object)
        return tl::make_unexpected(v.expected("a number or `{ topLeft?, topRight?, \u2026 }`"));
    BarCornerRadii out;
    const std::pair<const char*, float*> fields[] = {{"topLeft", &out.top_left},
                                                     {"topRight", &out.top_right},
                                                     {"bottomRight", &out.bottom_right},
                                                     {"bottomLeft", &out.bottom_left}};
    for (const auto& [name, slot] : fields) {
        auto field = v.field(name);
        if (!field) return tl::make_unexpected(kiv_core::element::PropError(std::move(field.error())));
        if (field->in().is_nullish()) continue;
        auto r = radius(field->in());
        if (!r) return tl::make_unexpected(std::move(r.error()).at_field(name));
        *slot = *r;
    }
    return out;
}

Bands Bands::of(size_t count, float start, float length, float inner, float outer, std::optional<float> max) {
    Bands b;
    const float n = static_cast<float>(count);
    b.step = count > 0 ? length / std::max(n - inner + 2.0f * outer, 1.0f) : 0.0f;
    b.width = (1.0f - inner) * b.step;
    b.capped = max ? std::min(b.width, *max) : b.width;
    b.offset = (length - (n - inner) * b.step) * 0.5f + (b.width - b.capped) * 0.5f;
    b.start = start;
    return b;
}

std::optional<Geometry> geometry_of(const scale::AxisMap& band_map, const scale::AxisMap& value_map,
                                    const BarPlace& place, size_t groups, bool horizontal, Axis axis) {
    const auto* band = std::get_if<scale::BandMap>(&band_map.kind);
    if (!band) return std::nullopt;
    const size_t n = band->count;
    const Bands bands = Bands::of(n, band->start, band->width, band->padding_inner, band->padding_outer,
                                  band->max_band_width);
    const Bands slots = Bands::of(groups, 0.0f, bands.capped, groups > 1 ? band->group_padding : 0.0f, 0.0f,
                                  std::nullopt);
    Geometry g;
    g.bands = n;
    g.step = bands.step;
    g.horizontal = horizontal;
    g.axis = axis;
    if (!place.spans) return g;
    const size_t count = place.spans->size();
    g.rects.reserve(std::min(count, n));
    for (size_t i = 0; i < count && i < n; ++i) {
        const auto [a, b] = (*place.spans)[i];
        if (a == b || !std::isfinite(a) || !std::isfinite(b)) continue;
        if (place.slot >= groups) continue;
        if (!place.bases || i >= place.bases->size()) continue;
        const std::optional<float> low = value_map.tick(a);
        const std::optional<float> high = value_map.tick(b);
        const std::optional<float> base = value_map.tick((*place.bases)[i]);
        if (!low || !high || !base || !std::isfinite(*low) || !std::isfinite(*high) || !std::isfinite(*base))
            continue;
        const size_t k = band->reverse ? n - 1 - i : i;
        const float start = bands.band_start(k);
        BarRect r;
        r.row = i;
        r.pos = start + slots.band_start(place.slot);
        r.size = slots.width;
        r.center = start + bands.capped * 0.5f;
        r.low = *low;
        r.high = *high;
        r.base = *base;
        if (!std::isfinite(r.pos) || !std::isfinite(r.size)) continue;
        g.rects.push_back(r);
    }
    return g;
}

std::optional<AnimatedNode> row_opacity(const PlotContext& context, float center, float step,
                                        std::optional<float> inactive, bool horizontal) {
    if (!inactive || !(step > 0)) return std::nullopt;
    const float d = 1.0f - bar_clamp01(*inactive);
    if (!(d > 0) || !context.interactive.get()) return std::nullopt;
    const float input[] = {center - step, center, center + step};
    const float output[] = {d, 0.0f, d};
    const auto& cross = horizontal ? context.cross_y : context.cross_x;
    return cross.interpolate(input, output)
        .math(MathOp::Multiply, context.hover_opacity.node())
        .math(MathOp::Multiply, -1.0f)
        .math(MathOp::Add, 1.0f);
}

// --- the mark ---

namespace {

using BarPaintStep = std::function<host::Painter(host::Painter, const BarRect&, float x, float y, float w, float h)>;
// Sets a bar's fill style before it is painted, outside any transform of its own; `changes` says
// whether `apply` records anything for the bar.
struct BarStyleStep {
    std::function<bool(const BarRect&)> changes;
    std::function<host::Painter(host::Painter, const BarRect&)> apply;
};

struct BarInputs {
    PlotContext context;
    Memo<std::optional<Geometry>> geometry;
    Prop<BarCornerRadii> radii;
    Prop<Percentage> stagger;
    Prop<std::optional<Percentage>> inactive;
    std::shared_ptr<bool> warned_slots;
};

// Paints every bar of the geometry: `step` fills each bar's path. With `style`, which sets a
// bar's fill style first, a square-cornered bar is one rectangle fill, the same pixels as its path
// filled, recorded as one operation instead of three; growing ones are filled through their grow
// transform, which neighbours growing alike share (until one of them changes the fill style or the
// opacity): a bar then costs the drawing one operation instead of six.
host::Painter bar_paint_layer(host::Painter p, const BarInputs& in, const BarPaintStep& step,
                              const BarStyleStep* style = nullptr) {
    const std::optional<Geometry> g = in.geometry.get();
    if (!g || g->rects.empty()) return p;
    const PlotContext& ctx = in.context;
    const bool appearing = ctx.appearing.get();
    const tween::Tween& tw = g->axis == Axis::X ? ctx.x_tween : g->axis == Axis::Y2 ? ctx.y2_tween : ctx.y_tween;
    const bool tweening = tw.moving.get();
    const BarCornerRadii radii = in.radii.get();
    const float stagger = std::clamp(std::isnan(in.stagger.get().value) ? 0.0f : in.stagger.get().value, 0.0f, 0.95f);
    const std::optional<Percentage> inactive = in.inactive.get();
    const std::optional<float> dim = inactive ? std::optional<float>(inactive->value) : std::nullopt;
    BarSlots slots(in.warned_slots);
    const bool h = g->horizontal;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(g->bands, UINT32_MAX));
    p = std::move(p).save();
    if (tweening && slots.room(p, 2)) {
        const auto k = BarSlots::bind(p, tw.scale), b = BarSlots::bind(p, tw.offset);
        if (k && b) {
            const Num one = Num::of(1), zero = Num::of(0);
            p = std::move(p).op(h ? op::Transform{{*k, zero, zero, one, *b, zero}}
                                  : op::Transform{{one, zero, zero, *k, zero, *b}});
        }
    }
    bool dimmed = false;
    // The grow transform the rectangle fills are drawn through, while it is open.
    std::optional<std::tuple<float, float, float>> open;
    const auto close = [&open](host::Painter q) {
        if (!open) return q;
        open.reset();
        return std::move(q).restore();
    };
    for (const BarRect& r : g->rects) {
        // Dimming away from the hovered band; one opacity per band centre.
        if (dim) {
            Num alpha = Num::of(1);
            if (auto found = slots.alphas.find(r.center); found != slots.alphas.end()) {
                alpha = found->second;
            } else if (slots.room(p, 1)) {
                if (auto node = row_opacity(ctx, r.center, g->step, dim, h))
                    if (auto bound = BarSlots::bind(p, *node)) alpha = *bound;
                slots.alphas.emplace(r.center, alpha);
            }
            if (!(alpha == Num::of(1)) || dimmed) {
                p = close(std::move(p));
                p = std::move(p).op(op::GlobalAlpha{alpha});
                dimmed = !(alpha == Num::of(1));
            }
        }
        const float start = std::min(r.low, r.high);
        const float length = std::abs(r.high - r.low);
        const float x = h ? start : r.pos, y = h ? r.pos : start;
        const float w = h ? length : r.size, hh = h ? r.size : length;
        // Growing out of the base: one transform about the base per stagger window and base,
        // shared by every bar that has both.
        bool grown = false;
        if (appearing) {
            const appear::StaggerWindow win =
                appear::stagger_window(static_cast<uint32_t>(std::min<uint64_t>(r.row, UINT32_MAX)), count, stagger);
            const auto key = std::tuple{win.start, win.end, r.base};
            auto found = slots.grows.find(key);
            if (found == slots.grows.end() && slots.room(p, 2)) {
                const AnimatedNode progress = ctx.appear.staggered(
                    static_cast<uint32_t>(std::min<uint64_t>(r.row, UINT32_MAX)), count, stagger);
                const AnimatedNode offset = progress.math(MathOp::Multiply, -r.base).math(MathOp::Add, r.base);
                const auto s = BarSlots::bind(p, progress), o = BarSlots::bind(p, offset);
                if (s && o) found = slots.grows.emplace(key, std::pair{*s, *o}).first;
            }
            if (found != slots.grows.end()) {
                const Num one = Num::of(1), zero = Num::of(0);
                const auto [s, o] = found->second;
                const op::Transform grow = h ? op::Transform{{s, zero, zero, one, o, zero}}
                                             : op::Transform{{one, zero, zero, s, zero, o}};
                if (style && radii.none()) {
                    // A colour fill of the rectangle drawn through the transform, which the path's
                    // fill after it would have placed the same.
                    if (open && (*open != key || style->changes(r))) p = close(std::move(p));
                    if (!open) {
                        p = style->apply(std::move(p), r);
                        p = std::move(p).save().op(grow);
                        open = key;
                    }
                    p = std::move(p).op(op::FillRect{Num::of(x), Num::of(y), Num::of(w), Num::of(hh)});
                    continue;
                }
                p = close(std::move(p));
                p = std::move(p).save().op(grow);
                grown = true;
            }
        }
        p = close(std::move(p));
        if (style && !grown && radii.none()) {
            p = style->apply(std::move(p), r);
            p = std::move(p).op(op::FillRect{Num::of(x), Num::of(y), Num::of(w), Num::of(hh)});
            continue;
        }
        p = std::move(p).begin_path();
        if (radii.none())
            p = std::move(p).path(path::Rect{Num::of(x), Num::of(y), Num::of(w), Num::of(hh)});
        else
            p = std::move(p).round_rect_corners(x, y, w, hh, radii.top_left, radii.top_right, radii.bottom_right,
                                                radii.bottom_left);
        if (grown) p = std::move(p).restore();
        if (style) p = style->apply(std::move(p), r);
        p = step(std::move(p), r, x, y, w, hh);
    }
    p = close(std::move(p));
    return std::move(p).restore();
}

// One value label: at the value end of its bar, riding on it as it grows, fading in with it.
ElNode bar_label(const PlotContext& ctx, Memo<std::optional<Geometry>> geometry,
                 kiv_core::element::reactive::Signal<Shared<SharedString>> texts, std::tuple<uint64_t, uint64_t, Axis> key,
                 Prop<std::optional<SharedString>> label_class, Prop<Style> label_style, Prop<Percentage> stagger,
                 reactive::Signal<std::pair<float, float>> largest) {
    const auto [row, bands, axis] = key;
    const auto delta = kiv_core::element::ambient::animated_value(0.0f);
    const auto high = kiv_core::element::ambient::animated_value(0.0f);
    reactive::create_effect([geometry, row = row, delta, high] {
        const std::optional<Geometry> g = geometry.get();
        if (!g) return;
        for (const BarRect& r : g->rects)
            if (r.row == row) {
                delta.set(r.base - r.high);
                high.set(r.high);
                return;
            }
    });
    const tween::Tween& tw = axis == Axis::X ? ctx.x_tween : axis == Axis::Y2 ? ctx.y2_tween : ctx.y_tween;
    const float s = std::clamp(std::isnan(stagger.get_untracked().value) ? 0.0f : stagger.get_untracked().value, 0.0f, 0.95f);
    const AnimatedNode progress = ctx.appear.staggered(static_cast<uint32_t>(std::min<uint64_t>(row, UINT32_MAX)),
                                                       static_cast<uint32_t>(std::min<uint64_t>(bands, UINT32_MAX)), s);
    const AnimatedNode shift = progress.math(MathOp::Multiply, -1.0f)
                                   .math(MathOp::Add, 1.0f)
                                   .math(MathOp::Multiply, delta.node())
                                   .math(MathOp::Add, high.node())
                                   .math(MathOp::Multiply, tw.scale)
                                   .math(MathOp::Add, tw.offset)
                                   .math(MathOp::Subtract, high.node());
    namespace part = kiv_core::element::style::transform_part;
    const bool horizontal = axis == Axis::X;
    auto place = [geometry, row = row](StyleRefinement& r) {
        setters::keyword(r, StyleKey::Position, "absolute");
        setters::length(r, StyleKey::Width, kiv_core::geometry::Length(kiv_core::geometry::Points(0)));
        setters::length(r, StyleKey::Height, kiv_core::geometry::Length(kiv_core::geometry::Points(0)));
        setters::keyword(r, StyleKey::FlexDirection, "row");
        const std::optional<Geometry> g = geometry.get();
        if (!g) return;
        for (const BarRect& b : g->rects) {
            if (b.row != row) continue;
            using kiv_core::geometry::Length;
            using kiv_core::geometry::Points;
            if (!g->horizontal) {
                setters::length(r, StyleKey::Left, Length(Points(b.pos + b.size / 2)));
                setters::length(r, StyleKey::Top, Length(Points(b.high)));
                setters::keyword(r, StyleKey::JustifyContent, "center");
                setters::keyword(r, StyleKey::AlignItems, b.high <= b.low ? "flex-end" : "flex-start");
            } else {
                setters::length(r, StyleKey::Left, Length(Points(b.high)));
                setters::length(r, StyleKey::Top, Length(Points(b.pos + b.size / 2)));
                setters::keyword(r, StyleKey::AlignItems, "center");
                setters::keyword(r, StyleKey::JustifyContent, b.high >= b.low ? "flex-start" : "flex-end");
            }
            return;
        }
    };
    return View()
        .style_with(place)
        .pointer_events(PointerEvents::None)
        .bind_transform(horizontal ? part::TRANSLATE_X : part::TRANSLATE_Y, shift)
        .bind(StyleKey::Opacity, progress)
        .child(kiv_core::element::builder::Text([texts, row = row]() -> SharedString {
                   const Shared<SharedString> t = texts.get();
                   return t && row < t->size() ? (*t)[row] : SharedString();
               })
                   .style_with([](StyleRefinement& r) {
                       setters::number(r, StyleKey::FlexGrow, 0.0f);
                       setters::number(r, StyleKey::FlexShrink, 0.0f);
                   })
                   .app_class(label_class)
                   .inline_style(label_style)
                   .on_layout([largest](const kiv_core::element::events::Rect& bounds) {
                       const float w = bounds.size.width.value, h = bounds.size.height.value;
                       auto [widest, tallest] = largest.get_untracked();
                       const bool wider = std::isfinite(w) && w > widest, taller = std::isfinite(h) && h > tallest;
                       if (!wider && !taller) return;
                       if (wider) widest = w;
                       if (taller) tallest = h;
                       largest.set({widest, tallest});
                   }))
        .into_element();
}

// Room for the labels beyond the ends of the bars: a label stands past its bar's value end, so a
// bar that reaches an end of the value axis would put it over the axis and its labels, or past the
// plot. The value axis leaves the largest label's length along it free, inside the plotting area,
// at each end that bars grow towards: the tallest label's height above or below vertical bars, the
// widest label's width right or left of horizontal ones. Which ends those are goes through a
// signal: the insets move the value axis, which moves the bars, which never turns a bar round.
void bar_label_room(const PlotContext& ctx, Memo<std::optional<Geometry>> geometry,
                    reactive::Signal<std::pair<float, float>> largest) {
    // Whether bars grow towards the smaller and the larger pixel coordinate, and along x.
    struct Ends {
        bool lower = false, higher = false, horizontal = false;
        bool operator==(const Ends&) const = default;
    };
    const auto ends = reactive::Signal<Ends>::new_({});
    reactive::create_effect([geometry, ends] {
        Ends next;
        if (const std::optional<Geometry> g = geometry.get()) {
            next.horizontal = g->horizontal;
            for (const BarRect& r : g->rects) {
                if (r.high < r.low) next.lower = true;
                if (r.high > r.low) next.higher = true;
            }
        }
        if (!(ends.get_untracked() == next)) ends.set(next);
    });
    const auto width = ctx.width, height = ctx.height;
    ctx.add_inset(reactive::computed([ends, largest, width, height] {
        const Ends e = ends.get();
        const auto [widest, tallest] = largest.get();
        // No more than a third of the plot goes to them, as with the axes' labels.
        if (e.horizontal) {
            // A few points more: beside the bars stand the category axis's labels, which end where
            // the plotting area begins.
            const float w = std::min(widest > 0.0f ? widest + 4.0f : 0.0f, width.get() / 3.0f);
            return kiv_base::plot::geometry::Insets{0.0f, 0.0f, e.lower ? w : 0.0f, e.higher ? w : 0.0f};
        }
        const float h = std::min(tallest, height.get() / 3.0f);
        return kiv_base::plot::geometry::Insets{e.lower ? h : 0.0f, e.higher ? h : 0.0f};
    }), kiv_base::plot::geometry::InsetKind::Inside);
}

}  // namespace

ElNode Bar::view(Props& props, uint32_t node) {
    const std::optional<PlotContext> context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Bar");
        return View().style_with(bar_full).pointer_events(PointerEvents::None).into_element();
    }
    const PlotContext ctx = *context;
    const Prop<Rows> rows_prop = ctx.data;
    auto rows = [rows_prop] { return rows_prop.get(); };
    const auto value = props.value;
    const Prop<std::optional<RowAccessor>> plot_y = ctx.y;
    const auto values = series::values(rows, [value, plot_y] {
        std::optional<RowAccessor> own = value.get();
        return own ? own : plot_y.get();
    });
    const auto base = props.base;
    const auto bases = series::values(rows, [base]() -> std::optional<RowAccessor> {
        const BarBase b = base.get();
        if (const RowAccessor* a = b.accessor()) return *a;
        return std::nullopt;
    });
    const auto stack = props.stack;
    const auto scale = props.scale;
    const auto id = std::make_shared<uint64_t>(0);
    const auto layout = ctx.bar_layout;
    const Memo<std::optional<scale::Domain>> extent = reactive::computed([layout, id]() -> std::optional<scale::Domain> {
        const auto l = layout.get();
        if (!l) return std::nullopt;
        for (const BarPlace& p : l->places)
            if (p.id == *id) return p.extent();
        return std::nullopt;
    });
    const auto x_map = ctx.x_map;
    const auto y_map = ctx.y_map;
    const Memo<Axis> axis = reactive::computed([x_map, y_map, scale] {
        const bool horizontal = !std::holds_alternative<scale::BandMap>(x_map.get().kind) &&
                                std::holds_alternative<scale::BandMap>(y_map.get().kind);
        return horizontal ? Axis::X : axis_of(scale.get());
    });
    ctx.add(series::Mark{0, extent, axis, reactive::computed([] { return share(std::vector<Point>{}); })});
    *id = ctx.add_bar(BarEntry{0, values, bases, reactive::computed([stack] { return stack.get(); }),
                               reactive::computed([scale] { return scale.get(); }),
                               reactive::computed([base] { return base.get().number(); })});
    const auto warned = std::make_shared<bool>(false);
    const auto size = ctx.size;
    const PlotContext c = ctx;
    const Memo<std::optional<Geometry>> geometry = reactive::computed([c, id, warned, scale]() -> std::optional<Geometry> {
        const PlotSize box = c.size.get();
        if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
        const scale::AxisMap xm = c.x_map.get(), ym = c.y_map.get();
        const bool x_band = std::holds_alternative<scale::BandMap>(xm.kind);
        const bool y_band = std::holds_alternative<scale::BandMap>(ym.kind);
        if (!x_band && !y_band) {
            if (!*warned) {
                *warned = true;
                kiv_core::log::warn("kiv_base::plot::bar", "`Bar` draws on a band scale: `xScale={{ type: \"band\" }}`");
            }
            return std::nullopt;
        }
        const auto l = c.bar_layout.get();
        if (!l) return std::nullopt;
        const BarPlace* place = nullptr;
        for (const BarPlace& p : l->places)
            if (p.id == *id) place = &p;
        if (!place) return std::nullopt;
        if (x_band) {
            const ValueScale on = scale.get();
            return geometry_of(xm, on == ValueScale::Y2 ? c.y2_map.get() : ym, *place, l->slots, false, axis_of(on));
        }
        return geometry_of(ym, xm, *place, l->slots, true, Axis::X);
    });
    const auto color = props.color;
    const auto color_texts = series::texts(rows, [color] { return color.get(); });
    const auto colors = series::colors(ctx, color_texts);
    const auto background_class = props.background_class;
    const auto background_style = props.background_style;
    auto has_background = [background_class, background_style] {
        return background_class.get().has_value() || !(background_style.get() == Style{});
    };
    const BarInputs in{ctx, geometry, props.corner_radii, props.stagger, props.inactive_opacity,
                       std::make_shared<bool>(false)};
    auto main = [in, colors, has_background](host::Painter p) {
        const Shared<std::optional<scale::Hsla>> row_colors = has_background() ? nullptr : colors.get();
        const bool background = has_background();
        if (!row_colors)
            p = std::move(p).fill_style_from_view(background ? host::ViewColor::none()
                                                             : host::ViewColor::current_color());
        auto last = std::make_shared<std::optional<std::optional<scale::Hsla>>>();
        const auto colour_of = [row_colors](const BarRect& r) -> std::optional<scale::Hsla> {
            return r.row < row_colors->size() ? (*row_colors)[r.row] : std::nullopt;
        };
        const BarStyleStep style{
            [row_colors, last, colour_of](const BarRect& r) {
                return row_colors && (!*last || !(**last == colour_of(r)));
            },
            [row_colors, last, colour_of](host::Painter q, const BarRect& r) {
                if (!row_colors) return q;
                const std::optional<scale::Hsla> c = colour_of(r);
                if (!*last || !(**last == c)) {
                    *last = c;
                    q = std::move(q).fill_style_from_view(c ? host::ViewColor::fixed(*c) : host::ViewColor::current_color());
                }
                return q;
            }};
        return bar_paint_layer(
            std::move(p), in,
            [](host::Painter q, const BarRect&, float, float, float, float) { return std::move(q).fill(); }, &style);
    };
    auto background = kiv_core::element::flow::when(has_background, [in, background_class, background_style] {
        auto fill = [in](host::Painter p) {
            return bar_paint_layer(std::move(p), in, [](host::Painter q, const BarRect&, float x, float y, float w, float h) {
                return std::move(q).fill_background_from_view(x, y, w, h);
            });
        };
        return mark_canvas_view(in.context, {}, fill, [] { return host::Painter{}; })
            .app_class(background_class)
            .inline_style(background_style)
            .into_element();
    });
    auto canvas = mark_canvas_with(ctx, {}, main, [] { return host::Painter{}; });
    const auto label = props.label;
    const auto label_class = props.label_class;
    const auto label_style = props.label_style;
    const auto stagger = props.stagger;
    auto labels = kiv_core::element::flow::when([label] { return label.get().has_value(); },
                                                [ctx, rows, label, geometry, label_class, label_style, stagger] {
        const auto texts = series::texts(rows, [label] { return label.get(); });
        const auto largest = reactive::Signal<std::pair<float, float>>::new_({0.0f, 0.0f});
        bar_label_room(ctx, geometry, largest);
        using Key = std::tuple<uint64_t, uint64_t, Axis>;
        auto keys = [geometry, warned = std::make_shared<bool>(false)] {
            std::vector<Key> out;
            const std::optional<Geometry> g = geometry.get();
            if (!g) return out;
            const size_t n = std::min(g->rects.size(), MAX_LABELS);
            if (n < g->rects.size() && !*warned) {
                *warned = true;
                kiv_core::log::warn("kiv_base::plot::bar", "a bar mark labels its first {} bars only", MAX_LABELS);
            }
            out.reserve(n);
            for (size_t i = 0; i < n; ++i) out.emplace_back(g->rects[i].row, g->bands, g->axis);
            return out;
        };
        return View()
            .style_with(bar_full)
            .pointer_events(PointerEvents::None)
            .child(kiv_core::element::flow::each(
                keys, [](const Key& k) { return k; },
                [ctx, geometry, texts, label_class, label_style, stagger, largest](reactive::ReadSignal<Key> item,
                                                                                   reactive::ReadSignal<size_t>) -> ElNode {
                    return bar_label(ctx, geometry, texts, item.get_untracked(), label_class, label_style, stagger,
                                     largest);
                }))
            .into_element();
    });
    (void)size;
    return layer(View()
                     .style_with(bar_full)
                     .pointer_events(PointerEvents::None)
                     .child(std::move(background))
                     .child(std::move(canvas))
                     .child(std::move(labels))
                     .into_element());
}

}  // namespace kiv_base::plot::bar
