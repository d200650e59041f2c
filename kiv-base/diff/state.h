#pragma once
// The diff view's state: both sides' texts with their line starts, shown numbering, segments and
// widest line; the line diff and its laid-out rows; the caches of side-by-side pairings and
// inline marks; and the measurements rows are placed with. One row becomes two cells (old and new
// column): line, shown number, text cut into pieces by syntax token and inline mark, change kind.
// Engine thread only; the controller is the one writer.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-base/diff/files.h"
#include "kiv-base/diff/layout.h"
#include "kiv-base/diff/model/model.h"
#include "kiv-base/diff/values.h"
#include "kiv-base/editor/display/highlight.h"
#include "kiv-base/editor/text/rope.h"
#include "kiv-base/kit/syntax/token.h"

namespace kiv_base::diff::geometry {

// Row tops (one more than rows: 0 first, the content height last) and each row's text height.
struct Geometry {
    std::vector<float> tops{0.0f};
    std::vector<float> heights;

    static Geometry make(const std::vector<uint32_t>& counts, const std::vector<float>& extra, float line_height);
    // The same in this geometry's memory; `extra` may be shorter than `counts` (no extra after the rest).
    void fill(const std::vector<uint32_t>& counts, const std::vector<float>& extra, float line_height);
    float top(size_t row) const { return tops.empty() ? 0.0f : tops[std::min(row, tops.size() - 1)]; }
    float height(size_t row) const { return row < heights.size() ? heights[row] : 0.0f; }
    float content_height() const { return tops.empty() ? 0.0f : tops.back(); }
    bool operator==(const Geometry&) const = default;
};

}  // namespace kiv_base::diff::geometry

namespace kiv_base::diff::controller {

// One styled piece of a cell's text: tab-expanded, inside an inline change or not, with its
// syntax token kind when highlighted.
struct Span {
    std::string text;
    bool inline_ = false;
    std::optional<syntax::Token> token;
    bool operator==(const Span&) const = default;
};

// How a cell's line changed: context, added, removed, or no line on this side.
enum class Change : uint8_t { Context = 0, Added = 1, Removed = 2, Absent = 3 };

struct RowCell {
    std::optional<uint32_t> line;
    std::optional<uint32_t> number;
    std::vector<Span> spans;
    Change change = Change::Absent;
    bool operator==(const RowCell&) const = default;
};

// The line starts of a text: 0, and after every line feed but a last one; none for "".
std::vector<size_t> starts(std::string_view text);
// Line `i` without its line feed and one carriage return before it; "" past the end.
std::string_view line_text(std::string_view text, const std::vector<size_t>& starts, size_t i);
// Columns one character takes: its display width (tabs are expanded before this is asked).
uint32_t char_columns(char32_t c);
// The line with each tab replaced by spaces up to the next multiple of 4 columns; the line itself
// when it has no tab.
std::variant<std::string_view, std::string> expand_tabs(std::string_view line);
std::string_view expanded_view(const std::variant<std::string_view, std::string>& expanded);
// The columns of a text's widest line, tabs expanded (line feeds and the carriage return before
// one count none).
uint32_t widest_columns(std::string_view text);
// What is drawn of a line is cut after this many bytes of its expanded text, with a muted mark.
inline constexpr size_t DRAWN_BYTES = 64 * 1024;
// The longest prefix of `text` of at most `DRAWN_BYTES` bytes that ends on a character boundary.
std::string_view drawn_prefix(std::string_view text);

struct Side {
    std::optional<editor::Highlighter> highlighter;
    editor::SharedText text;
    std::vector<size_t> starts;
    std::vector<files::Anchor> anchors;
    std::vector<files::Segment> segments;
    // What the side's own highlighter reads: its text in place, with the line marks.
    editor::highlighter::EditorText engine_text;
    uint32_t widest = 0;
    // Whether any segment has a language, counted as the segments are set.
    bool segments_syntax = false;
    // A segment gets its highlighter when its lines are first asked for, once the side highlights
    // (a patch of many files lands making none): whether it may, and the segments that have one.
    bool segments_lit = false;
    std::vector<size_t> lit;

    // `highlighted` false: a side highlighted by its file segments (each reading its part of the
    // text) never reads its whole text for an engine.
    // `starts`, when given, are the text's line starts already counted (a model's of the same text):
    // they move into the side. `widest`, when given, is the text's widest line already measured.
    static Side make(std::string text, std::vector<files::Anchor> anchors, bool highlighted = true,
                     std::vector<size_t>* starts = nullptr, std::optional<uint32_t> widest = std::nullopt);
    static Side make(editor::SharedText text, std::vector<files::Anchor> anchors, bool highlighted = true,
                     std::vector<size_t>* starts = nullptr, std::optional<uint32_t> widest = std::nullopt);
    size_t lines() const { return starts.size(); }
    std::string_view line(size_t i) const { return line_text(text, starts, i); }
    // The number shown for line `i`: from the last anchor at or before it, else i + 1.
    size_t number(size_t i) const;
};

// The cell of one side's line (absent: no line), with the inline ranges of this side.
RowCell cell(const Side& side, std::optional<uint32_t> line, Change change, const std::vector<model::Span>& ranges);

// One side's highlighting requests for a pass: for a file segment (with its index) or for the side's
// own highlighter. Side 0 is the old side, 1 the new.
struct HighlightWork {
    uint8_t side = 0;
    std::optional<size_t> segment;
    std::optional<files::Guess> guess;
    std::optional<files::Job> job;
};

// What the pool hands back for one request item.
struct HighlightResult {
    uint8_t side = 0;
    std::optional<size_t> segment;
    std::optional<editor::highlight::Guessed> guessed;
    std::optional<editor::highlight::Done> done;
};

// Runs every item's guess and exact run in order: the work of the blocking pool.
std::vector<HighlightResult> run_highlight(std::vector<HighlightWork> items);

// What the row layout reads of the view's settings.
struct RelayoutProps {
    DiffLayout layout = DiffLayout::Split;
    uint32_t context = 3;
    bool expand_all = false;
    bool soft_wrap = false;
    bool file_header_renderer = false;
    bool operator==(const RelayoutProps&) const = default;
};

// The wrap columns for a text width: none without soft wrap, a character width or room.
std::optional<uint32_t> wrap_columns(float char_width, float width, bool soft_wrap);

// What rows and their places are made of besides the content: the settings, the font's measures,
// the text width, the annotations with their heights, the hunk-action rows and the collapsed files.
struct LayoutInputs {
    RelayoutProps props;
    float line_height = 0;
    float char_width = 0;
    float width = 0;
    bool hunk_action_rows = false;
    std::vector<DiffAnnotation> annotations;
    std::unordered_map<std::string, float> annotation_heights;
    std::unordered_set<std::string> collapsed;
    // Equal when they lay the same rows out in the same places: widths count only through the
    // wrap columns they give.
    bool operator==(const LayoutInputs& other) const;
};

struct State {
    float line_height = 20;
    // The CSS font the text is drawn and measured in.
    std::string font_css;
    std::optional<uint32_t> wrap;
    Side old;
    Side new_;
    // The line diff of the sides; its line starts moved into them.
    model::DiffModel model;
    std::vector<layout::Row> rows;
    std::vector<layout::Expansion> expansions;
    std::vector<layout::Header> headers;
    geometry::Geometry geometry;
    // Every hunk's extent in the rows, found as they are placed (never null): shared with the
    // last hunk bounds reported, which they are compared with.
    std::shared_ptr<const std::vector<review::HunkSpan>> hunk_spans = std::make_shared<std::vector<review::HunkSpan>>();
    std::vector<uint32_t> line_counts;
    std::vector<std::optional<std::pair<uint32_t, float>>> placed;
    std::vector<DiffAnnotation> annotations;
    std::unordered_map<std::string, float> annotation_heights;
    files::Files files;
    // Every hunk's rows side by side, paired with the content. A patch's hunks are paired in their
    // files' sections instead (not held twice): these stay empty unless a section has none.
    model::Pairings pairings;
    // Keyed by both lines and the mode, so another mode never shows marks of the last.
    std::map<std::tuple<uint32_t, uint32_t, DiffInline>, model::InlineSpans> inline_cache;
    float char_width = 0;
    // Whether every character of the drawn font takes `char_width`: the face is monospaced.
    bool uniform_advance = false;
    float width = 0;
    bool split = true;
    bool hunk_action_rows = false;
    bool fixed = false;
    // The syntax of plain texts; file segments carry their own.
    editor::Syntax syntax;
    // The name of a patch's first file that has one, which the view's language follows without a
    // `language` prop.
    std::optional<std::string> first_path;

    void set_texts(std::string old_text, std::string new_text,
                   std::pair<std::vector<files::Anchor>, std::vector<files::Anchor>> anchors,
                   std::vector<layout::Header> headers);
    void set_patch(files::Joined joined);
    std::optional<std::pair<RowCell, RowCell>> cells(size_t row, DiffInline mode);
    std::optional<uint32_t> partner(std::optional<uint32_t> hunk, std::optional<uint32_t> from_old,
                                    std::optional<uint32_t> from_new);
    model::InlineSpans inline_of(uint32_t old_line, uint32_t new_line, DiffInline mode);
    // The widest line number either side shows, counted when the content is set.
    size_t largest_number = 1;
    void count_numbers();
    float number_width() const;

    // Fresh highlighters for the side itself, else for its segments as their lines are first asked
    // for: all earlier tokens and every result still on its way go stale.
    void make_highlighters();
    // The requests the visible rows [first_row, end_row) need on both sides.
    std::vector<HighlightWork> highlight_work(size_t first_row, size_t end_row);
    // Applies results in order; true when any tokens changed.
    bool apply_highlight(std::vector<HighlightResult> results);

    // Rows from the settings, the wrap column, then `measure_rows`.
    void relayout(const RelayoutProps& props);
    LayoutInputs layout_inputs(const RelayoutProps& props) const;
    // Takes the inputs (collapsing the files of their paths), then lays the rows out: how a content
    // read off the engine thread is laid out there too.
    void lay_out_with(const LayoutInputs& inputs);
    // Takes the rows and places `from` laid out, leaving it these ones.
    void take_layout(State& from);
    // Visual lines per row, then `place`.
    void measure_rows();
    // Row tops, the annotations' places and the hunks' extents.
    void place();
};

}  // namespace kiv_base::diff::controller

namespace kiv_base::diff::geometry {

// Byte offsets where the visual lines of a tab-expanded line start, 0 first: breaks go after the
// last white space that fits, else before the character that does not.
std::vector<size_t> wrap_starts(std::string_view text, uint32_t columns);
// A cell's spans cut at the visual-line starts: one list per visual line, at least one.
std::vector<std::vector<controller::Span>> wrap_spans(std::vector<controller::Span> spans,
                                                      const std::vector<size_t>& starts);

}  // namespace kiv_base::diff::geometry
