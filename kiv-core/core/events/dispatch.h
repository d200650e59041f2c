#pragma once
// Helpers of the event dispatch that its table of platform answers and the touch path share.

#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::core {
class Core;
struct EventsView;
}

namespace kiv_core::core::dispatch {

// The value of the first pair with that key whose value is of the asked kind; a pair with the key
// and a value of another kind does not count.
std::optional<double> number(const ops::EventPayload& payload, std::string_view key);
std::optional<bool> boolean(const ops::EventPayload& payload, std::string_view key);
const std::string* text(const ops::EventPayload& payload, std::string_view key);
std::optional<ops::PageBounds> bounds(const ops::EventPayload& payload, std::string_view key);

// A number as an unsigned 32-bit id: fraction dropped, negatives 0, past the range all bits set.
uint32_t to_u32(double value);
// Rounded to the nearest integer, halves away from zero.
int32_t round_half_away(double value);
std::string failure_text(const std::exception_ptr& failure);

// The platform answers and special kinds: consumed (true), handed on to the listeners after an
// effect (false), or none when the listeners decide.
std::optional<bool> platform_event(const EventsView& core, uint32_t node, ops::EventKind kind, const ops::EventPayload& payload);
// Listener delivery: the listeners of the node's owner and of the instance that placed it.
bool deliver(Core& core, uint32_t node, ops::EventKind kind, const ops::EventPayload& payload);
// The instance whose view created the component element hosted at the node.
std::optional<uint32_t> placer_of(const Core& core, uint32_t node);
// The component host that adopted the node as a slot's target.
std::optional<uint32_t> adopted_host(Core& core, uint32_t node);

}  // namespace kiv_core::core::dispatch
