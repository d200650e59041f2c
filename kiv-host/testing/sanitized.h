#pragma once
// What a sanitized build changes in what the tests may expect of time and resident memory.
// AddressSanitizer checks every access and allocation, so work over hundreds of thousands of rows runs
// several times slower than in the Debug build; and it holds freed memory back from reuse (its
// quarantine) and shadows what is allocated, which a process's resident memory shows. The waits of
// the tests (the stages' deadline, a test's own "settle until") and their budgets of resident memory
// scale here, and only here. The product's own bounds do not scale: they are what a user meets.

#include <chrono>
#include <cstdint>

namespace kiv_host::testing {

// GCC names AddressSanitizer with a macro of its own, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KIV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_TEST_SANITIZED 1
#endif
#endif
#ifndef KIV_TEST_SANITIZED
#define KIV_TEST_SANITIZED 0
#endif

inline constexpr bool SANITIZED = KIV_TEST_SANITIZED;

// How many times longer a test's wait lasts in a sanitized build.
inline constexpr int SANITIZED_WAIT_FACTOR = 8;

// A test's wait as this build gives it: as written, or longer under the sanitizers.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> test_wait(std::chrono::duration<Rep, Period> wait) {
    return SANITIZED ? wait * SANITIZED_WAIT_FACTOR : wait;
}

// What a process may hold resident in this build to keep within a budget of `bytes`: in a sanitized
// build an eighth more for the shadow, and the quarantine's 256 MiB (the sanitizer's default) of
// freed memory on top.
constexpr uint64_t resident_budget(uint64_t bytes) {
    return SANITIZED ? bytes + bytes / 8 + (uint64_t(256) << 20) : bytes;
}

}  // namespace kiv_host::testing
