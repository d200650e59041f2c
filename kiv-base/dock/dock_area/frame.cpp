#include "kiv-base/dock/dock_area/frame.h"

#include "kiv-base/dock/dock_area/view.h"
#include "kiv-base/resizable/resize_handle.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"

#include <algorithm>

namespace kiv_base::dock::dock_area {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace handles = kiv_base::resizable::resize_handle;
using kiv_core::element::SharedString;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::style::StyleKey;

void frame_length(StyleRefinement& r, StyleKey key, float points) {
    setters::length(r, key, reactive::Reactive<Length>(Length(Points(points))));
}

std::optional<DockPlacement> frame_opposite(DockPlacement placement) {
    if (placement == DockPlacement::Left) return DockPlacement::Right;
    if (placement == DockPlacement::Right) return DockPlacement::Left;
    return std::nullopt;
}

std::optional<DockInfo> frame_info(const Area& area, DockPlacement placement, bool open) {
    const DockPane* pane = area.dock(placement);
    if (!pane) return std::nullopt;
    return DockInfo(placement, open, Points(pane->dock.size), pane->dock.collapsible);
}

ElNode frame_now(const AreaCx& cx, DockPlacement placement) {
    const auto info = reactive::computed([cx, placement]() -> std::optional<DockInfo> {
        const bool open = cx.is_dock_open(placement);
        return cx.area.with([&](const Area& a) { return frame_info(a, placement, open); });
    });
    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const bool bottom = placement == DockPlacement::Bottom;
    View frame;
    {
        auto& r = frame.node().style;
        setters::keyword(r, StyleKey::Position, "relative");
        setters::number(r, StyleKey::FlexGrow, reactive::Reactive<float>(0.0f));
        setters::number(r, StyleKey::FlexShrink, reactive::Reactive<float>(1.0f));
        frame_length(r, StyleKey::MinWidth, 0);
        frame_length(r, StyleKey::MinHeight, 0);
        setters::keyword(r, StyleKey::FlexDirection, "column");
        setters::keyword(r, StyleKey::Overflow, "hidden");
    }
    const auto dragging = cx.dock_drag;
    const auto render_dock = cx.props.render_dock;
    View body;
    {
        auto& r = body.node().style;
        setters::number(r, StyleKey::FlexGrow, reactive::Reactive<float>(1.0f));
        setters::number(r, StyleKey::FlexShrink, reactive::Reactive<float>(1.0f));
        frame_length(r, StyleKey::FlexBasis, 0);
        frame_length(r, StyleKey::MinHeight, 0);
        frame_length(r, StyleKey::MinWidth, 0);
    }
    const float direction = dock_direction(placement);
    handles::ResizeHandleElement handle =
        handles::resize_handle()
            .axis(bottom ? kiv_core::geometry::Axis::Vertical : kiv_core::geometry::Axis::Horizontal)
            .edge(placement == DockPlacement::Left ? handles::HandleEdge::Trailing : handles::HandleEdge::Leading)
            .thumb_class(reactive::reactive_of<std::optional<SharedString>>(cx.props.handle_thumb_class))
            .accessibility_label(reactive::reactive_of<std::optional<SharedString>>(cx.props.handle_accessibility_label))
            .on_drag_start([cx, info, placement] {
                const auto now = info.get_untracked();
                const Points start = now ? now->size : Points(0);
                cx.dock_drag.set(DockDrag{placement, start, start});
            })
            .on_drag_move([cx, direction](Points travel) {
                const auto now = cx.dock_drag.get_untracked();
                if (!now) return;
                cx.dock_drag.set(DockDrag{now->dock, now->start, Points(now->start.value + travel.value * direction)});
            })
            .on_drag_end([cx, placement, direction](Points travel) { end_dock_drag(cx, placement, direction, travel.value); });
    {
        auto& props = *static_cast<handles::ResizeHandleProps*>(
            std::get<kiv_core::element::builder::kind::Component>(handle.node().kind).el.props->as_any_mut());
        props.thumb_style = cx.props.handle_thumb_style;
        props.set_children(true);
    }
    View line;
    frame_length(line.node().style, bottom ? StyleKey::Height : StyleKey::Width, 1);
    handle.node().children.push_back(
        std::move(line).app_class(cx.props.handle_class).inline_style(cx.props.handle_style).into_element());
    return std::move(frame)
        .style_with([cx, placement, info, dragging, terminal](StyleRefinement& r) {
            float shown = 0;
            const auto drag = dragging.get();
            if (drag && drag->dock == placement)
                shown = shown_dock_size(cx, placement, drag->size).value;
            else if (const auto i = info.get())
                shown = fit_dock(cx, placement, i->size).value;
            if (placement == DockPlacement::Bottom) {
                frame_length(r, terminal ? StyleKey::FlexBasis : StyleKey::Height, shown);
                if (terminal) frame_length(r, StyleKey::PaddingTop, TERMINAL_BOTTOM_PAD);
            } else {
                frame_length(r, StyleKey::Width, shown);
                if (terminal)
                    frame_length(r, placement == DockPlacement::Left ? StyleKey::PaddingRight : StyleKey::PaddingLeft,
                                 TERMINAL_SIDE_PAD);
            }
        })
        .style_when(
            [info] {
                const auto i = info.get();
                return !i || !i->open;
            },
            [](StyleRefinement& s) { setters::keyword(s, StyleKey::Display, "none"); })
        .app_class(cx.props.dock_class)
        .inline_style(cx.props.dock_style)
        .child(flow::dynamic(flow::render_of([render_dock, info, placement]() -> flow::Elements {
            flow::Elements out;
            const auto value = info.get();
            const auto renderer = render_dock.get();
            if (!value || !renderer) return out;
            out.push_back(renderer->render(*value, SharedString(std::string(state::placement_name(placement)))));
            return out;
        })))
        .child(std::move(body).child(region(cx, placement)))
        .child(std::move(handle).into_element())
        .into_element();
}

}  // namespace

std::optional<float> room_limit(const AreaCx& cx, DockPlacement placement) {
    const Size<Points> size = cx.size.get();
    if (placement == DockPlacement::Center) return std::nullopt;
    if (placement == DockPlacement::Bottom) return size.height.value - CENTER_ROOM;
    float across = 0;
    if (const auto other = frame_opposite(placement))
        across = cx.area.with([&](const Area& a) {
            const DockPane* pane = a.dock(*other);
            return pane && pane->dock.open ? pane->dock.size : 0.0f;
        });
    return size.width.value - CENTER_ROOM - across;
}

float clamp_to_room(const AreaCx& cx, DockPlacement placement, float size) {
    const auto limit = room_limit(cx, placement);
    if (!limit) return size;
    return std::min(std::max(size, DOCK_MIN_SHOWN), std::max(*limit, DOCK_MIN_SHOWN));
}

Points fit_dock(const AreaCx& cx, DockPlacement placement, Points size) {
    const Size<Points> area = cx.size.get();
    const float along = placement == DockPlacement::Bottom ? area.height.value : area.width.value;
    if (!(along > 0)) return size;
    if (placement == DockPlacement::Center) return Points(std::min(size.value, along));
    return Points(std::min(clamp_to_room(cx, placement, size.value), along));
}

Points shown_dock_size(const AreaCx& cx, DockPlacement placement, Points size) {
    if (size.value < DOCK_MIN_SHOWN && collapsible(cx, placement)) return Points(std::max(size.value, 0.0f));
    return Points(clamp_to_room(cx, placement, size.value));
}

bool collapsible(const AreaCx& cx, DockPlacement placement) {
    return cx.area.with_untracked([&](const Area& a) {
        const DockPane* pane = a.dock(placement);
        return pane && pane->dock.collapsible;
    });
}

float dock_direction(DockPlacement placement) { return placement == DockPlacement::Left ? 1.0f : -1.0f; }

void end_dock_drag(const AreaCx& cx, DockPlacement placement, float direction, float travel) {
    const auto running = cx.dock_drag.get_untracked();
    if (!running) return;
    cx.dock_drag.set(std::nullopt);
    float next = running->start.value + travel * direction;
    if (next < COLLAPSE_BELOW && collapsible(cx, placement)) {
        cx.edit([&](Area& a) {
            DockPane* pane = a.dock(placement);
            if (!pane || !pane->dock.open || !pane->dock.collapsible) return false;
            pane->dock.open = false;
            return true;
        });
        return;
    }
    next = reactive::untracked([&] { return clamp_to_room(cx, placement, next); });
    cx.edit([&](Area& a) {
        DockPane* pane = a.dock(placement);
        if (!pane) return false;
        const float stored = std::min(std::max(next, DOCK_MIN_SHOWN), dock_placement::MAX_DOCK_SIZE);
        if (pane->dock.size == stored) return false;
        pane->dock.size = stored;
        return true;
    });
}

ElNode dock_frame(const AreaCx& cx, DockPlacement placement) {
    const auto present = reactive::computed(
        [cx, placement] { return cx.area.with([&](const Area& a) { return a.dock(placement) != nullptr; }); });
    return flow::when(present, [cx, placement]() -> flow::Elements {
        flow::Elements out;
        out.push_back(frame_now(cx, placement));
        return out;
    }).into_element();
}

}  // namespace kiv_base::dock::dock_area
