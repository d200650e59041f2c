#pragma once
// The scroll bars' part of the core: the hosts that carry a built-in bar, the makers that build
// them, the bars of inputs, and whether the application supplied a builder at all. The commit keeps
// it among what it keeps between rounds (`Settling::bars`); scrollbars.cpp works on it.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kiv_core::core {

using Key = uint32_t;

// The makers of built-in scroll bars (scrollbars.h).
struct BarMakers;

struct BarState {
    BarState();
    BarState(BarState&&) noexcept;
    BarState& operator=(BarState&&) noexcept;
    ~BarState();

    // Hosts that carry a bar, in the order their bars were made.
    std::vector<Key> hosts;
    std::unique_ptr<BarMakers> makers;
    // Bars of inputs: the bar node's id → the input's id.
    std::unordered_map<uint32_t, uint32_t> inputs;
    // A bar of a scroll view or list came or went since the flag was last read.
    bool scroll_views_changed = false;
    // The application supplied a bar builder: scroll views, lists and inputs are checked for bars.
    bool has_builder = false;
};

}  // namespace kiv_core::core
