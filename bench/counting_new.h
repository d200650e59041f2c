// A count of the allocations made through `operator new`, for benchmarks that report how many
// allocations a step makes. The replacement operators live in their own file, so the compiler never
// sees an allocation made by one and released by the other inside a benchmark's code.

#pragma once

#include <cstddef>

namespace kiv_bench {
size_t allocations();
}  // namespace kiv_bench
