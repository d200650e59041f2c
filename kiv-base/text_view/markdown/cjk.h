#pragma once
// Emphasis next to Chinese, Japanese and Korean text. Written without spaces, such text puts CJK
// punctuation right against `**` and `~~`, where the flanking rules of the Markdown grammar refuse
// to open or close. Instead of bending the parser, the reader inserts an invisible emphasis mark
// (U+FDD0, a noncharacter that is neither space nor punctuation) between the run and the
// punctuation, and takes the marks out of the tree afterwards (offsets.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::markdown::cjk {

// The emphasis mark, three bytes in UTF-8.
inline constexpr std::string_view EMPHASIS_MARK = "\xEF\xB7\x90";
inline constexpr size_t EMPHASIS_MARK_WIDTH = 3;

// The flanking classes of a character: 0 space (White_Space, or no character at a text edge),
// 1 punctuation or symbol, 2 anything else.
uint8_t char_class(std::optional<char32_t> c);

// Whether the character is a wide or fullwidth East Asian character (emoji excluded).
bool is_cjk(char32_t c);

// Whether the character is in a Unicode punctuation (P*) or symbol (S*) category.
bool is_punctuation(char32_t c);

// Marks the `*` and `~` runs whose flanking CJK punctuation would keep them from opening or
// closing. Appends the offset (in `text`) of every mark to `positions`, in ascending order; gives
// the rewritten text, or nothing when no mark was needed (the text is not copied then).
std::optional<std::string> mark(std::string_view text, std::vector<size_t>& positions);

}  // namespace kiv_base::text_view::markdown::cjk
