#pragma once
// The interactive half of the list engine: which item is highlighted, and everything that moves
// the highlight (keys, the pointer, type-ahead, edits of the query), scrolls its row into view and
// tells a running screen reader about it; the highlight follows its item's value when the list or
// the query changes, and the list resets its query and highlight when its popup opens and closes.
// The highlight is always an item position; rows are found through the shown entries, which are
// sorted by row and by item alike. Rows read the highlight through 32 slot signals (position
// modulo 32), so a change of highlight wakes the rows of at most two slots.

#include "kiv-base/kit/listbox/index.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/lib/controlled.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/time/time.h"

#include <array>
#include <functional>
#include <memory>

namespace kiv_base::listbox {

using kiv_base::popup::OpenState;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Stored;

// How far a navigation key moves; the pages carry their size in rows.
struct ListStep {
    enum class Kind : uint8_t { Next, Previous, First, Last, PageDown, PageUp };
    Kind kind = Kind::Next;
    size_t page = 0;

    static constexpr ListStep next() { return {Kind::Next, 0}; }
    static constexpr ListStep previous() { return {Kind::Previous, 0}; }
    static constexpr ListStep first() { return {Kind::First, 0}; }
    static constexpr ListStep last() { return {Kind::Last, 0}; }
    static constexpr ListStep page_down(size_t rows) { return {Kind::PageDown, rows}; }
    static constexpr ListStep page_up(size_t rows) { return {Kind::PageUp, rows}; }
};

// The characters typed ahead so far, lower-cased; the buffer starts again when more than a second
// passes between two of them.
struct Typeahead {
    std::string buffer;
    std::optional<kiv_core::time::Instant> last;

    const std::string& push(char32_t c, kiv_core::time::Instant now);
    void clear();
};

// The first and last row the list reports as viewable.
using RowRange = std::pair<size_t, size_t>;

// Chooses the highlight a list opens with, from its items and the rows shown.
using Pick = std::function<std::optional<size_t>(const SelectItems&, const Shown&)>;

struct Listbox {
    // The query text in force: the `query` prop's, else the list's own.
    kiv_base::Controlled<std::string, std::optional<SharedString>> query_text;
    Memo<Indexed> indexed;
    Memo<Shown> shown;
    Signal<std::optional<size_t>> highlight;
    std::shared_ptr<const std::array<Signal<std::optional<size_t>>, 32>> lit;
    // The value of the item last passed to `set_highlight`.
    Stored<std::optional<SharedString>> highlighted_value;
    Stored<bool> open;
    Stored<std::optional<RowRange>> visible;
    // A row to bring into view once the list reports its range.
    Stored<std::optional<size_t>> pending_reveal;
    ElementRef list;
    Stored<std::optional<kiv_core::geometry::Point<kiv_core::geometry::Points>>> pointer;
    Stored<Typeahead> typeahead;
    // The item to take a screen reader's focus (lists without a search field).
    Signal<std::optional<size_t>> active;
    Prop<SelectItems> items;
    // Whether a text field keeps the keyboard focus while the list is open.
    Prop<bool> searchable;
    Query query;

    // Made under the component's owner, with the effects that keep the highlight on its value and
    // reset it when a controlled query text changes.
    static Listbox make(Prop<SelectItems> items, Prop<bool> searchable, Query query);

    // The one way the highlight changes. Quiet (pointer, following) neither scrolls nor tells a
    // screen reader.
    void set_highlight(std::optional<size_t> target, bool quiet) const;
    std::optional<size_t> move_by(ListStep step) const;
    std::optional<size_t> highlight_first() const;
    // The row showing the item, none when it is not shown.
    std::optional<size_t> reveal(size_t item) const;
    Signal<std::optional<size_t>> lit_of(size_t item) const;
    bool hovered(size_t item) const;
    std::optional<SharedString> value_of(size_t item) const;
    std::optional<SharedString> tell_screen_reader(size_t item) const;
    // The page of the page keys: the visible rows, 10 while none are known.
    size_t page() const;

    void type_ahead(char32_t c) const;
    std::optional<size_t> typed(std::string_view text) const;
    // Pushes a character and searches from the row of `start` (none: from the top).
    std::optional<size_t> typed_from(char32_t c, std::optional<size_t> start) const;

    void opened(const Pick& pick) const;
    void closed() const;
    void edited(std::string text) const;
    std::string default_query() const;

    // Scrolls row `row` into view from above (with its header when the header is just above it) or
    // from below, as it lies before or after the visible range.
    void scroll_into_view(size_t row, const RowRange& range) const;
    // The list's report of its viewable rows: carries out a reveal that waited for it.
    void viewable(std::optional<RowRange> range) const;

    // While the popup is open: the navigation keys and "enter"/"space" to choose.
    void bind_keys(OpenState state, std::function<void(size_t)> choose) const;
};

// While the popup is open, "tab" and "shift+tab" call `handler` and go on to move the focus.
void bind_tab_out(OpenState state, std::function<void()> handler);
// While `condition` holds, the keys "a" to "z" and "0" to "9" call `handler` with their character.
void bind_typeahead(Memo<bool> condition, std::function<void(char32_t)> handler);

// The item of the entry a step leads to from the row `current`.
std::optional<size_t> step_among(std::span<const Entry> list, std::optional<size_t> current, ListStep step);
// The first entry, searching from the row `current`, whose lower-cased title starts with what was
// typed; one character typed again and again cycles from the entry after the current row.
std::optional<size_t> find_typed_among(std::span<const Entry> list, std::optional<size_t> current,
                                       std::span<const std::string> titles, std::string_view typed);
// The row of an item among the entries, by binary search.
std::optional<size_t> row_of(std::span<const Entry> list, size_t item);

}  // namespace kiv_base::listbox
