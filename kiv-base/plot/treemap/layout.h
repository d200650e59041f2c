#pragma once
// The treemap's model: the hierarchy its rows' id and parent texts make (`Tree`, with what is wrong
// in it), the squarified nested rectangles of that hierarchy (`Layout`), and the two questions the
// view asks of a layout: the row under a point and the leaf a keyboard step leads to. All of it is
// pure; no walk here recurses, so a hierarchy may be as deep as it has rows.

#include "kiv-base/plot/keys.h"
#include "kiv-core/element/shared_string.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::plot::treemap {

using kiv_core::element::value::SharedString;

// The order of siblings: largest value first, or the rows' own order.
enum class TreemapSort : uint8_t { Value = 0, Data = 1 };

}  // namespace kiv_base::plot::treemap

namespace kiv_base::plot::treemap::layout {

// The row's id is an earlier row's: nothing can name the row as a parent.
struct DuplicateId {
    size_t row = 0;
    SharedString id;
    bool operator==(const DuplicateId&) const = default;
};
// The row's parent text is not empty and no row's id: the row is top-level.
struct UnknownParent {
    size_t row = 0;
    SharedString parent;
    bool operator==(const UnknownParent&) const = default;
};
// Following parents from some row came back to this one.
struct Cycle {
    size_t row = 0;
    bool operator==(const Cycle&) const = default;
};
using Problem = std::variant<DuplicateId, UnknownParent, Cycle>;

// The warning a problem is logged with. Quoted texts are cut after `MAX_QUOTED` characters.
constexpr size_t MAX_QUOTED = 200;
std::string problem_message(const Problem& problem);

// The lines one change of the problem list logs: a line for each of the first `MAX_PROBLEM_LINES`
// problems, then one that tells how many more there are.
constexpr size_t MAX_PROBLEM_LINES = 100;
std::vector<std::string> problem_lines(std::span<const Problem> problems);

// The tree memo's log: when `problems` differs from `logged` (the list last logged), writes its
// lines as warnings and keeps a copy in `logged`; an equal list logs nothing.
void report_problems(std::span<const Problem> problems, std::vector<Problem>& logged);

struct Tree {
    std::vector<std::optional<size_t>> parent;  // per row
    std::vector<std::vector<size_t>> children;  // per row, in row order; never a hidden row
    std::vector<size_t> roots;                  // top-level rows in row order; never a hidden row
    std::vector<double> value;                  // per row, after summing; 0 for hidden rows
    std::vector<bool> hidden;                   // per row: on a cycle of parents or below one
    std::vector<Problem> problems;              // duplicates, unknown parents, then cycles
    bool operator==(const Tree&) const = default;

    // The hierarchy of the first n rows, n the shortest list's length. Never fails.
    static Tree build(std::span<const SharedString> ids, std::span<const SharedString> parents,
                      std::span<const double> values);
};

// A rectangle: left, top, right, bottom.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
};

struct Options {
    std::vector<float> padding_inner;  // per depth; past the end the last, none 0
    std::vector<float> padding_outer;
    std::vector<float> padding_top;
    double ratio = 1.618033988749895;  // below 1 (or not a number) counts as 1
    float width = 0, height = 0;       // the drawing area
    TreemapSort sort = TreemapSort::Value;
    bool operator==(const Options&) const = default;
};

// Paddings past this many points count as this many: more leaves no cell anyway, and it keeps the
// widened areas exact in floats. Likewise for the drawing area's sides.
constexpr float MAX_PADDING = 1e6f;
constexpr float MAX_SIDE = 1e9f;

struct Node {
    size_t row = 0;
    size_t depth = 0;
    size_t first = 0;  // its own position in `Layout::nodes`
    size_t last = 0;   // the position of its last descendant (itself without)
    Rect rect;         // whole points
    float band = 0;    // the header band kept at a group's top
    bool group = false;
    bool operator==(const Node&) const = default;
};

struct Layout {
    std::vector<Node> nodes;                   // pre-order
    std::vector<std::optional<size_t>> index;  // per tree row, its node's position
    std::vector<size_t> tops;                  // the top-level nodes' positions, in layout order
    std::vector<Rect> content;                 // per node: where its children were laid out
    bool operator==(const Layout&) const = default;

    // The row drawn at (x, y): the nearest top-level cell within `radius`, then down through the
    // groups whose content holds the point.
    std::optional<size_t> at(float x, float y, float radius) const;
    // The positions of the leaves, in `nodes` order.
    std::vector<size_t> leaves() const;
};

// The padding of `depth` in a per-level list.
float level(std::span<const float> levels, size_t depth);
// The rows of a sibling list that are laid out (value above 0), in sibling order.
std::vector<size_t> ordered(const Tree& tree, std::span<const size_t> rows, TreemapSort sort);
// One rectangle per weight over `area`, in weight order.
std::vector<Rect> squarify(std::span<const double> weights, Rect area, double ratio);
// The header band of each of a sibling set's rows: `t` for every row with children when all their
// cells have room for it, else 0 for all.
std::vector<float> bands(const Tree& tree, std::span<const size_t> rows, std::span<const Rect> rects, float h,
                         float t);
// The whole layout over (0, 0, width, height).
Layout layout(const Tree& tree, const Options& options);
// The leaf row a keyboard step from `current` leads to.
std::optional<size_t> step(const Layout& layout, std::optional<size_t> current, keys::Step step);

}  // namespace kiv_base::plot::treemap::layout
