#pragma once
// LaTeX delimiters in Markdown. Writers (and language models) put formulas in `\(…\)` and `\[…\]`,
// which the Markdown grammar reads as escaped brackets; this pass rewrites them into the dollar math
// the parser understands, before parsing. Code is left alone, and bracketed citations such as
// `\[1\]` are not taken for formulas.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::text_view::markdown::latex {

// Whether a bracketed text reads as a formula rather than a citation or a footnote mark.
bool is_formula(std::string_view text);

// Appends a chunk of prose with its inline `\(…\)` and `\[…\]` rewritten to `$$…$$`.
void rewrite_inline(std::string_view chunk, std::string& out);

// The text with display blocks on lines of their own made `$$` blocks and inline delimiters made
// `$$` math; nothing when that changes nothing.
std::optional<std::string> rewrite(std::string_view text);

}  // namespace kiv_base::text_view::markdown::latex
