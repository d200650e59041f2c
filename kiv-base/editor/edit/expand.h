#pragma once
// Growing and shrinking selections: the expansion ladder (word, quoted string, bracket pair, the
// line's text, whole lines, the whole text), the stack that walks a chain of expansions back, and
// the search scope a selection set gives.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/editor/types.h"

namespace kiv_base::editor::display {
class RowLayout;
}  // namespace kiv_base::editor::display

namespace kiv_base::editor::select {

// A column selection makes at most this many selections, one per row from the first; the rest
// are dropped with a warning.
inline constexpr size_t MAX_BLOCK_SELECTIONS = 100000;

using ByteRange = std::pair<uint64_t, uint64_t>;

// The sets from before each step of the running expansion chain and the set the last step gave.
class ExpandStack {
public:
    // Records one expansion from `current` to `expanded`; a current set other than the last result
    // starts a new chain.
    void push(const Selections& current, const Selections& expanded);
    // The set before the last expansion, while the selections are still what the last step left.
    std::optional<Selections> pop(const Selections& current);

    size_t depth() const { return m_stack.size(); }
    const std::optional<Selections>& last() const { return m_last; }

private:
    std::vector<Selections> m_stack;
    std::optional<Selections> m_last;
};

// The next larger unit around start..end (start <= end), or none.
std::optional<ByteRange> expand(const Buffer& b, const language::LanguageConfig& lang, uint64_t start, uint64_t end);
// Every selection expanded; none when no selection could grow.
std::optional<Selections> expand_all(const Buffer& b, const language::LanguageConfig& lang,
                                     const Selections& selections);
// The ranges a search limited to the selection looks in: the non-empty selections, or the lines of
// the carets when every selection is empty.
std::vector<ByteRange> scope_of(const Buffer& b, const Selections& selections);

// One selection per visual row first_row..last_row, from the offset under x0 to the one under x1
// (x from the text's left edge; negative x counts as 0).
std::vector<Selection> block(const display::RowLayout& layout, uint64_t first_row, uint64_t last_row, float x0,
                             float x1);
}  // namespace kiv_base::editor::select
