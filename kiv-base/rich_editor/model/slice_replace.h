#pragma once
// Slicing and replacing between two positions already resolved in one document: what `Node::slice`
// and `Node::replace` do once they have resolved their ends, for a caller that holds them (a
// transform that resolved them to choose its step, an undo inverting the step it applies) instead
// of resolving them again.

#include "kiv-base/rich_editor/model/slice.h"

namespace kiv_base::rich_editor::model {

// The document of `from` with [from, to) replaced by the slice; `to` must be resolved in the same
// document. The same result and the same errors as `Node::replace` of their positions.
Result<Node, ReplaceError> replace_between(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice);

// The slice between the two positions (`from` at most `to`), as `Node::slice` of their positions
// gives it without its parents.
Slice slice_between(const ResolvedPos& from, const ResolvedPos& to);

}  // namespace kiv_base::rich_editor::model
