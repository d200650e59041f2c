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

// A "$" prop (named without the "$") whose JSON the component's own decoder already made of the
// script's value, under the limits that decoder keeps: it goes over as that JSON, with what any "$"
// prop carries beside it, and is not converted again under the generic JSON limits.
kiv_core::ops::Op decoded_component_prop(JSContext* ctx, uint32_t node, std::string_view name, JSValueConst value,
                                         kiv_core::element::Json made);

// `tag` is the node's tag, or 255 for a node without one.
Result<std::optional<kiv_core::ops::Op>> decode_prop(JSContext* ctx, uint32_t node, uint8_t tag, std::string_view name,
                                                     JSValueConst value, Warnings& warnings);

}  // namespace kiv_js::protocol
