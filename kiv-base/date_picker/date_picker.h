#pragma once
// The date picker: the application's trigger, wired to open a popup with preset buttons, a calendar
// and, for a date with its time of day, a time row; an optional clear button beside the trigger.
// The value is the owner's while `value` holds one (each pick is reported with "change" and shown
// once the owner writes it back) and the picker's own otherwise, seeded once from `defaultValue`;
// the open flag likewise follows `open` or the picker's own, and every change the picker wants
// reaches the owner first through "openChange". The trigger carries the value as its accessibility
// value, written by `dateFormat` or the default pattern; the picker draws no text on it.

#include "kiv-base/date_picker/props.h"

namespace kiv_base::date_picker {

// Times the user chose for a particular value: they apply while the value is still that one.
struct PendingTimes {
    DateTime value;
    TimeOfDay start;
    TimeOfDay end;
    bool operator==(const PendingTimes&) const = default;
};

// The start and end times shown and used by every commit: the pending ones while they belong to
// `current`, else the value's own times, the default time standing in for a missing start and the
// start time for a missing end.
std::pair<TimeOfDay, TimeOfDay> times_of(const DateTime& current, const std::optional<PendingTimes>& pending,
                                         TimeOfDay default_time);
// The calendar's selection for a value: the form `range` asks for, the dates without their times.
Date calendar_date(const DateTime& current, bool range);
// A calendar selection with times: the start time on its start, the end time on a range's end.
DateTime with_times(const Date& dates, std::pair<TimeOfDay, TimeOfDay> times);

struct DatePicker {
    using Props = DatePickerProps;
    using Event = DatePickerEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::date_picker::DatePicker";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::date_picker
