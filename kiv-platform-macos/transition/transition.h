#pragma once
// The platform side of view transitions: decides when a node view that is inserted, removed, moved
// or resized, restyled or given new text animates from its old state to the new one, keeps the
// running transitions (`Live`) on the view, steps them on every display frame through a frame
// callback of the surface, places the view as they move it, and takes a view whose exit finished out
// of the tree. The mounter calls the start operations while it applies a batch. Main thread only.

#include "kiv-core/ops/values.h"
#include "kiv-core/transition/transition.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <optional>

namespace kiv_core::text {
class AttributedText;
}

namespace kiv_platform_macos::transition {

using kiv_core::ops::LayoutAnimation;
using view::KivView;
using view::SurfaceLink;

// After the view was inserted.
void inserted(SurfaceLink* surface, KivView& view, const std::optional<LayoutAnimation>& animation);
// Before the view is removed or deleted: true when it now leaves through an exit transition (the
// caller then leaves it in the tree).
bool removing(SurfaceLink* surface, KivView& view, const std::optional<LayoutAnimation>& animation);
// Drops the view's transitions.
void deleted(KivView& view);
// After a new frame was stored; `old` is the frame shown before.
void frame_changed(SurfaceLink* surface, KivView& view, const view::Placement& old,
                   const std::optional<LayoutAnimation>& animation);
// After a new style was stored.
void style_changed(SurfaceLink* surface, KivView& view, const kiv_core::style::ViewStyle& old_style);
// After a new text was set on a view that had one.
void text_changed(SurfaceLink* surface, KivView& view, const kiv_core::text::AttributedText& old_text,
                  const kiv_core::text::AttributedText& new_text);
// Where a running frame transition takes the view.
std::optional<kiv_core::transition::Frame> frame_target(const KivView& view);
// Views whose motion belongs to navigation: stacks, screens, modals, header items, input accessories
// and the children of stacks.
bool navigated(const KivView& view);
// Advances the view's transitions to `now_ms` (media milliseconds) and places it.
view::Next tick(KivView& view, double now_ms);

}  // namespace kiv_platform_macos::transition
