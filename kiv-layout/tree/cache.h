#pragma once
// A node's memory of earlier answers: one performed layout and a few size measurements. Sizing a
// tree asks the same node the same question many times (flex base sizes, hypothetical sizes, final
// layout); the cache turns the repeats into lookups, and a cleared cache is what marks a node dirty.
//
// Every laid-out node carries one, so it is kept compact: a measurement keeps only the sizes it
// answered (a compute-size run places no out-of-flow boxes) and the slots in use are one bit each.

#include "kiv-layout/tree/layout_tree.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kiv_layout {

class Cache {
public:
    static constexpr int MEASURE_SLOTS = 6;

    // The stored output for an equal input. A performed layout also answers compute-size requests
    // with the same sizes; a measurement never answers a request to perform layout.
    std::optional<LayoutOutput> get(const LayoutInput& input) const;
    void store(const LayoutInput& input, const LayoutOutput& output);
    void clear();
    bool empty() const { return m_filled == 0; }

private:
    // What a measurement answered: its output without out-of-flow candidates.
    struct Sizes {
        Size<float> size;
        Size<float> content_size;
        Point<std::optional<float>> first_baselines;
        CollapsibleMarginSet top_margin;
        CollapsibleMarginSet bottom_margin;
        bool margins_can_collapse_through = false;
    };
    static constexpr uint8_t LAYOUT_BIT = 1u << MEASURE_SLOTS;

    LayoutInput m_layout_input;
    LayoutOutput m_layout;
    std::array<LayoutInput, MEASURE_SLOTS> m_inputs;
    std::array<Sizes, MEASURE_SLOTS> m_measures;
    // Bit i: measurement slot i holds an entry; LAYOUT_BIT: the performed layout does.
    uint8_t m_filled = 0;
    uint8_t m_next = 0;
};

}  // namespace kiv_layout
