// Native positions and content offsets of the scroll axes, and the windows of rows and columns.

#include "kiv-base/data_table/axis.h"

#include "kiv-base/data_table/columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_base::data_table::axis {

namespace {

constexpr double DT_AXIS_MIN = std::numeric_limits<double>::min();

double dt_axis_clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

double Axis::max_offset() const { return std::max(content - view, 0.0); }

double Axis::native_extent() const { return std::min(content, NATIVE_CAP); }

double Axis::max_native() const { return std::max(native_extent() - view, 0.0); }

double Axis::ratio() const {
    if (!projected()) return 1.0;
    return max_offset() / std::max(native_extent() - view, 1.0);
}

float Axis::scroll_points(double offset) const {
    const double r = ratio();
    const double t = max_offset();
    const double k = max_native();
    const auto kf = static_cast<float>(k);
    float s = std::min(static_cast<float>(dt_axis_clamp(offset / r, 0.0, k)), kf);
    while (s < kf && dt_axis_clamp(static_cast<double>(s) * r, 0.0, t) < offset - 0.000001)
        s = std::min(std::nextafter(s, std::numeric_limits<float>::infinity()), kf);
    return s;
}

Anchor Axis::anchor_at(double offset, double pixel_ratio) const {
    const double t = max_offset();
    const double k = max_native();
    const double off = dt_axis_clamp(offset, 0.0, t);
    const double r = ratio();
    const double m = std::min(k / 64.0, k / 2.0);
    const double lo = std::min(off, m);
    const double hi = std::max(k - std::min(t - off, m), 0.0);
    double p = dt_axis_clamp(off / r, 0.0, k);
    p = std::min(std::max(p, lo), hi);
    const double px = std::max(pixel_ratio, DT_AXIS_MIN);
    p = std::round(p * px) / px;
    const auto kf = static_cast<float>(k);
    const float snapped = std::min(std::max(static_cast<float>(p), 0.0f), kf);
    return Anchor{static_cast<double>(snapped), off};
}

double Axis::offset_at(double s, bool anchored, const Anchor& resting, const std::optional<Anchor>& pending) const {
    const double t = max_offset();
    const double k = max_native();
    const bool far = projected();
    double out = s;
    if (pending) {
        const double p = pending->point;
        const double c = pending->offset;
        if (!far) out = s;
        else if (s < p) out = c * s / std::max(p, DT_AXIS_MIN);
        else out = c + (s - p) * (t - c) / std::max(k - p, DT_AXIS_MIN);
    } else if (!anchored) {
        out = far ? s * t / std::max(native_extent() - view, 1.0) : s;
    } else if (far) {
        const double p = dt_axis_clamp(resting.point, 0.0, k);
        const double c = dt_axis_clamp(resting.offset, 0.0, t);
        if (s < p) {
            const double d = p - s;
            if (c <= p) {
                out = c - std::min(d, c);
            } else {
                const double h = p / 2;
                out = d <= h ? c - d : c - (h + (d - h) * (c - h) / std::max(p - h, DT_AXIS_MIN));
            }
        } else {
            const double d = s - p;
            const double room = k - p;
            const double rest = t - c;
            if (rest <= room) {
                out = c + std::min(d, rest);
            } else {
                const double h = room / 2;
                out = d <= h ? c + d : c + h + (d - h) * (rest - h) / std::max(room - h, DT_AXIS_MIN);
            }
        }
    }
    // A NaN position (none should arrive) shows the first row rather than poisoning the layout.
    if (std::isnan(out)) return 0;
    return dt_axis_clamp(out, 0.0, t);
}

Range visible_rows(double h, double body, double y, uint64_t rows) {
    const auto count = static_cast<double>(rows);
    double top = std::floor(y / h);
    if (std::isnan(top)) top = 0;
    double bottom = std::ceil((y + body) / h);
    if (std::isnan(bottom)) bottom = 0;
    const double first = std::min(std::max(top, 0.0), count);
    const double end = std::max(std::min(std::max(bottom, 0.0), count), first);
    return Range{static_cast<uint64_t>(first), static_cast<uint64_t>(end)};
}

Range row_window(Range visible, uint64_t rows) {
    const uint64_t first = std::min(visible.first > ROW_OVERSCAN ? visible.first - ROW_OVERSCAN : 0, rows);
    const uint64_t end = std::min({visible.end + ROW_OVERSCAN, rows, first + MAX_MOUNTED_ROWS});
    return Range{first, std::max(first, end)};
}

Range visible_cols(const columns::Columns& set, double offset_x, double middle_view) {
    const size_t n = set.count();
    const size_t r = n - set.right();
    const size_t left = set.left();
    const auto& offsets = set.offsets();
    const double a = offsets[left] + offset_x;
    const double b = a + middle_view;
    if (!(b > a) || left >= r || a >= offsets[r]) return Range{r, r};
    const auto begin = offsets.begin();
    const auto stop = begin + static_cast<ptrdiff_t>(r);
    // Offsets never decrease, so the counts are bisections.
    const auto at_or_below = static_cast<size_t>(std::upper_bound(begin, stop, a) - begin);
    size_t first = at_or_below > 0 ? at_or_below - 1 : 0;
    first = std::max(first, left);
    size_t end = static_cast<size_t>(std::lower_bound(begin, stop, b) - begin);
    end = std::min(std::max(end, first), r);
    return Range{first, end};
}

std::vector<size_t> col_window(const columns::Columns& set, Range visible) {
    std::vector<size_t> out;
    if (visible.first >= visible.end) return out;
    const size_t n = set.count();
    const size_t lo = set.left();
    const size_t hi = n - set.right();
    size_t first = std::min<size_t>(visible.first > COL_OVERSCAN ? visible.first - COL_OVERSCAN : 0, n);
    size_t end = std::min<size_t>(visible.end + COL_OVERSCAN, n);
    first = std::max(first, lo);
    end = std::min(end, hi);
    if (end > first) end = std::min(end, first + MAX_MOUNTED_COLUMNS);
    for (size_t p = first; p < end; ++p) out.push_back(set.order()[p]);
    return out;
}

uint64_t row_base(Range visible) { return visible.first / ROW_BLOCK * ROW_BLOCK; }

size_t col_base(Range visible, size_t left) {
    return std::max<size_t>(static_cast<size_t>(visible.first) / COL_BLOCK * COL_BLOCK, left);
}

float strip_width(const columns::Columns& set, size_t base, const std::vector<size_t>& middle) {
    const auto& offsets = set.offsets();
    const double b = offsets[std::min(base, set.count())];
    double e = 0;
    for (const size_t c : middle) e = std::max(e, offsets[set.position()[c]] + set.widths()[c]);
    return static_cast<float>(std::max(e - b, 0.0));
}

size_t Slots::count(Range range) {
    m_largest = std::max<size_t>(m_largest, static_cast<size_t>(range.size()));
    return m_largest;
}

std::optional<uint64_t> Slots::item(size_t k, size_t count, Range range) {
    if (count == 0) return std::nullopt;
    const uint64_t n = count;
    const uint64_t i = range.first + ((k + n - range.first % n) % n);
    if (i < range.end) return i;
    return std::nullopt;
}

NativeTarget offset_to(bool anchored, const Axis& axis, bool animated, double native, double from, double to,
                       double pixel_ratio) {
    if (!anchored || !axis.projected()) {
        // `scroll_points` gives the first native position at or past the offset, so a move back by
        // less than one native position of a projected axis would land where it started: such a
        // move goes back one native position instead.
        const float s = axis.scroll_points(to);
        const auto current = static_cast<float>(native);
        if (to < from && s >= current && current > 0)
            return NativeTarget{std::max(std::nextafter(current, 0.0f), 0.0f), std::nullopt};
        return NativeTarget{s, std::nullopt};
    }
    if (animated) {
        const double v = to - from + native;
        const Anchor kept{native, from};
        if (std::fabs(axis.offset_at(v, true, kept, std::nullopt) - to) <= 0.5)
            return NativeTarget{static_cast<float>(v), kept};
    }
    const Anchor anchor = axis.anchor_at(to, pixel_ratio);
    return NativeTarget{static_cast<float>(anchor.point), anchor};
}

double reveal_offset(double top, double height, double offset, double body) {
    const double bottom = top + height;
    if (top < offset || height > body) return top;
    if (bottom > offset + body) return bottom - body;
    return offset;
}

bool ScrollMirror::moved(Side side, int64_t now_ns) {
    if (m_last && m_last->first != side && now_ns - m_last->second < MIRROR_ECHO_NS) return false;
    m_last = std::pair(side, now_ns);
    return true;
}

}  // namespace kiv_base::data_table::axis
