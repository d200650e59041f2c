#pragma once
// The link: a pressable element standing for a target URL (`href`). A press tells the owner the
// target ("open", then "press") and, unless the owner opens links itself (`openWith` "app"), asks
// the system to open the target once it passes the framework's URL check. While the pointer or
// keyboard focus rests on it, a hint below it shows its title and where it leads. It has no look of
// its own apart from the pointer cursor while enabled: text, colour and underline are its content's.
// Inside a bar it joins the bar's roving focus and is disabled while the bar is.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::link {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::prop::Prop;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

// Who opens the target on a press: the system, or the owner from the "open" event.
enum class LinkOpenWith : uint8_t { System = 0, App = 1 };

#define KIV_LINK_PROPS(X)                                                                                    \
    X(value, href, "href", std::optional<SharedString>, std::nullopt, "string")                              \
    X(value, title, "title", std::optional<SharedString>, std::nullopt, "string")                            \
    X(value, open_with, "openWith", LinkOpenWith, LinkOpenWith::System, R"("system" | "app")")               \
    X(value, disabled, "disabled", bool, false, "boolean")                                                   \
    X(value, current, "current", bool, false, "boolean")                                                     \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "string") \
    X(value, hit_slop, "hitSlop", Insets, Insets{}, "Insets")                                                \
    X(children, children, "children")

struct LinkProps {
    KIV_PROPS_RECORD(LinkProps, KIV_LINK_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_LINK_EVENTS(X)                                                                            \
    X(Open, opened, "open", "{ href: string }", "event", ((SharedString, href)), (put, "href", href)) \
    X(Press, pressed, "press", "void", "value", ())

struct LinkEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(LinkEvent, KIV_LINK_EVENTS)
    Kind kind = Kind::Press;
    // The target as it was at the press (open only).
    SharedString href;

    LinkEvent() = default;
    explicit LinkEvent(Kind k, SharedString target = {}) : kind(k), href(std::move(target)) {}
};

struct Link {
    using Props = LinkProps;
    using Event = LinkEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::link::Link";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::link

namespace kiv_core::element::value {
// "system" or "app", exactly.
template <>
struct JsValue<kiv_base::link::LinkOpenWith> {
    static Decoded<kiv_base::link::LinkOpenWith> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
