#pragma once
// The node view's decoration as its own layer shows it: background colour, corner radius, a uniform
// border and clipping. Called after the frame or the style changed.

namespace kiv_platform_macos::view {

class KivView;

// Whether the view clips its children to its bounds: by style, or by its kind.
bool clips(const KivView& view);
void apply_decoration(KivView& view);

}  // namespace kiv_platform_macos::view
