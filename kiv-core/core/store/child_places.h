// Where a child stands among its siblings, in the engine's children lists and in the layout
// tree's, found without a pass over every sibling when the child stands near an end of the list
// or near where the last search of the same list found one.
#pragma once

#include "kiv-core/core/store/gap_list.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core {

// The place of `key` in `keys`, or none. A script adds and moves children one operation at a time:
// at the end of a long list, before its trailing sibling, before its first child, or again and
// again around one sibling in its middle. Each of those lands at an end or next to the place the
// previous operation on the same list found, so the search walks in from both ends and out from
// that place at once, and finds it in a few steps however long the list is.
std::optional<size_t> place_among(const GapList<uint32_t>& keys, uint32_t key);

}  // namespace kiv_core::core
