#pragma once
// What the editor component draws, as the editor state answers it for a window of visual rows
// (first row, end row exclusive): the overlay geometry of active rows, selections, search matches,
// matching brackets, carets, indent guides and white-space glyphs. Every rectangle is one row high;
// x comes from the display map, the top of row r is r times the line height. Positions are doubles:
// far down a long text (or far along a long line) they pass 2^24 points, where a float steps by
// whole points and more, and the view places them relative to where it looks.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv-base/editor/data.h"
#include "kiv-base/kit/syntax/token.h"

namespace kiv_base::editor::rows {

// In doubles, as the display map's x are: a long row's x and a long text's y pass 2^24 points,
// where floats no longer hold every point.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// A vertical indent guide at x over rows first..end.
struct Guide {
    double x = 0;
    uint64_t first = 0;
    uint64_t end = 0;
    bool operator==(const Guide&) const = default;
};

struct Glyphs {
    Rect rect;
    std::string text;
    bool operator==(const Glyphs&) const = default;
};

// The flags a run takes from the diagnostics over it.
struct SpanTags {
    bool unnecessary = false;
    bool deprecated = false;
    std::optional<data::EditorDiagnosticSeverity> severity;
    bool operator==(const SpanTags&) const = default;
};

// One run of a row's display text with everything that styles it.
struct Span {
    std::string text;
    std::vector<uint64_t> decorations;  // indices into the decorations list, in mark order
    bool unnecessary = false;
    bool deprecated = false;
    std::optional<data::EditorDiagnosticSeverity> severity;
    std::optional<syntax::Token> token;
    bool operator==(const Span&) const = default;
};

struct RowContent {
    std::vector<Span> spans;
    std::vector<uint64_t> line_decorations;
    bool folded = false;  // the row stands for a folded range
    bool operator==(const RowContent&) const = default;
};

enum class FoldMarker : uint8_t { Expanded = 0, Collapsed = 1, Absent = 2 };

struct GutterRow {
    std::optional<uint64_t> number;  // 1-based, absent on continuation rows
    bool active = false;
    FoldMarker fold = FoldMarker::Absent;
    std::optional<data::EditorDiagnosticSeverity> severity;
    bool operator==(const GutterRow&) const = default;
};

enum class GutterPlace : uint8_t { Row = 0, Top = 1, Bottom = 2 };

struct GutterMark {
    uint64_t decoration = 0;
    GutterPlace place = GutterPlace::Row;
    bool operator==(const GutterMark&) const = default;
};

// A decoration's mark in the overview ruler over rows first..end.
struct RulerMark {
    std::pair<uint64_t, uint64_t> rows;
    uint64_t decoration = 0;
    bool operator==(const RulerMark&) const = default;
};

// The shortest decimal that reads back to the same float, without a fraction when it is whole.
std::string shortest_decimal(float value);

}  // namespace kiv_base::editor::rows
