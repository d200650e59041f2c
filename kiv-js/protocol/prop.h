#pragma once
// Script props as node operations: "$" props of a hosted native component, the style prop, the
// typed props of the core's vocabulary and event subscriptions. One call gives at most one
// operation; bad values and unknown names are warnings, script failures leave the exception pending.

#include "kiv-core/ops/op.h"
#include "kiv-js/protocol/read.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_js::protocol {

// `tag` is the node's tag, or 255 for a node without one.
Result<std::optional<kiv_core::ops::Op>> decode_prop(JSContext* ctx, uint32_t node, uint8_t tag, std::string_view name,
                                                     JSValueConst value, Warnings& warnings);

}  // namespace kiv_js::protocol
