#include "kiv-base/plot/marks/rule.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/appear.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace kiv_base::plot::rule {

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

constexpr float RULE_NAN = std::numeric_limits<float>::quiet_NaN();

void rule_full(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                     kiv_core::geometry::Points(0));
}

// The animated numbers of one drawing, each bound once: rules that grow alike (the same stagger
// window, the same ends) share one node, and past the drawing's slot limit the other rules are
// drawn at their place, said once a rule.
class RuleSlots {
public:
    explicit RuleSlots(std::shared_ptr<bool> warned) : m_warned(std::move(warned)) {}

    bool room(const host::Painter& p) {
        if (p.drawing.slots.size() < kiv_core::canvas::Drawing::MAX_SLOTS) return true;
        if (!std::exchange(*m_warned, true))
            kiv_core::log::warn("kiv_base::plot",
                                "a drawing animates at most {} values: the other rules are drawn at their place",
                                kiv_core::canvas::Drawing::MAX_SLOTS);
        return false;
    }

    std::optional<Num> bind(host::Painter& p, const AnimatedNode& node) {
        if (!room(p)) return std::nullopt;
        auto live = node.live();
        if (!live) return std::nullopt;
        return Num::slot(static_cast<uint16_t>(p.slot(*live)));
    }

    // The end of a rule of row `row` growing from `from` to `to` while the plot appears.
    std::optional<Num> grown(host::Painter& p, const appear::Appear& appear, uint32_t row, uint32_t count,
                             float spread, float from, float to) {
        const appear::StaggerWindow w = appear::stagger_window(row, count, spread);
        const std::tuple<float, float, float, float> key{w.start, w.end, from, to};
        if (auto found = m_grown.find(key); found != m_grown.end()) return found->second;
        if (!room(p)) return std::nullopt;
        auto progress = m_progress.find({w.start, w.end});
        if (progress == m_progress.end())
            progress = m_progress.emplace(std::pair{w.start, w.end}, appear.staggered(row, count, spread)).first;
        // end = from + p·(to − from)
        const std::optional<Num> bound =
            bind(p, progress->second.math(MathOp::Multiply, to - from).math(MathOp::Add, from));
        if (bound) m_grown.emplace(key, *bound);
        return bound;
    }

private:
    std::shared_ptr<bool> m_warned;
    std::map<std::pair<float, float>, AnimatedNode> m_progress;
    std::map<std::tuple<float, float, float, float>, Num> m_grown;
};

}  // namespace

KIV_PROPS_DEFINE(RuleProps, KIV_PLOT_RULE_PROPS)

std::vector<std::pair<double, double>> value_pairs(std::span<const double> values, std::optional<double> constant,
                                                   const std::vector<double>* bases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<double, double>> out;
    out.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const double b = constant ? *constant : bases && i < bases->size() ? (*bases)[i] : nan;
        const double v = values[i];
        out.emplace_back(std::isfinite(b) && std::isfinite(v) ? std::pair{b, v} : std::pair{nan, nan});
    }
    return out;
}

std::pair<std::vector<float>, float> band_centres(const scale::BandMap& band, size_t rows) {
    const bar::Bands b = bar::Bands::of(band.count, band.start, band.width, band.padding_inner, band.padding_outer,
                                        band.max_band_width);
    std::vector<float> out(rows, RULE_NAN);
    for (size_t i = 0; i < rows && i < band.count; ++i) {
        const size_t k = band.reverse ? band.count - 1 - i : i;
        out[i] = b.band_start(k) + b.capped * 0.5f;
    }
    return {std::move(out), b.step};
}

float position_step(std::span<const float> positions) {
    float best = 0.0f;
    for (size_t i = 1; i < positions.size(); ++i) {
        const float d = std::abs(positions[i] - positions[i - 1]);
        if (!std::isfinite(d) || d == 0.0f) continue;
        if (best == 0.0f || d < best) best = d;
    }
    return best;
}

Geometry stems_of(std::span<const std::pair<double, double>> pairs, std::span<const float> positions,
                  const scale::AxisMap& value_map, size_t rows, float step, bool horizontal) {
    Geometry g;
    g.rows = rows;
    g.step = step;
    g.horizontal = horizontal;
    g.stems.reserve(std::min(pairs.size(), positions.size()));
    for (size_t i = 0; i < pairs.size() && i < positions.size(); ++i) {
        if (!std::isfinite(positions[i])) continue;
        const std::optional<float> from = value_map.tick(pairs[i].first);
        const std::optional<float> to = value_map.tick(pairs[i].second);
        if (!from || !to || !std::isfinite(*from) || !std::isfinite(*to)) continue;
        g.stems.push_back(Stem{i, positions[i], *from, *to});
    }
    return g;
}

ElNode Rule::view(Props& props, uint32_t node) {
    const std::optional<PlotContext> context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Rule");
        return View().style_with(rule_full).pointer_events(PointerEvents::None).into_element();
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
    const Memo<Shared<std::pair<double, double>>> pairs =
        reactive::computed([values, bases, base]() -> Shared<std::pair<double, double>> {
            const Shared<double> vs = values.get();
            if (!vs) return share(std::vector<std::pair<double, double>>{});
            const Shared<double> bs = bases.get();
            return share(value_pairs(*vs, base.get().number(), bs.get()));
        });
    const auto scale = props.scale;
    const auto x_map = ctx.x_map;
    const auto y_map = ctx.y_map;
    const Memo<Axis> axis = reactive::computed([x_map, y_map, scale] {
        const bool horizontal = !std::holds_alternative<scale::BandMap>(x_map.get().kind) &&
                                std::holds_alternative<scale::BandMap>(y_map.get().kind);
        return horizontal ? Axis::X : axis_of(scale.get());
    });
    const Memo<std::optional<scale::Domain>> extent = reactive::computed([pairs, base] {
        scale::Extent fold;
        for (const auto& [b, v] : *pairs.get()) {
            fold.add(b);
            fold.add(v);
        }
        if (const std::optional<double> c = base.get().number()) fold.add(*c);
        return fold.result();
    });
    ctx.add(series::Mark{0, extent, axis, reactive::computed([] { return share(std::vector<Point>{}); })});
    const PlotContext c = ctx;
    const Memo<std::optional<Geometry>> geometry = reactive::computed([c, pairs, scale]() -> std::optional<Geometry> {
        const PlotSize box = c.size.get();
        if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
        const scale::AxisMap xm = c.x_map.get(), ym = c.y_map.get();
        const size_t rows = c.data.get().len;
        const Shared<std::pair<double, double>> ps = pairs.get();
        const scale::AxisMap value_map = scale.get() == ValueScale::Y2 ? c.y2_map.get() : ym;
        if (const auto* band = std::get_if<scale::BandMap>(&xm.kind)) {
            const auto [positions, step] = band_centres(*band, rows);
            return stems_of(*ps, positions, value_map, rows, step, false);
        }
        if (const auto* band = std::get_if<scale::BandMap>(&ym.kind)) {
            const auto [positions, step] = band_centres(*band, rows);
            return stems_of(*ps, positions, xm, rows, step, true);
        }
        const Shared<float> xs = c.x_positions.get();
        const std::span<const float> positions = xs ? std::span<const float>(*xs) : std::span<const float>();
        return stems_of(*ps, positions, value_map, rows, position_step(positions), false);
    });
    const auto color = props.color;
    const auto colors = series::colors(ctx, series::texts(rows, [color] { return color.get(); }));
    const auto stagger = props.stagger;
    const auto inactive = props.inactive_opacity;
    const auto warned = std::make_shared<bool>(false);
    auto paint = [ctx, geometry, colors, stagger, inactive, scale, warned](host::Painter p) {
        p = std::move(p).line_width_from_view().line_dash_from_view();
        const std::optional<Geometry> g = geometry.get();
        if (!g) return p;
        const Shared<std::optional<scale::Hsla>> row_colors = colors.get();
        if (!row_colors) p = std::move(p).stroke_style_from_view(host::ViewColor::current_color());
        const bool appearing = ctx.appearing.get();
        const float spread =
            std::clamp(std::isnan(stagger.get().value) ? 0.0f : stagger.get().value, 0.0f, 0.95f);
        const std::optional<Percentage> dim = inactive.get();
        const tween::Tween& vt = scale.get() == ValueScale::Y2 ? ctx.y2_tween : ctx.y_tween;
        const bool x_moving = ctx.x_tween.moving.get();
        const bool v_moving = !g->horizontal && vt.moving.get();
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(g->rows, UINT32_MAX));
        RuleSlots slots(warned);
        std::map<float, Num> alphas;
        std::optional<std::array<Num, 6>> moved;
        if (x_moving || v_moving) {
            const Num one = Num::of(1), zero = Num::of(0);
            std::array<Num, 6> m{one, zero, zero, one, zero, zero};
            if (x_moving) {
                if (auto k = slots.bind(p, ctx.x_tween.scale)) m[0] = *k;
                if (auto b = slots.bind(p, ctx.x_tween.offset)) m[4] = *b;
            }
            if (v_moving) {
                if (auto k = slots.bind(p, vt.scale)) m[3] = *k;
                if (auto b = slots.bind(p, vt.offset)) m[5] = *b;
            }
            moved = m;
        }
        for (const Stem& s : g->stems) {
            if (dim) {
                Num alpha = Num::of(1);
                if (auto found = alphas.find(s.position); found != alphas.end()) {
                    alpha = found->second;
                } else {
                    if (auto node = bar::row_opacity(ctx, s.position, g->step, dim->value, g->horizontal))
                        if (auto bound = slots.bind(p, *node)) alpha = *bound;
                    alphas.emplace(s.position, alpha);
                }
                p = std::move(p).op(op::GlobalAlpha{alpha});
            }
            if (row_colors) {
                const std::optional<scale::Hsla> rc = s.row < row_colors->size() ? (*row_colors)[s.row] : std::nullopt;
                p = std::move(p).stroke_style_from_view(rc ? host::ViewColor::fixed(*rc) : host::ViewColor::current_color());
            }
            Num end = Num::of(s.to);
            if (appearing) {
                const uint32_t row = static_cast<uint32_t>(std::min<uint64_t>(s.row, UINT32_MAX));
                // Past the drawing's slot limit the stem stands whole.
                if (auto bound = slots.grown(p, ctx.appear, row, count, spread, s.from, s.to)) end = *bound;
            }
            p = std::move(p).begin_path();
            if (moved) p = std::move(p).save().op(op::Transform{*moved});
            if (g->horizontal)
                p = std::move(p)
                        .path(path::MoveTo{Num::of(s.from), Num::of(s.position)})
                        .path(path::LineTo{end, Num::of(s.position)});
            else
                p = std::move(p)
                        .path(path::MoveTo{Num::of(s.position), Num::of(s.from)})
                        .path(path::LineTo{Num::of(s.position), end});
            if (moved) p = std::move(p).restore();
            p = std::move(p).stroke();
        }
        return p;
    };
    return layer(mark_canvas_with(ctx, {}, paint, [] { return host::Painter{}; }));
}

}  // namespace kiv_base::plot::rule
