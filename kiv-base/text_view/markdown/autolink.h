#pragma once
// Ends of bare URLs. A URL written straight into CJK text has no space to end it, so the autolink
// rule of the Markdown grammar would run it on into the sentence. The reader inserts a URL end mark
// (U+0085, a White_Space character the grammar stops at) where the URL should end, and takes the
// marks out of the tree afterwards (offsets.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::markdown::autolink {

// The URL end mark, two bytes in UTF-8.
inline constexpr std::string_view URL_END_MARK = "\xC2\x85";
inline constexpr size_t URL_END_MARK_WIDTH = 2;

// Marks where bare `http://`, `https://` and `www.` URLs end before CJK text or punctuation.
// Appends the offset (in `text`) of every mark to `positions`, in ascending order; gives the
// rewritten text, or nothing when no mark was needed (the text is not copied then).
std::optional<std::string> end_urls(std::string_view text, std::vector<size_t>& positions);

}  // namespace kiv_base::text_view::markdown::autolink
