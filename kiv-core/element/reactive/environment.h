#pragma once
// The environment state the core feeds into a runtime.

namespace kiv_core::element::reactive {

struct Ambient {};

}  // namespace kiv_core::element::reactive
