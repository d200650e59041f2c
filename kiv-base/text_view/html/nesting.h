#pragma once
// The nesting bound in front of the HTML5 parser. The parser checks its element scopes by walking its
// stack of open elements, so a text that nests thousands of levels deep costs time in the square of
// its depth and a deep tree to destroy. One linear pass over the text follows, by the tree-building
// rules that matter for depth (void elements, implied end tags, end tags that close, scopes, raw
// text), how deep the parser's stack will be, and drops every start tag that would open a level past
// `MAX_OPEN_LEVELS`. The text of the dropped elements stays; their end tags stay too and close
// nothing more than the parser would close anyway.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::html {

inline constexpr size_t MAX_OPEN_LEVELS = 512;

// The text without the start tags that would open a level past `limit`; nothing when none does.
std::optional<std::string> bound_nesting(std::string_view html, size_t limit = MAX_OPEN_LEVELS);

// The bounded text (nothing: the text as it is) and the byte offsets into it where it may be cut
// into pieces that the parser reads, one by one, into the same body content as the whole text: each
// before a block-level start tag with only html and body open and no formatting element active, at
// least `piece_bytes` after the previous one. A large text is parsed a piece at a time, so that the
// parser's tree, some twenty times the size of its text, never holds more than one piece.
struct BoundedHtml {
    std::optional<std::string> text;
    std::vector<size_t> cuts;
};
BoundedHtml bound_nesting_in_pieces(std::string_view html, size_t piece_bytes, size_t limit = MAX_OPEN_LEVELS);

inline constexpr size_t HTML_PIECE_BYTES = size_t{1} << 20;

}  // namespace kiv_base::text_view::html
