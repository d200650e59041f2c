#pragma once
// Layout listeners that join a node while its component renders again.

#include "kiv-core/core/events/events_view.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv_core::core {

class Core;

// An instance's listener table: (node, kind, listener).
using ListenerTable = std::vector<std::tuple<uint32_t, ops::EventKind, element::builder::Listener<ops::EventPayload>>>;

// After instance `owner` rendered again: `before` is its listener table from the last render,
// `after` the one this render made. On every node that listened for its layout before, the layout
// listeners beyond the ones it had are told the node's current frame after the commit.
void seed_rerendered_layout_listeners(const EventsView& core, uint32_t owner, const ListenerTable& before,
                                      const ListenerTable& after);
// The core's members of the same names: the layout listeners among `fresh` that `old` did not hold
// queued with the node's current frame, and the queued seeds run.
void initialize_layout_listeners(
    const EventsView& core, uint32_t owner, uint32_t node,
    const std::vector<std::pair<ops::EventKind, element::builder::Listener<ops::EventPayload>>>& fresh,
    const ListenerTable& old);
bool run_layout_seeds(const EventsView& core);

}  // namespace kiv_core::core
