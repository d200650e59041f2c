#pragma once
// An event the engine hands to the script side: the node, the kind, and a payload of named values,
// a frame, a list of node ids, or a whole payload.

#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace kiv_core::core {

struct JsEvent {
    // A whole event payload serves events whose values are no plain named list (the lines of a text).
    using Payload = std::variant<ops::PayloadFields, std::array<float, 4>, std::vector<uint32_t>, ops::EventPayload>;
    uint32_t node = 0;
    ops::EventKind kind = ops::EventKind::Press;
    Payload payload;
};

}  // namespace kiv_core::core
