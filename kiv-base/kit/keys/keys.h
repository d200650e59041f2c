#pragma once
// Key bindings that widgets share: a table of chords bound for as long as a condition holds, and the
// mirroring of left/right chords for right-to-left layouts. The bindings of one table live in one
// effect: each run binds the whole table afresh, and the previous run's bindings go with it, so a
// change of the condition or of the layout direction rebinds everything at once.

#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/keymap/keymap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::keys {

using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::keymap::When;

// One row of a key table: the chord ("left", "shift+right"), whether holding the key fires it again,
// and the value the handler receives.
template <typename V>
struct Entry {
    std::string_view chord;
    bool repeat = false;
    V value{};
};

// A chord whose final "+"-separated segment is exactly "left" or "right" with that segment swapped,
// when `rtl` is set; every other chord, and every chord when `rtl` is clear, unchanged.
std::string directed(std::string_view chord, bool rtl);

namespace detail {

// One row of a table with its value erased: the handler gets the row's position.
struct Row {
    std::string chord;
    bool repeat = false;
};

// The effect behind every binder: while `enabled` (read tracked) gives true, binds each row with
// pass-through off and the given `when`; with `mirrored` set each chord first goes through
// `directed` with the layout direction, read tracked.
void bind_rows(std::function<bool()> enabled, When when, bool mirrored, std::vector<Row> rows,
               std::function<void(size_t)> handler);

template <typename V>
std::vector<Row> rows_of(std::span<const Entry<V>> table) {
    std::vector<Row> rows;
    rows.reserve(table.size());
    for (const Entry<V>& e : table) rows.push_back(Row{std::string(e.chord), e.repeat});
    return rows;
}

template <typename V, typename H>
std::function<void(size_t)> by_position(std::span<const Entry<V>> table, H handler) {
    std::vector<V> values;
    values.reserve(table.size());
    for (const Entry<V>& e : table) values.push_back(e.value);
    return [values = std::move(values), handler = std::move(handler)](size_t i) mutable { handler(values[i]); };
}

}  // namespace detail

// Binds every row of `table` while `enabled` holds, under `when`, mirrored for right-to-left
// layouts when `mirrored` is set; a key calls `handler` with its row's value.
template <typename V, typename H>
void bind(Memo<bool> enabled, When when, bool mirrored, std::span<const Entry<V>> table, H handler) {
    detail::bind_rows([enabled] { return enabled.get(); }, when, mirrored, detail::rows_of(table),
                      detail::by_position(table, std::move(handler)));
}

// Binds each chord to `action` while `condition` holds; never mirrored, no repeat, and the
// framework decides from each chord whether it fires while text is edited.
void bind_while(Memo<bool> condition, std::span<const std::string_view> chords, std::function<void()> action);

// Binds every row while `count` is above zero, mirrored for right-to-left layouts; the framework
// decides from each chord whether it fires while text is edited.
template <typename V, typename H>
void bind_while_directed(Signal<uint32_t> count, std::span<const Entry<V>> table, H handler) {
    detail::bind_rows([count] { return count.get() > 0; }, When::Auto, true, detail::rows_of(table),
                      detail::by_position(table, std::move(handler)));
}

}  // namespace kiv_base::keys
