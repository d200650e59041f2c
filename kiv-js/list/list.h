#pragma once
// The script side of a virtual list: a "list" node whose items the engine's list lays out, and the
// cells the script fills only for the rows the engine binds. A change of the items array becomes one
// splice (common prefix and suffix kept) and a new count; a bound slot keeps its cell and is pointed
// at another item by one signal write; header, footer, empty and separator slots; viewability
// reports, optionally held back by a minimum view time.

#include "kiv-core/reactive/graph.h"
#include "kiv-js/dom/dom.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_js::list {

using web::js::Result;
using web::js::V;

// One bound slot: its cell node, the signal holding the item index it shows, and the root that owns
// what was rendered into it.
struct Cell {
    V node;
    V index;
    kiv_core::reactive::Row root = kiv_core::reactive::NO_ROW;
};

// One rendered list, owned by `Lists`.
struct ListData {
    V report_timer;
    std::vector<std::array<uint32_t, 3>> splices;
    std::vector<std::optional<Cell>> cells;
    std::vector<kiv_core::reactive::Row> extra_roots;
    bool empty_shown = false;
    kiv_core::reactive::Row empty_root = kiv_core::reactive::NO_ROW;
    V empty_cell;
    V props;
    V node;
    V items;
    int64_t reported_first = -1;
    int64_t reported_last = -1;
    int64_t current_first = -1;
    int64_t current_last = -1;
    dom::Owner owner;
};

// The lists of one VM by list id (the list node's id).
class Lists {
public:
    ListData* find(uint32_t id) const {
        auto found = m_lists.find(id);
        return found == m_lists.end() ? nullptr : found->second.get();
    }
    ListData& add(uint32_t id) { return *(m_lists[id] = std::make_unique<ListData>()); }
    std::unique_ptr<ListData> take(uint32_t id);
    // At VM stop: lets every list's script values go; rows are the graph's to release.
    void free_all();

private:
    std::unordered_map<uint32_t, std::unique_ptr<ListData>> m_lists;
};

// The lists of a context; made on first use, none once the state is released.
Lists* lists_of(JSContext* ctx);

// Renders a list for `props`: its node.
Result<V> render(JSContext* ctx, JSValueConst props);

// What binding rows answered: done, done with a failed cell, or no such list.
enum class Bound : uint8_t { Done = 0, CellFailed = 1, NoList = 2 };
struct BindOutcome {
    Bound bound = Bound::Done;
    // The first failure of a cell, for the host to report.
    V error;
};
// The engine bound rows of a list: (slot, item index) pairs.
BindOutcome bind(JSContext* ctx, uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);

// "list" of "kiv:rt", "List" of "kiv/list".
JSValue js_list(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::list
