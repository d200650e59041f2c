#pragma once
// The node view's decoration, called after the frame or the style changed; the decoration module does
// the work.

namespace kiv_platform_macos::view {

class KivView;

// Whether the view clips its children to its bounds: by style, or by its kind.
bool clips(const KivView& view);
void apply_decoration(KivView& view);

}  // namespace kiv_platform_macos::view
