#pragma once
// A calendar's navigation state, shared by its views and keys: the selection it shows and edits,
// the first shown month, the body's mode, the year picker's page, the day that holds the roving tab
// stop, the key bindings that move it past disabled days, picking, and the asking of a script
// function that disables days. The calendar component makes one per instance, and the date picker
// one for each opening of its popup. A `Grid` is a record of handles: copies share one state.

#include "kiv-base/calendar/values.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/reactive/reactive.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace kiv_base::calendar {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

// The most month grids shown side by side; a larger `numberOfMonths` shows this many (logged once).
inline constexpr uint32_t MOST_MONTHS = 12;
// The slots of the ring through which the tab stop is lit.
inline constexpr uint32_t STOP_SLOTS = 96;

// The item content a `renderItem` prop gives: a native closure of the entry and the render key, or a
// script function known by the component whose props decoded it and the prop's name.
struct ItemRenderer {
    using Native = std::function<std::optional<ElNode>(const CalendarEntry&, const SharedString&)>;
    std::shared_ptr<const Native> native;
    uint32_t owner = 0;
    std::string_view name;

    static ItemRenderer of(Native render);
    static ItemRenderer script(uint32_t owner, std::string_view name);
    bool operator==(const ItemRenderer& o) const {
        if (native || o.native) return native == o.native;
        return owner == o.owner && name == o.name;
    }
    // The item's content for the entry: the closure's element, or a render place under `key` that
    // the script side fills.
    std::optional<ElNode> render(const CalendarEntry& entry, const SharedString& key) const;
};

using ClassProp = Prop<std::optional<SharedString>>;

// The props a grid and its views read, as handles of the component that owns them (made from the
// component's held props).
struct GridProps {
    Prop<uint32_t> number_of_months;
    Prop<uint32_t> first_day_of_week;
    Prop<std::optional<Matcher>> disabled_matcher;
    Prop<std::optional<YearRange>> year_range;
    Prop<std::optional<SharedString>> previous_label;
    Prop<std::optional<SharedString>> next_label;
    ClassProp header_class;
    Prop<Style> header_style;
    ClassProp body_class;
    Prop<Style> body_style;
    ClassProp month_class;
    Prop<Style> month_style;
    ClassProp row_class;
    Prop<Style> row_style;
    ClassProp item_class;
    Prop<TextPartStyle> item_style;
    Prop<std::optional<ItemRenderer>> render_item;
};

// What a completed pick reports: the new selection.
using OnChange = std::function<void(const Date&)>;

// Today's local date: the framework clock's time shifted by the offset, at that instant, of the
// environment's time zone.
Day today();

// A month count as the views use it: 0 and 1 are one month, more than `MOST_MONTHS` is that many.
uint32_t shown_months(uint32_t number_of_months);

// The week rows of the month that begins on `first`, with weeks starting on `first_day_of_week`:
// the first day of the first row and how many rows (4 to 6) it takes to reach the next month.
struct MonthRows {
    std::optional<Day> start;
    uint32_t rows = 0;
    bool operator==(const MonthRows&) const = default;
};
MonthRows month_rows(Day first, uint32_t first_day_of_week);

struct Grid {
    GridProps props;
    Signal<Date> selection;
    Signal<Mode> mode;
    Signal<Day> shown;
    Signal<int32_t> year_page;
    Day today;
    // The day that holds the tab stop while a day cell has focus; empty otherwise.
    Signal<std::optional<Day>> stop;
    Signal<std::optional<Day>> focus_request;
    Signal<bool> keys_active;
    Stored<std::optional<uint32_t>> focused_cell;
    Stored<bool> moving;
    Stored<std::array<Signal<std::optional<Day>>, STOP_SLOTS>> lit;
    Stored<std::optional<Day>> last_lit;
    Stored<std::set<Day>> answers;
    Signal<uint64_t> answers_tick;
    bool character_cells = false;

    // Under the current owner: the selection `value`, the first shown month of its start (or of
    // `today`), the first stop lit; starts the lit-stop and script-answer effects.
    static Grid make(GridProps props, const Date& value, Day today, bool character_cells);

    // The shown-month count, tracked or not.
    uint32_t months() const;
    uint32_t months_untracked() const;
    // Whether the day is disabled: the matcher's answer, or for a script function whether it has
    // answered true for the day (tracked).
    bool disabled(Day day) const;
    bool disabled_untracked(Day day) const;
    // Whether the day lies in the shown months (tracked).
    bool shows(Day day) const;
    // The day that holds the tab stop (tracked).
    Day stop_day() const;
    Signal<std::optional<Day>> lit_of(Day day) const;
    bool is_stop(Day day) const;
    // The enabled-day search of key moves: from `target` by `step` days for at most 366 / |step|
    // further days, stopping on `from`.
    std::optional<Day> enabled_toward(Day target, Day from, int32_t step) const;
    // Brings the day into view and asks its cell to take keyboard focus.
    void move_to(Day day) const;
    // The selection becomes `value`, and its start's month the first shown one.
    void show(const Date& value) const;
    // A press, Enter or Space on a day.
    void pick(Day day, const OnChange& on_change) const;

    // The effects: the lit stop and the script answers (both started by `make`), the key table (the
    // views start it), and the following of the component's effective value.
    void light_stop() const;
    void ask_js() const;
    void bind_keys(OnChange on_change) const;
    void follow(Memo<Date> effective) const;
};

}  // namespace kiv_base::calendar
