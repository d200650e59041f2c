#pragma once
// Ops applied in order, with a long run of inserts or removes under one parent placed at once: a
// reorder of a long keyed list that a script sends as thousands of moves, or its emptying, then
// costs one pass over the parent's children instead of a search and a shift for each op.

#include "kiv-core/ops/op.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace kiv_core::core {

class Core;
struct ApplyError;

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

// The same for the removes under one parent that follow each other from `from` on: a long list
// emptied or cut short sends one for each row. A run may be placed in part, up to an op `Core::apply`
// would refuse or that does more than unlink its child; `length` is then that part's, and the op
// after it is where the caller asks again.
InsertRun place_remove_run(Core& core, const std::vector<ops::Op>& ops, size_t from);

// Applies the ops in order, each run of inserts or removes that can be placed at
// once placed so, and every other op through `Core::apply`. `refused` hears of each op the core
// refuses, with the op's place; it answers whether to go on. How the engine's driver applies a
// script's ops.
void apply_runs(Core& core, std::vector<ops::Op>& ops,
                const std::function<bool(size_t at, const ApplyError& error)>& refused);

}  // namespace kiv_core::core
