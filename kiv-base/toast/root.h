#pragma once
// One toast: the caller's content in a view that carries the transition class of the toast's phase,
// labelled for accessibility (the label is announced once, when the toast is built), which the user
// may swipe away in one direction. A swipe that goes far or fast enough flies the toast out and asks
// its owner to dismiss it ("dismissRequest"); the toast never removes itself nor changes its phase,
// which its owner gives through `transitionStatus`.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/toast/manager.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::toast {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::geometry::Points;

// The direction of a dismissing swipe.
enum class SwipeDirection : uint8_t { Right = 0, Left = 1, Up = 2, Down = 3 };

// The distance of a movement (dx, dy) along a direction: dx for right, -dx for left, -dy for up,
// dy for down.
float along(SwipeDirection direction, float dx, float dy);
bool horizontal(SwipeDirection direction);

using OptionalSwipe = std::optional<SwipeDirection>;

#define KIV_TOAST_PROPS(X)                                                                               \
    X(value, transition_status, "transitionStatus", ToastTransitionStatus, ToastTransitionStatus::Starting, \
      "")                                                                                                \
    X(value, starting_class, "startingClass", std::optional<SharedString>, std::nullopt, "")             \
    X(value, ending_class, "endingClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, swiping_class, "swipingClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, swipe_direction, "swipeDirection", OptionalSwipe, SwipeDirection::Right, "")                \
    X(value, swipe_threshold, "swipeThreshold", Points, Points(50), "")                                  \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "")    \
    X(children, children, "children")

struct ToastProps {
    KIV_PROPS_RECORD(ToastProps, KIV_TOAST_PROPS)
};

// "dismissRequest": the user swiped the toast away.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TOAST_EVENTS(X) X(DismissRequest, dismiss_request, "dismissRequest", "void", "value", ())

struct ToastEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ToastEvent, KIV_TOAST_EVENTS)
    Kind kind = Kind::DismissRequest;
};

struct Toast {
    using Props = ToastProps;
    using Event = ToastEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::toast::root::Toast";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::toast

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::toast::SwipeDirection> {
    // Exactly "right", "left", "up" or "down".
    static Decoded<kiv_base::toast::SwipeDirection> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
