#pragma once
// Unicode White_Space over UTF-8 text. Every value grammar trims with this set (not just ASCII
// spaces), so a no-break space pasted around a value does not make it invalid.

#include <string_view>
#include <vector>

namespace kiv_core::text {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// The length in bytes of the White_Space character that starts at `text[0]`, or 0 when none does.
size_t white_space_at(std::string_view text);
// The length in bytes of the White_Space character that ends the text, or 0 when none does.
size_t white_space_before_end(std::string_view text);

// The text without White_Space at either end.
std::string_view trim(std::string_view text);

// The words of the text: the runs between White_Space characters, in order, never empty.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace kiv_core::text
