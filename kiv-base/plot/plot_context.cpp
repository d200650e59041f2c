// The plot's context, which its marks register with, its props and events, and their values as
// scripts give them; the view itself is in plot.cpp.

#include "kiv-base/plot/plot.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/plot/marks/mark_order.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"

#include <algorithm>
#include <memory>

namespace kiv_base::plot {

namespace {

namespace host = kiv_core::element::host;
namespace path = kiv_core::canvas::path;
using kiv_core::canvas::Num;

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;

// Removes the entries with `id` from a registry, keeping the order of the others; nothing when the
// registry is already gone.
template <class T>
void plot_unregister(Signal<std::vector<T>> registry, uint64_t id) {
    if (!registry.handle().live()) return;
    auto list = registry.get_untracked();
    const auto end = std::remove_if(list.begin(), list.end(), [id](const T& e) { return e.id == id; });
    if (end == list.end()) return;
    list.erase(end, list.end());
    registry.set(std::move(list));
}

// The next registration id: the counter's value, which then moves on by one.
uint64_t plot_next_id(Stored<uint64_t> counter) {
    return counter.with([](uint64_t& n) { return n++; });
}

// Registers an entry under the next id where its mark stands among the marks of the registry's
// other entries, and removes it again when the calling owner goes.
template <class T>
uint64_t plot_register_in_order(Stored<uint64_t> counter, Signal<std::vector<T>> registry,
                                const std::shared_ptr<MarkOrder>& order, T entry, uint32_t mark) {
    const uint64_t id = plot_next_id(counter);
    entry.id = id;
    order->enter(id, mark);
    auto list = registry.get_untracked();
    const auto at = order->place_of(list, id);
    list.insert(at, std::move(entry));
    registry.set(std::move(list));
    reactive::cleanup_boxed([registry, order, id] {
        plot_unregister(registry, id);
        order->leave(id);
    });
    return id;
}

}  // namespace

KIV_PROPS_DEFINE(PlotProps, KIV_PLOT_PROPS)

KIV_EVENTS_DEFINE(PlotEvent, KIV_PLOT_EVENTS)

// --- the context ---

Memo<scale::AxisMap> PlotContext::map_of(Axis axis) const {
    if (axis == Axis::X) return x_map;
    return axis == Axis::Y ? y_map : y2_map;
}

uint64_t PlotContext::add(series::Mark entry) const {
    if (!entry.dot_x.live()) entry.dot_x = ambient::animated_value(0.0f);
    if (!entry.dot_y.live()) entry.dot_y = ambient::animated_value(0.0f);
    return plot_register_in_order(next_id, series, order, std::move(entry), mark);
}

uint64_t PlotContext::add_inset(Memo<geometry::Insets> request, geometry::InsetKind kind) const {
    return plot_register_in_order(next_id, insets, order, InsetEntry{0, request, kind}, mark);
}

uint64_t PlotContext::add_hit_with(
    std::function<std::optional<uint32_t>(Point)> test, std::function<std::optional<Point>(uint32_t)> point,
    std::function<std::optional<uint32_t>(std::optional<uint32_t>, keys::Step)> on_key) const {
    Hit hit;
    hit.test = std::make_shared<const std::function<std::optional<uint32_t>(Point)>>(std::move(test));
    hit.point = std::make_shared<const std::function<std::optional<Point>(uint32_t)>>(std::move(point));
    if (on_key)
        hit.on_key = std::make_shared<
            const std::function<std::optional<uint32_t>(std::optional<uint32_t>, keys::Step)>>(
            std::move(on_key));
    return plot_register_in_order(next_id, hits, order, std::move(hit), mark);
}

uint64_t PlotContext::add_bar(bar::BarEntry entry) const {
    return plot_register_in_order(next_id, bars, order, std::move(entry), mark);
}

uint64_t PlotContext::add_cell(cell::CellEntry entry) const {
    return plot_register_in_order(next_id, cells, order, std::move(entry), mark);
}

void ColorCache::use(const scale::OrdinalScale& ordinal) {
    if (scale && *scale == ordinal) return;
    scale = ordinal;
    extra.clear();
    extra_place.clear();
    domain_place.clear();
    // The first appearance of each name counts; a repeat takes no place.
    for (const SharedString& name : ordinal.domain)
        domain_place.try_emplace(std::string(name.view()), domain_place.size());
}

std::optional<scale::Hsla> ColorCache::color(std::string_view name) {
    if (!scale || name.empty() || scale->range.empty()) return std::nullopt;
    const auto& range = scale->range;
    const std::string key(name);
    if (auto found = domain_place.find(key); found != domain_place.end())
        return range[found->second % range.size()];
    if (scale->unknown) return scale->unknown;
    auto [at, made] = extra_place.try_emplace(key, extra.size());
    if (made) extra.emplace_back(name);
    return range[(domain_place.size() + at->second) % range.size()];
}

std::optional<scale::Hsla> PlotContext::colors(std::string_view name) const {
    const std::optional<scale::ColorScale> scale = color_scale.get();
    const auto* ordinal = scale ? std::get_if<scale::OrdinalScale>(&scale->kind) : nullptr;
    if (!ordinal) return std::nullopt;
    return color_cache.with([&](ColorCache& cache) {
        cache.use(*ordinal);
        return cache.color(name);
    });
}

std::shared_ptr<const std::vector<std::optional<scale::Hsla>>> PlotContext::colors_of(
    const std::vector<SharedString>& names) const {
    const std::optional<scale::ColorScale> scale = color_scale.get();
    const auto* ordinal = scale ? std::get_if<scale::OrdinalScale>(&scale->kind) : nullptr;
    if (!ordinal) return nullptr;
    return color_cache.with([&](ColorCache& cache) {
        cache.use(*ordinal);
        std::vector<std::optional<scale::Hsla>> out;
        out.reserve(names.size());
        for (const SharedString& name : names) out.push_back(cache.color(name.view()));
        return std::make_shared<const std::vector<std::optional<scale::Hsla>>>(std::move(out));
    });
}

std::shared_ptr<const std::vector<std::optional<scale::Hsla>>> PlotContext::shades_over(
    std::span<const double> values, std::optional<scale::Domain> extent) const {
    const std::optional<scale::ColorScale> scale = color_scale.get();
    const auto domain = scale::shade_domain(scale, extent);
    if (!domain) return nullptr;
    std::vector<std::optional<scale::Hsla>> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) out[i] = scale->shade(*domain, values[i]);
    return std::make_shared<const std::vector<std::optional<scale::Hsla>>>(std::move(out));
}

host::Painter PlotContext::clip(host::Painter painter, float pad) const {
    if (!appearing.get()) return painter;
    const PlotSize box = size.get();
    const float w = box.width, h = box.height;
    const kiv_core::element::animated::AnimatedNode revealed = appear.staggered(0, 1, 0.0f);
    const bool backward = x_map.get().backward();
    using kiv_core::animation::ops::MathOp;
    const kiv_core::element::animated::AnimatedNode edge =
        backward ? revealed.math(MathOp::Multiply, -w).math(MathOp::Add, w)
                 : revealed.math(MathOp::Multiply, w);
    const float fixed = backward ? w + pad : -pad;
    Num moving = Num::of(backward ? 0.0f : w);
    if (auto live = edge.live()) moving = Num::slot(static_cast<uint16_t>(painter.slot(*live)));
    return std::move(painter)
        .begin_path()
        .path(path::MoveTo{Num::of(fixed), Num::of(-pad)})
        .path(path::LineTo{moving, Num::of(-pad)})
        .path(path::LineTo{moving, Num::of(h + pad)})
        .path(path::LineTo{Num::of(fixed), Num::of(h + pad)})
        .close_path()
        .clip();
}

std::optional<PlotContext> plot_context() { return reactive::use_context<PlotContext>(); }

std::optional<PlotContext> plot_context(uint32_t mark) {
    std::optional<PlotContext> context = plot_context();
    if (context) context->mark = mark;
    return context;
}

}  // namespace kiv_base::plot

namespace kiv_core::element::value {

using kiv_base::plot::PlotMotion;
using kiv_base::plot::TooltipPlacement;
using kiv_base::plot::appear::AppearKey;

Decoded<TooltipPlacement> JsValue<TooltipPlacement>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "top") return TooltipPlacement::Top;
        if (*s == "pointer") return TooltipPlacement::Pointer;
    }
    return tl::make_unexpected(v.expected(R"(one of "top" | "pointer")"));
}

Decoded<PlotMotion> JsValue<PlotMotion>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    PlotMotion out;
    // Each entry may be missing or null; the first malformed one in this order is reported.
    auto read = [&v]<class T>(std::string_view name, std::optional<T>& slot) -> std::optional<PropError> {
        auto field = v.field(name);
        if (!field) return PropError(std::move(field.error()));
        if (field->in().is_nullish()) return std::nullopt;
        auto decoded = T::from_js(field->in());
        if (!decoded) return std::move(decoded.error()).at_field(name);
        slot = std::move(*decoded);
        return std::nullopt;
    };
    if (auto e = read("pointer", out.pointer)) return tl::make_unexpected(std::move(*e));
    for (auto [name, slot] : {std::pair{"enter", &out.enter},
                              {"exit", &out.exit},
                              {"appear", &out.appear},
                              {"update", &out.update}})
        if (auto e = read(name, *slot)) return tl::make_unexpected(std::move(*e));
    return out;
}

Decoded<AppearKey> JsValue<AppearKey>::from_js(JsIn v) {
    if (v.kind() == JsKind::Number) return AppearKey{*v.as_number()};
    if (v.kind() == JsKind::String) return AppearKey{SharedString(*v.as_string())};
    return tl::make_unexpected(v.expected("a number or a string"));
}

Decoded<std::optional<AppearKey>> JsValue<std::optional<AppearKey>>::from_js(JsIn v) {
    if (v.is_nullish()) return std::optional<AppearKey>();
    auto key = JsValue<AppearKey>::from_js(v);
    if (!key) return tl::make_unexpected(std::move(key.error()));
    return std::optional<AppearKey>(std::move(*key));
}

}  // namespace kiv_core::element::value
