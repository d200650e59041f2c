#include "kiv-base/calendar/grid.h"

#include "kiv-base/kit/keys/keys.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/zone_offset.h"
#include "kiv-core/time/time.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kiv_base::calendar {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace task = kiv_core::element::task;

constexpr int64_t DAY_MS = 86'400'000;

template <typename F>
void in_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

uint32_t slot_of(Day day) { return uint32_t(((day.ordinal() % STOP_SLOTS) + STOP_SLOTS) % STOP_SLOTS); }

// What a key of the grid's table does.
enum class GridKey : uint8_t { Left, Right, Up, Down, Home, End, PageUp, PageDown, YearBack, YearOn, Pick };

constexpr keys::Entry<GridKey> GRID_KEYS[] = {
    {"left", true, GridKey::Left},          {"right", true, GridKey::Right},
    {"up", true, GridKey::Up},              {"down", true, GridKey::Down},
    {"home", true, GridKey::Home},          {"end", true, GridKey::End},
    {"pageup", true, GridKey::PageUp},      {"pagedown", true, GridKey::PageDown},
    {"shift+pageup", true, GridKey::YearBack}, {"shift+pagedown", true, GridKey::YearOn},
    {"enter", false, GridKey::Pick},        {"space", false, GridKey::Pick},
};

using Reply = task::Answer<tl::expected<bool, std::string>>;

// Awaits one batch of a script function's answers in the order of its days and applies them at once.
task::Async<task::Unit> take_answers(Grid grid, Stored<bool> reset, std::vector<Day> days, std::vector<Reply> replies) {
    std::vector<Day> disabled;
    for (size_t i = 0; i < replies.size(); ++i) {
        tl::expected<bool, std::string> got = co_await replies[i];
        if (got && *got) disabled.push_back(days[i]);
    }
    bool replaced = false;
    if (reset.get()) {
        reset.replace(false);
        grid.answers.with([&](std::set<Day>& set) {
            replaced = !set.empty();
            set.clear();
        });
    }
    if (!disabled.empty() || replaced) {
        grid.answers.with([&](std::set<Day>& set) { set.insert(disabled.begin(), disabled.end()); });
        in_batch([&] { grid.answers_tick.set(grid.answers_tick.get_untracked() + 1); });
    }
    co_return;
}

std::atomic<bool> g_months_logged{false};

}  // namespace

ItemRenderer ItemRenderer::of(Native render) {
    ItemRenderer r;
    r.native = std::make_shared<const Native>(std::move(render));
    return r;
}

ItemRenderer ItemRenderer::script(uint32_t owner, std::string_view name) {
    ItemRenderer r;
    r.owner = owner;
    r.name = name;
    return r;
}

std::optional<ElNode> ItemRenderer::render(const CalendarEntry& entry, const SharedString& key) const {
    if (native) return (*native)(entry, key);
    kiv_core::element::builder::View place;
    auto at = std::make_shared<kiv_core::element::renderer::RenderPlace>();
    at->key = key;
    at->name = name;
    at->value = std::make_shared<const CalendarEntry>(entry);
    at->owner = owner;
    place.node().attrs.mut().render_place = std::move(at);
    return std::move(place).into_element();
}

Day today() {
    const double now = kiv_core::time::unix_ms();
    std::string zone = "UTC";
    auto& state = ambient::state();
    if (state.env) zone = std::string(state.env->locale_settings.get_untracked().time_zone.as_str());
    const double local = std::floor(now) + double(kiv_core::platform::zone_offset_ms(zone, now));
    const double days = std::floor(local / double(DAY_MS));
    if (auto day = Day::from_serial(int64_t(std::clamp(days, -2e9, 2e9)))) return *day;
    return days < 0 ? Day::first() : Day::last();
}

uint32_t shown_months(uint32_t number_of_months) {
    if (number_of_months <= 1) return 1;
    if (number_of_months > MOST_MONTHS) {
        if (!g_months_logged.exchange(true))
            kiv_core::log::warn("kiv_base::calendar", "numberOfMonths {} shows {} months, the most a calendar shows",
                                number_of_months, MOST_MONTHS);
        return MOST_MONTHS;
    }
    return number_of_months;
}

MonthRows month_rows(Day first, uint32_t first_day_of_week) {
    const uint32_t lead = lead_of(first.weekday(), first_day_of_week);
    return MonthRows{first.plus_days(-int64_t(lead)), (lead + first.month_length() + 6) / 7};
}

Grid Grid::make(GridProps props, const Date& value, Day today, bool character_cells) {
    Grid g{std::move(props)};
    g.selection = Signal<Date>::new_(value);
    g.mode = Signal<Mode>::new_(Mode::Days);
    g.shown = Signal<Day>::new_((value.start ? *value.start : today).first_of_month());
    g.year_page = Signal<int32_t>::new_(0);
    g.today = today;
    g.stop = Signal<std::optional<Day>>::new_(std::nullopt);
    g.focus_request = Signal<std::optional<Day>>::new_(std::nullopt);
    g.keys_active = Signal<bool>::new_(false);
    g.focused_cell = reactive::stored(std::optional<uint32_t>());
    g.moving = reactive::stored(false);
    std::array<Signal<std::optional<Day>>, STOP_SLOTS> slots;
    for (auto& slot : slots) slot = Signal<std::optional<Day>>::new_(std::nullopt);
    g.lit = reactive::stored(slots);
    g.last_lit = reactive::stored(std::optional<Day>());
    g.answers = reactive::stored(std::set<Day>());
    g.answers_tick = Signal<uint64_t>::new_(0);
    g.character_cells = character_cells;
    const Day first = reactive::untracked([&] { return g.stop_day(); });
    g.lit_of(first).set(first);
    g.last_lit.replace(first);
    g.light_stop();
    g.ask_js();
    return g;
}

uint32_t Grid::months() const { return shown_months(props.number_of_months.get()); }

uint32_t Grid::months_untracked() const { return shown_months(props.number_of_months.get_untracked()); }

bool Grid::disabled(Day day) const {
    const Matcher::Answer answer = reactive::Node(props.disabled_matcher.handle())
                                       .with<std::optional<Matcher>>("a prop", [&](const std::optional<Matcher>& m) {
                                           return m ? m->matched(day) : Matcher::Answer::No;
                                       });
    if (answer != Matcher::Answer::Undecided) return answer == Matcher::Answer::Yes;
    (void)answers_tick.get();
    return answers.with([&](const std::set<Day>& set) { return set.count(day) > 0; });
}

bool Grid::disabled_untracked(Day day) const {
    return reactive::untracked([&] { return disabled(day); });
}

bool Grid::shows(Day day) const {
    const Day first = shown.get();
    if (day < first) return false;
    const auto end = month_after(first, months());
    return !end || day < *end;
}

Day Grid::stop_day() const {
    if (auto held = stop.get()) return *held;
    const Day first = shown.get();
    const auto end = month_after(first, months());
    auto in_view = [&](Day d) { return first <= d && (!end || d < *end); };
    const Date value = selection.get();
    const Day start = value.start && in_view(*value.start) ? *value.start : in_view(today) ? today : first;
    if (!disabled(start)) return start;
    for (auto d = start.plus_days(1); d && in_view(*d); d = d->plus_days(1))
        if (!disabled(*d)) return *d;
    for (auto d = start.plus_days(-1); d && in_view(*d); d = d->plus_days(-1))
        if (!disabled(*d)) return *d;
    return start;
}

Signal<std::optional<Day>> Grid::lit_of(Day day) const {
    return lit.with([&](const std::array<Signal<std::optional<Day>>, STOP_SLOTS>& slots) { return slots[slot_of(day)]; });
}

bool Grid::is_stop(Day day) const { return lit_of(day).get() == std::optional<Day>(day); }

std::optional<Day> Grid::enabled_toward(Day target, Day from, int32_t step) const {
    const int64_t limit = 366 / std::abs(step);
    Day candidate = target;
    for (int64_t count = 0;; ++count) {
        if (candidate == from) return from;
        if (!disabled_untracked(candidate)) return candidate;
        const auto next = candidate.plus_days(step);
        if (!next || count >= limit) return std::nullopt;
        candidate = *next;
    }
}

void Grid::move_to(Day day) const {
    in_batch([&] {
        if (!reactive::untracked([&] { return shows(day); })) {
            const Day month = day.first_of_month();
            if (day < shown.get_untracked())
                shown.set(month);
            else
                shown.set(month_after(month, -int64_t(months_untracked() - 1)).value_or(month));
        }
        stop.set(day);
        focus_request.set(day);
    });
}

void Grid::show(const Date& value) const {
    in_batch([&] {
        selection.set(value);
        if (value.start) shown.set(value.start->first_of_month());
    });
}

void Grid::pick(Day day, const OnChange& on_change) const {
    if (disabled_untracked(day)) return;
    const Date value = selection.get_untracked();
    Date next;
    if (value.is_range())
        next = value.start && !value.end && day >= *value.start ? Date::range(value.start, day)
                                                                : Date::range(day, std::nullopt);
    else
        next = Date::single(day);
    in_batch([&] {
        show(next);
        // The shown months may have shifted under the focused cell: the focus goes with the picked
        // day, not with the cell that held it.
        stop.set(day);
        focus_request.set(day);
    });
    if ((!next.is_range() || next.complete()) && on_change) on_change(next);
}

void Grid::light_stop() const {
    const Grid g = *this;
    reactive::create_effect([g] {
        const Day now = g.stop_day();
        const std::optional<Day> before = g.last_lit.replace(now);
        if (before == std::optional<Day>(now)) return;
        reactive::untracked([&] {
            in_batch([&] {
                if (before) g.lit_of(*before).set(std::nullopt);
                g.lit_of(now).set(now);
            });
        });
    });
}

void Grid::ask_js() const {
    const Grid g = *this;
    reactive::create_effect([g] {
        const std::optional<Matcher> matcher = g.props.disabled_matcher.get();
        if (!matcher || matcher->form != Matcher::Form::Script || !matcher->script) {
            g.answers.with([](std::set<Day>& set) { set.clear(); });
            return;
        }
        const auto asked = reactive::stored(std::set<Day>());
        const auto reset = reactive::stored(true);
        const reactive::Owner run = reactive::Owner::current();
        const std::shared_ptr<const ScriptMatcher> function = matcher->script;
        reactive::create_effect([g, asked, reset, run, function] {
            const Day shown = g.shown.get();
            const uint32_t count = g.months();
            const uint32_t first_day = g.props.first_day_of_week.get();
            std::vector<Day> days;
            asked.with([&](std::set<Day>& seen) {
                for (uint32_t i = 0; i < count; ++i) {
                    const auto first = month_after(shown, i);
                    if (!first) break;
                    const MonthRows rows = month_rows(*first, first_day);
                    for (uint32_t k = 0; k < rows.rows * 7; ++k) {
                        const auto day = rows.start ? rows.start->plus_days(k) : first->plus_days(k);
                        if (day && seen.insert(*day).second) days.push_back(*day);
                    }
                }
            });
            if (days.empty()) return;
            std::vector<Reply> replies;
            replies.reserve(days.size());
            for (const Day d : days) replies.push_back(function->call_async(iso(d)));
            run.scope([&] { (void)ambient::spawn(take_answers(g, reset, std::move(days), std::move(replies))); });
        });
    });
}

void Grid::bind_keys(OnChange on_change) const {
    const Grid g = *this;
    const Memo<bool> active = reactive::computed([g] { return g.keys_active.get(); });
    keys::bind(active, kiv_core::keymap::When::NotEditing, true, std::span<const keys::Entry<GridKey>>(GRID_KEYS),
               [g, on_change](GridKey key) {
                   const Day s = reactive::untracked([&] { return g.stop_day(); });
                   if (key == GridKey::Pick) {
                       in_batch([&] { g.pick(s, on_change); });
                       return;
                   }
                   const uint32_t first_day = g.props.first_day_of_week.get_untracked();
                   const uint32_t lead = lead_of(s.weekday(), first_day);
                   std::optional<Day> target;
                   int32_t step = 1;
                   switch (key) {
                       case GridKey::Left:
                           target = s.plus_days(-1), step = -1;
                           break;
                       case GridKey::Right:
                           target = s.plus_days(1), step = 1;
                           break;
                       case GridKey::Up:
                           target = s.plus_days(-7), step = -7;
                           break;
                       case GridKey::Down:
                           target = s.plus_days(7), step = 7;
                           break;
                       case GridKey::Home:
                           target = s.plus_days(-int64_t(lead)), step = 1;
                           break;
                       case GridKey::End:
                           target = s.plus_days(6 - int64_t(lead)), step = -1;
                           break;
                       case GridKey::PageUp:
                           target = s.plus_months(-1), step = -1;
                           break;
                       case GridKey::PageDown:
                           target = s.plus_months(1), step = 1;
                           break;
                       case GridKey::YearBack:
                           target = s.plus_months(-12), step = -1;
                           break;
                       case GridKey::YearOn:
                           target = s.plus_months(12), step = 1;
                           break;
                       case GridKey::Pick:
                           break;
                   }
                   if (!target) return;
                   const auto to = g.enabled_toward(*target, s, step);
                   if (to) g.move_to(*to);
               });
}

void Grid::follow(Memo<Date> effective) const {
    const Grid g = *this;
    const auto first = reactive::stored(true);
    reactive::create_effect([g, effective, first] {
        const Date value = effective.get();
        if (first.replace(false)) return;
        reactive::untracked([&] { g.show(value); });
    });
}

}  // namespace kiv_base::calendar
