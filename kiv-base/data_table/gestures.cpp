// Fit ranges and text bounds, fitted widths, the double release and the landing place of a move.

#include "kiv-base/data_table/gestures.h"

#include "kiv-base/data_table/columns.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::data_table::gestures {

axis::Range fit_rows(axis::Range visible, uint64_t data_start, uint64_t loaded_rows, uint64_t row_count) {
    const uint64_t from = std::max(visible.first > FIT_REACH ? visible.first - FIT_REACH : 0, data_start);
    const uint64_t to = std::min({visible.end + FIT_REACH, row_count, data_start + loaded_rows});
    return axis::Range{from, std::max(from, to)};
}

size_t shown_prefix(std::string_view text, float widest, float font_size) {
    // NaN and tiny sizes count as one point; NaN and tiny widths as room for one character.
    const double quarter = (font_size >= 1 ? double{font_size} : 1.0) / 4;
    double fits = std::ceil(double{widest} / quarter);
    if (!(fits >= 1)) fits = 1;
    const auto limit = static_cast<size_t>(std::min(fits, 1e15));
    // Fewer bytes than the limit are fewer characters too.
    if (text.size() <= limit) return text.size();
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == limit) return i;
            ++chars;
        }
    }
    return text.size();
}

float fit_width(const DataTableColumn& column, float header_width,
                const std::function<void(const std::function<void(std::string_view)>&)>& texts,
                const std::function<float(std::string_view)>& measure, float font_size, float widest_allowed) {
    float widest = header_width + (column.sortable ? 20.0f : 0.0f);
    texts([&](std::string_view text) {
        if (text.empty()) return;
        widest = std::max(widest, measure(text.substr(0, shown_prefix(text, widest_allowed, font_size))));
    });
    float padding = column.fit_padding ? column.fit_padding->value : 0.0f;
    if (!(padding >= 0)) padding = 0;
    return std::ceil(padding + widest);
}

bool ReleaseClock::release(size_t column, double dx, int64_t now_ns) {
    if (std::fabs(dx) > DRAG_SLOP) {
        m_at.reset();
        return false;
    }
    if (m_at && m_column == column && now_ns - *m_at < FIT_WINDOW_NS) {
        m_at.reset();
        return true;
    }
    m_column = column;
    m_at = now_ns;
    return false;
}

size_t move_target(const columns::Columns& set, size_t from, double x, double scroll, double area_width) {
    const size_t n = set.count();
    size_t first = 0;
    size_t end = set.left();
    if (from >= n - set.right()) {
        first = n - set.right();
        end = n;
    } else if (from >= set.left()) {
        first = set.left();
        end = n - set.right();
    }
    const size_t last = end > first ? end - 1 : first;
    const auto found = set.display_at(std::max(x, 0.0), scroll, area_width);
    size_t target = found ? *found : (x < 0 ? first : last);
    return std::min(std::max(target, first), last);
}

}  // namespace kiv_base::data_table::gestures
