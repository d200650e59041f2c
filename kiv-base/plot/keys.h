#pragma once
// One keyboard step through a plot's data rows, and the plot's own rule for the row it leads to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kiv_base::plot::keys {

enum class Step : uint8_t { Prev = 0, Next = 1, First = 2, Last = 3, Up = 4, Down = 5 };

// The row `step` leads to from `current` among `count` rows, visiting only rows `usable` accepts;
// searches never wrap around, and no usable row gives none.
std::optional<size_t> step(size_t count, const std::function<bool(size_t)>& usable,
                           std::optional<size_t> current, Step step);

}  // namespace kiv_base::plot::keys
