#pragma once
// Source positions across the reader's rewrites. Before parsing, the reader inserts URL end marks,
// emphasis marks and math-escaping backslashes into a segment's text; `Inserted` records where, and
// `Restorer` maps an offset, or a (line, column, offset) point, in the rewritten text back to the
// text as written. Columns count bytes, as the parser's points do.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_markdown {
struct Tree;
}

namespace kiv_base::text_view::markdown::offsets {

// One inserted run: its offset in the current (most rewritten) text and its width in bytes.
struct Insertion {
    size_t position = 0;
    size_t width = 0;
    bool operator==(const Insertion&) const = default;
};

// Every insertion made so far into one segment's text, sorted by position in the current text.
struct Inserted {
    std::vector<Insertion> pairs;

    // Records `width` bytes inserted at each of `positions` (ascending offsets into the text before
    // this rewrite): earlier records at or after an insertion move, the new ones are added at their
    // offsets in the rewritten text.
    void insert(std::span<const size_t> positions, size_t width);
    bool empty() const { return pairs.empty(); }
};

// Removes every emphasis mark (U+FDD0) and URL end mark (U+0085) from the string; a string without
// either is not touched. A U+0085 the author wrote goes as well.
void strip(std::string& s);

// A source point as the parser reports it.
struct Point {
    size_t line = 1;
    size_t column = 1;
    size_t offset = 0;
    bool operator==(const Point&) const = default;
};

// Maps points of one rewritten text back to the text before its insertions. Built once per tree:
// the line starts and the running sums of the widths are searched by bisection.
class Restorer {
public:
    Restorer(std::string_view text, const Inserted& record);

    // The number of inserted bytes before offset `c` (a run that `c` lies inside counts only its
    // part before `c`).
    size_t inserted_before(size_t c) const;
    // The offset in the text as written.
    size_t offset(size_t c) const { return c - inserted_before(c); }
    // The point with its offset mapped and its column lowered by the bytes inserted before it on its
    // own line; the line stays (no insertion holds a line feed).
    Point point(Point p) const;

private:
    std::vector<size_t> m_line_starts;
    std::vector<Insertion> m_pairs;
    std::vector<size_t> m_before;  // the sum of the widths of the pairs before each pair
};

// Fixes a parsed tree in place: every node's start and end points are mapped back to the text before
// the insertions recorded for `text` (the text the tree was parsed from); with `strip` set, the marks
// are also taken out of every string a node carries (values, destinations, titles, alt texts,
// identifiers, labels, code languages and meta, attribute values; element and attribute names stay).
// The tree is a flat arena, so this is one loop over its nodes.
void restore(kiv_markdown::Tree& tree, std::string_view text, const Inserted& record, bool strip);

}  // namespace kiv_base::text_view::markdown::offsets
