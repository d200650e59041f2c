// Hit testing, UTF-16 offsets, the diagnostics at an offset and the hover and press payloads.

#include "kiv-base/editor/display/hooks.h"

#include "kiv-base/editor/edit/movement.h"
#include "kiv-base/editor/state.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::editor::hooks {

namespace {

using kiv_core::element::Json;

Json hooks_position(const data::EditorPosition& p) { return Json{{"line", p.line}, {"column", p.column}}; }

Json hooks_range(const data::EditorRange& r) {
    return Json{{"start", hooks_position(r.start)}, {"end", hooks_position(r.end)}};
}

}  // namespace

std::pair<uint64_t, bool> hit(const state::State& st, float x, float y) {
    const float lh = st.font.line_height;
    const double H = std::isfinite(lh) && lh >= 1 ? double(lh) : 1.0;
    const uint64_t n = st.display.row_count();
    const double fy = std::isfinite(y) ? double(y) : 0.0;
    const double fx = std::isfinite(x) ? double(x) : 0.0;
    const double r = std::floor(fy / H);
    const uint64_t row = n == 0 ? 0 : std::min<uint64_t>(r > 0 ? uint64_t(std::min(r, 1e18)) : 0, n - 1);
    uint64_t offset = st.display.offset_at(st.buffer, row, std::max(fx, 0.0));
    if (fx < 0 || fy < 0) return {offset, false};
    if (fy >= H * double(n)) return {offset, false};
    const display::Row rr = st.display.row(row);
    const double caret = st.display.locate(st.buffer, offset).second;
    if (caret > fx) {
        if (offset > rr.start) return {movement::prev_grapheme(st.buffer, offset), true};
        return {offset, false};
    }
    return {offset, offset < rr.end};
}

uint32_t utf16_offset(const buffer::Buffer& b, uint64_t offset) {
    const uint64_t units = b.utf16_of(b.clip(offset));
    return uint32_t(std::min<uint64_t>(units, UINT32_MAX));
}

std::vector<data::EditorDiagnostic> diagnostics_at(const state::State& st, uint64_t offset) {
    const auto& marks = st.diagnostic_marks;
    std::vector<data::EditorDiagnostic> out;
    if (marks.empty()) return out;
    const buffer::Buffer& b = st.buffer;
    const uint64_t line = b.line_of(offset);
    const uint64_t E = b.line_end(line);
    const uint64_t F = std::max(E, offset);
    const uint64_t L = st.diagnostic_bound;
    const auto lo = std::partition_point(marks.begin(), marks.end(), [&](const diagnostics::DiagnosticMark& m) {
        return diagnostics::saturating_add(m.start, L) < offset;
    });
    auto hi = std::partition_point(marks.begin(), marks.end(), [&](const diagnostics::DiagnosticMark& m) { return m.start <= F; });
    if (hi < lo) hi = lo;
    for (auto it = lo; it != hi; ++it) {
        const uint64_t S = it->start;
        const uint64_t T = it->end;
        bool keep = false;
        if (S < T) keep = S <= offset && offset < T;
        else if (S < b.line_end(b.line_of(S))) keep = offset == S;
        else keep = S > 0 && offset == movement::prev_grapheme(b, S);
        if (keep) out.push_back(it->payload);
    }
    return out;
}

std::pair<uint64_t, uint64_t> hit_range(const state::State& st, uint64_t offset) {
    auto [a, z] = movement::word_range(st.buffer, offset, st.language->word_chars);
    if (offset < a || offset >= z) return {offset, movement::next_grapheme(st.buffer, offset)};
    return {a, z};
}

Json modifiers_json(const Modifiers& m) {
    return Json{{"control", m.control}, {"alt", m.alt}, {"shift", m.shift}, {"platform", m.platform}};
}

Json bounds_json(const Bounds& b) {
    return Json{{"origin", Json{{"x", b.x}, {"y", b.y}}}, {"size", Json{{"width", b.width}, {"height", b.height}}}};
}

Json editor_bounds_json(const EditorBounds& b) {
    return Json{{"bounds", bounds_json(b.bounds)}, {"pageBounds", bounds_json(b.page_bounds)}};
}

Json text_press_json(const EditorTextPressEvent& e) {
    return Json{{"position", hooks_position(e.position)},
                {"offset", e.offset},
                {"range", hooks_range(e.range)},
                {"pagePosition", Json{{"x", e.page_x}, {"y", e.page_y}}},
                {"modifiers", modifiers_json(e.modifiers)},
                {"clicks", e.clicks}};
}

Json hover_json(const EditorHoverEvent& e) {
    return Json{{"position", hooks_position(e.position)},
                {"offset", e.offset},
                {"range", hooks_range(e.range)},
                {"pagePosition", Json{{"x", e.page_x}, {"y", e.page_y}}},
                {"pageBounds", bounds_json(e.page_bounds)},
                {"modifiers", modifiers_json(e.modifiers)}};
}

}  // namespace kiv_base::editor::hooks
