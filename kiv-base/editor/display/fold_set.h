#pragma once
// The arithmetic of folded and foldable ranges of whole lines: normalising a list (sorted by first
// line, longer first, nested or disjoint, never crossing), nesting levels, the ranges inside one,
// the outermost ranges the display map lays out, and carrying lists through an edit.

#include <cstdint>
#include <vector>

#include "kiv-base/editor/display/display.h"
#include "kiv-base/editor/text/buffer.h"

namespace kiv_base::editor::fold_set {

// Lines start_line + 1 ..= end_line are hidden behind start_line.
struct FoldRange {
    uint64_t start_line = 0;
    uint64_t end_line = 0;
    bool operator==(const FoldRange&) const = default;
};

// End lines clamped to the last line, empty ranges dropped, sorted by start then longer first,
// one range per start (the longest), and every range that crosses an enclosing one dropped.
std::vector<FoldRange> normalize(std::vector<FoldRange> ranges, uint64_t line_count);
// The nesting level of each range of a normalised list, 1 for a range inside no other.
std::vector<uint32_t> levels(const std::vector<FoldRange>& ranges);
// The ranges of a sorted list that lie within `enclosing` (itself included when listed).
std::vector<FoldRange> within(const std::vector<FoldRange>& ranges, FoldRange enclosing);
// Whether one range starts strictly before the other and ends inside it (on or after its first
// line, before its last).
bool crosses(FoldRange a, FoldRange b);
// The ranges not inside an earlier one, as the display map takes them.
std::vector<display::Fold> outermost(const std::vector<FoldRange>& ranges);
// A folded set after an edit: ranges before the edited lines stay, ranges after them shift, and
// ranges touching them are dropped (unfolded).
std::vector<FoldRange> edited(const std::vector<FoldRange>& ranges, const LineChange& change);
// Foldable ranges after an edit: those touching the edited lines are cut to or stretched over the
// new lines instead of dropped. The result wants normalising.
std::vector<FoldRange> follow(const std::vector<FoldRange>& ranges, const LineChange& change);

}  // namespace kiv_base::editor::fold_set

namespace kiv_base::editor::fold {

// The foldable ranges of a text by its indentation, sorted by start, longer first: a block is the
// line that introduces it and the following lines indented deeper, up to the last non-blank one.
std::vector<fold_set::FoldRange> fold_ranges(const Buffer& buffer, uint32_t tab_size);

// Whether one of `fold_ranges` starts at `line`, read from the line and those after it up to the
// next non-blank one: a block starts where the next non-blank line is indented deeper. Empty when
// more than `reach` blank lines follow, for the caller to look in the whole list instead.
std::optional<bool> starts_fold(const Buffer& buffer, uint32_t tab_size, uint64_t line, uint64_t reach);

}  // namespace kiv_base::editor::fold

namespace kiv_base::editor {
using fold_set::FoldRange;
}  // namespace kiv_base::editor
