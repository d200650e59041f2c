// The desktop layout: a dark rail, the list pane of the current source and the detail pane of the
// selected item. Between DESKTOP_MIN_WIDTH and TWO_PANE_MIN_WIDTH the two panes share one slot.

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "tidings/look.h"
#include "tidings/shells.h"

#include <array>
#include <optional>

namespace tidings {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::host::Scroll;
using look::hex;
using look::styled;
using look::StyleKey;
using look::StyleRefinement;

}  // namespace

ElNode glyph(std::string_view text, float size, uint32_t color) {
    return Text(SharedString(text)).text_size(size).text_color(hex(color));
}

bool wide_window() { return ambient::window().width.value >= TWO_PANE_MIN_WIDTH; }

bool compact_rows() { return ambient::is_desktop() && ambient::window().width.value >= DESKTOP_MIN_WIDTH; }

std::string item_key(const FeedItem& item) { return item.id.str(); }

void switch_source(const FeedState& state, Source source) {
    state.current_source.set(source);
    state.selected.set(std::nullopt);
}

ElNode desktop_shell(const FeedState& state, Condition show_list, Condition show_detail) {
    return styled(View(),
                  [](StyleRefinement& r) {
                      look::fills(r);
                      r.flex_row();
                      r.env(StyleKey::PaddingTop, 0);
                      r.env(StyleKey::PaddingRight, 1);
                      r.env(StyleKey::PaddingBottom, 2);
                      r.env(StyleKey::PaddingLeft, 3);
                  })
        .child(rail(state))
        .child(flow::when(std::move(show_list), [state] { return list_panel(state); }))
        .child(flow::when(std::move(show_detail), [state] { return detail_panel(state); }));
}

ElNode rail(const FeedState& state) {
    auto refresh = [state] { refresh_all(state); };
    return styled(View(),
                  [](StyleRefinement& r) {
                      look::length(r, StyleKey::Width, [] { return wide_window() ? 56.0f : 48.0f; });
                      look::length(r, StyleKey::PaddingVertical, 20);
                  })
        .flex_col()
        .items_center()
        .gap(12)
        .bg(hex(look::RAIL))
        .child(View()
                   .w(34)
                   .h(34)
                   .rounded(8)
                   .bg(hex(look::GREEN))
                   .items_center()
                   .justify_center()
                   .child(glyph(look::APP_MARK, 17, look::WHITE)))
        .child(rail_button(state, Source::First))
        .child(rail_button(state, Source::Second))
        .child(styled(View(), look::fills))
        .child(View()
                   .w(38)
                   .h(38)
                   .rounded(8)
                   .items_center()
                   .justify_center()
                   .hover([](StyleRefinement& r) { r.bg(hex(look::RAIL_IDLE)); })
                   .active([](StyleRefinement& r) { r.opacity(0.7f); })
                   .on_press(refresh)
                   .child(glyph(look::REFRESH_GLYPH, 20, look::RAIL_GLYPH)));
}

ElNode rail_button(const FeedState& state, Source source) {
    const Signal<Source> current = state.current_source;
    return View()
        .w(38)
        .h(38)
        .rounded(8)
        .items_center()
        .justify_center()
        .bg([current, source] {
            return hex(current.get() == source ? look::accent(source) : look::RAIL_IDLE);
        })
        .hover([](StyleRefinement& r) { r.opacity(0.85f); })
        .active([](StyleRefinement& r) { r.opacity(0.7f); })
        .on_press([state, source] { switch_source(state, source); })
        .child(Text(SharedString(look::first_character(state.settings.label(source))))
                   .text_size(17)
                   .font_weight(700)
                   .text_color(hex(look::WHITE)));
}

ElNode list_panel(const FeedState& state) {
    const FeedState s = state;
    auto refresh = [state] { refresh_all(state); };
    auto title = [s] { return SharedString(s.settings.label(s.current_source.get())); };
    auto status = [s] { return SharedString(s.loading.get() ? std::string(look::SYNCING) : s.status.get()); };
    auto synced = [s] { return SharedString(look::last_synced(s.updated.get())); };
    return styled(View(), [](StyleRefinement& r) { look::number(r, StyleKey::BorderRightWidth, 1); })
        .w(300)
        .flex_col()
        .bg(hex(look::WHITE))
        .border_color(hex(look::HAIRLINE))
        .child(styled(View(),
                      [](StyleRefinement& r) {
                          look::length(r, StyleKey::PaddingTop, 16);
                          look::length(r, StyleKey::PaddingBottom, 12);
                      })
                   .px(16)
                   .gap(8)
                   .child(styled(View(),
                                 [](StyleRefinement& r) {
                                     look::keyword(r, StyleKey::JustifyContent, "space-between");
                                 })
                              .flex_row()
                              .items_center()
                              .child(Text(title).text_size(18).font_weight(700))
                              .child(Text(status).text_size(11).text_color(hex(look::SECONDARY))))
                   .child(View()
                              .flex_row()
                              .gap(8)
                              .child(source_tab(state, Source::First))
                              .child(source_tab(state, Source::Second))
                              .child(styled(View(), look::fills))
                              .child(View()
                                         .px(8)
                                         .py(4)
                                         .rounded(6)
                                         .hover([](StyleRefinement& r) { r.bg(hex(look::HOVER)); })
                                         .active([](StyleRefinement& r) { r.opacity(0.65f); })
                                         .on_press(refresh)
                                         .child(glyph(look::REFRESH, 12, look::BLUE))))
                   .child(Text(synced).text_size(11).text_color(hex(look::SECONDARY))))
        .child(feed_list(state));
}

ElNode source_tab(const FeedState& state, Source source) {
    const Signal<Source> current = state.current_source;
    return View()
        .px(8)
        .py(4)
        .rounded(6)
        .bg([current, source] { return hex(current.get() == source ? look::CURRENT : look::WHITE); })
        .hover([](StyleRefinement& r) { r.bg(hex(look::HOVER)); })
        .active([](StyleRefinement& r) { r.opacity(0.7f); })
        .on_press([state, source] { switch_source(state, source); })
        .child(Text(SharedString(state.settings.label(source))).text_size(12).text_color([current, source] {
            return hex(current.get() == source ? look::BLUE : look::SECONDARY);
        }));
}

namespace {

// What a feed list's pressed row selects from: both feeds' items and the selection.
struct RowTargets {
    Signal<std::vector<FeedItem>> first_items;
    Signal<std::vector<FeedItem>> second_items;
    Signal<std::optional<FeedItem>> selected;
};

}  // namespace

ElNode feed_list(const FeedState& state) {
    const FeedState s = state;
    // The list says busy while a refresh brings it up to date, as assistive technology hears it;
    // a headless run pictures the window once that has ended.
    auto refreshing = [s] {
        kiv_core::ops::AccessibilityState st;
        st.busy = s.loading.get();
        return st;
    };
    // The list's rows hold each item's key and source alone: the items stay in the state, where a
    // row reads what it shows when it is built and the whole item when it is pressed, so a long feed
    // is not held a second time by its rows. A row's key is the item's own id (`item_key`), shared.
    // What a pressed row selects from is the list's, given to its rows as a context rather than
    // held by each row's press (`feed_row`).
    kiv_core::element::reactive::provide_context(RowTargets{s.first_items, s.second_items, s.selected});
    return styled(Scroll(), look::fills)
        .accessibility_state(refreshing)
        .child(flow::each(
            [s] {
                return s.items(s.current_source.get()).with([](const std::vector<FeedItem>& items) {
                    std::vector<RowItem> rows;
                    rows.reserve(items.size());
                    for (const FeedItem& item : items) {
                        rows.push_back(RowItem{item.id, item.source});
                    }
                    return rows;
                });
            },
            [](const RowItem& row) { return row.id; },
            [s](ReadSignal<RowItem> row, ReadSignal<size_t> index) { return feed_row(s, row, index); }));
}

namespace {

// The style of each part of a feed row, made once for each of the two metrics: every row starts
// from a copy, which shares the declaration lists, so a long list builds no list of its own per node.
// Each is what the part's setters would give, in the same order; the badge has one per source (its
// accent), and the selection background, which differs between rows, is added to the row's copy.
struct RowStyles {
    StyleRefinement row;
    StyleRefinement badge[2];  // by source
    StyleRefinement initial;
    StyleRefinement body;
    StyleRefinement title;
    StyleRefinement summary;
    StyleRefinement date;
};

RowStyles make_row_styles(bool compact) {
    RowStyles s;
    s.row = styled(View(),
                   [compact](StyleRefinement& r) {
                       look::length(r, StyleKey::PaddingVertical, compact ? 12.0f : 14.0f);
                       look::length(r, StyleKey::MinHeight, compact ? 0.0f : 64.0f);
                   })
                .flex_row()
                .gap(12)
                .px(16)
                .hover([](StyleRefinement& r) { r.bg(hex(look::HOVER)); })
                .active([](StyleRefinement& r) { r.opacity(0.8f); })
                .node()
                .style;
    for (const Source source : {Source::First, Source::Second}) {
        StyleRefinement& badge = s.badge[static_cast<size_t>(source)];
        look::length(badge, StyleKey::Width, compact ? 36.0f : 40.0f);
        look::length(badge, StyleKey::Height, compact ? 36.0f : 40.0f);
        badge.rounded(8).bg(hex(look::accent(source))).items_center().justify_center();
    }
    look::length(s.initial, StyleKey::FontSize, compact ? 15.0f : 17.0f);
    s.initial.text_color(hex(look::WHITE));
    look::fills(s.body);
    s.body.gap(4);
    look::length(s.title, StyleKey::FontSize, compact ? 14.0f : 16.0f);
    look::keyword(s.title, StyleKey::TextOverflow, "ellipsis");
    s.title.font_weight(600).text_color(hex(look::PRIMARY));
    look::keyword(s.summary, StyleKey::TextOverflow, "ellipsis");
    s.summary.text_size(12).text_color(hex(look::SECONDARY));
    s.date.text_size(11).text_color(hex(look::SECONDARY));
    return s;
}

// The metrics follow the window: compact rows exactly while the desktop layout is shown, roomy ones
// in the mobile layout. A change of width that crosses between them swaps the layout, which builds
// its rows again, so a row picks its metrics once, when it is built, and holds no binding of its
// own for them.
const RowStyles& row_styles(bool compact) {
    static const RowStyles compact_styles = make_row_styles(true);
    static const RowStyles roomy_styles = make_row_styles(false);
    return compact ? compact_styles : roomy_styles;
}

// A text element with the given style, made as its description: a row's texts set nothing else, and
// a builder around each would only be moved away again.
ElNode text_element(SharedString content, const StyleRefinement& style) {
    ElNode node = kiv_core::element::builder::text(
        kiv_core::element::reactive::Reactive<SharedString>(std::move(content)));
    node.style = style;
    return node;
}

// Makes `part`, a plain view as `View()` describes it, one with the given style and children; its
// list of children is made at its full size once instead of growing by one per child.
template <size_t N>
void make_part(ElNode& part, const StyleRefinement& style, ElNode (&&children)[N]) {
    part.style = style;
    part.children.reserve(N);
    for (ElNode& child : children) {
        part.children.push_back(std::move(child));
    }
}

// The first character of a title, as the row's badge shows it. An ASCII one is a view of a table that
// lives as long as the program, so a long list's rows make no text of their own for it.
SharedString initial_of(std::string_view title) {
    static constexpr std::array<char, 128> ascii = [] {
        std::array<char, 128> table{};
        for (size_t c = 0; c < table.size(); ++c) {
            table[c] = static_cast<char>(c);
        }
        return table;
    }();
    if (!title.empty() && static_cast<unsigned char>(title[0]) < 0x80) {
        return SharedString::from_static(std::string_view(&ascii[static_cast<unsigned char>(title[0])], 1));
    }
    return SharedString(look::first_character(title));
}

}  // namespace

namespace {

// Calls `f` with the item of `items` that the row shows: the one at its index, which is where the
// list last placed it, or else the first with its key. Nothing is called when the list holds none.
template <typename F>
void with_row_item(const Signal<std::vector<FeedItem>>& list, const RowItem& row, size_t index, F&& f) {
    list.with_untracked([&](const std::vector<FeedItem>& items) {
        if (index < items.size() && items[index].id == row.id.view()) {
            f(items[index]);
            return;
        }
        for (const FeedItem& item : items) {
            if (item.id == row.id.view()) {
                f(item);
                return;
            }
        }
    });
}

}  // namespace

namespace {

// A row's bound background: the highlight while the selection is the row's item. The row's id is its
// key, which stays with the row: it is read from the row rather than copied into the binding. The
// feed the row was built for is part of the closure's type, so the closure holds the two handles
// alone, small enough to be kept inside the function that calls it instead of in a block of its own
// for each of a long list's rows. It writes the colour into the row's style itself: a colour setter
// would wrap it in a producer and that in a binder, two more shared blocks for every row.
template <Source S>
auto row_background(Signal<std::optional<FeedItem>> selected, ReadSignal<RowItem> row) {
    return [selected, row](StyleRefinement& style) {
        const bool on = selected.with([&](const std::optional<FeedItem>& s) {
            return s && s->source == S &&
                   row.with_untracked([&](const RowItem& r) { return s->id == r.id.view(); });
        });
        static constexpr StyleKey BACKGROUND[] = {StyleKey::BackgroundColor};
        style.color(BACKGROUND, hex(on ? look::CURRENT : look::WHITE));
    };
}

}  // namespace

ElNode feed_row(const FeedState& state, ReadSignal<RowItem> row, ReadSignal<size_t> index) {
    // What the row shows, read from the state's item in place: a whole item (its body with it) is
    // not copied for each of a long list's rows, and its texts are the item's own, shared.
    struct Shown {
        SharedString first, title, summary, date;
    };
    const RowItem at = row.get_untracked();
    const Source source = at.source;
    // The row's bindings hold the handles they read, not a copy of the state.
    const Signal<std::vector<FeedItem>> items = state.items(source);
    const Signal<std::optional<FeedItem>> selected = state.selected;
    Shown shown;
    with_row_item(items, at, index.get_untracked(), [&](const FeedItem& f) {
        shown = Shown{initial_of(f.title), SharedString(f.title), SharedString(f.summary), SharedString(f.date)};
    });
    const RowStyles& styles = row_styles(kiv_core::element::reactive::untracked(compact_rows));
    View view;
    ElNode& node = view.node();
    node.style = styles.row;
    // The badge and the body are made in place in the row's list, as `child` would append them.
    node.children.resize(2);
    make_part(node.children[0], styles.badge[static_cast<size_t>(source)],
              {text_element(std::move(shown.first), styles.initial)});
    make_part(node.children[1], styles.body,
              {text_element(std::move(shown.title), styles.title),
               text_element(std::move(shown.summary), styles.summary),
               text_element(std::move(shown.date), styles.date)});
    View&& bound = source == Source::Second
                       ? std::move(view).style_with(row_background<Source::Second>(selected, row))
                       : std::move(view).style_with(row_background<Source::First>(selected, row));
    // The press listener is registered as `on_press` registers one, but over the raw payload (a
    // press wants nothing of it): its closure holds the row's two handles alone, small enough for
    // the listener to keep inside itself, where a wrapper reading the press from the payload would
    // add a block of its own for every row. The feeds and the selection come from the list's
    // context, under the row's owner, which the press runs under.
    kiv_core::element::builder::append_listener(
        bound.node(), kiv_core::ops::EventKind::Press,
        kiv_core::element::builder::Listener<kiv_core::ops::EventPayload>::of_event(
            [row, index](const kiv_core::ops::EventPayload&) {
                const std::optional<RowTargets> targets = kiv_core::element::reactive::use_context<RowTargets>();
                if (!targets) return;
                const RowItem pressed = row.get_untracked();
                with_row_item(pressed.source == Source::Second ? targets->second_items : targets->first_items,
                              pressed, index.get_untracked(),
                              [&](const FeedItem& item) { targets->selected.set(item); });
            }));
    return std::move(bound);
}

ElNode detail_panel(const FeedState& state) {
    const FeedState s = state;
    return styled(View(), look::fills)
        .flex_col()
        .bg(hex(look::PAGE))
        .child(flow::dynamic(flow::render_of([s]() -> ElNode {
            // Reading the selection here rebuilds the content whenever another item is selected.
            std::optional<FeedItem> item = s.selected.get();
            if (item) {
                return detail_content(s, std::move(*item));
            }
            return styled(View(), look::fills)
                .items_center()
                .justify_center()
                .child(glyph(look::PICK_HINT, 15, look::SECONDARY));
        })));
}

ElNode detail_content(const FeedState& state, FeedItem item) {
    const Signal<std::optional<FeedItem>> selected = state.selected;
    const std::string label = state.settings.label(item.source);
    const std::string link = item.link.str();
    return styled(View(), look::fills)
        .flex_col()
        .child(styled(View(), [](StyleRefinement& r) { look::number(r, StyleKey::BorderBottomWidth, 1); })
                   .flex_row()
                   .items_center()
                   .gap(12)
                   .px(20)
                   .py(16)
                   .bg(hex(look::WHITE))
                   .border_color(hex(look::HAIRLINE))
                   .child(flow::when([] { return !wide_window(); },
                                     [selected] {
                                         return View()
                                             .px(8)
                                             .py(4)
                                             .rounded(6)
                                             .hover([](StyleRefinement& r) { r.bg(hex(look::HOVER)); })
                                             .on_press([selected] { selected.set(std::nullopt); })
                                             .child(glyph(look::BACK, 14, look::BLUE));
                                     }))
                   .child(styled(View(), look::fills)
                              .gap(4)
                              .child(Text(SharedString(item.title)).text_size(17).font_weight(700))
                              .child(Text(SharedString(look::meta_line(item, label)))
                                         .text_size(11)
                                         .text_color(hex(look::SECONDARY))))
                   .child(flow::when(look::web_link(link),
                                     [link] {
                                         return View()
                                             .px(12)
                                             .py(8)
                                             .rounded(6)
                                             .bg(hex(look::BLUE))
                                             .hover([](StyleRefinement& r) { r.opacity(0.88f); })
                                             .active([](StyleRefinement& r) { r.opacity(0.7f); })
                                             .on_press([link] { look::open_link(link); })
                                             .child(glyph(look::OPEN_ORIGINAL, 12, look::WHITE));
                                     })))
        .child(
            styled(Scroll(), look::fills).child(styled(View(), [](StyleRefinement& r) {
                                                    look::length(r, StyleKey::Padding, 24);
                                                    look::length(r, StyleKey::MaxWidth, 760);
                                                }).child(glyph(look::body_text(item), 15, look::PRIMARY))));
}

}  // namespace tidings
