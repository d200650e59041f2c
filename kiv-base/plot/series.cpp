#include "kiv-base/plot/series.h"

#include "kiv-base/plot/plot.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace kiv_base::plot::series {

std::optional<Point> nearest_point(std::span<const Point> points, float at) {
    std::optional<Point> best;
    float best_distance = 0.0f;
    for (const Point& p : points) {
        const float d = std::abs(p.x - at);
        if (std::isnan(d)) {
            if (!best) {
                best = p;
                best_distance = d;
            }
            continue;
        }
        if (!best || std::isnan(best_distance) || d < best_distance) {
            best = p;
            best_distance = d;
        }
    }
    return best;
}

PointOrder point_order(std::span<const Point> points) {
    bool up = true, down = true;
    for (size_t i = 0; i < points.size(); ++i) {
        if (std::isnan(points[i].x)) return PointOrder::Unordered;
        if (i == 0) continue;
        if (points[i].x < points[i - 1].x) up = false;
        if (points[i].x > points[i - 1].x) down = false;
    }
    if (up) return PointOrder::Ascending;
    return down ? PointOrder::Descending : PointOrder::Unordered;
}

std::optional<Point> nearest_point(std::span<const Point> points, float at, PointOrder order) {
    if (order == PointOrder::Unordered || std::isnan(at)) return nearest_point(points, at);
    if (points.empty()) return std::nullopt;
    const bool up = order == PointOrder::Ascending;
    // Before `split` the points lie on the near side of `at` (below it ascending, above it
    // descending), from `split` on at it or beyond. Distances shrink towards the split on the near
    // side and grow after it; the earliest point of the smallest distance wins, as the scan has it.
    const auto begin = points.begin(), end = points.end();
    const auto split = std::partition_point(begin, end, [&](const Point& p) { return up ? p.x < at : p.x > at; });
    std::optional<size_t> chosen;
    float best = 0.0f;
    if (split != begin) {
        best = std::abs(std::prev(split)->x - at);
        // Rounding can make earlier points exactly as near: the first of them counts.
        const auto first = std::partition_point(begin, split, [&](const Point& p) { return std::abs(p.x - at) > best; });
        chosen = static_cast<size_t>(first - begin);
    }
    if (split != end) {
        const float d = std::abs(split->x - at);
        if (!chosen || d < best || std::isnan(best)) chosen = static_cast<size_t>(split - begin);
    }
    return points[*chosen];
}

std::optional<Point> Mark::near(float x) const {
    if (!points.handle().live()) return std::nullopt;
    const Shared<Point> list = points.get_untracked();
    if (!list || list->empty()) return std::nullopt;
    if (!near_cache) return nearest_point(*list, x);
    if (near_cache->list.lock() != list) {
        near_cache->list = list;
        near_cache->order = point_order(*list);
    }
    return nearest_point(*list, x, near_cache->order);
}

std::optional<scale::Domain> axis_extent(std::span<const Mark> marks, Axis axis) {
    scale::Extent fold;
    for (const Mark& m : marks) {
        if (!m.extent.handle().live() || !m.axis.handle().live()) continue;
        if (m.axis.get() != axis) continue;
        const auto e = m.extent.get();
        if (!e) continue;
        fold.add(e->first);
        fold.add(e->second);
    }
    return fold.result();
}

}  // namespace kiv_base::plot::series

// --- the feeds and the series of a line or area ---

namespace kiv_base::plot::series {

namespace {

namespace feed_ambient = kiv_core::element::ambient;
namespace feed_reactive = kiv_core::element::reactive;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

// A feed's new reading: one equal to what the feed holds keeps the held array, so a change of the
// rows that leaves a column as it was (a heat map's categories when only its values change) wakes
// nothing that reads it.
template <class T>
void series_feed_set(const Signal<Shared<T>>& out, Shared<T> fresh) {
    if (same_values(out.get_untracked(), fresh)) return;
    out.set(std::move(fresh));
}

template <class T>
feed_ambient::Async<feed_ambient::Unit> series_feed_answer(kiv_core::element::task::Async<Shared<T>> reading,
                                                           Signal<Shared<T>> out, Stored<uint64_t> generation,
                                                           uint64_t mine) {
    Shared<T> got = co_await std::move(reading);
    if (generation.get() == mine) series_feed_set(out, std::move(got));
    co_return;
}

// One feed: `now` reads at once when it can, `later` gives the task otherwise.
template <class T, class Reader, class Now, class Later>
Signal<Shared<T>> series_feed(std::function<Rows()> rows, std::function<std::optional<Reader>()> reader, Now now,
                              Later later) {
    const auto out = Signal<Shared<T>>::new_(nullptr);
    const auto generation = feed_reactive::stored<uint64_t>(0);
    feed_reactive::create_effect([rows = std::move(rows), reader = std::move(reader), out, generation, now, later] {
        const Rows table = rows();
        const std::optional<Reader> accessor = reader();
        const uint64_t mine = generation.with([](uint64_t& g) { return ++g; });
        if (!accessor) {
            series_feed_set<T>(out, nullptr);
            return;
        }
        if (std::optional<Shared<T>> at_once = now(*accessor, table)) {
            series_feed_set(out, std::move(*at_once));
            return;
        }
        auto task = std::make_shared<std::optional<feed_ambient::Spawned<feed_ambient::Unit>>>(
            feed_ambient::spawn<feed_ambient::Unit>(
                series_feed_answer<T>(later(*accessor, table), out, generation, mine)));
        feed_reactive::cleanup_boxed([task] {
            if (*task) std::move(**task).cancel();
        });
    });
    return out;
}

}  // namespace

Signal<Shared<double>> values(std::function<Rows()> rows, std::function<std::optional<RowAccessor>()> accessor) {
    return series_feed<double, RowAccessor>(
        std::move(rows), std::move(accessor),
        [](const RowAccessor& a, const Rows& r) { return a.values_now(r); },
        [](const RowAccessor& a, const Rows& r) { return a.values(r); });
}

Signal<Shared<SharedString>> texts(std::function<Rows()> rows, std::function<std::optional<RowText>()> text) {
    return series_feed<SharedString, RowText>(
        std::move(rows), std::move(text), [](const RowText& a, const Rows& r) { return a.texts_now(r); },
        [](const RowText& a, const Rows& r) { return a.texts(r); });
}

Memo<Shared<std::optional<scale::Hsla>>> colors(const PlotContext& context, Signal<Shared<SharedString>> texts) {
    return feed_reactive::computed([context, texts]() -> Shared<std::optional<scale::Hsla>> {
        const Shared<SharedString> names = texts.get();
        if (!names) return nullptr;
        return context.colors_of(*names);
    });
}

std::optional<scale::Hsla> first_color(const Shared<std::optional<scale::Hsla>>& colors) {
    if (!colors) return std::nullopt;
    for (const auto& c : *colors)
        if (c) return c;
    return std::nullopt;
}

Edges edges_of(std::span<const float> xs, std::span<const double> values, const double* bases, size_t base_count,
               const scale::AxisMap& map) {
    std::vector<Point> top, base;
    top.reserve(values.size());
    if (bases) base.reserve(values.size());
    const size_t n = std::min(xs.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        const float x = xs[i];
        if (!std::isfinite(x)) continue;
        const std::optional<float> y = map.tick(values[i]);
        if (!y || !std::isfinite(*y)) continue;
        if (bases) {
            if (i >= base_count) continue;
            const std::optional<float> b = map.tick(bases[i]);
            if (!b || !std::isfinite(*b)) continue;
            base.push_back({x, *b});
        }
        top.push_back({x, *y});
    }
    return Edges{share(std::move(top)), share(std::move(base))};
}

Series Series::new_(const PlotContext& context, Prop<std::optional<Rows>> data, Prop<std::optional<RowAccessor>> x,
                    Prop<std::optional<RowAccessor>> y, Prop<ValueScale> scale,
                    std::function<std::optional<RowAccessor>()> base) {
    const Prop<Rows> plot_rows = context.data;
    auto rows = [data, plot_rows] {
        std::optional<Rows> own = data.get();
        return own ? std::move(*own) : plot_rows.get();
    };
    const Prop<std::optional<RowAccessor>> plot_y = context.y;
    const auto ys = series::values(rows, [y, plot_y] {
        std::optional<RowAccessor> own = y.get();
        return own ? own : plot_y.get();
    });
    const auto bases = series::values(rows, base);
    const auto own_xs = series::values(rows, [data, x]() -> std::optional<RowAccessor> {
        if (!data.get()) return std::nullopt;
        return x.get();
    });
    const PlotContext ctx = context;
    const Memo<Shared<float>> positions = feed_reactive::computed([ctx, data, own_xs]() -> Shared<float> {
        const std::optional<Rows> own = data.get();
        if (!own) return ctx.x_positions.get();
        return ctx.x_map.get().ticks(own_xs.get(), own->len);
    });
    const Memo<Edges> edges = feed_reactive::computed([ctx, positions, ys, bases, scale, base]() -> Edges {
        const scale::AxisMap map = ctx.map_of(axis_of(scale.get())).get();
        const Shared<float> xs = positions.get();
        const Shared<double> vs = ys.get();
        const Shared<double> bs = bases.get();
        if (!vs || !xs) return Edges{share(std::vector<Point>{}), share(std::vector<Point>{})};
        if (!bs && base && feed_reactive::untracked([&] { return base().has_value(); }))
            return Edges{share(std::vector<Point>{}), share(std::vector<Point>{})};
        return edges_of(*xs, *vs, bs ? bs->data() : nullptr, bs ? bs->size() : 0, map);
    });
    const Memo<Shared<Point>> top = feed_reactive::computed([edges] { return edges.get().top; });
    const Memo<Shared<Point>> under = feed_reactive::computed([edges] { return edges.get().base; });
    return Series{top, under, ys, bases, scale};
}

uint64_t Series::join(const Series& series, const PlotContext& context, Prop<std::optional<SharedString>> hover_class,
                      Prop<kiv_core::element::builder::Style> hover_style,
                      std::function<std::optional<double>()> constant) {
    const auto ys = series.values;
    const auto bases = series.base_values;
    const Memo<std::optional<scale::Domain>> extent =
        feed_reactive::computed([ys, bases, constant]() -> std::optional<scale::Domain> {
            const Shared<double> vs = ys.get();
            if (!vs) return std::nullopt;
            scale::Extent fold;
            fold.add(*vs);
            if (const Shared<double> bs = bases.get()) fold.add(*bs);
            if (constant)
                if (const std::optional<double> c = constant()) fold.add(*c);
            return fold.result();
        });
    const Prop<ValueScale> scale = series.scale;
    const Memo<Axis> axis = feed_reactive::computed([scale] { return axis_of(scale.get()); });
    Mark mark{0, extent, axis, series.top};
    mark.dot = DotProps{std::move(hover_class), std::move(hover_style)};
    return context.add(std::move(mark));
}

}  // namespace kiv_base::plot::series
