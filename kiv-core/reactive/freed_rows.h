#pragma once
// What a freed row keeps for its next occupant. A freed row is reused as it is, its list blocks
// included, so that a row made again after a dispose allocates nothing; but a pool of reused rows
// would otherwise grow, one row after another, to the longest lists any row ever had (the
// observers of a signal that thousands of rows read once). A row being freed gives back each list
// block above a bound that covers what rows usually hold (the lists of most rows sit inside the
// row; a freed row keeps a block of up to eight edges).

#include "kiv-core/reactive/graph.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kiv_core::reactive {

// The most bytes each list of a freed row (sources, observers, owned rows, cleanups) keeps.
inline constexpr size_t FREED_LIST_BYTES = 64;

namespace freed_detail {
inline constexpr uint32_t EDGES = FREED_LIST_BYTES / sizeof(Edge);
inline constexpr uint32_t OWNED = FREED_LIST_BYTES / sizeof(OwnedRow);
template <typename H>
inline constexpr size_t CLEANUPS = std::max<size_t>(1, FREED_LIST_BYTES / sizeof(typename H::Cleanup));

template <typename H>
[[gnu::noinline, gnu::cold]] void give_back_lists(Node<H>& n) {
    if (n.sources.empty() && n.sources.capacity() > EDGES) n.sources = EdgeList<Edge>();
    if (n.observers.empty() && n.observers.capacity() > EDGES) n.observers = EdgeList<Edge>();
    if (n.owned.empty() && n.owned.capacity() > OWNED) n.owned = EdgeList<OwnedRow>();
    if (n.cleanups.empty() && n.cleanups.capacity() > CLEANUPS<H>)
        std::vector<typename H::Cleanup>().swap(n.cleanups);
}
}  // namespace freed_detail

// Gives back the list blocks of a row being freed that pass the bound (the lists are empty by then).
template <typename H>
inline void trim_freed(Node<H>& n) {
    using namespace freed_detail;
    // One pass of compares for the short lists nearly every row has.
    if (n.sources.capacity() <= EDGES && n.observers.capacity() <= EDGES && n.owned.capacity() <= OWNED &&
        n.cleanups.capacity() <= CLEANUPS<H>) [[likely]]
        return;
    give_back_lists(n);
}

// The same for a row whose owned and cleanup lists stayed as they were when it was made (a signal
// that owns nothing): only its edge lists are looked at.
template <typename H>
inline void trim_freed_edges(Node<H>& n) {
    using namespace freed_detail;
    if (n.sources.capacity() <= EDGES && n.observers.capacity() <= EDGES) [[likely]]
        return;
    give_back_lists(n);
}

// Bytes the lists of the free rows hold outside the rows, for diagnostics: walks the free rows.
template <typename H>
size_t freed_list_bytes(const Graph<H>& graph) {
    size_t bytes = 0;
    for (const Row r : graph.free) {
        const Node<H>& n = graph.nodes[r];
        bytes += n.sources.heap_bytes() + n.observers.heap_bytes() + n.owned.heap_bytes() +
                 n.cleanups.capacity() * sizeof(typename H::Cleanup);
    }
    return bytes;
}

// The most `freed_list_bytes` can be with `rows` free rows.
inline constexpr size_t freed_list_bound(size_t rows) { return rows * 4 * FREED_LIST_BYTES; }

}  // namespace kiv_core::reactive
