#pragma once
// Helpers the component operations of the core share; internal to this directory.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core::components {

// The log target of the component machinery's own failures.
inline constexpr std::string_view TARGET = "kiv_core::core::components";

// Applies an op the engine made itself; a refusal is logged and the engine goes on.
void emit(Core& core, ops::Op op);

// The node ids a record places under its parent, appended in order.
void placed_ids(const Core& core, const Expanded& record, const Instance& instance, std::vector<uint32_t>& out);
// The first node placed by the records from `from` on, to stand before; none appends.
std::optional<uint32_t> anchor_after(const Core& core, const std::vector<Expanded>& records, size_t from,
                                     const Instance& instance);
// Brings the parent's children into the desired order with the fewest inserts, from the end.
void repair_order(Core& core, uint32_t parent, const std::vector<uint32_t>& desired);

}  // namespace kiv_core::core::components

namespace kiv_core::core::components {

// The inline style op of an element's attributes: its patch's declarations, then its live ones.
ops::op::SetStyle inline_style(uint32_t id, const element::builder::Attrs& attrs);
// Whether an app class string is absent or only white space.
bool blank_class(const std::optional<SharedString>& text);
// Whether the current mount batch still holds the node's create item.
bool create_queued(const Core& core, uint32_t id);
// Whether the node is connected to the root through its parent links.
bool connected(const Core& core, uint32_t id);
// Routes a failure of a reactive computation to the nearest error boundary, else to the instance
// that owns it, else the log.
void route_failure(Core& core, const element::reactive::Owner& owner, const std::string& message);
// Applies one patch that a binding queued.
void apply_patch(Core& core, views::Patch patch);
// Records where the view placed its children (children placement state and its signal).
void children_placed(Instance& instance);

}  // namespace kiv_core::core::components
