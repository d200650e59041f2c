#pragma once
// The scroll bar element of a scroll view: the node tree has no view for it, so the module makes one
// that reports the scroll position as a fraction and a 10-point strip along the view's edge.

#include "kiv-platform-macos/access/element.h"

#include <memory>
#include <optional>

namespace kiv_platform_macos::access {

struct ScrollBarElement final : Synthetic {
    std::weak_ptr<view::NativeView> view;
    bool vertical = true;

    uint64_t element_id() const override;
    std::string_view role() const override { return "AXScrollBar"; }
    view::KivView* parent() const override;
    std::vector<Element> children() const override { return {}; }
    // The position along the scroll axis as a fraction of the scrollable extent, 0 to 1.
    std::string value() const override;
    double fraction() const;
    kiv_host::geometry::Rect frame() const override;
    // 1 vertical, 2 horizontal.
    int orientation() const { return vertical ? 1 : 2; }
};

namespace scroll_bar {

// The view's bar along `vertical`; none unless it is a shown scroll area scrolling along that axis.
std::shared_ptr<ScrollBarElement> bar(view::KivView& view, bool vertical);
// The children followed by the view's own bar, when it has one.
Elements with_bar(view::KivView& view, Elements children);
// The scroll position or content changed: the bar's value changed.
void moved(view::KivView& view);

}  // namespace scroll_bar
}  // namespace kiv_platform_macos::access
