#pragma once
// The TeX-to-text reader: the source of a formula as readable plain text (Greek letters and
// symbols as their characters, fractions with a slash, scripts as Unicode superscripts and
// subscripts where every character has one, font and sizing commands reduced to their content,
// anything unknown as written). One forward pass with no error state: every input gives some text.
//
// Groups and arguments nest at most `Reader::MAX_DEPTH` deep: past that, a "{" is kept as a
// character and an argument is read as empty, so the rest is kept as text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::tex_text {

struct Reader {
    static constexpr size_t MAX_DEPTH = 256;

    std::vector<char32_t> source;
    size_t position = 0;
    size_t depth = 0;

    // Reads and writes text until the terminator is read (and consumed) or the source ends; the
    // outermost call has no terminator (0).
    static void group_until(Reader& reader, char32_t terminator, std::string& out);
    // Called just after a backslash: reads one control sequence and writes its text.
    static void command(Reader& reader, std::string& out);
    // Reads one argument and returns its text.
    static std::string argument(Reader& reader);
    // Called just after "^" (superscript) or "_".
    static void script(Reader& reader, std::string& out, bool superscript);
};

// Writes a fraction or root operand: trimmed, in parentheses when it holds an operator or space.
void push_operand(std::string& out, std::string_view text);

std::string tex_text(std::string_view source);

}  // namespace kiv_base::text_view::tex_text
