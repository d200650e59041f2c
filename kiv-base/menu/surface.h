#pragma once
// The panel of an open menu, shared by the menu and the context menu. On a desktop it is an overlay
// anchored to the trigger (or to a point) that closes on a press outside and on escape and gives
// focus back to the trigger when it closes; elsewhere it is a bottom sheet over a backdrop, in which
// one level is on show at a time and escape first closes the deepest open submenu. The surface makes
// the menu's item registry and provides the menu context to the panel's content.

#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/menu/context.h"
#include "kiv-base/menu/event.h"

#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <optional>

namespace kiv_base::menu {

using kiv_core::ops::Align;
using PagePoint = kiv_core::geometry::Point<kiv_core::geometry::Points>;

// Where the desktop panel is anchored and where focus goes back.
struct SurfaceAnchor {
    // The trigger element (the menu), or the trigger region (the context menu).
    ElementRef trigger;
    // For the context menu: the window point the panel is anchored to.
    std::optional<Signal<PagePoint>> point;

    static SurfaceAnchor element(ElementRef trigger) { return {std::move(trigger), std::nullopt}; }
    static SurfaceAnchor at(Signal<PagePoint> point, ElementRef region) { return {std::move(region), point}; }
};

struct SurfaceProps {
    Prop<Placement> placement;
    Prop<Align> align;
    Prop<float> offset;
    Prop<float> margin;
    Prop<std::optional<SharedString>> class_list;
    Prop<Style> style;
    Prop<std::optional<SharedString>> starting_class;
    Prop<Style> starting_style;
    Prop<std::optional<SharedString>> ending_class;
    Prop<Style> ending_style;
    Prop<std::optional<SharedString>> backdrop_class;
    Prop<Style> backdrop_style;
};

// The component's open request: the owner hears of every change first. A close forgets the item a
// key asked to highlight; while `disabled` holds nothing opens the menu.
Request open_request(popup::OpenState open, Stored<std::optional<Keyed>> keyed, Why why, uint32_t emitter,
                     std::optional<Prop<bool>> disabled = std::nullopt);

// Called once from the component's view; returns the element that shows the panel while it is to
// be shown. The panel's events go to `emitter`.
ElNode surface(popup::OpenState open, Request request, uint32_t emitter, SurfaceAnchor anchor,
               SurfaceProps props, Why why, Stored<std::optional<Keyed>> keyed, Prop<Children> children);

}  // namespace kiv_base::menu
