#pragma once
// Which ops the component side must see before the node store applies them, beyond the ones the
// node store always hands it (the root's key map and listening, native commands).

#include "kiv-core/ops/op.h"

namespace kiv_core::core {

class Core;

// Whether the op concerns a node that shows a component slot's shared attributes.
bool component_side_op(const Core& core, const ops::Op& op);

}  // namespace kiv_core::core
