#include "kiv-platform-macos/text/geometry.h"

#include "kiv-platform-macos/text/attributes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_platform_macos::text {

namespace ht = kiv_host::text;

std::vector<LineBox> line_boxes(const LaidLines& laid) {
    std::vector<LineBox> boxes;
    boxes.reserve(laid.lines.size());
    const double H = laid.height;
    for (const LaidLine& l : laid.lines) {
        LineBox box;
        box.line = l.line;
        box.start = std::max<int64_t>(l.start, 0);
        box.end = std::max(l.end, box.start);
        int64_t before = l.break_len > box.end ? 0 : box.end - l.break_len;  // saturating
        box.end_before_break = std::max(before, box.start);
        box.x = l.x;
        box.top = H - (l.y + l.line->ascent());
        box.bottom = H - (l.y - l.line->descent());
        box.leading = l.line->leading();
        box.width = l.line->width();
        boxes.push_back(std::move(box));
    }
    return boxes;
}

HitPosition CoreTextLayout::hit_test(double x, double y) const {
    const LaidLines& laid = this->laid();
    if (laid.lines.empty()) return {0, true};
    std::vector<LineBox> boxes = line_boxes(laid);
    size_t chosen = boxes.size() - 1;
    for (size_t i = 0; i < laid.lines.size(); ++i) {
        const LaidLine& l = laid.lines[i];
        double lower = laid.height - l.y + l.line->descent() + l.line->leading();
        if (y < lower) {
            chosen = i;
            break;
        }
    }
    const LineBox& box = boxes[chosen];
    int64_t i = box.line->index_for_position(x - box.x);
    i = std::clamp(i, box.start, box.end);
    int64_t result = std::min(i, box.end_before_break);
    bool downstream = true;
    if (box.end_before_break == box.end && chosen + 1 < boxes.size() && boxes[chosen + 1].start == box.end &&
        i == box.end && result > box.start)
        downstream = false;
    result = std::clamp<int64_t>(result, 0, std::numeric_limits<uint32_t>::max());
    return {uint32_t(result), downstream};
}

std::optional<uint32_t> char_at(const kiv_core::text::TextLayout& handle,
                                kiv_core::geometry::Point<float> origin, double x, double y) {
    const CoreTextLayout* layout = core_text_layout(handle);
    if (!layout) return std::nullopt;
    x -= origin.x;
    y -= origin.y;
    // A point that is not finite is no point: it lies under no character.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    std::vector<LineBox> boxes = line_boxes(layout->laid());
    const LineBox* best = nullptr;
    double best_distance = 0;
    for (const LineBox& box : boxes) {
        if (x < box.x - 4 || x > box.x + box.width + 4 || y < box.top - 4 || y > box.bottom + 4) continue;
        double distance = y < box.top ? box.top - y : y > box.bottom ? y - box.bottom : 0;
        if (!best || distance < best_distance) {
            best = &box;
            best_distance = distance;
        }
    }
    if (!best) return std::nullopt;
    int64_t i = std::clamp<int64_t>(best->line->index_for_position(x - best->x), best->start, best->end);
    if (best->x + best->line->offset_for_index(uint32_t(i)) > x && i > best->start) --i;
    if (i < std::max(best->end, best->start + 1)) return uint32_t(i);
    return std::nullopt;
}

std::vector<std::pair<double, double>> LineBox::spans(int64_t s, int64_t e) const {
    std::vector<std::pair<double, double>> spans;
    int64_t lo = std::max(std::max<int64_t>(start, 0), s);
    int64_t hi = std::min(e, end);
    double min_left = INFINITY, max_right = -INFINITY;
    bool any_rtl = false;
    bool end_rtl = false, start_rtl = false;
    for (const ht::Run& run : line->runs()) {
        if (run.glyphs.empty()) continue;
        const KivAttributes* kiv = kiv_attributes(run.attributes.get());
        if (run.token || (kiv && kiv->ellipsis)) continue;
        int64_t rs = run.start, re = run.end;
        double left = x + run.x;
        double right = left + run.width;
        min_left = std::min(min_left, left);
        max_right = std::max(max_right, right);
        any_rtl = any_rtl || run.rtl;
        if (re >= end) end_rtl = run.rtl;
        if (rs <= start) start_rtl = run.rtl;
        int64_t a = std::max(rs, lo), b = std::min(re, hi);
        if (a >= b) continue;
        double first = rs >= lo ? (run.rtl ? right : left) : x + line->offset_for_index(uint32_t(a));
        double second = hi < re ? x + line->offset_for_index(uint32_t(b)) : (run.rtl ? left : right);
        spans.emplace_back(std::min(first, second), std::max(first, second));
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const auto& p, const auto& q) { return std::strong_order(p.first, q.first) < 0; });
    if (spans.empty()) return spans;
    if (end < e) {
        if (end_rtl && start_rtl)
            spans.front().first = min_left;
        else
            spans.back().second = std::max(spans.back().second, max_right);
    }
    std::vector<std::pair<double, double>> kept;
    if (any_rtl) {
        for (const auto& span : spans) {
            if (!kept.empty() && span.first <= kept.back().second + 0.01)
                kept.back().second = std::max(kept.back().second, span.second);
            else
                kept.push_back(span);
        }
    } else {
        double right = spans.front().second;
        for (const auto& span : spans) right = std::max(right, span.second);
        kept.push_back({spans.front().first, right});
    }
    return kept;
}

void CoreTextLayout::range_rects(uint32_t s, uint32_t e, std::vector<RangeRect>& out) const {
    if (s >= e) return;
    const LaidLines& laid = this->laid();
    for (const LineBox& box : line_boxes(laid)) {
        if (!(int64_t(s) < box.end && std::max<int64_t>(box.start, 0) < int64_t(e))) continue;
        double height = box.line->ascent() + box.line->descent() + box.leading;
        for (const auto& [left, right] : box.spans(s, e))
            out.push_back({float(left), float(box.top), float(right - left), float(height)});
    }
}

}  // namespace kiv_platform_macos::text
