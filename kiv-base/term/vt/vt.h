#pragma once
// The built-in emulator: the parser of parser.h feeding `State`, the screen model. The grid holds
// `rows` rows of exactly `cols` cells; the scrollback keeps rows that left the top of the screen in
// a compact form (their trimmed UTF-8 text and styled runs), so that a kept line costs about its
// text; the alternate screen keeps the main grid aside while it is shown.
//
// Limits: the grid is at most MAX_COLS × MAX_ROWS cells (emulator.h), the scrollback at most
// MAX_SCROLLBACK lines, and at most MAX_EVENTS events wait between two `take_events` (the rest are
// dropped, logged once).

#include "kiv-base/term/emulator.h"
#include "kiv-base/term/vt/parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::term::vt {

using emulator::CursorCell;
using emulator::TerminalColor;
using emulator::TerminalEmulator;
using emulator::TerminalEmulatorEvent;
using emulator::TerminalLine;
using emulator::TerminalModes;
using emulator::TerminalStyle;

struct Cell {
    // 0 marks the second cell of a wide character.
    char32_t ch = U' ';
    TerminalStyle style;
    bool operator==(const Cell&) const = default;
    // A space without flags in the default colours.
    bool is_default() const { return ch == U' ' && style.plain(); }
};
static_assert(sizeof(Cell) == 16);

// A screen row of exactly its width in cells. `used` bounds what was written: every cell at or past
// it is a default blank, so that erasing, scrolling and keeping a row touch only the written cells.
// Whoever writes a cell raises the bound (`touch`); `fill` keeps it itself.
class Row {
public:
    Row() = default;
    explicit Row(size_t n) : m_cells(n) {}

    size_t size() const { return m_cells.size(); }
    Cell& operator[](size_t i) { return m_cells[i]; }
    const Cell& operator[](size_t i) const { return m_cells[i]; }
    Cell* data() { return m_cells.data(); }
    const Cell* data() const { return m_cells.data(); }
    auto begin() { return m_cells.begin(); }
    auto end() { return m_cells.end(); }
    auto begin() const { return m_cells.begin(); }
    auto end() const { return m_cells.end(); }
    bool operator==(const Row& o) const { return m_cells == o.m_cells; }

    // One past the last cell that may differ from a default blank.
    size_t used() const { return m_used; }
    // Cells before `end` may have been written.
    void touch(size_t end) { m_used = std::max(m_used, std::min(end, m_cells.size())); }
    // Cells `from` to `to` become `cell`.
    void fill(size_t from, size_t to, const Cell& cell);
    // The width changes; new cells are default blanks.
    void resize(size_t n);

private:
    std::vector<Cell> m_cells;
    size_t m_used = 0;
};
using Grid = std::vector<Row>;

// A row that left the screen: the text of its cells up to the last one that is not a default blank,
// and its runs, in one allocation.
class KeptRow {
public:
    KeptRow() = default;
    explicit KeptRow(const Row& row);
    TerminalLine line() const;
    // The width the row had on the screen.
    uint16_t width() const { return m_width; }
    // The bytes the row holds besides this record.
    size_t heap_bytes() const;

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_text = 0;
    uint16_t m_runs = 0;
    uint16_t m_width = 0;
};

// The line of a screen row: trailing default cells dropped, continuation cells skipped, equal styles
// merged.
TerminalLine line_of(const Row& row);

// The first value of parameter `i`, or `d` when it is missing or 0.
uint16_t arg(const Params& params, size_t i, uint16_t d);

class State final : public Handler {
public:
    State(uint16_t cols, uint16_t rows, size_t scrollback_limit);

    // --- the parser's callbacks ---
    void print(char32_t c) override;
    void print_ascii(std::string_view text) override;
    void execute(uint8_t control) override;
    void csi_dispatch(const Params& params, std::string_view intermediates, bool ignore, char final) override;
    void esc_dispatch(std::string_view intermediates, bool ignore, char final) override;
    void osc_dispatch(std::span<const std::string_view> params) override;

    // --- screen operations ---
    void linefeed();
    void scroll_down(size_t n);
    void scroll_up_no_scrollback(size_t n);
    void erase(size_t row, size_t from, size_t to);
    void push_scrollback(const Row& row);
    void enter_alternate();
    void leave_alternate(bool restore_cursor);
    void full_reset();
    void set_mode(const Params& params, bool is_private, bool on);
    void sgr(const Params& params);
    void resize(uint16_t cols, uint16_t rows);

    // --- reading ---
    size_t line_count() const { return m_scrollback.size() + m_rows; }
    TerminalLine line(size_t index) const;
    std::optional<CursorCell> cursor() const;
    std::vector<TerminalEmulatorEvent> take_events();
    TerminalModes modes() const { return {m_application_cursor_keys, m_bracketed_paste}; }

    // What tests and invariant checks read.
    uint16_t cols() const { return m_cols; }
    uint16_t rows() const { return m_rows; }
    size_t cursor_col() const { return m_cursor_col; }
    size_t cursor_row() const { return m_cursor_row; }
    bool wrap_pending() const { return m_wrap_pending; }
    bool autowrap() const { return m_autowrap; }
    bool alternate_shown() const { return m_saved_screen.has_value(); }
    size_t scroll_top() const { return m_scroll_top; }
    size_t scroll_bottom() const { return m_scroll_bottom; }
    size_t scrollback_size() const { return m_scrollback.size(); }
    size_t scrollback_limit() const { return m_scrollback_limit; }
    const TerminalStyle& pen() const { return m_pen; }
    const Grid& grid() const { return m_grid; }
    const std::deque<KeptRow>& scrollback() const { return m_scrollback; }
    size_t queued_events() const { return m_events.size(); }
    // Whether every invariant of the model holds (rows of exactly `cols` cells, cursor and region on
    // the screen, limits kept).
    bool consistent() const;

private:
    struct Saved {
        size_t col = 0;
        size_t row = 0;
        TerminalStyle pen;
    };

    void queue(TerminalEmulatorEvent event);
    void put(char32_t c, uint8_t width);
    void clamp_cursor();
    TerminalColor extended_color(const Params& params, size_t& i);

    Grid m_grid;
    std::deque<KeptRow> m_scrollback;
    std::vector<TerminalEmulatorEvent> m_events;
    std::optional<Grid> m_saved_screen;
    // The alternate screen's rows while the main screen is shown, reused by the next switch.
    Grid m_spare_screen;
    Saved m_alt;
    Saved m_saved;
    uint16_t m_cols = 1;
    uint16_t m_rows = 1;
    size_t m_scrollback_limit = 0;
    size_t m_cursor_col = 0;
    size_t m_cursor_row = 0;
    size_t m_scroll_top = 0;
    size_t m_scroll_bottom = 0;
    bool m_application_cursor_keys = false;
    bool m_bracketed_paste = false;
    bool m_wrap_pending = false;
    TerminalStyle m_pen;
    bool m_cursor_visible = true;
    bool m_autowrap = true;
};

class VtEmulator final : public TerminalEmulator {
public:
    VtEmulator(uint16_t cols, uint16_t rows, size_t scrollback);

    void feed(std::string_view bytes) override;
    void resize(uint16_t cols, uint16_t rows) override;
    size_t line_count() const override;
    TerminalLine line(size_t index) const override;
    std::optional<CursorCell> cursor() const override;
    std::vector<TerminalEmulatorEvent> take_events() override;
    TerminalModes modes() const override;

    const State& state() const { return m_state; }

private:
    State m_state;
    Parser m_parser;
};

}  // namespace kiv_base::term::vt
