#pragma once
// The hardening prelude: run once in every hardened runtime, it closes the ways to run code from
// strings (the function constructors, the global eval) and freezes the built-in prototypes, with
// setter shims so that assigning a member such as `toString` on an ordinary object still works.

#include <string_view>

namespace kiv_js::sandbox {

std::string_view hardening_prelude();

}  // namespace kiv_js::sandbox
