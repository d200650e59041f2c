// Block (column) selection: one selection per visual row between two points.

#include <algorithm>
#include <cmath>

#include "kiv-base/editor/display/display.h"
#include "kiv-base/editor/edit/expand.h"
#include "kiv-base/editor/state.h"
#include "kiv-core/log/log.h"

namespace kiv_base::editor::select {

std::vector<Selection> block(const display::RowLayout& layout, uint64_t first_row, uint64_t last_row, float x0,
                             float x1) {
    std::vector<Selection> out;
    const float a = std::max(x0, 0.0f), h = std::max(x1, 0.0f);
    if (last_row - first_row >= MAX_BLOCK_SELECTIONS)
        kiv_core::log::warn("kiv_base::editor::select", "CodeEditor: a column selection over {} rows keeps the first {}",
                            last_row - first_row + 1, MAX_BLOCK_SELECTIONS);
    const uint64_t end = std::min(last_row, first_row + MAX_BLOCK_SELECTIONS - 1);
    out.reserve(size_t(end - first_row + 1));
    for (uint64_t r = first_row; r <= end; ++r)
        out.push_back(Selection{std::nullopt, layout.offset_at(r, a), layout.offset_at(r, h)});
    return out;
}

}  // namespace kiv_base::editor::select

namespace kiv_base::editor::state {

Selections State::block_selection(float x0, float y0, float x1, float y1) const {
    const display::MapLayout layout(display, buffer);
    const float h = std::isfinite(font.line_height) ? std::max(font.line_height, 1.0f) : 1.0f;
    const uint64_t count = layout.row_count();
    const double last = count == 0 ? 0.0 : double(count - 1);
    auto row_of = [&](float y) { return std::floor(double(y) / double(h)); };
    auto clamp_row = [&](double r) { return uint64_t(std::clamp(std::isnan(r) ? 0.0 : r, 0.0, last)); };
    const uint64_t r0 = clamp_row(row_of(y0)), r1 = clamp_row(row_of(y1));
    Selections out{select::block(layout, std::min(r0, r1), std::max(r0, r1), x0, x1), 0};
    if (out.list.empty()) return Selections::one(Selection::caret(0));
    const bool down = row_of(y1) >= double(r0);
    out.primary = down ? out.list.size() - 1 : 0;
    out.normalize();
    return out;
}

}  // namespace kiv_base::editor::state
