#pragma once
// Rounded outlines as host paths: the one place decorations, effects and text backgrounds get the
// outline of a box with rounded (optionally continuous) corners.

#include "kiv-core/shape/rounded_rect.h"
#include "kiv-core/style/style.h"
#include "kiv-host/canvas/path.h"

namespace kiv_platform_macos::decor {

// A new path holding the box's outline, clockwise, with smoothed corners when the radii's curve is set.
kiv_host::canvas::Path rounded(const kiv_host::geometry::Rect& rect, const kiv_core::style::CornerRadii& radii);
// Appends the box's outline to `path`; `reversed` runs it counter-clockwise.
void add_rounded(kiv_host::canvas::Path& path, const kiv_host::geometry::Rect& rect,
                 const kiv_core::style::CornerRadii& radii, bool reversed);
// Appends an outline with elliptical radii (the inner edge of a border ring).
void add_outline(kiv_host::canvas::Path& path, const kiv_host::geometry::Rect& rect,
                 const kiv_core::shape::EllipticRadii& radii, bool smooth, bool reversed);

}  // namespace kiv_platform_macos::decor
