#pragma once
// The bottom sheet popups turn into away from a desktop (the menus, the list pickers), and the
// parts every sheet shares: the backdrop behind it and the room the on-screen keyboard leaves.

#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/kit/popup/sheet_motion.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/geometry/units.h"

#include <functional>
#include <vector>

namespace kiv_base::popup {

using kiv_core::element::builder::ElNode;
using kiv_core::geometry::Points;

// The part of the on-screen keyboard above the bottom safe-area inset. Tracked.
float keyboard_lift();

// The height a bottom panel may take: the window's, less the top safe-area inset and the part of
// the on-screen keyboard above the bottom inset. Tracked.
Points bottom_panel_max_height();

// A backdrop over the whole window at `opacity`, taking no focus; `on_press` hears a press on it.
ElNode backdrop(const AnimatedNode& opacity, ClassProp class_list, Prop<Style> style,
                std::function<void()> on_press);

struct SheetLooks {
    ClassProp class_list;
    Prop<Style> style;
    ClassProp backdrop_class;
    Prop<Style> backdrop_style;
};

// A sheet on the bottom edge moved by `motion` over a backdrop that fades with it: above the
// on-screen keyboard, never taller than the room above it, and dismissed by a press on the backdrop
// and by the escape key. The backdrop, then the panel holding `content`.
std::vector<ElNode> bottom_sheet(const SheetMotion& motion, const SheetLooks& looks,
                                 std::function<void(OpenChangeReason)> dismiss, std::vector<ElNode> content);

}  // namespace kiv_base::popup
