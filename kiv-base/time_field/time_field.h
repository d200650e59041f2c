#pragma once
// The time field: a segmented time input for one time of day, controlled through "value" or
// keeping its own time seeded from "defaultValue", telling each edit the user makes with "change".
// Scripts see times as "09:30" or "09:30:15".

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/time_field/field.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::time_field {

using OptionalTime = std::optional<TimeOfDay>;
using OptionalRenderer = std::optional<SegmentRenderer>;

#define KIV_TIME_FIELD_PROPS(X)                                                                          \
    X(value, value, "value", OptionalTime, std::nullopt, "")                                            \
    X(value, default_value, "defaultValue", TimeOfDay, TimeOfDay{}, "")                                 \
    X(value, precision, "precision", TimePrecision, TimePrecision::Minute, "")                          \
    X(value, hour_cycle, "hourCycle", HourCycle, HourCycle::H23, "")                                    \
    X(value, disabled, "disabled", bool, false, "")                                                     \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, segment_class, "segmentClass", std::optional<SharedString>, std::nullopt, "")             \
    X(value, segment_style, "segmentStyle", Style, Style{}, "")                                         \
    X(value, separator_class, "separatorClass", std::optional<SharedString>, std::nullopt, "")         \
    X(value, separator_style, "separatorStyle", Style, Style{}, "")                                     \
    X(custom, render_segment, "renderSegment", OptionalRenderer, std::nullopt, segment_renderer_row)

struct TimeFieldProps {
    KIV_PROPS_RECORD(TimeFieldProps, KIV_TIME_FIELD_PROPS)
};

// "change" with { value }: the new time in its script form.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TIME_FIELD_EVENTS(X)                                    \
    X(Change, changed, "change", "", "event", ((TimeOfDay, value)), \
      (put, "value", format_time(value.seconds, value.fraction, value.second() != 0)))

struct TimeFieldEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(TimeFieldEvent, KIV_TIME_FIELD_EVENTS)
    Kind kind = Kind::Change;
    TimeOfDay value;

    TimeFieldEvent() = default;
    explicit TimeFieldEvent(TimeOfDay t) : value(t) {}
};

struct TimeField {
    using Props = TimeFieldProps;
    using Event = TimeFieldEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::time_field::TimeField";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::time_field
