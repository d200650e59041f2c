#pragma once
// Where animation reaches into a recorded drawing: which operations read slot values, so that the
// static part before them can be drawn once and kept.

#include "kiv-core/canvas/drawing.h"

#include <cstddef>
#include <vector>

namespace kiv_core::canvas {

// Whether a path operation reads a slot.
bool reads_slot(const PathOp& op);
// Whether an operation reads a slot: a slot-valued number (in its own path's operations too) or an
// animated colour paint.
bool reads_slot(const CanvasOp& op);

// The index of the first operation that reads a slot; the number of operations when none does.
size_t first_animated(const std::vector<CanvasOp>& ops);

// Whether replaying [k, n) after a picture of [0, k) still needs the path operations before k: a
// clip on the current path before min(k, n) needs them, and so does anything from k on that uses the
// current path before a `beginPath` starts a new one.
bool prefix_path_needed(const std::vector<CanvasOp>& ops, size_t n, size_t k);
// The same, the index of the first clip on the current path (the number of operations when none
// is) already known, so that a walk over the whole drawing made for other reasons need not be
// made again.
bool prefix_path_needed(const std::vector<CanvasOp>& ops, size_t n, size_t k, size_t first_path_clip);
// Whether the operation clips to the current path (a clip without a path of its own).
bool clips_current_path(const CanvasOp& op);

}  // namespace kiv_core::canvas
