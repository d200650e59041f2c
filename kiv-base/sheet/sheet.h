#pragma once
// The sheet: a panel that slides in from one edge of the window over a backdrop and holds whatever
// content it is given. It goes away when the owner closes it, and on the user's dismissal as the
// owner allows: the escape key (`closeOnEscape`), a press on the backdrop (`closeOnBackdropPress`)
// or, for a bottom sheet, a swipe down (`closeOnSwipe`). Each dismissal attempt is told first
// ("cancel"), then the close is asked for ("openChange"); "open" and "close" follow the slide. A
// bottom sheet, and the foot of a side sheet, stay above the on-screen keyboard. On the web the
// backdrop and panel sit inside a modal element whose own close request counts as the escape key.
// The backdrop and the panel have no look of their own: classes and styles come from the props.

#include "kiv-base/kit/popup/event.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::sheet {

using kiv_base::popup::OpenChangeReason;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Placement;

#define KIV_SHEET_PROPS(X)                                                                         \
    X(value, open, "open", std::optional<bool>, std::nullopt, "boolean")                           \
    X(value, default_open, "defaultOpen", bool, false, "boolean")                                  \
    X(value, side, "side", Placement, Placement::Bottom, "Placement")                              \
    X(value, close_on_escape, "closeOnEscape", bool, true, "boolean")                              \
    X(value, close_on_backdrop_press, "closeOnBackdropPress", bool, true, "boolean")               \
    X(value, close_on_swipe, "closeOnSwipe", bool, false, "boolean")                               \
    X(value, popup_class, "popupClass", std::optional<SharedString>, std::nullopt, "string")       \
    X(value, popup_style, "popupStyle", Style, Style{}, "Style")                                   \
    X(value, backdrop_class, "backdropClass", std::optional<SharedString>, std::nullopt, "string") \
    X(value, backdrop_style, "backdropStyle", Style, Style{}, "Style")                             \
    X(children, children, "children")

struct SheetProps {
    KIV_PROPS_RECORD(SheetProps, KIV_SHEET_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_SHEET_EVENTS(X)                             \
    KIV_POPUP_OPEN_CHANGE_EVENT(X)                      \
    X(Open, opened, "open", "void", "value", ())        \
    X(Close, closed, "close", "void", "value", ())      \
    X(Cancel, cancelled, "cancel", "void", "value", ())

struct SheetEvent : popup::PopupEvent {
    KIV_EVENTS_RECORD(SheetEvent, KIV_SHEET_EVENTS)
    Kind kind = Kind::Open;

    SheetEvent() : PopupEvent(OpenChangeReason::Cancel) {}
    explicit SheetEvent(Kind k) : PopupEvent(OpenChangeReason::Cancel), kind(k) {}
};

struct Sheet {
    using Props = SheetProps;
    using Event = SheetEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::sheet::Sheet";
    // Its children are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

// Whether a released drag of a bottom sheet `height` points high dismisses it: moved down by
// `distance` points (not cancelled) and far enough, or fast enough at `velocity` points per second.
// A distance or velocity the host could not give (not a finite number) counts as 0.
bool swipe_dismisses(float distance, float velocity, bool cancelled, float height);

}  // namespace kiv_base::sheet
