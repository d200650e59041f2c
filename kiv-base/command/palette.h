#pragma once
// The interactive half of the palette's list: which item is highlighted (remembered by id, so the
// highlight follows its item when the rows change), the one way the highlight changes, choosing,
// the steps, type-ahead, revealing the highlighted row and telling a screen reader about it. Every
// change of the highlighted id is a "highlightChange"; a choice is a "select".
//
// A highlight is always an item position. A row shows as highlighted when the slot signal of its
// item (position modulo 32) holds its own position, so a change re-renders only two slots' rows.

#include "kiv-base/command/index.h"
#include "kiv-base/kit/listbox/listbox.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_base::command {

using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

using At = std::optional<uint32_t>;
// A visible row range, first and last included.
using RowRange = std::pair<uint32_t, uint32_t>;
using PagePoint = std::pair<float, float>;

inline constexpr size_t SLOTS = 32;

struct Palette {
    Memo<Indexed> indexed;
    Memo<Shown> shown;
    Signal<At> highlight;
    std::array<Signal<At>, SLOTS> lit;
    Stored<std::optional<SharedString>> highlighted_id;
    Stored<std::optional<RowRange>> visible;
    Stored<At> pending_reveal;
    ElementRef list;
    Stored<std::optional<PagePoint>> pointer;
    Stored<listbox::Typeahead> typeahead;
    Signal<At> active;
    uint32_t events = 0;
    Prop<std::vector<CommandItem>> items;
    Prop<bool> searchable;
    // The shortcuts already warned about, so a row built again does not warn again.
    std::shared_ptr<ShortcutWarnings> warnings;

    // The highlight state at rest under the current owner, over the given index and rows.
    static Palette make(Memo<Indexed> indexed, Memo<Shown> shown, uint32_t events,
                        Prop<std::vector<CommandItem>> items, Prop<bool> searchable);

    // The one way the highlight changes; a quiet change neither scrolls nor tells a screen reader,
    // but still reports a new id.
    void set_highlight(At target, bool quiet) const;
    // "select" with the item's id, unless it is disabled or gone.
    void choose(uint32_t item) const;
    // Places the highlight after the query (changed) or the rows changed: on the first enabled item
    // after a new query, else on the remembered id while it is shown and enabled.
    void follow(bool query_changed, bool first) const;
    // Highlights the enabled item whose label begins with the characters typed so far.
    void type_ahead(char character) const;
    At move_by(listbox::ListStep step) const;
    // The row that shows the item, when it is shown.
    At reveal(uint32_t item) const;
    bool hovered(uint32_t item) const;
    std::optional<SharedString> tell_screen_reader(uint32_t item) const;
    std::optional<SharedString> id_of(uint32_t item) const;
    const Signal<At>& lit_of(uint32_t item) const { return lit[item % SLOTS]; }
    // The list reported its visible rows: a reveal asked for before is carried out now.
    void seen(std::optional<RowRange> range) const;
    // The page size for the page keys: the visible rows, or 10 before the list reported any.
    uint32_t page() const;

private:
    // Scrolls row `row` into view when it lies outside `range`.
    void scroll_to(uint32_t row, RowRange range) const;
};

}  // namespace kiv_base::command
