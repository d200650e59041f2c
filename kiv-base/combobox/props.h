#pragma once
// The Combobox's props and events as native code and scripts see them. Its items, the entries its
// item renderer receives and its group titles are the Select's; its value is always a list of item
// values (at most one while `multiple` is off), controlled by the owner through `value` or kept by
// the Combobox from `defaultValue`.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/input_part_style.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/select/props.h"

#include <string>
#include <vector>

namespace kiv_base::combobox {

using kiv_base::InputPartStyle;
using kiv_base::popup::OpenChangeReason;
using kiv_base::select::ClassProp;
using kiv_base::select::Renderer;
using kiv_base::select::SelectEntry;
using kiv_base::select::SelectGroup;
using kiv_base::select::SelectItems;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Align;
using kiv_core::ops::Placement;

// The chosen item values, in the order they were chosen.
using Values = std::vector<SharedString>;

#define KIV_COMBOBOX_PROPS(X)                                                              \
    X(value, items, "items", SelectItems, SelectItems{}, "")                               \
    X(value, multiple, "multiple", bool, false, "")                                        \
    X(value, value, "value", std::optional<Values>, std::nullopt, "")                      \
    X(value, default_value, "defaultValue", Values, Values{}, "")                          \
    KIV_LIST_PICKER_OPEN_PROPS(X)                                                          \
    X(value, query, "query", std::optional<SharedString>, std::nullopt, "")                \
    X(value, default_query, "defaultQuery", std::optional<SharedString>, std::nullopt, "") \
    KIV_LIST_PICKER_POPUP_PROPS(X)                                                         \
    X(value, input_class, "inputClass", std::optional<SharedString>, std::nullopt, "")     \
    X(value, input_style, "inputStyle", InputPartStyle, InputPartStyle{}, "")              \
    X(value, input_test_id, "inputTestID", std::optional<SharedString>, std::nullopt, "")  \
    X(value, footer_class, "footerClass", std::optional<SharedString>, std::nullopt, "")   \
    X(value, footer_style, "footerStyle", Style, Style{}, "")                              \
    KIV_LIST_PICKER_CLEAR_PROPS(X)                                                         \
    X(slot, trigger_button, "triggerButton")                                               \
    X(slot, prefix, "prefix")                                                              \
    X(slot, suffix, "suffix")                                                              \
    X(slot, empty, "empty")                                                                \
    X(slot, footer, "footer")                                                              \
    KIV_LIST_PICKER_RENDER_PROPS(X)

struct ComboboxProps {
    KIV_PROPS_RECORD(ComboboxProps, KIV_COMBOBOX_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_COMBOBOX_EVENTS(X)                                                                              \
    X(Change, change, "change", "", "event", ((Values, values)), (put, "value", values))                    \
    X(Confirm, confirm, "confirm", "", "event", ((Values, values)), (put, "value", values))                 \
    X(QueryChange, query_change, "queryChange", "", "event", ((std::string, query)), (put, "query", query)) \
    X(OpenChange, open_change, "openChange", "", "event", ((bool, open), (OpenChangeReason, reason)),       \
      (put, "open", open), (made, "reason", popup::reason_to_js(reason, host)))                             \
    X(Open, opened, "open", "void", "value", ())                                                            \
    X(Close, closed, "close", "void", "value", ())                                                          \
    X(Cancel, cancelled, "cancel", "void", "value", ())

struct ComboboxEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ComboboxEvent, KIV_COMBOBOX_EVENTS)
    Kind kind = Kind::Open;
    // "change" and "confirm": the chosen values.
    Values values;
    // "queryChange".
    std::string query;
    // "openChange".
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;

    ComboboxEvent() = default;
    explicit ComboboxEvent(Kind k) : kind(k) {}
};

}  // namespace kiv_base::combobox
