#pragma once
// The records the script animation module sends to the engine's animation graph, decoded: one
// record is a script array of an operation code, the id it is about and the code's operands, read
// positionally under one item budget. Drivers, interpolation outputs and composites (sequences,
// parallel groups, loops, delays, motions, keyframes and single drivers) decode on the way.

#include "kiv-core/animation/motion.h"
#include "kiv-core/animation/ops.h"
#include "kiv-js/protocol/read.h"

#include <array>
#include <cstddef>
#include <optional>

namespace kiv_js::protocol {

// How deep composites may nest inside one record.
inline constexpr size_t composite_depth = 64;

Result<kiv_core::animation::ops::AnimationOp> decode_animation_op(JSContext* ctx, JSValueConst record);
Result<kiv_core::animation::ops::Driver> decode_driver(JSContext* ctx, JSValueConst config, uint32_t& budget);
Result<kiv_core::animation::ops::Output> decode_output(JSContext* ctx, JSValueConst value, uint32_t& budget);
Result<kiv_core::animation::ops::Composite> decode_composite(JSContext* ctx, JSValueConst value, size_t depth,
                                                             uint32_t& budget);
// The "children" of a sequence or parallel group, each one level deeper.
Result<std::vector<kiv_core::animation::ops::Composite>> composite_children(JSContext* ctx, JSValueConst object,
                                                                            size_t depth, uint32_t& budget);

// The module's utilities: they log what they cannot read and return what they have.
std::optional<kiv_core::animation::ops::Easing> easing(JSContext* ctx, JSValueConst value);
using MotionStart = std::array<std::optional<float>, kiv_core::animation::motion::CHANNEL_COUNT>;
MotionStart motion_start(JSContext* ctx, JSValueConst value);

}  // namespace kiv_js::protocol
