#pragma once
// Fetching ahead what a long loop over rows touches next, so that a loop bound by memory waits on
// several rows at once rather than on each in turn.

extern "C" {
#include "quickjs.h"
}

#include <cstddef>
#include <cstdint>

namespace kiv_js::dom {

// Every line that `bytes` from `at` fall on, for writing: a record that does not start a line ends
// on one line more than its size counts.
inline void prefetch_lines(const void* at, size_t bytes) {
    if (bytes == 0) return;
    const auto start = reinterpret_cast<uintptr_t>(at);
    const auto* first = reinterpret_cast<const char*>(start & ~uintptr_t{63});
    const size_t span = size_t(start + bytes - 1 - reinterpret_cast<uintptr_t>(first));
    for (size_t line = 0; line <= span; line += 64) __builtin_prefetch(first + line, 1, 3);
    // Held as used: GCC drops the prefetches of an address nothing else reads.
    asm volatile("" : : "r"(first));
}

// A script object's record (its header and the words after it, two lines at most); nothing for a
// value that is not an object.
inline void prefetch_object(JSValueConst value) {
    if (JS_IsObject(value)) prefetch_lines(JS_VALUE_GET_PTR(value), 72);
}

}  // namespace kiv_js::dom
