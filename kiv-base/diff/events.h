#pragma once
// The seven events the diff view raises, in their declaration order, with their script payloads:
// a review action changed the texts, a line number was pressed, the totals changed, the selected
// line range changed, a file was collapsed or expanded, the view scrolled, and the rectangles of
// the hunks changed.

#include "kiv-base/diff/values.h"
#include "kiv-base/lib/events_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::diff {

struct DiffScroll {
    kiv_core::geometry::Point<kiv_core::geometry::Points> offset;
    kiv_core::geometry::Size<kiv_core::geometry::Points> content_size;
    kiv_core::geometry::Size<kiv_core::geometry::Points> size;
    bool operator==(const DiffScroll&) const = default;
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_DIFF_VIEW_EVENTS(X)                                                                           \
    X(Change, changed, "change", "", "event", ((DiffChange, change)), (put, "change", change))            \
    X(LineNumberPress, line_number_press, "lineNumberPress", "", "event", ((DiffLine, line)),             \
      (put, "line", line))                                                                                \
    X(StatsChange, stats_change, "statsChange", "", "event", ((DiffStats, stats)), (put, "stats", stats)) \
    X(LineSelectionChange, line_selection_change, "lineSelectionChange", "", "event",                     \
      ((std::optional<DiffLineRange>, range)), (put, "range", range))                                     \
    X(FileToggle, file_toggle, "fileToggle", "", "event", ((DiffFile, file)), (put, "file", file))        \
    X(Scroll, scrolled, "scroll", "", "event", ((DiffScroll, scroll)), (put, "offset", scroll.offset),    \
      (put, "contentSize", scroll.content_size), (put, "size", scroll.size))                              \
    X(HunkBoundsChange, hunk_bounds_change, "hunkBoundsChange", "", "event",                              \
      ((std::vector<DiffHunkBounds>, hunk_bounds)), (put, "hunkBounds", hunk_bounds))

struct DiffViewEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(DiffViewEvent, KIV_DIFF_VIEW_EVENTS)
    Kind kind = Kind::Change;
    DiffChange change;
    DiffLine line;
    DiffStats stats;
    std::optional<DiffLineRange> range;
    DiffFile file;
    DiffScroll scroll;
    std::vector<DiffHunkBounds> hunk_bounds;
};

}  // namespace kiv_base::diff
