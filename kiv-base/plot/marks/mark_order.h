#pragma once
// The order of a plot's marks among its children. Marks register with their plot when their views
// are built, and the engine need not build them in the order they stand in; the plot's registries
// keep their entries in the order of the marks that made them instead, for what depends on it (bar
// slots and piles, the cell marks' categories, the order of the series' hover dots, which hit
// target answers first). A mark seen for the first time takes its place by
// its node id (a tree built in one go numbers its nodes in tree order); the engine's order watch
// then reports where the marks really stand (a mark added later in the middle, children moved),
// and the plot moves the entries after them. Engine thread only.

#include "kiv-core/element/element_ref.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_base::plot {

class MarkOrder {
public:
    // Where a registration sorts: its mark's place, then its id; a registration of no known mark
    // after every mark's.
    using Key = std::pair<size_t, uint64_t>;

    // Registration `id` belongs to the mark on `node` (0: no mark known). A new mark asks the watch
    // to look at the order again.
    void enter(uint64_t id, uint32_t node);
    // Registration `id` is gone; its mark goes with its last registration.
    void leave(uint64_t id);
    Key key(uint64_t id) const;

    // The marks' elements in their present order, for the order watch (remembered for `reorder`).
    std::vector<kiv_core::element::element_ref::ElementRef> listed();
    // Takes the watch's answer: `positions[k]` is the index, in the last `listed`, of the mark
    // standing k-th in tree order. Marks that came meanwhile keep their places after those listed.
    // True when the order changed.
    bool reorder(const std::vector<size_t>& positions);

    // The entries (each with an `id`) in the order of their keys; true when that moved any.
    template <class T>
    bool sort(std::vector<T>& entries) const {
        const auto before = [this](const T& a, const T& b) { return key(a.id) < key(b.id); };
        if (std::is_sorted(entries.begin(), entries.end(), before)) return false;
        std::stable_sort(entries.begin(), entries.end(), before);
        return true;
    }
    // Where an entry of registration `id` goes among entries already in key order.
    template <class T>
    typename std::vector<T>::iterator place_of(std::vector<T>& entries, uint64_t id) const {
        const Key mine = key(id);
        return std::upper_bound(entries.begin(), entries.end(), mine,
                                [this](const Key& k, const T& e) { return k < key(e.id); });
    }

    // The order watch's flag: set, the engine compares the marks' order with the tree's.
    std::shared_ptr<bool> watch;

private:
    struct Mark {
        uint32_t node = 0;
        kiv_core::element::element_ref::ElementRef element;
        size_t uses = 0;
    };
    // Writes the ranks of the marks from `from` on (those before it stand where they stood).
    void ranked(size_t from);

    std::vector<Mark> m_marks;
    std::unordered_map<uint32_t, size_t> m_rank;
    std::unordered_map<uint64_t, uint32_t> m_node_of;
    std::vector<uint32_t> m_listed;
};

}  // namespace kiv_base::plot
