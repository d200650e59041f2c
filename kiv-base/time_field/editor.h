#pragma once
// The editing state of one segmented time input: the time being edited, the segment that has the
// keyboard, and a first digit waiting for its second. Each operation changes this plain record in
// place, keeps the time a valid time of day, and answers whether the time changed; moving between
// segments or a new pending digit alone is no change. It knows nothing of elements or events.

#include "kiv-base/time_field/time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv_base::time_field {

struct SegmentEditor {
    std::optional<uint32_t> pending;
    TimeOfDay time;
    bool seconds = false;
    bool hour12 = false;
    TimeSegment segment = TimeSegment::Hour;

    SegmentEditor() = default;
    SegmentEditor(TimeOfDay t, bool with_seconds, bool twelve_hour);

    Segments segments() const { return segments_of(seconds, hour12); }
    // The time with its fraction dropped, and its second unless the editor has seconds.
    TimeOfDay normalised(TimeOfDay t) const;

    bool input_digit(uint32_t digit);
    bool step(int32_t delta);
    bool clear_segment();
    bool set_period(bool afternoon);
    bool toggle_period();
    void select(TimeSegment to);
    void next_segment();
    void previous_segment();
    void configure(bool with_seconds, bool twelve_hour);
    void set_time(TimeOfDay t);
    std::string display_text() const;

    bool operator==(const SegmentEditor&) const = default;

private:
    // The segment's position in `segments`, or none.
    std::optional<size_t> position() const;
    void advance();
    void write(uint32_t value);
    uint32_t lowest() const;
    uint32_t highest() const;
};

}  // namespace kiv_base::time_field
