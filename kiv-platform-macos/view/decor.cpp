#include "kiv-platform-macos/view/decor.h"

#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>

namespace kiv_platform_macos::view {

namespace {

kiv_host::canvas::Color host_color(kiv_core::style::Color c) { return kiv_host::canvas::Color::rgba(c.value); }

}  // namespace

bool clips(const KivView& view) {
    switch (view.kind()) {
    case ViewKind::Image:
    case ViewKind::Scroll:
    case ViewKind::Input:
    case ViewKind::Stack: return true;
    default: return view.id() == 1 || view.state().style.overflow != 0;
    }
}

void apply_decoration(KivView& view) {
    const auto& style = view.state().style;
    auto& layer = *view.layer();
    auto background = host_color(style.background_color);
    if (!(layer.background_color() == background)) layer.set_background_color(background);

    // One radius for the whole box: the largest of the corners the style gives.
    double radius = style.border_radius;
    for (const auto& r : style.corner_radii)
        if (r) radius = std::max(radius, double(*r));
    if (layer.corner_radius() != radius) layer.set_corner_radius(radius);

    double width = 0;
    kiv_host::canvas::Color color{0, 0, 0, 1};
    if (auto uniform = style.borders.uniform()) {
        width = uniform->first;
        color = host_color(uniform->second);
    } else {
        width = *std::max_element(style.borders.widths.begin(), style.borders.widths.end());
        color = host_color(style.borders.colors[0]);
    }
    if (layer.border_width() != width) layer.set_border_width(width);
    if (!(layer.border_color() == color)) layer.set_border_color(color);

    bool clip = clips(view);
    if (layer.masks_to_bounds() != clip) layer.set_masks_to_bounds(clip);
}

}  // namespace kiv_platform_macos::view
