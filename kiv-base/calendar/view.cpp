#include "kiv-base/calendar/view.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace kiv_base::calendar {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::Text;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::computed;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::ops::AccessibilityState;
using kiv_core::style::StyleKey;

constexpr std::string_view PREVIOUS_GLYPH = "\u2039";
constexpr std::string_view NEXT_GLYPH = "\u203A";
constexpr int32_t YEARS_PER_PAGE = 20;

template <typename F>
void in_batch_of_calendar(F&& f) {
    reactive::graph().run_updates(false, f);
}

void set_number(StyleRefinement& r, StyleKey key, float value) { setters::number(r, key, Reactive<float>(value)); }

void set_points(StyleRefinement& r, StyleKey key, float value) {
    setters::length(r, key, Reactive<Length>(Length(Points(value))));
}

void set_keyword(StyleRefinement& r, StyleKey key, std::string_view word) { setters::keyword(r, key, word); }

// n character cells, in points.
float cells(float n) { return n * terminal::cell_width(); }

// Grows and shrinks equally with its siblings.
void share_row(StyleRefinement& r) {
    set_number(r, StyleKey::FlexGrow, 1);
    set_number(r, StyleKey::FlexShrink, 1);
    set_points(r, StyleKey::FlexBasis, 0);
}

void fixed_size(StyleRefinement& r) {
    set_number(r, StyleKey::FlexGrow, 0);
    set_number(r, StyleKey::FlexShrink, 0);
}

// A row of items with the row part's class and style.
View part_row(const Grid& grid) {
    View row;
    row.flex_row();
    return std::move(row).app_class(grid.props.row_class).inline_style(grid.props.row_style);
}

SharedString number_text(int64_t n) { return SharedString(fmt::format("{}", n)); }

Memo<CalendarEntry> entry_memo(CalendarEntry fixed) {
    return computed([fixed] { return fixed; });
}

template <typename F>
Reactive<SharedString> text_of(F f) {
    return Reactive<SharedString>(std::make_shared<std::function<SharedString()>>(std::move(f)));
}

template <typename F>
Reactive<bool> flag_of(F f) {
    return Reactive<bool>(std::make_shared<std::function<bool()>>(std::move(f)));
}

Reactive<bool> memo_flag(Memo<bool> memo) {
    return flag_of([memo] { return memo.get(); });
}

}  // namespace

std::pair<int32_t, int32_t> year_window(const Grid& grid) {
    if (auto range = grid.props.year_range.get()) return {range->start, range->end};
    return {grid.today.year() - 50, grid.today.year() + 50};
}

View Column::column(View view, const Grid& grid) {
    StyleRefinement& r = view.node().style;
    if (!grid.character_cells) {
        share_row(r);
    } else {
        set_points(r, StyleKey::Width, cells(2));
        fixed_size(r);
        set_keyword(r, StyleKey::AlignItems, "flex-end");
    }
    return view;
}

View item(const Grid& grid, ItemParts parts) {
    const CalendarItemKind kind = parts.kind;
    const bool excluded = grid.character_cells && (kind == CalendarItemKind::Previous || kind == CalendarItemKind::Next ||
                                                   kind == CalendarItemKind::Day || kind == CalendarItemKind::Year);
    const auto render_item = grid.props.render_item;
    const Memo<bool> custom = computed([render_item, excluded] { return !excluded && render_item.get().has_value(); });
    const Reactive<bool> selected = parts.states.selected;
    const Reactive<bool> disabled = parts.states.disabled;
    View view;
    std::move(view)
        .disabled(disabled)
        .accessibility_state([selected, disabled] {
            AccessibilityState state;
            state.selected = selected.get();
            state.disabled = disabled.get();
            return state;
        })
        .label(parts.label);
    if (!grid.character_cells) {
        const auto item_style = grid.props.item_style;
        std::move(view).app_class(grid.props.item_class).inline_style([item_style] { return item_style.get().style; });
    }
    const Memo<CalendarEntry> entry = parts.entry;
    const Reactive<SharedString> key = parts.key;
    const Reactive<SharedString> text = parts.text;
    const std::optional<Memo<bool>> row_visible = parts.row_visible;
    auto hook = [entry, key, render_item, row_visible]() -> flow::Elements {
        if (row_visible && !row_visible->get()) return {};
        const auto renderer = render_item.get();
        if (!renderer) return {};
        auto made = renderer->render(entry.get(), key.get());
        flow::Elements out;
        if (made) out.push_back(std::move(*made));
        return out;
    };
    return std::move(view).child(flow::dynamic(flow::render_fn([custom, hook, text]() -> flow::Elements {
        flow::Elements out;
        if (custom.get())
            out.push_back(flow::dynamic(flow::render_fn(hook)));
        else
            out.push_back(kiv_core::element::builder::into_element(Text(text)));
        return out;
    })));
}

View nav(const Grid& grid, CalendarItemKind kind) {
    const bool previous = kind == CalendarItemKind::Previous;
    const std::string_view glyph = previous ? PREVIOUS_GLYPH : NEXT_GLYPH;
    const auto label_prop = previous ? grid.props.previous_label : grid.props.next_label;
    const Grid g = grid;
    const Memo<bool> disabled = computed([g, previous] {
        switch (g.mode.get()) {
            case Mode::Days:
                return false;
            case Mode::Months:
                return true;
            case Mode::Years: {
                const auto [first, end] = year_window(g);
                const int32_t page = g.year_page.get();
                return previous ? first >= page : int64_t(page) + YEARS_PER_PAGE >= end;
            }
        }
        return false;
    });
    ItemParts parts;
    parts.kind = kind;
    parts.key = SharedString(previous ? "previous" : "next");
    parts.entry = entry_memo(CalendarEntry(kind, 0, 0, 0));
    // The button keeps its glyph; a label prop names it to assistive technologies only.
    parts.text = SharedString(glyph);
    parts.label = text_of([label_prop, glyph] { return label_prop.get().value_or(SharedString(glyph)); });
    parts.states.disabled = memo_flag(disabled);
    return item(grid, std::move(parts)).on_press([g, previous, disabled] {
        if (disabled.get_untracked()) return;
        in_batch_of_calendar([&] {
            if (g.mode.get_untracked() == Mode::Years) {
                g.year_page.set(g.year_page.get_untracked() + (previous ? -YEARS_PER_PAGE : YEARS_PER_PAGE));
                return;
            }
            if (auto moved = month_after(g.shown.get_untracked(), previous ? -1 : 1)) g.shown.set(*moved);
        });
    });
}

View title(const Grid& grid, uint32_t index) {
    const Grid g = grid;
    const Memo<CalendarEntry> entry = computed([g, index] {
        const auto first = month_after(g.shown.get(), index);
        if (!first) return CalendarEntry(CalendarItemKind::MonthToggle, 0, 0, 0);
        return CalendarEntry(CalendarItemKind::MonthToggle, int32_t(first->month()), first->year(), first->month());
    });
    const Reactive<SharedString> text =
        text_of([entry] { return SharedString(fmt::format("{} {}", entry.get().month, entry.get().year)); });
    ItemParts parts;
    parts.kind = CalendarItemKind::MonthToggle;
    parts.key = SharedString(fmt::format("title-{}", index));
    parts.entry = entry;
    parts.text = text;
    parts.label = text;
    View view = item(grid, std::move(parts));
    if (grid.character_cells) {
        const uint32_t n = grid.months_untracked();
        const float width = n == 1 ? 20 : index == 0 ? 23 : index + 1 == n ? 25 : 28;
        StyleRefinement& r = view.node().style;
        fixed_size(r);
        set_keyword(r, StyleKey::AlignItems, "center");
        set_points(r, StyleKey::Width, cells(width));
        if (index > 0) set_points(r, StyleKey::PaddingLeft, cells(3));
    }
    return view;
}

View toggle(const Grid& grid, Mode mode) {
    const Grid g = grid;
    const bool years = mode == Mode::Years;
    const Memo<CalendarEntry> entry = computed([g, years] {
        const Day shown = g.shown.get();
        if (years) return CalendarEntry(CalendarItemKind::YearToggle, shown.year(), shown.year(), 0);
        return CalendarEntry(CalendarItemKind::MonthToggle, int32_t(shown.month()), shown.year(), shown.month());
    });
    const Reactive<SharedString> text = text_of([entry] { return number_text(entry.get().value); });
    ItemParts parts;
    parts.kind = years ? CalendarItemKind::YearToggle : CalendarItemKind::MonthToggle;
    parts.key = SharedString(years ? "year-toggle" : "month-toggle");
    parts.entry = entry;
    parts.text = text;
    parts.label = text;
    parts.states.selected = flag_of([g, mode] { return g.mode.get() == mode; });
    return item(grid, std::move(parts)).on_press([g, mode, years] {
        in_batch_of_calendar([&] {
            if (g.mode.get_untracked() == mode) {
                g.mode.set(Mode::Days);
                return;
            }
            if (years) {
                const auto [first, end] = reactive::untracked([&] { return year_window(g); });
                const int32_t year = std::clamp(g.shown.get_untracked().year(), first, end - 1);
                g.year_page.set(first + YEARS_PER_PAGE * ((year - first) / YEARS_PER_PAGE));
            }
            g.mode.set(mode);
        });
    });
}

View weekday(const Grid& grid, uint32_t month_index, uint32_t column) {
    const auto first_day = grid.props.first_day_of_week;
    const Memo<CalendarEntry> entry = computed([first_day, column] {
        return CalendarEntry(CalendarItemKind::Weekday, int32_t((first_day.get() % 7 + column) % 7), 0, 0);
    });
    const Reactive<SharedString> text = text_of([entry] { return number_text(entry.get().value); });
    ItemParts parts;
    parts.kind = CalendarItemKind::Weekday;
    parts.key = SharedString(fmt::format("weekday-{}-{}", month_index, column));
    parts.entry = entry;
    parts.text = text;
    parts.label = text;
    return Column::column(item(grid, std::move(parts)), grid);
}

View day(const Grid& grid, const DayCell& cell, OnChange on_change) {
    const Grid g = grid;
    const auto month_first = cell.month_first;
    const auto grid_first = cell.grid_first;
    const uint32_t offset = cell.offset;
    const uint32_t number = cell.cell;
    const auto first_day = grid.props.first_day_of_week;
    // From the month's first day: a grid whose first row would begin before the calendar's first
    // day still shows the days that exist.
    const Memo<std::optional<Day>> date = computed([grid_first, month_first, first_day, offset]() -> std::optional<Day> {
        if (const auto first = grid_first.get()) return first->plus_days(offset);
        const auto month = month_first.get();
        if (!month) return std::nullopt;
        return month->plus_days(int64_t(offset) - int64_t(lead_of(month->weekday(), first_day.get())));
    });
    const Memo<bool> inside = computed([date, month_first] {
        const auto d = date.get();
        const auto f = month_first.get();
        return d && f && d->month() == f->month();
    });
    const Memo<SharedString> iso_of = computed([date] { return date.get() ? iso(*date.get()) : SharedString(); });
    const Memo<bool> disabled = computed([g, date] { return date.get() && g.disabled(*date.get()); });
    const Memo<bool> stop = computed([g, date, inside] { return inside.get() && g.is_stop(*date.get()); });
    const Memo<Marks> marks = computed([g, date] { return date.get() ? marks_of(*date.get(), g.selection.get()) : Marks{}; });
    const Day today = grid.today;
    const Memo<CalendarEntry> entry = computed([date, month_first, inside, iso_of, today] {
        CalendarEntry e;
        e.kind = CalendarItemKind::Day;
        const auto d = date.get();
        const auto f = month_first.get();
        if (d) {
            e.date = iso_of.get();
            e.value = int32_t(d->day());
            e.today = *d == today;
        }
        if (f) {
            e.year = f->year();
            e.month = f->month();
        }
        e.outside = !inside.get();
        return e;
    });
    ItemParts parts;
    parts.kind = CalendarItemKind::Day;
    parts.key = text_of([entry] {
        const CalendarEntry e = entry.get();
        return SharedString(fmt::format("day-{}-{:02}-{}", e.year, e.month, e.date ? e.date->view() : ""));
    });
    parts.entry = entry;
    parts.text = text_of([date] { return date.get() ? number_text(date.get()->day()) : SharedString(); });
    parts.label = text_of([iso_of] { return iso_of.get(); });
    parts.states.selected = flag_of([marks] { return marks.get().selected; });
    parts.states.disabled = memo_flag(disabled);
    parts.row_visible = cell.row_visible;
    View view = Column::column(item(grid, std::move(parts)), grid);
    std::move(view)
        .project_data("range-start", [marks] { return marks.get().range_start; })
        .project_data("range-end", [marks] { return marks.get().range_end; })
        .project_data("range-middle", [marks] { return marks.get().range_middle; })
        .project_data("today", [entry] { return entry.get().today; })
        .project_data("outside", [entry] { return entry.get().outside; });
    if (grid.character_cells) {
        const auto muted = theme::current()->muted_foreground;
        std::move(view)
            .style_when([inside] { return !inside.get(); }, [muted](StyleRefinement& r) { r.text_color(muted); })
            .style_when([entry] { return entry.get().today; }, [](StyleRefinement& r) {
                setters::number(r, StyleKey::FontWeight, Reactive<float>(700.0f));
            });
    }
    // Focus: the cell is the grid's one tab stop while it holds the stop, and takes focus when a
    // key move asks for its day.
    const ElementRef ref = ambient::element_ref();
    bind_ref(view.node(), ref);
    const Signal<bool> laid_out = Signal<bool>::new_(false);
    reactive::create_effect([g, laid_out, stop, date, disabled, ref, number] {
        const bool laid = laid_out.get();
        const bool is_stop = stop.get();
        const auto request = g.focus_request.get();
        if (!laid || !is_stop || !request) return;
        const auto d = date.get_untracked();
        if (!d || *request != *d) return;
        reactive::untracked([&] {
            g.focus_request.set(std::nullopt);
            const auto holder = g.focused_cell.get();
            if (!holder) {
                (void)ref.focus();
            } else if (*holder != number) {
                if (!disabled.get_untracked()) g.moving.replace(true);
                (void)ref.focus();
            }
        });
    });
    return std::move(view)
        .focusable([stop, disabled] { return stop.get() && !disabled.get(); })
        .on_layout([laid_out] {
            if (!laid_out.get_untracked()) laid_out.set(true);
        })
        .on_focus([g, date, number] {
            g.moving.replace(false);
            g.focused_cell.replace(number);
            const auto d = date.get_untracked();
            in_batch_of_calendar([&] {
                g.keys_active.set(true);
                if (d) g.stop.set(*d);
            });
        })
        .on_blur([g, number] {
            const auto holder = g.focused_cell.get();
            if (holder && *holder != number) return;
            g.focused_cell.replace(std::nullopt);
            if (g.moving.replace(false)) return;
            g.keys_active.set(false);
        })
        .on_press([g, date, on_change] {
            const auto d = date.get_untracked();
            if (!d) return;
            in_batch_of_calendar([&] { g.pick(*d, on_change); });
        });
}

View picker_item(const Grid& grid, CalendarItemKind kind, uint32_t number) {
    const Grid g = grid;
    const bool years = kind == CalendarItemKind::Year;
    const Memo<int32_t> value = computed([g, years, number] {
        return years ? int32_t(int64_t(g.year_page.get()) + number) : int32_t(number);
    });
    const Memo<CalendarEntry> entry = computed([g, years, value] {
        const int32_t v = value.get();
        if (years) return CalendarEntry(CalendarItemKind::Year, v, v, 0);
        return CalendarEntry(CalendarItemKind::Month, v, g.shown.get().year(), uint32_t(v));
    });
    const Reactive<SharedString> text = text_of([value] { return number_text(value.get()); });
    ItemParts parts;
    parts.kind = kind;
    parts.key = SharedString(fmt::format("{}-{}", years ? "year" : "month", number));
    parts.entry = entry;
    parts.text = text;
    parts.label = text;
    parts.states.selected = flag_of([g, years, value] {
        const Day shown = g.shown.get();
        return years ? value.get() == shown.year() : uint32_t(value.get()) == shown.month();
    });
    View view = item(grid, std::move(parts));
    StyleRefinement& r = view.node().style;
    if (!grid.character_cells) {
        share_row(r);
    } else if (!years) {
        set_points(r, StyleKey::MinWidth, cells(2));
        set_keyword(r, StyleKey::AlignItems, "flex-end");
    }
    return std::move(view).on_press([g, years, value] {
        const int32_t v = value.get_untracked();
        in_batch_of_calendar([&] {
            const Day shown = g.shown.get_untracked();
            const auto first = years ? Day::of(v, shown.month(), 1) : Day::of(shown.year(), uint32_t(v), 1);
            if (first) g.shown.set(*first);
            g.mode.set(Mode::Days);
        });
    });
}

std::vector<std::vector<Day>> weeks(Day grid_first, uint32_t rows) {
    std::vector<std::vector<Day>> out(rows);
    for (uint32_t k = 0; k < rows; ++k)
        for (uint32_t c = 0; c < 7; ++c)
            if (auto d = grid_first.plus_days(int64_t(k) * 7 + c)) out[k].push_back(*d);
    return out;
}

ElNode month(const Grid& grid, uint32_t index, OnChange on_change) {
    const Grid g = grid;
    const Memo<std::optional<Day>> first = computed([g, index] { return month_after(g.shown.get(), index); });
    const auto first_day = grid.props.first_day_of_week;
    const Memo<MonthRows> layout = computed([first, first_day] {
        const auto f = first.get();
        return f ? month_rows(*f, first_day.get()) : MonthRows{};
    });
    const Memo<std::optional<Day>> grid_first = computed([layout] { return layout.get().start; });
    View view;
    std::move(view).app_class(grid.props.month_class).inline_style(grid.props.month_style);
    if (!grid.character_cells)
        share_row(view.node().style);
    else if (index > 0)
        set_points(view.node().style, StyleKey::PaddingLeft, cells(3));
    View heads = part_row(grid);
    if (grid.character_cells) heads.gap(cells(3));
    for (uint32_t c = 0; c < 7; ++c) std::move(heads).child(weekday(grid, index, c));
    std::move(view).child(std::move(heads));
    for (uint32_t r = 0; r < 6; ++r) {
        View row = part_row(grid);
        std::optional<Memo<bool>> visible;
        if (r >= 4) {
            visible = computed([layout, r] { return r < layout.get().rows; });
            const Memo<bool> shown_row = *visible;
            row.style_when([shown_row] { return !shown_row.get(); },
                           [](StyleRefinement& s) { set_keyword(s, StyleKey::Display, "none"); });
        }
        for (uint32_t c = 0; c < 7; ++c) {
            const uint32_t offset = r * 7 + c;
            std::move(row).child(day(grid, DayCell{first, grid_first, offset, offset + 42 * index, visible}, on_change));
        }
        std::move(view).child(std::move(row));
    }
    return std::move(view).into_element();
}

ElNode filler(const Grid& grid) {
    View view;
    if (!grid.character_cells) share_row(view.node().style);
    return std::move(view).into_element();
}

ElNode rows(const Grid& grid, std::vector<ElNode> items, uint32_t columns) {
    View body;
    std::move(body).app_class(grid.props.body_class).inline_style(grid.props.body_style);
    for (size_t at = 0; at < items.size(); at += columns) {
        View row = part_row(grid);
        if (grid.character_cells) row.gap(cells(1));
        for (size_t k = at; k < at + columns; ++k) {
            if (k < items.size())
                std::move(row).child(std::move(items[k]));
            else
                std::move(row).child(filler(grid));
        }
        std::move(body).child(std::move(row));
    }
    return std::move(body).into_element();
}

ElNode year_view(const Grid& grid) {
    const Grid g = grid;
    const uint32_t columns = grid.character_cells ? 4 : 5;
    const uint32_t row_count = (YEARS_PER_PAGE + columns - 1) / columns;
    const Memo<int32_t> end = computed([g] { return year_window(g).second; });
    View body;
    std::move(body).app_class(grid.props.body_class).inline_style(grid.props.body_style);
    for (uint32_t r = 0; r < row_count; ++r) {
        auto build_row = [g, r, columns, end] {
            View row = part_row(g);
            for (uint32_t p = r * columns; p < r * columns + columns; ++p) {
                std::move(row).child(flow::when([g, end, p] { return int64_t(g.year_page.get()) + p < end.get(); },
                                                [g, p] { return picker_item(g, CalendarItemKind::Year, p); })
                                         .otherwise([g] { return filler(g); }));
            }
            return row;
        };
        if (r == 0)
            std::move(body).child(build_row());
        else
            std::move(body).child(
                flow::when([g, end, r, columns] { return int64_t(g.year_page.get()) + int64_t(r) * columns < end.get(); },
                           build_row));
    }
    return std::move(body).into_element();
}

ElNode centered(const Grid& grid, ElNode body) {
    if (!grid.character_cells) return body;
    const auto months = grid.props.number_of_months;
    View wrapper;
    wrapper.w(Reactive<Length>(std::make_shared<std::function<Length()>>(
        [months] { return Length(Points(cells(30.0f * float(shown_months(months.get())) - 4.0f))); })));
    fixed_size(wrapper.node().style);
    set_keyword(wrapper.node().style, StyleKey::AlignItems, "center");
    return std::move(wrapper).child(std::move(body)).into_element();
}

CalendarTree calendar_view(const Grid& grid, OnChange on_change) {
    const Grid g = grid;
    grid.bind_keys(on_change);
    reactive::create_effect([g] {
        if (!g.keys_active.get()) reactive::untracked([&] { g.stop.set(std::nullopt); });
    });
    const auto months = grid.props.number_of_months;
    ElNode middle = flow::dynamic(flow::render_fn([g, months]() -> flow::Elements {
        flow::Elements out;
        const uint32_t n = months.get();
        if (n > 1) {
            for (uint32_t i = 0; i < shown_months(n); ++i) out.push_back(title(g, i).into_element());
        } else {
            out.push_back(toggle(g, Mode::Months).into_element());
            out.push_back(toggle(g, Mode::Years).into_element());
        }
        return out;
    }));
    if (grid.character_cells) {
        View wrap;
        wrap.flex_row().gap(cells(1));
        wrap.style_when([months] { return months.get() > 1; },
                        [](StyleRefinement& r) { set_points(r, StyleKey::Gap, cells(3)); });
        middle = std::move(wrap).child(std::move(middle)).into_element();
    }
    View header;
    header.flex_row().items_center();
    set_keyword(header.node().style, StyleKey::JustifyContent, "space-between");
    ElNode head = std::move(header)
                      .app_class(grid.props.header_class)
                      .inline_style(grid.props.header_style)
                      .child(nav(grid, CalendarItemKind::Previous))
                      .child(std::move(middle))
                      .child(nav(grid, CalendarItemKind::Next))
                      .into_element();
    ElNode body = flow::dynamic(flow::render_fn([g, months, on_change]() -> flow::Elements {
        flow::Elements out;
        switch (g.mode.get()) {
            case Mode::Days: {
                const uint32_t n = shown_months(months.get());
                View row;
                row.flex_row();
                if (g.character_cells) row.gap(cells(3));
                std::move(row).app_class(g.props.body_class).inline_style(g.props.body_style);
                for (uint32_t i = 0; i < n; ++i) std::move(row).child(month(g, i, on_change));
                out.push_back(std::move(row).into_element());
                break;
            }
            case Mode::Months: {
                std::vector<ElNode> items;
                for (uint32_t m = 1; m <= 12; ++m) items.push_back(picker_item(g, CalendarItemKind::Month, m).into_element());
                out.push_back(centered(g, rows(g, std::move(items), 3)));
                break;
            }
            case Mode::Years:
                out.push_back(centered(g, year_view(g)));
                break;
        }
        return out;
    }));
    return CalendarTree{std::move(head), std::move(body)};
}

}  // namespace kiv_base::calendar
