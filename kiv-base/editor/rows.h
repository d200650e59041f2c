#pragma once
// What the editor component draws, as the editor state answers it for a window of visual rows
// (first row, end row exclusive): the overlay geometry of active rows, selections, search matches,
// matching brackets, carets, indent guides and white-space glyphs. Every rectangle is one row high;
// x comes from the display map, the top of row r is r times the line height.

#include <cstdint>
#include <string>
#include <utility>

namespace kiv_base::editor::rows {

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
};

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// A vertical indent guide at x over rows first..end.
struct Guide {
    float x = 0;
    uint64_t first = 0;
    uint64_t end = 0;
    bool operator==(const Guide&) const = default;
};

struct Glyphs {
    Rect rect;
    std::string text;
    bool operator==(const Glyphs&) const = default;
};

// The shortest decimal that reads back to the same float, without a fraction when it is whole.
std::string shortest_decimal(float value);

}  // namespace kiv_base::editor::rows
