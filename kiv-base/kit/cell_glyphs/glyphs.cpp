// The glyph strings of rules, bars and tracks, the mark tables and the cell arithmetic: plain
// functions of counts, kept apart from the elements that show them.

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"

#include "kiv-base/theme/theme.h"
#include "kiv-core/color/color.h"
#include "kiv-core/element/ambient.h"

#include <cmath>

namespace kiv_base::terminal {

namespace {

// `cells` glyphs, each chosen by `heavy(i)`.
template <class Heavy>
std::string bar(size_t cells, Heavy heavy) {
    std::string out;
    out.reserve(cells * LIGHT_LINE.size());
    for (size_t i = 0; i < cells; ++i) out += heavy(i) ? HEAVY_LINE : LIGHT_LINE;
    return out;
}

size_t fit(float length, float unit) {
    if (!(unit > 0.0f)) return 0;
    const double n = std::floor(double(length) / double(unit) + 0.01);
    // A negative or not-a-number length fits nothing; an infinite one is no count either.
    if (!(n >= 1.0) || !std::isfinite(n)) return 0;
    return size_t(n);
}

}  // namespace

const Mark& radio_mark(bool selected) { return selected ? RADIO_ON : RADIO_OFF; }

const Mark& box_mark(bool on, bool indeterminate) {
    if (indeterminate) return BOX_MIXED;
    return on ? BOX_ON : BOX_OFF;
}

AdaptiveColor accent_color() {
    return AdaptiveColor::same(kiv_core::color::Hsla{217.0f / 360.0f, 0.91f, 0.60f, 1.0f});
}

AdaptiveColor tone_color(Tone tone) {
    if (tone >= 3) return accent_color();
    const auto theme = theme::current();
    return tone == 2 ? theme->muted_foreground : theme->foreground;
}

size_t cells_in(float width, float cell) { return fit(width, cell); }

size_t rows_in(float height, float line) { return fit(height, line); }

float cell_width() {
    namespace ambient = kiv_core::element::ambient;
    if (auto cell = ambient::cell_size()) return cell->width.value;
    return ambient::text_metrics("", "0").width;
}

float line_height() {
    const auto metrics = kiv_core::element::ambient::text_metrics("", "0");
    return metrics.ascent + metrics.descent;
}

std::string rule(size_t cells) {
    return bar(cells, [](size_t) { return false; });
}

std::string progress_bar(size_t cells, size_t filled) {
    return bar(cells, [filled](size_t i) { return i < filled; });
}

std::string progress_indeterminate(size_t cells, size_t segment, size_t end) {
    return bar(cells, [segment, end](size_t i) { return i + segment > end && i < end; });
}

std::string slider_track(size_t cells, size_t lo, size_t hi) {
    return bar(cells, [lo, hi](size_t i) { return lo <= i && i <= hi; });
}

std::string quote_rows(size_t rows) {
    std::string out(QUOTE_GLYPH);
    for (size_t i = 1; i < rows; ++i) {
        out += '\n';
        out += QUOTE_GLYPH;
    }
    return out;
}

Runs split_run(std::string_view text, std::string_view glyph) {
    Runs runs;
    if (glyph.empty()) {
        runs.middle = std::string(text);
        return runs;
    }
    size_t lead = 0;
    while (text.substr(lead, glyph.size()) == glyph) lead += glyph.size();
    const size_t next = text.find(glyph, lead);
    const size_t tail = next == std::string_view::npos ? text.size() : next;
    runs.lead = std::string(text.substr(0, lead));
    runs.middle = std::string(text.substr(lead, tail - lead));
    runs.tail = std::string(text.substr(tail));
    return runs;
}

}  // namespace kiv_base::terminal
