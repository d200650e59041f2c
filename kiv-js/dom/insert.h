#pragma once
// Children of any kind under a parent: strings and numbers become text nodes, nodes are placed,
// arrays and functions are resolved into their items, anything else is left out with a warning.

#include "kiv-js/dom/dom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv_js::dom {

inline constexpr size_t CHILD_DEPTH = 64;

// The items a child value resolves to; arrays read against `budget`, nesting beyond 64 throws.
Result<void> resolve_within(JSContext* ctx, JSValueConst value, size_t depth, uint32_t& budget, std::vector<Item>& out);
// Inserts any child value before `marker` (undefined: at the end).
Result<void> insert_value(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst marker);

}  // namespace kiv_js::dom
