#pragma once
// The date picker's props and events as native code and scripts see them. The props run in one
// list, in the order the prop table, the initial record, the held handles and the update from a
// newer record all take; three of them are slots (`timeLabel`, `clearButton`, `trigger`), filled
// through `set_slot`. The events are "change" (the new value, written at the precision its times
// carry), "openChange", "open", "close" and "cancel".

#include "kiv-base/calendar/grid.h"
#include "kiv-base/date_picker/values.h"
#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/time_field/field.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::date_picker {

using kiv_base::calendar::ItemRenderer;
using kiv_base::calendar::Matcher;
using kiv_base::calendar::YearRange;
using kiv_base::popup::OpenChangeReason;
using kiv_base::time_field::SegmentRenderer;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Align;
using kiv_core::ops::Placement;

using ClassProp = Prop<std::optional<SharedString>>;
using OptionalText = std::optional<SharedString>;
using OptionalPrecision = std::optional<TimePrecision>;
using OptionalTime = std::optional<TimeOfDay>;
using OptionalMatcher = std::optional<Matcher>;
using OptionalYears = std::optional<YearRange>;
using OptionalItemRenderer = std::optional<ItemRenderer>;
using OptionalSegmentRenderer = std::optional<SegmentRenderer>;

#define KIV_DATE_PICKER_CLASS_AND_STYLE(X, member, name, StyleType)                        \
    X(value, member##_class, name "Class", OptionalText, std::nullopt, "")                \
    X(value, member##_style, name "Style", StyleType, StyleType{}, "")

#define KIV_DATE_PICKER_PROPS(X)                                                                          \
    X(value, value, "value", DatePickerValue, DatePickerValue::unset(), "")                               \
    X(value, default_value, "defaultValue", DateTime, DateTime::single(std::nullopt), "")                 \
    X(value, range, "range", bool, false, "")                                                             \
    X(value, open, "open", std::optional<bool>, std::nullopt, "")                                         \
    X(value, default_open, "defaultOpen", bool, false, "")                                                \
    X(value, disabled, "disabled", bool, false, "")                                                       \
    X(value, accessibility_label, "accessibilityLabel", OptionalText, std::nullopt, "")                   \
    X(value, date_format, "dateFormat", OptionalText, std::nullopt, "")                                   \
    X(value, time_precision, "timePrecision", OptionalPrecision, std::nullopt, "")                        \
    X(value, hour_cycle, "hourCycle", HourCycle, HourCycle::H23, "")                                      \
    X(value, default_time, "defaultTime", OptionalTime, std::nullopt, "")                                 \
    X(value, cleanable, "cleanable", bool, false, "")                                                     \
    X(value, presets, "presets", Presets, Presets{}, "")                                                  \
    X(value, number_of_months, "numberOfMonths", uint32_t, 1, "")                                         \
    X(value, first_day_of_week, "firstDayOfWeek", uint32_t, 0, "")                                        \
    X(value, disabled_matcher, "disabledMatcher", OptionalMatcher, std::nullopt, "")                      \
    X(value, year_range, "yearRange", OptionalYears, std::nullopt, "")                                    \
    X(value, placement, "placement", Placement, Placement::Bottom, "")                                    \
    X(value, align, "align", Align, Align::Start, "")                                                     \
    X(value, offset, "offset", float, 0.0f, "")                                                           \
    X(value, margin, "margin", float, 0.0f, "")                                                           \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, popup, "popup", Style)                                             \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, backdrop, "backdrop", Style)                                       \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, content, "content", Style)                                         \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, presets, "presets", Style)                                         \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, preset, "preset", TextPartStyle)                                   \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, calendar, "calendar", Style)                                       \
    X(value, previous_accessibility_label, "previousAccessibilityLabel", OptionalText, std::nullopt, "")  \
    X(value, next_accessibility_label, "nextAccessibilityLabel", OptionalText, std::nullopt, "")          \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, header, "header", Style)                                           \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, body, "body", Style)                                               \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, month, "month", Style)                                             \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, row, "row", Style)                                                 \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, item, "item", TextPartStyle)                                       \
    X(custom, render_item, "renderItem", OptionalItemRenderer, std::nullopt,                              \
      ::kiv_base::calendar::item_renderer_row)                                                            \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, time, "time", Style)                                               \
    X(slot, time_label, "timeLabel")                                                                      \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, time_field, "timeField", Style)                                    \
    X(value, time_accessibility_label, "timeAccessibilityLabel", OptionalText, std::nullopt, "")          \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, segment, "segment", TextPartStyle)                                 \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, separator, "separator", TextPartStyle)                             \
    X(custom, render_segment, "renderSegment", OptionalSegmentRenderer, std::nullopt,                     \
      ::kiv_base::time_field::segment_renderer_row)                                                       \
    KIV_DATE_PICKER_CLASS_AND_STYLE(X, clear_button, "clearButton", Style)                                \
    X(slot, clear_button, "clearButton")                                                                  \
    X(value, clear_button_accessibility_label, "clearButtonAccessibilityLabel", OptionalText,             \
      std::nullopt, "")                                                                                   \
    X(slot, trigger, "trigger")

struct DatePickerProps {
    KIV_PROPS_RECORD(DatePickerProps, KIV_DATE_PICKER_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_DATE_PICKER_EVENTS(X)                                                                     \
    X(Change, change, "change", "", "event", ((DateTime, value), (OptionalPrecision, precision)),     \
      (made, "value", date_time_to_js(value, precision, host)))                                       \
    X(OpenChange, open_change, "openChange", "", "event", ((bool, open), (OpenChangeReason, reason)), \
      (put, "open", open), (made, "reason", popup::reason_to_js(reason, host)))                       \
    X(Open, opened, "open", "void", "value", ())                                                      \
    X(Close, closed, "close", "void", "value", ())                                                    \
    X(Cancel, cancelled, "cancel", "void", "value", ())

struct DatePickerEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(DatePickerEvent, KIV_DATE_PICKER_EVENTS)
    Kind kind = Kind::Open;
    // "change": the new value and the precision its times are written at.
    DateTime value;
    OptionalPrecision precision;
    // "openChange".
    bool open = false;
    OpenChangeReason reason = OpenChangeReason::TriggerPress;

    DatePickerEvent() = default;
    explicit DatePickerEvent(Kind k) : kind(k) {}
};

}  // namespace kiv_base::date_picker
