#include "kiv-platform-macos/access/scroll_bar.h"

#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <algorithm>

namespace kiv_platform_macos::access {

using view::KivView;

namespace {
// The width of the strip a bar occupies along the view's edge.
constexpr float BAR_THICKNESS = 10;
}  // namespace

uint64_t ScrollBarElement::element_id() const {
    auto* v = parent();
    return (uint64_t(2) << 56) | (uint64_t(v ? v->id() : 0) << 8) | (vertical ? 1 : 0);
}

KivView* ScrollBarElement::parent() const {
    auto v = view.lock();
    return v ? KivView::from(v.get()) : nullptr;
}

double ScrollBarElement::fraction() const {
    auto* v = parent();
    if (!v || !v->state().parts().scroll) return 0;
    const auto& s = *v->state().parts().scroll;
    const auto& insets = s.behavior.insets;
    auto f = v->frame();
    float extent = float(s.horizontal ? s.content_width + insets.left + insets.right - float(f.width)
                                      : s.content_height + insets.top + insets.bottom - float(f.height));
    extent = std::max(extent, 0.0f);
    if (extent == 0) return 0;
    return std::clamp(float(s.horizontal ? s.x : s.y), 0.0f, extent) / extent;
}

std::string ScrollBarElement::value() const { return fmt::format("{}", fraction()); }

kiv_host::geometry::Rect ScrollBarElement::frame() const {
    auto* v = parent();
    if (!v) return {};
    auto r = access::frame(*v).value_or(kiv_host::geometry::Rect{});
    if (vertical) {
        r.x += std::max(r.width - BAR_THICKNESS, 0.0);
        r.width = std::min<double>(r.width, BAR_THICKNESS);
    } else {
        // Window content coordinates grow downwards: the bottom strip starts below the view's top.
        r.y += std::max(r.height - BAR_THICKNESS, 0.0);
        r.height = std::min<double>(r.height, BAR_THICKNESS);
    }
    return r;
}

namespace scroll_bar {

std::shared_ptr<ScrollBarElement> bar(KivView& view, bool vertical) {
    // The bar is kept on the record: one that was let go is derived again first.
    keep(view);
    auto* ax = view.state().access.get();
    if (!ax || !ax->spec || ax->spec->hidden || ax->spec->kind != AxKind::ScrollArea) return nullptr;
    const auto* s = view.state().parts().scroll.get();
    if (!s || s->horizontal == vertical) return nullptr;
    if (ax->scroll_bar && ax->scroll_bar->vertical == vertical) return ax->scroll_bar;
    auto made = std::make_shared<ScrollBarElement>();
    made->view = view.weak_from_this();
    made->vertical = vertical;
    ax->scroll_bar = made;
    return made;
}

Elements with_bar(KivView& view, Elements children) {
    if (!view.state().parts().scroll) return children;
    if (auto b = bar(view, !view.state().parts().scroll->horizontal)) children.push_back(Element::of(b));
    return children;
}

void moved(KivView& view) {
    // A record that was let go has no bar to tell of.
    auto* ax = view.state().access.get();
    if (ax && ax->scroll_bar) post(view, VALUE_CHANGED, ax->scroll_bar->element_id());
}

}  // namespace scroll_bar
}  // namespace kiv_platform_macos::access
