#pragma once
// The built-in emulator: the parser of parser.h feeding `State`, the screen model. The grid holds
// `rows` rows of exactly `cols` cells; the scrollback keeps rows that left the top of the screen in
// a compact form (their trimmed UTF-8 text and runs of interned styles), so that a kept line costs
// about its text; the alternate screen keeps the main grid aside while it is shown.
//
// Limits: the grid is at most MAX_COLS × MAX_ROWS cells (emulator.h), the scrollback at most
// MAX_SCROLLBACK lines, and at most MAX_EVENTS events wait between two `take_events` (the rest are
// dropped, logged once by each emulator).

#include "kiv-base/term/emulator.h"
#include "kiv-base/term/vt/parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Style equality on the bytes: the flag byte (its unused top bit masked) and the two colours, read
// as one word (the flags, the text colour, three bytes of the background) and the last byte. The
// same as `==`, without comparing the flags one by one.
[[gnu::always_inline]] inline bool same_style(const TerminalStyle& a, const TerminalStyle& b) {
    static_assert(std::endian::native == std::endian::little && sizeof(TerminalStyle) == 9);
    uint64_t wa = 0;
    uint64_t wb = 0;
    std::memcpy(&wa, &a, 8);
    std::memcpy(&wb, &b, 8);
    const auto* ta = reinterpret_cast<const uint8_t*>(&a);
    const auto* tb = reinterpret_cast<const uint8_t*>(&b);
    return ((wa ^ wb) & ~uint64_t(0x80)) == 0 && ta[8] == tb[8];
}

struct Cell {
    // 0 marks the second cell of a wide character.
    char32_t ch = U' ';
    TerminalStyle style;
    // The combining mark that joined the character (0: none), in the three bytes a cell has left:
    // a character keeps its first mark, later ones are dropped.
    uint8_t mark[3] = {0, 0, 0};
    bool operator==(const Cell&) const = default;
    char32_t joined() const { return char32_t(mark[0]) | char32_t(mark[1]) << 8 | char32_t(mark[2]) << 16; }
    // A space without flags in the default colours. Each member is read at its own width: a cell
    // just made member by member on the stack is then read back from the stores that made it.
    bool is_default() const {
        uint8_t flags = 0;
        std::memcpy(&flags, &style, 1);
        return ch == U' ' && (flags & 0x7F) == 0 && style.fg.is_default() && style.bg.is_default() && joined() == 0;
    }
};
static_assert(sizeof(Cell) == 16);

// A cell's 16 bytes as two words, made in registers from the character and the style's members
// (so that no wide read meets the narrow stores that set a style), for rows to store whole.
struct CellWords {
    uint64_t low = 0;
    uint64_t high = 0;
};
[[gnu::always_inline]] inline CellWords cell_words(char32_t ch, uint8_t flags, TerminalColor fg_color,
                                                   TerminalColor bg_color) {
    uint32_t fg = 0;
    uint32_t bg = 0;
    std::memcpy(&fg, &fg_color, 4);
    std::memcpy(&bg, &bg_color, 4);
    // Bytes 0-3 the character, 4 the flags, 5-8 the text colour, 9-12 the background, 13-15 zero.
    return {uint64_t(ch) | uint64_t(flags) << 32 | uint64_t(fg) << 40, uint64_t(fg >> 24) | uint64_t(bg) << 8};
}
[[gnu::always_inline]] inline CellWords cell_words(char32_t ch, const TerminalStyle& style) {
    static_assert(std::endian::native == std::endian::little && offsetof(Cell, ch) == 0 &&
                  offsetof(Cell, style) == 4 && offsetof(TerminalStyle, fg) == 1 && offsetof(TerminalStyle, bg) == 5);
    uint8_t flags = 0;
    std::memcpy(&flags, &style, 1);
    return cell_words(ch, flags, style.fg, style.bg);
}
[[gnu::always_inline]] inline void store_cell(Cell* at, const CellWords& w) {
    auto* bytes = reinterpret_cast<uint8_t*>(at);
    std::memcpy(bytes, &w.low, 8);
    std::memcpy(bytes + 8, &w.high, 8);
}

// A screen row of exactly its width in cells. `used` bounds what was written: every cell at or past
// it is a default blank, so that erasing, scrolling and keeping a row touch only the written cells.
// Whoever writes a cell raises the bound (`touch`); `blank` keeps it itself.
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
    // Cells `from` to `to` become blanks on `bg`: spaces without flags in the default text colour.
    void blank(size_t from, size_t to, TerminalColor bg);
    // The width changes; new cells are default blanks.
    void resize(size_t n);

private:
    std::vector<Cell> m_cells;
    size_t m_used = 0;
};
using Grid = std::vector<Row>;

// The styles of the scrollback's runs, each kept once while kept rows use it: a run holds its
// style's number, and the table counts the runs that hold each. A style goes with the last run
// that holds it, its number then given to the next new style, lowest first, so that the numbers
// stay packed and the table's end is cut as the scrollback drops its oldest rows: the table holds
// only the styles of the rows kept, and what it holds shrinks with them. A style that stays in use
// keeps its number, however high: a table whose numbers are mostly free is retired whole (`sparse`,
// State::push_scrollback). At most MOST styles (a program setting ever new direct colours would
// otherwise take every number); rows kept while it is full hold their styles themselves. Emptied
// with the scrollback.
class StyleTable {
public:
    static constexpr size_t MOST = 65535;
    // The number of `style`, added when new, with one more run holding it; none when the table is
    // full.
    std::optional<uint16_t> intern(const TerminalStyle& style);
    // One run holding `id` is gone; the style goes with the last.
    void release(uint16_t id);
    const TerminalStyle& operator[](uint16_t id) const { return m_styles[id]; }
    // The styles held.
    size_t size() const { return m_held; }
    // One past the highest number held: the length of the table's arrays.
    size_t extent() const { return m_styles.size(); }
    // The runs holding `id`.
    uint32_t uses(uint16_t id) const { return id < m_uses.size() ? m_uses[id] : 0; }
    // Whether most of the numbers below the extent are free (a few styles still held with high
    // numbers), in a table large enough for it to matter.
    bool sparse() const { return m_styles.size() >= SPARSE_EXTENT && m_held * 4 < m_styles.size(); }
    static constexpr size_t SPARSE_EXTENT = 64;
    void clear();
    // The bytes the table holds.
    size_t heap_bytes() const {
        return m_styles.capacity() * sizeof(TerminalStyle) + m_uses.capacity() * sizeof(uint32_t) +
               m_slots.capacity() * sizeof(uint16_t) + (m_free.capacity() + m_free_words.capacity()) * sizeof(uint64_t);
    }
    // Whether the index holds exactly the styles held, each number free or held as its bits say,
    // and the recent styles are held ones.
    bool consistent() const;

private:
    std::optional<uint16_t> find_or_add(const TerminalStyle& style);
    // A free number, the lowest; a new one at the end when none is free.
    uint16_t take_number();
    void mark_free(uint16_t id, bool free);
    // The index at `size` slots (a power of two), made again from the styles held.
    void reindex(size_t size);
    void unindex(uint16_t id);

    std::vector<TerminalStyle> m_styles;
    // The runs holding each number; 0 for a free one.
    std::vector<uint32_t> m_uses;
    size_t m_held = 0;
    // Open addressing over the held styles' numbers plus one (0 an empty slot), a power of two in
    // size, at most half full and at least an eighth (down to 64 slots).
    std::vector<uint16_t> m_slots;
    // A bit for each free number below the extent, and a bit for each word of those with one set:
    // the lowest free number in a few steps (at most 16 words, then one).
    std::vector<uint64_t> m_free;
    std::vector<uint64_t> m_free_words;
    // The styles last asked for, most recent first (output alternates between a few styles); only
    // held ones.
    std::array<uint16_t, 4> m_recent{};
    size_t m_recent_count = 0;
};

// A row that left the screen: the text of its cells up to the last one that is not a default blank,
// and its runs (where each ends in the text, and its style's number in the table), in one
// allocation.
class KeptRow {
public:
    KeptRow() = default;
    KeptRow(const Row& row, StyleTable& styles);
    TerminalLine line(const StyleTable& styles) const;
    // Hands back the row's hold on its styles, before it is dropped.
    void release(StyleTable& styles) const;
    // Adds how many of the row's runs hold each style to `uses`.
    void count_uses(std::vector<uint32_t>& uses) const;
    // The width the row had on the screen.
    uint16_t width() const { return m_width; }
    // The bytes the row holds besides this record.
    size_t heap_bytes() const;

private:
    // In `m_runs`: the row holds its runs' styles itself (the table was full when it was kept).
    static constexpr uint16_t OWN_STYLES = 0x8000;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_text = 0;
    uint16_t m_runs = 0;
    uint16_t m_width = 0;
};

// The line of a screen row: trailing default cells dropped, continuation cells skipped, equal styles
// merged.
TerminalLine line_of(const Row& row);

// The first value of parameter `i`, or `d` when it is missing or 0.
inline uint16_t arg(const Params& params, size_t i, uint16_t d) {
    const uint16_t v = i < params.size() ? params[i][0] : 0;
    return v == 0 ? d : v;
}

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
    // Screen row `r`, counted from the top.
    const Row& screen_row(size_t r) const { return at(r); }
    const std::deque<KeptRow>& scrollback() const { return m_scrollback; }
    // The table the newest kept rows name their styles in, and the one the oldest `retired_rows`
    // name theirs in (empty without such rows).
    const StyleTable& scrollback_styles() const { return m_styles; }
    const StyleTable& retired_styles() const { return m_retired_styles; }
    size_t retired_rows() const { return m_retired_rows; }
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

    // The grid is a ring: screen row r is m_grid[(m_first + r) mod rows], so that a line feed over
    // the whole screen moves no row. `straighten` makes m_first 0 for the rarer operations that
    // move rows or the grid itself.
    Row& at(size_t r) {
        const size_t i = m_first + r;
        return m_grid[i < m_grid.size() ? i : i - m_grid.size()];
    }
    const Row& at(size_t r) const {
        const size_t i = m_first + r;
        return m_grid[i < m_grid.size() ? i : i - m_grid.size()];
    }
    void straighten();

    void queue(TerminalEmulatorEvent event);
    void put(char32_t c, uint8_t width);
    // Joins a combining mark to the character before the cursor.
    void join(char32_t mark);
    void clamp_cursor();
    TerminalColor extended_color(const Params& params, size_t& i);

    Grid m_grid;
    size_t m_first = 0;
    std::deque<KeptRow> m_scrollback;
    StyleTable m_styles;
    // A table made sparse by the rows that left goes with the rows that name it: the oldest
    // `m_retired_rows` rows of the scrollback, freed once they are gone, while newer rows intern
    // their styles afresh, packed, in `m_styles`.
    StyleTable m_retired_styles;
    size_t m_retired_rows = 0;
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
    // Whether dropping an event was logged: once an emulator, a full reset included.
    bool m_events_dropped_logged = false;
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
