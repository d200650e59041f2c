#pragma once
// A node's memory of earlier answers: one performed layout and a few size measurements. Sizing a
// tree asks the same node the same question many times (flex base sizes, hypothetical sizes, final
// layout); the cache turns the repeats into lookups, and a cleared cache is what marks a node dirty.
//
// Every laid-out node carries one, so it is kept small: inline it is one pointer, and the entries
// live in a block made on the first store and grown one entry at a time, so a node holds room only
// for the answers it was asked for. An entry keeps the question without the run mode and the axis,
// and the answer without out-of-flow boxes (only the performed layout keeps those).

#include "kiv-layout/tree/layout_tree.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_layout {

class Cache {
public:
    // A level of an auto-sized flex nest is asked seven different size questions (its own and
    // those its ancestors' measurements pass down), a text in a stretched column of a split nine;
    // with fewer slots than a pass asks, each answer is overwritten just before it is asked again
    // and every pass measures the whole subtree again (a dock's ten thousand tab titles shaped
    // anew on each close). A node pays only for the slots it fills.
    static constexpr int MEASURE_SLOTS = 16;

    Cache();
    Cache(const Cache& other);
    Cache(Cache&&) noexcept;
    Cache& operator=(const Cache& other);
    Cache& operator=(Cache&&) noexcept;
    ~Cache();

    // The stored output for an equal input. A performed layout also answers compute-size requests
    // with the same sizes; a measurement never answers a request to perform layout.
    std::optional<LayoutOutput> get(const LayoutInput& input) const;
    void store(const LayoutInput& input, const LayoutOutput& output);
    // Forgets every entry; the block stays for the answers of the next pass.
    void clear();
    // Forgets the performed layout (and its out-of-flow boxes), keeping the measurements.
    void drop_layout();
    bool empty() const;
    // What a flex container's size request kept of its items for the layout that follows (made
    // empty on first use with `make`, else none until then); cleared with the answers.
    FlexKept* kept(bool make);
    // Heap bytes the cache holds beyond its inline pointer.
    std::size_t heap_bytes() const;
    // Whether an answer stored for `stored` answers `asked`: the run mode, the axis and the room along
    // an axis whose size is known aside, the two ask the same.
    static bool same_question(const LayoutInput& stored, const LayoutInput& asked);

private:
    struct Block;
    std::unique_ptr<Block> m_block;
};

}  // namespace kiv_layout
