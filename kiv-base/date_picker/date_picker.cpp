#include "kiv-base/date_picker/date_picker.h"

#include "kiv-base/calendar/view.h"
#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/popup/dropdown.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/controlled.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kiv_base::date_picker {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace ops = kiv_core::ops;
using builder::Text;
using builder::View;
using kiv_base::popup::OpenState;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::element::reactive::Reactive;
namespace host = kiv_core::element::host;
using kiv_core::keymap::When;
using Reason = OpenChangeReason;
using Times = std::pair<TimeOfDay, TimeOfDay>;

// Presets past this many are shown by a virtualised list that makes only the rows in view.
constexpr size_t PLAIN_PRESETS = 64;

// The clear mark's glyph in character cells.
constexpr std::string_view PICKER_CLEAR_GLYPH = "\u00D7";  // ×

void emit_picker(uint32_t emitter, DatePickerEvent event) {
    reactive::emit(emitter, std::make_unique<DatePickerEvent>(std::move(event)));
}

template <typename F>
void picker_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

// A text-part style prop as the plain style of the view that shows the text.
Prop<Style> plain_style(Prop<TextPartStyle> style) {
    return Prop<Style>(reactive::reactive_of<Style>([style] { return style.get().style; }));
}

}  // namespace

std::pair<TimeOfDay, TimeOfDay> times_of(const DateTime& current, const std::optional<PendingTimes>& pending,
                                         TimeOfDay default_time) {
    if (pending && pending->value == current) return {pending->start, pending->end};
    const TimeOfDay start = current.start ? current.start->time : default_time;
    const TimeOfDay end = current.is_range() && current.end ? current.end->time : start;
    return {start, end};
}

Date calendar_date(const DateTime& current, bool range) {
    const std::optional<Day> first = current.start ? std::optional<Day>(current.start->day) : std::nullopt;
    if (!range) return Date::single(first);
    const std::optional<Day> last =
        current.is_range() && current.end ? std::optional<Day>(current.end->day) : std::nullopt;
    return Date::range(first, last);
}

DateTime with_times(const Date& dates, std::pair<TimeOfDay, TimeOfDay> times) {
    const OptionalDayTime start = dates.start ? OptionalDayTime(DayTime{*dates.start, times.first}) : std::nullopt;
    if (!dates.is_range()) return DateTime::single(start);
    const OptionalDayTime end = dates.end ? OptionalDayTime(DayTime{*dates.end, times.second}) : std::nullopt;
    return DateTime::range(start, end);
}

ElNode DatePicker::view(Props& props, uint32_t emitter) {
    // The state of the instance.
    const OpenState open_state = OpenState::make(props.open, props.default_open);
    const auto value = kiv_base::Controlled<DateTime, DatePickerValue>::make(
        props.value, props.default_value.get_untracked());
    const Memo<DateTime> current = reactive::computed([value] { return value.get(); });
    const Signal<std::optional<PendingTimes>> pending = Signal<std::optional<PendingTimes>>::new_(std::nullopt);
    const Prop<OptionalTime> default_time = props.default_time;
    const Memo<Times> times = reactive::computed([current, pending, default_time] {
        return times_of(current.get(), pending.get(), default_time.get().value_or(TimeOfDay{}));
    });
    const Prop<bool> range = props.range;
    const Memo<Date> calendar_value = reactive::computed([current, range] { return calendar_date(current.get(), range.get()); });
    const Prop<OptionalPrecision> precision = props.time_precision;
    const Memo<bool> show_time = reactive::computed([precision, range] { return precision.get().has_value() && !range.get(); });
    const ElementRef trigger_ref = ambient::element_ref();
    const Signal<std::optional<Points>> trigger_width = Signal<std::optional<Points>>::new_(std::nullopt);
    const Signal<bool> trigger_focused = Signal<bool>::new_(false);
    const Stored<std::optional<Reason>> close_reason = reactive::stored<std::optional<Reason>>(std::nullopt);
    const Prop<bool> disabled = props.disabled;

    // Every open and close goes through here.
    const auto request = std::make_shared<const std::function<void(bool, Reason)>>(
        [open_state, disabled, close_reason, emitter](bool wanted, Reason why) {
            if (wanted && disabled.get_untracked()) return;
            if (wanted == open_state.get_untracked()) return;
            if (!wanted) close_reason.replace(why);
            open_state.request(wanted, [&] { emit_picker(emitter, DatePickerEvent::open_change(wanted, why)); });
        });
    const auto toggle = [request, open_state] { (*request)(!open_state.get_untracked(), Reason::TriggerPress); };
    const auto commit = std::make_shared<const std::function<void(const DateTime&)>>(
        [value, precision, emitter](const DateTime& next) {
            value.keep(next);
            emit_picker(emitter, DatePickerEvent::change(next, precision.get_untracked()));
        });
    const auto clear = [default_time, current, pending, range, commit, request] {
        picker_batch([&] {
            const TimeOfDay fallback = default_time.get_untracked().value_or(TimeOfDay{});
            pending.set(PendingTimes{current.get_untracked(), fallback, fallback});
            (*commit)(DateTime::empty(range.get_untracked()));
            (*request)(false, Reason::Select);
        });
    };
    const auto apply_preset = [default_time, current, pending, commit, request](const DateTime& preset) {
        picker_batch([&] {
            const TimeOfDay fallback = default_time.get_untracked().value_or(TimeOfDay{});
            const TimeOfDay start = preset.start ? preset.start->time : fallback;
            const TimeOfDay end = preset.is_range() && preset.end ? preset.end->time : fallback;
            pending.set(PendingTimes{current.get_untracked(), start, end});
            (*commit)(preset);
            (*request)(false, Reason::Select);
        });
    };
    const auto picked = [show_time, times, calendar_value, commit, request](const Date& dates) {
        picker_batch([&] {
            const bool sheet = !ambient::is_desktop();
            if (!show_time.get_untracked() || sheet) {
                (*commit)(with_times(dates, times.get_untracked()));
                (*request)(false, Reason::Select);
                return;
            }
            if (dates == calendar_value.get_untracked()) {
                (*request)(false, Reason::Select);
                return;
            }
            (*commit)(with_times(dates, times.get_untracked()));
        });
    };
    const auto time_changed = std::make_shared<const std::function<void(TimeOfDay)>>(
        [times, current, pending, calendar_value, commit](TimeOfDay t) {
            picker_batch([&] {
                pending.set(PendingTimes{current.get_untracked(), t, times.get_untracked().second});
                const Date dates = calendar_value.get_untracked();
                if (!dates.is_range() ? !dates.start : !dates.complete()) return;
                (*commit)(with_times(dates, times.get_untracked()));
            });
        });

    // The trigger's keys while it has the focus and the picker is enabled.
    reactive::create_effect([trigger_focused, disabled, open_state, toggle, clear] {
        if (!trigger_focused.get() || disabled.get()) return;
        const ambient::KeyOptions options{When::NotEditing, false, false};
        ambient::on_key_with("enter", options, [toggle](std::string_view) { picker_batch(toggle); });
        for (const std::string_view key : {std::string_view("delete"), std::string_view("backspace")})
            ambient::on_key_with(key, options, [open_state, clear](std::string_view) {
                if (!open_state.get_untracked()) clear();
            });
    });

    // The trigger's text: the calendar's dates with the shown times, by the display pattern.
    const ClassProp date_format = props.date_format;
    const Prop<HourCycle> hour_cycle = props.hour_cycle;
    const auto trigger_text = [calendar_value, times, date_format, precision, hour_cycle]() -> std::optional<SharedString> {
        const DateTime shown = with_times(calendar_value.get(), times.get());
        return shown.format(display_pattern(date_format.get(), precision.get(), hour_cycle.get()));
    };

    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const ClassProp label = props.accessibility_label;
    // In character cells the popup hangs from the view around the trigger and its marks, so that a
    // press on a mark is no press outside it; that view's width is the popup's least.
    const ElementRef anchor_ref = cells ? ambient::element_ref() : trigger_ref;
    const auto layout_width = [trigger_width](const kiv_core::element::events::Rect& r) { trigger_width.set(r.size.width); };
    const auto decorate = [=](builder::SlotElement element) {
        bind_ref(element.node(), trigger_ref);
        if (!cells) std::move(element).on_layout(layout_width);
        return std::move(element)
            .optional_label(label)
            .disabled(disabled)
            .focusable([disabled] { return !disabled.get(); })
            .accessibility_state([disabled, open_state] {
                ops::AccessibilityState s;
                s.disabled = disabled.get();
                s.has_popup = true;
                s.expanded = open_state.get();
                return s;
            })
            .accessibility_value([trigger_text]() -> std::optional<ops::AccessibilityValue> {
                const auto text = trigger_text();
                if (!text) return std::nullopt;
                ops::AccessibilityValue v;
                v.text = *text;
                return v;
            })
            .on_focus([trigger_focused] { trigger_focused.set(true); })
            .on_blur([trigger_focused] { trigger_focused.set(false); })
            .on_press([toggle](const ops::PressEvent&) { picker_batch(toggle); });
    };
    const auto slot = props.trigger;
    ElNode trigger_region = flow::dynamic(flow::render_fn([slot, decorate] {
        flow::Elements out;
        if (const auto s = slot.get()) out.push_back(decorate(builder::SlotElement(*s)).into_element());
        return out;
    }));

    // The clear button, while a first date is chosen.
    const Prop<bool> cleanable = props.cleanable;
    const auto clearable = [cleanable, calendar_value] { return cleanable.get() && calendar_value.get().start.has_value(); };
    const ClassProp clear_label = props.clear_button_accessibility_label;
    const auto active = [trigger_focused, open_state] { return trigger_focused.get() || open_state.get(); };
    ElNode clear_region;
    if (!cells) {
        const auto clear_slot = props.clear_button;
        const auto clear_class = props.clear_button_class;
        const auto clear_style = props.clear_button_style;
        clear_region = flow::when(clearable, [=] {
                           return View()
                               .optional_label(clear_label)
                               .focusable(false)
                               .disabled(disabled)
                               .on_press(clear)
                               .app_class(clear_class)
                               .inline_style(clear_style)
                               .child(flow::dynamic(flow::render_fn([clear_slot] {
                                   flow::Elements out;
                                   if (const auto s = clear_slot.get()) out.push_back(builder::SlotElement(*s).into_element());
                                   return out;
                               })));
                       }).into_element();
    } else {
        clear_region = flow::when(clearable, [=] {
                           return terminal::mark_slot(View()
                                                          .optional_label(clear_label)
                                                          .focusable(false)
                                                          .disabled(disabled)
                                                          .on_press(clear)
                                                          .into_element(),
                                                      SharedString::from_static(PICKER_CLEAR_GLYPH), active);
                       }).into_element();
    }

    // The popup's content, built each time it opens.
    const calendar::GridProps grid_props{props.number_of_months, props.first_day_of_week, props.disabled_matcher,
                                         props.year_range,       props.previous_accessibility_label,
                                         props.next_accessibility_label,
                                         props.header_class,     props.header_style,
                                         props.body_class,       props.body_style,
                                         props.month_class,      props.month_style,
                                         props.row_class,        props.row_style,
                                         props.item_class,       props.item_style,
                                         props.render_item};
    const time_field::FieldOptions field_options{
        Prop<TimePrecision>(reactive::reactive_of<TimePrecision>(
            [precision] { return precision.get().value_or(TimePrecision::Minute); })),
        props.hour_cycle,
        props.disabled,
        props.time_accessibility_label,
        props.segment_class,
        plain_style(props.segment_style),
        props.separator_class,
        plain_style(props.separator_style),
        props.render_segment};
    const Prop<Presets> presets = props.presets;
    // Measured when the presets change, not at each opening; read only by a long list.
    const Memo<float> widest_label = reactive::computed([presets] {
        return reactive::Node(presets.handle()).with<Presets>("a prop", [](const Presets& all) {
            float widest = 0;
            if (all.size() <= PLAIN_PRESETS) return widest;
            for (const DateRangePreset& p : all) widest = std::max(widest, ambient::measure_text("", p.label.view()));
            return widest;
        });
    });
    const ClassProp presets_class = props.presets_class;
    const Prop<Style> presets_style = props.presets_style;
    const ClassProp preset_class = props.preset_class;
    const Prop<TextPartStyle> preset_style = props.preset_style;
    const ClassProp content_class = props.content_class;
    const Prop<Style> content_style = props.content_style;
    const ClassProp calendar_class = props.calendar_class;
    const Prop<Style> calendar_style = props.calendar_style;
    const ClassProp time_class = props.time_class;
    const Prop<Style> time_style = props.time_style;
    const ClassProp time_field_class = props.time_field_class;
    const Prop<Style> time_field_style = props.time_field_style;
    const auto time_label = props.time_label;
    const auto content = std::make_shared<const std::function<std::vector<ElNode>()>>([=] {
        const bool sheet = !ambient::is_desktop();
        const calendar::Grid grid =
            calendar::Grid::make(grid_props, calendar_value.get_untracked(), calendar::today(), cells);
        grid.follow(calendar_value);
        if (!sheet) grid.focus_request.set(reactive::untracked([&] { return grid.stop_day(); }));
        calendar::CalendarTree tree = calendar::calendar_view(grid, picked);

        const Prop<Style> preset_plain_style = plain_style(preset_style);
        const auto preset_view = [=](Reactive<SharedString> label, std::function<void()> press) {
            return View()
                .label(label)
                .focusable(false)
                .app_class(preset_class)
                .inline_style(preset_plain_style)
                .on_press(std::move(press))
                .child(Text(label));
        };
        ElNode presets_region = flow::dynamic(flow::render_fn([=] {
            flow::Elements out;
            const size_t count =
                reactive::Node(presets.handle()).with<Presets>("a prop", [](const Presets& all) { return all.size(); });
            if (count == 0) return out;
            if (count <= PLAIN_PRESETS) {
                View list = View().app_class(presets_class).inline_style(presets_style);
                presets.with_untracked([&](const Presets& all) {
                    for (const DateRangePreset& preset : all) {
                        const DateTime chosen = preset.value;
                        list = std::move(list).child(
                            preset_view(Reactive<SharedString>(preset.label), [apply_preset, chosen] { apply_preset(chosen); }));
                    }
                });
                out.push_back(std::move(list).into_element());
                return out;
            }
            // A long list: only the rows in view are made, in a scroll at least as wide as the widest
            // label and never taller than the window.
            builder::VirtualList rows;
            builder::VirtualListEl& el = rows.list();
            el.count = std::make_shared<const std::function<uint32_t()>>([presets] {
                return uint32_t(reactive::Node(presets.handle()).with<Presets>("a prop", [](const Presets& all) { return all.size(); }));
            });
            el.renderer = std::make_shared<
                const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
                [presets, preset_view, apply_preset](const builder::Position& at, const builder::RowExtraFn&) -> builder::AnyElement {
                    const Memo<std::optional<DateRangePreset>> preset =
                        reactive::computed([presets, at]() -> std::optional<DateRangePreset> {
                            const size_t i = at.index();
                            return reactive::Node(presets.handle())
                                .with<Presets>("a prop", [&](const Presets& all) -> std::optional<DateRangePreset> {
                                    if (i >= all.size()) return std::nullopt;
                                    return all[i];
                                });
                        });
                    return preset_view(
                        reactive::reactive_of<SharedString>([preset] {
                            const auto p = preset.get();
                            return p ? p->label : SharedString();
                        }),
                        [preset, apply_preset] {
                            if (const auto p = preset.get_untracked()) apply_preset(p->value);
                        });
                });
            el.config.viewport = static_cast<uint8_t>(ops::ListViewport::Parent);
            out.push_back(host::Scroll()
                              .style_with([](kiv_core::element::style::StyleRefinement& r) {
                                  r.number(kiv_core::style::StyleKey::FlexShrink, 1);
                              })
                              .min_h(Length(Points(0)))
                              .max_h([] { return Length(ambient::window().height); })
                              .min_w([widest_label] { return Length(Points(widest_label.get())); })
                              .app_class(presets_class)
                              .inline_style(presets_style)
                              .child(std::move(rows))
                              .into_element());
            return out;
        }));
        ElNode time_region = flow::when([show_time] { return show_time.get(); }, [=] {
                                 auto parts = time_field::field(field_options, [times] { return times.get().first; },
                                                                time_changed);
                                 View inner = View().flex_row().disabled(disabled).app_class(time_field_class).inline_style(
                                     time_field_style);
                                 for (ElNode& part : parts) inner = std::move(inner).child(std::move(part));
                                 return View()
                                     .flex_row()
                                     .style_with([](kiv_core::element::style::StyleRefinement& r) {
                                         kiv_core::element::style::setters::keyword(
                                             r, kiv_core::style::StyleKey::JustifyContent, "space-between");
                                     })
                                     .items_center()
                                     .app_class(time_class)
                                     .inline_style(time_style)
                                     .child(flow::dynamic(flow::render_fn([time_label] {
                                         flow::Elements out;
                                         if (const auto s = time_label.get()) out.push_back(builder::SlotElement(*s).into_element());
                                         return out;
                                     })))
                                     .child(std::move(inner));
                             }).into_element();
        std::vector<ElNode> made;
        made.push_back(View()
                           .app_class(content_class)
                           .inline_style(content_style)
                           .child(std::move(presets_region))
                           .child(View()
                                      .child(View()
                                                 .app_class(calendar_class)
                                                 .inline_style(calendar_style)
                                                 .child(std::move(tree.header))
                                                 .child(std::move(tree.body)))
                                      .child(std::move(time_region)))
                           .into_element());
        return made;
    });

    // What the popup calls back.
    const auto dismiss = std::make_shared<const std::function<void(Reason)>>([request, emitter](Reason why) {
        picker_batch([&] {
            emit_picker(emitter, DatePickerEvent(DatePickerEvent::Kind::Cancel));
            (*request)(false, why);
        });
    });
    const auto presence_changed =
        std::make_shared<const std::function<void(bool)>>([emitter, close_reason, trigger_ref](bool shown) {
            if (shown) {
                emit_picker(emitter, DatePickerEvent(DatePickerEvent::Kind::Open));
                return;
            }
            emit_picker(emitter, DatePickerEvent(DatePickerEvent::Kind::Close));
            if (!ambient::is_desktop()) return;
            const std::optional<Reason> why = close_reason.replace(std::nullopt);
            if (why != Reason::PressOutside) trigger_ref.focus();
        });
    popup::DropdownLooks looks{props.placement,   props.align,          props.offset,         props.margin,
                               props.popup_class, props.popup_style,    props.backdrop_class, props.backdrop_style};
    popup::Presence presence{std::make_shared<const std::function<bool()>>([open_state] { return open_state.get(); }),
                             dismiss, presence_changed};
    ElNode popup_el =
        popup::dropdown(anchor_ref, trigger_width, true, std::nullopt, std::move(looks), std::move(presence), content);

    if (!cells)
        return View().child(std::move(trigger_region)).child(std::move(clear_region)).child(std::move(popup_el));
    View inner = View()
                     .disabled(disabled)
                     .on_layout(layout_width)
                     .child(std::move(trigger_region))
                     .child(terminal::trigger_marks(std::move(clear_region), active, [toggle] { picker_batch(toggle); }));
    bind_ref(inner.node(), anchor_ref);
    return View().child(std::move(inner)).child(std::move(popup_el));
}

}  // namespace kiv_base::date_picker
