#pragma once
// Ops applied in order, with a long run of inserts under one parent placed at once: a reorder of a
// long keyed list that a script sends as thousands of moves then costs one pass over the parent's
// children instead of a search and a shift for each move.

#include "kiv-core/ops/op.h"

#include <cstddef>
#include <vector>

namespace kiv_core::core {

class Core;

// How many of the ops from `from` on were placed as one run of inserts, each with the effects and
// the mount items `Core::apply` gives it; 0 when they are applied one by one (too short a run, an
// op a component would intercept, or a parent or child that a run cannot place).
size_t place_insert_run(Core& core, const std::vector<ops::Op>& ops, size_t from);

}  // namespace kiv_core::core
