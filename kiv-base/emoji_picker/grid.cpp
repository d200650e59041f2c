#include "kiv-base/emoji_picker/grid.h"

#include "kiv-core/log/log.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>

namespace kiv_base::emoji_picker::grid {

namespace {

// A header's key: the group id alone; a cells row's: the group id and its catalogue rows in order.
uint64_t grid_row_key(EmojiGroupId group, const uint32_t* rows, size_t count) {
    thread_local std::vector<uint8_t> bytes;
    bytes.assign(1, uint8_t(group));
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(rows[i] >> (8 * b)));
    return XXH3_64bits(bytes.data(), bytes.size());
}

}  // namespace

uint32_t effective_columns(uint32_t columns) {
    if (columns > MAX_COLUMNS) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            kiv_core::log::warn("kiv_base::emoji_picker", "EmojiPicker: `columns` {} is above {}; rows hold {} cells",
                                columns, MAX_COLUMNS, MAX_COLUMNS);
        return MAX_COLUMNS;
    }
    return std::max<uint32_t>(columns, 1);
}

Grid Grid::make(const std::vector<Section>& sections, uint32_t columns) {
    const uint32_t c = std::clamp<uint32_t>(columns, 1, MAX_COLUMNS);
    Grid grid;
    size_t total = 0;
    for (const Section& s : sections) total += s.items.size();
    grid.cells.reserve(total);
    grid.cell_rows.reserve(total);
    for (const Section& s : sections) {
        if (s.items.empty()) continue;
        const uint32_t number = uint32_t(grid.sections.size());
        grid.sections.emplace_back(s.group, uint32_t(grid.rows.size()));
        if (s.header) {
            grid.rows.push_back(Row::header(number));
            grid.keys.push_back(grid_row_key(s.group, nullptr, 0));
        }
        for (size_t at = 0; at < s.items.size(); at += c) {
            const uint32_t run = uint32_t(std::min<size_t>(c, s.items.size() - at));
            const uint32_t row = uint32_t(grid.rows.size());
            grid.rows.push_back(Row::cells(number, uint32_t(grid.cells.size()), run));
            grid.keys.push_back(grid_row_key(s.group, s.items.data() + at, run));
            grid.cells.insert(grid.cells.end(), s.items.begin() + ptrdiff_t(at), s.items.begin() + ptrdiff_t(at + run));
            grid.cell_rows.insert(grid.cell_rows.end(), run, row);
        }
    }
    return grid;
}

std::optional<uint32_t> Grid::step(std::optional<uint32_t> current, Move move, uint32_t page) const {
    if (cells.empty()) return std::nullopt;
    const uint32_t last = uint32_t(cells.size() - 1);
    if (!current || *current > last) return move == Move::Last ? last : 0;
    const uint32_t i = *current;
    switch (move) {
        case Move::Previous: return i == 0 ? 0 : i - 1;
        case Move::Next: return std::min(i + 1, last);
        case Move::First: return 0;
        case Move::Last: return last;
        case Move::Up:
        case Move::Down:
        case Move::PageUp:
        case Move::PageDown: break;
    }
    const bool down = move == Move::Down || move == Move::PageDown;
    const uint32_t wanted = (move == Move::Up || move == Move::Down) ? 1 : std::max<uint32_t>(page, 1);
    const uint32_t from = cell_rows[i];
    const uint32_t column = i - rows[from].start;
    std::optional<uint32_t> reached;
    uint32_t seen = 0;
    int64_t r = from;
    while (seen < wanted) {
        r += down ? 1 : -1;
        if (r < 0 || r >= int64_t(rows.size())) break;
        if (rows[size_t(r)].kind != Row::Kind::Cells) continue;
        reached = uint32_t(r);
        ++seen;
    }
    if (!reached) return i;
    const Row& target = rows[*reached];
    return target.start + std::min(column, target.count - 1);
}

}  // namespace kiv_base::emoji_picker::grid
