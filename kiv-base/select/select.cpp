#include "kiv-base/select/select.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/listbox/popup.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/controlled.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/time/time.h"

#include <algorithm>
#include <memory>

namespace kiv_base::select {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace ops = kiv_core::ops;
using builder::Text;
using builder::View;
using kiv_base::listbox::Listbox;
using kiv_base::listbox::Shown;
using kiv_base::popup::OpenState;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Stored;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::keymap::When;
using kiv_core::style::StyleKey;
using Reason = OpenChangeReason;

// The clear mark's glyph.
constexpr std::string_view CLEAR_GLYPH = "\u00D7";  // ×

void emit_select(uint32_t emitter, SelectEvent event) {
    reactive::emit(emitter, std::make_unique<SelectEvent>(std::move(event)));
}

template <typename F>
void in_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

// The first item with this value, disabled ones included.
std::optional<size_t> position_of(const SelectItems& items, const SharedString& value) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const SelectItem& i) { return i.value == value; });
    if (found == items.end()) return std::nullopt;
    return static_cast<size_t>(found - items.begin());
}

// The opening highlight: the first enabled item with the chosen value while it is shown, else
// what the opening asks for.
std::optional<size_t> pick(const SelectItems& items, const Shown& shown,
                           const std::optional<SharedString>& chosen, Opening opening) {
    if (chosen) {
        const auto found = std::find_if(items.begin(), items.end(), [&](const SelectItem& i) {
            return !i.disabled && i.value == *chosen;
        });
        if (found != items.end()) {
            const auto position = static_cast<size_t>(found - items.begin());
            if (listbox::row_of(shown.items, position)) return position;
        }
    }
    if (shown.enabled.empty()) return std::nullopt;
    switch (opening) {
    case Opening::First: return shown.enabled.front().item;
    case Opening::Last: return shown.enabled.back().item;
    case Opening::Plain: break;
    }
    return std::nullopt;
}

// The title of the chosen value, none when nothing is chosen or no item has it.
std::optional<SharedString> chosen_title(const SelectItems& items,
                                         const std::optional<SharedString>& chosen) {
    if (!chosen) return std::nullopt;
    const SharedString one[] = {*chosen};
    const auto titles = listbox::selected_titles(items, one);
    if (!titles) return std::nullopt;
    return titles->text;
}

// The chosen value: the `value` prop once given, else the Select's own.
using ValueState = kiv_base::Controlled<std::optional<SharedString>, SelectValue>;

// Keeps `next` as the own choice when it is in force; true when `next` differs from the chosen value.
bool choose_value(const ValueState& value, std::optional<SharedString> next) {
    if (value.get_untracked() == next) return false;
    value.keep(std::move(next));
    return true;
}

}  // namespace

ElNode Select::view(Props& props, uint32_t emitter) {
    // 1-3: the open flag, the choice and the list engine.
    const OpenState open_state = OpenState::make(props.open, props.default_open);
    const ValueState value_state = ValueState::make(props.value, props.default_value.get_untracked());
    const Memo<std::optional<SharedString>> current =
        reactive::computed([value_state] { return value_state.get(); });
    const Listbox list = Listbox::make(props.items, props.searchable, listbox::Query::own());

    // 4: the trigger's cells and the requests.
    const ElementRef trigger_ref = ambient::element_ref();
    const Signal<std::optional<Points>> trigger_width = Signal<std::optional<Points>>::new_(std::nullopt);
    const Signal<bool> focused = Signal<bool>::new_(false);
    const Stored<Opening> opening = reactive::stored(Opening::Plain);
    const Stored<std::optional<Reason>> close_reason = reactive::stored<std::optional<Reason>>(std::nullopt);
    const Prop<bool> disabled = props.disabled;
    const Prop<SelectItems> items = props.items;

    const auto set_open = std::make_shared<const std::function<void(bool, Reason)>>(
        [open_state, disabled, close_reason, emitter](bool wanted, Reason why) {
            if (wanted && disabled.get_untracked()) return;
            if (wanted == open_state.get_untracked()) return;
            if (!wanted) close_reason.replace(why);
            open_state.request(wanted, [&] { emit_select(emitter, SelectEvent::open_change(wanted, why)); });
        });
    const auto choose_at = std::make_shared<const std::function<void(size_t)>>(
        [items, value_state, set_open, emitter](size_t position) {
            const std::optional<SelectItem> item =
                items.with_untracked([&](const SelectItems& all) -> std::optional<SelectItem> {
                    if (position >= all.size() || all[position].disabled) return std::nullopt;
                    return all[position];
                });
            if (!item) return;
            if (choose_value(value_state, item->value))
                emit_select(emitter, SelectEvent::change(item->value));
            (*set_open)(false, Reason::Select);
        });
    const auto dismiss = std::make_shared<const std::function<void(Reason)>>([set_open, emitter](Reason why) {
        emit_select(emitter, SelectEvent::cancelled());
        (*set_open)(false, why);
    });

    // 5: opening and closing the list with the popup.
    const Stored<bool> was_open = reactive::stored(false);
    reactive::create_effect([open_state, was_open, opening, value_state, list] {
        const bool now = open_state.get();
        if (was_open.replace(now) == now) return;
        reactive::untracked([&] {
            if (now) {
                const Opening how = opening.replace(Opening::Plain);
                const std::optional<SharedString> chosen = value_state.get_untracked();
                list.opened([chosen, how](const SelectItems& all, const Shown& shown) {
                    return pick(all, shown, chosen, how);
                });
            } else {
                list.closed();
            }
        });
    });

    // 6: the list's keys while open. Escape in the search field would only end its editing: while
    // the popup is open it dismisses the popup, as it does wherever else the focus is.
    list.bind_keys(open_state, [choose_at](size_t position) { (*choose_at)(position); });
    reactive::create_effect([open_state, dismiss] {
        if (!open_state.get()) return;
        ambient::on_key_with("escape", ambient::KeyOptions{When::Always, false, false},
                             [dismiss](std::string_view) { in_batch([&] { (*dismiss)(Reason::Cancel); }); });
    });

    // 7: the keys that open the popup from the focused trigger.
    reactive::create_effect([focused, open_state, disabled, opening, set_open] {
        if (!focused.get() || open_state.get() || disabled.get()) return;
        static constexpr std::pair<std::string_view, Opening> KEYS[] = {{"down", Opening::First},
                                                                        {"up", Opening::Last},
                                                                        {"enter", Opening::First},
                                                                        {"space", Opening::First}};
        for (const auto& [key, how] : KEYS) {
            const Opening mode = how;
            ambient::on_key_with(key, ambient::KeyOptions{When::NotEditing, false, false},
                                 [opening, set_open, mode](std::string_view) {
                                     in_batch([&] {
                                         opening.replace(mode);
                                         (*set_open)(true, Reason::TriggerPress);
                                     });
                                 });
        }
    });

    // 8: type-ahead, in the list while open, on the closed trigger otherwise.
    const Prop<bool> searchable = props.searchable;
    const Memo<bool> typing = reactive::computed([open_state, searchable, focused, disabled] {
        if (open_state.get()) return !searchable.get();
        return focused.get() && !disabled.get();
    });
    listbox::bind_typeahead(typing, [open_state, list, value_state, items, emitter](char32_t c) {
        if (open_state.get_untracked()) {
            list.type_ahead(c);
            return;
        }
        const std::optional<SharedString> chosen = value_state.get_untracked();
        const std::optional<size_t> start =
            items.with_untracked([&](const SelectItems& all) -> std::optional<size_t> {
                return chosen ? position_of(all, *chosen) : std::nullopt;
            });
        const std::optional<size_t> found = list.typed_from(c, start);
        if (!found) return;
        const std::optional<SharedString> v = list.value_of(*found);
        if (v && choose_value(value_state, *v)) emit_select(emitter, SelectEvent::change(*v));
    });

    // 9: what the popup calls back.
    const auto is_selected = std::make_shared<const std::function<bool(const SharedString&)>>(
        [current](const SharedString& v) { return current.get() == v; });
    const auto query_changed =
        std::make_shared<const std::function<void(const std::string&)>>([](const std::string&) {});
    const auto presence_changed =
        std::make_shared<const std::function<void(bool)>>([emitter, close_reason, trigger_ref](bool shown) {
            if (shown) {
                emit_select(emitter, SelectEvent::opened());
                return;
            }
            emit_select(emitter, SelectEvent::closed());
            const std::optional<Reason> why = close_reason.replace(std::nullopt);
            if (ambient::is_desktop() && why != Reason::PressOutside && why != Reason::Focus)
                trigger_ref.focus();
        });

    // 10: the cover of the chosen row, only where the popup may be placed over it.
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    std::optional<listbox::SelectedAnchor> anchor;
    if (ambient::os() == kiv_core::platform::OsKind::Macos && !cells)
        anchor = listbox::SelectedAnchor{ambient::element_ref(), Signal<bool>::new_(false)};

    // 11: Tab leaves the open popup, closing it.
    listbox::bind_tab_out(open_state, [set_open] { (*set_open)(false, Reason::Focus); });

    const auto toggle = [opening, set_open, open_state] {
        opening.replace(Opening::Plain);
        (*set_open)(!open_state.get_untracked(), Reason::TriggerPress);
    };
    // The platform presses a focused control for Enter and Space itself, before any key binding:
    // such a press (it counts no click) opens towards the first item, or chooses the highlighted
    // one while open, as the keys would.
    const auto pressed = [toggle, opening, set_open, open_state, list, choose_at](const ops::PressEvent& e) {
        if (e.click_count > 0) {
            toggle();
            return;
        }
        if (open_state.get_untracked()) {
            if (const auto item = list.highlight.get_untracked()) (*choose_at)(*item);
            return;
        }
        in_batch([&] {
            opening.replace(Opening::First);
            (*set_open)(true, Reason::TriggerPress);
        });
    };
    const auto clear = [value_state, emitter] {
        if (choose_value(value_state, std::nullopt)) emit_select(emitter, SelectEvent::change(std::nullopt));
    };
    const Prop<bool> cleanable = props.cleanable;
    const auto clearable = [cleanable, current] { return cleanable.get() && current.get().has_value(); };
    const ClassProp placeholder = props.placeholder;
    const ClassProp label = props.accessibility_label;

    // The trigger's behaviour and accessibility, on the caller's element or the drawn one.
    const auto decorate = [=](auto element) {
        bind_ref(element.node(), trigger_ref);
        return std::move(element)
            .role(ops::AccessibilityRole::Combobox)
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
            .accessibility_value([items, current, placeholder]() -> std::optional<ops::AccessibilityValue> {
                const auto title =
                    reactive::Node(items.handle()).with<SelectItems>("a prop", [&](const SelectItems& all) {
                        return chosen_title(all, current.get());
                    });
                const auto text = title ? title : placeholder.get();
                if (!text) return std::nullopt;
                ops::AccessibilityValue v;
                v.text = *text;
                return v;
            })
            .on_layout([trigger_width](const kiv_core::element::events::Rect& r) {
                trigger_width.set(r.size.width);
            })
            .on_focus([focused] { focused.set(true); })
            .on_blur([focused] { focused.set(false); })
            .on_press(pressed);
    };

    // 12-14: the trigger and the clear button.
    ElNode trigger_el;
    ElNode clear_el;
    const auto clear_label = props.clear_button_accessibility_label;
    if (!cells) {
        const auto slot = props.trigger;
        trigger_el = flow::dynamic(flow::render_fn([slot, decorate] {
            flow::Elements out;
            if (const auto s = slot.get()) out.push_back(decorate(builder::SlotElement(*s)).into_element());
            return out;
        }));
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
                           .child(flow::dynamic(flow::render_fn([clear_slot] {
                               flow::Elements out;
                               if (const auto s = clear_slot.get())
                                   out.push_back(builder::SlotElement(*s).into_element());
                               return out;
                           })));
                   }).into_element();
    } else {
        const auto has_title = reactive::computed([items, current] {
            return reactive::Node(items.handle()).with<SelectItems>("a prop", [&](const SelectItems& all) {
                return chosen_title(all, current.get()).has_value();
            });
        });
        const auto active = [focused, open_state] { return focused.get() || open_state.get(); };
        View drawn = View().flex_row().items_center();
        const auto slot = props.trigger;
        const bool slotted = slot.get_untracked().has_value();
        if (slotted) {
            std::move(drawn).child(flow::dynamic(flow::render_fn([slot] {
                flow::Elements out;
                if (const auto s = slot.get()) out.push_back(builder::SlotElement(*s).into_element());
                return out;
            })));
        } else {
            Text text([items, current, placeholder] {
                const auto title =
                    reactive::Node(items.handle()).with<SelectItems>("a prop", [&](const SelectItems& all) {
                        return chosen_title(all, current.get());
                    });
                if (title) return *title;
                return placeholder.get().value_or(SharedString());
            });
            std::move(text).style_with([has_title](kiv_core::element::style::StyleRefinement& r) {
                static constexpr StyleKey COLOR[] = {StyleKey::Color};
                if (!has_title.get()) r.color(COLOR, terminal::tone_color(2));
            });
            std::move(drawn).child(std::move(text));
            std::move(drawn).child(View()
                                       .style_with([](kiv_core::element::style::StyleRefinement& r) {
                                           r.number(StyleKey::FlexShrink, 0);
                                       })
                                       .h(terminal::line_height())
                                       .w([clearable] {
                                           return Length(
                                               Points((clearable() ? 6.0f : 3.0f) * terminal::cell_width()));
                                       }));
        }
        ElNode clear_mark = flow::when(clearable, [=] {
                                return terminal::mark_slot(View()
                                                               .role(ops::AccessibilityRole::Button)
                                                               .optional_label(clear_label)
                                                               .disabled(disabled)
                                                               .on_press(clear)
                                                               .into_element(),
                                                           SharedString::from_static(CLEAR_GLYPH), active);
                            }).into_element();
        drawn = decorate(std::move(drawn));
        if (!slotted) std::move(drawn).child(terminal::trigger_marks(std::move(clear_mark), active, toggle));
        trigger_el = std::move(drawn).into_element();
        clear_el = flow::when([] { return false; }, [] { return View(); }).into_element();
    }

    // 15: the popup.
    listbox::ContentParts parts{
        anchor,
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
        std::nullopt,
        listbox::SearchPart{props.search_class, props.search_style, props.search_placeholder,
                            props.search_accessibility_label, props.search_test_id},
    };
    listbox::Hooks hooks{
        std::make_shared<const std::function<bool()>>([open_state] { return open_state.get(); }),
        is_selected,
        choose_at,
        query_changed,
        dismiss,
        presence_changed,
    };
    ElNode popup = listbox::present(list, trigger_ref, trigger_width, std::move(parts), std::move(hooks));

    // 16: the root.
    View root;
    if (cells) std::move(root).flex_row();
    return std::move(root).child(std::move(trigger_el)).child(std::move(clear_el)).child(std::move(popup));
}

}  // namespace kiv_base::select
