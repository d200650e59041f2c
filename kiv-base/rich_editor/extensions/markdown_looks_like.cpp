// The test whether pasted text looks like Markdown, in one pass per kind of syntax: the line-start
// markers at each line start, the table delimiter row (whose white space may run across lines) as a
// small automaton fed every character, and the inline syntax over the runs between its delimiters.
// Each pass reads every byte a bounded number of times, and steps over runs of white space and of
// bytes it has no use for eight at a time or with the library's byte search.

#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kiv_base::rich_editor::extensions::markdown {

namespace {

// White space: tabs, line ends, the space separators and the Unicode line and paragraph ends.
bool md_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decimal digits of every script.
bool md_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    static constexpr std::array<char32_t, 63> tens = {
        0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,  0x0CE6,
        0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,
        0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,
        0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450,
        0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0,
        0x16B50, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0, 0x1D7CE, 0x1D7D8, 0x1D7E2};
    if (c >= 0x1D7CE && c <= 0x1D7FF) return true;  // the mathematical digits: five sets in a row
    for (char32_t first : tens)
        if (c >= first && c < first + 10) return true;
    return false;
}

struct MdChar {
    char32_t c;
    size_t length;
};

MdChar md_read(std::string_view t, size_t i) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) return {b, 1};
    const kiv_core::text::Utf8Char u = kiv_core::text::read_utf8(t, i);
    return {u.code_point, u.length};
}

bool md_space_at(std::string_view t, size_t i) { return i < t.size() && md_space(md_read(t, i).c); }

// The high bit of each byte of `word` equal to `byte`.
constexpr uint64_t md_equal_bytes(uint64_t word, char byte) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(byte));
    return ~(((x & low7) + low7) | x | low7);
}

// The first index from `i` whose byte is none of `bytes`, reading eight bytes at a time.
template <char... bytes>
size_t md_skip(std::string_view t, size_t i) {
    const size_t n = t.size();
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t high = 0x8080808080808080ULL;
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, t.data() + i, 8);
            const uint64_t others = ~(md_equal_bytes(word, bytes) | ...) & high;
            if (others) return i + size_t(std::countr_zero(others)) / 8;
            i += 8;
        }
    }
    while (i < n && ((t[i] == bytes) || ...)) ++i;
    return i;
}

// A heading, quote, item, fence or rule marker at the line start `p` (below the size).
bool md_line_marker(std::string_view t, size_t p) {
    const size_t n = t.size();
    const char c = t[p];
    if (c == '#') {
        size_t k = p;
        while (k < n && t[k] == '#' && k - p < 7) ++k;
        return k - p <= 6 && md_space_at(t, k);
    }
    if ((c == '>' || c == '-' || c == '*' || c == '+') && md_space_at(t, p + 1)) return true;
    if (t.compare(p, 3, "```") == 0) return true;
    if (t.compare(p, 3, "---") == 0) {
        // White space after the rule may run over line ends: a line end or the end in it will do.
        for (size_t k = p + 3;;) {
            if (k == n) return true;
            const MdChar ch = md_read(t, k);
            if (!md_space(ch.c)) break;
            if (ch.c == '\n') return true;
            k += ch.length;
        }
    }
    size_t k = p;
    while (k < n) {
        const MdChar ch = md_read(t, k);
        if (!md_digit(ch.c)) break;
        k += ch.length;
    }
    return k > p && k < n && (t[k] == '.' || t[k] == ')') && md_space_at(t, k + 1);
}

bool md_line_markers(std::string_view t) {
    for (size_t p = 0; p < t.size();) {
        const auto first = static_cast<unsigned char>(t[p]);
        const bool may_mark = first >= 0x80 || (first >= '0' && first <= '9') || first == '#' || first == '>' ||
                              first == '-' || first == '*' || first == '+' || first == '`';
        if (may_mark && md_line_marker(t, p)) return true;
        if (first == '\n') {
            // Blank lines: each is a line start that marks nothing.
            p = md_skip<'\n'>(t, p + 1);
            continue;
        }
        const void* end = std::memchr(t.data() + p, '\n', t.size() - p);
        if (!end) break;
        p = size_t(static_cast<const char*>(end) - t.data()) + 1;
    }
    return false;
}

// The table delimiter row from a line start: white space, an optional bar, a cell (an optional
// colon, three hyphens or more, an optional colon), then one cell or more each after a bar, an
// optional bar, and white space up to a line end or the end. White space includes line ends, so a
// row may go on over lines: the automaton below follows every start at once.
enum MdRow : uint32_t {
    kLead,        // white space before the first bar
    kFirstBar,    // the optional first bar
    kAfterBar,    // white space after it
    kColon,       // the first cell's optional colon
    kDash1,       // its hyphens
    kDash2,
    kDash3,
    kDashes,      // three or more seen
    kEndColon,    // the optional colon after them
    kCellSpace,   // white space after the first cell; a bar must follow
    kGroupSpace,  // white space after a bar opening a further cell
    kGroupColon,
    kGroupDash1,
    kGroupDash2,
    kGroupDash3,
    kGroupDashes,
    kGroupEndColon,
    kGroupSpaceAfter,  // after a further cell: another bar, or the end of the row
    kLastBar,          // the optional closing bar
    kTrail,            // white space before the line end
};

constexpr uint32_t md_bit(MdRow s) { return uint32_t(1) << s; }

// The states reached without reading a character.
uint32_t md_row_closure(uint32_t set) {
    static constexpr std::array<std::pair<MdRow, MdRow>, 12> moves = {{{kLead, kFirstBar},
                                                                        {kFirstBar, kAfterBar},
                                                                        {kAfterBar, kColon},
                                                                        {kColon, kDash1},
                                                                        {kDashes, kEndColon},
                                                                        {kEndColon, kCellSpace},
                                                                        {kGroupSpace, kGroupColon},
                                                                        {kGroupColon, kGroupDash1},
                                                                        {kGroupDashes, kGroupEndColon},
                                                                        {kGroupEndColon, kGroupSpaceAfter},
                                                                        {kGroupSpaceAfter, kLastBar},
                                                                        {kLastBar, kTrail}}};
    // Every move goes forward, so one pass in order closes the set.
    for (const auto& [from, to] : moves)
        if (set & md_bit(from)) set |= md_bit(to);
    return set;
}

uint32_t md_row_step(uint32_t set, char32_t c) {
    uint32_t out = 0;
    const auto move = [&](MdRow from, MdRow to) {
        if (set & md_bit(from)) out |= md_bit(to);
    };
    if (md_space(c)) {
        for (MdRow s : {kLead, kAfterBar, kCellSpace, kGroupSpace, kGroupSpaceAfter, kTrail}) move(s, s);
    } else if (c == '|') {
        move(kFirstBar, kAfterBar);
        move(kCellSpace, kGroupSpace);
        move(kGroupSpaceAfter, kGroupSpace);
        move(kLastBar, kTrail);
    } else if (c == ':') {
        move(kColon, kDash1);
        move(kEndColon, kCellSpace);
        move(kGroupColon, kGroupDash1);
        move(kGroupEndColon, kGroupSpaceAfter);
    } else if (c == '-') {
        move(kDash1, kDash2);
        move(kDash2, kDash3);
        move(kDash3, kDashes);
        move(kDashes, kDashes);
        move(kGroupDash1, kGroupDash2);
        move(kGroupDash2, kGroupDash3);
        move(kGroupDash3, kGroupDashes);
        move(kGroupDashes, kGroupDashes);
    }
    return md_row_closure(out);
}

bool md_table_row(std::string_view t) {
    const size_t n = t.size();
    const uint32_t start = md_row_closure(md_bit(kLead));
    uint32_t set = 0;
    uint32_t space_from = ~uint32_t(0), space_to = 0;
    for (size_t i = 0;;) {
        if (i < n && (i == 0 || t[i - 1] == '\n')) set |= start;
        if ((set & md_bit(kTrail)) && (i == n || t[i] == '\n')) return true;
        if (i == n) return false;
        if (set == 0) {
            // No row under way: on to the next line start.
            const void* end = std::memchr(t.data() + i, '\n', n - i);
            if (!end) return false;
            i = size_t(static_cast<const char*>(end) - t.data()) + 1;
            continue;
        }
        const char b = t[i];
        if ((b == ' ' || b == '\n' || b == '\t' || b == '\r') && set == space_from) {
            set = space_to;
            // The set is where white space leaves it, with no row to end: a run of white space changes
            // nothing, over line starts too when the set holds the rows they start.
            const bool fixed = set == space_from && !(set & md_bit(kTrail));
            if (fixed && (set & start) == start) {
                i = md_skip<' ', '\n', '\t', '\r'>(t, i + 1);
            } else if (fixed && b != '\n') {
                i = md_skip<' ', '\t', '\r'>(t, i + 1);
            } else {
                ++i;
            }
            continue;
        }
        const MdChar ch = md_read(t, i);
        // Runs of white space keep the set as it is: the last step is remembered for them.
        const bool space = md_space(ch.c);
        if (space && set == space_from) {
            set = space_to;
        } else if (space) {
            space_from = set;
            set = space_to = md_row_step(set, ch.c);
        } else {
            set = md_row_step(set, ch.c);
        }
        i += ch.length;
    }
}

// Some run of one character or more, free of `delimiter` and line feeds, with `width` delimiters
// right before and right after it. Such a run starts right after a delimiter: each delimiter is
// found with the library's byte search, and each run read once.
bool md_delimited(std::string_view t, char delimiter, size_t width) {
    const size_t n = t.size();
    const auto delimiters = [&](size_t at) {
        if (at + width > n) return false;
        for (size_t k = at; k < at + width; ++k)
            if (t[k] != delimiter) return false;
        return true;
    };
    const auto next = [&](char c, size_t from) { return std::min(t.find(c, from), n); };
    size_t next_line = 0;
    for (size_t d = next(delimiter, 0); d + 1 < n;) {
        const size_t a = d + 1;
        if (t[a] == delimiter) {
            d = a;
            continue;
        }
        if (t[a] == '\n') {
            d = next(delimiter, a + 1);
            continue;
        }
        if (next_line < a) next_line = next('\n', a);
        const size_t i = std::min(next(delimiter, a), next_line);
        if (a >= width && delimiters(a - width) && delimiters(i)) return true;
        d = i < n && t[i] == delimiter ? i : next(delimiter, i);
    }
    return false;
}

// "[text](address)": text free of "]" and line feeds, an address free of ")" and white space. Each
// "]" is found with the library's byte search; the text before it starts at the first "[" after the
// "]" or line feed before it.
bool md_link(std::string_view t) {
    const size_t n = t.size();
    const auto find = [&](char c, size_t from, size_t to) {
        if (from >= to) return to;
        const void* at = std::memchr(t.data() + from, c, to - from);
        return at ? size_t(static_cast<const char*>(at) - t.data()) : to;
    };
    size_t scanned_from = 0, scanned_to = 0;  // the last address run read: it ends where it ended
    for (size_t from = 0; from < n;) {
        const size_t i = find(']', from, n);
        if (i == n) return false;
        // The first "[" in [from, i) with no line feed between it and "]".
        size_t open = find('[', from, i);
        for (size_t line = find('\n', open, i); line < i; line = find('\n', open, i)) open = find('[', line + 1, i);
        if (open + 1 < i && i + 1 < n && t[i + 1] == '(') {
            const size_t address = i + 2;
            if (!(address > scanned_from && address < scanned_to)) {
                size_t k = address;
                while (k < n) {
                    const MdChar ch = md_read(t, k);
                    if (ch.c == ')' || md_space(ch.c)) break;
                    k += ch.length;
                }
                scanned_from = address;
                scanned_to = k;
            }
            if (scanned_to > address && scanned_to < n && t[scanned_to] == ')') return true;
        }
        from = i + 1;
    }
    return false;
}

// The start of the character that ends right before `i` (above 0).
size_t md_previous(std::string_view t, size_t i) {
    size_t k = i - 1;
    while (k > 0 && i - k < 4 && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80) --k;
    return k;
}

// Emphasis: "*" or "_" at a line start or after white space, a character that is neither a
// delimiter nor white space, more free of delimiters and line feeds, a closing "*" or "_", then white
// space or the end.
bool md_emphasis(std::string_view t) {
    const size_t n = t.size();
    const auto next = [&](char d, size_t from) { return std::min(t.find(d, from), n); };
    size_t next_star = next('*', 0), next_underscore = next('_', 0);
    for (size_t i = 0; i < n;) {
        const char c = t[i];
        if (c != '*' && c != '_') {
            if (next_star < i) next_star = next('*', i);
            if (next_underscore < i) next_underscore = next('_', i);
            i = std::min(next_star, next_underscore);
            continue;
        }
        if (i > 0 && !md_space(md_read(t, md_previous(t, i)).c)) {
            ++i;
            continue;
        }
        if (i + 1 >= n) return false;
        const MdChar first = md_read(t, i + 1);
        if (first.c == '*' || first.c == '_' || md_space(first.c)) {
            ++i;
            continue;
        }
        size_t k = i + 1 + first.length;
        while (k < n && t[k] != '*' && t[k] != '_' && t[k] != '\n') ++k;
        if (k < n && t[k] != '\n' && (k + 1 == n || md_space_at(t, k + 1))) return true;
        i = k;
    }
    return false;
}

}  // namespace

bool looks_like_markdown(std::string_view text) {
    return md_line_markers(text) || md_table_row(text) || md_delimited(text, '*', 2) || md_delimited(text, '_', 2) ||
           md_delimited(text, '`', 1) || md_delimited(text, '~', 2) || md_link(text) || md_emphasis(text);
}

}  // namespace kiv_base::rich_editor::extensions::markdown
