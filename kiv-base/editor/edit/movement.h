#pragma once
// Where carets go: grapheme, word, subword and paragraph steps, the word and line ranges of double
// and triple clicks, a line's first non-blank character and bracket matching, all read from the
// buffer without changing it. Every offset given is clipped first; every answer lies on a
// character boundary. Bracket scans look at most BRACKET_SCAN characters far and match characters
// only (strings and comments are not skipped). The word around an offset is taken at most
// WORD_SCAN bytes before and after it: a longer word is cut at the first character boundaries
// there.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/text/buffer.h"

namespace kiv_base::editor::display {
class RowLayout;
}  // namespace kiv_base::editor::display

namespace kiv_base::editor::movement {

inline constexpr uint64_t BRACKET_SCAN = 100000;
inline constexpr uint64_t WORD_SCAN = 2048;

enum class CharClass : uint8_t { Blank = 0, Word = 1, Ideograph = 2, Punctuation = 3, End = 255 };

using Brackets = std::vector<language::Pair>;

CharClass class_at(const Buffer& b, uint64_t offset, std::u32string_view word_chars);
uint64_t next_grapheme(const Buffer& b, uint64_t offset);
uint64_t prev_grapheme(const Buffer& b, uint64_t offset);
std::pair<uint64_t, uint64_t> word_range(const Buffer& b, uint64_t offset, std::u32string_view word_chars);
uint64_t next_word_end(const Buffer& b, uint64_t offset, std::u32string_view word_chars);
uint64_t prev_word_start(const Buffer& b, uint64_t offset, std::u32string_view word_chars);
// Byte offsets, relative to the word, where a new subword begins.
std::vector<uint64_t> subword_boundaries(std::string_view word);
uint64_t next_subword_end(const Buffer& b, uint64_t offset, std::u32string_view word_chars);
uint64_t prev_subword_start(const Buffer& b, uint64_t offset, std::u32string_view word_chars);
uint64_t next_paragraph(const Buffer& b, uint64_t offset);
uint64_t prev_paragraph(const Buffer& b, uint64_t offset);
uint64_t first_non_blank(const Buffer& b, uint64_t line);
// End: the end of the offset's visual row, or the end of its line when the offset is already there.
uint64_t smart_end(const Buffer& b, const display::RowLayout& layout, uint64_t offset);
std::pair<uint64_t, uint64_t> lines_range(const Buffer& b, uint64_t first, uint64_t last);
std::optional<uint64_t> find_close(const Buffer& b, uint64_t offset, char32_t open, char32_t close);
std::optional<std::pair<uint64_t, uint64_t>> matching_bracket(const Buffer& b, uint64_t offset, const Brackets& brackets);
std::optional<std::pair<uint64_t, uint64_t>> enclosing_brackets(const Buffer& b, uint64_t start, uint64_t end,
                                                                const Brackets& brackets);

// Whether a line's text, without its LF, is empty once white space is trimmed.
bool is_blank_line(const Buffer& b, uint64_t line);

}  // namespace kiv_base::editor::movement
