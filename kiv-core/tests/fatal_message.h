#pragma once
// Test helper: the message of the fatal error a call stops with.

#include "kiv-core/fatal.h"

#include <string>

namespace kiv_core::testing {

// Runs `f` and gives the message of the `Fatal` it throws, or "(no fatal error)" when it returns.
template <typename F>
std::string fatal_message(F&& f) {
    try {
        f();
    } catch (const Fatal& e) {
        return e.what();
    }
    return "(no fatal error)";
}

}  // namespace kiv_core::testing
