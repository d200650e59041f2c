#pragma once
// The operations through which a front end outside the component model (the script DOM runtime and
// its native-op protocol) changes the node tree; the engine applies them in order and reports the
// first invalid one. Node ids are chosen by the sender; the root node is 1.
// Scripts use even ids; the engine makes the nodes of component views itself under odd ids (3, 5, 7, …).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/tag.h"

namespace kiv_core::style {
class StylePatch;
struct Style;
}  // namespace kiv_core::style
namespace kiv_core::canvas {
class Drawing;
}
namespace kiv_core::animation {
class AnimationOp;
}
namespace kiv_core::ops {
class Prop;
class NativeCall;
class EvaluateReply;
}  // namespace kiv_core::ops

namespace kiv_core::ops {

using NodeId = uint32_t;
inline constexpr NodeId ROOT_NODE = 1;

namespace op {
// The node and the time limit side by side: an op stays 64 bytes.
struct Evaluate { NodeId node = 0; uint32_t timeout_ms = 0; std::string script; std::shared_ptr<EvaluateReply> reply; };
struct Draw { NodeId node = 0; std::shared_ptr<const canvas::Drawing> drawing; };
struct Create { NodeId node = 0; Tag tag = Tag::View; };
// The text travels shared: the node keeps the description's text without a copy.
struct CreateText { NodeId node = 0; element::SharedString text; };
struct SetText { NodeId node = 0; element::SharedString text; };
struct SetStyle {
    NodeId node = 0;
    std::shared_ptr<const style::StylePatch> patch;
    std::shared_ptr<const style::Style> style;
};
struct SetProp { NodeId node = 0; std::shared_ptr<const Prop> prop; };
struct Listen { NodeId node = 0; EventKind kind = EventKind::Press; bool on = false; };
struct Insert { NodeId parent = 0; NodeId child = 0; std::optional<NodeId> anchor; };
// Marks a list cell for a paced bind; acts once per node.
struct Pace { NodeId node = 0; };
struct Remove { NodeId parent = 0; NodeId child = 0; };
struct Release { NodeId node = 0; };
struct Animation { std::shared_ptr<const animation::AnimationOp> op; };
struct Command { ops::Command command; NodeId node = 0; };
struct NativeCall { std::shared_ptr<ops::NativeCall> request; };
}  // namespace op

// The fifteen operations, in their fixed order. A script queues tens of thousands at once, so no
// alternative may grow past 56 bytes (an op is 64; the static check below holds it there).
using Op = std::variant<op::Evaluate, op::Draw, op::Create, op::CreateText, op::SetText, op::SetStyle,
                        op::SetProp, op::Listen, op::Insert, op::Pace, op::Remove, op::Release,
                        op::Animation, op::Command, op::NativeCall>;

static_assert(sizeof(Op) <= 64, "an op grew past 64 bytes: box the large alternative's payload");

// The placeholder size, in points, of a paced list cell until it is bound.
inline constexpr float PACED_PLACEHOLDER = 44.0f;

}  // namespace kiv_core::ops
