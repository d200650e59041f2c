#pragma once
// The display map: the buffer's lines as the visual rows the editor shows. One row per line without
// soft wrap, several for a line wider than the wrap width, and one for a folded range of lines.
// It measures text through the function the controller installs, caching the widths of ASCII
// characters, other characters and longer clusters; finds the row and x of an offset and the offset
// under an x; and gives a row's display text with its tabs expanded.
//
// An edit lays out only the lines it touched (widened to whole folds they touch) and shifts the rows
// after them. Without wrap nothing is measured while laying out: widths are measured on demand, all
// of them for maps of at most MEASURE_ALL_ROWS rows, only the rows asked for above that.
//
// Offsets are bytes of the UTF-8 text; x positions and widths are points; lines and rows count
// from 0. The x along a row is a sum of cluster widths, kept in doubles: the widths are floats, so
// the sums are exact up to 2^28 points for widths of a quarter point and more (a float sum drifts
// by whole cells long before: past 2^24 points it adds a 10-point cell as 8 or 16), and a sum
// walked in pieces equals the sum walked in one go.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/editor/text/chunked.h"
#include "kiv-base/editor/text/rope.h"

namespace kiv_base::editor::display {

// Long rows keep the x at cluster boundaries at most CHECKPOINT_BYTES and a quarter of that (and
// one cluster) apart, so finding an x or the offset under one walks at most that much of the row
// (the sums are the same as walking from the start). An edit in such a row walks again only from the checkpoint before it
// to the first one after it whose x moved by as much as the rest of the row does; the checkpoints
// after that one are kept, moved by the edit's bytes and that x.
inline constexpr uint64_t CHECKPOINT_BYTES = 4096;

struct Checkpoint {
    uint32_t at = 0;   // bytes from the row's start, a cluster boundary
    bool tab = false;  // a tab lies between this checkpoint and the next
    double x = 0;      // from the row's text start, without its indent
    bool operator==(const Checkpoint&) const = default;
};

struct RowMarks {
    std::vector<Checkpoint> marks;  // the first at the row's start
    double end = 0;                 // x at the row's end
    bool operator==(const RowMarks&) const = default;
};

// The most rows whose widths are all measured when the widest row is asked for.
inline constexpr size_t MEASURE_ALL_ROWS = 20000;

inline constexpr float UNMEASURED = std::numeric_limits<float>::quiet_NaN();

// The advance width of a UTF-8 text in points.
using Measure = std::shared_ptr<const std::function<float(std::string_view)>>;

// Lines first+1 ..= last are hidden behind line first.
struct Fold {
    uint64_t first = 0;
    uint64_t last = 0;
    bool operator==(const Fold&) const = default;
};

struct Row {
    uint64_t line = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    float indent = 0;
    bool starts_line = true;
    bool operator==(const Row&) const = default;
};

// A row as the row table keeps it: 16 bytes instead of 32, as the text's bytes and lines and so its
// rows' offsets fit 32 bits (the buffer holds at most MAX_TEXT_BYTES). Whether the row starts its
// line is the top bit of the length.
struct StoredRow {
    static_assert(buffer::MAX_TEXT_BYTES < (uint64_t(1) << 31), "row offsets are kept in 31 bits");
    static constexpr uint32_t STARTS_LINE = uint32_t(1) << 31;

    uint32_t line = 0;
    uint32_t start = 0;
    uint32_t length = STARTS_LINE;
    float indent = 0;

    StoredRow() = default;
    explicit StoredRow(const Row& r)
        : line(uint32_t(r.line)),
          start(uint32_t(r.start)),
          length(uint32_t(r.end - r.start) | (r.starts_line ? STARTS_LINE : 0)),
          indent(r.indent) {}
    Row row() const {
        const uint64_t end = uint64_t(start) + (length & ~STARTS_LINE);
        return Row{line, start, end, indent, (length & STARTS_LINE) != 0};
    }
};

// Moves rows down by lines and bytes, as an edit above them does.
struct RowShift {
    int64_t lines = 0;
    int64_t bytes = 0;
    StoredRow apply(const StoredRow& r) const {
        StoredRow out = r;
        out.line = uint32_t(int64_t(r.line) + lines);
        out.start = uint32_t(int64_t(r.start) + bytes);
        return out;
    }
    void add(const RowShift& o) {
        lines += o.lines;
        bytes += o.bytes;
    }
    bool none() const { return lines == 0 && bytes == 0; }
};

// Moves row indices, as rows added or removed above them do. A row index fits 32 bits: every row
// but a line's first holds at least one byte.
struct IndexShift {
    int64_t rows = 0;
    uint32_t apply(uint32_t r) const { return uint32_t(int64_t(r) + rows); }
    void add(const IndexShift& o) { rows += o.rows; }
    bool none() const { return rows == 0; }
};

struct TabSpan {
    uint64_t display_start = 0;
    uint64_t display_end = 0;
    uint64_t source = 0;
    bool operator==(const TabSpan&) const = default;
};

struct RowText {
    std::string text;
    std::vector<TabSpan> tabs;
    uint64_t start = 0;
    uint64_t end = 0;

    // Where bytes a..b of the buffer (clamped into the row) lie in `text`.
    std::pair<uint64_t, uint64_t> display_range(uint64_t a, uint64_t b) const;
};

struct WhitespaceRun {
    uint64_t count = 0;
    double x = 0;
    double width = 0;
    bool tab = false;
    bool operator==(const WhitespaceRun&) const = default;
};

class Metrics {
public:
    Metrics(Measure measure, uint32_t tab_size);

    float width(std::string_view text) const;
    double run_width(std::string_view text) const;
    // x after walking the text's clusters from x0 (tab stops counted from the row's start).
    double run_width_from(std::string_view text, double x0) const;
    double tab_advance(double x) const;
    // x after one cluster that starts at x: a tab reaches its stop, anything else adds its width.
    double after(std::string_view cluster, double x) const;

    const Measure& measure() const { return m_measure; }
    uint32_t tab_size = 4;

private:
    friend class DisplayMap;
    Measure m_measure;
    mutable float m_ascii[128];
    mutable std::unordered_map<char32_t, float> m_chars;
    mutable std::unordered_map<std::string, float> m_clusters;
};

// The visual rows, as the commands that move by rows see them.
class RowLayout {
public:
    virtual ~RowLayout() = default;
    virtual uint64_t row_count() const = 0;
    virtual std::pair<uint64_t, double> locate(uint64_t offset) const = 0;
    virtual uint64_t offset_at(uint64_t row, double x) const = 0;
    virtual std::pair<uint64_t, uint64_t> row_range(uint64_t row) const = 0;
};

// Calls f(offset, length) for every cluster of a text: each byte when the text is all ASCII, else
// every extended grapheme cluster.
void for_each_cluster(std::string_view text, const std::function<void(size_t, size_t)>& f);
// The same, stopping as soon as f returns false.
void for_each_cluster_while(std::string_view text, const std::function<bool(size_t, size_t)>& f);
bool is_ascii(std::string_view text);

// The byte range of every line from a start byte on, without its LF; after the last LF the last
// line, also when it is empty.
class LineRanges {
public:
    LineRanges(const rope::Rope& text, uint64_t start) : m_text(text), m_pos(start) {}
    std::optional<std::pair<uint64_t, uint64_t>> next();

private:
    const rope::Rope& m_text;
    uint64_t m_pos;
    bool m_done = false;
    rope::Rope::Chunk m_chunk;
    bool m_have = false;
};

std::string slice_text(const rope::Rope& text, uint64_t start, uint64_t end);

struct LayoutOut {
    std::vector<Row>& rows;
    std::vector<float>& widths;
    std::vector<uint32_t>& line_rows;
};

void layout_lines(const Metrics& metrics, std::optional<float> wrap, const rope::Rope& text, uint64_t first,
                  uint64_t end, uint64_t start_byte, const std::vector<Fold>& folds, uint64_t first_row,
                  LayoutOut out, std::string& scratch);

class DisplayMap {
public:
    DisplayMap(Measure measure, uint32_t tab_size);

    void rebuild(const Buffer& buffer);
    // With the one change of the edit given, an edit inside one long wrapped line lays out only the
    // rows from the edit on until the row starts meet the old ones again.
    void edited(const Buffer& buffer, const LineChange& change, const std::vector<Change>* changes = nullptr);
    void set_measure(Measure measure);

    std::pair<uint64_t, double> locate(const Buffer& buffer, uint64_t offset) const;
    double x_in_row(const rope::Rope& text, uint64_t row, uint64_t offset) const;
    RowText row_text(const Buffer& buffer, uint64_t row) const;
    // The display text of bytes from..to of a row (both cluster starts, clamped into the row): its
    // tabs expand to the stops they reach from the row's start, so the text reads as that stretch
    // of the whole row's display text. A long row copies only those bytes.
    RowText row_text(const Buffer& buffer, uint64_t row, uint64_t from, uint64_t to) const;
    std::vector<WhitespaceRun> whitespace(const Buffer& buffer, uint64_t row) const;
    // Row widths are kept as floats no narrower than the row, so that a view as wide as the widest
    // row holds every caret.
    float widest_row() const;
    void measure_rows(uint64_t first, uint64_t end) const;
    // The offset under x in a row (clamped to the last row).
    uint64_t offset_at(const Buffer& buffer, uint64_t row, double x) const;
    // The checkpoints of a row as they stand (none for a row never walked as a long one).
    const RowMarks* row_marks(uint64_t row) const;
    // The checkpoints of a long row, walked now when the row has none.
    const RowMarks& checkpoints(uint64_t row) const;

    uint64_t row_count() const { return m_rows.size(); }
    // A row, clamped to the last.
    Row row(uint64_t r) const { return m_rows[std::min<uint64_t>(r, m_rows.size() - 1)].row(); }
    float width(uint64_t r) const { return m_widths[std::min<uint64_t>(r, m_widths.size() - 1)]; }
    uint64_t line_count() const { return m_line_rows.size(); }
    // The row a line's first row is (a hidden line: its fold's row); the line is clamped.
    uint64_t line_row(uint64_t line) const { return m_line_rows[std::min<uint64_t>(line, m_line_rows.size() - 1)]; }
    // Copies of the whole tables.
    std::vector<Row> rows() const;
    std::vector<uint64_t> line_rows() const;
    std::vector<float> widths() const { return m_widths.to_vector(); }
    // The fold that hides a line (the line is after its first line), if any.
    const Fold* fold_hiding(uint64_t line) const;
    // Whether a fold begins at a line.
    bool fold_starts(uint64_t line) const;

    const std::vector<Fold>& folds() const { return m_folds; }
    void set_folds(std::vector<Fold> folds) {
        m_folds = std::move(folds);
        m_needs_rebuild = true;
    }
    const std::optional<float>& wrap() const { return m_wrap; }
    void set_wrap(std::optional<float> wrap) {
        m_wrap = wrap;
        m_needs_rebuild = true;
    }
    uint32_t tab_size() const { return m_metrics.tab_size; }
    void set_tab_size(uint32_t size) {
        m_metrics.tab_size = size;
        m_marks.clear();
        m_needs_rebuild = true;
    }
    const Metrics& metrics() const { return m_metrics; }
    bool needs_rebuild() const { return m_needs_rebuild; }
    void mark_for_rebuild() { m_needs_rebuild = true; }
    bool cell_hits = false;
    const rope::Rope& text() const { return m_text; }
    const std::optional<float>& widest() const { return m_widest; }

private:
    // Row r of the table, unclamped.
    Row row_at(uint64_t r) const { return m_rows[r].row(); }
    float measure_row(uint64_t r) const;
    bool rewrap(const Buffer& buffer, uint64_t line, const Change& change);
    // An edit inside one unwrapped line whose row has checkpoints: walks again only the stretch
    // the edit moved unevenly and measures the row's width from the checkpoints.
    bool remeasure(const Buffer& buffer, uint64_t line, const std::vector<Change>& changes);
    // Rows from .. from + count were replaced by rows whose count differs by `delta`: their
    // checkpoints go, those of the rows after them move with their rows.
    void replace_marks(uint64_t from, uint64_t count, int64_t delta);
    // Replaces the widths of rows from .. from + count by `widths`, keeping the widest row known
    // unless a replaced row may have been it.
    void splice_widths(uint64_t from, uint64_t count, std::vector<float> widths);

    std::vector<Fold> m_folds;
    chunked::Chunked<StoredRow, RowShift> m_rows;
    chunked::Chunked<uint32_t, IndexShift> m_line_rows;
    mutable chunked::Chunked<float> m_widths;
    mutable std::optional<float> m_widest;
    std::optional<float> m_wrap;
    Metrics m_metrics;
    rope::Rope m_text;
    bool m_needs_rebuild = false;
    std::string m_scratch;
    mutable std::unordered_map<uint64_t, RowMarks> m_marks;
};

// The row interface over a display map and the buffer it shows.
class MapLayout final : public RowLayout {
public:
    MapLayout(const DisplayMap& map, const Buffer& buffer) : m_map(map), m_buffer(buffer) {}
    uint64_t row_count() const override { return m_map.row_count(); }
    std::pair<uint64_t, double> locate(uint64_t offset) const override { return m_map.locate(m_buffer, offset); }
    uint64_t offset_at(uint64_t row, double x) const override { return m_map.offset_at(m_buffer, row, x); }
    std::pair<uint64_t, uint64_t> row_range(uint64_t row) const override {
        const Row r = m_map.row(row);
        return {r.start, r.end};
    }

private:
    const DisplayMap& m_map;
    const Buffer& m_buffer;
};

}  // namespace kiv_base::editor::display

namespace kiv_base::editor {
using display::DisplayMap;
using display::MapLayout;
using display::RowLayout;
}  // namespace kiv_base::editor
