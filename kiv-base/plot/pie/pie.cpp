#include "kiv-base/plot/pie/pie.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/geometry/js_value.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>

namespace kiv_base::plot::pie {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::View;
using kiv_core::element::rows::RowAccessor;
using kiv_core::element::rows::Texts;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

bool pie_counts(double v) { return v > 0.0 && std::isfinite(v); }

// The NaN-ignoring smaller and larger of two angles.
float pie_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float pie_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

template <class Out, class Reading>
ambient::Async<ambient::Unit> pie_feed_task(Reading reading, Signal<Out> out, Stored<uint64_t> generation,
                                            uint64_t mine) {
    auto values = co_await std::move(reading);
    if (generation.get() == mine) out.set(std::move(values));
    co_return;
}

// A feed of one entry per row: read at once when the accessor can, else awaited (a newer run
// drops an older answer).
template <class Out, class Accessor, class Now, class Later>
Signal<Out> pie_feed(std::function<Rows()> rows, std::function<std::optional<Accessor>()> accessor, Now now,
                     Later later) {
    auto out = Signal<Out>::new_(nullptr);
    const auto generation = reactive::stored<uint64_t>(0);
    reactive::create_effect([rows, accessor, out, generation, now, later] {
        const Rows table = rows();
        const std::optional<Accessor> reader = accessor();
        const uint64_t mine = generation.with([](uint64_t& g) { return ++g; });
        if (!reader) {
            out.set(nullptr);
            return;
        }
        if (auto values = now(*reader, table)) {
            out.set(std::move(*values));
            return;
        }
        (void)ambient::spawn<ambient::Unit>(pie_feed_task<Out>(later(*reader, table), out, generation, mine));
    });
    return out;
}

}  // namespace

KIV_PROPS_DEFINE(PieProps, KIV_PIE_PROPS)

// --- poses ---

float grow_angle(const PiePose& pose, uint32_t row, float fallback) {
    if (pose.slices)
        for (auto it = pose.slices->rbegin(); it != pose.slices->rend(); ++it)
            if (it->row < row) return it->end;
    return fallback;
}

PiePose lerp(const PiePose& from, const PiePose& to, float t) {
    std::vector<Slice> out;
    const std::vector<Slice> none;
    const std::vector<Slice>& was = from.slices ? *from.slices : none;
    const std::vector<Slice>& now = to.slices ? *to.slices : none;
    out.reserve(now.size());
    // The first slice of each row in `from`, found by a sorted index rather than a scan per slice.
    std::vector<std::pair<uint32_t, size_t>> index;
    index.reserve(was.size());
    for (size_t i = 0; i < was.size(); ++i) index.emplace_back(was[i].row, i);
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const Slice& s : now) {
        auto it = std::lower_bound(index.begin(), index.end(), s.row,
                                   [](const auto& e, uint32_t row) { return e.first < row; });
        if (it != index.end() && it->first == s.row) {
            const Slice& a = was[it->second];
            out.push_back({s.row, lerp_float(a.start, s.start, t), lerp_float(a.end, s.end, t)});
        } else {
            const float a = was.empty() ? to.start : grow_angle(from, s.row, to.start);
            out.push_back({s.row, lerp_float(a, s.start, t), lerp_float(a, s.end, t)});
        }
    }
    return PiePose{share(std::move(out)), lerp(from.inner, to.inner, t), lerp(from.outer, to.outer, t), to.start};
}

ArcPose lerp(const ArcPose& from, const ArcPose& to, float t) {
    return {lerp(from.inner, to.inner, t), lerp(from.outer, to.outer, t), lerp_float(from.start, to.start, t),
            lerp_float(from.end, to.end, t)};
}

float half_side(const PlotSize& size) { return 0.5f * pie_min(size.width, size.height); }

float resolve(const RadiusPair& radius, float half) {
    const float r = radius.points + radius.fraction * half;
    return r > 0.0f ? r : 0.0f;
}

float resolve_length(DefiniteLength length, float half) { return resolve(radius_pair(length), half); }

// --- layout ---

std::vector<Slice> slices_of(const std::vector<double>& values, float start, float end) {
    double total = 0.0, largest = 0.0;
    for (double v : values)
        if (pie_counts(v)) {
            total += v;
            largest = std::max(largest, v);
        }
    // Past the largest double the shares are taken of the values divided by the largest.
    double scale = 1.0;
    if (!std::isfinite(total)) {
        scale = largest;
        total = 0.0;
        for (double v : values)
            if (pie_counts(v)) total += v / scale;
    }
    std::vector<Slice> out;
    float cursor = start;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!pie_counts(v)) continue;
        const float span = total > 0.0 ? (end - start) * static_cast<float>((v / scale) / total) : 0.0f;
        out.push_back({static_cast<uint32_t>(i), cursor, cursor + span});
        cursor += span;
    }
    return out;
}

std::optional<uint32_t> slice_at(const std::vector<Slice>& slices, const Ring& ring, float start_angle,
                                 float end_angle, Point p) {
    const float a = pie_min(start_angle, end_angle);
    const float dx = p.x - ring.cx, dy = p.y - ring.cy;
    const float d = std::hypot(dx, dy);
    if (!(ring.inner <= d && d <= ring.outer)) return std::nullopt;
    const float theta = std::atan2(dy, dx);
    float o = std::fmod(theta + HALF_PI - a, TWO_PI);
    if (o < 0.0f) o += TWO_PI;
    const float u = a + o;
    for (const Slice& s : slices)
        if (pie_min(s.start, s.end) <= u && u < pie_max(s.start, s.end)) return s.row;
    return std::nullopt;
}

LabelPlace LabelPlace::of(const SectorShape& shape, float cx, float cy, float gap, float side) {
    const float mid = (shape.start + shape.end) / 2.0f;
    const float R = shape.outer;
    const float sx = std::sin(mid), cy_ = std::cos(mid);
    LabelPlace p;
    p.dir_x = sx;
    p.dir_y = -cy_;
    p.anchor_x = cx + R * sx;
    p.anchor_y = cy - R * cy_;
    p.elbow_x = cx + (R + gap) * sx;
    p.elbow_y = cy - (R + gap) * cy_;
    p.end_x = cx + (R + gap) * side;
    p.end_y = p.elbow_y;
    p.side = side;
    return p;
}

float SliceItem::dim() const { return std::bit_cast<float>(dim_bits); }

// --- feeds ---

Signal<Shared<double>> value_feed(std::function<Rows()> rows, std::function<std::optional<RowAccessor>()> accessor) {
    return pie_feed<Shared<double>, RowAccessor>(
        std::move(rows), std::move(accessor),
        [](const RowAccessor& a, const Rows& table) { return a.values_now(table); },
        [](const RowAccessor& a, const Rows& table) { return a.values(table); });
}

Signal<Texts> text_feed(std::function<Rows()> rows, std::function<std::optional<RowText>()> accessor) {
    return pie_feed<Texts, RowText>(
        std::move(rows), std::move(accessor), [](const RowText& a, const Rows& table) { return a.texts_now(table); },
        [](const RowText& a, const Rows& table) { return a.texts(table); });
}

Memo<Shared<std::optional<Hsla>>> color_feed(const PlotContext& context, Signal<Texts> texts) {
    const PlotContext ctx = context;
    return reactive::computed([ctx, texts]() -> Shared<std::optional<Hsla>> {
        const Texts now = texts.get();
        if (!now) return nullptr;
        std::vector<std::optional<Hsla>> out;
        out.reserve(now->size());
        for (const SharedString& t : *now) out.push_back(ctx.colors(t.view()));
        return share(std::move(out));
    });
}

kiv_core::element::animated::AnimatedValue hover_lift(const PlotContext& context, uint32_t row) {
    const auto value = ambient::animated_value(0.0f);
    const auto last = reactive::stored<float>(0.0f);
    const auto highlight = context.highlight;
    const auto motion = context.motion;
    reactive::create_effect([value, last, highlight, motion, row] {
        const std::optional<uint32_t> now = highlight.get();
        const float target = now && *now == row ? 1.0f : 0.0f;
        if (last.get() == target) return;
        last.with([&](float& l) { l = target; });
        const std::optional<PlotMotion> m = motion.get_untracked();
        const auto spring = m ? m->pointer : std::nullopt;
        if (!spring || ambient::reduce_motion()) {
            value.set(target);
            return;
        }
        (void)value.spring(*spring, target);
    });
    return value;
}

Signal<RowClasses> slice_classes(Prop<Rows> rows, Prop<std::optional<SliceClass>> classes) {
    return row_classes([rows] { return rows.get(); }, [classes] { return classes.get(); });
}

// --- the view ---

ElNode Pie::view(Props& props, uint32_t node) {
    const auto context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Pie");
        return layer(View().into_element());
    }
    const PlotContext ctx = *context;
    const PieProps p = props;
    const auto data = ctx.data;
    const auto y = ctx.y;
    const auto values = value_feed([data] { return data.get(); },
                                   [value = p.value, y]() -> std::optional<RowAccessor> {
                                       if (auto v = value.get()) return v;
                                       return y.get();
                                   });
    const Memo<Slices> slices = reactive::computed([values, start = p.start_angle, end = p.end_angle]() -> Slices {
        const Shared<double> vs = values.get();
        const float s = start.get(), e = end.get();
        if (!vs) return share<Slice>({});
        return share(slices_of(*vs, s, e));
    });
    const Memo<Ring> ring = reactive::computed([size = ctx.size, inner = p.inner_radius, outer = p.outer_radius] {
        const PlotSize s = size.get();
        const float half = half_side(s);
        return Ring{0.5f * s.width, 0.5f * s.height, resolve_length(inner.get(), half),
                    resolve_length(outer.get(), half)};
    });
    const auto update = Update<PiePose>::make(
        ctx, [slices, inner = p.inner_radius, outer = p.outer_radius, start = p.start_angle] {
            return PiePose{slices.get(), radius_pair(inner.get()), radius_pair(outer.get()), start.get()};
        });
    const auto start = p.start_angle, end = p.end_angle;
    ctx.add_hit_with(
        [slices, ring, start, end](Point at) -> std::optional<uint32_t> {
            const Slices list = slices.get_untracked();
            if (!list) return std::nullopt;
            return slice_at(*list, ring.get_untracked(), start.get_untracked(), end.get_untracked(), at);
        },
        [slices, ring](uint32_t row) -> std::optional<Point> {
            const Slices list = slices.get_untracked();
            if (!list) return std::nullopt;
            for (const Slice& s : *list)
                if (s.row == row) {
                    const Ring r = ring.get_untracked();
                    const float m = (s.start + s.end) / 2.0f, d = (r.inner + r.outer) / 2.0f;
                    return Point{r.cx + d * std::sin(m), r.cy - d * std::cos(m)};
                }
            return std::nullopt;
        });
    const auto classes = slice_classes(ctx.data, p.slice_class);
    const auto color_texts = text_feed([data] { return data.get(); }, [color = p.color] { return color.get(); });
    const auto colors = color_feed(ctx, color_texts);
    const PieParts parts{ctx, slices, ring, update, p};

    using Key = std::tuple<uint32_t, bool, uint32_t>;
    auto items = [slices, lift = p.hover_lift, dim = p.hover_dim] {
        const Slices list = slices.get();
        const bool lifts = lift.get().value > 0.0f;
        const float d = dim.get().value;
        const float clamped = d > 0.0f ? std::min(d, 1.0f) : 0.0f;
        std::vector<SliceItem> out;
        if (list)
            for (const Slice& s : *list) out.push_back({s.row, lifts, std::bit_cast<uint32_t>(clamped)});
        return out;
    };
    auto canvases = kiv_core::element::flow::each(
        items, [](const SliceItem& i) { return Key{i.row, i.lift, i.dim_bits}; },
        [parts, classes, colors](reactive::ReadSignal<SliceItem> item, reactive::ReadSignal<size_t>) {
            return slice_canvas(parts, item.get_untracked(), classes, colors);
        });

    const auto label = p.label;
    // Said once a pie, however often its slices change.
    const auto said = std::make_shared<bool>(false);
    auto labels = kiv_core::element::flow::when([label] { return label.get().has_value(); },
                                                [parts, data, label, said] {
        const auto texts = text_feed([data] { return data.get(); }, [label] { return label.get(); });
        const auto line_classes = slice_classes(parts.context.data, parts.props.label_line_class);
        const auto lift = parts.props.hover_lift;
        const auto slices = parts.slices;
        auto label_items = [slices, texts, lift, said] {
            const Slices list = slices.get();
            const Texts t = texts.get();
            const bool lifts = lift.get().value > 0.0f;
            std::vector<std::pair<uint32_t, bool>> out;
            if (!list || !t) return out;
            if (list->size() > MAX_LABELS) {
                if (!std::exchange(*said, true))
                    kiv_core::log::warn("kiv_base::plot", "`Pie` labels at most {} slices; this one has {}",
                                        MAX_LABELS, list->size());
                return out;
            }
            for (const Slice& s : *list)
                if (s.row < t->size() && !(*t)[s.row].view().empty()) out.emplace_back(s.row, lifts);
            return out;
        };
        return kiv_core::element::flow::each(
            label_items, [](const std::pair<uint32_t, bool>& i) { return i; },
            [parts, texts, line_classes](reactive::ReadSignal<std::pair<uint32_t, bool>> item,
                                         reactive::ReadSignal<size_t>) {
                const auto [row, lifts] = item.get_untracked();
                std::optional<kiv_core::element::animated::AnimatedValue> lift;
                if (lifts) lift = hover_lift(parts.context, row);
                auto text = [texts, row = row]() -> SharedString {
                    const Texts t = texts.get();
                    if (!t || row >= t->size()) return SharedString("");
                    return (*t)[row];
                };
                return slice_label(parts, row, lift, text, line_classes);
            });
    });
    return layer(View()
                     .style_with([](StyleRefinement& r) {
                         setters::keyword(r, StyleKey::Position, "absolute");
                         setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                                          kiv_core::geometry::Points(0));
                     })
                     .child(std::move(canvases))
                     .child(std::move(labels))
                     .into_element());
}

}  // namespace kiv_base::plot::pie
