#pragma once
// The calendar's element tree over a `Grid`: the header (navigation buttons around the month and
// year toggles, or the month titles of a multi-month calendar), and the body (the month grids, the
// month picker or the year picker). Every labelled or pressable cell is an item built by `item`:
// an accessible view with selected and disabled states, the item part's class and style, and
// either its number text or what `renderItem` draws for its `CalendarEntry`. The calendar
// component and the date picker's popup both build their calendar with `calendar_view`.

#include "kiv-base/calendar/grid.h"

#include "kiv-core/element/builder/builders.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::calendar {

using kiv_core::element::builder::View;
using kiv_core::element::reactive::Reactive;

// The header and the body, in that order.
struct CalendarTree {
    ElNode header;
    ElNode body;
};
CalendarTree calendar_view(const Grid& grid, OnChange on_change);

// What `item` makes an item of.
struct ItemParts {
    CalendarItemKind kind = CalendarItemKind::Day;
    Reactive<SharedString> key{SharedString()};
    Memo<CalendarEntry> entry;
    Reactive<SharedString> text{SharedString()};
    Reactive<SharedString> label{SharedString()};
    States states;
    // Day cells of the fifth and sixth week rows: the row is shown.
    std::optional<Memo<bool>> row_visible;
};
View item(const Grid& grid, ItemParts parts);

// One day cell: the memos of its grid's month (first day) and of the first day of its first week
// row, its offset from that day (7 × row + column) and its number (offset + 42 × month index).
struct DayCell {
    Memo<std::optional<Day>> month_first;
    Memo<std::optional<Day>> grid_first;
    uint32_t offset = 0;
    uint32_t cell = 0;
    std::optional<Memo<bool>> row_visible;
};
View day(const Grid& grid, const DayCell& cell, OnChange on_change);

// Previous (`CalendarItemKind::Previous`) or next (`Next`).
View nav(const Grid& grid, CalendarItemKind kind);
View title(const Grid& grid, uint32_t index);
// The month toggle (`Mode::Months`) or the year toggle (`Mode::Years`).
View toggle(const Grid& grid, Mode mode);
View weekday(const Grid& grid, uint32_t month_index, uint32_t column);
// A month cell (`CalendarItemKind::Month`, month 1 to 12) or a year cell (`Year`, page position 0 to 19).
View picker_item(const Grid& grid, CalendarItemKind kind, uint32_t number);

ElNode month(const Grid& grid, uint32_t index, OnChange on_change);
// The week rows from a grid's first day: row k holds first + 7k … first + 7k + 6 (days past the
// calendar's range left out).
std::vector<std::vector<Day>> weeks(Day grid_first, uint32_t rows);
ElNode rows(const Grid& grid, std::vector<ElNode> items, uint32_t columns);
ElNode year_view(const Grid& grid);
ElNode centered(const Grid& grid, ElNode body);
ElNode filler(const Grid& grid);

// The year picker's window [first, end): the `yearRange`, else 50 years either side of today's.
std::pair<int32_t, int32_t> year_window(const Grid& grid);

struct Column {
    // One of the seven equal columns of a calendar row (two cells wide in character cells).
    static View column(View view, const Grid& grid);
};

}  // namespace kiv_base::calendar
