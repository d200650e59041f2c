#pragma once
// Virtual lists of the component world. The list element supplies a row count, optional row keys,
// a row renderer and an optional separator shown after every row but the last; the platform's list view decides which rows need a cell and in which
// recycled slot each goes, and the core serves those decisions here. One cell node exists per slot
// the list has ever used: made on the first bind of its slot and re-bound to other rows afterwards,
// so the number of cell nodes never depends on how long the list is.

#include "kiv-core/core/components/components.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/element/virtual_list/virtual_list.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::core::components {

// A rendered row: the signal of its index and the owner everything it made belongs to.
struct VirtualRow {
    element::reactive::Signal<size_t> position;
    element::reactive::Owner owner;
};
using VirtualRows = std::unordered_map<uint32_t, VirtualRow>;

// A range of rows, first and last included.
using RowRange = std::pair<uint32_t, uint32_t>;

struct VirtualListState {
    // The cell node of each slot (0: the slot has no cell yet), and for wrapped cells the inner
    // view that hosts the row.
    std::vector<uint32_t> cells;
    std::vector<uint32_t> inner_views;
    std::optional<time::Duration> minimum_view_time;
    // The delayed report of viewable rows; dropping it cancels it.
    std::optional<element::task::Task<element::task::Unit>> pending_report;
    // The owner the rows render under; shared with the cleanup that disposes the rows with it.
    std::shared_ptr<std::optional<element::reactive::Owner>> row_owner =
        std::make_shared<std::optional<element::reactive::Owner>>();
    element::builder::RowRendererFn renderer;
    std::shared_ptr<VirtualRows> rows = std::make_shared<VirtualRows>();
    element::builder::RowKeys keys;
    element::builder::RowExtraFn row_extra;
    element::builder::RowSeparatorFn separator;
    inner::RowFn cell_wrapper;
    std::optional<RowRange> reported_range;
    std::optional<RowRange> viewable_range;
    // The component instance that owns the list; its cells belong to it.
    uint32_t owner_node = 0;
    uint32_t count = 0;
    // The list carries a slot name: each cell wraps its row in an inner view.
    bool wraps_cells = false;
};

struct VirtualLists {
    std::unordered_map<uint32_t, VirtualListState> states;
    // Each list's reactive row count, under a root of its own.
    std::unordered_map<uint32_t, std::pair<element::reactive::Owner, element::reactive::Signal<size_t>>> counts;
    // The wrapper a component registered for the rows of a list placed in its slot: the row
    // function, the instance whose view registered it, and the children-each function it came
    // from (a later render giving the same one changes nothing).
    struct RowWrapper {
        inner::RowFn wrapper;
        uint32_t host = 0;
        element::builder::EachChildFn source;
    };
    std::unordered_map<uint32_t, RowWrapper> row_wrappers;
    // The slot name a node carries.
    std::unordered_map<uint32_t, SharedString> component_slots;
    // Reused for the list settings each update applies.
    std::vector<ops::Prop> scratch_props;
};

// Shifts every rendered row past a splice of the list and disposes the rows the splice removed or
// that now lie beyond `count`.
void move_rows(VirtualRows& rows, std::optional<element::virtual_list::Splice> splice, size_t count);
// Disposes every rendered row and leaves the map empty.
void dispose_rows(VirtualRows& rows);

// A slot element standing for a list placed in the component's slot may wrap every row of that
// list: its children-each child is taken out of it and registered as the list's row wrapper, and
// the rows shown now render through it.
void wrap_slot_rows(Core& core, uint32_t list, ElNode& slot, uint32_t host);

// What a list cell renders: the row its instance names, through its list's renderer, under a new
// root owner (stored on the instance); the empty element when the list or the row is gone.
std::pair<ElNode, std::optional<std::string>> build_virtual_cell(Core& core, uint32_t id, Instance& instance);

}  // namespace kiv_core::core::components
