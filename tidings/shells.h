#pragma once
// The two layouts of the reader. Both are plain view functions over the App's state: they read the
// state, write only `current_source` and `selected`, and call `refresh_all` from their refresh
// controls. The desktop shell (rail, list pane, detail pane) is used on a desktop system from
// DESKTOP_MIN_WIDTH up, the mobile shell (one screen above a tab bar) everywhere else.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"
#include "tidings/feed.h"

#include <optional>
#include <string>
#include <string_view>

namespace tidings {

using kiv_core::element::builder::ElNode;
using kiv_core::element::reactive::ReadSignal;
using Condition = kiv_core::element::reactive::Reactive<bool>;

// Whether the window is at least TWO_PANE_MIN_WIDTH wide (a tracked read of the window size).
bool wide_window();
// Whether rows use their compact metrics: on a desktop system at DESKTOP_MIN_WIDTH and wider.
bool compact_rows();

// The desktop layout. `show_list` and `show_detail` say whether each pane is present.
// A text in one size and colour, as both layouts set their labels.
ElNode glyph(std::string_view text, float size, uint32_t color);

ElNode desktop_shell(const FeedState& state, Condition show_list, Condition show_detail);
ElNode rail(const FeedState& state);
ElNode rail_button(const FeedState& state, Source source);
ElNode list_panel(const FeedState& state);
ElNode source_tab(const FeedState& state, Source source);
// What a feed list's row keeps of its item: its key and the feed it came from. The key is a shared
// text: the list's rows, each row's item and the key the list matches rows by hold one copy of it.
struct RowItem {
    kiv_core::element::SharedString id;
    Source source = Source::First;

    bool operator==(const RowItem&) const = default;
};
// One row of a feed list, shared by both layouts: the state's item `row` names, at `index` in its
// feed's list.
ElNode feed_row(const FeedState& state, ReadSignal<RowItem> row, ReadSignal<size_t> index);
ElNode detail_panel(const FeedState& state);
ElNode detail_content(const FeedState& state, FeedItem item);

// The mobile layout.
ElNode mobile_shell(const FeedState& state);
ElNode mobile_tab(const FeedState& state, Source source);
ElNode mobile_list(const FeedState& state);
ElNode mobile_detail(const FeedState& state, FeedItem item);

// The keyed list of the current source's items, in a scroll view that fills its parent.
ElNode feed_list(const FeedState& state);
// The item lists' key.
std::string item_key(const FeedItem& item);
// Selects `source` and clears the selection, as the rail buttons and the tabs of both layouts do.
void switch_source(const FeedState& state, Source source);

}  // namespace tidings
