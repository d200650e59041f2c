#pragma once
// Fitting a slice into a range of a document as one step that keeps the document valid, and the
// user-level replacement and deletion of ranges built on it (widening to covered ancestors, keeping
// defining node types, deleting emptied parents).

#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/transform/transform.h"

#include <vector>

namespace kiv_base::rich_editor::transform {

using model::ResolvedPos;

// The one step replacing [from, to) with the slice so the result stays valid; null when nothing
// changes or no valid step exists (positions out of range, or a slice open deeper than its content).
StepBox replace_step(const Node& doc, size_t from, size_t to, const Slice& slice = Slice::empty());
bool fits_trivially(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice);
// The marks whose type the node type allows, in order.
std::vector<Mark> allowed_marks(const NodeType& type, const std::vector<Mark>& marks);
// Whether a slice's open depths stay within its chains of first and last children.
bool slice_open_depths_fit(const Slice& slice);

StepOutcome replace_range(Transform& tr, size_t from, size_t to, const Slice& slice);
// The same with both ends already resolved in the transform's document.
StepOutcome replace_range(Transform& tr, const ResolvedPos& from, const ResolvedPos& to, const Slice& slice);
StepOutcome replace_range_with(Transform& tr, size_t from, size_t to, const Node& node);
StepOutcome delete_range(Transform& tr, size_t from, size_t to);
std::vector<int64_t> covered_depths(const ResolvedPos& from, const ResolvedPos& to);
Fragment close_fragment(const Fragment& fragment, size_t depth, size_t old_open, size_t new_open,
                        const Node* parent);
// What applying a plain (not structure) replace step of [from, to) with the slice gives, with its
// ends already resolved in the document it applies to: the same document or the same failure,
// without resolving them again.
StepResult<Node> apply_replace_between(const ResolvedPos& from, const ResolvedPos& to, const Slice& slice);
// Resolves a position of a transform's document, as an invalid-transform error when out of range.
StepResult<ResolvedPos> replace_resolve(const Node& doc, size_t pos);

}  // namespace kiv_base::rich_editor::transform
