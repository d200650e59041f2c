#pragma once
// The engine's built-in scroll bars. The engine calls `built_in` for each scroll view that wants a
// bar; it picks the theme (the scroll view's own scrollbar object, else the installed one) and
// the look for the bar's axis, and returns a `ViewScrollbar` that turns them into a `Scrollbar`
// wired to that scroll view. No registry registers `ViewScrollbar`: only `built_in` makes it.

#include "kiv-base/scrollbar/props.h"
#include "kiv-base/scrollbar/theme.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::element::component {
struct BuiltInScrollbar;
}

namespace kiv_base::scrollbar {

// Plain values: the bar is made once from them and follows no later change.
struct ViewScrollbarProps {
    ScrollbarTarget target;
    bool horizontal = false;
    ScrollbarTheme theme;

    static std::vector<kiv_core::element::component::PropSpec> spec(kiv_core::element::component::TsTypes&);
    static ViewScrollbarProps initial() { return {}; }
    tl::expected<bool, kiv_core::element::PropError> set(std::string_view name,
                                                         std::optional<kiv_core::element::call::AnyValue> value);
    bool set_slot(std::string_view, std::optional<kiv_core::element::builder::Slot>) { return false; }
    void set_children(bool) {}
    ViewScrollbarProps held() const { return *this; }
    // Takes all three over when any differs; true then.
    bool update_from(const ViewScrollbarProps& newer);
};

struct ViewScrollbar {
    using Props = ViewScrollbarProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::scrollbar::ViewScrollbar";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

// The element of one built-in bar, or none: no theme, a scroll view's own object that is no theme
// (warned about), or a theme without a look for the bar's axis.
std::optional<kiv_core::element::builder::ElNode> built_in(const kiv_core::element::component::BuiltInScrollbar& bar);

}  // namespace kiv_base::scrollbar
