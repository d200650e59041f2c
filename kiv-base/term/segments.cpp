#include "kiv-base/term/segments.h"

#include "kiv-base/term/width.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <optional>

namespace kiv_base::term::segments {

namespace {

struct SegmentKind {
    bool wide = false;
    // A wide character standing in one cell (its second cell written over).
    bool narrow = false;
    // The measured width of the wide pieces, in hundredths of a point.
    int64_t hundredths = 0;
    bool operator==(const SegmentKind&) const = default;
};

}  // namespace

size_t cell_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) n += cells(next_char(text, i));
    return n;
}

size_t cell_count(const TerminalRun& run) { return run.narrow ? 1 : cell_count(run.text); }

std::vector<Segment> segments(const std::vector<TerminalRun>& runs, float advance, std::string_view font,
                              const Measure& measure) {
    std::vector<Segment> out;
    std::optional<SegmentKind> last_kind;
    bool ends_in_joiner = false;
    size_t column = 0;
    for (const TerminalRun& run : runs) {
        const std::string_view text = run.text;
        size_t i = 0;
        while (i < text.size()) {
            // A piece: one character that occupies cells, with the zero-width ones after it.
            const size_t start = i;
            char32_t last = next_char(text, i);
            size_t w = cells(last);
            while (i < text.size()) {
                size_t j = i;
                const char32_t c = next_char(text, j);
                if (cells(c) != 0) break;
                last = c;
                i = j;
            }
            const std::string_view piece = text.substr(start, i - start);
            SegmentKind kind;
            if (w > 1) {
                kind.wide = true;
                kind.narrow = run.narrow;
                kind.hundredths = int64_t(std::llround(double(measure(font, piece)) * 100.0));
                if (run.narrow) w = 1;
            }
            if (out.empty() || !last_kind || !(*last_kind == kind) || ends_in_joiner) {
                Segment segment;
                const float measured = float(kind.hundredths) / 100.0f;
                if (kind.narrow && measured > advance) {
                    // Smaller, so that it ends where its one cell does: the font string starts
                    // with its size in pixels.
                    segment.font_size = std::strtof(std::string(font).c_str(), nullptr) * (advance / measured);
                    segment.x = advance * float(column);
                } else if (kind.wide) {
                    segment.spacing = float(w) * advance - measured;
                    segment.x = advance * float(column) + segment.spacing / 2;
                } else {
                    segment.x = advance * float(column);
                }
                out.push_back(std::move(segment));
                last_kind = kind;
            }
            Segment& segment = out.back();
            if (!segment.runs.empty() && segment.runs.back().style == run.style &&
                segment.runs.back().narrow == run.narrow)
                segment.runs.back().text += piece;
            else
                segment.runs.push_back(TerminalRun{std::string(piece), run.style, run.narrow});
            ends_in_joiner = kind.wide && last == 0x200D;
            column += w;
        }
    }
    return out;
}

}  // namespace kiv_base::term::segments
