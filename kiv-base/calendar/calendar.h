#pragma once
// The calendar: month grids to pick a day or a range of days from, with keyboard navigation that
// skips disabled days, and month and year pickers. The selection is the caller's when `value` is
// set (each pick is reported with "change" and shown at once) and the calendar's own otherwise,
// seeded once from `defaultValue`. Its texts are numbers only; names in a language come from
// `renderItem`, which receives each item's `CalendarEntry`.

#include "kiv-base/calendar/grid.h"
#include "kiv-base/calendar/values.h"
#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::calendar {

using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

// The `renderItem` row: null and undefined give none, a function a script renderer of the
// component being decoded; anything else fails with "a function".
PropSpec item_renderer_row(const char* name);

#define KIV_CALENDAR_PROPS(X)                                                                            \
    X(value, value, "value", CalendarValue, CalendarValue::unset(), "")                                  \
    X(value, default_value, "defaultValue", Date, Date{}, "")                                            \
    X(value, range, "range", bool, false, "")                                                            \
    X(value, number_of_months, "numberOfMonths", uint32_t, 1, "")                                        \
    X(value, first_day_of_week, "firstDayOfWeek", uint32_t, 0, "")                                       \
    X(value, disabled_matcher, "disabledMatcher", std::optional<Matcher>, std::nullopt, "")              \
    X(value, year_range, "yearRange", std::optional<YearRange>, std::nullopt, "")                        \
    X(value, previous_accessibility_label, "previousAccessibilityLabel", std::optional<SharedString>,    \
      std::nullopt, "")                                                                                  \
    X(value, next_accessibility_label, "nextAccessibilityLabel", std::optional<SharedString>,            \
      std::nullopt, "")                                                                                  \
    X(value, header_class, "headerClass", std::optional<SharedString>, std::nullopt, "")                 \
    X(value, header_style, "headerStyle", Style, Style{}, "")                                            \
    X(value, body_class, "bodyClass", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, body_style, "bodyStyle", Style, Style{}, "")                                                \
    X(value, month_class, "monthClass", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, month_style, "monthStyle", Style, Style{}, "")                                              \
    X(value, row_class, "rowClass", std::optional<SharedString>, std::nullopt, "")                       \
    X(value, row_style, "rowStyle", Style, Style{}, "")                                                  \
    X(value, item_class, "itemClass", std::optional<SharedString>, std::nullopt, "")                     \
    X(value, item_style, "itemStyle", TextPartStyle, TextPartStyle{}, "")                                \
    X(custom, render_item, "renderItem", std::optional<ItemRenderer>, std::nullopt,                      \
      ::kiv_base::calendar::item_renderer_row)

struct CalendarProps {
    KIV_PROPS_RECORD(CalendarProps, KIV_CALENDAR_PROPS)
};

// "change", after a pick that selects a day or completes a range.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_CALENDAR_EVENTS(X)                                                                         \
    X(Change, changed, "change", "{ value: string | null | [string | null, string | null] }", "event", \
      ((Date, value)), (put, "value", value))

struct CalendarEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(CalendarEvent, KIV_CALENDAR_EVENTS)
    Kind kind = Kind::Change;
    // { value }: ISO day text, null or `[start, end]`.
    Date value;

    CalendarEvent() = default;
    explicit CalendarEvent(Date picked) : value(std::move(picked)) {}
};

struct Calendar {
    using Props = CalendarProps;
    using Event = CalendarEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::calendar::Calendar";
    static ElNode view(Props& props, uint32_t emitter);
};

// The grid props of a calendar's (held) props.
GridProps grid_props(const CalendarProps& props);

}  // namespace kiv_base::calendar
