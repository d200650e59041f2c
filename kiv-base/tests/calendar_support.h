#pragma once
// A calendar on the widget stage for the calendar's tests: its props as the test sets them, the
// environment it is built in (time zone, direction, idiom), its "change" events noted as lines, and
// readers of what shows (the header's texts, the focused day, a day's cell, its states).

#include "kiv-base/calendar/calendar.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/reactive/signal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::calendar::testing {

using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::reactive::Signal;

// 2026-10-28 12:00 UTC, a Wednesday.
inline constexpr double OCTOBER_28_NOON_MS = 1'793'188'800'000.0;

struct CalendarSetup {
    std::optional<CalendarValue> value;
    // The application writes each change back into `value`.
    bool accepts = false;
    Date default_value;
    bool range = false;
    uint32_t months = 1;
    uint32_t first_day = 0;
    std::optional<Matcher> matcher;
    std::optional<YearRange> years;
    std::optional<SharedString> previous_label;
    bool render_names = false;
    // The environment the calendar is built in.
    std::string zone = "UTC";
    bool rtl = false;
    bool cells = false;
    double unix_ms = OCTOBER_28_NOON_MS;
    float width = 320;
    float height = 320;

    // The signals behind `value` and `numberOfMonths` once the calendar is built.
    std::shared_ptr<std::optional<Signal<CalendarValue>>> value_cell = std::make_shared<std::optional<Signal<CalendarValue>>>();
    std::shared_ptr<std::optional<Signal<uint32_t>>> months_cell = std::make_shared<std::optional<Signal<uint32_t>>>();
    std::shared_ptr<std::optional<Signal<std::optional<Matcher>>>> matcher_cell =
        std::make_shared<std::optional<Signal<std::optional<Matcher>>>>();

    kiv_core::element::builder::ElNode build(const Notes& notes) const;
};

// A stage showing the calendar of `setup`, built after the environment is set.
struct CalendarStage {
    CalendarSetup setup;
    std::unique_ptr<WidgetStage> stage;

    explicit CalendarStage(CalendarSetup s);
    bool started() const { return stage && stage->started(); }

    // The labels of the items between the two navigation buttons (toggles or titles).
    std::vector<std::string> header() const;
    // Tabs until a day cell holds focus (the navigation buttons and toggles come first); false when
    // none takes it.
    bool tab_into_days();
    // The accessibility label of the focused view, or "".
    std::string focused() const;
    // The shown views labelled with the text (a day's cells: a day may show in two grids), in tree
    // order; views of hidden rows (no size) are left out.
    std::vector<WidgetView> cells_of(const std::string& iso) const;
    // Presses the n-th cell of the day, or the view with the label.
    bool click_day(const std::string& iso, size_t nth = 0);
    bool click_label(const std::string& label);
    // The labels of the selected day cells that show, in tree order.
    std::vector<std::string> selected() const;
    // Runs `change` on the engine thread (it sets the calendar's signals).
    bool change(std::function<void()> change) { return stage->change(std::move(change)); }
    std::vector<std::string> take();
};

std::string text_of(const Date& date);

}  // namespace kiv_base::calendar::testing
