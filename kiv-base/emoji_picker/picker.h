#pragma once
// The emoji picker's controller: the highlight (a virtual focus on one cell that keys, hover and the
// `highlight` method move, never keyboard focus), the 128 lit slots the cells watch (cell i watches
// slot i mod 128, so a move re-runs two cells), scrolling the highlight into view from the list's
// viewable-rows reports, choosing, following a new search or new content, and reporting the group
// in view.

#include "kiv-base/emoji_picker/grid.h"
#include "kiv-base/emoji_picker/props.h"
#include "kiv-base/emoji_picker/search.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_base::emoji_picker {

using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

using Cell = std::optional<uint32_t>;
// First and last list rows, both included.
using RowSpan = std::pair<uint32_t, uint32_t>;
using PointerAt = std::pair<float, float>;

inline constexpr size_t LIT_SLOTS = 128;
// The page of the page keys while the list has not reported its viewable rows.
inline constexpr uint32_t DEFAULT_PAGE = 6;

struct Picker {
    Memo<Indexed> indexed;
    Memo<Shown> shown;
    Memo<bool> searching;
    Signal<Cell> highlight;
    Stored<std::shared_ptr<const std::array<Signal<Cell>, LIT_SLOTS>>> lit;
    Stored<std::optional<uint32_t>> highlighted_emoji;
    Stored<std::optional<RowSpan>> viewable_rows;
    Stored<std::optional<uint32_t>> pending_row;
    Stored<std::optional<EmojiGroupId>> reported_group;
    // Set by a scroll to a group, which reports the group itself: the list's reports on the way
    // there (and any stale one from before) are no news until the user or the picker scrolls again
    // or the content changes.
    Stored<bool> group_scroll;
    Signal<float> row_height;
    ElementRef list;
    Stored<std::optional<PointerAt>> pointer;
    uint32_t instance = 0;
    Prop<EmojiSkinTone> skin_tone;

    // The controller at rest under the current owner.
    static Picker make(Memo<Indexed> indexed, Memo<Shown> shown, Memo<bool> searching, uint32_t instance,
                       Prop<EmojiSkinTone> skin_tone);

    Signal<Cell> lit_of(uint32_t cell) const;
    std::optional<uint32_t> emoji_of(uint32_t cell) const;
    std::optional<uint32_t> reveal(uint32_t cell) const;
    void scroll_to(uint32_t row) const;
    Cell move_by(grid::Move move, uint32_t page) const;
    std::optional<EmojiEntry> entry(uint32_t row) const;
    void set_highlight(Cell next, bool quiet) const;
    void follow(bool force, bool quiet) const;
    void choose(uint32_t cell) const;
    void report_group(EmojiGroupId group) const;
    std::optional<EmojiGroupId> viewable(uint32_t first, uint32_t last) const;
    // The list reported its viewable rows (none when it shows no row).
    void seen(std::optional<RowSpan> rows) const;
    // The list scrolled to the first row of a group's section on a method's call.
    void scrolled_to_group(EmojiGroupId group) const;
    // The list scrolls by the user's hand, or its content changed: its reports are news again.
    void release_group_scroll() const;
    // The page size of the page keys: the viewable rows, or DEFAULT_PAGE before any report.
    uint32_t page() const;
    // The first cell that shows catalogue row `row`.
    Cell cell_of(uint32_t row) const;

private:
    void scroll_within(uint32_t row, RowSpan rows) const;
};

}  // namespace kiv_base::emoji_picker
