#pragma once
// The emoji picker's laid-out content: sections (a group's emoji, with or without a header) cut into
// rows of at most `columns` cells, each row keyed by what it shows so the keyed virtual list keeps
// rows whose emoji stay, and the moves of a highlighted cell through it.

#include "kiv-base/emoji_picker/data.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::emoji_picker::grid {

// The most cells a row holds, whatever `columns` asks: each row builds that many cell elements.
inline constexpr uint32_t MAX_COLUMNS = 256;

struct Section {
    std::vector<uint32_t> items;
    bool header = false;
    EmojiGroupId group = EmojiGroupId::Recent;
};

struct Row {
    enum class Kind : uint8_t { Header, Cells };
    Kind kind = Kind::Cells;
    uint32_t section = 0;
    // Cells only: the number of the first cell and how many the row holds (at least 1).
    uint32_t start = 0;
    uint32_t count = 0;

    static Row header(uint32_t section) { return Row{Kind::Header, section, 0, 0}; }
    static Row cells(uint32_t section, uint32_t start, uint32_t count) { return Row{Kind::Cells, section, start, count}; }
    bool operator==(const Row&) const = default;
};

enum class Move : uint8_t { Previous, Next, Up, Down, First, Last, PageUp, PageDown };

struct Grid {
    std::vector<Row> rows;
    // The catalogue row of each cell, in reading order.
    std::vector<uint32_t> cells;
    // The grid row of each cell.
    std::vector<uint32_t> cell_rows;
    // Per laid-out section: its group and its first grid row.
    std::vector<std::pair<EmojiGroupId, uint32_t>> sections;
    // One key per row.
    std::vector<uint64_t> keys;

    // Lays the sections out in rows of `columns` cells (below 1 counts as 1, above MAX_COLUMNS as
    // MAX_COLUMNS); sections without items get no rows.
    static Grid make(const std::vector<Section>& sections, uint32_t columns);
    // Where `move` takes the cell `current` (pages of `page` cell rows, at least 1); none without
    // cells.
    std::optional<uint32_t> step(std::optional<uint32_t> current, Move move, uint32_t page) const;

    bool operator==(const Grid&) const = default;
};

// The column count a grid lays out for the `columns` prop; a count above MAX_COLUMNS is logged,
// once per process.
uint32_t effective_columns(uint32_t columns);

}  // namespace kiv_base::emoji_picker::grid
