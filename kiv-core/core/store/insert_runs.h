#pragma once
// Ops applied in order, with a long run of inserts under one parent placed at once: a reorder of a
// long keyed list that a script sends as thousands of moves then costs one pass over the parent's
// children instead of a search and a shift for each move.

#include "kiv-core/ops/op.h"

#include <cstddef>
#include <vector>

namespace kiv_core::core {

class Core;

// The inserts under one parent that follow each other from `from` on (none when that op is no
// insert), and whether they were placed at once, each with the effects and the mount items
// `Core::apply` gives it. A run that was not placed (too short, an op a component would intercept,
// a parent or child a run cannot place) is for the caller to apply op by op, without asking again
// for the rest of it.
struct InsertRun {
    size_t length = 0;
    bool placed = false;
};
InsertRun place_insert_run(Core& core, const std::vector<ops::Op>& ops, size_t from);

}  // namespace kiv_core::core
