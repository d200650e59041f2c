#pragma once
// What one tree's view keeps and shares with its rows: the props it reads, its own expanded list
// and selection, the model's memos, the two lit fans, the element references, the focus flags, and
// the stored cells of scrolling, revealing and type-ahead; with the operations that change
// expansion and selection (emitting the tree's events) and bring rows into view.

#include "kiv-base/kit/listbox/listbox.h"
#include "kiv-base/lib/controlled.h"
#include "kiv-base/tree/props.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_base::tree {

using kiv_base::Controlled;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using Position = std::optional<uint32_t>;
using RowRange = std::pair<size_t, size_t>;

inline constexpr size_t LIT_CELLS = 32;

// One optional position fanned out over 32 cells: the row at position p reads cell p mod 32, so a
// move of the lit position wakes the rows of two cells only.
struct Lit {
    std::shared_ptr<const std::array<Signal<Position>, LIT_CELLS>> cells;
    Stored<Position> last;

    static Lit following(Memo<Position> source);
    // Tracked: whether the cell of `at` holds `at`.
    bool lights(uint32_t at) const;
};

struct TreeCtl {
    uint32_t emitter = 0;
    Prop<TreeItems> items;
    // The `expanded` and `selected` props over the tree's own expanded list and selection.
    Controlled<Ids> expanded;
    Controlled<std::optional<SharedString>, SelectValue> selected;
    Prop<bool> disabled;
    Prop<bool> reveal_prop;
    Memo<Flatted> flatted;
    Memo<Open> open;
    Memo<Shown> shown;
    Memo<Position> selected_index;
    Memo<Position> current_row;
    Lit selected_lit;
    Lit current_lit;
    ElementRef tree_ref;
    ElementRef list_ref;
    Signal<bool> focused;
    Signal<Position> focus_request;
    Stored<std::optional<RowRange>> visible_range;
    Stored<std::optional<size_t>> pending_scroll;
    Stored<std::optional<SharedString>> pending_reveal;
    Stored<listbox::Typeahead> typeahead;
    bool desktop = false;

    // Made under the view's owner, in the order the view keeps them.
    static TreeCtl make(TreeProps& props, uint32_t emitter);

    // The selection, tracked: the prop's once it is given, else the tree's own.
    std::optional<SharedString> selection() const;
    // Untracked reads of the expanded list in force and of the selection.
    Ids effective_expanded() const;
    // Whether the selection is to change to `id` (stored when it is the tree's own).
    bool choose(const SharedString& id) const;

    void set_open(uint32_t at, bool opened) const;
    void select_row(uint32_t at, bool reveal) const;
    bool reveal(std::string_view id) const;
    // Scrolls row `row` into the last reported range, or keeps it for the first report.
    void scroll_rule(size_t row) const;
    // The list's report of its viewable rows.
    void viewable(std::optional<RowRange> range) const;

    // Input.
    void activate_row(uint32_t at, uint32_t clicks) const;
    void descend() const;
    void ascend() const;
    void on_typed(char32_t c) const;
    void step_to(TreeStep direction) const;
    void enter() const;
    void space() const;

private:
    void emit(TreeEvent event) const;
};

// One list row, for the list slot at `position`.
ElNode row(const TreeCtl& ctl, const TreeProps& props, const kiv_core::element::builder::Position& position);
// The key and type-ahead bindings while the tree is focused and enabled.
void bind_keys(const TreeCtl& ctl, Memo<bool> focused_enabled);

}  // namespace kiv_base::tree
