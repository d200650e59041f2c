#pragma once
// What all panels of one menu share. The root panel and every open submenu panel of a menu are
// levels of one tree; the menu surface provides a `MenuContext` to the root panel's content, and each
// submenu provides a changed copy (its own level, back action and open flag) to its own. The item
// registry, `Items`, is the spine of keyboard handling: every item and submenu trigger row registers
// itself with its level and element, the registry keeps them in document order, knows the item with
// keyboard focus and the one the pointer last moved onto, remembers a keyboard focus request made
// before the items existed, and walks the positions of one level (skipping disabled items, wrapping,
// paging by the height that shows). `Why` is the menu component's record of why things open and
// close: a count of requests with the latest reason, and the closing listeners of its submenus.
//
// A list that shows menu rows provides `MenuRow` to each row's content and registers one list entry
// standing for all its rows; its rows take part in walks without registering one entry each.

#include "kiv-base/kit/popup/reason.h"

#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::menu {

using kiv_base::popup::OpenChangeReason;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Position;
using kiv_core::element::builder::Style;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

// "No limit" for a walk's number of tries.
inline constexpr size_t UNLIMITED = std::numeric_limits<size_t>::max();

// The keyboard focus request: which item is to be highlighted once the items are there.
struct Keyed {
    enum class Kind : uint8_t { First, Last, Level };
    Kind kind = Kind::First;
    uint32_t level = 0;

    static constexpr Keyed first() { return {Kind::First, 0}; }
    static constexpr Keyed last() { return {Kind::Last, 0}; }
    static constexpr Keyed at(uint32_t level) { return {Kind::Level, level}; }
    bool operator==(const Keyed&) const = default;
};

using Closing = std::shared_ptr<const std::function<void(bool)>>;

// The menu component's reason stamp and closing listeners. Copies share the cells.
struct Why {
    // Requests stamped so far, and the reason of the latest.
    Stored<std::pair<uint64_t, OpenChangeReason>> stamped;
    Stored<std::vector<std::pair<uint32_t, Closing>>> closings;

    // Under the current owner: count 0 with the first reason, no listeners.
    static Why make();
    // Counts one more request, of this reason.
    void stamp(OpenChangeReason reason) const;
    // Appends a listener; it goes again with the current owner.
    void add(uint32_t id, Closing listener) const;
    // Calls every listener whose id is not `except` with true, newest first.
    void report_closings(uint32_t except) const;
};

// The items registered from inside a list's rows.
struct RowItem {
    uint64_t id = 0;
    size_t row = 0;
    ElementRef element;
    Prop<bool> disabled;
};

// A list whose rows are positions of a level.
struct Rows {
    Rows(uint32_t level_, Prop<uint32_t> count_, ElementRef list_)
        : list(std::move(list_)), level(level_), count(std::move(count_)) {}

    std::vector<RowItem> items;
    // The rows built now; a made row's index is its position's current index.
    std::vector<Position> made;
    ElementRef list;
    // The row indexes taken as visible, first and last; kept by the walker.
    std::optional<std::pair<size_t, size_t>> window;
    uint32_t level = 0;
    Prop<uint32_t> count;
};
using SharedRows = std::shared_ptr<Rows>;

// The context value a list provides to the content of each of its rows.
struct MenuRow {
    SharedRows rows;
    size_t index = 0;
};

// One position source of a level: a plain item, or a list standing for all its rows.
struct Entry {
    uint64_t id = 0;
    ElementRef element;
    SharedRows rows;
    uint32_t level = 0;
    Prop<bool> disabled;
};

// A level's scroll container, with its vertical offset as last reported or set.
struct LevelScroll {
    ElementRef container;
    Signal<float> offset;
    uint32_t level = 0;
};

// A walk that reached a list row before the row was built.
struct Pending {
    SharedRows rows;
    size_t row = 0;
    size_t remaining = 0;
    uint32_t level = 0;
    bool backward = false;
};

// What a position of a level holds.
struct Spot {
    enum class Kind : uint8_t { Item, Pass, Unmade };
    Kind kind = Kind::Pass;
    ElementRef element;
    SharedRows rows;
    size_t row = 0;
};

// A plain item's measurement relative to the top of its level's scroll container.
struct Measured {
    uint64_t id = 0;
    float top = 0;
    float bottom = 0;
};

// The positions of one level at one moment.
struct Walk {
    std::vector<Entry> entries;
    std::optional<std::vector<Measured>> measured;
    float visible = 0;
    size_t total = 0;

    Spot spot(size_t position) const;
    // The list entry holding these rows and the positions before it, if it is in the walk.
    std::optional<std::pair<size_t, const Entry*>> base_of(const SharedRows& rows) const;
};

// One keyboard step.
enum class ItemStep : uint8_t { Up = 0, Down = 1, Home = 2, End = 3, PageUp = 4, PageDown = 5 };

// Where `walk_from` starts.
enum class WalkMode : uint8_t { FromEdge, AfterStart, AtStart };

// The registry of one menu. Copies share it.
class Items {
public:
    struct Inner;

    // An empty registry around the component's keyboard request cell, with its order watch started
    // under the current owner.
    static Items make(Stored<std::optional<Keyed>> keyed);

    // Registers an item built at `level` and returns its id; it leaves with the current owner. An
    // item inside a row of a list of the same level becomes one of the list's row items.
    uint64_t add(ElementRef element, uint32_t level, Prop<bool> disabled) const;
    // Appends an entry (a plain item, or a list standing for its rows); it leaves with the current
    // owner.
    void push(Entry entry) const;
    // Registers a list whose rows are positions of `rows->level`, standing for all of them; it
    // leaves with the current owner. Answers the entry's id.
    uint64_t add_list(SharedRows rows, ElementRef element) const;
    // Registers a level's scroll container; the last one registered for a level counts.
    void add_scroll(ElementRef container, Signal<float> offset, uint32_t level) const;
    // Asks for the first enabled item of a level to take focus, now or once the items are there.
    void focus_first(uint32_t level) const;
    // Carries out the keyboard focus request if it holds one; answers whether a walk succeeded.
    bool apply_keyed() const;
    // Completes a walk that waited for a list row, once the row is built.
    void reveal_pending() const;
    // Scrolls a focused item into the visible part of its level's container (a task).
    void reveal(ElementRef element, LevelScroll scroll) const;
    // Measures a level's plain items and its container, then pages (a task).
    void page_in_view(Walk walk, uint32_t level, LevelScroll scroll, std::optional<size_t> current, bool up) const;

    // --- the walker ---
    Walk walk(uint32_t level) const;
    bool walk_from(uint32_t level, WalkMode mode, size_t start, bool backward, size_t limit) const;
    void step(uint64_t key, ItemStep step) const;
    void step_in(uint32_t level, bool from_key, uint64_t key, ItemStep step) const;
    void page(uint32_t level, const Walk& walk, std::optional<size_t> current, bool up) const;
    // The pointer moved onto an enabled item.
    void point(uint64_t key, ElementRef element) const;
    // Ties `active` to the item's focus and binds the walking keys while it has focus and the menu
    // is open.
    void bind_keys(uint64_t id, Signal<bool> focused, Memo<bool> open) const;
    // The walking keys of the open root panel while no item has focus.
    void bind_entry_keys(Signal<bool> mounted, std::function<bool()> open) const;

    // --- the shared cells ---
    Stored<std::optional<Keyed>> keyed() const;
    Signal<std::optional<uint64_t>> active() const;
    std::optional<uint64_t> pointed() const;
    void set_pointed(std::optional<uint64_t> id) const;
    std::optional<LevelScroll> scroll_of(uint32_t level) const;
    bool has_pending() const;
    // The registered entries in their current order (ids and levels), for those who must look.
    std::vector<Entry> entries() const;
    // Marks the document order as changed, so the watch answers again.
    void mark_order() const;

    bool operator==(const Items& o) const { return m_inner == o.m_inner; }

private:
    explicit Items(std::shared_ptr<Inner> inner) : m_inner(std::move(inner)) {}
    std::shared_ptr<Inner> m_inner;
};

// The context of one level of a menu. Copies share everything.
struct MenuContext {
    Prop<std::optional<SharedString>> popup_class;
    Prop<Style> popup_style;
    Prop<std::optional<SharedString>> popup_starting_class;
    Prop<Style> popup_starting_style;
    Prop<std::optional<SharedString>> popup_ending_class;
    Prop<Style> popup_ending_style;
    std::shared_ptr<const std::function<void(OpenChangeReason)>> close;
    Items items;
    Signal<std::vector<uint32_t>> open_path;
    Signal<std::optional<uint32_t>> highlight;
    Memo<bool> open;
    Stored<uint32_t> levels;
    ElementRef panel;
    std::shared_ptr<const std::function<void()>> back;
    Why why;
    uint32_t level = 0;
    bool sheet = false;

    // The level on show in a sheet: the last entry of the open path, or 0. Tracked.
    uint32_t level_on_show() const;
};

// The scroll element of a level around `children`, registered as the level's container.
ElNode items_scroll(const Items& items, uint32_t level, Prop<Children> children);

}  // namespace kiv_base::menu
