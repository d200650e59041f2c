#pragma once
// Reading order and text units for selections across several runs of text: the order runs are
// read in, the words and lines double and triple clicks pick, and UTF-16 boundaries.

#include "kiv-core/selection/texts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::selection {

// A position in a selection: a run and a UTF-16 offset in its text, ordered by run, then offset.
struct Position {
    size_t run = 0;
    uint32_t offset = 0;
    auto operator<=>(const Position&) const = default;
};

// The granularity a selection grows by.
enum class Unit : uint8_t { Character = 0, Word = 1, Line = 2 };

// The class of a character for word selection.
enum class CharKind : uint8_t { Word = 0, Space = 1, Other = 2 };
CharKind char_kind(char32_t c);
bool is_combining_mark(char32_t c);

// The largest character boundary at or before `offset`; past the end, the text's length.
uint32_t snap(std::string_view text, uint32_t offset);
uint32_t utf16_len(std::string_view text);

// A group of runs (the half-open range `runs`) and the rectangle it covers.
struct Block {
    Frame frame;
    std::pair<size_t, size_t> runs;
};
// The run indexes in reading order when sorting the blocks by their tops changes it; none when the
// blocks overlap vertically or are in order already.
std::optional<std::vector<size_t>> reading_order(const std::vector<Block>& blocks);

// Rearranges the elements from `from` on into `order` (indexes into the vector, each at least
// `from`); elements it does not name are dropped, an index named twice is used once.
template <class T>
void reorder(std::vector<T>& items, size_t from, const std::vector<size_t>& order) {
    std::vector<std::optional<T>> taken;
    taken.reserve(items.size() - from);
    for (size_t k = from; k < items.size(); ++k) taken.emplace_back(std::move(items[k]));
    items.resize(from);
    for (size_t index : order) {
        auto& slot = taken[index - from];
        if (!slot) continue;
        items.push_back(std::move(*slot));
        slot.reset();
    }
}

// The word around `offset` of one text, as UTF-16 start and end.
std::pair<uint32_t, uint32_t> word_range(std::string_view text, uint32_t offset);
// A word runs on from the end of run `i` into the start of run `j`.
bool joins_word(const SelectionTexts& texts, size_t i, size_t j);
// The unit around an offset of a run, across runs that continue each other.
std::pair<Position, Position> unit_at(const SelectionTexts& texts, size_t run, uint32_t offset, Unit unit);

}  // namespace kiv_core::selection
