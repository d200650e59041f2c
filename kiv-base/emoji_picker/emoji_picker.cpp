#include "kiv-base/emoji_picker/emoji_picker.h"

#include "kiv-base/emoji_picker/picker.h"
#include "kiv-base/emoji_picker/rows.h"
#include "kiv-base/emoji_picker/search.h"
#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/keys/keys.h"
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

namespace kiv_base::emoji_picker {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace host = kiv_core::element::host;
using kiv_core::keymap::When;
using kiv_core::ops::EventKind;

void view_emit(uint32_t instance, EmojiPickerEvent event) {
    reactive::emit(instance, std::make_unique<EmojiPickerEvent>(std::move(event)));
}

// The slot's element where it stands; nothing while the slot is empty.
using search_bar::place;

template <class T, class F>
decltype(auto) view_tracked(const Prop<T>& prop, F&& f) {
    return kiv_core::element::reactive::Node(prop.handle()).template with<T>("a prop", std::forward<F>(f));
}

// The grid keys: a move, or (none) choosing the highlighted cell.
struct GridKey {
    std::string_view name;
    std::optional<grid::Move> move;
    bool repeat;
    // Bound with "notEditing" whatever the search field does.
    bool not_editing;
    // Bound only while the search text is empty (or without a search field).
    bool browsing_only;
    // Bound only without a search field.
    bool without_field;
};

constexpr GridKey GRID_KEYS[] = {
    {"up", grid::Move::Up, true, false, false, false},
    {"down", grid::Move::Down, true, false, false, false},
    {"home", grid::Move::First, true, true, false, false},
    {"end", grid::Move::Last, true, true, false, false},
    {"left", grid::Move::Previous, true, false, true, false},
    {"right", grid::Move::Next, true, false, true, false},
    {"pageup", grid::Move::PageUp, true, false, false, false},
    {"pagedown", grid::Move::PageDown, true, false, false, false},
    {"enter", std::nullopt, false, false, false, false},
    {"space", std::nullopt, false, true, false, true},
};

}  // namespace

ElNode EmojiPicker::view(Props& props, uint32_t instance) {
    // The first picker of the process reads the catalogue before anything else.
    data::catalog();
    const auto searchable = props.searchable;
    const auto annotations = props.annotations;
    const auto columns = props.columns;
    const auto groups = props.groups;
    const auto recent = props.recent;
    const auto group_labels = props.group_labels;
    const auto render_group = props.render_group;
    const auto emoji_version = props.emoji_version;

    // State, in the order the picker makes it.
    const search_bar::Query query =
        search_bar::Query::make(props.query, props.default_query.get_untracked().value_or(SharedString()).str());
    const Memo<Indexed> indexed = reactive::computed([annotations] {
        return view_tracked(annotations, [&](const std::vector<EmojiAnnotation>& list) {
            return Indexed{std::make_shared<const Index>(data::catalog(), std::span<const EmojiAnnotation>(list))};
        });
    });
    const Memo<std::string> search_text = reactive::computed([searchable, query] {
        if (!searchable.get()) return std::string();
        return normalise_search(query.get());
    });
    const Memo<bool> searching = reactive::computed([search_text] { return !search_text.get().empty(); });
    const Memo<std::optional<data::Version>> limit =
        reactive::computed([emoji_version] { return version_limit(emoji_version.get()); });
    const Stored<std::optional<Narrow>> narrow = reactive::stored<std::optional<Narrow>>(std::nullopt);
    const Memo<Shown> shown = reactive::computed([=] {
        const Indexed index = indexed.get();
        ShownInputs in;
        in.index = index.index;
        in.columns = columns.get();
        in.limit = limit.get();
        const std::string text = search_text.get();
        in.search = text;
        const bool group_renderer = text.empty() && render_group.get().has_value();
        in.group_renderer = group_renderer;
        return view_tracked(groups, [&](const GroupList& listed) {
            if (listed) in.groups = std::span<const EmojiGroupId>(*listed);
            const auto make = [&] {
                return narrow.with([&](std::optional<Narrow>& cell) {
                    return Shown{std::make_shared<const grid::Grid>(make_shown(data::catalog(), in, cell))};
                });
            };
            if (!text.empty()) return make();
            return view_tracked(recent, [&](const std::vector<SharedString>& r) {
                in.recent = r;
                return view_tracked(group_labels, [&](const EmojiGroupLabels& labels) {
                    in.labels = &labels;
                    return make();
                });
            });
        });
    });
    const Picker picker = Picker::make(indexed, shown, searching, instance, props.skin_tone);
    const Stored<std::optional<std::string>> last_search = reactive::stored<std::optional<std::string>>(std::nullopt);

    // The highlight follows a new search text to its first result, and its emoji across new content.
    reactive::create_effect([picker, search_text, shown, last_search] {
        std::string text = search_text.get();
        shown.with([](const Shown&) {});
        reactive::untracked([&] {
            const std::optional<std::string> previous = last_search.replace(text);
            picker.release_group_scroll();
            picker.follow(!previous || *previous != text, !previous);
        });
    });
    // The group in view is reported again once a search ends.
    reactive::create_effect([picker, searching] {
        if (searching.get()) picker.reported_group.replace(std::nullopt);
    });

    const ElementRef root_ref = ambient::element_ref();
    const ElementRef search_ref = ambient::element_ref();
    const Signal<bool> search_focused = Signal<bool>::new_(false);
    const Signal<bool> root_focused = Signal<bool>::new_(false);
    const Memo<bool> active = reactive::computed(
        [searchable, search_focused, root_focused] { return searchable.get() ? search_focused.get() : root_focused.get(); });
    // Set while a Return that the Enter binding took has chosen: the search field's own submit for
    // that same press must not choose a second time.
    const Stored<bool> enter_chose = reactive::stored(false);
    const auto choose = [picker] {
        if (const Cell at = picker.highlight.get_untracked()) picker.choose(*at);
    };

    reactive::create_effect([picker, active, searchable, searching, enter_chose, choose] {
        const bool on = active.get();
        const bool field = searchable.get();
        const bool search = field && searching.get();
        const bool rtl = ambient::layout_rtl();
        enter_chose.replace(false);
        if (!on) return;
        const When w = field ? When::Always : When::NotEditing;
        for (const GridKey& key : GRID_KEYS) {
            if (key.browsing_only && search) continue;
            if (key.without_field && field) continue;
            const ambient::KeyOptions options{key.not_editing ? When::NotEditing : w, key.repeat, false};
            const std::string chord = keys::directed(key.name, rtl);
            if (!key.move) {
                const bool enter = key.name == "enter";
                ambient::on_key_with(chord, options, [choose, enter_chose, enter](std::string_view) {
                    if (enter) enter_chose.replace(true);
                    choose();
                });
                continue;
            }
            const grid::Move move = *key.move;
            ambient::on_key_with(chord, options, [picker, move](std::string_view) {
                const bool paging = move == grid::Move::PageUp || move == grid::Move::PageDown;
                if (const Cell at = picker.move_by(move, paging ? picker.page() : 1)) picker.set_highlight(at, false);
            });
        }
    });

    reactive::create_effect([active, searchable, query, instance] {
        if (!active.get()) return;
        ambient::on_key_with("escape", {When::Always, false, false}, [searchable, query, instance](std::string_view) {
            if (searchable.get_untracked()) {
                const std::string text = query.get_untracked();
                if (!text.empty()) {
                    query.keep(std::string());
                    view_emit(instance, EmojiPickerEvent::query_change(std::string()));
                    return;
                }
            }
            view_emit(instance, EmojiPickerEvent::cancel());
        });
    });

    EmojiPickerApi api;
    api.focus = [searchable, search_ref, root_ref] {
        if (searchable.get_untracked())
            search_ref.focus();
        else
            root_ref.focus();
    };
    api.highlight_emoji = [picker](std::string_view emoji) {
        const auto row = data::catalog().find(emoji);
        if (!row) return false;
        const Cell at = picker.cell_of(*row);
        if (!at) return false;
        picker.set_highlight(at, false);
        return true;
    };
    api.scroll_to_group_shown = [picker](EmojiGroupId group, bool animated) {
        const std::optional<uint32_t> first_row = picker.shown.with_untracked([&](const Shown& s) -> std::optional<uint32_t> {
            if (!s.grid) return std::nullopt;
            for (const auto& [g, r] : s.grid->sections)
                if (g == group) return r;
            return std::nullopt;
        });
        if (!first_row) return false;
        picker.list.scroll_to_index(*first_row, 0.0f, 0.0f, animated);
        picker.scrolled_to_group(group);
        return true;
    };
    api.entry = [picker](std::string_view emoji) -> std::optional<EmojiEntry> {
        const auto row = data::catalog().find(emoji);
        if (!row) return std::nullopt;
        return picker.entry(*row);
    };
    api.matched_count = [shown] {
        return uint32_t(shown.with_untracked([](const Shown& s) { return s.grid ? s.grid->cells.size() : 0; }));
    };
    reactive::register_api(instance, std::move(api));

    // The search bar.
    ElNode bar = search_bar::search_bar(
        search_bar::search_parts_of(props),
        {query, search_focused, enter_chose, search_ref,
         [instance](const std::string& text) { view_emit(instance, EmojiPickerEvent::query_change(text)); }, choose});

    // The list.
    const RowProps row_props{props.columns,     props.row_class,    props.row_style,    props.item_class,
                             props.item_style,  props.group_class,  props.group_style,  props.group_labels,
                             props.render_item, props.render_group};
    builder::VirtualList list;
    auto& el = list.list();
    el.count = std::make_shared<const std::function<uint32_t()>>(
        [shown] { return uint32_t(shown.with([](const Shown& s) { return s.grid ? s.grid->rows.size() : 0; })); });
    el.keys = std::make_shared<const std::function<std::optional<builder::RowKeys>()>>(
        [shown]() -> std::optional<builder::RowKeys> {
            return shown.with([](const Shown& s) {
                return std::make_shared<const std::vector<uint64_t>>(s.grid ? s.grid->keys : std::vector<uint64_t>());
            });
        });
    el.renderer = std::make_shared<const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
        [picker, row_props](const builder::Position& position, const builder::RowExtraFn&) {
            return row(picker, row_props, position);
        });
    el.config.estimated_item_size = picker.row_height.get_untracked();
    el.config.viewport = uint8_t(kiv_core::ops::ListViewport::Parent);
    kiv_core::ops::Viewability viewability;
    viewability.item_visible_threshold = 0.995f;
    ElNode list_el = std::move(list).viewability(viewability).into_element();
    builder::append_listener(list_el, EventKind::ViewableItemsChange,
                             builder::into_listener<kiv_core::ops::EventPayload>([picker](const kiv_core::ops::EventPayload& payload) {
                                 picker.seen(kiv_core::element::virtual_list::viewable(payload).current);
                             }));
    bind_ref(list_el, picker.list);
    // The list scrolls with the scroll view around it, which carries its role, label and look.
    auto scroll = host::Scroll()
                      .role(kiv_core::ops::AccessibilityRole::Listbox)
                      .optional_label(props.accessibility_label)
                      .app_class(props.list_class)
                      .inline_style(props.list_style);
    kiv_core::element::style::setters::number(scroll.node().style, kiv_core::style::StyleKey::FlexGrow,
                                              kiv_core::element::reactive::Reactive<float>(1.0f));
    kiv_core::element::style::setters::number(scroll.node().style, kiv_core::style::StyleKey::FlexShrink,
                                              kiv_core::element::reactive::Reactive<float>(1.0f));
    ElNode scroll_el = std::move(scroll).min_h(0).child(std::move(list_el)).into_element();
    // A wheel, a drag or the scroll bar's thumb: the user's own scrolling is news. (A classic mouse
    // wheel starts no drag; the wheel's listener here takes nothing from the scrolling.)
    for (const EventKind kind : {EventKind::ScrollDragStart, EventKind::Wheel})
        builder::append_listener(scroll_el, kind,
                                 builder::into_listener<kiv_core::ops::EventPayload>(
                                     [picker](const kiv_core::ops::EventPayload&) { picker.release_group_scroll(); }));

    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto empty = props.empty;
    auto root_view = builder::View()
                         .focusable([searchable] { return !searchable.get(); })
                         .on_focus([root_focused] { root_focused.set(true); })
                         .on_blur([root_focused] { root_focused.set(false); })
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
                      .child(flow::when([shown] { return shown.with([](const Shown& s) { return !s.grid || s.grid->cells.empty(); }); },
                                        [empty] { return place(empty); })
                                 .into_element())
                      .child(place(props.footer))
                      .into_element();
    bind_ref(root, root_ref);
    return root;
}

}  // namespace kiv_base::emoji_picker
