#pragma once
// Names and reading order: a control without a label of its own is named by its descendants' texts,
// a control's inner elements are flattened into it, and the children of scroll views and of views with
// a reading axis are read in layout order. These answer the node view's accessibility getters.

#include "kiv-platform-macos/access/element.h"

#include <optional>
#include <string>

namespace kiv_platform_macos::access {

// The text without leading and trailing white space.
std::string_view trim(std::string_view text);

// A name (or, with `for_value`, a value) folded from the descendants of a labelless control.
std::optional<std::string> folded_name(view::KivView& view, bool for_value);
// Appends the texts of the view's descendants to `text`, stopping once it passes 999 bytes.
void gather_name(view::NativeView& view, std::string& text);
// The elements with each shown name-only element (texts, images, groups) replaced by its own children.
Elements controls(const std::optional<Elements>& children);
// The children in layout order along the view's reading axis; unchanged without an axis or when a
// child cannot be placed.
std::optional<Elements> in_reading_order(view::KivView& view, std::optional<Elements> children);

// The view's reading axis: false vertical, true horizontal, none when it has none.
std::optional<bool> reading_axis(const view::KivView& view);

// The element's getters.
std::optional<std::string> accessibility_label(view::KivView& view);
std::optional<std::string> accessibility_value(view::KivView& view);
// The elements below the view as the system lists them: element subviews, with the children of
// non-element views in their place.
Elements inherited_children(view::KivView& view);
Elements accessibility_children(view::KivView& view);

}  // namespace kiv_platform_macos::access
