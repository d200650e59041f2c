#include "kiv-base/combobox/combobox.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/listbox/popup.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/controlled.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace kiv_base::combobox {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace host = kiv_core::element::host;
namespace ops = kiv_core::ops;
namespace setters = kiv_core::element::style::setters;
using builder::View;
using kiv_base::listbox::Listbox;
using kiv_base::listbox::Shown;
using kiv_base::popup::OpenState;
using kiv_base::select::SelectItem;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::keymap::When;
using kiv_core::style::StyleKey;
using Reason = OpenChangeReason;

constexpr std::string_view CLEAR_GLYPH = "\u00D7";  // ×
constexpr std::string_view ARROW_GLYPH = "\u25BE";  // ▾
// The gap after the prefix and before the suffix in character cells.
constexpr float CELL_GAP = 8.0f;

void emit_combobox(uint32_t emitter, ComboboxEvent event) {
    reactive::emit(emitter, std::make_unique<ComboboxEvent>(std::move(event)));
}

template <typename F>
void in_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

// The title of the first item, in item order, with the first chosen value; empty when nothing is
// chosen or no item has it.
SharedString title_of(const SelectItems& items, const Values& chosen) {
    if (chosen.empty()) return SharedString();
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const SelectItem& i) { return i.value == chosen.front(); });
    return found == items.end() ? SharedString() : found->title;
}

bool contains(const Values& values, const SharedString& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The opening highlight: the first enabled, shown item with a chosen value, else what the
// opening asks for.
std::optional<size_t> pick(const SelectItems& items, const Shown& shown, const Values& chosen,
                           Opening opening) {
    // A set of the chosen values, so that many chosen values in a long list cost one pass.
    const std::unordered_set<std::string_view> wanted(chosen.begin(), chosen.end());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].disabled || !wanted.contains(items[i].value.view())) continue;
        if (listbox::row_of(shown.items, i)) return i;
    }
    if (shown.enabled.empty()) return std::nullopt;
    switch (opening) {
    case Opening::First: return shown.enabled.front().item;
    case Opening::Last: return shown.enabled.back().item;
    case Opening::Plain: break;
    }
    return std::nullopt;
}

// The editor counts its text in UTF-16 units.
uint32_t utf16_length(std::string_view text) {
    uint32_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The slot's element where it is placed, changed by `decorate`; nothing while the slot is empty.
template <typename F>
ElNode placed(Prop<std::optional<Slot>> slot, F decorate) {
    return flow::dynamic(flow::render_fn([slot, decorate] {
        flow::Elements out;
        if (const auto s = slot.get()) out.push_back(decorate(builder::SlotElement(*s)));
        return out;
    }));
}

ElNode placed(Prop<std::optional<Slot>> slot) {
    return placed(slot, [](builder::SlotElement e) { return std::move(e).into_element(); });
}

}  // namespace

ElNode Combobox::view(Props& props, uint32_t emitter) {
    // The open flag, the value and the list engine.
    const OpenState open_state = OpenState::make(props.open, props.default_open);
    const auto value = kiv_base::Controlled<Values>::make(props.value, props.default_value.get_untracked());
    const Memo<Values> current = reactive::computed([value] { return value.get(); });
    const Stored<Values> committed = reactive::stored<Values>(value.get_untracked());
    reactive::create_effect([current, committed] {
        Values now = current.get();
        committed.replace(std::move(now));
    });
    const Listbox list =
        Listbox::make(props.items, Prop<bool>(true), listbox::Query{props.query, props.default_query});

    const ElementRef frame_ref = ambient::element_ref();
    const ElementRef input_ref = ambient::element_ref();
    const Signal<bool> editing = Signal<bool>::new_(false);
    const Stored<std::optional<std::string>> pending_query =
        reactive::stored<std::optional<std::string>>(std::nullopt);
    const Stored<std::optional<std::string>> typed_base =
        reactive::stored<std::optional<std::string>>(std::nullopt);
    const Signal<std::optional<Points>> frame_width = Signal<std::optional<Points>>::new_(std::nullopt);
    const Signal<bool> focused = Signal<bool>::new_(false);
    const Stored<Opening> opening = reactive::stored(Opening::Plain);
    const Stored<std::optional<Reason>> close_reason = reactive::stored<std::optional<Reason>>(std::nullopt);
    const Stored<bool> was_open = reactive::stored(false);
    const Stored<bool> opened_by_focus = reactive::stored(false);
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;

    const Prop<bool> disabled = props.disabled;
    const Prop<bool> multiple = props.multiple;
    const Prop<SelectItems> items = props.items;

    // The chosen item's title, tracked or not as the caller reads.
    const auto displayed_title = [items, current] {
        return reactive::Node(items.handle()).with<SelectItems>("a prop", [&](const SelectItems& all) {
            return title_of(all, current.get());
        });
    };
    const auto value_now = [value] { return value.get_untracked(); };

    // The callbacks.
    const auto set_open = std::make_shared<const std::function<void(bool, Reason)>>(
        [open_state, disabled, close_reason, emitter](bool wanted, Reason why) {
            if (wanted && disabled.get_untracked()) return;
            if (wanted == open_state.get_untracked()) return;
            if (!wanted) close_reason.replace(why);
            open_state.request(wanted,
                               [&] { emit_combobox(emitter, ComboboxEvent::open_change(wanted, why)); });
        });
    const auto commit = std::make_shared<const std::function<void(Values)>>(
        [committed, value, emitter](Values next) {
            if (committed.get() == next) return;
            committed.replace(next);
            value.keep(next);
            emit_combobox(emitter, ComboboxEvent::change(std::move(next)));
        });
    const auto choose_at = std::make_shared<const std::function<void(size_t)>>(
        [items, multiple, committed, commit, set_open](size_t position) {
            const std::optional<SharedString> key =
                items.with_untracked([&](const SelectItems& all) -> std::optional<SharedString> {
                    if (position >= all.size() || all[position].disabled) return std::nullopt;
                    return all[position].value;
                });
            if (!key) return;
            if (multiple.get_untracked()) {
                Values next = committed.get();
                const auto found = std::find(next.begin(), next.end(), *key);
                if (found != next.end())
                    next.erase(found);
                else
                    next.push_back(*key);
                (*commit)(std::move(next));
                return;
            }
            (*commit)(Values{*key});
            (*set_open)(false, Reason::Select);
        });
    const auto dismiss = std::make_shared<const std::function<void(Reason)>>([set_open, emitter](Reason why) {
        emit_combobox(emitter, ComboboxEvent(ComboboxEvent::Kind::Cancel));
        (*set_open)(false, why);
    });
    // The list's closing and "confirm"; run once for each close, by the open effect or, when the
    // popup reports itself gone before that effect has run, by that report, so that "confirm"
    // always comes before "close".
    const auto closing = [list, editing, typed_base, committed, emitter] {
        reactive::untracked([&] {
            list.closed();
            editing.set(false);
            typed_base.replace(std::nullopt);
            emit_combobox(emitter, ComboboxEvent::confirm(committed.get()));
        });
    };
    const auto presence_changed = std::make_shared<const std::function<void(bool)>>(
        [emitter, close_reason, input_ref, open_state, was_open, closing](bool shown) {
            if (shown) {
                emit_combobox(emitter, ComboboxEvent(ComboboxEvent::Kind::Open));
                return;
            }
            if (was_open.get() && !open_state.get_untracked()) {
                was_open.replace(false);
                closing();
            }
            emit_combobox(emitter, ComboboxEvent(ComboboxEvent::Kind::Close));
            const std::optional<Reason> why = close_reason.replace(std::nullopt);
            if (ambient::is_desktop() && why != Reason::PressOutside && why != Reason::Focus)
                input_ref.focus();
        });
    const auto is_open =
        std::make_shared<const std::function<bool()>>([open_state] { return open_state.get(); });
    const auto is_selected =
        std::make_shared<const std::function<bool(const SharedString&)>>([current](const SharedString& v) {
            return current.with([&](const Values& all) { return contains(all, v); });
        });
    const auto query_changed = std::make_shared<const std::function<void(const std::string&)>>(
        [emitter](const std::string& text) { emit_combobox(emitter, ComboboxEvent::query_change(text)); });
    const auto toggle = [opening, set_open, open_state, input_ref] {
        opening.replace(Opening::Plain);
        (*set_open)(!open_state.get_untracked(), Reason::TriggerPress);
        if (ambient::is_desktop()) input_ref.focus();
    };
    const auto clear = [commit, input_ref] {
        (*commit)(Values{});
        input_ref.focus();
    };

    // Opening and closing the list with the popup; every close ends with "confirm".
    reactive::create_effect(
        [open_state, was_open, opening, value_now, list, editing, pending_query, closing] {
            const bool now = open_state.get();
            if (was_open.replace(now) == now) return;
            reactive::untracked([&] {
                if (now) {
                    const Opening how = opening.replace(Opening::Plain);
                    const Values chosen = value_now();
                    list.opened([&chosen, how](const SelectItems& all, const Shown& shown) {
                        return pick(all, shown, chosen, how);
                    });
                    editing.set(false);
                    if (std::optional<std::string> typed = pending_query.replace(std::nullopt)) {
                        editing.set(true);
                        list.edited(std::move(*typed));
                    }
                    return;
                }
                closing();
            });
        });

    // Typing: the query is what the user typed, past the chosen title when the typing extends it.
    const auto typed = [multiple, editing, typed_base, displayed_title, open_state, list, pending_query,
                        opening, set_open, emitter](const std::string& text) {
        std::string base;
        if (multiple.get_untracked())
            base.clear();
        else if (editing.get_untracked())
            base = typed_base.get().value_or(std::string());
        else
            base = reactive::untracked([&] { return displayed_title().str(); });
        std::string query;
        if (!base.empty() && text.size() > base.size() && std::string_view(text).starts_with(base)) {
            typed_base.replace(base);
            query = text.substr(base.size());
        } else {
            typed_base.replace(std::nullopt);
            query = text;
        }
        editing.set(true);
        if (open_state.get_untracked()) {
            list.edited(query);
        } else {
            pending_query.replace(query);
            opening.replace(Opening::Plain);
            (*set_open)(true, Reason::InputChange);
        }
        emit_combobox(emitter, ComboboxEvent::query_change(std::move(query)));
    };

    const auto focus_in = [focused, open_state, disabled, opening, opened_by_focus, set_open, multiple,
                           editing, displayed_title, input_ref] {
        focused.set(true);
        if (!ambient::is_desktop() && !open_state.get_untracked() && !disabled.get_untracked()) {
            opening.replace(Opening::Plain);
            opened_by_focus.replace(true);
            (*set_open)(true, Reason::TriggerPress);
        }
        if (multiple.get_untracked() || editing.get_untracked()) return;
        const SharedString title = reactive::untracked([&] { return displayed_title(); });
        if (!title.view().empty()) input_ref.set_selection(0, utf16_length(title.view()));
    };
    const auto focus_out = [focused, opened_by_focus] {
        focused.set(false);
        opened_by_focus.replace(false);
    };
    const auto pressed = [opened_by_focus, disabled, opening, set_open, open_state] {
        if (opened_by_focus.replace(false)) return;
        if (disabled.get_untracked()) return;
        opening.replace(Opening::Plain);
        (*set_open)(!open_state.get_untracked(), Reason::TriggerPress);
    };

    // The keys: "down" and "up" open the closed list from the focused input towards their end,
    // "mod+enter" closes the open one; the list's own keys and Tab while open.
    reactive::create_effect([focused, open_state, disabled, opening, set_open] {
        if (!focused.get() || open_state.get() || disabled.get()) return;
        static constexpr std::pair<std::string_view, Opening> KEYS[] = {{"down", Opening::First},
                                                                        {"up", Opening::Last}};
        for (const auto& [key, how] : KEYS) {
            const Opening mode = how;
            ambient::on_key_with(key, ambient::KeyOptions{When::Always, false, false},
                                 [opening, set_open, mode](std::string_view) {
                                     in_batch([&] {
                                         opening.replace(mode);
                                         (*set_open)(true, Reason::TriggerPress);
                                     });
                                 });
        }
    });
    // Escape in a focused text field would only end its editing: while the popup is open it
    // dismisses the popup instead, as it does wherever else the focus is.
    reactive::create_effect([open_state, set_open, dismiss] {
        if (!open_state.get()) return;
        ambient::on_key_with(
            "mod+enter", ambient::KeyOptions{When::Always, false, false},
            [set_open](std::string_view) { in_batch([&] { (*set_open)(false, Reason::Select); }); });
        ambient::on_key_with("escape", ambient::KeyOptions{When::Always, false, false},
                             [dismiss](std::string_view) { in_batch([&] { (*dismiss)(Reason::Cancel); }); });
    });
    list.bind_keys(open_state, [choose_at](size_t position) { (*choose_at)(position); });
    listbox::bind_tab_out(open_state, [set_open] { (*set_open)(false, Reason::Focus); });

    // The text input.
    const ClassProp placeholder = props.placeholder;
    const auto query_text = list.query_text;
    host::Input input = host::Input()
                            .value([editing, multiple, query_text, displayed_title] {
                                if (editing.get() || multiple.get())
                                    return SharedString(query_text.get());
                                return displayed_title();
                            })
                            .placeholder([placeholder] { return placeholder.get().value_or(SharedString()); })
                            .readonly(disabled)
                            .disabled(disabled)
                            .role(ops::AccessibilityRole::Combobox)
                            .optional_label(props.accessibility_label)
                            .accessibility_state([disabled, open_state] {
                                ops::AccessibilityState s;
                                s.disabled = disabled.get();
                                s.selected = false;
                                s.busy = false;
                                s.has_popup = true;
                                s.invalid = false;
                                s.expanded = open_state.get();
                                return s;
                            })
                            .accessibility_value([items, current] {
                                return reactive::Node(items.handle())
                                    .with<SelectItems>("a prop", [&](const SelectItems& all) {
                                        return current.with([&](const Values& v) {
                                            return listbox::selected_titles(all, v);
                                        });
                                    });
                            })
                            .on_focus(focus_in)
                            .on_blur(focus_out)
                            .on_press(pressed)
                            .on_change(typed);
    if (const auto id = props.input_test_id.get_untracked()) std::move(input).test_id(id->view());
    if (cells) {
        setters::number(input.node().style, StyleKey::FlexGrow, reactive::Reactive<float>(1.0f));
        std::move(input).min_w(Length(Points(0)));
    } else {
        const auto input_style = props.input_style;
        std::move(input).app_class(props.input_class).inline_style([input_style] {
            return input_style.get().style;
        });
    }
    ElNode input_el = std::move(input).into_element();
    host::set(input_el, ops::Prop(ops::prop::AutoCorrect{false}));
    bind_ref(input_el, input_ref);

    // The clear button and the trigger.
    const Prop<bool> cleanable = props.cleanable;
    const auto clearable = [cleanable, current] {
        return cleanable.get() && current.with([](const Values& v) { return !v.empty(); });
    };
    const auto active = [focused, open_state] { return focused.get() || open_state.get(); };
    const auto clear_label = props.clear_button_accessibility_label;
    ElNode clear_el;
    ElNode trigger_el;
    if (cells) {
        clear_el = flow::when(clearable, [=] {
                       return terminal::mark_slot(View()
                                                      .role(ops::AccessibilityRole::Button)
                                                      .optional_label(clear_label)
                                                      .focusable(false)
                                                      .disabled(disabled)
                                                      .on_press(clear)
                                                      .into_element(),
                                                  SharedString::from_static(CLEAR_GLYPH), active);
                   }).into_element();
        trigger_el = terminal::mark_slot(View()
                                             .role(ops::AccessibilityRole::Button)
                                             .accessibility_elements_hidden(true)
                                             .disabled(disabled)
                                             .on_press(toggle)
                                             .into_element(),
                                         SharedString::from_static(ARROW_GLYPH), active);
    } else {
        const auto clear_slot = props.clear_button;
        const auto clear_class = props.clear_button_class;
        const auto clear_style = props.clear_button_style;
        clear_el = flow::when(clearable, [=] {
                       return View()
                           .role(ops::AccessibilityRole::Button)
                           .optional_label(clear_label)
                           .focusable(false)
                           .disabled(disabled)
                           .on_press(clear)
                           .app_class(clear_class)
                           .inline_style(clear_style)
                           .child(placed(clear_slot));
                   }).into_element();
        trigger_el = placed(props.trigger_button, [disabled, toggle](builder::SlotElement e) {
            return std::move(e)
                .focusable(false)
                .accessibility_elements_hidden(true)
                .disabled(disabled)
                .on_press(toggle)
                .into_element();
        });
    }

    // The prefix and the suffix; in cells a gap parts them from the input.
    const auto gap = [cells](StyleKey side) {
        return [cells, side](builder::SlotElement e) {
            ElNode el = std::move(e).into_element();
            if (cells) setters::length(el.style, side, reactive::Reactive<Length>(Length(Points(CELL_GAP))));
            return el;
        };
    };
    ElNode prefix_el = placed(props.prefix, gap(StyleKey::MarginRight));
    ElNode suffix_el = placed(props.suffix, gap(StyleKey::MarginLeft));

    // The popup.
    listbox::ContentParts parts{
        std::nullopt,
        props.list_class,
        props.list_style,
        props.item_class,
        Prop<Style>(reactive::reactive_of<Style>([s = props.item_style] { return s.get().style; })),
        props.group_class,
        props.group_style,
        props.render_item,
        props.render_group,
        props.empty,
        listbox::PopupPart{props.placement, props.align, props.offset, props.margin, props.popup_class,
                           props.popup_style, props.backdrop_class, props.backdrop_style},
        listbox::FooterPart{props.footer, props.footer_class, props.footer_style},
        std::nullopt,
    };
    listbox::Hooks hooks{is_open, is_selected, choose_at, query_changed, dismiss, presence_changed};
    ElNode popup = listbox::present(list, frame_ref, frame_width, std::move(parts), std::move(hooks));

    // The frame.
    View frame = View().flex_row().on_layout(
        [frame_width](const kiv_core::element::events::Rect& r) { frame_width.set(r.size.width); });
    bind_ref(frame.node(), frame_ref);
    return std::move(frame)
        .child(std::move(prefix_el))
        .child(std::move(input_el))
        .child(std::move(clear_el))
        .child(std::move(trigger_el))
        .child(std::move(suffix_el))
        .child(std::move(popup))
        .into_element();
}

}  // namespace kiv_base::combobox
