#include "kiv-base/tests/calendar_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/environment.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv_base::calendar::testing {

namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

// Whether the test has shown the calendar yet: it is built only once the environment is set.
struct CalendarShown {
    bool on = false;
};

std::string day_text(const std::optional<Day>& d) { return d ? iso_text(*d) : "null"; }

const char* ITEM_CLASS =
    "min-w-8 h-7 px-1 items-center justify-center rounded-md text-sm text-[#0f172a] selected:bg-[#2563eb] selected:text-white "
    "data-range-middle:bg-[#dbeafe] data-range-middle:text-[#1e3a8a] data-outside:text-[#94a3b8] "
    "data-today:font-bold disabled:text-[#cbd5e1] focus:border focus:border-[#f59e0b]";

}  // namespace

std::string text_of(const Date& date) {
    if (!date.is_range()) return day_text(date.start);
    return "[" + day_text(date.start) + ", " + day_text(date.end) + "]";
}

builder::ElNode CalendarSetup::build(const Notes& notes) const {
    const CalendarSetup copy = *this;
    const auto show = kiv_core::element::ambient::global<CalendarShown>();
    // The calendar takes the stage's width, less the page's margins.
    return builder::View()
        .w(width - 40)
        .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                             [copy, notes] {
                                                 CalendarProps props = CalendarProps::initial();
                                                 if (copy.value) {
                                                     auto cell = Signal<CalendarValue>::new_(*copy.value);
                                                     *copy.value_cell = cell;
                                                     props.value = Prop<CalendarValue>(reactive::reactive_of<CalendarValue>(cell));
                                                 }
                                                 auto months = Signal<uint32_t>::new_(copy.months);
                                                 *copy.months_cell = months;
                                                 props.number_of_months = Prop<uint32_t>(reactive::reactive_of<uint32_t>(months));
                                                 auto matcher = Signal<std::optional<Matcher>>::new_(copy.matcher);
                                                 *copy.matcher_cell = matcher;
                                                 props.disabled_matcher = Prop<std::optional<Matcher>>(
                                                     reactive::reactive_of<std::optional<Matcher>>(matcher));
                                                 props.default_value = Prop<Date>(copy.default_value);
                                                 props.range = Prop<bool>(copy.range);
                                                 props.first_day_of_week = Prop<uint32_t>(copy.first_day);
                                                 props.year_range = Prop<std::optional<YearRange>>(copy.years);
                                                 props.previous_accessibility_label =
                                                     Prop<std::optional<SharedString>>(copy.previous_label);
                                                 props.header_class = ClassProp(SharedString("h-8 items-center"));
                                                 props.body_class = ClassProp(SharedString("gap-4"));
                                                 props.row_class = ClassProp(SharedString("gap-1"));
                                                 props.month_class = ClassProp(SharedString("gap-1"));
                                                 props.item_class = ClassProp(SharedString(ITEM_CLASS));
                                                 if (copy.render_names)
                                                     props.render_item = Prop<std::optional<ItemRenderer>>(ItemRenderer::of(
                                                         [](const CalendarEntry& e, const SharedString&) -> std::optional<ElNode> {
                                                             static const char* WEEKDAYS[] = {"S", "M", "T", "W", "T", "F", "S"};
                                                             if (e.kind == CalendarItemKind::Weekday)
                                                                 return builder::Text(WEEKDAYS[e.value % 7]).into_element();
                                                             return builder::Text(fmt::format("<{}>", e.value)).into_element();
                                                         }));
                                                 const auto value_cell = *copy.value_cell;
                                                 const bool accepts = copy.accepts;
                                                 return ComponentElement<Calendar>(std::move(props))
                                                     .on_event(builder::Listener<CalendarEvent>::of_event(
                                                         [notes, value_cell, accepts](const CalendarEvent& e) {
                                                             notes.add("change " + text_of(e.value));
                                                             if (accepts && value_cell) value_cell->set(CalendarValue::of(e.value));
                                                         }))
                                                     .into_element();
                                             }))
        .child(builder::View().focusable(true).app_class(SharedString("w-4 h-4")))
        .into_element();
}

CalendarStage::CalendarStage(CalendarSetup s) : setup(std::move(s)) {
    const CalendarSetup copy = setup;
    stage = std::make_unique<WidgetStage>([copy](const Notes& n) { return copy.build(n); },
                                          kiv_base::testing::WidgetStageOptions{
                                              .width = setup.width, .height = setup.height, .unix_ms = setup.unix_ms});
    if (!stage->started()) return;
    const std::string zone = setup.zone;
    const bool rtl = setup.rtl;
    const bool cells = setup.cells;
    EXPECT_TRUE(stage->app().on_engine([zone, rtl, cells](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.locale_settings.time_zone =
            kiv_core::platform::TimeZone::parse(zone).value_or(kiv_core::platform::TimeZone());
        environment.layout_rtl = rtl;
        if (cells) {
            // A host of 10 × 18 point cells: two cells hold a two-digit day of the stage's font.
            environment.idiom = kiv_core::platform::Idiom::Terminal;
            environment.cell_size = kiv_core::geometry::Size<kiv_core::geometry::Points>{
                kiv_core::geometry::Points(10), kiv_core::geometry::Points(18)};
        }
        core.comps().runtime.set_environment(environment);
    }));
    EXPECT_TRUE(stage->change([] { kiv_core::element::ambient::global<CalendarShown>().set({true}); }));
}

std::vector<std::string> CalendarStage::header() const {
    std::vector<std::string> out;
    bool inside = false;
    const std::string previous = setup.previous_label ? std::string(setup.previous_label->view()) : "\u2039";
    for (const WidgetView& v : stage->views()) {
        const std::string label = v.access.label ? std::string(v.access.label->view()) : "";
        if (label == previous) {
            inside = true;
            continue;
        }
        if (label == "\u203A") break;
        if (inside && !label.empty() && v.text.empty()) out.push_back(label);
    }
    return out;
}

bool CalendarStage::tab_into_days() {
    for (int i = 0; i < 8; ++i) {
        if (!stage->tab()) return false;
        const std::string label = focused();
        if (label.size() >= 10 && label[label.size() - 3] == '-') return true;
    }
    return false;
}

std::string CalendarStage::focused() const {
    for (const WidgetView& v : stage->views())
        if (v.states & kiv_core::classes::state::FOCUSED) return v.access.label ? std::string(v.access.label->view()) : "?";
    return "";
}

std::vector<WidgetView> CalendarStage::cells_of(const std::string& iso) const {
    std::vector<WidgetView> out;
    for (const WidgetView& v : stage->views())
        if (v.access.label && v.access.label->view() == iso && !v.hidden && v.frame.width > 0 && v.frame.height > 0)
            out.push_back(v);
    return out;
}

bool CalendarStage::click_day(const std::string& iso, size_t nth) {
    const auto found = cells_of(iso);
    if (found.size() <= nth) return false;
    const auto& f = found[nth].frame;
    const float x = float(f.x + f.width / 2), y = float(f.y + f.height / 2);
    return stage->press(x, y) && stage->release(x, y);
}

bool CalendarStage::click_label(const std::string& label) { return click_day(label, 0); }

std::vector<std::string> CalendarStage::selected() const {
    std::vector<std::string> out;
    for (const WidgetView& v : stage->views())
        if (v.access.state.selected && v.access.label && !v.hidden && v.text.empty())
            out.push_back(std::string(v.access.label->view()));
    return out;
}

std::vector<std::string> CalendarStage::take() {
    auto lines = stage->notes();
    stage->clear_notes();
    return lines;
}

}  // namespace kiv_base::calendar::testing
