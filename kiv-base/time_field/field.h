#pragma once
// The segmented time input that the time field and the date picker's time row share: a row of
// segments (hour, minute, second with precision "second", AM/PM with the 12-hour clock) with ":"
// separators, under one invisible native text input that holds the keyboard focus and takes the
// system's text entry. Typed digits, the arrow keys and Tab edit a segment editor; the input keeps
// no time of its own, reads the time through its owner's getter and hands each time the user
// makes to the owner's callback, recognising its own last 16 times when they come back.

#include "kiv-base/time_field/editor.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::time_field {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;

// What draws a segment in place of its label: a native closure, or a script function of the
// instance whose props declared it, under the prop's name.
struct SegmentRenderer {
    std::shared_ptr<const std::function<ElNode(const TimeFieldSegmentEntry&)>> native;
    uint32_t instance = 0;
    std::string_view prop;

    ElNode render(const TimeFieldSegmentEntry& entry, SharedString key) const;
    bool operator==(const SegmentRenderer& o) const {
        if (native || o.native) return native == o.native;
        return instance == o.instance && prop == o.prop;
    }
};

// Null and undefined give none, a function a script renderer; anything else "a function".
kiv_core::element::Decoded<std::optional<SegmentRenderer>> segment_renderer_from_js(kiv_core::element::JsIn in,
                                                                                    std::string_view prop);
kiv_core::element::component::PropSpec segment_renderer_row(const char* name);

struct FieldOptions {
    Prop<TimePrecision> precision;
    Prop<HourCycle> hour_cycle;
    Prop<bool> disabled;
    Prop<std::optional<SharedString>> accessibility_label;
    Prop<std::optional<SharedString>> segment_class;
    Prop<Style> segment_style;
    Prop<std::optional<SharedString>> separator_class;
    Prop<Style> separator_style;
    Prop<std::optional<SegmentRenderer>> render_segment;
};

using TimeGetter = std::function<TimeOfDay()>;
using TimeChanged = std::shared_ptr<const std::function<void(TimeOfDay)>>;

// The most recent reported times the input recognises when its owner feeds them back.
inline constexpr size_t SENT_TIMES = 16;
// The most characters one text edit applies: a paste of a long run of digits would otherwise
// report a time for each.
inline constexpr size_t MAX_TYPED_CHARACTERS = 16;

// The hidden text input and the segment row, in this order; the owner places both in its row.
std::vector<ElNode> field(FieldOptions options, TimeGetter time, TimeChanged changed);

// What an edit of the hidden text removed and inserted: the characters after the common leading
// ones, counted in the old text, and the rest of the new text.
struct TextChange {
    size_t removed = 0;
    std::string inserted;
    bool operator==(const TextChange&) const = default;
};
TextChange text_change(std::string_view old_text, std::string_view new_text);

// The edits one inserted text makes, in order, at most MAX_TYPED_CHARACTERS characters read: a
// digit (ASCII or full width) as 0..9, "a"/"A" as 10 (morning), "p"/"P" as 11 (afternoon); every
// other character is skipped but counted.
std::vector<uint8_t> typed_edits(std::string_view inserted);

}  // namespace kiv_base::time_field
