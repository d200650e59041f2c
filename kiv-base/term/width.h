#pragma once
// Characters on the terminal grid. `cells` is how many cells a character occupies, for the emulator
// that prints it and for the rows that draw it: 1 for printable ASCII, 0 for the other code points
// below U+00A0, otherwise the Unicode display width (2 for East Asian wide and fullwidth characters,
// 0 for nonspacing and enclosing marks, format characters and the Hangul medial and final jamo
// U+1160–U+11FF, else 1). The UTF-8 helpers read and write text the same way the parser does: an
// invalid sequence, an overlong form, a surrogate or a value past U+10FFFF is one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv_base::term {

uint8_t cells(char32_t c);
// Makes the table of the Basic Multilingual Plane's widths that `cells` reads, when it is not made
// yet. It is otherwise made on the first character past ASCII, which costs close to a millisecond
// of that moment's work: a terminal makes it when it is built, not in the turn of its first output.
void prepare_cells();

// The character at `i`, moving `i` past it.
char32_t next_char(std::string_view text, size_t& i);
void append_utf8(std::string& out, char32_t c);
// The text with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace kiv_base::term
