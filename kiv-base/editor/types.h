#pragma once
// The code editor's selections: one selection (an anchor that stays, a head that moves, and the x
// that vertical moves aim for) and the normalised set of them with its primary selection. Every
// command, gesture and edit that makes selections puts them through `Selections::normalize`, so the
// rest of the editor sees them sorted and never overlapping.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::editor::types {

struct Selection {
    std::optional<double> goal;
    uint64_t anchor = 0;
    uint64_t head = 0;

    static Selection caret(uint64_t at) { return {std::nullopt, at, at}; }
    static Selection span(uint64_t anchor, uint64_t head) { return {std::nullopt, anchor, head}; }

    bool empty() const { return anchor == head; }
    bool backward() const { return head < anchor; }
    uint64_t start() const { return std::min(anchor, head); }
    uint64_t end() const { return std::max(anchor, head); }
    // The ordered range, smaller end first.
    std::pair<uint64_t, uint64_t> range() const { return {start(), end()}; }
    // Anchor and head alone, as the undo history compares selections.
    bool same_ends(const Selection& o) const { return anchor == o.anchor && head == o.head; }

    bool operator==(const Selection& o) const { return anchor == o.anchor && head == o.head && goal == o.goal; }
};

struct Selections {
    std::vector<Selection> list;
    uint64_t primary = 0;

    static Selections one(Selection s) { return {{s}, 0}; }

    // Sorts the selections by their ranges, merges those that overlap (and carets that coincide)
    // and follows the primary selection to where it ended up. An empty set becomes a caret at 0.
    void normalize();

    const Selection& main() const { return list[size_t(primary)]; }
    bool operator==(const Selections&) const = default;
};

}  // namespace kiv_base::editor::types

namespace kiv_base::editor {
using types::Selection;
using types::Selections;
}  // namespace kiv_base::editor
