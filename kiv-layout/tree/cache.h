#pragma once
// A node's memory of earlier answers: one performed layout and a few size measurements. Sizing a
// tree asks the same node the same question many times (flex base sizes, hypothetical sizes, final
// layout); the cache turns the repeats into lookups, and a cleared cache is what marks a node dirty.

#include "kiv-layout/tree/layout_tree.h"

#include <array>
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
    bool empty() const;

private:
    struct Entry {
        LayoutInput input;
        LayoutOutput output;
    };
    std::optional<Entry> m_layout;
    std::array<std::optional<Entry>, MEASURE_SLOTS> m_measures;
    uint8_t m_next = 0;
};

}  // namespace kiv_layout
