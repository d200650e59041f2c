#pragma once
// Which ops the component side must see before the node store applies them, beyond the ones the
// node store always hands it (the root's key map and listening, native commands).

#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/ops/op.h"

#include <cstddef>
#include <optional>

namespace kiv_core::core {

class Core;

// Whether the op concerns a node the component side keeps: one that shows a component slot's shared
// attributes, hosts a component a script asked for, or carries a slot or render name into one.
bool component_side_op(const Core& core, const ops::Op& op);

// Points the property hooks of script-built component hosts (a component by name, a render name)
// at the component side.
void connect_component_hosts(Core& core);

// The component's own inline style for the node it renders its root into, with the style a script
// gave that node (when it hosts the component) laid over it: neither side's style erases the other's.
void add_host_style(const Core& core, uint32_t node, ops::op::SetStyle& op);

// Whether a script listens to the kind on the node that hosts a component.
bool host_listens(const Core& core, uint32_t node, ops::EventKind kind);

// Where a row that a component wraps stands in a list a script builds: the cell index the script
// gave it and the list's row count signal. None for a node that is no row of such a list.
struct WrappedRowPosition {
    size_t index = 0;
    element::reactive::Signal<size_t> count;
};
std::optional<WrappedRowPosition> wrapped_row_position(Core& core, uint32_t row);

}  // namespace kiv_core::core
