#pragma once
// The Unicode services the text model needs: UTF-8 stepping, UTF-16 counting, character
// properties, display widths and full case mappings. Properties and mappings come from ICU.

#include "kiv-core/text/white_space.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_core::text {

// One character of UTF-8 read strictly: its code point and the bytes it takes.
struct Utf8Char {
    char32_t code_point = 0xFFFD;
    uint8_t length = 1;
    bool valid = false;
};
// The one strict UTF-8 decoder every reader of outside text uses. Reads the character at
// `text[i]` (`i` below the size). Anything that is not well-formed UTF-8 (a stray continuation
// byte, an overlong form such as C0 A0, a surrogate, a value past U+10FFFF, a sequence cut short)
// gives U+FFFD, not valid, with the length of the maximal malformed subpart (at least 1 byte): a
// walk that replaces each of them by one U+FFFD always advances and agrees with every other walk.
Utf8Char read_utf8(std::string_view text, size_t i);
// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
// The text with each maximal malformed subpart replaced by one U+FFFD (a copy when it was valid).
std::string to_valid_utf8(std::string_view text);

// Bytes in the UTF-8 sequence that starts at `text[i]` (1 for a stray byte, so walks always advance).
size_t utf8_length_at(std::string_view text, size_t i);
// The code point of the first character of `text`, read strictly (U+FFFD for malformed input).
char32_t decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
bool is_char_boundary(std::string_view text, size_t i);

// UTF-16 code units of a UTF-8 text: lead bytes count 1, four-byte leads 2, continuation bytes 0.
uint32_t utf16_length(std::string_view text);

// From a character boundary at byte `byte` (whose UTF-16 offset is `utf16`), advances whole
// characters while the UTF-16 offset after the character stays at most `target`; returns the byte
// and UTF-16 offsets where it stopped. A target inside a surrogate pair stops before the pair. A byte
// offset that is not a character boundary is a broken invariant.
std::pair<size_t, uint32_t> seek(std::string_view text, size_t byte, uint32_t utf16, uint32_t target);

bool is_alphanumeric(char32_t c);
bool is_alphabetic(char32_t c);
bool is_emoji_presentation(char32_t c);

// The columns a character takes in a grid of fixed-width cells (the narrow rule: East Asian Wide
// and Fullwidth characters 2; C0 and C1 controls, combining and enclosing marks, format characters
// and the Hangul vowels and final consonants that join the syllable before them 0; the rest 1).
// A tab is a control here: its columns depend on where it stands, which the caller knows.
uint32_t display_width(char32_t c);

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace kiv_core::text

namespace kiv_core::text_edit {

// The byte offset where the cluster that starts at `byte` ends, by a compact rule: combining marks,
// variation selectors, joiners and what follows a zero-width joiner, skin tones, tags and paired
// regional indicators stay with the character before them.
size_t next_cluster(std::string_view text, size_t byte);

}  // namespace kiv_core::text_edit
