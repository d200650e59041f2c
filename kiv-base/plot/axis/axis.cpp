#include "kiv-base/plot/axis/axis.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/plot.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace kiv_base::plot::axis {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

using AxisAnswer = kiv_core::element::task::Answer<tl::expected<SharedString, std::string>>;

// A label row's key: its index times this, plus 1 on the y2 scale, 2 along a vertical axis and 4
// over a linear map (the only kind a domain tween moves).
constexpr size_t AXIS_ROW_KINDS = 8;

// What moves an axis's tick marks and labels with the domain tween of the axis they stand on: a
// row laid out at its new place p shows at p × scale + offset, so it is shifted along the axis by
// (scale − 1) × p + offset, frame by frame in the animation graph. Each row keeps p in a value of
// its own; one effect of the axis sets them all, and only while a tween runs (at rest the shift is
// 0 whatever p holds), so a resize at rest reads no row's place. The nodes `scale − 1` are made
// once an axis, under its owner, as rows first need them.
struct AxisGlide {
    struct Row {
        size_t key = 0;
        kiv_core::element::animated::AnimatedValue place;
    };
    // By the id of the row's place: a row leaving takes itself out at once, however many stay.
    std::unordered_map<uint32_t, Row> rows;
    std::array<std::optional<kiv_core::element::animated::AnimatedNode>, 3> stretch;
    reactive::Owner owner;
};

// The tween a row with this key follows: the x axis's along a horizontal axis, else the y or y2
// axis's by the row's scale.
const tween::Tween& axis_tween_of(const PlotContext& ctx, size_t key) {
    if ((key & 2) == 0) return ctx.x_tween;
    return (key & 1) != 0 ? ctx.y2_tween : ctx.y_tween;
}

// The row's outer box with its shift bound; the row's value leaves the axis's list with the row.
template <class Position>
View axis_tweened(View outer, const PlotContext& ctx, const std::shared_ptr<AxisGlide>& glide, size_t key,
                  Position position) {
    if ((key & 4) == 0) return outer;
    using kiv_core::animation::ops::MathOp;
    namespace part = kiv_core::element::style::transform_part;
    const size_t which = (key & 2) == 0 ? 0 : (key & 1) != 0 ? 2 : 1;
    const tween::Tween& tween = axis_tween_of(ctx, key);
    auto& stretch = glide->stretch[which];
    if (!stretch) glide->owner.scope([&] { stretch = tween.scale.math(MathOp::Subtract, 1.0f); });
    const auto p = ambient::animated_value(0.0f);
    // A row made while the tween runs starts at its place; later ones come from the axis's effect.
    if (tween.moving.get_untracked())
        if (const auto at = reactive::untracked([&] { return position(key / AXIS_ROW_KINDS); })) p.set(*at);
    glide->rows.emplace(p.id(), AxisGlide::Row{key, p});
    reactive::cleanup_boxed([weak = std::weak_ptr<AxisGlide>(glide), id = p.id()] {
        const auto g = weak.lock();
        if (!g) return;
        g->rows.erase(id);
    });
    const auto shift = stretch->math(MathOp::Multiply, p.node()).math(MathOp::Add, tween.offset);
    return std::move(outer).bind_transform((key & 2) != 0 ? part::TRANSLATE_Y : part::TRANSLATE_X, shift);
}

ambient::Async<ambient::Unit> axis_script_labels(std::vector<AxisAnswer> answers, Shared<double> values,
                                                 Stored<uint64_t> runs, uint64_t mine,
                                                 Signal<Shared<Label>> labels) {
    std::vector<SharedString> texts;
    texts.reserve(answers.size());
    for (auto& answer : answers) {
        tl::expected<SharedString, std::string> got = co_await answer;
        texts.push_back(got ? std::move(*got) : SharedString());
    }
    if (runs.get() == mine) labels.set(paired(*values, std::move(texts)));
    co_return;
}

bool axis_shown(const Prop<std::optional<SharedString>>& cls, const Prop<Style>& style) {
    return cls.get().has_value() || !(style.get() == Style{});
}

}  // namespace

KIV_PROPS_DEFINE(PlotAxisProps, KIV_PLOT_AXIS_PROPS)

bool TickFormat::operator==(const TickFormat& o) const {
    const auto* a = std::get_if<Native>(&kind);
    const auto* b = std::get_if<Native>(&o.kind);
    return a && b && a->function == b->function;
}

void label_texts(Memo<TickValues> ticks, Stored<uint64_t> runs, Signal<Shared<Label>> labels,
                 Memo<Shared<SharedString>> categories, Prop<std::optional<TickFormat>> format) {
    reactive::create_effect([ticks, runs, labels, categories, format] {
        const TickValues tv = ticks.get();
        const uint64_t mine = runs.with([](uint64_t& n) { return ++n; });
        const std::optional<TickFormat> f = format.get();
        const std::vector<double>& values = *tv.values;
        if (!f) {
            const Shared<SharedString> names = categories.get();
            std::vector<SharedString> texts;
            texts.reserve(values.size());
            for (double v : values) {
                if (names && v >= 0 && v == std::floor(v) && v < static_cast<double>(names->size()))
                    texts.push_back((*names)[static_cast<size_t>(v)]);
                else
                    texts.push_back(default_text(tv.precision, v));
            }
            labels.set(paired(values, std::move(texts)));
            return;
        }
        if (const auto* native = std::get_if<TickFormat::Native>(&f->kind)) {
            std::vector<SharedString> texts;
            texts.reserve(values.size());
            for (size_t k = 0; k < values.size(); ++k) texts.push_back((*native->function)(values[k], k));
            labels.set(paired(values, std::move(texts)));
            return;
        }
        const auto& script = std::get<TickFormat::Script>(f->kind);
        std::vector<AxisAnswer> answers;
        answers.reserve(values.size());
        for (size_t k = 0; k < values.size(); ++k)
            answers.push_back(script.function.call_async({values[k], static_cast<uint32_t>(k)}));
        auto task =
            std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(ambient::spawn<ambient::Unit>(
                axis_script_labels(std::move(answers), tv.values, runs, mine, labels)));
        reactive::cleanup_boxed([task] {
            if (*task) std::move(**task).cancel();
        });
    });
}

ElNode PlotAxis::view(Props& props, uint32_t node) {
    const auto context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "PlotAxis");
        return layer(View().into_element());
    }
    const PlotContext ctx = *context;
    const auto placement = props.placement;
    const auto label_placement = props.label_placement;
    const auto scale = props.scale;
    const Memo<scale::AxisMap> shown = reactive::computed([ctx, placement, scale] {
        if (!is_vertical(placement.get())) return ctx.x_map.get();
        return scale.get() == ValueScale::Y2 ? ctx.y2_map.get() : ctx.y_map.get();
    });
    const Memo<Shared<SharedString>> categories =
        reactive::computed([ctx, placement, scale]() -> Shared<SharedString> {
            if (!is_vertical(placement.get())) return ctx.x_categories.get();
            return scale.get() == ValueScale::Y2 ? nullptr : ctx.y_categories.get();
        });
    const auto data = ctx.data;
    const Memo<ScaleTicks> scale_ticks = reactive::computed([shown, categories, data] {
        const Shared<SharedString> names = categories.get();
        // The row count is read in place: the rows are not copied each time the map moves.
        const size_t rows =
            names ? names->size()
                  : reactive::Node(data.handle()).with<Rows>("a prop", [](const Rows& r) { return r.len; });
        return ScaleTicks::of(shown.get(), rows);
    });
    const auto ticks = props.ticks;
    const auto tick_values = props.tick_values;
    const auto warned = reactive::stored<bool>(false);
    // Without a count of its own, an axis takes one from its length.
    const Memo<std::optional<uint32_t>> by_length = reactive::computed([placement, shown] {
        return length_count(shown.get(), is_vertical(placement.get()));
    });
    const Memo<TickValues> values = reactive::computed([scale_ticks, ticks, tick_values, warned, by_length] {
        const TickList given = tick_values.get();
        std::optional<std::span<const double>> list;
        if (given) list = std::span<const double>(*given);
        std::optional<uint32_t> count = ticks.get();
        if (!count && !given) count = by_length.get();
        TickValues out = scale_ticks.get().ticks(count, list);
        if (out.capped && !warned.replace(true))
            kiv_core::log::warn("kiv_base::plot", "`PlotAxis` shows at most {} ticks; the rest are left out",
                                MAX_TICKS);
        return out;
    });
    const auto labels = Signal<Shared<Label>>::new_(share(std::vector<Label>{}));
    label_texts(values, reactive::stored<uint64_t>(0), labels, categories, props.format);

    // Room above and below for the end labels of a vertical axis with outside labels.
    const auto heights = Signal<std::vector<LabelMeasure>>::new_({});
    // And room beside the plotting area for the widest of them: outside labels stand left of a
    // left axis and right of a right one, which would put them past the plot's own bounds.
    const auto widths = Signal<std::vector<LabelMeasure>>::new_({});
    const auto fractions = Signal<std::vector<LabelMeasure>>::new_({});
    // Only the room reads the fractions, and only beside a vertical axis with outside labels: any
    // other axis keeps none and follows neither its map nor its labels, so a resize along it
    // reruns nothing here.
    reactive::create_effect([shown, labels, fractions, placement, label_placement] {
        std::vector<LabelMeasure> next;
        const bool measured =
            is_vertical(placement.get()) && label_placement.get() != AxisLabelPlacement::Inside;
        const scale::AxisMap map = measured ? shown.get() : scale::AxisMap{};
        const Shared<Label> list = measured ? labels.get() : nullptr;
        if (const auto* l = measured ? std::get_if<scale::Linear>(&map.kind) : nullptr) {
            const float lo = std::min(l->start, l->end), span = std::abs(l->end - l->start);
            for (size_t i = 0; list && i < list->size(); ++i) {
                const double v = (*list)[i].value;
                if (!std::isfinite(v)) continue;
                const float f = l->span == 0.0 ? 0.5f : static_cast<float>((v - l->lo) / l->span);
                const float at = l->start + (l->end - l->start) * f;
                if (!(span > 0.0f)) continue;
                const float t = (at - lo) / span;
                if (t >= -0.001f && t <= 1.001f) next.emplace_back(i, t);
            }
        }
        const auto current = fractions.get_untracked();
        bool same = current.size() == next.size();
        for (size_t k = 0; same && k < next.size(); ++k)
            same = current[k].first == next[k].first && std::abs(current[k].second - next[k].second) <= 1e-4f;
        if (!same) fractions.set(std::move(next));
    });
    // The end labels of a vertical axis with outside labels stand past the value range's ends by up
    // to half their height: room inside the plotting area, so they keep off a horizontal axis's
    // labels beyond it.
    const Memo<geometry::Insets> ends = reactive::computed([ctx, placement, label_placement, heights, fractions] {
        if (!is_vertical(placement.get()) || label_placement.get() == AxisLabelPlacement::Inside)
            return geometry::Insets{};
        const auto [above, below] = label_insets(heights.get(), fractions.get(), ctx.height.get());
        return geometry::Insets{above, below};
    });
    ctx.add_inset(ends, geometry::InsetKind::Inside);
    // Outside labels stand beyond the plotting area: beside it, as wide as the widest of them, for
    // a vertical axis; below or above it, as high as the highest, for a horizontal one. As with the
    // end labels, no more than a third of the plot goes to them.
    const Memo<geometry::Insets> band =
        reactive::computed([ctx, placement, label_placement, heights, widths] {
            if (label_placement.get() == AxisLabelPlacement::Inside) return geometry::Insets{};
            const AxisPlacement p = placement.get();
            const auto largest = [](const std::vector<LabelMeasure>& measures, float cap) {
                float most = 0.0f;
                for (const LabelMeasure& m : measures)
                    if (m.second > most) most = m.second;
                return std::min(most, cap);
            };
            if (is_vertical(p)) {
                const float widest = largest(widths.get(), ctx.width.get() / 3.0f);
                const bool left = p == AxisPlacement::Left;
                return geometry::Insets{0.0f, 0.0f, left ? widest : 0.0f, left ? 0.0f : widest};
            }
            const float highest = largest(heights.get(), ctx.height.get() / 3.0f);
            const bool top = p == AxisPlacement::Top;
            return geometry::Insets{top ? highest : 0.0f, top ? 0.0f : highest};
        });
    ctx.add_inset(band, geometry::InsetKind::Outside);

    // The axis's side with only the lengths a part of it uses, one memo each, reading only those:
    // a resize wakes only the parts it moves (a left axis's labels stay put when the plot grows
    // wider). `uses` names the lengths a part needs, width then height, for the placement. The line
    // and the tick marks make theirs only while they show.
    const auto width = ctx.width, height = ctx.height;
    const auto plot_room = ctx.room;
    const auto side_using = [width, height, placement, label_placement, plot_room](auto uses) {
        return reactive::computed([width, height, placement, label_placement, plot_room, uses] {
            const AxisPlacement p = placement.get();
            const auto [w, h] = uses(p);
            const geometry::Insets area = plot_room.get().area;
            return Side{w ? width.get() : 0.0f, h ? height.get() : 0.0f, p, label_placement.get(),
                        area.left, area.right, area.top, area.bottom};
        });
    };
    using Uses = std::pair<bool, bool>;
    // The line: its length, and its edge when it stands at the bottom or on the right.
    const auto line_uses = [](AxisPlacement p) {
        return is_vertical(p) ? Uses{p == AxisPlacement::Right, true}
                              : Uses{true, p == AxisPlacement::Bottom};
    };
    // The outer box of a label: along a horizontal axis its span and its edge; along a vertical one
    // its extent, and its edge when it stands on the right.
    const Memo<Side> anchor_side = side_using([](AxisPlacement p) {
        return Uses{!is_vertical(p) || p == AxisPlacement::Right, true};
    });
    // A tick mark: the edge it stands on.
    const auto tick_uses = [](AxisPlacement p) {
        return Uses{p == AxisPlacement::Right, p == AxisPlacement::Bottom};
    };
    // The middle box of a label: the axis's extent.
    const Memo<Side> extent_side = side_using([](AxisPlacement p) {
        return Uses{!is_vertical(p), is_vertical(p)};
    });
    // The box of a label's text: no length at all.
    const Memo<Side> label_side = side_using([](AxisPlacement) { return Uses{false, false}; });
    const auto laid_out = [shows = ctx.laid_out] { return shows.get(); };
    const auto place = [](const scale::AxisMap& map, const Label& label) -> std::optional<float> {
        const auto at = map.tick(label.value);
        if (!at || !std::isfinite(*at)) return std::nullopt;
        return at;
    };
    const auto position = [labels, shown, place](size_t i) -> std::optional<float> {
        const Shared<Label> list = labels.get();
        if (!list || i >= list->size()) return std::nullopt;
        return place(shown.get(), (*list)[i]);
    };
    const auto glide = std::make_shared<AxisGlide>();
    glide->owner = reactive::Owner::current();
    reactive::create_effect([ctx, glide, position] {
        const bool moving[] = {ctx.x_tween.moving.get(), ctx.y_tween.moving.get(), ctx.y2_tween.moving.get()};
        if (!moving[0] && !moving[1] && !moving[2]) return;
        for (const auto& [id, row] : glide->rows) {
            const size_t which = (row.key & 2) == 0 ? 0 : (row.key & 1) != 0 ? 2 : 1;
            if (!moving[which]) continue;
            if (const auto at = position(row.key / AXIS_ROW_KINDS)) row.place.set(*at);
        }
    });
    // One row per label, keyed by index, scale, orientation and whether the map is linear, so a
    // change of any of these rebuilds them all: only a vertical axis's labels report their
    // heights, only rows over a linear map move with a domain tween.
    // Read from the ticks' form (linear exactly over a linear map), which a resize leaves as it is.
    const Memo<bool> linear = reactive::computed(
        [scale_ticks] { return std::holds_alternative<ScaleTicks::Linear>(scale_ticks.get().form); });
    const auto rows = [labels, scale, placement, linear] {
        const size_t n = labels.get()->size();
        const size_t s = (scale.get() == ValueScale::Y2 ? 1 : 0) | (is_vertical(placement.get()) ? 2 : 0) |
                         (linear.get() ? 4 : 0);
        std::vector<size_t> keys(n);
        for (size_t i = 0; i < n; ++i) keys[i] = i * AXIS_ROW_KINDS + s;
        return keys;
    };
    const auto key = [](const size_t& k) { return k; };

    const auto line_class = props.line_class;
    const auto line_style = props.line_style;
    auto line = flow::when(
        [laid_out, line_class, line_style] { return laid_out() && axis_shown(line_class, line_style); },
        [side_using, line_uses, line_class, line_style] {
            const Memo<Side> line_side = side_using(line_uses);
            return View()
                .style_with([line_side](StyleRefinement& r) {
                    setters::keyword(r, StyleKey::Position, "absolute");
                    line_side.get().line(r);
                })
                .child(View()
                           .style_with([](StyleRefinement& r) {
                               setters::number(r, StyleKey::FlexGrow, 0.0f);
                               setters::number(r, StyleKey::FlexShrink, 0.0f);
                           })
                           .app_class(line_class)
                           .inline_style(line_style))
                .into_element();
        });

    const auto tick_class = props.tick_class;
    const auto tick_style = props.tick_style;
    auto marks = flow::when(
        [laid_out, tick_class, tick_style] { return laid_out() && axis_shown(tick_class, tick_style); },
        [ctx, glide, rows, key, side_using, tick_uses, position, tick_class, tick_style] {
            const Memo<Side> tick_side = side_using(tick_uses);
            return flow::each(rows, key,
                              [ctx, glide, tick_side, position, tick_class, tick_style](
                                  reactive::ReadSignal<size_t> k, reactive::ReadSignal<size_t>) {
                                  const size_t i = k.get_untracked() / AXIS_ROW_KINDS;
                                  auto outer = View().style_with([tick_side, position, i](StyleRefinement& r) {
                                      setters::keyword(r, StyleKey::Position, "absolute");
                                      setters::lengths(r, {StyleKey::Width, StyleKey::Height},
                                                       kiv_core::geometry::Points(0));
                                      setters::keyword(r, StyleKey::AlignItems, "center");
                                      tick_side.get().tick(r, position(i));
                                  });
                                  return axis_tweened(std::move(outer), ctx, glide, k.get_untracked(), position)
                                      .child(View()
                                                 .style_with([](StyleRefinement& r) {
                                                     setters::number(r, StyleKey::FlexGrow, 0.0f);
                                                     setters::number(r, StyleKey::FlexShrink, 0.0f);
                                                 })
                                                 .app_class(tick_class)
                                                 .inline_style(tick_style))
                                      .into_element();
                              });
        });

    const auto label_class = props.label_class;
    const auto label_style = props.label_style;
    auto texts = flow::when(laid_out, [ctx, glide, rows, key, anchor_side, extent_side, label_side, position, place,
                                       labels, shown, label_class, label_style, heights, widths] {
        // Which labels stand in the first half of the axis, a flag each: the middle boxes follow
        // these alone, so a resize that keeps every label in its half leaves them all as they are.
        const Memo<std::vector<bool>> halves = reactive::computed([extent_side, labels, shown, place] {
            const Side side = extent_side.get();
            const Shared<Label> list = labels.get();
            const scale::AxisMap map = shown.get();
            std::vector<bool> out;
            if (list) {
                out.reserve(list->size());
                for (const Label& label : *list) out.push_back(side.first_half(place(map, label)));
            }
            return out;
        });
        return flow::each(
            rows, key,
            [ctx, glide, anchor_side, halves, label_side, position, labels, label_class, label_style, heights, widths](
                reactive::ReadSignal<size_t> k, reactive::ReadSignal<size_t>) {
                const size_t i = k.get_untracked() / AXIS_ROW_KINDS;
                // The row's measured height leaves with the row.
                reactive::cleanup_boxed([heights, widths, i] {
                    for (const auto& measures : {heights, widths}) {
                        if (!measures.handle().live()) continue;
                        auto list = measures.get_untracked();
                        const auto end = std::remove_if(list.begin(), list.end(),
                                                        [i](const LabelMeasure& m) { return m.first == i; });
                        if (end == list.end()) continue;
                        list.erase(end, list.end());
                        measures.set(std::move(list));
                    }
                });
                auto text = Text([labels, i] {
                                const Shared<Label> list = labels.get();
                                return list && i < list->size() ? (*list)[i].text : SharedString();
                            })
                                .app_class(label_class)
                                .inline_style([label_style] { return label_style.get().style; });
                auto box = View()
                               .style_with([label_side](StyleRefinement& r) {
                                   setters::number(r, StyleKey::FlexGrow, 0.0f);
                                   setters::number(r, StyleKey::FlexShrink, 0.0f);
                                   label_side.get().label(r);
                               })
                               .child(std::move(text));
                // The labels' sizes make the room the axis asks for; a label that only moved
                // reports nothing new.
                std::move(box).on_layout([heights, widths, i](const kiv_core::element::events::Rect& bounds) {
                    const auto keep = [i](Signal<std::vector<LabelMeasure>> measures, float v) {
                        // A label that only moved keeps its size: the list is read in place.
                        if (measures.with_untracked([&](const std::vector<LabelMeasure>& now) {
                                return std::find(now.begin(), now.end(), LabelMeasure{i, v}) != now.end();
                            }))
                            return;
                        auto list = measures.get_untracked();
                        list.erase(std::remove_if(list.begin(), list.end(),
                                                  [i](const LabelMeasure& m) { return m.first == i; }),
                                   list.end());
                        list.emplace_back(i, v);
                        measures.set(std::move(list));
                    };
                    keep(heights, bounds.size.height.value);
                    keep(widths, bounds.size.width.value);
                });
                auto window = View()
                                  .style_with([label_side, halves, i](StyleRefinement& r) {
                                      const std::vector<bool> half = halves.get();
                                      label_side.get().window(r, i < half.size() && half[i]);
                                  })
                                  .child(std::move(box));
                auto outer = View().style_with([anchor_side, position, i](StyleRefinement& r) {
                    setters::keyword(r, StyleKey::Position, "absolute");
                    anchor_side.get().anchor(r, position(i));
                });
                return axis_tweened(std::move(outer), ctx, glide, k.get_untracked(), position)
                    .child(std::move(window))
                    .into_element();
            });
    });

    return layer(View()
                     .style_with([](StyleRefinement& r) {
                         setters::keyword(r, StyleKey::Position, "absolute");
                         setters::lengths(r,
                                          {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                                          kiv_core::geometry::Points(0));
                     })
                     .child(std::move(line))
                     .child(std::move(marks))
                     .child(std::move(texts))
                     .into_element());
}

}  // namespace kiv_base::plot::axis

namespace kiv_core::element::value {

using kiv_base::plot::axis::AxisLabelStyle;
using kiv_base::plot::axis::TickFormat;

Decoded<std::optional<TickFormat>> JsValue<std::optional<TickFormat>>::from_js(JsIn v) {
    if (v.is_nullish()) return std::optional<TickFormat>();
    if (v.kind() != JsKind::Function)
        return tl::make_unexpected(v.expected("a function of a tick's value and index"));
    auto function = callback::Callback<std::tuple<double, uint32_t>, SharedString>::from_js(v);
    if (!function) return tl::make_unexpected(std::move(function.error()));
    return std::optional<TickFormat>(TickFormat{TickFormat::Script{std::move(*function)}});
}

Decoded<AxisLabelStyle> JsValue<AxisLabelStyle>::from_js(JsIn v) {
    auto style = JsValue<builder::Style>::from_js(v);
    if (!style) return tl::make_unexpected(std::move(style.error()));
    return AxisLabelStyle{std::move(*style)};
}

}  // namespace kiv_core::element::value
