// The treemap's labels over its cells (a name, and under a leaf's name its value; a group's name in
// its header band), each cut to one line and hidden when it does not fit, sliding from the old
// place to the new one while the cells move; and the hover box over the hovered node.

#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/treemap/treemap.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace kiv_base::plot::treemap::label {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace part = kiv_core::element::style::transform_part;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

struct TreemapSize {
    float width = 0, height = 0;
    bool operator==(const TreemapSize&) const = default;
};

bool treemap_has_text(const TextList& texts, size_t row) {
    return texts && row < texts->size() && !(*texts)[row].view().empty();
}

SharedString treemap_text(const TextList& texts, size_t row) {
    if (!texts || row >= texts->size()) return SharedString("");
    return (*texts)[row];
}

const pose::Spot* treemap_spot(const pose::TreemapPose& pose, LabelKey key) {
    for (const pose::Spot& s : *pose.spots)
        if (s.row == key.row && s.group == key.group) return &s;
    return nullptr;
}

Length treemap_points(float v) { return Length(Points(v)); }

}  // namespace

std::vector<LabelKey> label_keys(std::span<const pose::Spot> spots, const TextList& leaf_texts,
                                 const TextList& group_texts) {
    std::vector<LabelKey> keys;
    for (const pose::Spot& s : spots) {
        if (s.group ? s.band > 0 && treemap_has_text(group_texts, s.row) : treemap_has_text(leaf_texts, s.row))
            keys.push_back({s.row, s.group});
    }
    return keys;
}

ElNode labels(const Labels& given) {
    Labels inputs = given;
    const auto shown = inputs.mover.shown;
    inputs.index = reactive::computed([shown]() -> Held<LabelIndex> {
        auto index = std::make_shared<LabelIndex>();
        index->shown = shown.get();
        if (index->shown) {
            const std::vector<pose::Spot>& to = *index->shown->to.spots;
            index->target.reserve(to.size());
            for (size_t i = 0; i < to.size(); ++i) index->target.emplace(to[i].row * 2 + (to[i].group ? 1 : 0), i);
            if (index->shown->from) {
                const std::vector<pose::Spot>& from = *index->shown->from->spots;
                index->from.reserve(from.size());
                for (size_t i = 0; i < from.size(); ++i) index->from[std::string(from[i].key.view())] = i;
            }
        }
        return Held<LabelIndex>{std::move(index)};
    });
    const auto leaf_texts = inputs.label_texts;
    const auto group_texts = inputs.group_texts;
    // Said once a treemap, however often its cells change.
    const auto said = std::make_shared<bool>(false);
    return kiv_core::element::flow::each(
        [shown, leaf_texts, group_texts, said] {
            const std::optional<TreemapShown> now = shown.get();
            if (!now) return std::vector<LabelKey>{};
            std::vector<LabelKey> keys = label_keys(*now->to.spots, leaf_texts.get(), group_texts.get());
            if (keys.size() > MAX_LABELS) {
                if (!std::exchange(*said, true))
                    kiv_core::log::warn("kiv_base::plot::treemap", "`Treemap` labels at most {} cells; this one has {}",
                                        MAX_LABELS, keys.size());
                return std::vector<LabelKey>{};
            }
            return keys;
        },
        [](const LabelKey& k) { return std::pair<size_t, bool>(k.row, k.group); },
        [inputs](reactive::ReadSignal<LabelKey> key, reactive::ReadSignal<size_t>) {
            return label(inputs, key.get_untracked());
        });
}

ElNode label(const Labels& inputs, LabelKey key) {
    const auto shown = inputs.mover.shown;
    const auto progress = inputs.mover.progress;
    const auto index = inputs.index;
    const Memo<std::optional<pose::Spot>> spot = reactive::computed([shown, index, key]() -> std::optional<pose::Spot> {
        if (index) {
            const Held<LabelIndex> at = index->get();
            if (!at || !at->shown) return std::nullopt;
            const auto it = at->target.find(key.row * 2 + (key.group ? 1 : 0));
            if (it == at->target.end()) return std::nullopt;
            return (*at->shown->to.spots)[it->second];
        }
        const std::optional<TreemapShown> now = shown.get();
        if (!now) return std::nullopt;
        const pose::Spot* s = treemap_spot(now->to, key);
        if (!s) return std::nullopt;
        return *s;
    });
    // The box and whether the label enters (its key absent from the pose being left).
    struct Placed {
        LabelBox box;
        bool entering = false;
        bool operator==(const Placed&) const = default;
    };
    const Memo<std::optional<Placed>> placed = reactive::computed([shown, spot, index]() -> std::optional<Placed> {
        const std::optional<pose::Spot> s = spot.get();
        if (!s) return std::nullopt;
        if (index) {
            const Held<LabelIndex> at = index->get();
            std::optional<Region> previous;
            bool entering = false;
            if (at && at->shown && at->shown->from) {
                const auto it = at->from.find(std::string(s->key.view()));
                if (it != at->from.end())
                    previous = region_of((*at->shown->from->spots)[it->second]);
                else
                    entering = true;
            }
            return Placed{box_of(region_of(*s), previous), entering};
        }
        const std::optional<TreemapShown> now = shown.get();
        std::optional<Region> previous;
        bool entering = false;
        if (now && now->from) {
            entering = true;
            for (const pose::Spot& o : *now->from->spots)
                if (o.key.view() == s->key.view()) {
                    previous = region_of(o);
                    entering = false;
                }
        }
        return Placed{box_of(region_of(*s), previous), entering};
    });
    const auto dx = ambient::animated_value(0.0f);
    const auto dy = ambient::animated_value(0.0f);
    const auto entering = ambient::animated_value(0.0f);
    const auto first = ambient::animated_value(0.0f);
    const auto last = ambient::animated_value(0.0f);
    reactive::create_effect([placed, spot, dx, dy, entering, first, last] {
        const std::optional<Placed> now = placed.get();
        dx.set(now ? now->box.dx : 0.0f);
        dy.set(now ? now->box.dy : 0.0f);
        entering.set(now && now->entering ? 1.0f : 0.0f);
        const std::optional<pose::Spot> s = spot.get_untracked();
        first.set(s ? static_cast<float>(s->first) : 0.0f);
        last.set(s ? static_cast<float>(s->last) : 0.0f);
    });
    const auto container = Signal<TreemapSize>::new_({});
    const auto name_size = Signal<TreemapSize>::new_({});
    const auto value_size = Signal<TreemapSize>::new_({});
    const auto name_fit = [container, name_size] {
        const TreemapSize c = container.get(), n = name_size.get();
        return name_fits(n.height, c.width, c.height);
    };
    const auto value_fit = [container, name_size, value_size] {
        const TreemapSize c = container.get(), n = name_size.get(), v = value_size.get();
        return value_fits(n.height, v.width, v.height, c.width, c.height);
    };

    // Opacity: the appear factor, the dimming, and the pose progress for an entering label.
    const std::optional<pose::Spot> at_start = spot.get_untracked();
    const size_t slot = at_start ? at_start->slot : 0;
    std::optional<AnimatedNode> appear = reactive::untracked([&] { return inputs.appear(slot); });
    std::optional<AnimatedNode> dim = reactive::untracked([&] { return inputs.dim(first, last); });
    // 1 − entering · (1 − P).
    AnimatedNode opacity = progress.node()
                               .math(MathOp::Subtract, 1.0f)
                               .math(MathOp::Multiply, entering.node())
                               .math(MathOp::Add, 1.0f);
    if (appear) opacity = opacity.math(MathOp::Multiply, *appear);
    if (dim) opacity = opacity.math(MathOp::Multiply, *dim);
    const AnimatedNode rest = progress.node().math(MathOp::Multiply, -1.0f).math(MathOp::Add, 1.0f);

    const TreemapProps& props = inputs.props;
    const bool group = key.group;
    const bool centred_leaf = !group && props.label_placement.get_untracked() == TreemapLabelPlacement::Center;
    const auto placement = props.label_placement;

    auto name = Text([texts = group ? inputs.group_texts : inputs.label_texts, row = key.row] {
                    return treemap_text(texts.get(), row);
                })
                    .style_with([name_fit](StyleRefinement& r) {
                        setters::number(r, StyleKey::FlexGrow, 0.0f);
                        setters::number(r, StyleKey::FlexShrink, 0.0f);
                        setters::number(r, StyleKey::NumberOfLines, 1.0f);
                        setters::keyword(r, StyleKey::TextOverflow, "ellipsis");
                        setters::length(r, StyleKey::MaxWidth,
                                        Length(kiv_core::geometry::DefiniteLength::fraction(1.0f)));
                        setters::number(r, StyleKey::Opacity, name_fit() ? 1.0f : 0.0f);
                    })
                    .on_layout([name_size](const kiv_core::element::events::Rect& b) {
                        const TreemapSize s{b.size.width.value, b.size.height.value};
                        if (!(name_size.get_untracked() == s)) name_size.set(s);
                    });
    auto value = kiv_core::element::flow::when(
        [group, texts = inputs.value_texts] { return !group && texts.get() != nullptr; },
        [texts = inputs.value_texts, row = key.row, value_size, value_fit, props] {
            auto text = Text([texts, row] { return treemap_text(texts.get(), row); })
                            .style_with([](StyleRefinement& r) {
                                setters::number(r, StyleKey::FlexGrow, 0.0f);
                                setters::number(r, StyleKey::FlexShrink, 0.0f);
                            })
                            .app_class([c = props.value_label_class] { return c.get(); })
                            .inline_style([st = props.value_label_style] { return st.get().style; })
                            .on_layout([value_size](const kiv_core::element::events::Rect& b) {
                                const TreemapSize s{b.size.width.value, b.size.height.value};
                                if (!(value_size.get_untracked() == s)) value_size.set(s);
                            });
            return View()
                .style_with([value_fit](StyleRefinement& r) {
                    setters::keyword(r, StyleKey::AlignItems, "flex-start");
                    const bool fits = value_fit();
                    setters::number(r, StyleKey::Opacity, fits ? 1.0f : 0.0f);
                    if (!fits) setters::length(r, StyleKey::Height, treemap_points(0));
                })
                .child(std::move(text))
                .into_element();
        });
    auto inner = View()
                     .style_with([group, placement](StyleRefinement& r) {
                         setters::number(r, StyleKey::FlexGrow, 1.0f);
                         setters::number(r, StyleKey::FlexShrink, 1.0f);
                         setters::length(r, StyleKey::FlexBasis, treemap_points(0));
                         setters::keyword(r, StyleKey::Overflow, "hidden");
                         setters::keyword(r, StyleKey::FlexDirection, "column");
                         setters::keyword(r, StyleKey::AlignItems, "flex-start");
                         setters::keyword(r, StyleKey::JustifyContent, "flex-start");
                         if (!group && placement.get() == TreemapLabelPlacement::Center) {
                             setters::keyword(r, StyleKey::AlignItems, "center");
                             setters::keyword(r, StyleKey::JustifyContent, "center");
                         }
                     })
                     .on_layout([container](const kiv_core::element::events::Rect& b) {
                         const TreemapSize s{b.size.width.value, b.size.height.value};
                         if (!(container.get_untracked() == s)) container.set(s);
                     })
                     .child(std::move(name))
                     .child(std::move(value));
    (void)centred_leaf;

    auto outer = View()
                     .style_with([placed](StyleRefinement& r) {
                         setters::keyword(r, StyleKey::Position, "absolute");
                         setters::keyword(r, StyleKey::Overflow, "hidden");
                         setters::keyword(r, StyleKey::FlexDirection, "column");
                         const std::optional<Placed> now = placed.get();
                         if (!now) {
                             setters::keyword(r, StyleKey::Display, "none");
                             return;
                         }
                         setters::length(r, StyleKey::Left, treemap_points(now->box.left));
                         setters::length(r, StyleKey::Top, treemap_points(now->box.top));
                         setters::length(r, StyleKey::Width, treemap_points(now->box.width));
                         setters::length(r, StyleKey::Height, treemap_points(now->box.height));
                     })
                     .pointer_events(PointerEvents::None)
                     .project_data("dark",
                                   [spot] {
                                       const auto s = spot.get();
                                       return s && s->color && cell::is_dark(*s->color);
                                   })
                     .bind_transform(part::TRANSLATE_X, rest.math(MathOp::Multiply, dx.node()))
                     .bind_transform(part::TRANSLATE_Y, rest.math(MathOp::Multiply, dy.node()))
                     .bind(StyleKey::Opacity, opacity);
    if (group)
        outer = std::move(outer)
                    .app_class([c = props.group_label_class] { return c.get(); })
                    .inline_style([st = props.group_label_style] { return st.get().style; });
    else
        outer = std::move(outer)
                    .app_class([c = props.label_class] { return c.get(); })
                    .inline_style([st = props.label_style] { return st.get().style; });
    return std::move(outer).child(std::move(inner)).into_element();
}

ElNode hover_box(const PlotContext& context, Memo<LayoutHandle> laid, const TreemapProps& props) {
    const PlotContext ctx = context;
    const auto hover_class = props.hover_class;
    const auto hover_style = props.hover_style;
    return kiv_core::element::flow::when(
        [interactive = ctx.interactive, hover_class, hover_style] {
            return interactive.get() && (hover_class.get().has_value() || !(hover_style.get() == Style{}));
        },
        [ctx, laid, hover_class, hover_style] {
            const auto x = ambient::animated_value(0.0f);
            const auto y = ambient::animated_value(0.0f);
            const auto shown = ambient::animated_value(0.0f);
            const auto last_row = reactive::stored<std::optional<uint32_t>>(std::nullopt);
            reactive::create_effect([ctx, laid, x, y, shown, last_row] {
                const std::optional<uint32_t> row = ctx.highlight.get();
                if (!row) {
                    last_row.replace(std::nullopt);
                    return;
                }
                const LayoutHandle l = laid.get_untracked();
                if (!l || *row >= l->index.size() || !l->index[*row]) {
                    shown.set(0.0f);
                    last_row.replace(std::nullopt);
                    return;
                }
                const layout::Rect& r = l->nodes[*l->index[*row]].rect;
                shown.set(1.0f);
                const std::optional<uint32_t> before = last_row.replace(row);
                const std::optional<PlotMotion> m = ctx.motion.get_untracked();
                const bool reduced = reactive::untracked([] { return ambient::reduce_motion(); });
                if (before && *before != *row && m && m->pointer && !reduced) {
                    (void)x.spring(*m->pointer, r.x0);
                    (void)y.spring(*m->pointer, r.y0);
                } else {
                    x.set(r.x0);
                    y.set(r.y0);
                }
            });
            const auto extent = [ctx, laid](bool height) {
                return [ctx, laid, height] {
                    const std::optional<uint32_t> row = ctx.highlight.get();
                    const LayoutHandle l = laid.get();
                    if (!row || !l || *row >= l->index.size() || !l->index[*row]) return Length::automatic();
                    const layout::Rect& r = l->nodes[*l->index[*row]].rect;
                    return treemap_points(height ? r.y1 - r.y0 : r.x1 - r.x0);
                };
            };
            return View()
                .style_with([extent](StyleRefinement& r) {
                    setters::keyword(r, StyleKey::Position, "absolute");
                    setters::lengths(r, {StyleKey::Left, StyleKey::Top}, Points(0));
                    setters::keyword(r, StyleKey::FlexDirection, "column");
                    setters::length(r, StyleKey::Width, extent(false)());
                    setters::length(r, StyleKey::Height, extent(true)());
                })
                .pointer_events(PointerEvents::None)
                .bind_transform(part::TRANSLATE_X, x.node())
                .bind_transform(part::TRANSLATE_Y, y.node())
                .bind(StyleKey::Opacity, shown.node().math(MathOp::Multiply, ctx.hover_opacity.node()))
                .child(View()
                           .style_with([](StyleRefinement& r) {
                               setters::number(r, StyleKey::FlexGrow, 1.0f);
                               setters::number(r, StyleKey::FlexShrink, 1.0f);
                               setters::length(r, StyleKey::FlexBasis, treemap_points(0));
                           })
                           .app_class([hover_class] { return hover_class.get(); })
                           .inline_style(hover_style))
                .into_element();
        })
        .into_element();
}

}  // namespace kiv_base::plot::treemap::label
