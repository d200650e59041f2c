#pragma once
// The tooltip: a short piece of content shown beside the element it explains (its anchor) while the
// pointer rests on the anchor or the anchor holds keyboard focus. The anchor holds the tooltip in
// its "tooltip" slot; the tooltip's overlay is the anchor's hint, and the engine tells it when to
// show ("onShow") and when to go ("onDismiss"), saying why. The tooltip turns those notices into
// requests on its open flag, which the owner may control through `open` and hears of through
// "openChange"; "open" and "close" report the tooltip becoming visible and going again.
//
// On regular hosts the content floats beside the anchor, entering and leaving with the starting
// and ending looks. On character-cell hosts it shows on the window's one status line, which
// tooltips share with toasts (`terminal_tooltip`).

#include "kiv-base/kit/popup/event.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::tooltip {

using kiv_base::popup::OpenChangeReason;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Align;
using kiv_core::ops::Placement;
using kiv_core::time::Duration;

// The longest delay in milliseconds that still ends; a longer one never does.
inline constexpr double LONGEST_DELAY_MS = 2147483647.0;

// A delay in milliseconds as a duration: zero for a delay not above zero (NaN too), none for one
// above `LONGEST_DELAY_MS` (infinity too), else the delay rounded to the nearest nanosecond.
std::optional<Duration> delay(double ms);

#define KIV_TOOLTIP_PROPS(X)                                                                       \
    X(value, open, "open", std::optional<bool>, std::nullopt, "boolean")                           \
    X(value, default_open, "defaultOpen", bool, false, "boolean")                                  \
    X(value, placement, "placement", Placement, Placement::Top, "Placement")                       \
    X(value, align, "align", Align, Align::Center, "Align")                                        \
    X(value, offset, "offset", float, 4.0f, "number")                                              \
    X(value, margin, "margin", float, 4.0f, "number")                                              \
    X(value, delay, "delay", double, DEFAULT_DELAY_MS, "number")                                   \
    X(value, disabled, "disabled", bool, false, "boolean")                                         \
    X(value, starting_class, "startingClass", std::optional<SharedString>, std::nullopt, "string") \
    X(value, starting_style, "startingStyle", Style, Style{}, "Style")                             \
    X(value, ending_class, "endingClass", std::optional<SharedString>, std::nullopt, "string")     \
    X(value, ending_style, "endingStyle", Style, Style{}, "Style")                                 \
    X(children, children, "children")

struct TooltipProps {
    KIV_PROPS_RECORD(TooltipProps, KIV_TOOLTIP_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TOOLTIP_EVENTS(X)                      \
    KIV_POPUP_OPEN_CHANGE_EVENT(X)                 \
    X(Open, opened, "open", "void", "value", ())   \
    X(Close, closed, "close", "void", "value", ())

struct TooltipEvent : popup::PopupEvent {
    KIV_EVENTS_RECORD(TooltipEvent, KIV_TOOLTIP_EVENTS)
    Kind kind = Kind::Open;

    TooltipEvent() : PopupEvent(OpenChangeReason::Hover) {}
    explicit TooltipEvent(Kind k) : PopupEvent(OpenChangeReason::Hover), kind(k) {}
};

struct Tooltip {
    using Props = TooltipProps;
    using Event = TooltipEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::tooltip::Tooltip";
    // The floating tooltip, or on a character-cell host `terminal_tooltip`.
    static ElNode view(Props& props, uint32_t emitter);
};

// The character-cell tooltip: a claim on the status line while visible, and the content on the
// line while the claim is the one shown.
ElNode terminal_tooltip(TooltipProps& props, uint32_t emitter);

}  // namespace kiv_base::tooltip
