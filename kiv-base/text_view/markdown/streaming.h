#pragma once
// Repair of Markdown that is still arriving. Rendered as it stands, a text cut off mid-construct
// flickers: an open `**` makes the rest bold, a half-typed delimiter row shows pipes, a lone `-`
// under a line makes a heading for one frame. `repair_streaming` rewrites the last block so that
// what has arrived renders as well-formed Markdown: open markers are closed, constructs that cannot
// be closed are held back or dropped, a table's delimiter row is completed. It keeps no state: each
// call gets the whole text so far.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::markdown::streaming {

// A half-open byte range in which no inline marker counts (a code span, or a TeX span).
struct Span {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const Span&) const = default;
};

// A backtick run that no run of the same length closes.
struct OpenCode {
    size_t start = 0;
    size_t length = 0;
    bool operator==(const OpenCode&) const = default;
};

struct SpanScan {
    std::vector<Span> spans;  // in text order, all before `unclosed`
    std::optional<OpenCode> unclosed;
};

// The code spans of the text and, with `tex`, its `\(…\)` and `\[…\]` spans.
SpanScan spans(std::string_view text, bool tex);

// Whether the last line of the text is held back (a list marker, a setext underline or an ordered
// number being typed), and where that line starts.
struct HeldLine {
    bool held = false;
    size_t start = 0;
};
HeldLine held_line(std::string_view text);

// The last block with an unclosed TeX opener, link, image, footnote reference or tag repaired and
// its markers closed.
std::string repair_inline(std::string_view text);

// The text with its open emphasis, strike-through and math markers and an open code span closed.
std::string close(std::string_view text);

// The cells of one table row, as slices of the row, untrimmed.
std::vector<std::string_view> cells(std::string_view row);

// The repaired text, or nothing when the text needs no repair (it is not copied then).
std::optional<std::string> repair_streaming(std::string_view text);

// The held-line loop of the repair runs the inline repair again after each held line it drops; past
// this many rounds the remaining held lines are dropped in one go and the block repaired once more,
// so that a tail of thousands of bare list markers costs linear time.
inline constexpr size_t MAX_HELD_LINE_ROUNDS = 16;

}  // namespace kiv_base::text_view::markdown::streaming
