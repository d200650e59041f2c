// The plot's view; its context, props and events are in plot_context.cpp.

#include "kiv-base/plot/plot.h"

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/plot/keys.h"
#include "kiv-base/plot/marks/mark_order.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_base::plot {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

void plot_fill(StyleRefinement& r) {
    setters::keyword(r, StyleKey::Position, "absolute");
    setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left}, Points(0));
}

// The drawn width of one band of a band map (after padding, capped by the scale's maximum band
// width); 0 for the other maps.
float plot_band_width(const scale::AxisMap& map) {
    const auto* b = std::get_if<scale::BandMap>(&map.kind);
    if (!b || b->count == 0) return 0.0f;
    const float n = static_cast<float>(b->count);
    const float step = b->width / std::max(1.0f, n - b->padding_inner + 2.0f * b->padding_outer);
    const float band = (1.0f - b->padding_inner) * step;
    return b->max_band_width ? std::min(band, *b->max_band_width) : band;
}

// A row's finite entry in the row positions.
std::optional<float> plot_position_of(const Shared<float>& positions, uint32_t row) {
    if (!positions || row >= positions->size() || !std::isfinite((*positions)[row])) return std::nullopt;
    return (*positions)[row];
}

// Puts a registry's entries in their marks' order again; writes only when that moved any.
template <class T>
void plot_sort_registry(Signal<std::vector<T>> registry, const MarkOrder& order) {
    if (!registry.handle().live()) return;
    auto list = registry.get_untracked();
    if (order.sort(list)) registry.set(std::move(list));
}

// The x values of every row: at once for a field or a native function, else from a task whose
// result counts only while no newer run started.
ambient::Async<ambient::Unit> plot_x_values_task(
    kiv_core::element::task::Async<kiv_core::element::rows::Numbers> reading, Signal<Shared<double>> out,
    Stored<uint64_t> generation, uint64_t mine) {
    auto values = co_await std::move(reading);
    if (generation.get() == mine) out.set(std::move(values));
    co_return;
}

void plot_x_values(Prop<Rows> data, Prop<std::optional<RowAccessor>> x, Signal<Shared<double>> out) {
    const auto generation = reactive::stored<uint64_t>(0);
    reactive::create_effect([data, x, out, generation] {
        const Rows rows = data.get();
        const std::optional<RowAccessor> accessor = x.get();
        const uint64_t mine = generation.with([](uint64_t& g) { return ++g; });
        if (!accessor) {
            out.set(nullptr);
            return;
        }
        if (auto now = accessor->values_now(rows)) {
            out.set(std::move(*now));
            return;
        }
        auto task = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
            ambient::spawn<ambient::Unit>(plot_x_values_task(accessor->values(rows), out, generation, mine)));
        reactive::cleanup_boxed([task] {
            if (*task) std::move(**task).cancel();
        });
    });
}

// The plot's keys in their groups: stepping along the rows, then clearing the highlight.
using PlotKey = kiv_base::keys::Entry<std::optional<keys::Step>>;
constexpr PlotKey PLOT_ROW_KEYS[] = {
    {"left", true, keys::Step::Prev},
    {"right", true, keys::Step::Next},
    {"home", false, keys::Step::First},
    {"end", false, keys::Step::Last},
};
// "up" and "down" serve marks that lay their rows out in two dimensions and step them themselves.
constexpr PlotKey PLOT_GRID_KEYS[] = {
    {"up", true, keys::Step::Up},
    {"down", true, keys::Step::Down},
};
constexpr PlotKey PLOT_ESCAPE_KEYS[] = {{"escape", false, std::nullopt}};

// The completion of one enter animation: its key appeared and the plot stops appearing; an
// interrupted animation changes nothing.
ambient::Async<ambient::Unit> plot_appear_done(kiv_core::element::task::Answer<bool> run,
                                               std::shared_ptr<const appear::AppearMemory> memory,
                                               appear::AppearKey key, Signal<bool> appearing) {
    const bool completed = co_await run;
    if (completed) {
        memory->finish(key);
        appearing.set(false);
    }
    co_return;
}

// The enter animation: once the plot has a key and a positive width, and again whenever its key
// changes, its width becomes positive again or its scope is reset.
void plot_appear(const PlotContext& context, Prop<std::optional<appear::AppearKey>> generation) {
    const auto memory = std::make_shared<const appear::AppearMemory>();
    const auto width = context.width;
    const Memo<bool> wide = reactive::computed([width] { return width.get() > 0; });
    const auto motion = context.motion;
    const auto appearing = context.appearing;
    const appear::Appear progress = context.appear;
    reactive::create_effect([=] {
        const std::optional<appear::AppearKey> key = generation.get();
        if (!key || !wide.get()) return;
        const bool done = memory->finished(*key);
        const std::optional<PlotMotion> m = motion.get_untracked();
        const std::optional<kiv_core::element::animated::Timing> timing = m ? m->appear : std::nullopt;
        const bool reduced = reactive::untracked([] { return ambient::reduce_motion(); });
        if (!timing || !(timing->duration > 0) || reduced || done) {
            progress.progress.set(1.0f);
            appearing.set(false);
            if (!done) memory->finish(*key);
            return;
        }
        progress.easing.set(timing->easing);
        progress.progress.set(0.0f);
        appearing.set(true);
        kiv_core::element::animated::Timing linear = *timing;
        linear.easing = kiv_core::animation::ops::easing::Linear{};
        auto run = progress.progress.timing_with(linear, 1.0f);
        auto task = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
            ambient::spawn<ambient::Unit>(plot_appear_done(std::move(run), memory, *key, appearing)));
        reactive::cleanup_boxed([task] {
            if (*task) std::move(**task).cancel();
        });
    });
}

// The rows' positions along the row axis: the x positions themselves along x (read straight from
// their memo, so a move of theirs wakes no memo in between), else the y map's positions of the
// rows, made only while rows stand along y.
struct PlotRowPositions {
    Memo<Axis> axis;
    Memo<Shared<float>> along_x;
    Memo<Shared<float>> along_y;

    Shared<float> get() const { return axis.get() == Axis::Y ? along_y.get() : along_x.get(); }
    Shared<float> get_untracked() const {
        return axis.get_untracked() == Axis::Y ? along_y.get_untracked() : along_x.get_untracked();
    }
};

}  // namespace

ElNode dot_anchor(const kiv_core::element::animated::AnimatedNode& x,
                  const kiv_core::element::animated::AnimatedNode& y,
                  const kiv_core::element::animated::AnimatedNode& opacity, ElNode content) {
    namespace part = kiv_core::element::style::transform_part;
    using kiv_core::geometry::DefiniteLength;
    return View()
        .style_with([](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Left, StyleKey::Top}, Points(0));
            setters::translate(r, false, DefiniteLength::fraction(-0.5f));
            setters::translate(r, true, DefiniteLength::fraction(-0.5f));
        })
        .pointer_events(PointerEvents::None)
        .bind_transform(part::TRANSLATE_X, x)
        .bind_transform(part::TRANSLATE_Y, y)
        .bind(StyleKey::Opacity, opacity)
        .child(std::move(content))
        .into_element();
}

namespace {

View plot_anchor_view(const kiv_core::element::animated::AnimatedNode& x,
                      const kiv_core::element::animated::AnimatedNode& opacity) {
    namespace part = kiv_core::element::style::transform_part;
    using kiv_core::geometry::DefiniteLength;
    return View()
        .style_with([](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Left, StyleKey::Top}, Points(0));
            setters::translate(r, false, DefiniteLength::fraction(-0.5f));
            setters::keyword(r, StyleKey::JustifyContent, "center");
            setters::keyword(r, StyleKey::AlignItems, "center");
        })
        .pointer_events(PointerEvents::None)
        .bind_transform(part::TRANSLATE_X, x)
        .bind(StyleKey::Opacity, opacity);
}

}  // namespace

ElNode anchor(const kiv_core::element::animated::AnimatedNode& x,
              const kiv_core::element::animated::AnimatedNode& opacity, ElNode content) {
    return plot_anchor_view(x, opacity).child(std::move(content)).into_element();
}

ElNode layer(ElNode content) {
    return View()
        .style_with(plot_fill)
        .pointer_events(PointerEvents::None)
        .child(std::move(content))
        .into_element();
}

// --- the view ---

ElNode Plot::view(Props& props, uint32_t emitter) {
    const auto size = Signal<PlotSize>::new_({});
    const auto width = Signal<float>::new_(0.0f), height = Signal<float>::new_(0.0f);
    const auto laid_out = Signal<bool>::new_(false);
    const auto series = Signal<std::vector<series::Mark>>::new_({});
    const auto insets = Signal<std::vector<InsetEntry>>::new_({});
    const Memo<geometry::Room> room = reactive::computed([insets] {
        std::vector<geometry::InsetRequest> requests;
        for (const InsetEntry& e : insets.get())
            if (e.insets.handle().live()) requests.push_back({e.kind, e.insets.get()});
        return geometry::room_of(requests);
    });
    const Memo<geometry::Insets> inset_pair = reactive::computed([room] { return room.get().range; });
    const Memo<geometry::Insets> area = reactive::computed([room] { return room.get().area; });
    const auto hits = Signal<std::vector<Hit>>::new_({});
    const auto bars = Signal<std::vector<bar::BarEntry>>::new_({});
    const auto bar_layout = bar::layout(bars);
    const auto cells = Signal<std::vector<cell::CellEntry>>::new_({});
    const Memo<std::optional<scale::Domain>> cell_extent =
        reactive::computed([cells] { return cell::cell_extent(cells.get()); });
    const auto x_values = Signal<Shared<double>>::new_(nullptr);
    plot_x_values(props.data, props.x, x_values);

    const auto x_scale = props.x_scale, y_scale = props.y_scale;
    const auto y2_scale = props.y2_scale;
    const auto data = props.data;
    const auto align_ticks = props.align_ticks;
    const Memo<std::optional<Axis>> category_axis = reactive::computed(
        [x_scale, y_scale] { return geometry::category_axis(x_scale.get(), y_scale.get()); });
    // A band scale's own names, else (read only then) those the cell marks register.
    const auto categories_of = [cells](const std::optional<scale::Scale>& s,
                                       Axis axis) -> Shared<SharedString> {
        if (!s || !s->is_band()) return nullptr;
        const auto& band = std::get<scale::BandScale>(s->kind);
        if (band.domain) return band.domain;
        return band_categories(cells.get(), axis);
    };
    const Memo<Shared<SharedString>> x_categories =
        reactive::computed([x_scale, categories_of] { return categories_of(x_scale.get(), Axis::X); });
    const Memo<Shared<SharedString>> y_categories =
        reactive::computed([y_scale, categories_of] { return categories_of(y_scale.get(), Axis::Y); });

    // The row count alone: the maps and row positions that read it stay as they are when the rows
    // change their values.
    const Memo<size_t> row_count = reactive::computed([data] { return data.get().len; });
    const Memo<scale::AxisMap> x_map = reactive::computed([=] {
        const auto xs = x_scale.get();
        const auto ys = y_scale.get();
        geometry::XInputs in;
        in.width = width.get();
        in.rows = row_count.get();
        in.x_scale = &xs;
        in.y_scale = &ys;
        in.categories = x_categories.get();
        in.insets = inset_pair.get();
        in.x_values_extent = [x_values]() -> std::optional<scale::Domain> {
            const auto values = x_values.get();
            if (!values) return std::nullopt;
            return scale::extent(*values);
        };
        in.series_extent = [series] { return series::axis_extent(series.get(), Axis::X); };
        return geometry::x_map(in);
    });
    const Memo<Shared<float>> x_positions = reactive::computed([x_map, x_values, row_count] {
        const size_t rows = row_count.get();
        return x_map.get().ticks(x_values.get(), rows);
    });
    const Memo<std::optional<std::pair<scale::Aligned, scale::Aligned>>> aligned =
        reactive::computed([=]() -> std::optional<std::pair<scale::Aligned, scale::Aligned>> {
            if (!geometry::may_align(align_ticks.get(), y_scale.get(), y2_scale.get())) return std::nullopt;
            const auto marks = series.get();
            const auto y = series::axis_extent(marks, Axis::Y);
            if (!y) return std::nullopt;
            const auto y2 = series::axis_extent(marks, Axis::Y2);
            if (!y2) return std::nullopt;
            return scale::align(*y, *y2, geometry::aligned_count(height.get(), inset_pair.get()));
        });
    const Memo<scale::AxisMap> y_map = reactive::computed([=] {
        const auto ys = y_scale.get();
        geometry::YInputs in;
        in.height = height.get();
        in.y_scale = &ys;
        in.rows = row_count.get();
        const bool linear = !ys || ys->is_linear();
        if (linear)
            in.insets = inset_pair.get();
        else
            in.area = area.get();
        in.categories = y_categories.get();
        if (linear && !(ys && std::get<scale::LinearScale>(ys->kind).domain)) {
            if (auto a = aligned.get()) in.aligned = a->first;
        }
        in.series_extent = [series] { return series::axis_extent(series.get(), Axis::Y); };
        return geometry::y_map(in);
    });
    const auto y2_warned = reactive::stored<bool>(false);
    const Memo<scale::AxisMap> y2_map = reactive::computed([=] {
        const auto y2s = y2_scale.get();
        if (y2s && category_axis.get() == Axis::Y && !y2_warned.replace(true))
            kiv_core::log::warn("kiv_base::plot", "`y2Scale` places values along y: the y axis has bands");
        geometry::Y2Inputs in;
        in.height = height.get();
        in.insets = inset_pair.get();
        in.y2_scale = &y2s;
        if (!(y2s && y2s->domain))
            if (auto a = aligned.get()) in.aligned = a->second;
        in.series_extent = [series] { return series::axis_extent(series.get(), Axis::Y2); };
        return geometry::y2_map(in);
    });
    const Memo<Axis> row_axis =
        reactive::computed([category_axis] { return geometry::row_axis(category_axis.get()); });
    const PlotRowPositions row_positions{
        row_axis, x_positions, reactive::computed([row_axis, y_map, row_count]() -> Shared<float> {
            if (row_axis.get() != Axis::Y) return nullptr;
            return y_map.get().ticks(nullptr, row_count.get());
        })};

    const Memo<geometry::RowOrder> row_order = reactive::computed([row_positions] {
        const Shared<float> positions = row_positions.get();
        return positions ? geometry::order_of(*positions) : geometry::RowOrder::Ascending;
    });

    const PlotContext context{size,
                              width,
                              height,
                              laid_out,
                              props.data,
                              props.y,
                              props.motion,
                              props.interactive,
                              props.dot_class,
                              props.dot_style,
                              props.color_scale,
                              x_values,
                              x_map,
                              y_map,
                              y2_map,
                              x_positions,
                              category_axis,
                              x_categories,
                              y_categories,
                              series,
                              insets,
                              room,
                              hits,
                              bars,
                              bar_layout,
                              cells,
                              cell_extent,
                              reactive::stored<uint64_t>(0),
                              Signal<std::optional<uint32_t>>::new_(std::nullopt),
                              reactive::stored<bool>(false),
                              reactive::stored<bool>(false),
                              reactive::stored<ColorCache>({}),
                              Signal<bool>::new_(false),
                              appear::Appear::make(),
                              ambient::animated_value(0.0f),
                              ambient::animated_value(0.0f),
                              ambient::animated_value(0.0f),
                              tween::Tween::make(),
                              tween::Tween::make(),
                              tween::Tween::make(),
                              std::make_shared<MarkOrder>()};
    // The engine tells when the marks stand in another order than their entries: a mark added in
    // the middle later, or children moved.
    context.order->watch = ambient::watch_order(
        [order = context.order] { return order->listed(); },
        [order = context.order, series, insets, hits, bars, cells](const std::vector<size_t>& positions) {
            if (!order->reorder(positions)) return;
            plot_sort_registry(series, *order);
            plot_sort_registry(insets, *order);
            plot_sort_registry(hits, *order);
            plot_sort_registry(bars, *order);
            plot_sort_registry(cells, *order);
        });
    // Each axis map's changes drive its tween with the `update` timing of the moment.
    for (const auto& [map, tween] : {std::pair{x_map, context.x_tween}, std::pair{y_map, context.y_tween},
                                     std::pair{y2_map, context.y2_tween}})
        reactive::create_effect([map, tween, motion = props.motion] {
            const scale::AxisMap now = map.get();
            const std::optional<PlotMotion> m = motion.get_untracked();
            tween.follow(now, m ? m->update : std::nullopt);
        });
    reactive::provide_context(context);
    plot_appear(context, props.appear_generation);
    const TooltipPlace place = TooltipPlace::make(props.tooltip_placement, props.tooltip_offset);

    const auto highlight = context.highlight;
    const auto keyboard = context.keyboard;
    const auto motion = props.motion;
    // Writes the highlight and reports it; moves the cross line and the hover dots to the row (or
    // to `at`, the pointer's x over a hit target) and shows or hides them. The first highlight
    // after none jumps, later ones glide with the `pointer` spring.
    const auto set_highlight = [context, highlight, keyboard, emitter, motion, row_axis, row_positions, place](
                                   std::optional<uint32_t> row, bool by_keys,
                                   std::optional<float> at = std::nullopt) {
        keyboard.replace(by_keys);
        const std::optional<uint32_t> current = highlight.get_untracked();
        if (current && row && *current == *row) {
            if (at) {
                place.row_at(*at);
                context.cross_x.set(*at);
            }
            return;
        }
        if (!current && !row) return;
        const std::optional<PlotMotion> m = motion.get_untracked();
        const bool reduced = reactive::untracked([] { return ambient::reduce_motion(); });
        const bool glide = current && !reduced && m && m->pointer;
        // Written before the row, so that the marks following the highlight read it for this move.
        context.hover_motion.replace(row && glide);
        highlight.set(row);
        reactive::emit(emitter, std::make_unique<PlotEvent>(row));
        const auto fade = [&](const std::optional<kiv_core::element::animated::Timing>& timing, float to) {
            if (timing && !reduced)
                (void)context.hover_opacity.timing_with(*timing, to);
            else
                context.hover_opacity.set(to);
        };
        if (!row) {
            fade(m ? m->exit : std::nullopt, 0.0f);
            return;
        }
        const auto move = [&](const kiv_core::element::animated::AnimatedValue& v, float to) {
            if (glide)
                (void)v.spring(*m->pointer, to);
            else
                v.set(to);
        };
        const bool along_y = row_axis.get_untracked() == Axis::Y;
        const Shared<float> positions = row_positions.get_untracked();
        const std::optional<float> own = plot_position_of(positions, *row);
        float p = 0.0f;
        bool on_x = true;
        if (at) {
            p = *at;
            place.row_at(p);
            move(context.cross_x, p);
            if (along_y && own) move(context.cross_y, *own);
        } else {
            if (!own) return;
            p = *own;
            on_x = !along_y;
            if (on_x) place.row_at(p);
            move(on_x ? context.cross_x : context.cross_y, p);
        }
        if (on_x)
            for (const series::Mark& s : context.series.get_untracked())
                if (auto point = s.near(p)) {
                    move(s.dot_x, point->x);
                    move(s.dot_y, point->y);
                }
        if (!current) fade(m ? m->enter : std::nullopt, 1.0f);
    };
    // A layout change keeps a highlighted row's cross line, hover dots and tooltip at its new
    // place, at once; the index itself never changes here.
    reactive::create_effect([context, highlight, row_axis, row_positions, hits, place] {
        const Shared<float> positions = row_positions.get();
        const std::vector<series::Mark> marks = context.series.get();
        for (const series::Mark& m : marks)
            if (m.points.handle().live()) (void)m.points.get();
        reactive::untracked([&] {
            const std::optional<uint32_t> row = highlight.get_untracked();
            if (!row || row_axis.get_untracked() != Axis::X || !hits.get_untracked().empty()) return;
            const std::optional<float> p = plot_position_of(positions, *row);
            if (!p) return;
            place.row_at(*p);
            context.cross_x.set(*p);
            for (const series::Mark& s : marks)
                if (auto point = s.near(*p)) {
                    s.dot_x.set(point->x);
                    s.dot_y.set(point->y);
                }
        });
    });
    const auto interactive = props.interactive;
    const auto accessibility_value = props.accessibility_value;

    // Keys: while the plot has focus and is interactive; "left" always moves to the row drawn
    // further left, so the steps swap on a backward row map.
    const auto focused = Signal<bool>::new_(false);
    const Memo<bool> key_active =
        reactive::computed([focused, interactive] { return focused.get() && interactive.get(); });
    const Memo<bool> escape_active = reactive::computed(
        [key_active, highlight] { return key_active.get() && highlight.get().has_value(); });
    // Whether a row can be chosen from the keyboard: some hit target places it while any is
    // registered, else it has a finite position.
    const auto usable_row = [row_positions](const std::vector<Hit>& targets) {
        const Shared<float> positions = row_positions.get_untracked();
        return [targets, positions](size_t i) {
            if (!targets.empty()) {
                for (auto it = targets.rbegin(); it != targets.rend(); ++it)
                    if (it->point && (*it->point)(static_cast<uint32_t>(i))) return true;
                return false;
            }
            return positions && i < positions->size() && std::isfinite((*positions)[i]);
        };
    };
    // Shows the row a step led to, anchoring the tooltip where the row shows: at its hit point,
    // or at its position (half the width for rows along y, the first series' point or half the
    // height for rows along x).
    const auto apply_highlight_step = [context, hits, row_positions, row_axis, place,
                                       set_highlight](std::optional<uint32_t> row) {
        if (!row) {
            set_highlight(std::nullopt, true);
            return;
        }
        const std::vector<Hit> targets = hits.get_untracked();
        if (!targets.empty()) {
            std::optional<Point> at;
            for (auto it = targets.rbegin(); it != targets.rend() && !at; ++it)
                if (it->point) at = (*it->point)(*row);
            if (!at) return;
            place.pointer_at(at->y);
            set_highlight(row, true, at->x);
            return;
        }
        const std::optional<float> p = plot_position_of(row_positions.get_untracked(), *row);
        if (!p) return;
        const PlotSize box = context.size.get_untracked();
        if (row_axis.get_untracked() == Axis::Y) {
            context.cross_x.set(box.width / 2.0f);
            place.row_at(box.width / 2.0f);
            place.pointer_at(*p);
        } else {
            std::optional<float> y;
            for (const series::Mark& s : context.series.get_untracked())
                if (auto point = s.near(*p)) {
                    y = point->y;
                    break;
                }
            place.pointer_at(y ? *y : box.height / 2.0f);
        }
        set_highlight(row, true);
    };
    const auto step_rows = [row_axis, x_map, highlight, data, hits, usable_row, apply_highlight_step](
                               keys::Step step, bool swap) {
        const std::vector<Hit> targets = hits.get_untracked();
        const std::optional<uint32_t> current = highlight.get_untracked();
        std::optional<uint32_t> row;
        // The last target with its own stepping decides alone.
        const auto own = std::find_if(targets.rbegin(), targets.rend(), [](const Hit& h) { return h.on_key != nullptr; });
        if (own != targets.rend()) {
            row = (*own->on_key)(current, step);
        } else {
            if (swap && targets.empty() && row_axis.get_untracked() == Axis::X &&
                x_map.get_untracked().backward()) {
                if (step == keys::Step::Prev)
                    step = keys::Step::Next;
                else if (step == keys::Step::Next)
                    step = keys::Step::Prev;
            }
            const auto found = keys::step(data.get_untracked().len, usable_row(targets),
                                          current ? std::optional<size_t>(*current) : std::nullopt, step);
            if (found) row = static_cast<uint32_t>(*found);
        }
        apply_highlight_step(row);
    };
    kiv_base::keys::bind(key_active, kiv_core::keymap::When::NotEditing, false,
                         std::span<const PlotKey>(PLOT_ROW_KEYS),
                         [step_rows](const std::optional<keys::Step>& step) { step_rows(*step, true); });
    const Memo<bool> grid_active = reactive::computed([key_active, hits] {
        if (!key_active.get()) return false;
        const std::vector<Hit> targets = hits.get();
        return std::any_of(targets.begin(), targets.end(), [](const Hit& h) { return h.on_key != nullptr; });
    });
    kiv_base::keys::bind(grid_active, kiv_core::keymap::When::NotEditing, false,
                         std::span<const PlotKey>(PLOT_GRID_KEYS),
                         [step_rows](const std::optional<keys::Step>& step) { step_rows(*step, false); });
    kiv_base::keys::bind(
        escape_active, kiv_core::keymap::When::NotEditing, false, std::span<const PlotKey>(PLOT_ESCAPE_KEYS),
        [set_highlight](const std::optional<keys::Step>&) { set_highlight(std::nullopt, true); });
    const bool interactive_at_build = interactive.get_untracked();
    const auto hovering = reactive::stored<bool>(false);

    View root;
    std::move(root)
        .accessible(true)
        .role(kiv_core::ops::AccessibilityRole::Image)
        .optional_label(props.accessibility_label)
        .accessibility_value([accessibility_value]() -> std::optional<kiv_core::ops::AccessibilityValue> {
            const auto v = accessibility_value.get();
            if (!v) return std::nullopt;
            kiv_core::ops::AccessibilityValue out;
            if (v->min) out.min = static_cast<float>(*v->min);
            if (v->max) out.max = static_cast<float>(*v->max);
            if (v->now) out.now = static_cast<float>(*v->now);
            out.text = v->text;
            return out;
        })
        .on_layout([size, width, height, laid_out, place](const kiv_core::element::events::Rect& bounds) {
            const float w = bounds.size.width.value, h = bounds.size.height.value;
            // One update for all of it: a part reading the size and a length runs once.
            reactive::graph().run_updates(false, [&] {
                size.set(PlotSize{w, h});
                width.set(w);
                height.set(h);
                laid_out.set(w > 0 && h > 0);
            });
            // The animated sizes hold the last layout's (0 before the first): a resize along one
            // axis writes only that one.
            const TooltipArea before = place.layout_size.replace(TooltipArea{w, h});
            if (!(before.width == w)) place.shown_width.set(w);
            if (!(before.height == h)) place.shown_height.set(h);
        })
        .on_mouse_move([interactive, row_axis, row_positions, row_order, set_highlight, hovering, hits, place,
                        cross_x = context.cross_x](const kiv_core::ops::MouseEvent& e) {
            if (!interactive.get_untracked() || e.pressed_button) return;
            hovering.replace(true);
            place.pointer_at(e.position.y.value);
            // Hit targets answer from the mark standing last (drawn on top) to the first; with any
            // registered the nearest-row search is off.
            const std::vector<Hit> targets = hits.get_untracked();
            if (!targets.empty()) {
                std::optional<uint32_t> hit_row;
                const Point at{e.position.x.value, e.position.y.value};
                for (auto it = targets.rbegin(); it != targets.rend() && !hit_row; ++it)
                    if (it->test) hit_row = (*it->test)(at);
                set_highlight(hit_row, false, at.x);
                return;
            }
            const bool along_y = row_axis.get_untracked() == Axis::Y;
            if (along_y) {
                cross_x.set(e.position.x.value);
                place.row_at(e.position.x.value);
            }
            const float at = along_y ? e.position.y.value : e.position.x.value;
            const Shared<float> positions = row_positions.get_untracked();
            std::optional<size_t> row;
            if (positions) row = geometry::nearest_row(*positions, at, row_order.get_untracked());
            set_highlight(row ? std::optional<uint32_t>(static_cast<uint32_t>(*row)) : std::nullopt, false);
        })
        .on_mouse_leave([set_highlight, hovering](const kiv_core::ops::MouseEvent&) {
            hovering.replace(false);
            set_highlight(std::nullopt, false);
        })
        .child(props.children);
    if (interactive_at_build) {
        // "increment" and "decrement" step like the arrows, without their swap and without the
        // targets' own stepping.
        kiv_core::element::host::set(
            root.node(),
            kiv_core::ops::Prop(kiv_core::ops::prop::Accessibility{
                kiv_core::ops::AccessibilityProp(kiv_core::ops::accessibility_prop::Actions{
                    {kiv_core::ops::AccessibilityActionDef{SharedString("increment"), std::nullopt},
                     kiv_core::ops::AccessibilityActionDef{SharedString("decrement"), std::nullopt}}})}));
        std::move(root).on_accessibility_action([interactive, highlight, data, hits, usable_row,
                                                 apply_highlight_step](const std::string& name) {
            if (!interactive.get_untracked()) return;
            keys::Step step;
            if (name == "increment")
                step = keys::Step::Next;
            else if (name == "decrement")
                step = keys::Step::Prev;
            else
                return;
            const std::optional<uint32_t> current = highlight.get_untracked();
            const auto row = keys::step(data.get_untracked().len, usable_row(hits.get_untracked()),
                                        current ? std::optional<size_t>(*current) : std::nullopt, step);
            apply_highlight_step(row ? std::optional<uint32_t>(static_cast<uint32_t>(*row)) : std::nullopt);
        });
        std::move(root)
            .focusable([interactive] { return interactive.get(); })
            .on_focus([focused] { focused.set(true); })
            .on_blur([focused, hovering, set_highlight] {
                focused.set(false);
                // A blur while the pointer still hovers keeps the pointer's highlight.
                if (!hovering.get()) set_highlight(std::nullopt, true);
            });
    }

    // The cross line, drawn only when the user styles it: across the plot at the highlight, as wide
    // (or high) as a band on a band row axis, following the x domain's tween.
    const auto line_class = props.cross_line_class;
    const auto line_style = props.cross_line_style;
    using kiv_core::animation::ops::MathOp;
    const auto tweened_x = [context] {
        return context.x_tween.scale.math(MathOp::Multiply, context.cross_x.node())
            .math(MathOp::Add, context.x_tween.offset);
    };
    auto cross = kiv_core::element::flow::when(
        [interactive, line_class, line_style] {
            return interactive.get() && (line_class.get() || !(line_style.get() == Style{}));
        },
        [context, row_axis, x_map, y_map, line_class, line_style, tweened_x]() -> ElNode {
            // The band's width is followed only while the line shows: a plot without one reads
            // neither map for it when they move.
            const Memo<float> row_band = reactive::computed([row_axis, x_map, y_map] {
                return plot_band_width(row_axis.get() == Axis::Y ? y_map.get() : x_map.get());
            });
            return kiv_core::element::flow::dynamic(kiv_core::element::flow::render_fn(
                [context, row_axis, row_band, line_class, line_style, tweened_x] {
                    kiv_core::element::flow::Elements out;
                    const bool along_y = row_axis.get() == Axis::Y;
                    auto inner = View()
                                     .style_with([along_y](StyleRefinement& r) {
                                         setters::length(r, along_y ? StyleKey::Width : StyleKey::Height,
                                                         Length(kiv_core::geometry::DefiniteLength::fraction(1.0f)));
                                         setters::number(r, StyleKey::FlexShrink, 0.0f);
                                     })
                                     .app_class(line_class)
                                     .inline_style(line_style);
                    if (!along_y) {
                        out.push_back(plot_anchor_view(tweened_x(), context.hover_opacity.node())
                                          .style_with([row_band](StyleRefinement& r) {
                                              setters::length(r, StyleKey::Bottom, Length(Points(0)));
                                              setters::length(r, StyleKey::Width, Length(Points(row_band.get())));
                                          })
                                          .child(std::move(inner))
                                          .into_element());
                        return out;
                    }
                    namespace part = kiv_core::element::style::transform_part;
                    out.push_back(View()
                                      .style_with([row_band](StyleRefinement& r) {
                                          setters::keyword(r, StyleKey::Position, "absolute");
                                          setters::lengths(r, {StyleKey::Left, StyleKey::Right, StyleKey::Top},
                                                           Points(0));
                                          setters::keyword(r, StyleKey::JustifyContent, "center");
                                          setters::keyword(r, StyleKey::AlignItems, "center");
                                          setters::translate(r, true,
                                                             kiv_core::geometry::DefiniteLength::fraction(-0.5f));
                                          setters::length(r, StyleKey::Height, Length(Points(row_band.get())));
                                      })
                                      .pointer_events(PointerEvents::None)
                                      .bind_transform(part::TRANSLATE_Y, context.cross_y)
                                      .bind(StyleKey::Opacity, context.hover_opacity)
                                      .child(std::move(inner))
                                      .into_element());
                    return out;
                }));
        });
    // The hover dots: one per registered series that has hover-dot props and is styled, at its
    // hover point under the domain tweens, visible with the cross line.
    const auto plot_dot_class = props.dot_class;
    const auto plot_dot_style = props.dot_style;
    auto dots = kiv_core::element::flow::when(
        [interactive] { return interactive.get(); },
        [context, plot_dot_class, plot_dot_style] {
            using Entry = std::pair<series::Mark, Axis>;
            const auto registered = context.series;
            auto entries = [registered] {
                std::vector<Entry> out;
                for (const series::Mark& m : registered.get())
                    out.emplace_back(m, m.axis.handle().live() ? m.axis.get() : Axis::Y);
                return out;
            };
            return kiv_core::element::flow::each(
                entries,
                [](const Entry& e) { return std::pair<uint64_t, uint8_t>(e.first.id, uint8_t(e.second)); },
                [context, plot_dot_class, plot_dot_style](reactive::ReadSignal<Entry> item,
                                                          reactive::ReadSignal<size_t>) -> ElNode {
                    const Entry entry = item.get_untracked();
                    const series::Mark mark = entry.first;
                    if (!mark.dot) return View().into_element();
                    const series::DotProps own = *mark.dot;
                    using kiv_core::animation::ops::MathOp;
                    const tween::Tween& ty = entry.second == Axis::Y2 ? context.y2_tween : context.y_tween;
                    const auto x = context.x_tween.scale.math(MathOp::Multiply, mark.dot_x.node())
                                       .math(MathOp::Add, context.x_tween.offset);
                    const auto y =
                        ty.scale.math(MathOp::Multiply, mark.dot_y.node()).math(MathOp::Add, ty.offset);
                    auto dot = kiv_core::element::flow::when(
                        [own, plot_dot_class, plot_dot_style] {
                            return plot_dot_class.get() || !(plot_dot_style.get() == Style{}) ||
                                   own.dot_class.get() || !(own.dot_style.get() == Style{});
                        },
                        [own, plot_dot_class, plot_dot_style] {
                            return View()
                                .style_with([](StyleRefinement& r) {
                                    setters::number(r, StyleKey::FlexGrow, 0.0f);
                                    setters::number(r, StyleKey::FlexShrink, 0.0f);
                                })
                                .app_class([own, plot_dot_class]() -> std::optional<SharedString> {
                                    if (auto c = own.dot_class.get()) return c;
                                    return plot_dot_class.get();
                                })
                                .inline_style([own, plot_dot_style] {
                                    Style mine = own.dot_style.get();
                                    return mine == Style{} ? plot_dot_style.get() : mine;
                                })
                                .into_element();
                        });
                    return dot_anchor(x, y, context.hover_opacity.node(), std::move(dot).into_element());
                });
        });
    // The tooltip: the slot's content in a box beside the highlight.
    const auto tooltip_slot = props.tooltip_content;
    auto tip = kiv_core::element::flow::when(
        [interactive, tooltip_slot] { return interactive.get() && tooltip_slot.get().has_value(); },
        [context, row_axis, place, tooltip_slot, tweened_x]() -> ElNode {
            return kiv_core::element::flow::dynamic(
                kiv_core::element::flow::render_fn([context, row_axis, place, tooltip_slot, tweened_x] {
                    auto content = kiv_core::element::flow::dynamic(kiv_core::element::flow::render_fn([tooltip_slot] {
                        kiv_core::element::flow::Elements out;
                        if (const auto s = tooltip_slot.get())
                            out.push_back(kiv_core::element::builder::SlotElement(*s).into_element());
                        return out;
                    }));
                    const auto x = row_axis.get() == Axis::Y ? context.cross_x.node() : tweened_x();
                    kiv_core::element::flow::Elements out;
                    out.push_back(place.view(x, context.hover_opacity.node(), std::move(content)));
                    return out;
                }));
        });
    return std::move(root).child(std::move(cross)).child(std::move(dots)).child(std::move(tip));
}

}  // namespace kiv_base::plot
