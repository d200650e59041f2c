#pragma once
// What the rendered rich-text view reports about its layout (block frames, text element bounds,
// laid-out lines, inline attachment widths), with the mapping between document positions and the
// laid-out strings, and the answers computed from it: caret and range rectangles, the position
// under a point, the visual edges of a line. Nothing here asks the layout engine: every fact was
// pushed in by layout listeners and by the controller's row synchronisation.
//
// Coordinates are points. Content coordinates are relative to the editor's content element (every
// answer is in them unless said otherwise); a block frame is relative to its parent's content box
// (or to the content element for top-level blocks, whose parent key is 0); lines and a text block's
// range rectangles are relative to that block's text element.

#include "kiv-base/rich_editor/model/node.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view::geometry {

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
};

// Grows `box` to take in `r`; an empty box becomes `r`.
inline void include(std::optional<Rect>& box, const Rect& r) {
    if (!box) {
        box = r;
        return;
    }
    const float right = r.x + r.width > box->x + box->width ? r.x + r.width : box->x + box->width;
    const float bottom = r.y + r.height > box->y + box->height ? r.y + r.height : box->y + box->height;
    box->x = r.x < box->x ? r.x : box->x;
    box->y = r.y < box->y ? r.y : box->y;
    box->width = right - box->x;
    box->height = bottom - box->y;
}

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// A stretch of document positions (relative to the block's content start) shown as a stretch of
// the block's laid-out string (UTF-16 units). `doc_len` 0 is a zero-width insertion at `doc_start`
// (a widget, a composition) standing after a caret there when `side` < 0, before it otherwise.
struct Run {
    size_t doc_start = 0;
    size_t doc_len = 0;
    uint32_t text_start = 0;
    uint32_t text_len = 0;
    int32_t side = 0;
    bool operator==(const Run&) const = default;
};

// One laid-out line of a text block's string: [start, end) in UTF-16 units, the line box in text
// element coordinates.
struct Line {
    std::string text;
    uint32_t start = 0;
    uint32_t end = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float ascent = 0;
    float descent = 0;
    bool operator==(const Line&) const = default;
};

// Lines as the text engine reports them (their text and box): the offsets follow from the texts.
std::vector<Line> lines_from_texts(std::vector<Line> lines);

struct TextGeo {
    std::optional<uint64_t> frame_key;
    std::vector<Run> runs;
    size_t size = 0;        // the block's content size
    uint32_t text_len = 0;  // of the laid-out string
    std::vector<Line> lines;
    std::unordered_map<size_t, float> attachments;  // relative position to the attachment's width
    size_t pos = 0;                                 // where the block's content starts
    Rect bounds;                                    // the text element, relative to its frame
    uint64_t synced = 0;                            // the row synchronisation that last saw the block
};

struct Frame {
    std::optional<uint64_t> parent;
    Rect frame;
    bool operator==(const Frame& o) const {
        return parent == o.parent && frame.x == o.frame.x && frame.y == o.frame.y && frame.width == o.frame.width &&
               frame.height == o.frame.height;
    }
};

struct Hit {
    enum class Kind : uint8_t { Text, Node };
    Kind kind = Kind::Text;
    size_t pos = 0;
    // Text hits: false at or past the end of a wrapped line that is not the block's last.
    bool forward = true;
    bool operator==(const Hit&) const = default;
};

// The runs of a textblock laid out as its plain text (one U+FFFC per position an inline non-text
// node covers), and that text's length.
std::pair<std::vector<Run>, uint32_t> plain_runs(const model::Node& textblock);

// The UTF-16 offset of a relative position, and back (the caller adds `pos`).
uint32_t text_offset(const TextGeo& text, size_t rel);
size_t offset_position(const TextGeo& text, uint32_t offset);
// The index of the line holding an offset (lines not empty).
size_t line_of(const std::vector<Line>& lines, uint32_t offset, bool forward);

class Geometry {
public:
    using Measurer = std::function<float(std::string_view font, std::string_view text)>;

    std::string font = "16px sans-serif";
    std::unordered_map<uint64_t, Frame> frames;
    std::unordered_map<uint64_t, Point> content_offsets;
    std::unordered_map<uint64_t, TextGeo> texts;
    std::unordered_map<uint64_t, size_t> atoms;
    Measurer measurer;

    std::optional<Point> origin(uint64_t key) const;
    std::optional<std::pair<Point, const TextGeo*>> text_box(uint64_t key) const;
    std::optional<Rect> caret_rect(size_t pos, bool forward) const;
    float x_in_line(const TextGeo& text, const Line& line, uint32_t offset) const;
    float x_at(const Line& line, const std::vector<std::pair<uint32_t, float>>& attachments, uint32_t k) const;
    std::vector<std::pair<uint32_t, float>> line_attachments(const TextGeo& text, const Line& line) const;
    std::vector<Rect> text_range_rects(uint64_t key, size_t from, size_t to) const;
    std::vector<Rect> range_rects(size_t from, size_t to) const;
    std::optional<Hit> hit_in(Point point, std::optional<std::pair<size_t, size_t>> range) const;
    std::optional<size_t> line_edge(size_t pos, bool forward, bool end) const;
    // The first text block whose range holds the position.
    const std::pair<const uint64_t, TextGeo>* text_at(size_t pos) const;
    // The text blocks as the row synchronisation lists them, (key, content start) in document
    // order: `text_at` looks positions up in that order until it no longer answers, so that an edit
    // that moves every later block sorts no index of them.
    void order_texts(const std::vector<std::pair<uint64_t, uint64_t>>& rows);

private:
    float measure(std::string_view text) const;
    // The text blocks by start, for `text_at`.
    mutable std::vector<std::pair<size_t, uint64_t>> m_text_index;
};

}  // namespace kiv_base::rich_editor::view::geometry
