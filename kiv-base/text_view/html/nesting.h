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

namespace kiv_base::text_view::html {

inline constexpr size_t MAX_OPEN_LEVELS = 512;

// The text without the start tags that would open a level past `limit`; nothing when none does.
std::optional<std::string> bound_nesting(std::string_view html, size_t limit = MAX_OPEN_LEVELS);

}  // namespace kiv_base::text_view::html
