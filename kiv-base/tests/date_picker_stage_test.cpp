// The date picker on the widget stage (the real driver on its engine thread, the headless host and
// its editor): the trigger's keys, picks in each mode (a date, a date with its time, a range),
// presets, clearing by button and keys, the time row with times chosen before a date, the events an
// owner hears in order with the value and the open flag left to the picker or controlled, where the
// focus goes when the popup closes, a picture of the open popup with presets and the time row, and
// what is mounted.

#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/platform/environment.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::date_picker {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetView;
using kiv_core::element::component::ComponentElement;
using reactive::Signal;
using PickerLines = std::vector<std::string>;

// 2026-10-28 12:00 UTC, a Wednesday.
constexpr double PICKER_OCTOBER_28_NOON_MS = 1'793'188'800'000.0;

enum class PickerOwner : uint8_t { None, Accepts, Ignores };

DayTime picker_stage_at(int32_t y, uint32_t m, uint32_t d, uint32_t hh = 0, uint32_t mm = 0, uint32_t ss = 0) {
    return DayTime{*Day::of(y, m, d), TimeOfDay::of(hh, mm, ss)};
}

std::string picker_stage_end(const OptionalDayTime& at, OptionalPrecision p) {
    return at ? std::string(date_time_text(*at, p).view()) : "null";
}

// A value as the script form writes it, without the quotes.
std::string picker_stage_text(const DateTime& v, OptionalPrecision p) {
    if (!v.is_range()) return picker_stage_end(v.start, p);
    return "[" + picker_stage_end(v.start, p) + ", " + picker_stage_end(v.end, p) + "]";
}

const char* const PICKER_ITEM_CLASS =
    "min-w-8 h-7 px-1 items-center justify-center rounded-md text-sm text-[#0f172a] selected:bg-[#2563eb] "
    "selected:text-white data-range-middle:bg-[#dbeafe] data-outside:text-[#94a3b8] data-today:font-bold "
    "disabled:text-[#cbd5e1] focus:border focus:border-[#f59e0b]";

// Whether the page shows the picker yet: it is built once the environment is set.
struct PickerShown {
    bool on = false;
};

struct PickerScene {
    bool range = false;
    OptionalPrecision precision;
    HourCycle cycle = HourCycle::H23;
    OptionalTime default_time;
    DateTime default_value = DateTime::single(std::nullopt);
    bool cleanable = false;
    bool disabled = false;
    bool trigger = true;
    Presets presets;
    std::optional<const char*> date_format;
    PickerOwner value_owner = PickerOwner::None;
    // The owner's value at the start, when it controls it.
    DateTime controlled = DateTime::single(std::nullopt);
    PickerOwner open_owner = PickerOwner::None;
    uint32_t months = 1;
    // Built in the character-cell idiom, on a host of 10 × 18 point cells.
    bool cells = false;
    float width = 480;
    float height = 420;

    std::shared_ptr<std::optional<Signal<DatePickerValue>>> value = std::make_shared<std::optional<Signal<DatePickerValue>>>();
    std::shared_ptr<std::optional<Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<Signal<std::optional<bool>>>>();
    std::shared_ptr<std::optional<Signal<DateTime>>> default_cell = std::make_shared<std::optional<Signal<DateTime>>>();

    builder::ElNode picker(const Notes& notes) const {
        DatePickerProps props = DatePickerProps::initial();
        props.range = Prop<bool>(range);
        props.time_precision = Prop<OptionalPrecision>(time_precision());
        props.hour_cycle = Prop<HourCycle>(cycle);
        props.default_time = Prop<OptionalTime>(default_time);
        auto defaults = Signal<DateTime>::new_(default_value);
        *default_cell = defaults;
        props.default_value = Prop<DateTime>(reactive::reactive_of<DateTime>(defaults));
        props.cleanable = Prop<bool>(cleanable);
        props.disabled = Prop<bool>(disabled);
        props.presets = Prop<Presets>(presets);
        props.number_of_months = Prop<uint32_t>(months);
        if (date_format) props.date_format = ClassProp(SharedString(*date_format));
        props.accessibility_label = ClassProp(SharedString("Day"));
        props.clear_button_accessibility_label = ClassProp(SharedString("Clear"));
        props.clear_button_class = ClassProp(SharedString("w-6 h-8 bg-[#fecaca]"));
        props.time_accessibility_label = ClassProp(SharedString("Time"));
        props.popup_class = ClassProp(SharedString("w-[440px] bg-white border border-[#94a3b8] rounded-md p-2"));
        props.content_class = ClassProp(SharedString("flex-row gap-3"));
        props.presets_class = ClassProp(SharedString("gap-1 pr-2 border-r border-[#e2e8f0]"));
        props.preset_class = ClassProp(SharedString("h-7 px-2 justify-center rounded-md text-sm text-[#0f172a] bg-[#f1f5f9]"));
        props.calendar_class = ClassProp(SharedString("w-72"));
        props.header_class = ClassProp(SharedString("h-8 items-center"));
        props.body_class = ClassProp(SharedString("gap-4"));
        props.row_class = ClassProp(SharedString("gap-1"));
        props.month_class = ClassProp(SharedString("gap-1"));
        props.item_class = ClassProp(SharedString(PICKER_ITEM_CLASS));
        props.time_class = ClassProp(SharedString("mt-2 pt-2 border-t border-[#e2e8f0]"));
        props.time_field_class = ClassProp(SharedString("px-1 rounded-md border border-[#cbd5e1]"));
        props.segment_class = ClassProp(SharedString("px-[3px] text-sm text-[#0f172a] focus:bg-[#bfdbfe]"));
        props.separator_class = ClassProp(SharedString("text-sm text-[#64748b]"));
        if (value_owner != PickerOwner::None) {
            auto cell = Signal<DatePickerValue>::new_(DatePickerValue::of(controlled));
            *value = cell;
            props.value = Prop<DatePickerValue>(reactive::reactive_of<DatePickerValue>(cell));
        }
        if (open_owner != PickerOwner::None) {
            auto cell = Signal<std::optional<bool>>::new_(false);
            *open = cell;
            props.open = Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(cell));
        }
        const auto value_cell = *value;
        const auto open_cell = *open;
        const bool value_accepts = value_owner == PickerOwner::Accepts;
        const bool open_accepts = open_owner == PickerOwner::Accepts;
        builder::ElNode element =
            ComponentElement<DatePicker>(std::move(props))
                .on_event(builder::Listener<DatePickerEvent>::of_event(
                    [notes, value_cell, open_cell, value_accepts, open_accepts](const DatePickerEvent& e) {
                        if (e.kind == DatePickerEvent::Kind::Change) {
                            notes.add("change " + picker_stage_text(e.value, e.precision));
                            if (value_accepts) value_cell->set(DatePickerValue::of(e.value));
                            return;
                        }
                        if (e.kind == DatePickerEvent::Kind::OpenChange) {
                            notes.add(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                            if (open_accepts) open_cell->set(e.open);
                            return;
                        }
                        notes.add(std::string(e.name()));
                    }))
                .into_element();
        const auto slot_of = [&](const char* name, builder::ElNode child) {
            builder::ElNode slot;
            slot.kind = builder::kind::Named{name};
            slot.children.push_back(std::move(child));
            element.children.push_back(std::move(slot));
        };
        if (trigger)
            slot_of("trigger", builder::View()
                                   .test_id("trigger")
                                   .app_class(SharedString("w-40 h-8 bg-[#334155] rounded-md focus:bg-[#475569]"))
                                   .into_element());
        if (cleanable) slot_of("clearButton", builder::View().test_id("clear").app_class(SharedString("w-6 h-8")).into_element());
        slot_of("timeLabel", builder::Text("Time").app_class(SharedString("text-sm text-[#334155]")).into_element());
        return element;
    }

    OptionalPrecision time_precision() const { return precision; }

    builder::ElNode build(const Notes& notes) const {
        const PickerScene copy = *this;
        const auto show = kiv_core::element::ambient::global<PickerShown>();
        return builder::View()
            .app_class(SharedString("flex-row gap-8 items-start"))
            .child(kiv_core::element::flow::when([show] { return show.get().on; },
                                                 [copy, notes] { return copy.picker(notes); }))
            .child(builder::View().test_id("outside").focusable(true).app_class(
                SharedString("w-10 h-8 bg-[#e2e8f0] focus:bg-[#f59e0b]")))
            .into_element();
    }
};

struct PickerStage {
    PickerScene scene;
    std::unique_ptr<kiv_base::testing::UserStage> stage;

    // On the headless host, or on the desktop (no stage when it cannot be reached).
    explicit PickerStage(PickerScene s, kiv_base::testing::Host host = kiv_base::testing::Host::Headless)
        : scene(std::move(s)) {
        const PickerScene copy = scene;
        stage = kiv_base::testing::make_stage(host, [copy](const Notes& n) { return copy.build(n); },
                                              {.width = scene.width, .height = scene.height,
                                               .unix_ms = PICKER_OCTOBER_28_NOON_MS});
        if (!stage || !stage->started()) return;
        const bool cells = scene.cells;
        EXPECT_TRUE(stage->on_engine([cells](kiv_core::core::Core& core) {
            if (!cells) return;
            auto entered = core.comps().runtime.enter();
            auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
            environment.idiom = kiv_core::platform::Idiom::Terminal;
            environment.cell_size = kiv_core::geometry::Size<kiv_core::geometry::Points>{
                kiv_core::geometry::Points(10), kiv_core::geometry::Points(18)};
            core.comps().runtime.set_environment(environment);
        }));
        EXPECT_TRUE(stage->change([] { kiv_core::element::ambient::global<PickerShown>().set({true}); }));
    }
    bool started() const { return stage && stage->started(); }
    // The first view showing the text.
    std::optional<WidgetView> find_text(std::string_view text) const {
        for (const WidgetView& v : stage->views())
            if (v.text == text) return v;
        return std::nullopt;
    }
    PickerLines take() {
        auto lines = stage->notes();
        stage->clear_notes();
        return lines;
    }
    // The first shown view with the label (and no text of its own: a preset's text is its child).
    std::optional<WidgetView> labelled(std::string_view label) const {
        for (const WidgetView& v : stage->views())
            if (v.access.label && v.access.label->view() == label && !v.hidden && v.frame.width > 0 && v.text.empty())
                return v;
        return std::nullopt;
    }
    bool click_label(std::string_view label) {
        const auto v = labelled(label);
        if (!v) return false;
        const float x = float(v->frame.x + v->frame.width / 2), y = float(v->frame.y + v->frame.height / 2);
        return stage->press(x, y) && stage->release(x, y);
    }
    // Presses the first view showing the text.
    bool click_segment_free(std::string_view text) {
        const auto v = find_text(text);
        if (!v) return false;
        const float x = float(v->frame.x + v->frame.width / 2), y = float(v->frame.y + v->frame.height / 2);
        return stage->press(x, y) && stage->release(x, y);
    }
    // Presses the time row's segment showing the text.
    bool click_segment(std::string_view text) {
        std::optional<WidgetView> v;
        bool inside = false;
        for (const WidgetView& w : stage->views()) {
            if (w.access.label && w.access.label->view() == "Time" && w.text.empty()) inside = true;
            if (inside && w.text == text) {
                v = w;
                break;
            }
        }
        if (!v) return false;
        const float x = float(v->frame.x + v->frame.width / 2), y = float(v->frame.y + v->frame.height / 2);
        return stage->press(x, y) && stage->release(x, y);
    }
    std::optional<std::string> trigger_value() const {
        const auto t = stage->view("trigger");
        if (!t || !t->access.value || !t->access.value->text) return std::nullopt;
        return t->access.value->text->str();
    }
    bool is_open() const { return labelled("2026-10-15").has_value(); }
    bool focused(std::string_view id) const {
        const auto v = stage->view(id);
        return v && (v->states & state::FOCUSED);
    }
    // The label of the focused view, or "".
    std::string focus_label() const {
        for (const WidgetView& v : stage->views())
            if (v.states & state::FOCUSED) return v.access.label ? v.access.label->str() : "?";
        return "";
    }
    // The selected day cells, in tree order.
    PickerLines selected() const {
        PickerLines out;
        for (const WidgetView& v : stage->views())
            if (v.access.state.selected && v.access.label && !v.hidden && v.text.empty()) out.push_back(v.access.label->str());
        return out;
    }
    // The time row's segments as they show ("09 : 30").
    std::string time_shown() const {
        std::string out;
        bool inside = false;
        for (const WidgetView& v : stage->views()) {
            if (v.access.label && v.access.label->view() == "Time" && v.text.empty()) inside = true;
            if (!inside || v.text.empty() || v.text == "Time") continue;
            if (!out.empty()) out += ' ';
            out += v.text;
        }
        return out;
    }
};

Presets picker_presets() {
    return Presets{
        DateRangePreset{SharedString("Today"), DateTime::single(picker_stage_at(2026, 10, 28, 8, 15))},
        DateRangePreset{SharedString("This week"),
                        DateTime::range(picker_stage_at(2026, 10, 25), picker_stage_at(2026, 10, 31, 18, 0))},
        DateRangePreset{SharedString("From Monday"), DateTime::range(picker_stage_at(2026, 10, 26, 9, 0), std::nullopt)},
    };
}

// One step of the user or the owner.
enum class PickerStep : uint8_t {
    Click,
    Enter,
    Backspace,
    Delete,
    Escape,
    Outside,
    Day10,
    Day12,
    Day28,
    ClearButton,
    PresetToday,
    PresetWeek,
    OwnerOpens,
    OwnerCloses,
    TabToTrigger,
};

void picker_take(PickerStage& p, PickerStep step) {
    kiv_base::testing::UserStage& s = *p.stage;
    switch (step) {
    case PickerStep::Click: ASSERT_TRUE(s.click("trigger")); return;
    case PickerStep::Enter: ASSERT_TRUE(s.key(key::RETURN)); return;
    case PickerStep::Backspace: ASSERT_TRUE(s.key(key::DELETE)); return;
    case PickerStep::Delete: ASSERT_TRUE(s.key(key::FORWARD_DELETE)); return;
    case PickerStep::Escape: ASSERT_TRUE(s.key(key::ESCAPE)); return;
    case PickerStep::Outside: ASSERT_TRUE(s.click("outside")); return;
    case PickerStep::Day10: ASSERT_TRUE(p.click_label("2026-10-10")) << s.listing(); return;
    case PickerStep::Day12: ASSERT_TRUE(p.click_label("2026-10-12")) << s.listing(); return;
    case PickerStep::Day28: ASSERT_TRUE(p.click_label("2026-10-28")) << s.listing(); return;
    case PickerStep::ClearButton: ASSERT_TRUE(p.click_label("Clear")) << s.listing(); return;
    case PickerStep::PresetToday: ASSERT_TRUE(p.click_label("Today")) << s.listing(); return;
    case PickerStep::PresetWeek: ASSERT_TRUE(p.click_label("This week")) << s.listing(); return;
    case PickerStep::OwnerOpens: ASSERT_TRUE(s.change([&] { (*p.scene.open)->set(true); })); return;
    case PickerStep::OwnerCloses: ASSERT_TRUE(s.change([&] { (*p.scene.open)->set(false); })); return;
    case PickerStep::TabToTrigger: ASSERT_TRUE(s.tab()); ASSERT_TRUE(p.focused("trigger")) << s.listing(); return;
    }
}


struct PickerKeyRow {
    const char* what;
    PickerScene scene;
    std::vector<PickerStep> steps;
    PickerLines notes;
    bool open_after;
};

PickerScene picker_valued(PickerScene s) {
    s.default_value = DateTime::single(picker_stage_at(2026, 10, 12));
    return s;
}

PickerScene picker_disabled(PickerScene s) {
    s.disabled = true;
    return s;
}

PickerScene picker_ranged(PickerScene s) {
    s.range = true;
    s.default_value = DateTime::range(picker_stage_at(2026, 10, 10), picker_stage_at(2026, 10, 12));
    return s;
}

// The keys of the focused trigger: Enter opens (the focus then goes to the day that holds the
// calendar's stop, where Enter picks), Delete and Backspace clear a closed picker, and nothing
// works on a disabled one. On both hosts: the keys of a keyboard through the X server into the
// picker's Qt window on the desktop.
class DatePickerKeysOnHosts : public ::testing::TestWithParam<kiv_base::testing::Host> {};

TEST_P(DatePickerKeysOnHosts, TheTriggersKeysOpenAndClear) {
    if (GetParam() == kiv_base::testing::Host::Desktop && !kiv_base::testing::DesktopStage::available())
        GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    using S = PickerStep;
    const PickerKeyRow rows[] = {
        {"enter opens", {}, {S::TabToTrigger, S::Enter}, {"openChange true triggerPress", "open"}, true},
        {"enter on the stop's day then picks and closes",
         picker_valued({}),
         {S::TabToTrigger, S::Enter, S::Enter},
         {"openChange true triggerPress", "open", "change 2026-10-12", "openChange false select", "close"},
         false},
        {"backspace clears a closed picker", picker_valued({}), {S::TabToTrigger, S::Backspace}, {"change null"}, false},
        {"delete too", picker_valued({}), {S::TabToTrigger, S::Delete}, {"change null"}, false},
        {"a cleared range is two nulls", picker_ranged({}), {S::TabToTrigger, S::Delete}, {"change [null, null]"}, false},
        {"backspace while open does nothing",
         picker_valued({}),
         {S::TabToTrigger, S::Enter, S::Backspace},
         {"openChange true triggerPress", "open"},
         true},
        {"disabled: no key stop, no press, no key", picker_disabled(picker_valued({})), {S::Click, S::Enter, S::Backspace}, {}, false},
    };
    for (const PickerKeyRow& row : rows) {
        SCOPED_TRACE(fmt::format("{} on the {} host", row.what, GetParam() == kiv_base::testing::Host::Desktop ? "desktop" : "headless"));
        PickerStage p(row.scene, GetParam());
        ASSERT_TRUE(p.started());
        for (const PickerStep step : row.steps) picker_take(p, step);
        EXPECT_EQ(p.take(), row.notes);
        EXPECT_EQ(p.is_open(), row.open_after) << p.stage->listing();
    }
    // Disabled: the trigger is no key stop and says so.
    PickerStage p(picker_disabled({}), GetParam());
    ASSERT_TRUE(p.started());
    const auto trigger = p.stage->view("trigger");
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(trigger->access.state.disabled);
    ASSERT_TRUE(p.stage->tab());
    EXPECT_FALSE(p.focused("trigger"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, DatePickerKeysOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

// The trigger's accessibility: a popup it opens, whether that is open, and the value by the
// display pattern.
TEST(DatePickerStage, TheTriggerCarriesItsStateAndTheValueText) {
    struct PickerTextRow {
        const char* what;
        PickerScene scene;
        std::optional<std::string> text;
    } rows[] = {
        {"no value", {}, std::nullopt},
        {"a date", picker_valued({}), "2026/10/12"},
        {"a range", picker_ranged({}), "2026/10/10 - 2026/10/12"},
        {"a date and time, h12 seconds",
         PickerScene{.precision = TimePrecision::Second, .cycle = HourCycle::H12,
                     .default_value = DateTime::single(picker_stage_at(2026, 3, 1, 14, 5, 9))},
         "2026/03/01 02:05:09 PM"},
        {"dateFormat", PickerScene{.default_value = DateTime::single(picker_stage_at(2026, 10, 12, 7, 0)), .date_format = "%A %e %B"},
         "Monday 12 October"},
        {"a dateFormat it cannot write", PickerScene{.default_value = DateTime::single(picker_stage_at(2026, 10, 12)), .date_format = "%Z"},
         std::nullopt},
        {"a single value in range mode: an open range",
         PickerScene{.range = true, .default_value = DateTime::single(picker_stage_at(2026, 10, 12))}, std::nullopt},
    };
    for (const PickerTextRow& row : rows) {
        SCOPED_TRACE(row.what);
        PickerStage p(row.scene);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.trigger_value(), row.text);
        const auto t = p.stage->view("trigger");
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->access.state.has_popup);
        EXPECT_EQ(t->access.state.expanded, std::optional<bool>(false));
        EXPECT_EQ(t->access.label, std::optional<SharedString>(SharedString("Day")));
    }
    PickerStage p(picker_valued({}));
    ASSERT_TRUE(p.stage->click("trigger"));
    EXPECT_EQ(p.stage->view("trigger")->access.state.expanded, std::optional<bool>(true));
}

// A pick in each mode, uncontrolled: a date closes; a date with its time keeps the popup open
// for the time and closes on the same date again; a range waits for its second day.
TEST(DatePickerStage, PicksInEachMode) {
    {
        SCOPED_TRACE("a date");
        PickerStage p({});
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        ASSERT_TRUE(p.click_label("2026-10-10"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open", "change 2026-10-10",
                                         "openChange false select", "close"}));
        EXPECT_EQ(p.trigger_value(), "2026/10/10");
        EXPECT_TRUE(p.focused("trigger")) << "a pick returns the focus to the trigger";
    }
    {
        SCOPED_TRACE("a date and time");
        PickerStage p({.precision = TimePrecision::Minute, .default_time = TimeOfDay::of(9, 30)});
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        EXPECT_EQ(p.time_shown(), "09 : 30") << "the default time while no date is chosen";
        ASSERT_TRUE(p.click_label("2026-10-10"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open", "change 2026-10-10T09:30"}));
        EXPECT_TRUE(p.is_open()) << "open for the time";
        ASSERT_TRUE(p.click_label("2026-10-12"));
        EXPECT_EQ(p.take(), (PickerLines{"change 2026-10-12T09:30"}));
        ASSERT_TRUE(p.click_label("2026-10-12"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange false select", "close"})) << "the same date again closes";
        EXPECT_EQ(p.trigger_value(), "2026/10/12 09:30");
    }
    {
        SCOPED_TRACE("a range");
        PickerStage p({.range = true, .precision = TimePrecision::Minute});
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        EXPECT_FALSE(p.find_text("Time")) << "no time row, nor its label, in range mode";
        EXPECT_EQ(p.time_shown(), "");
        ASSERT_TRUE(p.click_label("2026-10-10"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open"})) << "the first day commits nothing";
        EXPECT_TRUE(p.is_open());
        ASSERT_TRUE(p.click_label("2026-10-12"));
        EXPECT_EQ(p.take(), (PickerLines{"change [2026-10-10T00:00, 2026-10-12T00:00]", "openChange false select", "close"}));
        EXPECT_EQ(p.trigger_value(), "2026/10/10 00:00 - 2026/10/12 00:00");
    }
}

// Presets: each applies its value and closes; a controlled picker waits for its owner while its
// time row already shows the preset's time; a range preset without an end shows no text.
TEST(DatePickerStage, PresetsApplyTheirValues) {
    {
        SCOPED_TRACE("uncontrolled");
        PickerStage p({.presets = picker_presets()});
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        ASSERT_TRUE(p.click_label("Today"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open", "change 2026-10-28",
                                         "openChange false select", "close"}));
        EXPECT_EQ(p.trigger_value(), "2026/10/28");
    }
    {
        SCOPED_TRACE("a range picker");
        PickerStage p({.range = true, .presets = picker_presets()});
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        ASSERT_TRUE(p.click_label("This week"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open", "change [2026-10-25, 2026-10-31]",
                                         "openChange false select", "close"}));
        EXPECT_EQ(p.trigger_value(), "2026/10/25 - 2026/10/31");
        ASSERT_TRUE(p.stage->click("trigger"));
        EXPECT_EQ(p.selected().size(), 7u) << p.stage->listing();
        ASSERT_TRUE(p.click_label("From Monday"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open", "change [2026-10-26, null]",
                                         "openChange false select", "close"}));
        EXPECT_EQ(p.trigger_value(), std::nullopt) << "an open range has no text";
    }
    {
        SCOPED_TRACE("controlled, the owner ignoring");
        PickerScene scene{.precision = TimePrecision::Minute, .presets = picker_presets(),
                          .value_owner = PickerOwner::Ignores,
                          .controlled = DateTime::single(picker_stage_at(2026, 10, 12, 7, 0))};
        PickerStage p(scene);
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        ASSERT_TRUE(p.click_label("Today"));
        EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open", "change 2026-10-28T08:15",
                                         "openChange false select", "close"}));
        EXPECT_EQ(p.trigger_value(), "2026/10/12 08:15") << "the old date, the preset's time pending";
        ASSERT_TRUE(p.stage->click("trigger"));
        EXPECT_EQ(p.time_shown(), "08 : 15");
        EXPECT_EQ(p.selected(), (PickerLines{"2026-10-12"}));
    }
    {
        SCOPED_TRACE("an empty list has no container");
        PickerStage p({});
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        EXPECT_FALSE(p.labelled("Today"));
    }
}

// A long list of presets makes only the rows in view, and they apply their values as a short
// list's buttons do.
TEST(DatePickerStage, ALongPresetListMakesOnlyTheRowsInView) {
    PickerScene scene;
    for (uint32_t i = 0; i < 10'000; ++i)
        scene.presets.push_back(DateRangePreset{SharedString(fmt::format("Preset {}", i)),
                                                DateTime::single(picker_stage_at(2026, 10, i % 28 + 1))});
    PickerStage p(scene);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.stage->click("trigger"));
    size_t made = 0;
    for (const WidgetView& v : p.stage->views())
        if (v.access.label && v.access.label->view().starts_with("Preset ")) ++made;
    EXPECT_GT(made, 0u) << p.stage->listing();
    EXPECT_LT(made, 200u);
    ASSERT_TRUE(p.click_label("Preset 2"));
    EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open", "change 2026-10-03",
                                     "openChange false select", "close"}));
}

// The clear button shows while cleanable and a first date is set, is no key stop, and empties
// the value; a controlled picker keeps its value until the owner writes it.
TEST(DatePickerStage, TheClearButton) {
    {
        SCOPED_TRACE("absent without a date, or without cleanable");
        PickerStage none({.cleanable = true});
        ASSERT_TRUE(none.started());
        EXPECT_FALSE(none.labelled("Clear"));
        PickerStage off(picker_valued({}));
        EXPECT_FALSE(off.labelled("Clear"));
    }
    {
        SCOPED_TRACE("an uncontrolled range");
        PickerScene scene = picker_ranged({});
        scene.cleanable = true;
        PickerStage p(scene);
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.labelled("Clear"));
        ASSERT_TRUE(p.stage->tab());
        ASSERT_TRUE(p.stage->tab());
        EXPECT_TRUE(p.focused("outside")) << "tab passes the clear button";
        ASSERT_TRUE(p.click_label("Clear"));
        EXPECT_EQ(p.take(), (PickerLines{"change [null, null]"}));
        EXPECT_FALSE(p.labelled("Clear"));
        EXPECT_EQ(p.trigger_value(), std::nullopt);
    }
    {
        SCOPED_TRACE("controlled, ignoring");
        PickerScene scene{.cleanable = true, .value_owner = PickerOwner::Ignores,
                          .controlled = DateTime::single(picker_stage_at(2026, 10, 12))};
        PickerStage p(scene);
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.click_label("Clear"));
        EXPECT_EQ(p.take(), (PickerLines{"change null"}));
        EXPECT_EQ(p.trigger_value(), "2026/10/12");
        ASSERT_TRUE(p.stage->change([&] { (*p.scene.value)->set(DatePickerValue::of(DateTime::single(std::nullopt))); }));
        EXPECT_EQ(p.trigger_value(), std::nullopt);
        EXPECT_FALSE(p.labelled("Clear"));
    }
}

// A time typed before any date waits, and the next pick takes it; with a date, each new time
// commits and the popup stays open; a cleared value brings the default time back.
TEST(DatePickerStage, TheTimeRowWithPendingTimes) {
    PickerStage p({.precision = TimePrecision::Minute, .cleanable = true});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.stage->click("trigger"));
    EXPECT_EQ(p.time_shown(), "00 : 00");
    ASSERT_TRUE(p.click_segment("00"));
    EXPECT_EQ(p.focus_label(), "Time") << "a press on a segment focuses the hidden input";
    ASSERT_TRUE(p.stage->type("0930"));
    EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open"})) << "no date: nothing to commit";
    EXPECT_EQ(p.time_shown(), "09 : 30");
    ASSERT_TRUE(p.click_label("2026-10-28"));
    EXPECT_EQ(p.take(), (PickerLines{"change 2026-10-28T09:30"})) << "the pick takes the typed time";
    ASSERT_TRUE(p.click_segment("30"));
    ASSERT_TRUE(p.stage->key(key::UP));
    EXPECT_EQ(p.take(), (PickerLines{"change 2026-10-28T09:31"}));
    EXPECT_TRUE(p.is_open());
    EXPECT_EQ(p.trigger_value(), "2026/10/28 09:31");
    ASSERT_TRUE(p.stage->click("outside"));
    EXPECT_EQ(p.take(), (PickerLines{"cancel", "openChange false pressOutside", "close"}));
    ASSERT_TRUE(p.click_label("Clear"));
    EXPECT_EQ(p.take(), (PickerLines{"change null"}));
    ASSERT_TRUE(p.stage->click("trigger"));
    EXPECT_EQ(p.time_shown(), "00 : 00") << "after a clear, the default time";
}

struct PickerOrderRow {
    const char* what;
    PickerOwner value_owner;
    PickerOwner open_owner;
    std::vector<PickerStep> steps;
    PickerLines notes;
    std::optional<std::string> value_after;
    bool open_after;
};

TEST(DatePickerStage, OwnersHearTheEventsInOrder) {
    using S = PickerStep;
    using O = PickerOwner;
    const PickerLines opened = {"openChange true triggerPress", "open"};
    const auto then = [&](PickerLines more) {
        PickerLines all = opened;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const PickerOrderRow rows[] = {
        {"own: a pick", O::None, O::None, {S::Click, S::Day10}, then({"change 2026-10-10", "openChange false select", "close"}), "2026/10/10", false},
        {"own: the trigger again", O::None, O::None, {S::Click, S::Click}, then({"openChange false triggerPress", "close"}), "2026/10/12", false},
        {"own: escape", O::None, O::None, {S::Click, S::Escape}, then({"cancel", "openChange false cancel", "close"}), "2026/10/12", false},
        {"own: a press outside", O::None, O::None, {S::Click, S::Outside}, then({"cancel", "openChange false pressOutside", "close"}), "2026/10/12", false},
        {"own: a preset", O::None, O::None, {S::Click, S::PresetWeek}, then({"change 2026-10-25", "openChange false select", "close"}), "2026/10/25", false},
        {"own: the clear button on a closed picker", O::None, O::None, {S::ClearButton}, {"change null"}, std::nullopt, false},
        {"a value owner that accepts", O::Accepts, O::None, {S::Click, S::Day10}, then({"change 2026-10-10", "openChange false select", "close"}), "2026/10/10", false},
        {"a value owner that ignores", O::Ignores, O::None, {S::Click, S::Day10}, then({"change 2026-10-10", "openChange false select", "close"}), "2026/10/12", false},
        {"an ignoring owner and a preset", O::Ignores, O::None, {S::Click, S::PresetToday}, then({"change 2026-10-28", "openChange false select", "close"}), "2026/10/12", false},
        {"an ignoring owner and the clear button", O::Ignores, O::None, {S::ClearButton}, {"change null"}, "2026/10/12", false},
        {"an open owner that accepts", O::None, O::Accepts, {S::Click, S::Day10}, then({"change 2026-10-10", "openChange false select", "close"}), "2026/10/10", false},
        {"an open owner that ignores: nothing opens", O::None, O::Ignores, {S::Click, S::Click}, {"openChange true triggerPress", "openChange true triggerPress"}, "2026/10/12", false},
        {"the owner opens; a pick asks it to close", O::None, O::Ignores, {S::OwnerOpens, S::Day10}, {"open", "change 2026-10-10", "openChange false select"}, "2026/10/10", true},
        {"the owner opens and closes", O::None, O::Accepts, {S::OwnerOpens, S::OwnerCloses}, {"open", "close"}, "2026/10/12", false},
    };
    for (const PickerOrderRow& row : rows) {
        SCOPED_TRACE(row.what);
        PickerScene scene = picker_valued({});
        scene.cleanable = true;
        scene.presets = {DateRangePreset{SharedString("This week"), DateTime::single(picker_stage_at(2026, 10, 25))},
                         DateRangePreset{SharedString("Today"), DateTime::single(picker_stage_at(2026, 10, 28))}};
        scene.value_owner = row.value_owner;
        scene.controlled = DateTime::single(picker_stage_at(2026, 10, 12));
        scene.open_owner = row.open_owner;
        PickerStage p(scene);
        ASSERT_TRUE(p.started());
        for (const PickerStep step : row.steps) picker_take(p, step);
        EXPECT_EQ(p.take(), row.notes);
        EXPECT_EQ(p.trigger_value(), row.value_after);
        EXPECT_EQ(p.is_open(), row.open_after) << p.stage->listing();
    }
}

// On a desktop the focus comes back to the trigger after every close but a press outside.
TEST(DatePickerStage, TheFocusReturnsToTheTriggerUnlessPressedOutside) {
    struct PickerFocusRow {
        const char* what;
        PickerStep step;
        const char* focus;
    } rows[] = {
        {"a pick", PickerStep::Day10, "trigger"},
        {"escape", PickerStep::Escape, "trigger"},
        {"the trigger", PickerStep::Click, "trigger"},
        {"a press outside", PickerStep::Outside, "outside"},
    };
    for (const PickerFocusRow& row : rows) {
        SCOPED_TRACE(row.what);
        PickerStage p({});
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        EXPECT_EQ(p.focus_label(), "2026-10-28") << "the stop's day takes the focus: today";
        picker_take(p, row.step);
        EXPECT_FALSE(p.is_open());
        EXPECT_TRUE(p.focused(row.focus)) << p.stage->listing();
    }
}

// With two months in the popup, a day picked in the second month becomes the first one shown and the
// focus stays on that day, for a date with a time (the popup stays open) and for a range's start.
TEST(DatePickerStage, TheFocusFollowsAPickInTheSecondMonth) {
    const struct {
        const char* what;
        PickerScene scene;
        PickerLines notes;
    } rows[] = {
        {"a date and time", {.precision = TimePrecision::Minute, .default_time = TimeOfDay::of(9, 30), .months = 2},
         {"change 2026-11-28T09:30"}},
        {"a range's start", {.range = true, .months = 2}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PickerScene scene = row.scene;
        scene.width = 1000;
        PickerStage p(scene);
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.stage->click("trigger"));
        p.take();
        EXPECT_EQ(p.focus_label(), "2026-10-28");
        ASSERT_TRUE(p.stage->key(key::PAGE_DOWN));
        EXPECT_EQ(p.focus_label(), "2026-11-28");
        ASSERT_TRUE(p.stage->key(key::RETURN));
        EXPECT_EQ(p.take(), row.notes);
        EXPECT_TRUE(p.labelled("12 2026")) << "December shows second";
        EXPECT_FALSE(p.labelled("10 2026")) << "October is gone";
        EXPECT_EQ(p.focus_label(), "2026-11-28") << p.stage->listing();
        ASSERT_TRUE(p.stage->key(key::RIGHT));
        EXPECT_EQ(p.focus_label(), "2026-11-29");
    }
}

// The calendar's bound holds in the popup: a month count past twelve shows twelve month grids.
TEST(DatePickerStage, AtMostTwelveMonthsShow) {
    PickerStage p({.open_owner = PickerOwner::Accepts, .months = 4'000'000'000u, .width = 1400, .height = 600});
    ASSERT_TRUE(p.started());
    picker_take(p, PickerStep::OwnerOpens);
    PickerLines titles;
    for (const WidgetView& v : p.stage->views())
        if (v.access.label && v.text.empty() && v.access.label->view().size() >= 6 &&
            v.access.label->view().find(' ') != std::string_view::npos && v.access.label->view().find(':') == std::string_view::npos)
            titles.push_back(v.access.label->str());
    EXPECT_EQ(titles.size(), 12u) << p.stage->listing();
    EXPECT_EQ(titles.front(), "10 2026");
    EXPECT_EQ(titles.back(), "9 2027");
}

// In character cells the trigger is framed by marks: "▾" toggles the popup, "×" clears, and the
// view around the trigger and its marks is disabled with the picker.
TEST(DatePickerStage, CharacterCellMarksToggleAndClear) {
    PickerScene scene = picker_valued({});
    scene.cells = true;
    scene.cleanable = true;
    PickerStage p(scene);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.find_text("\u25BE")) << p.stage->listing();
    ASSERT_TRUE(p.find_text("\u00D7")) << p.stage->listing();
    ASSERT_TRUE(p.click_segment_free("\u25BE"));
    EXPECT_EQ(p.take(), (PickerLines{"openChange true triggerPress", "open"}));
    ASSERT_TRUE(p.click_segment_free("\u25BE"));
    EXPECT_EQ(p.take(), (PickerLines{"openChange false triggerPress", "close"}));
    ASSERT_TRUE(p.click_segment_free("\u00D7"));
    EXPECT_EQ(p.take(), (PickerLines{"change null"}));
    EXPECT_FALSE(p.find_text("\u00D7")) << "no date: no clear mark";

    PickerScene off = picker_disabled(picker_valued({}));
    off.cells = true;
    PickerStage q(off);
    ASSERT_TRUE(q.started());
    ASSERT_TRUE(q.click_segment_free("\u25BE"));
    EXPECT_TRUE(q.take().empty()) << "a disabled picker ignores the mark";
}

// What a closed picker mounts: the trigger with its label, popup flag and value, then the clear
// button with its slot; nothing of the popup.
TEST(DatePickerStage, TheMountedTreeOfAClosedPicker) {
    PickerScene scene = picker_valued({});
    scene.cleanable = true;
    PickerStage p(scene);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.stage->listing(),
              "#1 0,0 480x420\n"
              "  #3 0,0 480x420\n"
              "    #7 16,16 232x64\n"
              "      #11 16,16 160x64\n"
              "        #21 16,16 160x32\n"
              "          #13 [trigger] 16,16 160x32 {hasPopup expanded=false} label=\"Day\"\n"
              "        #23 16,48 24x32 label=\"Clear\"\n"
              "          #15 [clear] 16,48 24x32\n"
              "      #9 [outside] 208,16 40x32\n"
              "  #5 0,420 480x0\n");
    const auto trigger = p.stage->view("trigger");
    ASSERT_TRUE(trigger);
    ASSERT_TRUE(trigger->access.value && trigger->access.value->text);
    EXPECT_EQ(trigger->access.value->text->view(), "2026/10/12");
}

// defaultValue and defaultOpen are read once.
TEST(DatePickerStage, DefaultsAreReadOnce) {
    PickerStage p(picker_valued({}));
    ASSERT_TRUE(p.started());
    const auto cell = *p.scene.default_cell;
    ASSERT_TRUE(p.stage->change([cell] { cell->set(DateTime::single(picker_stage_at(2026, 1, 1))); }));
    EXPECT_EQ(p.trigger_value(), "2026/10/12");
}

TEST(DatePickerPictures, AnOpenPickerWithPresetsAndTheTimeRow) {
    PickerScene scene{.precision = TimePrecision::Minute, .cycle = HourCycle::H12,
                      .default_value = DateTime::single(picker_stage_at(2026, 10, 12, 21, 5)),
                      .presets = picker_presets(), .width = 480, .height = 360};
    PickerStage p(scene);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.stage->click("trigger"));
    EXPECT_EQ(p.time_shown(), "09 : 05 PM");
    EXPECT_EQ(p.selected(), (PickerLines{"2026-10-12"}));
    auto match = p.stage->matches("date_picker_open");
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_base::date_picker
