#pragma once
// SVG path data ("M0 0 L10 10 A5 5 0 0 1 20 20 Z") read into canvas path operations, with
// elliptical arcs turned into cubic curves. Malformed text ends the list where it goes wrong.

#include "kiv-core/canvas/drawing.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::canvas {

// A forward-only cursor over path text.
class PathParser {
public:
    explicit PathParser(std::string_view text) : m_text(text) {}

    // Skips separators (space, tab, line feed, form feed, carriage return and comma).
    void skip_separators();
    bool at_end() const { return m_at >= m_text.size(); }
    // The byte at the cursor; only when not at the end.
    char peek() const { return m_text[m_at]; }
    void bump() { ++m_at; }
    // One number after separators: sign, digits with an optional point and fraction, and an
    // exponent only when digits follow its letter. None, with the cursor moved on, when there is no
    // number.
    std::optional<float> number();
    // An arc flag after separators: the single byte '0' or '1'.
    std::optional<bool> flag();

private:
    std::string_view m_text;
    size_t m_at = 0;
};

// The path operations of the text, with constant numbers; never fails.
std::vector<PathOp> parse_svg_path(std::string_view text);

}  // namespace kiv_core::canvas
