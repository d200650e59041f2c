#pragma once
// The accordion: a stack of disclosure items. `Accordion` holds which items are open only as the
// `value` its owner gives (a list of item values) and proposes every change with "change"; it never
// writes `value` itself. `AccordionItem` is one item, open while the list holds its own `value`;
// its `AccordionHeader` is the heading, its `AccordionTrigger` the pressable part that asks for the
// toggle, and its `AccordionPanel` the content that opens and closes (with a spring reveal when
// asked). The list is turned into a membership set once per change, so an accordion of many items
// answers each item's question without scanning the list.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kiv_base::accordion {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using Values = std::vector<SharedString>;

#define KIV_ACCORDION_PROPS(X)                           \
    X(value, value, "value", Values, Values{}, "string[]") \
    X(value, multiple, "multiple", bool, false, "boolean") \
    X(value, disabled, "disabled", bool, false, "boolean") \
    X(children, children, "children")

struct AccordionProps {
    KIV_PROPS_RECORD(AccordionProps, KIV_ACCORDION_PROPS)
};

#define KIV_ACCORDION_ITEM_PROPS(X)                                      \
    X(required, value, "value", SharedString, SharedString(), "string") \
    X(value, disabled, "disabled", bool, false, "boolean")               \
    X(children, children, "children")

struct AccordionItemProps {
    KIV_PROPS_RECORD(AccordionItemProps, KIV_ACCORDION_ITEM_PROPS)
};

#define KIV_ACCORDION_HEADER_PROPS(X)              \
    X(value, level, "level", uint32_t, 3, "number") \
    X(children, children, "children")

struct AccordionHeaderProps {
    KIV_PROPS_RECORD(AccordionHeaderProps, KIV_ACCORDION_HEADER_PROPS)
};

#define KIV_ACCORDION_TRIGGER_PROPS(X)                                                                 \
    X(value, expanded_style, "expandedStyle", Style, Style{}, "Style")                                 \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "string") \
    X(children, children, "children")

struct AccordionTriggerProps {
    KIV_PROPS_RECORD(AccordionTriggerProps, KIV_ACCORDION_TRIGGER_PROPS)
};

#define KIV_ACCORDION_PANEL_PROPS(X)                                                                   \
    X(value, reveal, "reveal", bool, false, "boolean")                                                 \
    X(value, keep_mounted, "keepMounted", bool, false, "boolean")                                      \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "string") \
    X(children, children, "children")

struct AccordionPanelProps {
    KIV_PROPS_RECORD(AccordionPanelProps, KIV_ACCORDION_PANEL_PROPS)
};

// "change", with the list of open values a press proposes; to scripts `{ value: string[] }`.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_ACCORDION_EVENTS(X) \
    X(Change, changed, "change", "{ value: string[] }", "event", ((Values, value)), (put, "value", value))

struct AccordionEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(AccordionEvent, KIV_ACCORDION_EVENTS)
    Kind kind = Kind::Change;
    Values value;

    AccordionEvent() = default;
    explicit AccordionEvent(Values proposed) : value(std::move(proposed)) {}
};

// The open values as a set, made once per change of the accordion's `value`.
struct Members {
    std::shared_ptr<const std::unordered_set<std::string_view>> set;
    // The list the views point into.
    std::shared_ptr<const Values> list;
    bool operator==(const Members& o) const { return list == o.list; }
    bool contains(const SharedString& value) const { return set && set->count(value.view()) > 0; }
};
Members members_of(Values list);

// What an accordion hands the items inside it.
struct AccordionContext {
    std::shared_ptr<const std::function<void(Values)>> on_change;
    Prop<Values> value;
    Prop<bool> multiple;
    Prop<bool> disabled;
    Memo<Members> members;
};

// What an item hands its trigger and panel.
struct ItemContext {
    std::shared_ptr<const std::function<void()>> toggle;
    Memo<bool> open;
    Memo<bool> disabled;
};

// The list a press on an item proposes: the first equal value taken out when the list holds one;
// otherwise the value appended (multiple) or alone.
Values toggled(const Values& list, const SharedString& value, bool multiple);

struct Accordion {
    using Props = AccordionProps;
    using Event = AccordionEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::accordion::Accordion";
    static ElNode view(Props& props, uint32_t emitter);
};

struct AccordionItem {
    using Props = AccordionItemProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::accordion::AccordionItem";
    static ElNode view(Props& props, uint32_t emitter);
};

struct AccordionHeader {
    using Props = AccordionHeaderProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::accordion::AccordionHeader";
    static ElNode view(Props& props, uint32_t emitter);
};

struct AccordionTrigger {
    using Props = AccordionTriggerProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::accordion::AccordionTrigger";
    static ElNode view(Props& props, uint32_t emitter);
};

struct AccordionPanel {
    using Props = AccordionPanelProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::accordion::AccordionPanel";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::accordion
