#include "kiv-base/command/command.h"

#include "kiv-base/command/index.h"
#include "kiv-base/command/palette.h"
#include "kiv-base/command/rows.h"
#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/bind_ref.h"

#include "kiv-base/kit/search_bar/search_bar.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/virtual_list/virtual_list.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"

namespace kiv_base::command {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace host = kiv_core::element::host;
using kiv_core::keymap::When;
using kiv_core::ops::EventKind;

void emit_event(uint32_t events, CommandEvent event) {
    reactive::emit(events, std::make_unique<CommandEvent>(std::move(event)));
}

// The slot's element where it stands; nothing while the slot is empty.
using search_bar::place;

struct Key {
    std::string_view name;
    std::optional<listbox::ListStep::Kind> step;  // none: choose
    bool repeat = true;
    // The field keeps these keys while it is edited.
    bool field_keeps = false;
};

constexpr Key KEYS[] = {
    {"up", listbox::ListStep::Kind::Previous, true, false},  {"down", listbox::ListStep::Kind::Next, true, false},
    {"home", listbox::ListStep::Kind::First, true, true},    {"end", listbox::ListStep::Kind::Last, true, true},
    {"pageup", listbox::ListStep::Kind::PageUp, true, false}, {"pagedown", listbox::ListStep::Kind::PageDown, true, false},
    {"enter", std::nullopt, false, false},
};

}  // namespace

ElNode Command::view(Props& props, uint32_t events) {
    const auto items = props.items;
    const auto searchable = props.searchable;
    const auto filterable = props.filterable;
    const auto separator = props.separator;
    const auto loading = props.loading;

    const search_bar::Query query =
        search_bar::Query::make(props.query, props.default_query.get_untracked().value_or(SharedString()).str());
    const Memo<Indexed> indexed = reactive::computed([items] {
        return tracked(items, [](const std::vector<CommandItem>& list) {
            return Indexed{std::make_shared<const Index>(std::span<const CommandItem>(list))};
        });
    });
    const Stored<std::optional<Narrow>> narrow = reactive::stored<std::optional<Narrow>>(std::nullopt);
    const Memo<Shown> shown = reactive::computed([=] {
        const Indexed index = indexed.get();
        std::string text;
        if (searchable.get() && filterable.get()) text = normalise_query(query.get());
        const bool separators = separator.get();
        return tracked(items, [&](const std::vector<CommandItem>& list) {
            return narrow.with([&](std::optional<Narrow>& cell) {
                return filter(list, index.index, std::move(text), separators, cell);
            });
        });
    });
    const Palette palette = Palette::make(indexed, shown, events, items, searchable);
    const Stored<std::optional<std::string>> last_query = reactive::stored<std::optional<std::string>>(std::nullopt);
    const ElementRef root_ref = ambient::element_ref();
    const ElementRef search_ref = ambient::element_ref();
    const Signal<bool> search_focused = Signal<bool>::new_(false);
    const Signal<bool> list_focused = Signal<bool>::new_(false);
    const Memo<bool> keys_active = reactive::computed(
        [searchable, search_focused, list_focused] { return searchable.get() ? search_focused.get() : list_focused.get(); });
    // Set while an Enter that the key binding took has chosen: the search field's own submit for
    // that same press must not choose a second time.
    const Stored<bool> enter_chose = reactive::stored(false);

    // The highlight follows a new query to its first item, and its own item across new rows.
    reactive::create_effect([palette, query, shown, last_query] {
        std::string text = query.get();
        shown.with([](const Shown&) {});
        reactive::untracked([&] {
            const std::optional<std::string> previous = last_query.replace(text);
            palette.follow(!previous || *previous != text, !previous);
        });
    });

    const auto choose = [palette] {
        if (const At item = palette.highlight.get_untracked()) palette.choose(*item);
    };
    reactive::create_effect([palette, keys_active, searchable, enter_chose, choose] {
        const bool active = keys_active.get();
        const bool search = searchable.get();
        enter_chose.replace(false);
        if (!active) return;
        const When list_when = search ? When::Always : When::NotEditing;
        for (const Key& key : KEYS) {
            const When when = search && key.field_keeps ? When::NotEditing : list_when;
            const ambient::KeyOptions options{when, key.repeat, false};
            if (!key.step) {
                ambient::on_key_with(key.name, options, [choose, enter_chose](std::string_view) {
                    enter_chose.replace(true);
                    choose();
                });
                continue;
            }
            const listbox::ListStep::Kind kind = *key.step;
            ambient::on_key_with(key.name, options, [palette, kind](std::string_view) {
                listbox::ListStep step{kind, 0};
                if (kind == listbox::ListStep::Kind::PageUp || kind == listbox::ListStep::Kind::PageDown) step.page = palette.page();
                if (const At target = palette.move_by(step)) palette.set_highlight(target, false);
            });
        }
        if (!search)
            ambient::on_key_with("space", {When::NotEditing, false, false}, [choose](std::string_view) { choose(); });
    });

    reactive::create_effect([keys_active, searchable, query, events] {
        if (!keys_active.get()) return;
        ambient::on_key_with("escape", {When::Always, false, false}, [searchable, query, events](std::string_view) {
            if (searchable.get_untracked()) {
                const std::string text = query.get_untracked();
                if (!text.empty()) {
                    query.keep(std::string());
                    emit_event(events, CommandEvent::query_change(std::string()));
                    return;
                }
            }
            emit_event(events, CommandEvent::cancel());
        });
    });

    const Memo<bool> type_ahead_enabled =
        reactive::computed([keys_active, searchable] { return keys_active.get() && !searchable.get(); });
    listbox::bind_typeahead(type_ahead_enabled, [palette](char32_t c) { palette.type_ahead(char(c)); });

    CommandApi api;
    api.focus = [searchable, search_ref, root_ref] {
        if (searchable.get_untracked())
            search_ref.focus();
        else
            root_ref.focus();
    };
    api.highlight_id = [palette](std::string_view id) {
        const At item = palette.indexed.with_untracked([&](const Indexed& i) -> At {
            const auto found = i.index->ids.find(SharedString(id));
            if (found == i.index->ids.end()) return std::nullopt;
            return found->second;
        });
        if (!item) return false;
        const bool enabled = palette.shown.with_untracked([&](const Shown& s) {
            return std::any_of(s.enabled.begin(), s.enabled.end(), [&](const listbox::Entry& e) { return e.item == *item; });
        });
        if (!enabled) return false;
        palette.set_highlight(item, false);
        return true;
    };
    api.matched_count = [shown] { return uint32_t(shown.with_untracked([](const Shown& s) { return s.items.size(); })); };
    reactive::register_api(events, std::move(api));

    // The search bar.
    ElNode bar = search_bar::search_bar(
        search_bar::search_parts_of(props),
        {query, search_focused, enter_chose, search_ref,
         [events](const std::string& text) { emit_event(events, CommandEvent::query_change(text)); }, choose});

    // The list.
    const RowParts parts{props.item_class,      props.item_style,      props.group_class, props.group_style,
                         props.separator_class, props.separator_style, props.render_item, props.render_group};
    builder::VirtualList list;
    auto& el = list.list();
    el.count = std::make_shared<const std::function<uint32_t()>>(
        [shown] { return uint32_t(shown.with([](const Shown& s) { return s.rows.size(); })); });
    el.keys = std::make_shared<const std::function<std::optional<builder::RowKeys>()>>(
        [shown]() -> std::optional<builder::RowKeys> {
            return shown.with([](const Shown& s) { return std::make_shared<const std::vector<uint64_t>>(s.keys); });
        });
    el.renderer = std::make_shared<const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
        [palette, parts](const builder::Position& position, const builder::RowExtraFn&) { return row(palette, parts, position); });
    el.config.viewport = uint8_t(kiv_core::ops::ListViewport::Parent);
    kiv_core::ops::Viewability viewability;
    viewability.item_visible_threshold = 0.995f;
    ElNode list_el = std::move(list).viewability(viewability).into_element();
    builder::append_listener(list_el, EventKind::ViewableItemsChange,
                             builder::into_listener<kiv_core::ops::EventPayload>([palette](const kiv_core::ops::EventPayload& payload) {
                                 const auto seen = kiv_core::element::virtual_list::viewable(payload);
                                 palette.seen(seen.current);
                             }));
    bind_ref(list_el, palette.list);

    auto scroll = host::Scroll()
                      .optional_label(props.accessibility_label)
                      .accessibility_state([loading] {
                          kiv_core::ops::AccessibilityState s;
                          s.busy = loading.get();
                          return s;
                      })
                      .app_class(props.list_class)
                      .inline_style(props.list_style);
    kiv_core::element::style::setters::number(scroll.node().style, kiv_core::style::StyleKey::FlexShrink,
                                              kiv_core::element::reactive::Reactive<float>(1.0f));
    ElNode scroll_el = std::move(scroll).min_h(0).child(std::move(list_el)).into_element();

    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto empty = props.empty;
    auto root_view = builder::View()
                         .focusable([searchable] { return !searchable.get(); })
                         .on_focus([list_focused] { list_focused.set(true); })
                         .on_blur([list_focused] { list_focused.set(false); })
                         .child(place(props.header))
                         .child(std::move(bar));
    // In character cells a rule parts the search bar from the list.
    if (terminal) {
        builder::View ruled = std::move(root_view).child(
            flow::when(searchable, [] { return kiv_base::terminal::rule_line(); }).into_element());
        root_view = std::move(ruled);
    }
    ElNode root = std::move(root_view)
                      .child(std::move(scroll_el))
                      .child(flow::when(
                                 [shown, loading] {
                                     return shown.with([](const Shown& s) { return s.rows.empty(); }) && !loading.get();
                                 },
                                 [empty] { return place(empty); })
                                 .into_element())
                      .child(place(props.footer))
                      .into_element();
    bind_ref(root, root_ref);
    return root;
}

}  // namespace kiv_base::command
