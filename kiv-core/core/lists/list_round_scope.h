#pragma once
// What the per-commit list update and the commit round's list phases reach of the core: what the
// lists' own passes reach (list_scope.h), the commit's commands and script events, the nodes with
// sticky insets, the root and its viewport, making and placing views (round/mounting.h), and the
// calls into other concerns (list_services.h). `list_round_scope` makes one over the core, so that
// these passes take it instead of the whole core.

#include "kiv-core/core/events/js_event.h"
#include "kiv-core/core/lists/list_scope.h"
#include "kiv-core/core/lists/list_services.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kiv_core::ops {
struct Command;
}

namespace kiv_core::core {

class Core;
class Mounting;

struct ListRoundScope : ListScope {
    // The commit's queued commands (a list turns its scroll commands into offsets) and events.
    std::vector<std::pair<uint32_t, ops::Command>>& commands;
    std::vector<JsEvent>& events;
    // Nodes with sticky insets, and the store's flag that they or the tree around them changed.
    const std::vector<Key>& sticky_nodes;
    bool& sticky_changed;
    // Whether the tree changed since the last round.
    const bool& tree_changed;
    Key root = 0;
    // The root viewport's size.
    std::pair<float, float> viewport{0, 0};
    Mounting& mounting;
    ListServices services;
};

// The scope over the core's parts, made afresh for each pass (core.cpp).
ListRoundScope list_round_scope(Core& core);

}  // namespace kiv_core::core
