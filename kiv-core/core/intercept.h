#pragma once
// Which ops the component side must see before the node store applies them, beyond the ones the
// node store always hands it (the root's key map and listening, native commands).

#include "kiv-core/ops/op.h"

namespace kiv_core::core {

class Core;

// Whether the op concerns a node the component side keeps: one that shows a component slot's shared
// attributes, hosts a component a script asked for, or carries a slot or render name into one.
bool component_side_op(const Core& core, const ops::Op& op);

// Points the property hooks of script-built component hosts (a component by name, a render name)
// at the component side.
void connect_component_hosts(Core& core);

}  // namespace kiv_core::core
