// A count of the allocations made through `operator new` and of the bytes they asked for, for
// benchmarks that report how many allocations (or copies of their data) a step makes. The replacement operators live in their own file, so the compiler never
// sees an allocation made by one and released by the other inside a benchmark's code.

#pragma once

#include <cstddef>

namespace kiv_bench {
size_t allocations();
size_t allocated_bytes();
}  // namespace kiv_bench
