#include "kiv-base/time_field/editor.h"

namespace kiv_base::time_field {

namespace {

uint32_t editor_half(const TimeOfDay& t) { return t.afternoon() ? 1 : 0; }

// A whole number modulo a positive one, 0 up to m - 1 for negative numbers too.
uint32_t wrapped(int64_t n, int64_t m) { return uint32_t(((n % m) + m) % m); }

}  // namespace

SegmentEditor::SegmentEditor(TimeOfDay t, bool with_seconds, bool twelve_hour)
    : seconds(with_seconds), hour12(twelve_hour) {
    time = normalised(t);
}

TimeOfDay SegmentEditor::normalised(TimeOfDay t) const {
    const uint32_t s = t.seconds % SECONDS_PER_DAY;
    return TimeOfDay::of(s / 3600, s / 60 % 60, seconds ? s % 60 : 0);
}

std::optional<size_t> SegmentEditor::position() const {
    const Segments list = segments();
    for (size_t i = 0; i < list.count; ++i)
        if (list.items[i] == segment) return i;
    return std::nullopt;
}

void SegmentEditor::advance() {
    const Segments list = segments();
    const size_t i = position().value_or(0);
    if (i + 1 < list.count) segment = list.items[i + 1];
}

uint32_t SegmentEditor::lowest() const { return segment == TimeSegment::Hour && hour12 ? 1 : 0; }

uint32_t SegmentEditor::highest() const {
    if (segment == TimeSegment::Hour) return hour12 ? 12 : 23;
    return 59;
}

void SegmentEditor::write(uint32_t v) {
    const uint32_t h = time.hour(), m = time.minute(), s = time.second();
    switch (segment) {
        case TimeSegment::Hour:
            if (hour12)
                time = TimeOfDay::of(12 * editor_half(time) + v % 12, m, s);
            else if (v <= 23)
                time = TimeOfDay::of(v, m, s);
            break;
        case TimeSegment::Minute:
            if (v <= 59) time = TimeOfDay::of(h, v, s);
            break;
        case TimeSegment::Second:
            if (v <= 59) time = TimeOfDay::of(h, m, v);
            break;
        case TimeSegment::Period: break;
    }
}

bool SegmentEditor::input_digit(uint32_t d) {
    if (segment == TimeSegment::Period || d > 9) return false;
    const TimeOfDay before = time;
    const std::optional<uint32_t> p = std::exchange(pending, std::nullopt);
    if (p) {
        const uint32_t c = 10 * *p + d;
        if (c >= lowest() && c <= highest()) {
            write(c);
            advance();
            return time != before;
        }
    }
    if (10 * d <= highest()) {
        pending = d;
        write(d);
    } else {
        write(d);
        advance();
    }
    return time != before;
}

bool SegmentEditor::step(int32_t delta) {
    pending.reset();
    const TimeOfDay before = time;
    const uint32_t h = time.hour(), m = time.minute(), s = time.second();
    switch (segment) {
        case TimeSegment::Second: time = TimeOfDay::of(h, m, wrapped(int64_t(s) + delta, 60)); break;
        case TimeSegment::Minute: time = TimeOfDay::of(h, wrapped(int64_t(m) + delta, 60), s); break;
        case TimeSegment::Hour:
            if (hour12) {
                const int64_t shown = (h + 11) % 12 + 1;
                const uint32_t n = wrapped(shown - 1 + delta, 12) + 1;
                time = TimeOfDay::of(12 * editor_half(time) + n % 12, m, s);
            } else {
                time = TimeOfDay::of(wrapped(int64_t(h) + delta, 24), m, s);
            }
            break;
        case TimeSegment::Period:
            time = TimeOfDay::of(12 * wrapped(int64_t(editor_half(time)) + delta, 2) + h % 12, m, s);
            break;
    }
    return time != before;
}

bool SegmentEditor::clear_segment() {
    pending.reset();
    const TimeOfDay before = time;
    const uint32_t h = time.hour(), m = time.minute(), s = time.second();
    switch (segment) {
        case TimeSegment::Hour: time = TimeOfDay::of(hour12 ? 12 * editor_half(time) : 0, m, s); break;
        case TimeSegment::Minute: time = TimeOfDay::of(h, 0, s); break;
        case TimeSegment::Second: time = TimeOfDay::of(h, m, 0); break;
        case TimeSegment::Period: time = TimeOfDay::of(h % 12, m, s); break;
    }
    return time != before;
}

bool SegmentEditor::set_period(bool afternoon) {
    if (segment != TimeSegment::Period) return false;
    const TimeOfDay before = time;
    time = TimeOfDay::of(time.hour() % 12 + (afternoon ? 12 : 0), time.minute(), time.second());
    return time != before;
}

bool SegmentEditor::toggle_period() {
    if (segment != TimeSegment::Period) return false;
    const TimeOfDay before = time;
    time = TimeOfDay::of(time.hour() % 12 + (time.afternoon() ? 0 : 12), time.minute(), time.second());
    return time != before;
}

void SegmentEditor::select(TimeSegment to) {
    const Segments list = segments();
    for (size_t i = 0; i < list.count; ++i)
        if (list.items[i] == to) {
            segment = to;
            pending.reset();
            return;
        }
}

void SegmentEditor::next_segment() {
    const Segments list = segments();
    const size_t i = position().value_or(0);
    if (i + 1 < list.count) {
        segment = list.items[i + 1];
        pending.reset();
    }
}

void SegmentEditor::previous_segment() {
    const Segments list = segments();
    const auto i = position();
    if (i && *i > 0) {
        segment = list.items[*i - 1];
        pending.reset();
    }
}

void SegmentEditor::configure(bool with_seconds, bool twelve_hour) {
    seconds = with_seconds;
    hour12 = twelve_hour;
    time = normalised(time);
    pending.reset();
    if (!position()) segment = TimeSegment::Hour;
}

void SegmentEditor::set_time(TimeOfDay t) {
    const TimeOfDay n = normalised(t);
    if (n == time) return;
    time = n;
    pending.reset();
}

std::string SegmentEditor::display_text() const { return display_time(time.seconds, seconds, hour12); }

}  // namespace kiv_base::time_field
