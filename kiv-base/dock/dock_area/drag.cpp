#include "kiv-base/dock/dock_area/drag.h"

#include "kiv-base/dock/dock_area/controller.h"
#include "kiv-base/dock/dock_area/view.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kiv_base::dock::dock_area {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
namespace events = kiv_core::element::events;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::SharedString;
using kiv_core::element::builder::View;
using kiv_core::element::host::Overlay;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::ops::Placement;
using kiv_core::style::StyleKey;
using Measured = kiv_core::element::task::Answer<std::optional<kiv_core::core::measure::Measurement>>;

// A body's share near each edge that counts as that edge.
constexpr float EDGE_SHARE = 0.35f;
constexpr float FAR_SHARE = 0.65f;

std::optional<DragBounds> drag_bounds_of(const std::optional<kiv_core::core::measure::Measurement>& m) {
    if (!m) return std::nullopt;
    return DragBounds{{Points(m->page_x), Points(m->page_y)}, {Points(m->width), Points(m->height)}};
}

struct DragPending {
    std::optional<NodeId> group;
    std::vector<std::pair<PanelId, Measured>> tabs;
    Measured bar;
    std::optional<Measured> body;
};

// Measures every registered group once: every request goes out before the first answer is awaited.
ambient::Async<ambient::Unit> drag_measure(AreaCx cx, std::vector<GroupRefs> snapshot) {
    std::vector<DragPending> pending;
    pending.reserve(snapshot.size());
    for (const GroupRefs& refs : snapshot) {
        DragPending p{refs.group, {}, refs.bar.measure(), std::nullopt};
        const TabList tabs = refs.tabs ? *refs.tabs : TabList{};
        p.tabs.reserve(tabs.size());
        for (const auto& [panel, ref] : tabs) p.tabs.emplace_back(panel, ref.measure());
        if (refs.body) p.body = refs.body->measure();
        pending.push_back(std::move(p));
    }
    std::vector<Zone> zones;
    zones.reserve(pending.size());
    for (DragPending& p : pending) {
        Zone zone;
        zone.group = p.group;
        zone.bar = drag_bounds_of(co_await p.bar);
        if (p.body) zone.body = drag_bounds_of(co_await *p.body);
        for (auto& [panel, answer] : p.tabs)
            if (auto b = drag_bounds_of(co_await answer)) zone.tabs.emplace_back(panel, *b);
        zones.push_back(std::move(zone));
    }
    cx.zones.replace(std::move(zones));
    if (const auto running = cx.tab_drag.get_untracked()) cx.drag_to(running->x, running->y);
    co_return;
}

float drag_centre(const DragBounds& b, bool vertical) {
    return vertical ? b.origin.y.value + b.size.height.value / 2 : b.origin.x.value + b.size.width.value / 2;
}

// The indicator's rectangle: the target's, or its half on the target's side.
DragBounds indicator_rect(const DropAt& at) {
    DragBounds r = at.rect;
    if (!at.side) return r;
    const float w = r.size.width.value, h = r.size.height.value;
    switch (*at.side) {
        case Placement::Top: r.size.height = Points(h * 0.5f); break;
        case Placement::Bottom:
            r.origin.y = Points(r.origin.y.value + h * 0.5f);
            r.size.height = Points(h * 0.5f);
            break;
        case Placement::Left: r.size.width = Points(w * 0.5f); break;
        case Placement::Right:
            r.origin.x = Points(r.origin.x.value + w * 0.5f);
            r.size.width = Points(w * 0.5f);
            break;
    }
    return r;
}

void drag_length(StyleRefinement& r, StyleKey key, float points) {
    setters::length(r, key, reactive::Reactive<Length>(Length(Points(points))));
}

DropFacts drop_facts(const AreaCx& cx) {
    DropFacts facts;
    facts.locked = cx.props.locked.get_untracked();
    facts.zoomed = cx.zoom.get_untracked().has_value();
    // Read from the area's index: a pointer move over a long group copies none of its panels.
    const auto index = cx.area_index.get_untracked();
    facts.panel_count = [index](NodeId group) -> std::optional<size_t> {
        const IndexedGroup* g = index->group(group);
        if (!g) return std::nullopt;
        return g->panels->size();
    };
    facts.group_of = [index](std::string_view panel) -> std::optional<std::pair<NodeId, std::vector<PanelId>>> {
        const IndexedGroup* g = index->group_of(panel);
        if (!g) return std::nullopt;
        return std::make_pair(g->id, *g->panels);
    };
    return facts;
}

}  // namespace

bool bounds_contain(const DragBounds& b, float x, float y) {
    return x >= b.origin.x.value && x < b.origin.x.value + b.size.width.value && y >= b.origin.y.value &&
           y < b.origin.y.value + b.size.height.value;
}

layout::Insert DropAt::to_insert() const {
    if (side) return layout::Insert{layout::Insert::Split{group, *side, std::nullopt}};
    return layout::Insert{layout::Insert::Tab{group, index, true}};
}

size_t slot_at(const Zone& zone, std::string_view dragged, float x, float y) {
    if (!zone.bar) return 0;
    const bool vertical = zone.bar->size.height.value > zone.bar->size.width.value;
    const float along = vertical ? y : x;
    size_t slot = 0;
    for (const auto& [panel, b] : zone.tabs)
        if (panel.view() != dragged && drag_centre(b, vertical) < along) ++slot;
    return slot;
}

std::optional<Placement> body_side(const DragBounds& b, float x, float y) {
    const float bx = b.origin.x.value, by = b.origin.y.value, w = b.size.width.value, h = b.size.height.value;
    if (x < bx + EDGE_SHARE * w) return Placement::Left;
    if (x > bx + FAR_SHARE * w) return Placement::Right;
    if (y < by + EDGE_SHARE * h) return Placement::Top;
    if (y > by + FAR_SHARE * h) return Placement::Bottom;
    return std::nullopt;
}

std::optional<DropAt> resolve_drop(const std::vector<Zone>& zones, const TabDrag& drag, float x, float y,
                                   const DropFacts& facts) {
    if (facts.locked) return std::nullopt;
    for (const Zone& zone : zones) {
        if (!zone.bar || !bounds_contain(*zone.bar, x, y)) continue;
        const size_t slot = slot_at(zone, drag.panel.view(), x, y);
        if (zone.group) {
            if (facts.zoomed) return std::nullopt;
            return DropAt{*zone.group, std::nullopt, slot, zone.body ? *zone.body : *zone.bar};
        }
        // The compact strip: insert beside the tab at the slot, in that tab's own group.
        std::vector<std::pair<float, const PanelId*>> candidates;
        const bool vertical = zone.bar->size.height.value > zone.bar->size.width.value;
        for (const auto& [panel, b] : zone.tabs)
            if (panel.view() != drag.panel.view()) candidates.emplace_back(drag_centre(b, vertical), &panel);
        if (candidates.empty()) return std::nullopt;
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return std::isless(a.first, b.first); });
        const bool after = slot >= candidates.size();
        const PanelId& reference = *candidates[after ? candidates.size() - 1 : slot].second;
        const auto held = facts.group_of ? facts.group_of(reference.view()) : std::nullopt;
        if (!held) return std::nullopt;
        size_t position = 0;
        bool found = false;
        for (const PanelId& p : held->second) {
            if (p.view() == drag.panel.view()) continue;
            if (p.view() == reference.view()) {
                found = true;
                break;
            }
            ++position;
        }
        if (!found) return std::nullopt;
        return DropAt{held->first, std::nullopt, position + (after ? 1 : 0), *zone.bar};
    }
    if (facts.zoomed) return std::nullopt;
    for (const Zone& zone : zones) {
        if (!zone.group || !zone.body || !bounds_contain(*zone.body, x, y)) continue;
        const NodeId g = *zone.group;
        const auto side = body_side(*zone.body, x, y);
        const auto count = facts.panel_count ? facts.panel_count(g) : std::nullopt;
        const bool one_panel = count && *count == 1;
        if (drag.from == g && (!side || one_panel)) continue;
        return DropAt{g, side, std::nullopt, *zone.body};
    }
    return std::nullopt;
}

// --- the area context's drag operations ---

void AreaCx::start_drag(PanelId panel, std::optional<NodeId> from, float x, float y) const {
    reactive::untracked([&] {
        tab_drag.set(TabDrag{std::move(panel), from, x, y, std::nullopt});
        zones.replace({});
        const bool now_compact = compact.get();
        std::vector<GroupRefs> snapshot;
        groups.with([&](std::vector<GroupRefs>& list) {
            for (const GroupRefs& refs : list)
                if (refs.group.has_value() != now_compact) snapshot.push_back(refs);
        });
        (void)ambient::spawn<ambient::Unit>(drag_measure(*this, std::move(snapshot)));
    });
}

std::optional<DropAt> AreaCx::resolve(const TabDrag& drag, float x, float y) const {
    return reactive::untracked([&] {
        const DropFacts facts = drop_facts(*this);
        return zones.with([&](std::vector<Zone>& now) { return resolve_drop(now, drag, x, y, facts); });
    });
}

void AreaCx::drag_to(float x, float y) const {
    reactive::untracked([&] {
        auto running = tab_drag.get();
        if (!running) return;
        running->at = resolve(*running, x, y);
        running->x = x;
        running->y = y;
        tab_drag.set(std::move(*running));
    });
}

void AreaCx::drop_at(float x, float y) const {
    drag_to(x, y);
    const auto running = tab_drag.get_untracked();
    if (!running) return;
    reactive::untracked([&] {
        tab_drag.set(std::nullopt);
        zones.replace({});
    });
    if (!running->at) return;
    const layout::Insert insert = running->at->to_insert();
    if (compact.get_untracked()) reactive::untracked([&] { compact_group.set(running->at->group); });
    const PanelId panel = running->panel;
    edit([&](Area& a) { return a.move_panel(panel, insert); });
}

void AreaCx::cancel_drag() const {
    reactive::untracked([&] {
        if (tab_drag.get()) tab_drag.set(std::nullopt);
        zones.replace({});
    });
}

// --- the drop indicator and the drag preview ---

ElNode drop_indicator(const AreaCx& cx, bool terminal) {
    const auto target = reactive::computed([cx]() -> std::optional<DropAt> {
        if (cx.compact.get()) return std::nullopt;
        const auto running = cx.tab_drag.get();
        if (!running) return std::nullopt;
        return running->at;
    });
    const auto shown = reactive::computed([target] { return target.get().has_value(); });
    return flow::when(shown, [cx, target, terminal]() -> flow::Elements {
        // The indicator fades in when shown and glides when its target moves.
        const auto previous = reactive::stored(std::optional<DragBounds>{});
        reactive::create_effect([target, previous, terminal] {
            const auto at = target.get();
            // Without a target the overlay is on its way out with the drop or the cancel: the commit
            // that follows is the layout's own change, which must not glide.
            if (!at) return;
            const std::optional<DragBounds> now = indicator_rect(*at);
            reactive::untracked([&] {
                const auto before = previous.replace(now);
                if (before == now) return;
                if (terminal || ambient::reduce_motion()) return;
                kiv_core::ops::LayoutTransition fade;
                fade.curve.kind = kiv_core::ops::LayoutCurve::Kind::EaseOut;
                fade.duration_ms = 160;
                fade.property = kiv_core::ops::LayoutProperty::Opacity;
                kiv_core::ops::LayoutAnimation animation;
                animation.update = fade;
                if (!before) {
                    animation.create = fade;
                    animation.remove = fade;
                }
                ambient::animate_layout(animation);
            });
        });
        const auto laid_out = reactive::stored(false);
        const auto ticks = cx.indicator_ticks;
        Overlay overlay;
        overlay.pointer_events(kiv_core::props::PointerEvents::None);
        const auto render = cx.props.render_drop_indicator;
        auto built = std::move(overlay)
                         .on_layout([laid_out, ticks](const events::Rect&) {
                             if (laid_out.replace(true)) return;
                             ticks.set(ticks.get_untracked() + 1);
                         })
                         .focusable(false)
                         .style_with([target](StyleRefinement& r) {
                             const auto at = target.get();
                             if (!at) return;
                             const DragBounds b = indicator_rect(*at);
                             drag_length(r, StyleKey::Left, b.origin.x.value);
                             drag_length(r, StyleKey::Top, b.origin.y.value);
                             drag_length(r, StyleKey::Width, b.size.width.value);
                             drag_length(r, StyleKey::Height, b.size.height.value);
                         });
        if (terminal) {
            const kiv_core::color::Hsla accent{0.6027778f, 0.91f, 0.6f, 1.0f};
            const kiv_core::color::Hsla wash{0.6027778f, 0.91f, 0.6f, 0.12f};
            setters::number(built.node().style, StyleKey::BorderWidth, reactive::Reactive<float>(1.0f));
            built.border_color(kiv_core::color::Rgba::from(accent)).bg(kiv_core::color::Rgba::from(wash)).rounded(4);
            flow::Elements out;
            out.push_back(std::move(built).into_element());
            return out;
        }
        Overlay looked = std::move(built).app_class(cx.props.drop_indicator_class).inline_style(cx.props.drop_indicator_style);
        looked.node().children.push_back(flow::dynamic(flow::render_of([render, target]() -> flow::Elements {
            flow::Elements out;
            const auto at = target.get();
            const auto renderer = render.get();
            if (!at || !renderer) return out;
            View content(renderer->render(DockDropIndicator(at->group, at->side, at->index),
                                          SharedString(std::to_string(at->group))));
            setters::number(content.node().style, StyleKey::FlexGrow, reactive::Reactive<float>(1.0f));
            out.push_back(std::move(content).into_element());
            return out;
        })));
        flow::Elements out;
        out.push_back(std::move(looked).into_element());
        return out;
    }).into_element();
}

ElNode drag_preview(const AreaCx& cx) {
    const auto render = cx.props.render_drag_preview;
    const auto drag = cx.tab_drag;
    const auto dragging = reactive::computed([drag, render] { return drag.get().has_value() && render.get().has_value(); });
    const auto dragged = reactive::computed([drag]() -> std::optional<PanelId> {
        const auto running = drag.get();
        if (!running) return std::nullopt;
        return running->panel;
    });
    const auto px = ambient::animated_value(0.0f);
    const auto py = ambient::animated_value(0.0f);
    reactive::create_effect([drag, px, py] {
        const auto running = drag.get();
        if (!running) return;
        reactive::untracked([&] {
            px.set(running->x);
            py.set(running->y);
        });
    });
    const auto ticks = cx.indicator_ticks;
    const auto items = reactive::computed([dragging, ticks] {
        std::vector<uint32_t> out;
        if (dragging.get()) out.push_back(ticks.get());
        return out;
    });
    return flow::each(
        items, [](const uint32_t& t) { return t; },
        [cx, dragged, px, py, render](reactive::ReadSignal<uint32_t>, reactive::ReadSignal<size_t>) {
            Overlay overlay;
            overlay.pointer_events(kiv_core::props::PointerEvents::None);
            return std::move(overlay)
                .focusable(false)
                .left(0)
                .top(0)
                .bind_transform(0, px.node())
                .bind_transform(1, py.node())
                .child(flow::dynamic(flow::render_of([cx, dragged, render]() -> flow::Elements {
                    flow::Elements out;
                    const auto panel = dragged.get();
                    if (!panel) return out;
                    const auto value = reactive::untracked([&] { return tab_value(cx, panel->view()); });
                    if (!value) return out;
                    const auto renderer = render.get();
                    if (!renderer) return out;
                    out.push_back(renderer->render(*value, SharedString("preview")));
                    return out;
                })))
                .into_element();
        });
}

}  // namespace kiv_base::dock::dock_area
