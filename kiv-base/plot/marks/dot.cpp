#include "kiv-base/plot/marks/dot.h"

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
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <utility>

namespace kiv_base::plot::dot {

namespace {

namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

constexpr float DOT_NAN = std::numeric_limits<float>::quiet_NaN();
// How far beyond its radius a dot's stroke is taken to reach, finding the dots drawn after the lit
// one that may cover it (the drawing does not know the width of the strokes, which the canvas's
// style gives): strokes up to 8 points wide.
constexpr float DOT_STROKE_ROOM = 4.0f;
// The most dots drawn again over the lit one; under more the whole drawing is recorded again with
// it whole among them.
constexpr size_t DOT_ABOVE_MAX = 256;

bool dot_same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool dot_same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double dot_root(double a) { return std::copysign(std::sqrt(std::abs(a)), a); }

void dot_full(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                     kiv_core::geometry::Points(0));
}

}  // namespace

KIV_PROPS_DEFINE(DotProps, KIV_PLOT_DOT_PROPS)

kiv_core::element::value::Decoded<DotRadius> DotRadius::from_js(kiv_core::element::JsIn v) {
    using kiv_core::element::JsKind;
    switch (v.kind()) {
        case JsKind::Number:
            return DotRadius{static_cast<float>(*v.as_number())};
        case JsKind::String:
        case JsKind::Function: {
            auto accessor = RowAccessor::from_js(v);
            if (!accessor) return tl::make_unexpected(std::move(accessor.error()));
            return DotRadius{std::move(*accessor)};
        }
        default:
            return tl::make_unexpected(v.expected("a number, a field name or a function of a row"));
    }
}

kiv_core::element::value::Decoded<RadiusScale> RadiusScale::from_js(kiv_core::element::JsIn v) {
    using kiv_core::element::JsKind;
    const auto refuse = [&v] { return tl::make_unexpected(v.expected(R"(`{ type: "sqrt", range }`)")); };
    if (v.kind() != JsKind::Object) return refuse();
    auto type = v.field("type");
    if (!type) return tl::make_unexpected(kiv_core::element::PropError(std::move(type.error())));
    const auto name = type->in().as_string();
    if (!name || *name != "sqrt") return refuse();
    const auto pair = [](kiv_core::element::JsIn in) -> std::optional<std::pair<double, double>> {
        const auto len = in.array_len();
        if (!len || !*len || **len != 2) return std::nullopt;
        auto a = in.index(0), b = in.index(1);
        if (!a || !b) return std::nullopt;
        const auto x = a->in().as_number(), y = b->in().as_number();
        if (!x || !y) return std::nullopt;
        return std::pair{*x, *y};
    };
    RadiusScale out;
    auto domain = v.field("domain");
    if (!domain) return tl::make_unexpected(kiv_core::element::PropError(std::move(domain.error())));
    if (!domain->in().is_nullish()) {
        const auto d = pair(domain->in());
        if (!d || !std::isfinite(d->first) || !std::isfinite(d->second))
            return tl::make_unexpected(
                kiv_core::element::PropError(domain->in().expected("two finite numbers, `[min, max]`")).at_field("domain"));
        out.domain = d;
    }
    auto range = v.field("range");
    if (!range) return tl::make_unexpected(kiv_core::element::PropError(std::move(range.error())));
    const auto r = pair(range->in());
    if (!r) return tl::make_unexpected(
        kiv_core::element::PropError(range->in().expected("two radii, `[min, max]`")).at_field("range"));
    if (!(r->first >= 0) || !(r->second >= 0) || !std::isfinite(r->first) || !std::isfinite(r->second))
        return tl::make_unexpected(kiv_core::element::PropError("`range`: two radii of 0 or more, `[min, max]`"));
    out.range = {static_cast<float>(r->first), static_cast<float>(r->second)};
    return out;
}

bool Spot::operator==(const Spot& o) const { return dot_same(x, o.x) && dot_same(y, o.y) && dot_same(r, o.r); }

bool DotPose::operator==(const DotPose& o) const { return same_values(spots, o.spots); }

DotPose lerp(const DotPose& from, const DotPose& to, float t) {
    const float u = std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f);
    const size_t a_len = from.spots ? from.spots->size() : 0;
    const size_t b_len = to.spots ? to.spots->size() : 0;
    constexpr double gone = std::numeric_limits<double>::quiet_NaN();
    const Spot empty{gone, gone, std::numeric_limits<float>::quiet_NaN()};
    const auto present = [](const Spot& s) { return std::isfinite(s.y) && std::isfinite(s.r); };
    std::vector<Spot> out(std::max(a_len, b_len), empty);
    for (size_t i = 0; i < out.size(); ++i) {
        const Spot a = i < a_len ? (*from.spots)[i] : empty;
        const Spot b = i < b_len ? (*to.spots)[i] : empty;
        if (present(a) && present(b))
            out[i] = Spot{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.r + (b.r - a.r) * u};
        else if (present(a))
            out[i] = Spot{a.x, a.y, a.r * (1.0f - u)};  // shrinks away in place
        else if (present(b))
            out[i] = Spot{b.x, b.y, b.r * u};  // grows in place
    }
    return DotPose{share(std::move(out))};
}

std::optional<std::pair<double, double>> radius_domain(const std::optional<RadiusScale>& scale,
                                                       const Shared<double>& radii) {
    if (!scale || !radii) return std::nullopt;
    if (scale->domain) return scale->domain;
    std::optional<double> top;
    for (double v : *radii)
        if (std::isfinite(v) && (!top || v > *top)) top = v;
    if (!top) return std::nullopt;
    return std::pair{0.0, *top};
}

std::optional<Shared<Spot>> spots_of(const Shared<double>& values, const Shared<double>& xs, const DotRadius& r,
                                     const Shared<double>& radii, const std::optional<RadiusScale>& scale) {
    if (!values) return std::nullopt;
    const std::optional<float> fixed = r.number();
    if (!fixed && !radii) return std::nullopt;
    const auto domain = fixed ? std::nullopt : radius_domain(scale, radii);
    std::vector<Spot> out;
    out.reserve(values->size());
    for (size_t i = 0; i < values->size(); ++i) {
        Spot s;
        s.x = xs && i < xs->size() ? (*xs)[i] : std::numeric_limits<double>::quiet_NaN();
        s.y = (*values)[i];
        if (fixed) {
            s.r = *fixed;
        } else {
            const double v = i < radii->size() ? (*radii)[i] : std::numeric_limits<double>::quiet_NaN();
            if (!scale || !domain) {
                s.r = std::isfinite(v) && v >= 0 && v <= std::numeric_limits<float>::max() ? static_cast<float>(v)
                                                                                         : DOT_NAN;
            } else if (!std::isfinite(v)) {
                s.r = DOT_NAN;
            } else {
                const double q = dot_root(domain->second) - dot_root(domain->first);
                const double t = q == 0 || !std::isfinite(q) ? 0.5
                                                            : std::clamp((dot_root(v) - dot_root(domain->first)) / q, 0.0, 1.0);
                const auto [r0, r1] = scale->range;
                s.r = std::max(static_cast<float>(r0 + t * (r1 - r0)), 0.0f);
            }
        }
        out.push_back(s);
    }
    return share(std::move(out));
}

namespace {

// Where spot `i` stands on the maps, or none when it is not drawn.
std::optional<Placed> dot_place(const Spot& s, size_t i, const scale::AxisMap& x_map, const scale::AxisMap& y_map,
                                const scale::AxisMap& value_map, bool horizontal, bool linear) {
    if (!std::isfinite(s.y) || !std::isfinite(s.r)) return std::nullopt;
    const double category = std::isfinite(s.x) && linear ? s.x : static_cast<double>(i);
    const std::optional<float> px = horizontal ? x_map.tick(s.y) : x_map.tick(category);
    const std::optional<float> py = horizontal ? y_map.tick(category) : value_map.tick(s.y);
    if (!px || !py || !std::isfinite(*px) || !std::isfinite(*py)) return std::nullopt;
    return Placed{i, *px, *py, s.r};
}

bool dot_horizontal(const scale::AxisMap& x_map, const scale::AxisMap& y_map) {
    return std::holds_alternative<scale::BandMap>(y_map.kind) && !std::holds_alternative<scale::BandMap>(x_map.kind);
}

// A float's place on the total order of floats: negative NaNs first, then -inf to -0, +0 to +inf,
// positive NaNs last, so that a sort by it stays a strict weak order whatever the values.
int32_t float_order(float f) {
    const int32_t bits = std::bit_cast<int32_t>(f);
    return bits < 0 ? ~bits ^ INT32_MIN : bits;
}

}  // namespace

std::optional<Placed> placed_row(std::span<const Spot> spots, uint64_t row, const scale::AxisMap& x_map,
                                 const scale::AxisMap& y_map, const scale::AxisMap& value_map) {
    if (row >= spots.size()) return std::nullopt;
    const bool horizontal = dot_horizontal(x_map, y_map);
    const bool linear = std::holds_alternative<scale::Linear>((horizontal ? y_map : x_map).kind);
    return dot_place(spots[row], static_cast<size_t>(row), x_map, y_map, value_map, horizontal, linear);
}

std::vector<Placed> placed(std::span<const Spot> spots, const scale::AxisMap& x_map, const scale::AxisMap& y_map,
                           const scale::AxisMap& value_map) {
    const bool horizontal = dot_horizontal(x_map, y_map);
    const bool linear = std::holds_alternative<scale::Linear>((horizontal ? y_map : x_map).kind);
    std::vector<Placed> out;
    out.reserve(spots.size());
    for (size_t i = 0; i < spots.size(); ++i)
        if (const auto at = dot_place(spots[i], i, x_map, y_map, value_map, horizontal, linear)) out.push_back(*at);
    // Largest first on the total order of floats.
    std::stable_sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return float_order(a.r) > float_order(b.r); });
    return out;
}

std::optional<uint32_t> pick(std::span<const Placed> dots, Point at, float hit) {
    std::optional<uint32_t> best;
    float nearest = 0.0f;
    for (size_t k = dots.size(); k-- > 0;) {
        const Placed& d = dots[k];
        const float dx = d.x - at.x, dy = d.y - at.y;
        // The distance is never below |dx| nor |dy|: a dot too far along either is out as the
        // test below would find, without the root.
        if (std::abs(dx) - d.r > hit || std::abs(dy) - d.r > hit) continue;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (!(distance - d.r <= hit)) continue;
        if (!best || distance < nearest) {
            best = static_cast<uint32_t>(std::min<uint64_t>(d.row, UINT32_MAX));
            nearest = distance;
        }
    }
    return best;
}

PickIndex PickIndex::of(std::span<const Placed> dots) {
    PickIndex index;
    index.by_x.resize(dots.size());
    for (size_t i = 0; i < dots.size(); ++i) {
        index.by_x[i] = static_cast<uint32_t>(i);
        index.reach = std::max(index.reach, dots[i].r);
    }
    // On the total order of floats, which a NaN among the positions cannot break.
    const auto before = [&dots](uint32_t a, uint32_t b) {
        const int32_t xa = float_order(dots[a].x), xb = float_order(dots[b].x);
        return xa < xb || (xa == xb && a < b);
    };
    // Dots of one size along a linear axis come in x order already.
    if (!std::is_sorted(index.by_x.begin(), index.by_x.end(), before)) std::sort(index.by_x.begin(), index.by_x.end(), before);
    return index;
}

std::optional<uint32_t> pick(std::span<const Placed> dots, const PickIndex& index, Point at, float hit) {
    if (index.by_x.size() != dots.size() || dots.size() > UINT32_MAX || !std::isfinite(at.x) || !std::isfinite(at.y) ||
        !std::isfinite(hit) || !std::isfinite(index.reach))
        return pick(dots, at, hit);
    // Every dot `pick` takes lies within hit + reach of `at` along x; the margin keeps those the
    // float arithmetic of its test lets in at the edge.
    const float half = (std::abs(hit) + std::abs(index.reach)) * 1.001f + 1.0f + std::abs(at.x) * 1e-5f;
    // On the index's order: a dot at NaN lies outside every span, as `pick` never takes it.
    const int32_t lo = float_order(at.x - half), hi = float_order(at.x + half);
    auto k = std::lower_bound(index.by_x.begin(), index.by_x.end(), lo,
                              [&dots](uint32_t i, int32_t x) { return float_order(dots[i].x) < x; });
    // As `pick` chooses: the nearest, of those as near the one latest in the list.
    std::optional<uint32_t> best;
    size_t best_at = 0;
    float nearest = 0.0f;
    for (; k != index.by_x.end() && float_order(dots[*k].x) <= hi; ++k) {
        const Placed& d = dots[*k];
        const float dx = d.x - at.x, dy = d.y - at.y;
        if (std::abs(dx) - d.r > hit || std::abs(dy) - d.r > hit) continue;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (!(distance - d.r <= hit)) continue;
        if (!best || distance < nearest || (distance == nearest && *k > best_at)) {
            best = static_cast<uint32_t>(std::min<uint64_t>(d.row, UINT32_MAX));
            best_at = *k;
            nearest = distance;
        }
    }
    return best;
}

std::optional<Point> locate(std::span<const Placed> dots, uint32_t row) {
    for (const Placed& d : dots)
        if (d.row == row) return Point{d.x, d.y};
    return std::nullopt;
}

ElNode Dot::view(Props& props, uint32_t node) {
    const std::optional<PlotContext> context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Dot");
        return View().style_with(dot_full).pointer_events(PointerEvents::None).into_element();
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
    const auto r = props.r;
    const auto radii = series::values(rows, [r]() -> std::optional<RowAccessor> {
        const DotRadius d = r.get();
        if (const RowAccessor* a = d.accessor()) return *a;
        return std::nullopt;
    });
    const auto scale = props.scale;
    const auto x_map = ctx.x_map;
    const auto y_map = ctx.y_map;
    const Memo<Axis> axis = reactive::computed([x_map, y_map, scale] {
        const bool horizontal = !std::holds_alternative<scale::BandMap>(x_map.get().kind) &&
                                std::holds_alternative<scale::BandMap>(y_map.get().kind);
        return horizontal ? Axis::X : axis_of(scale.get());
    });
    const Memo<std::optional<scale::Domain>> extent = reactive::computed([values]() -> std::optional<scale::Domain> {
        const Shared<double> vs = values.get();
        return vs ? scale::extent(*vs) : std::nullopt;
    });
    ctx.add(series::Mark{0, extent, axis, reactive::computed([] { return share(std::vector<Point>{}); })});
    const auto r_scale = props.r_scale;
    const auto x_values = ctx.x_values;
    const auto update = pie::Update<DotPose>::make(ctx, [values, x_values, r, radii, r_scale] {
        const auto spots = spots_of(values.get(), x_values.get(), r.get(), radii.get(), r_scale.get());
        return DotPose{spots ? *spots : share(std::vector<Spot>{})};
    });
    const PlotContext c = ctx;
    const auto poses = update.poses;
    const auto place = [c, scale](const DotPose& pose) {
        const ValueScale on = scale.get();
        return placed(pose.spots ? std::span<const Spot>(*pose.spots) : std::span<const Spot>(), c.x_map.get(),
                      c.y_map.get(), on == ValueScale::Y2 ? c.y2_map.get() : c.y_map.get());
    };
    const Memo<Shared<Placed>> dots = reactive::computed([c, poses, place]() -> Shared<Placed> {
        const PlotSize box = c.size.get();
        if (!(box.width > 0) || !(box.height > 0)) return share(std::vector<Placed>{});
        return share(place(poses.get().target));
    });
    const auto hit_radius = props.hit_radius;
    // The placed list's index, made at the first pick after the list changes.
    struct Picking {
        Shared<Placed> list;
        PickIndex index;
    };
    const auto picking = std::make_shared<Picking>();
    ctx.add_hit_with(
        [dots, hit_radius, picking](Point at) -> std::optional<uint32_t> {
            const Shared<Placed> list = dots.get_untracked();
            if (!list) return std::nullopt;
            if (picking->list != list) {
                picking->index = PickIndex::of(*list);
                picking->list = list;
            }
            return pick(*list, picking->index, at, hit_radius.get_untracked().value);
        },
        [dots](uint32_t row) -> std::optional<Point> {
            const Shared<Placed> list = dots.get_untracked();
            return list ? locate(*list, row) : std::nullopt;
        });
    const auto highlight = ctx.highlight;
    // The row the highlight last stood on, kept when it goes: while the other dots fade back its
    // dot stays whole.
    const auto lit = Signal<std::optional<uint32_t>>::new_(std::nullopt);
    reactive::create_effect([highlight, lit] {
        const std::optional<uint32_t> row = highlight.get();
        if (row && lit.get_untracked() != row) lit.set(row);
    });
    const auto color = props.color;
    const auto colors = series::colors(ctx, series::texts(rows, [color] { return color.get(); }));
    const auto stagger = props.stagger;
    const auto inactive = props.inactive_opacity;
    // How far the dots away from the highlighted row fade at full hover activity; 0 without dimming.
    const auto dimming = [c, inactive] {
        const std::optional<Percentage> dim = inactive.get();
        const float d = dim ? 1.0f - std::clamp(std::isnan(dim->value) ? 1.0f : dim->value, 0.0f, 1.0f) : 0.0f;
        return d > 0 && c.interactive.get() ? d : 0.0f;
    };
    // Said once a mark, however often it repaints.
    const auto warned = std::make_shared<bool>(false);
    // The lit dot at `at` of the placed list and the dots drawn after it that may reach over it,
    // where they start from in a running change; none past `DOT_ABOVE_MAX` of them.
    struct LitPlan {
        Placed lit;
        std::optional<Placed> lit_was;
        std::vector<Placed> above, above_from;
        bool operator==(const LitPlan& o) const {
            return lit == o.lit && lit_was == o.lit_was && above == o.above && above_from == o.above_from;
        }
    };
    const auto plan_lit = [c, update, scale](std::span<const Placed> list, size_t at) -> std::optional<LitPlan> {
        const pie::Shown<DotPose> shown = update.shown();
        const scale::AxisMap x_map = c.x_map.get(), y_map = c.y_map.get();
        const scale::AxisMap value_map = scale.get() == ValueScale::Y2 ? c.y2_map.get() : y_map;
        // Where a dot starts from in a running change, and the box it sweeps on its way, its
        // stroke's reach around it.
        const auto start_of = [&](const Placed& dot) -> std::optional<Placed> {
            if (!shown.transition || !shown.transition->from.spots) return std::nullopt;
            return placed_row(*shown.transition->from.spots, dot.row, x_map, y_map, value_map);
        };
        struct Swept {
            float x0, y0, x1, y1;
        };
        const auto swept = [](const Placed& dot, const std::optional<Placed>& was) {
            const Placed a = was ? *was : dot;
            const float r = std::max(a.r, dot.r) + DOT_STROKE_ROOM;
            return Swept{std::min(a.x, dot.x) - r, std::min(a.y, dot.y) - r, std::max(a.x, dot.x) + r,
                         std::max(a.y, dot.y) + r};
        };
        LitPlan plan{list[at], std::nullopt, {}, {}};
        plan.lit_was = start_of(plan.lit);
        const Swept box = swept(plan.lit, plan.lit_was);
        for (size_t i = at + 1; i < list.size(); ++i) {
            const Placed& dot = list[i];
            const float reach = dot.r + DOT_STROKE_ROOM;
            // Out of reach where it stands and, at rest, wherever it is drawn.
            if (!shown.transition &&
                !(dot.x - reach < box.x1 && box.x0 < dot.x + reach && dot.y - reach < box.y1 && box.y0 < dot.y + reach))
                continue;
            const std::optional<Placed> was = start_of(dot);
            const Swept b = swept(dot, was);
            if (!(b.x0 < box.x1 && box.x0 < b.x1 && b.y0 < box.y1 && box.y0 < b.y1)) continue;
            if (plan.above.size() == DOT_ABOVE_MAX) return std::nullopt;
            plan.above.push_back(dot);
            if (was) plan.above_from.push_back(*was);
        }
        return plan;
    };
    // While the dots fade, the lit row's plan, or the lit row when the dots' drawing draws it whole
    // among the fading ones itself, as it does when it cannot be drawn again over them: under more
    // than `DOT_ABOVE_MAX` dots, or in a translucent colour, which would show the faded dot under
    // it. Found once a change of the lit row, the dots or their poses, for both canvases.
    struct LitShown {
        std::optional<LitPlan> plan;
        std::optional<uint32_t> whole;
        bool operator==(const LitShown& o) const { return plan == o.plan && whole == o.whole; }
    };
    const Memo<LitShown> lit_shown = reactive::computed([dimming, lit, dots, colors, plan_lit]() -> LitShown {
        if (!(dimming() > 0)) return {};
        const std::optional<uint32_t> row = lit.get();
        const Shared<Placed> list = dots.get();
        if (!row || !list) return {};
        const auto found = std::find_if(list->begin(), list->end(), [&](const Placed& dot) { return dot.row == *row; });
        if (found == list->end()) return {};
        const Shared<std::optional<scale::Hsla>> row_colors = colors.get();
        if (row_colors && *row < row_colors->size() && (*row_colors)[*row] && (*row_colors)[*row]->a < 1.0f)
            return {std::nullopt, row};
        std::optional<LitPlan> plan = plan_lit(*list, static_cast<size_t>(found - list->begin()));
        if (!plan) return {std::nullopt, row};
        return {std::move(plan), std::nullopt};
    });
    const Memo<std::optional<uint32_t>> whole_in_place =
        reactive::computed([lit_shown] { return lit_shown.with([](const LitShown& s) { return s.whole; }); });
    // Draws every dot of the shown poses, or only the dot of row `only` with the dots drawn after
    // it that reach over it. Dimmed, the mark's canvas draws all its dots at the one opacity
    // 1 − d·h (h the plot's hover activity), and the lit row's dot is drawn again over them on a
    // canvas of its own, whole while any fading shows, the later dots faded over it again where
    // it covers: a highlight that moves redraws those few dots, never the others. Where the lit
    // dot cannot stand over the others so, `whole` names it and every dot is drawn again with it
    // whole among them.
    auto draw = [c, update, place, colors, stagger, dimming, warned, lit_shown](
                    host::Painter p, std::optional<uint32_t> only, std::optional<uint32_t> whole) {
        const float d = dimming();
        if (only && !(d > 0)) return p;
        const pie::Shown<DotPose> shown = update.shown();
        std::vector<Placed> target;
        std::unordered_map<uint64_t, const Placed*> start;
        std::vector<Placed> from;
        // The dots drawn after the lit one that may reach over it: drawn again over it on its own
        // canvas, where it covers, at the fading opacity, so that it stands among them as the
        // dots' drawing has it.
        std::vector<Placed> above;
        if (only) {
            // The plan is made of the placed memo, which holds the target as the canvas draws it
            // (nothing is drawn before the plot has a size), so the lit row is found without
            // placing every dot again.
            std::optional<LitPlan> plan = lit_shown.with([](const LitShown& s) { return s.plan; });
            if (!plan || plan->lit.row != *only) return p;
            target.push_back(plan->lit);
            if (plan->lit_was) from.push_back(*plan->lit_was);
            above = std::move(plan->above);
            from.insert(from.end(), plan->above_from.begin(), plan->above_from.end());
        } else {
            target = place(shown.target);
            if (target.empty()) return p;
            if (shown.transition) from = place(shown.transition->from);
        }
        start.reserve(from.size());
        for (const Placed& dot : from) start.emplace(dot.row, &dot);
        const Shared<std::optional<scale::Hsla>> row_colors = colors.get();
        const bool appearing = c.appearing.get();
        const float spread = std::clamp(std::isnan(stagger.get().value) ? 0.0f : stagger.get().value, 0.0f, 0.95f);
        // Only the enter animation staggers by the row count (see the cell mark).
        const uint32_t count =
            appearing ? static_cast<uint32_t>(std::min<size_t>(c.data.get().len, UINT32_MAX)) : 0;
        p = std::move(p).stroke_style_from_view(host::ViewColor::none()).line_width_from_view();
        if (!row_colors) p = std::move(p).fill_style_from_view(host::ViewColor::current_color());
        namespace op = kiv_core::canvas::op;
        // The fading dots: 1 − d·h. The lit dot over them: whole once h is above 0, none at rest,
        // where the dot under it is whole already; the dots above it the same as the fading ones
        // while it shows.
        std::optional<AnimatedNode> fading, shows;
        kiv_core::canvas::Num alpha = kiv_core::canvas::Num::of(1.0f);
        if (d > 0) {
            const float rise[] = {0.0f, 1e-6f}, full[] = {0.0f, 1.0f};
            fading = c.hover_opacity.node().math(MathOp::Multiply, d).math(MathOp::Multiply, -1.0f).math(MathOp::Add, 1.0f);
            if (only) shows = c.hover_opacity.node().interpolate(rise, full);
            alpha = pie::num(p, pie::Var::of(only ? *shows : *fading, 1.0f), *warned);
            p.drawing.ops.push_back(op::GlobalAlpha{alpha});
        }
        // Dots that move alike share their nodes (rows of one value, one size, one category).
        std::unordered_map<uint64_t, pie::Var> moves;
        const auto moving = [&](float a, float b) -> pie::Var {
            if (!shown.transition || a == b) return pie::Var(b);
            const uint64_t key = uint64_t(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b);
            if (auto found = moves.find(key); found != moves.end()) return found->second;
            const pie::Var made =
                pie::Var::of(shown.transition->progress.math(MathOp::Multiply, b - a).math(MathOp::Add, a), b);
            moves.emplace(key, made);
            return made;
        };
        // A path, its arc, a fill and a stroke a dot, and its colour where it has one; recorded in
        // place where the painter need not be handed on. Answers the dot's animated circle.
        const size_t per_dot = 4 + (row_colors ? 1 : 0);
        p.drawing.ops.reserve(p.drawing.ops.size() + per_dot * (target.size() + above.size()) + 7);
        const auto record = [&](const Placed& dot) {
            const auto found = start.find(dot.row);
            const Placed* was = found == start.end() ? nullptr : found->second;
            const float x0 = was ? was->x : dot.x, y0 = was ? was->y : dot.y, r0 = was ? was->r : 0.0f;
            // At most one new slot for each number that moves; a dot the drawing has no room for is
            // drawn where it ends, unanimated.
            const bool changing = shown.transition.has_value();
            const size_t wanted = size_t(changing && x0 != dot.x) + size_t(changing && y0 != dot.y) +
                                  size_t((changing && r0 != dot.r) || appearing);
            const bool room = p.drawing.slots.size() + wanted <= kiv_core::canvas::Drawing::MAX_SLOTS;
            if (!room && !std::exchange(*warned, true))
                kiv_core::log::warn("kiv_base::plot",
                                    "a drawing animates at most {} values: the other dots are drawn where they end",
                                    kiv_core::canvas::Drawing::MAX_SLOTS);
            const pie::Var x = room ? moving(x0, dot.x) : pie::Var(dot.x);
            const pie::Var y = room ? moving(y0, dot.y) : pie::Var(dot.y);
            pie::Var radius = room ? moving(r0, dot.r) : pie::Var(dot.r);
            const uint32_t row = static_cast<uint32_t>(std::min<uint64_t>(dot.row, UINT32_MAX));
            if (appearing && room) radius = radius * pie::Var::of(c.appear.staggered(row, count, spread), 1.0f);
            if (row_colors) {
                const std::optional<scale::Hsla> rc = dot.row < row_colors->size() ? (*row_colors)[dot.row] : std::nullopt;
                p = std::move(p).fill_style_from_view(rc ? host::ViewColor::fixed(*rc) : host::ViewColor::current_color());
            }
            p.drawing.ops.push_back(op::BeginPath{});
            p = pie::arc_in(std::move(p), x, y, radius, 0.0f, 2.0f * std::numbers::pi_v<float>, false);
            p.drawing.ops.push_back(op::Fill{std::nullopt, kiv_core::canvas::FillRule::NonZero});
            p.drawing.ops.push_back(op::Stroke{std::nullopt});
            return std::array<pie::Var, 3>{x, y, radius};
        };
        for (const Placed& dot : target) {
            if (whole && dot.row == *whole && fading) {
                p.drawing.ops.push_back(op::GlobalAlpha{kiv_core::canvas::Num::of(1.0f)});
                (void)record(dot);
                p.drawing.ops.push_back(op::GlobalAlpha{alpha});
                continue;
            }
            const std::array<pie::Var, 3> circle = record(dot);
            if (above.empty()) continue;
            // Only where the lit dot covers, fill and stroke, and as much as it covers there; the
            // clip to its box, past the widest stroke taken, keeps each faded dot's drawing to the
            // lit one's neighbourhood. A box, not the circle: cairo cuts each of a hundred dots to
            // a box at a fraction of what cutting it to a curve costs, and within the box
            // "source-atop" keeps them to the lit dot's own pixels all the same (along its smoothed
            // rim the two cuts round a few levels apart, nowhere else).
            p.drawing.ops.push_back(op::Save{});
            p.drawing.ops.push_back(op::BeginPath{});
            {
                const pie::Var reach = circle[2] + pie::Var(DOT_STROKE_ROOM);
                const pie::Var side = reach * pie::Var(2.0f);
                const pie::Var left = circle[0].sub(reach), top = circle[1].sub(reach);
                p = std::move(p).path(kiv_core::canvas::path::Rect{pie::num(p, left, *warned), pie::num(p, top, *warned),
                                                                   pie::num(p, side, *warned), pie::num(p, side, *warned)});
            }
            p.drawing.ops.push_back(op::Clip{std::nullopt, kiv_core::canvas::FillRule::NonZero});
            p.drawing.ops.push_back(op::GlobalCompositeOperation{kiv_core::canvas::Composite::SourceAtop});
            p = std::move(p).op(
                op::GlobalAlpha{pie::num(p, pie::Var::of(fading->math(MathOp::Multiply, *shows), 1.0f), *warned)});
            for (const Placed& over : above) (void)record(over);
            p.drawing.ops.push_back(op::Restore{});
        }
        return p;
    };
    // The canvas reaches the largest radius of either pose beyond the plot: a dot on its edge is
    // drawn whole. Found once a pose pair, for both canvases and however often they repaint.
    const Memo<float> widest = reactive::computed([poses] {
        return poses.with([](const pie::Poses<DotPose>& pair) {
            float m = 0.0f;
            const auto widest_of = [&m](const DotPose& pose) {
                if (!pose.spots) return;
                for (const Spot& s : *pose.spots)
                    if (s.r > m) m = s.r;
            };
            widest_of(pair.target);
            if (pair.start) widest_of(*pair.start);
            return m;
        });
    });
    const auto reach = [widest] { return widest.get(); };
    auto canvas = mark_canvas_with(
        ctx, reach, [draw, whole_in_place](host::Painter p) { return draw(std::move(p), std::nullopt, whole_in_place.get()); },
        [] { return host::Painter{}; });
    // The lit dot's canvas, there only while the dots fade.
    auto over = kiv_core::element::flow::when([dimming] { return dimming() > 0; },
                                              [ctx, reach, draw, lit, whole_in_place] {
                                                  return mark_canvas_with(
                                                      ctx, reach,
                                                      [draw, lit, whole_in_place](host::Painter p) {
                                                          const std::optional<uint32_t> row = lit.get();
                                                          if (!row || whole_in_place.get()) return p;
                                                          return draw(std::move(p), row, std::nullopt);
                                                      },
                                                      [] { return host::Painter{}; });
                                              });

    // The hover dot: on the highlighted row's dot, its size the dot's diameter.
    const auto size = Signal<float>::new_(0.0f);
    const auto opacity = kiv_core::element::ambient::animated_value(0.0f);
    const auto hx = kiv_core::element::ambient::animated_value(0.0f);
    const auto hy = kiv_core::element::ambient::animated_value(0.0f);
    const auto last = reactive::stored<std::optional<uint32_t>>(std::nullopt);
    const auto motion = ctx.motion;
    const auto hover_motion = ctx.hover_motion;
    reactive::create_effect([highlight, dots, size, opacity, hx, hy, last, motion, hover_motion] {
        const std::optional<uint32_t> row = highlight.get();
        if (!row) {
            last.replace(std::nullopt);
            return;
        }
        const Shared<Placed> list = dots.get();
        const Placed* at = nullptr;
        if (list)
            for (const Placed& d : *list)
                if (d.row == *row) {
                    at = &d;
                    break;
                }
        if (!at) {
            opacity.set(0.0f);
            last.replace(std::nullopt);
            return;
        }
        opacity.set(1.0f);
        const std::optional<uint32_t> previous = last.replace(*row);
        const std::optional<PlotMotion> m = motion.get_untracked();
        const bool reduced = reactive::untracked([] { return kiv_core::element::ambient::reduce_motion(); });
        if (previous && *previous != *row && hover_motion.get() && !reduced && m && m->pointer) {
            (void)hx.spring(*m->pointer, at->x);
            (void)hy.spring(*m->pointer, at->y);
        } else {
            hx.set(at->x);
            hy.set(at->y);
        }
        if (size.get_untracked() != 2 * at->r) size.set(2 * at->r);
    });
    const auto own_class = props.hover_dot_class;
    const auto own_style = props.hover_dot_style;
    const auto plot_class = ctx.dot_class;
    const auto plot_style = ctx.dot_style;
    const auto interactive = ctx.interactive;
    auto hover = kiv_core::element::flow::when(
        [interactive, own_class, own_style, plot_class, plot_style] {
            return interactive.get() && (own_class.get() || !(own_style.get() == Style{}) || plot_class.get() ||
                                         !(plot_style.get() == Style{}));
        },
        [c, scale, size, opacity, hx, hy, own_class, own_style, plot_class, plot_style] {
            return kiv_core::element::flow::each(
                [scale] { return std::vector<ValueScale>{scale.get()}; }, [](const ValueScale& s) { return s; },
                [c, size, opacity, hx, hy, own_class, own_style, plot_class, plot_style](
                    reactive::ReadSignal<ValueScale> item, reactive::ReadSignal<size_t>) -> ElNode {
                    const ValueScale s = item.get_untracked();
                    const tween::Tween& ty = s == ValueScale::Y2 ? c.y2_tween : c.y_tween;
                    const auto x = c.x_tween.scale.math(MathOp::Multiply, hx.node()).math(MathOp::Add, c.x_tween.offset);
                    const auto y = ty.scale.math(MathOp::Multiply, hy.node()).math(MathOp::Add, ty.offset);
                    const auto shown = c.hover_opacity.node().math(MathOp::Multiply, opacity.node());
                    auto look = View()
                                    .style_with([size](StyleRefinement& r) {
                                        setters::number(r, StyleKey::FlexGrow, 0.0f);
                                        setters::number(r, StyleKey::FlexShrink, 0.0f);
                                        const kiv_core::geometry::Length side{kiv_core::geometry::Points(size.get())};
                                        setters::length(r, StyleKey::Width, side);
                                        setters::length(r, StyleKey::Height, side);
                                    })
                                    .app_class([own_class, plot_class]() -> std::optional<SharedString> {
                                        if (auto o = own_class.get()) return o;
                                        return plot_class.get();
                                    })
                                    .inline_style([own_style, plot_style] {
                                        Style mine = own_style.get();
                                        return mine == Style{} ? plot_style.get() : mine;
                                    })
                                    .into_element();
                    return dot_anchor(x, y, shown, std::move(look));
                });
        });
    return layer(View()
                     .style_with(dot_full)
                     .pointer_events(PointerEvents::None)
                     .child(std::move(canvas))
                     .child(std::move(over))
                     .child(std::move(hover))
                     .into_element());
}

}  // namespace kiv_base::plot::dot
