#pragma once
// The surface list pickers and date pickers open below their trigger: on a desktop an overlay
// anchored to the trigger, as wide as the trigger (or at least as wide) and never taller than the
// room the engine found for it; elsewhere a bottom sheet sliding up over a fading backdrop, above
// the on-screen keyboard, dismissed by a press on the backdrop. The caller learns once the surface
// has opened and once it has closed.

#include "kiv-base/kit/popup/bottom_sheet.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/popup/reason.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_base::popup {

using kiv_core::element::builder::ElNode;
using kiv_core::geometry::Points;

// A node of the caller's own that the desktop overlay may cover while `covering` holds.
struct DropdownCover {
    ElementRef cover_target;
    Signal<bool> covering;
};

struct DropdownLooks {
    Prop<kiv_core::ops::Placement> placement;
    Prop<kiv_core::ops::Align> align;
    Prop<float> offset;
    Prop<float> margin;
    ClassProp class_list;
    Prop<Style> style;
    ClassProp backdrop_class;
    Prop<Style> backdrop_style;
};

// The caller's three callbacks.
struct Presence {
    // Whether the caller's list is open; read with tracking.
    std::shared_ptr<const std::function<bool()>> is_open;
    std::shared_ptr<const std::function<void(OpenChangeReason)>> dismiss;
    // True once the surface has opened, false once it has closed.
    std::shared_ptr<const std::function<void(bool)>> on_open_change;
};

using ContentFn = std::shared_ptr<const std::function<std::vector<ElNode>()>>;

// One element that shows the surface while it is to be shown, rebuilding it each time.
ElNode dropdown(ElementRef anchor, Signal<std::optional<Points>> trigger_width, bool at_least_trigger_width,
                std::optional<DropdownCover> cover, DropdownLooks looks, Presence presence, ContentFn content);

}  // namespace kiv_base::popup
