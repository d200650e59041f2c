#pragma once
// Breaks an attributed string into lines and builds them. The string is itemised once (bidi levels,
// attribute ranges, the face each character is drawn with) and every item shaped once; lines are cut
// from the shaped items, so measuring and laying out agree to the last fraction of a point.

#include "kiv-host/text/attributed_string.h"
#include "kiv-host/text/line.h"
#include "kiv-host/text/shaper.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_host::text {

// Widths are sums of floating-point advances; a box measured from the same sums may come back rounded
// to 32 bits, so a line (or a frame's line) that overshoots by less than this still fits.
inline constexpr double fit_slack = 1e-3;

enum class Truncation : uint8_t { End, Start, Middle };

// The largest ascent, descent and leading of the fonts (and inline objects) of a line.
struct LineMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

// Where a line from a given start breaks, found in one pass with what that pass measured on the way.
struct LineFit {
    uint32_t count = 0;   // UTF-16 units on the line, as `suggest_line_break` answers
    double visible = 0;   // the line's advance without the spaces that hang at its end
    double trailing = 0;  // the advance of those spaces
};

// What a plain line (left to right throughout, no tabs) reports once built, found without building it.
struct LineSummary {
    double width = 0;
    LineMetrics metrics;
    AttributesRef first;  // the attributes of the line's first run
};

class Typesetter {
public:
    explicit Typesetter(std::shared_ptr<const AttributedString> string);
    ~Typesetter();
    Typesetter(const Typesetter&) = delete;
    Typesetter& operator=(const Typesetter&) = delete;

    const AttributedString& string() const { return *m_string; }
    uint32_t length() const { return uint32_t(m_string->text.size()); }
    bool paragraph_rtl() const { return m_rtl; }

    // How many UTF-16 units from `start` fit on one line of `width`: up to the last break opportunity
    // that fits (spaces at the end hang), the whole line up to a hard break, or, when not even one word
    // fits, as many characters as fit and at least one.
    uint32_t suggest_line_break(uint32_t start, double width) const;
    // The same break with the line's visible width and hanging spaces, as `visible_width` and a built
    // line's `trailing_whitespace_width` give them, found in the same pass.
    LineFit fit_line(uint32_t start, double width) const;
    // The width, metrics and first attributes `create_line` over [start, end) would give; none when the
    // line needs building to know (text in both directions or tabs).
    std::optional<LineSummary> summarize_line(uint32_t start, uint32_t end) const;
    // One line over [start, start + length), unbroken.
    LineRef create_line(uint32_t start, uint32_t length) const;
    // The same line with its spaces widened so that its text (without hanging spaces) fills `width`.
    LineRef create_justified_line(uint32_t start, uint32_t length, double width) const;
    // The line over [start, start + length) shortened to `width` with `token` where text was taken out;
    // the line itself when it fits; none when not even the token fits.
    std::optional<LineRef> create_truncated_line(uint32_t start, uint32_t length, double width,
                                                 Truncation type, const Line& token) const;
    // The advance of [start, end), leaving out hanging spaces at its end.
    double visible_width(uint32_t start, uint32_t end) const;
    // What `create_line` over [start, end) would report, without building the line.
    LineMetrics line_metrics(uint32_t start, uint32_t end) const;

private:
    struct Item;
    std::vector<Run> runs_for(uint32_t start, uint32_t end) const;
    std::vector<bool> stops_for(uint32_t start, uint32_t end) const;
    double trailing_whitespace(uint32_t start, uint32_t end) const;
    // The advance of the character at `index` when the line's pen stands at `pen`.
    double advance_at(uint32_t index, double pen) const;
    void set_tab_stops(std::vector<Run>& runs) const;

    std::shared_ptr<const AttributedString> m_string;
    std::vector<Item> m_items;
    std::vector<ShapedGlyph> m_glyphs;  // of all items, each item's a stretch of it
    std::vector<double> m_advance;      // per UTF-16 unit
    std::vector<uint8_t> m_break;       // per offset: 0 none, 1 break opportunity, 2 hard break
    std::vector<bool> m_stop;           // per offset: a character boundary
    bool m_rtl = false;
    bool m_has_tabs = false;
};

}  // namespace kiv_host::text
