// The cell mark's view: its feeds and registration, the pose of its cells, the canvas that paints
// them (moving, growing, shrinking and cross-fading natively while a change runs), its hit target
// and grid stepping, the labels and the overlay over the hovered cell.

#include "kiv-base/plot/marks/cell.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/appear.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/pie/pie_update.h"
#include "kiv-base/plot/pie/pie_var.h"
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
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace kiv_base::plot::cell {

namespace {

namespace host = kiv_core::element::host;
namespace op = kiv_core::canvas::op;
namespace path = kiv_core::canvas::path;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::canvas::Num;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::animated::AnimatedValue;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

void cell_full(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                     kiv_core::geometry::Points(0));
}

float cell_spread(Percentage stagger) {
    return std::isnan(stagger.value) ? 0.0f : std::clamp(stagger.value, 0.0f, 0.95f);
}

// How far the cells dim away from the hovered one: 1 − inactiveOpacity clamped to 0..1; 0 (no
// dimming) without the prop or on a plot that is not interactive.
float cell_dim(const std::optional<Percentage>& inactive, bool interactive) {
    if (!inactive || !interactive) return 0.0f;
    const float v = std::isnan(inactive->value) ? 1.0f : std::clamp(inactive->value, 0.0f, 1.0f);
    return 1.0f - v;
}

std::optional<float> cell_band_max(const scale::AxisMap& map) {
    const auto* band = std::get_if<scale::BandMap>(&map.kind);
    return band ? band->max_band_width : std::nullopt;
}

// A spot in points, each band's maximum width applied with the narrowed cell centred; none for
// the empty spot.
// An axis's start and length: the band map's, which leave the room the plot keeps around its
// plotting area.
std::pair<float, float> cell_span(const scale::AxisMap& map, float length) {
    const auto* band = std::get_if<scale::BandMap>(&map.kind);
    return band ? std::pair(band->start, band->width) : std::pair(0.0f, length);
}

std::optional<CellRect> cell_in_points(const Spot& s, std::pair<float, float> x_span, std::pair<float, float> y_span,
                                       std::optional<float> x_max, std::optional<float> y_max) {
    if (!s.present()) return std::nullopt;
    const auto [x0, width] = x_span;
    const auto [y0, height] = y_span;
    CellRect p{x0 + s.rect.x * width, y0 + s.rect.y * height, s.rect.w * width, s.rect.h * height};
    if (x_max && p.w > *x_max) {
        p.x += (p.w - *x_max) * 0.5f;
        p.w = *x_max;
    }
    if (y_max && p.h > *y_max) {
        p.y += (p.h - *y_max) * 0.5f;
        p.h = *y_max;
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.w) || !std::isfinite(p.h)) return std::nullopt;
    return p;
}

// The dimming opacity of row `row`: 1 at the hovered row, 1 − `dim` one row away and beyond,
// scaled by the plot's hover level.
AnimatedNode cell_row_alpha(const PlotContext& ctx, const AnimatedValue& hovered, uint32_t row, float dim) {
    const float input[] = {static_cast<float>(row) - 1.0f, static_cast<float>(row), static_cast<float>(row) + 1.0f};
    const float output[] = {dim, 0.0f, dim};
    return hovered.interpolate(input, output)
        .math(MathOp::Multiply, ctx.hover_opacity.node())
        .math(MathOp::Multiply, -1.0f)
        .math(MathOp::Add, 1.0f);
}

// The animated numbers of one drawing of the cells: a number running from `a` to `b` over one
// progress is made once and shared by every cell that needs it, so a grid whose columns and rows
// move together costs a node per column and row, not per cell.
class CellNumbers {
public:
    // The number from `a` (progress 0) to `b` (progress 1) over `progress`, `key` naming it.
    pie::Var between(const AnimatedNode& progress, std::pair<float, float> key, float a, float b) {
        if (a == b) return pie::Var(b);
        const auto found = m_made.find(std::tuple{key.first, key.second, a, b});
        if (found != m_made.end()) return found->second;
        const pie::Var v = pie::Var::of(progress.math(MathOp::Multiply, b - a).math(MathOp::Add, a), b);
        m_made.emplace(std::tuple{key.first, key.second, a, b}, v);
        return v;
    }
    // The staggered enter progress of a row, one per stagger window.
    const AnimatedNode& appear(const PlotContext& ctx, uint32_t row, uint32_t count, float spread) {
        const appear::StaggerWindow win = appear::stagger_window(row, count, spread);
        const auto found = m_windows.find(std::pair{win.start, win.end});
        if (found != m_windows.end()) return found->second;
        return m_windows.emplace(std::pair{win.start, win.end}, ctx.appear.staggered(row, count, spread)).first->second;
    }

private:
    std::map<std::tuple<float, float, float, float>, pie::Var> m_made;
    std::map<std::pair<float, float>, AnimatedNode> m_windows;
};

// The pose change's own progress is keyed apart from every stagger window (which lie in 0..1).
constexpr std::pair<float, float> CELL_POSE_KEY{-1.0f, -1.0f};

// The most distinct values (and fills) a change shades once and remembers; past it they are
// shaded each time.
constexpr size_t CELL_SHADES = 4096;

struct CellPaint {
    PlotContext ctx;
    pie::Update<CellPose> update;
    Prop<bar::BarCornerRadii> radii;
    Prop<Percentage> stagger;
    Prop<std::optional<Percentage>> inactive;
    AnimatedValue hovered;
    // Whether this mark has said that its drawing ran out of animated values: once a mark.
    std::shared_ptr<bool> said_slots;
};

// The packed colour of each distinct fill of one drawing, converted once: a small table of the
// fills seen last answers a heat map's few colours without a lookup in the map behind it.
class CellColors {
public:
    kiv_core::style::Color of(const scale::Hsla& fill) {
        const Key key{std::bit_cast<uint32_t>(fill.h), std::bit_cast<uint32_t>(fill.s), std::bit_cast<uint32_t>(fill.l),
                      std::bit_cast<uint32_t>(fill.a)};
        const size_t hash = KeyHash{}(key);
        Recent& recent = m_recent[hash % m_recent.size()];
        if (recent.used && recent.key == key) return recent.color;
        kiv_core::style::Color color;
        if (const auto found = m_made.find(key); found != m_made.end()) {
            color = found->second;
        } else {
            color = kiv_core::style::Color::from(fill);
            if (m_made.size() < CELL_SHADES) m_made.emplace(key, color);
        }
        recent = Recent{key, color, true};
        return color;
    }

private:
    using Key = std::array<uint32_t, 4>;
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            uint64_t h = 0xcbf29ce484222325ull;
            for (uint32_t v : k) h = (h ^ v) * 0x100000001b3ull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    struct Recent {
        Key key{};
        kiv_core::style::Color color;
        bool used = false;
    };
    std::array<Recent, 256> m_recent{};
    std::unordered_map<Key, kiv_core::style::Color, KeyHash> m_made;
};

// The cells record in place: a heat map's loop records hundreds of thousands of operations, and
// handing the painter on by value for each would move its lists as often.
void cell_op(host::Painter& p, kiv_core::canvas::CanvasOp o) { p.drawing.ops.push_back(std::move(o)); }

void cell_set_fill(host::Painter& p, const std::optional<scale::Hsla>& fill,
                   std::optional<std::optional<scale::Hsla>>& last, CellColors& colors) {
    if (last && *last == fill) return;
    last = fill;
    if (fill)
        p.drawing.ops.emplace_back(std::in_place_type<op::FillStyle>, kiv_core::canvas::Paint::color(colors.of(*fill)));
    else
        p = std::move(p).fill_style_from_view(host::ViewColor::current_color());
}

// A settled drawing (nothing moving, entering or dimmed): each cell filled and then stroked in row
// order, a fill style only where the colour changes, recorded straight into the drawing.
void cell_paint_settled(host::Painter& p, std::span<const Spot> spots, std::pair<float, float> x_span,
                        std::pair<float, float> y_span, std::optional<float> x_max, std::optional<float> y_max, const bar::BarCornerRadii& radii) {
    const bool square = radii.none();
    const std::array<Num, 4> corners{Num::of(radii.top_left), Num::of(radii.top_right),
                                     Num::of(radii.bottom_right), Num::of(radii.bottom_left)};
    CellColors colors;
    std::optional<std::optional<scale::Hsla>> last_fill;
    p.drawing.ops.reserve(p.drawing.ops.size() + (square ? 3 : 5) * spots.size());
    for (const Spot& spot : spots) {
        const std::optional<CellRect> r = cell_in_points(spot, x_span, y_span, x_max, y_max);
        if (!r) continue;
        const Num x = Num::of(r->x), y = Num::of(r->y), w = Num::of(r->w), h = Num::of(r->h);
        if (square) {
            cell_set_fill(p, spot.fill, last_fill, colors);
            p.drawing.ops.emplace_back(std::in_place_type<op::FillRect>, x, y, w, h);
            p.drawing.ops.emplace_back(std::in_place_type<op::StrokeRect>, x, y, w, h);
            continue;
        }
        p.drawing.ops.emplace_back(std::in_place_type<op::BeginPath>);
        p.drawing.ops.emplace_back(std::in_place_type<op::Path>, path::RoundRect{x, y, w, h, corners});
        cell_set_fill(p, spot.fill, last_fill, colors);
        p.drawing.ops.emplace_back(std::in_place_type<op::Fill>, std::nullopt, kiv_core::canvas::FillRule::NonZero);
        p.drawing.ops.emplace_back(std::in_place_type<op::Stroke>, std::nullopt);
    }
}

host::Painter cell_paint(host::Painter p, const CellPaint& in) {
    const PlotContext& c = in.ctx;
    const pie::Shown<CellPose> shown = in.update.shown();
    const PlotSize box = c.size.get();
    if (!(box.width > 0) || !(box.height > 0)) return p;
    const scale::AxisMap xm = c.x_map.get(), ym = c.y_map.get();
    const std::optional<float> x_max = cell_band_max(xm), y_max = cell_band_max(ym);
    const std::pair<float, float> x_span = cell_span(xm, box.width), y_span = cell_span(ym, box.height);
    const Shared<Spot>& to = shown.target.spots;
    const Shared<Spot> from = shown.transition ? shown.transition->from.spots : nullptr;
    const size_t to_len = to ? to->size() : 0, from_len = from ? from->size() : 0;
    const size_t n = std::min<size_t>(std::max(to_len, from_len), UINT32_MAX);
    if (n == 0) return p;
    const bar::BarCornerRadii radii = in.radii.get();
    const bool appearing = c.appearing.get();
    const float spread = cell_spread(in.stagger.get());
    bool& said = *in.said_slots;
    const float dim = cell_dim(in.inactive.get(), c.interactive.get());
    // The row count staggers the enter animation only: read at other times, new rows would draw the
    // cells once more before their poses arrive, with the poses they had.
    const uint32_t count =
        appearing ? static_cast<uint32_t>(std::min<size_t>(c.data.get().len, UINT32_MAX)) : 0;
    p = std::move(p).stroke_style_from_view(host::ViewColor::none()).line_width_from_view().line_dash_from_view();
    CellNumbers numbers;
    CellColors colors;
    std::optional<std::optional<scale::Hsla>> last_fill;
    const std::optional<AnimatedNode> progress =
        shown.transition ? std::optional<AnimatedNode>(shown.transition->progress) : std::nullopt;
    if (!progress && !appearing && !(dim > 0)) {
        if (to) cell_paint_settled(p, *to, x_span, y_span, x_max, y_max, radii);
        return p;
    }
    // A fill and a stroke a cell, a fill colour where it changes (a rounded cell adds its path), and
    // its alpha while the map is dimmed.
    p.drawing.ops.reserve(p.drawing.ops.size() + ((radii.none() ? 3 : 5) + (dim > 0 ? 1 : 0)) * n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t row = static_cast<uint32_t>(i);
        const Spot* a_spot = i < from_len ? &(*from)[i] : nullptr;
        const Spot* b_spot = i < to_len ? &(*to)[i] : nullptr;
        const std::optional<CellRect> a = a_spot ? cell_in_points(*a_spot, x_span, y_span, x_max, y_max)
                                                 : std::nullopt;
        const std::optional<CellRect> b = b_spot ? cell_in_points(*b_spot, x_span, y_span, x_max, y_max)
                                                 : std::nullopt;
        if (!a && !b) continue;
        pie::Var x, y, w, h;
        if (!progress) {
            if (!b) continue;
            x = b->x, y = b->y, w = b->w, h = b->h;
        } else if (a && b) {
            x = numbers.between(*progress, CELL_POSE_KEY, a->x, b->x);
            y = numbers.between(*progress, CELL_POSE_KEY, a->y, b->y);
            w = numbers.between(*progress, CELL_POSE_KEY, a->w, b->w);
            h = numbers.between(*progress, CELL_POSE_KEY, a->h, b->h);
        } else if (b) {  // grows out of its centre
            x = numbers.between(*progress, CELL_POSE_KEY, b->x + b->w / 2, b->x);
            y = numbers.between(*progress, CELL_POSE_KEY, b->y + b->h / 2, b->y);
            w = numbers.between(*progress, CELL_POSE_KEY, 0.0f, b->w);
            h = numbers.between(*progress, CELL_POSE_KEY, 0.0f, b->h);
        } else {  // shrinks into its centre
            x = numbers.between(*progress, CELL_POSE_KEY, a->x, a->x + a->w / 2);
            y = numbers.between(*progress, CELL_POSE_KEY, a->y, a->y + a->h / 2);
            w = numbers.between(*progress, CELL_POSE_KEY, a->w, 0.0f);
            h = numbers.between(*progress, CELL_POSE_KEY, a->h, 0.0f);
        }
        if (appearing) {
            const AnimatedNode& q = numbers.appear(c, row, count, spread);
            const appear::StaggerWindow win = appear::stagger_window(row, count, spread);
            const std::pair<float, float> key{win.start, win.end};
            if (!x.animated() && !y.animated() && !w.animated() && !h.animated()) {
                x = numbers.between(q, key, x.value() + w.value() / 2, x.value());
                y = numbers.between(q, key, y.value() + h.value() / 2, y.value());
                w = numbers.between(q, key, 0.0f, w.value());
                h = numbers.between(q, key, 0.0f, h.value());
            } else {
                const pie::Var grown = pie::Var::of(q, 1.0f);
                const pie::Var rest = pie::Var::of(q.math(MathOp::Multiply, -0.5f).math(MathOp::Add, 0.5f), 0.0f);
                x = x + w * rest;
                y = y + h * rest;
                w = w * grown;
                h = h * grown;
            }
        }
        std::optional<pie::Var> alpha;
        if (dim > 0) {
            alpha = pie::Var::of(cell_row_alpha(c, in.hovered, row, dim), 1.0f);
            cell_op(p, op::GlobalAlpha{pie::num(p, *alpha, said)});
        }
        const Num nx = pie::num(p, x, said), ny = pie::num(p, y, said), nw = pie::num(p, w, said),
                  nh = pie::num(p, h, said);
        // A square cell fills and strokes its rectangle without a path; a rounded one makes its path.
        const bool square = radii.none();
        kiv_core::canvas::CanvasOp fill = op::FillRect{nx, ny, nw, nh};
        kiv_core::canvas::CanvasOp edge = op::StrokeRect{nx, ny, nw, nh};
        if (!square) {
            cell_op(p, op::BeginPath{});
            cell_op(p, op::Path{path::RoundRect{nx, ny, nw, nh,
                                                {Num::of(radii.top_left), Num::of(radii.top_right),
                                                 Num::of(radii.bottom_right), Num::of(radii.bottom_left)}}});
            fill = op::Fill{std::nullopt, kiv_core::canvas::FillRule::NonZero};
            edge = op::Stroke{std::nullopt};
        }
        const std::optional<scale::Hsla> fa = a_spot ? a_spot->fill : std::nullopt;
        const std::optional<scale::Hsla> fb = b_spot ? b_spot->fill : std::nullopt;
        if (progress && a && b && !(fa == fb)) {
            // The cross-fade: the old fill, the new one over it as the change runs.
            cell_set_fill(p, fa, last_fill, colors);
            cell_op(p, fill);
            const pie::Var over = alpha ? *alpha * pie::Var::of(*progress, 1.0f) : pie::Var::of(*progress, 1.0f);
            cell_op(p, op::GlobalAlpha{pie::num(p, over, said)});
            cell_set_fill(p, fb, last_fill, colors);
            cell_op(p, fill);
            cell_op(p, op::GlobalAlpha{alpha ? pie::num(p, *alpha, said) : Num::of(1.0f)});
        } else {
            cell_set_fill(p, b ? fb : fa, last_fill, colors);
            cell_op(p, fill);
        }
        cell_op(p, std::move(edge));
    }
    return p;
}

// The first placed cell of a row.
const PlacedCell* cell_of(const Shared<PlacedCell>& cells, uint32_t row) {
    if (!cells) return nullptr;
    for (const PlacedCell& c : *cells)
        if (c.row == row) return &c;
    return nullptr;
}

// One label: a zero-size box at its cell's centre holding the row's text, shown while the text
// fits the cell, fading in with the cell and dimming with it.
ElNode cell_label(const PlotContext& ctx, uint32_t row, Memo<Shared<PlacedCell>> placed,
                  reactive::Signal<Shared<SharedString>> texts, Memo<Shared<Spot>> targets, const CellProps& props,
                  const AnimatedValue& hovered) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(ctx.data.get_untracked().len, UINT32_MAX));
    AnimatedNode opacity = ctx.appear.staggered(row, count, cell_spread(props.stagger.get_untracked()));
    const float dim = cell_dim(props.inactive_opacity.get_untracked(), ctx.interactive.get_untracked());
    if (dim > 0) opacity = opacity.math(MathOp::Multiply, cell_row_alpha(ctx, hovered, row, dim));
    const auto measured = Signal<PlotSize>::new_(PlotSize{});
    const Memo<bool> fits = reactive::computed([placed, measured, row] {
        const PlacedCell* at = cell_of(placed.get(), row);
        const PlotSize text = measured.get();
        return at && text.width > 0 && at->rect.h >= text.height && at->rect.w >= text.width;
    });
    const auto shown = kiv_core::element::ambient::animated_value(0.0f);
    reactive::create_effect([fits, shown] { shown.set(fits.get() ? 1.0f : 0.0f); });
    opacity = opacity.math(MathOp::Multiply, shown.node());
    auto place = [placed, row](StyleRefinement& r) {
        setters::keyword(r, StyleKey::Position, "absolute");
        setters::length(r, StyleKey::Width, Length(kiv_core::geometry::Points(0)));
        setters::length(r, StyleKey::Height, Length(kiv_core::geometry::Points(0)));
        setters::keyword(r, StyleKey::FlexDirection, "row");
        setters::keyword(r, StyleKey::AlignItems, "center");
        setters::keyword(r, StyleKey::JustifyContent, "center");
        const PlacedCell* at = cell_of(placed.get(), row);
        if (!at) {
            setters::keyword(r, StyleKey::Display, "none");
            return;
        }
        setters::length(r, StyleKey::Left, Length(kiv_core::geometry::Points(at->rect.x + at->rect.w / 2)));
        setters::length(r, StyleKey::Top, Length(kiv_core::geometry::Points(at->rect.y + at->rect.h / 2)));
    };
    const auto label_style = props.label_style;
    return View()
        .style_with(place)
        .pointer_events(PointerEvents::None)
        .bind(StyleKey::Opacity, opacity)
        .child(kiv_core::element::builder::Text([texts, row]() -> SharedString {
                   const Shared<SharedString> t = texts.get();
                   return t && row < t->size() ? (*t)[row] : SharedString();
               })
                   .style_with([](StyleRefinement& r) {
                       setters::number(r, StyleKey::FlexGrow, 0.0f);
                       setters::number(r, StyleKey::FlexShrink, 0.0f);
                   })
                   .app_class(props.label_class)
                   .inline_style([label_style] { return label_style.get().style; })
                   .project_data("dark",
                                 [targets, row] {
                                     const Shared<Spot> spots = targets.get();
                                     if (!spots || row >= spots->size()) return false;
                                     const std::optional<scale::Hsla>& fill = (*spots)[row].fill;
                                     return fill.has_value() && is_dark(*fill);
                                 })
                   .on_layout([measured](const kiv_core::element::events::Rect& bounds) {
                       const PlotSize size{bounds.size.width.value, bounds.size.height.value};
                       if (measured.get_untracked() != size) measured.set(size);
                   }))
        .into_element();
}

// The overlay over the hovered cell: it jumps (or springs, between cells) to the highlighted
// cell, takes its size and fades with the plot's hover level.
ElNode hover_cell_view(const PlotContext& ctx, Memo<Shared<PlacedCell>> placed,
                       Prop<std::optional<SharedString>> cell_class, Prop<Style> cell_style) {
    const auto size = Signal<PlotSize>::new_(PlotSize{});
    const auto visible = kiv_core::element::ambient::animated_value(0.0f);
    const auto hx = kiv_core::element::ambient::animated_value(0.0f);
    const auto hy = kiv_core::element::ambient::animated_value(0.0f);
    const auto last = reactive::stored<std::optional<uint32_t>>(std::nullopt);
    const auto highlight = ctx.highlight;
    const auto motion = ctx.motion;
    const auto hover_motion = ctx.hover_motion;
    reactive::create_effect([highlight, placed, size, visible, hx, hy, last, motion, hover_motion] {
        const std::optional<uint32_t> row = highlight.get();
        if (!row) {
            last.replace(std::nullopt);
            return;
        }
        const PlacedCell* at = cell_of(placed.get(), *row);
        if (!at) {
            visible.set(0.0f);
            last.replace(std::nullopt);
            return;
        }
        visible.set(1.0f);
        const std::optional<uint32_t> previous = last.replace(*row);
        const std::optional<PlotMotion> m = motion.get_untracked();
        const bool reduced = reactive::untracked([] { return kiv_core::element::ambient::reduce_motion(); });
        // Between two cells it springs, as the plot's own cross does; the first cell shown, and
        // every move the plot's cross takes at once (under reduced motion, without a pointer
        // spring), is taken at once.
        if (previous && *previous != *row && hover_motion.get() && !reduced && m && m->pointer) {
            (void)hx.spring(*m->pointer, at->rect.x);
            (void)hy.spring(*m->pointer, at->rect.y);
        } else {
            hx.set(at->rect.x);
            hy.set(at->rect.y);
        }
        const PlotSize wanted{at->rect.w, at->rect.h};
        if (size.get_untracked() != wanted) size.set(wanted);
    });
    namespace part = kiv_core::element::style::transform_part;
    const AnimatedNode opacity = visible.node().math(MathOp::Multiply, ctx.hover_opacity.node());
    return View()
        .style_with([size](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::length(r, StyleKey::Left, Length(kiv_core::geometry::Points(0)));
            setters::length(r, StyleKey::Top, Length(kiv_core::geometry::Points(0)));
            setters::keyword(r, StyleKey::FlexDirection, "column");
            const PlotSize s = size.get();
            setters::length(r, StyleKey::Width, Length(kiv_core::geometry::Points(s.width)));
            setters::length(r, StyleKey::Height, Length(kiv_core::geometry::Points(s.height)));
        })
        .pointer_events(PointerEvents::None)
        .bind_transform(part::TRANSLATE_X, hx.node())
        .bind_transform(part::TRANSLATE_Y, hy.node())
        .bind(StyleKey::Opacity, opacity)
        .child(View()
                   .style_with([](StyleRefinement& r) {
                       setters::number(r, StyleKey::FlexGrow, 1.0f);
                       setters::number(r, StyleKey::FlexShrink, 1.0f);
                       setters::length(r, StyleKey::FlexBasis, Length(kiv_core::geometry::Points(0)));
                   })
                   .app_class(cell_class)
                   .inline_style(cell_style))
        .into_element();
}

// A memo of a shared array that keeps its previous array while the values are the same, so an
// unchanged result wakes nobody.
template <class T, class F>
Memo<Shared<T>> cell_memo(F f) {
    auto last = std::make_shared<Shared<T>>();
    return reactive::computed([f = std::move(f), last]() -> Shared<T> {
        Shared<T> fresh = f();
        if (same_values(*last, fresh)) return *last;
        *last = fresh;
        return fresh;
    });
}

}  // namespace

KIV_PROPS_DEFINE(CellProps, KIV_PLOT_CELL_PROPS)

ElNode Cell::view(Props& props, uint32_t node) {
    const std::optional<PlotContext> context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Cell");
        return View().style_with(cell_full).pointer_events(PointerEvents::None).into_element();
    }
    const PlotContext ctx = *context;
    const Prop<Rows> rows_prop = ctx.data;
    auto rows = [rows_prop] { return rows_prop.get(); };
    const auto x_prop = props.x, y_prop = props.y, color_prop = props.color;
    const auto value_prop = props.value;
    const auto xs = series::texts(rows, [x_prop] { return x_prop.get(); });
    const auto ys = series::texts(rows, [y_prop] { return y_prop.get(); });
    const auto values = series::values(rows, [value_prop] { return value_prop.get(); });
    const auto category_fills = series::colors(ctx, series::texts(rows, [color_prop] { return color_prop.get(); }));
    (void)ctx.add_cell(CellEntry{0, xs, ys, values});

    const auto color_scale = ctx.color_scale;
    const Memo<bool> continuous = reactive::computed([color_scale] {
        const std::optional<scale::ColorScale> s = color_scale.get();
        return s.has_value() && !std::holds_alternative<scale::OrdinalScale>(s->kind);
    });
    const auto cell_extent = ctx.cell_extent;
    const Memo<Shared<std::optional<scale::Hsla>>> value_fills =
        cell_memo<std::optional<scale::Hsla>>([values, color_scale, cell_extent]() -> Shared<std::optional<scale::Hsla>> {
            const Shared<double> vs = values.get();
            if (!vs) return nullptr;
            const std::optional<scale::ColorScale> s = color_scale.get();
            if (!s || std::holds_alternative<scale::OrdinalScale>(s->kind)) return nullptr;
            const std::optional<scale::Domain> domain = scale::shade_domain(s, cell_extent.get());
            std::vector<std::optional<scale::Hsla>> out(vs->size());
            if (domain) {
                // Heat maps repeat their values: each distinct value (by its bits) is shaded once,
                // the table growing no larger than `CELL_SHADES`.
                std::unordered_map<uint64_t, std::optional<scale::Hsla>> shades;
                for (size_t i = 0; i < vs->size(); ++i) {
                    const double v = (*vs)[i];
                    const uint64_t bits = std::bit_cast<uint64_t>(v);
                    if (const auto found = shades.find(bits); found != shades.end()) {
                        out[i] = found->second;
                        continue;
                    }
                    out[i] = s->shade(*domain, v);
                    if (shades.size() < CELL_SHADES) shades.emplace(bits, out[i]);
                }
            }
            return share(std::move(out));
        });

    const auto x_map = ctx.x_map, y_map = ctx.y_map;
    const auto x_categories = ctx.x_categories, y_categories = ctx.y_categories;
    // Each row's band on each axis, looked up again only when that axis's texts or categories
    // change: a change of values alone finds every row where it was.
    const auto index_of = [](Signal<Shared<SharedString>> texts, Memo<Shared<SharedString>> categories) {
        return reactive::computed([texts, categories]() -> Shared<std::optional<uint32_t>> {
            std::optional<std::vector<std::optional<uint32_t>>> found = indices(texts.get(), categories.get());
            return found ? share(std::move(*found)) : nullptr;
        });
    };
    const Memo<Shared<std::optional<uint32_t>>> x_index = index_of(xs, x_categories);
    const Memo<Shared<std::optional<uint32_t>>> y_index = index_of(ys, y_categories);
    const auto update = pie::Update<CellPose>::make(
        ctx, [x_map, y_map, x_index, y_index, values, category_fills, value_fills, continuous] {
            const scale::AxisMap xm = x_map.get(), ym = y_map.get();
            const auto* xb = std::get_if<scale::BandMap>(&xm.kind);
            const auto* yb = std::get_if<scale::BandMap>(&ym.kind);
            if (!xb || !yb) return CellPose{share(std::vector<Spot>{})};
            const Shared<std::optional<uint32_t>> xi = x_index.get(), yi = y_index.get();
            const bool smooth = continuous.get();
            if (!xi || !yi || (smooth && !values.get())) return CellPose{share(std::vector<Spot>{})};
            return CellPose{spots_of(*xb, *yb, *xi, *yi, category_fills.get(), value_fills.get(), smooth)};
        });
    const auto poses = update.poses;
    const Memo<Shared<Spot>> targets = cell_memo<Spot>([poses] { return poses.get().target.spots; });
    const auto size = ctx.size;
    const Memo<Shared<PlacedCell>> placement = cell_memo<PlacedCell>([size, targets, x_map, y_map] {
        const PlotSize box = size.get();
        const Shared<Spot> spots = targets.get();
        const auto [x0, width] = cell_span(x_map.get(), box.width);
        const auto [y0, height] = cell_span(y_map.get(), box.height);
        return placed(spots ? std::span<const Spot>(*spots) : std::span<const Spot>(), width, height,
                      cell_band_max(x_map.get()), cell_band_max(y_map.get()), x0, y0);
    });
    ctx.add_hit_with(
        [placement, x_map, y_map](Point at) -> std::optional<uint32_t> {
            const Shared<PlacedCell> cells = placement.get_untracked();
            if (!cells) return std::nullopt;
            return cell_at(*cells, at, hit_radius(x_map.get_untracked(), y_map.get_untracked()));
        },
        [placement](uint32_t row) -> std::optional<Point> {
            const PlacedCell* at = cell_of(placement.get_untracked(), row);
            if (!at) return std::nullopt;
            return Point{at->rect.x + at->rect.w / 2, at->rect.y + at->rect.h / 2};
        },
        [placement](std::optional<uint32_t> current, keys::Step step) -> std::optional<uint32_t> {
            const Shared<PlacedCell> cells = placement.get_untracked();
            return grid_step(cells ? std::span<const PlacedCell>(*cells) : std::span<const PlacedCell>(), current,
                             step);
        });

    // Where the dimming centres: the last highlighted row, starting out of every row's reach.
    const auto hovered = kiv_core::element::ambient::animated_value(-2.0f);
    const auto highlight = ctx.highlight;
    reactive::create_effect([highlight, hovered] {
        if (const std::optional<uint32_t> row = highlight.get()) hovered.set(static_cast<float>(*row));
    });

    const CellPaint in{ctx, update, props.corner_radii, props.stagger, props.inactive_opacity, hovered,
                       std::make_shared<bool>(false)};
    auto canvas = mark_canvas_with(ctx, {}, [in](host::Painter p) { return cell_paint(std::move(p), in); },
                                   [] { return host::Painter{}; });

    const auto label = props.label;
    const CellProps held = props;
    auto labels = kiv_core::element::flow::when([label] { return label.get().has_value(); }, [ctx, rows, label, placement,
                                                                                              targets, held, hovered] {
        const auto texts = series::texts(rows, [label] { return label.get(); });
        auto keys = [placement, warned = std::make_shared<bool>(false)] {
            std::vector<uint32_t> out;
            const Shared<PlacedCell> cells = placement.get();
            if (!cells) return out;
            const size_t n = std::min(cells->size(), MAX_LABELS);
            if (n < cells->size() && !*warned) {
                *warned = true;
                kiv_core::log::warn("kiv_base::plot::cell", "a cell mark labels its first {} cells only", MAX_LABELS);
            }
            out.reserve(n);
            for (size_t i = 0; i < n; ++i) out.push_back((*cells)[i].row);
            return out;
        };
        return View()
            .style_with(cell_full)
            .pointer_events(PointerEvents::None)
            .child(kiv_core::element::flow::each(
                keys, [](const uint32_t& row) { return row; },
                [ctx, placement, texts, targets, held, hovered](reactive::ReadSignal<uint32_t> item,
                                                                reactive::ReadSignal<size_t>) -> ElNode {
                    return cell_label(ctx, item.get_untracked(), placement, texts, targets, held, hovered);
                }))
            .into_element();
    });

    const auto interactive = ctx.interactive;
    const auto cell_class = props.hover_cell_class;
    const auto cell_style = props.hover_cell_style;
    auto hover = kiv_core::element::flow::when(
        [interactive, cell_class, cell_style] {
            return interactive.get() && (cell_class.get().has_value() || !(cell_style.get() == Style{}));
        },
        [ctx, placement, cell_class, cell_style] { return hover_cell_view(ctx, placement, cell_class, cell_style); });

    return layer(View()
                     .style_with(cell_full)
                     .pointer_events(PointerEvents::None)
                     .child(std::move(canvas))
                     .child(std::move(labels))
                     .child(std::move(hover))
                     .into_element());
}

}  // namespace kiv_base::plot::cell
