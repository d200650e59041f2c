#pragma once
// The walks of the palette's list: the navigation steps over the enabled rows, the type-ahead buffer
// and its search, and the binding of the type-ahead keys. The rows are (row, item) pairs sorted by
// both at once, so a row is found by binary search and a step lands on an item.

#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_base::command {

// One shown row that holds an item: its row position, then its item position.
using RowItem = std::pair<uint32_t, uint32_t>;

// A move of the highlight; the page steps carry a page size in rows.
struct ListStep {
    enum class Kind : uint8_t { Next, Previous, First, Last, PageDown, PageUp };
    Kind kind = Kind::Next;
    uint32_t page = 0;

    static ListStep next() { return {Kind::Next, 0}; }
    static ListStep previous() { return {Kind::Previous, 0}; }
    static ListStep first() { return {Kind::First, 0}; }
    static ListStep last() { return {Kind::Last, 0}; }
    static ListStep page_down(uint32_t rows) { return {Kind::PageDown, rows}; }
    static ListStep page_up(uint32_t rows) { return {Kind::PageUp, rows}; }
    bool operator==(const ListStep&) const = default;
};

// The characters typed in a row of quick key presses, in lower case; a pause of more than one
// second starts afresh.
struct Typeahead {
    std::string buffer;
    std::optional<kiv_core::time::Instant> last;

    // Appends the character's lower-case form and answers the buffer.
    const std::string& push(std::string_view character, kiv_core::time::Instant now);
    void clear();
};

// The item a step leads to among `list` from the row `current` (none: nothing highlighted). Next
// and Previous wrap around; the page steps stop at the ends.
std::optional<uint32_t> step_among(std::span<const RowItem> list, std::optional<uint32_t> current, ListStep step);

// The item whose search text begins with `typed`, visiting `list` from the current row on and
// wrapping; one character typed again and again cycles through the items that begin with it.
std::optional<uint32_t> find_typed_among(std::span<const RowItem> list, std::optional<uint32_t> current,
                                         std::span<const std::string> texts, std::string_view typed);

// Binds the keys "a" to "z" and "0" to "9" while `condition` holds; each calls `handler` with its
// character.
void bind_typeahead(kiv_core::element::reactive::Memo<bool> condition, std::function<void(char)> handler);

}  // namespace kiv_base::command
