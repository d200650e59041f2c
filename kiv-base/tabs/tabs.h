#pragma once
// A tab strip: `Tabs`, the list, and `Tab`, one pressable tab in it. Selection is the application's:
// each tab shows the `selected` it is given and reports a choice by emitting "press"; the list never
// selects by itself. The list gives its tabs one focus ring (arrows, Home and End move focus and
// press the tab they land on) and, when given an indicator class or style, an indicator that glides
// under the selected tab.

#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::ops {
struct LayoutTransition;
}

namespace kiv_base::tabs {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;
using kiv_core::element::PropError;

#define KIV_TABS_PROPS(X)                                                                      \
    X(value, indicator_class, "indicatorClass", std::optional<SharedString>, std::nullopt, "") \
    X(value, indicator_style, "indicatorStyle", Style, Style{}, "")                            \
    X(children, children, "children")

struct TabsProps {
    KIV_PROPS_RECORD(TabsProps, KIV_TABS_PROPS)
};

#define KIV_TAB_PROPS(X)                                                                               \
    X(value, selected, "selected", bool, false, "")                                                    \
    X(value, disabled, "disabled", bool, false, "")                                                    \
    X(value, selected_style, "selectedStyle", Style, Style{}, "")                                      \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(children, children, "children")

struct TabProps {
    KIV_PROPS_RECORD(TabProps, KIV_TAB_PROPS)
};

// "press", with nothing for scripts (undefined).
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TAB_EVENTS(X) X(Press, pressed, "press", "void", "value", ())

struct TabEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(TabEvent, KIV_TAB_EVENTS)
    Kind kind = Kind::Press;
};

// What a tab list hands the tabs inside it: its ring. A tab outside every list finds none.
struct TabsContext {
    roving::Roving ring;
};

struct Tabs {
    using Props = TabsProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::tabs::Tabs";
    static ElNode view(Props& props, uint32_t emitter);
};

struct Tab {
    using Props = TabProps;
    using Event = TabEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::tabs::Tab";
    static ElNode view(Props& props, uint32_t emitter);
};

// The indicator's glide: a spring of stiffness 503.5512, damping 38.147911 and mass 1 (a period of
// 0.28 s, damping ratio 0.85), about 362 ms; none with reduce motion on, so the indicator jumps.
std::optional<kiv_core::ops::LayoutTransition> indicator_transition(bool reduce_motion);

// The selection indicator: absolute, hidden from assistive technology and from the pointer,
// following the ring's current tab and not displayed while there is none, with the given classes
// and inline style.
ElNode indicator(const roving::Roving& ring, Prop<std::optional<SharedString>> classes, Prop<Style> style);

}  // namespace kiv_base::tabs
