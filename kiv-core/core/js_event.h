#pragma once
// An event the engine hands to the script side: the node, the kind, and a payload of named values,
// a frame, or a list of node ids.

#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace kiv_core::core {

struct JsEvent {
    using Payload = std::variant<ops::PayloadFields, std::array<float, 4>, std::vector<uint32_t>>;
    uint32_t node = 0;
    ops::EventKind kind = ops::EventKind::Press;
    Payload payload;
};

}  // namespace kiv_core::core
