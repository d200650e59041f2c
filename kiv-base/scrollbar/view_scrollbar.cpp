#include "kiv-base/scrollbar/view_scrollbar.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/scrollbar/scrollbar.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/built_in_scrollbar.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/log/log.h"

namespace kiv_base::scrollbar {

namespace {

using kiv_core::element::builder::ElNode;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::component::PropSpec;
using kiv_core::element::prop::set_plain;

const std::optional<ScrollbarLook>& look_of(const ScrollbarTheme& theme, bool horizontal) {
    return horizontal ? theme.horizontal : theme.vertical;
}

}  // namespace

std::vector<PropSpec> ViewScrollbarProps::spec(kiv_core::element::component::TsTypes& types) {
    // The target decodes as the scrollbar's own `scroll` prop does.
    PropSpec target = ScrollbarProps::spec(types).front();
    target.name = "target";
    return {std::move(target), prop_rows::value<bool>("", "horizontal"), prop_rows::value<ScrollbarTheme>("", "theme")};
}

tl::expected<bool, kiv_core::element::PropError> ViewScrollbarProps::set(
    std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
    if (name == "theme") return set_plain(theme, std::move(value), name, [] { return ScrollbarTheme{}; });
    if (name == "horizontal") return set_plain(horizontal, std::move(value), name, [] { return false; });
    if (name == "target") return set_plain(target, std::move(value), name, [] { return ScrollbarTarget::none(); });
    return tl::make_unexpected(kiv_core::element::component::unknown_prop(name));
}

bool ViewScrollbarProps::update_from(const ViewScrollbarProps& newer) {
    if (target == newer.target && horizontal == newer.horizontal && theme == newer.theme) return false;
    target = newer.target;
    horizontal = newer.horizontal;
    theme = newer.theme;
    return true;
}

ElNode ViewScrollbar::view(Props& props, uint32_t) {
    using kiv_core::element::builder::View;
    const ScrollbarLook look = look_of(props.theme, props.horizontal).value_or(ScrollbarLook{});
    ScrollbarProps bar{Prop<ScrollbarTarget>(props.target),
                       Prop<Axis>(props.horizontal ? Axis::Horizontal : Axis::Vertical),
                       Prop<ScrollbarMode>(props.theme.mode),
                       Prop<ScrollbarMotion>(props.theme.motion),
                       Prop<Points>(props.theme.min_thumb_length),
                       Prop<std::optional<SharedString>>(look.thumb_class),
                       Prop<Style>(look.thumb_style),
                       Prop<std::optional<SharedString>>(look.accessibility_label)};
    ElNode element = ComponentElement<Scrollbar>(std::move(bar)).app_class(look.class_).inline_style(look.style);
    // The wrapper takes no pointer events itself; the bar inside it does.
    return View().pointer_events(kiv_core::props::PointerEvents::BoxNone).child(std::move(element));
}

std::optional<ElNode> built_in(const kiv_core::element::component::BuiltInScrollbar& bar) {
    ScrollbarTheme theme;
    if (bar.json) {
        auto decoded = kiv_core::element::json_host::from_json<ScrollbarTheme>(*bar.json);
        if (!decoded) {
            kiv_core::log::warn("js", "`scrollbar`: {}", decoded.error().message());
            return std::nullopt;
        }
        theme = std::move(*decoded);
    } else if (bar.theme) {
        // A copy of the installed theme: the engine keeps its own.
        auto taken = kiv_core::element::call::AnyValue(*bar.theme).take<ScrollbarTheme>();
        if (!taken) return std::nullopt;
        theme = std::move(*taken);
    } else {
        return std::nullopt;
    }
    if (!look_of(theme, bar.horizontal)) return std::nullopt;
    ViewScrollbarProps props = ViewScrollbarProps::initial();
    props.target = ScrollbarTarget::node(bar.node);
    props.horizontal = bar.horizontal;
    props.theme = std::move(theme);
    return ComponentElement<ViewScrollbar>(std::move(props)).into_element();
}

}  // namespace kiv_base::scrollbar
