// The screen model of the built-in emulator: printing, controls, scrolling, the scrollback, the
// alternate screen, reset, resizing and the reports the component reads.
#include "kiv-base/term/vt/vt.h"

#include "kiv-base/term/width.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace kiv_base::term::vt {

namespace {

// The cells of a row up to the last one that is not a default blank.
size_t used_cells(const Row& row) {
    static const TerminalStyle plain{};
    size_t n = row.used();
    while (n > 0 && row[n - 1].ch == U' ' && same_style(row[n - 1].style, plain) && row[n - 1].joined() == 0) --n;
    return n;
}

// A wide character's lead cell whose second cell was written over: it stands in one cell. Only
// characters from U+1100 on are wide.
bool orphaned_lead(const Cell* row, size_t i, size_t n) {
    return row[i].ch >= 0x1100 && cells(row[i].ch) == 2 && (i + 1 >= n || row[i + 1].ch != 0);
}

uint16_t at_least_one(uint16_t v, uint16_t most) { return std::clamp<uint16_t>(v, 1, most); }

// A kept run: where it ends in the row's text (at most MAX_COLS × 8 bytes: a character and its
// mark), its top bit set for a narrow run, then its style's number in the table or, in a row that
// holds its styles itself, the style.
constexpr size_t KEPT_RUN_BYTES = sizeof(uint16_t) + sizeof(uint16_t);
constexpr size_t OWN_RUN_BYTES = sizeof(uint16_t) + sizeof(TerminalStyle);
constexpr size_t MAX_ROW_TEXT = emulator::MAX_COLS * 8;
constexpr uint16_t NARROW_RUN = 0x8000;
static_assert(MAX_ROW_TEXT < NARROW_RUN);

// A style with the unused top bit of its flags cleared, as the table keeps it.
TerminalStyle plain_flags(const TerminalStyle& style) {
    TerminalStyle out = style;
    uint8_t flags = 0;
    std::memcpy(&flags, &out, 1);
    flags &= 0x7F;
    std::memcpy(reinterpret_cast<uint8_t*>(&out), &flags, 1);
    return out;
}

size_t style_hash(const TerminalStyle& style) {
    uint64_t low = 0;
    uint8_t last = 0;
    std::memcpy(&low, &style, 8);
    std::memcpy(&last, reinterpret_cast<const uint8_t*>(&style) + 8, 1);
    const uint64_t h = ((low & ~uint64_t(0x80)) ^ (uint64_t(last) << 56)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32);
}

// Writes `c` as UTF-8 (as `append_utf8` does) and answers its size.
size_t put_utf8(uint8_t* out, char32_t c) {
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (c >> 18));
    out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}


}  // namespace

// --- rows ---

void Row::blank(size_t from, size_t to, TerminalColor bg) {
    to = std::min(to, m_cells.size());
    if (from >= to) return;
    // Made in registers and stored as plain words (member-wise assignment of the packed flags is
    // many times slower).
    const CellWords w = cell_words(U' ', 0, TerminalColor(), bg);
    Cell* p = m_cells.data();
    if (!bg.is_default()) {
        for (size_t i = from; i < to; ++i) store_cell(p + i, w);
        touch(to);
        return;
    }
    // Default blanks past `used` are there already.
    for (size_t i = from, end = std::min(to, m_used); i < end; ++i) store_cell(p + i, w);
    if (to >= m_used) m_used = std::min(m_used, from);
}

void Row::resize(size_t n) {
    m_cells.resize(n);
    m_used = std::min(m_used, n);
}

// --- lines ---

TerminalLine line_of(const Row& row) {
    TerminalLine line;
    const size_t n = used_cells(row);
    for (size_t i = 0; i < n; ++i) {
        const Cell& cell = row[i];
        if (cell.ch == 0) continue;
        const bool narrow = orphaned_lead(row.data(), i, n);
        if (line.runs.empty() || narrow || line.runs.back().narrow || !same_style(line.runs.back().style, cell.style))
            line.runs.push_back(emulator::TerminalRun{{}, cell.style, narrow});
        append_utf8(line.runs.back().text, cell.ch);
        if (const char32_t mark = cell.joined()) append_utf8(line.runs.back().text, mark);
    }
    return line;
}

std::optional<uint16_t> StyleTable::intern(const TerminalStyle& style) {
    for (size_t i = 0; i < m_recent_count; ++i) {
        const uint16_t id = m_recent[i];
        if (!same_style(m_styles[id], style)) continue;
        std::copy_backward(m_recent.begin(), m_recent.begin() + ptrdiff_t(i), m_recent.begin() + ptrdiff_t(i) + 1);
        m_recent[0] = id;
        ++m_uses[id];
        return id;
    }
    const auto id = find_or_add(style);
    if (id) {
        ++m_uses[*id];
        m_recent_count = std::min(m_recent_count + 1, m_recent.size());
        std::copy_backward(m_recent.begin(), m_recent.begin() + ptrdiff_t(m_recent_count) - 1,
                           m_recent.begin() + ptrdiff_t(m_recent_count));
        m_recent[0] = *id;
    }
    return id;
}

std::optional<uint16_t> StyleTable::find_or_add(const TerminalStyle& style) {
    if (m_slots.empty()) m_slots.assign(64, 0);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = style_hash(style) & mask;; i = (i + 1) & mask) {
        const uint16_t slot = m_slots[i];
        if (slot == 0) {
            if (m_held >= MOST) return std::nullopt;
            const uint16_t id = take_number();
            m_styles[id] = plain_flags(style);
            m_uses[id] = 0;
            m_slots[i] = uint16_t(id + 1u);
            ++m_held;
            // At most half full: probes stay short.
            if (m_held * 2 > m_slots.size()) reindex(m_slots.size() * 2);
            return id;
        }
        if (same_style(m_styles[slot - 1u], style)) return uint16_t(slot - 1u);
    }
}

uint16_t StyleTable::take_number() {
    for (size_t w = 0; w < m_free_words.size(); ++w) {
        if (m_free_words[w] == 0) continue;
        const size_t word = w * 64 + size_t(std::countr_zero(m_free_words[w]));
        const auto id = uint16_t(word * 64 + size_t(std::countr_zero(m_free[word])));
        mark_free(id, false);
        return id;
    }
    const auto id = uint16_t(m_styles.size());
    m_styles.emplace_back();
    m_uses.push_back(0);
    if (m_free.size() * 64 < m_styles.size()) m_free.push_back(0);
    if (m_free_words.size() * 64 < m_free.size()) m_free_words.push_back(0);
    return id;
}

void StyleTable::mark_free(uint16_t id, bool free) {
    const size_t word = id / 64u;
    const uint64_t bit = uint64_t(1) << (id % 64u);
    m_free[word] = free ? m_free[word] | bit : m_free[word] & ~bit;
    const uint64_t summary = uint64_t(1) << (word % 64u);
    uint64_t& words = m_free_words[word / 64u];
    words = m_free[word] != 0 ? words | summary : words & ~summary;
}

void StyleTable::release(uint16_t id) {
    if (id >= m_uses.size() || m_uses[id] == 0 || --m_uses[id] != 0) return;
    unindex(id);
    --m_held;
    for (size_t i = 0; i < m_recent_count; ++i) {
        if (m_recent[i] != id) continue;
        std::copy(m_recent.begin() + ptrdiff_t(i) + 1, m_recent.begin() + ptrdiff_t(m_recent_count),
                  m_recent.begin() + ptrdiff_t(i));
        --m_recent_count;
        break;
    }
    if (m_held == 0) {
        clear();
        return;
    }
    mark_free(id, true);
    // The free numbers at the end are cut off, each once.
    while (!m_uses.empty() && m_uses.back() == 0) {
        const auto last = uint16_t(m_uses.size() - 1);
        mark_free(last, false);
        m_styles.pop_back();
        m_uses.pop_back();
    }
    const size_t words = (m_styles.size() + 63) / 64;
    if (m_free.size() > words) m_free.resize(words);
    if (m_free_words.size() > (words + 63) / 64) m_free_words.resize((words + 63) / 64);
    // Memory follows: the arrays are given back once they are a quarter used, the index once it is
    // an eighth full (each time after as many releases as it costs).
    if (m_styles.capacity() > 256 && m_styles.size() * 4 < m_styles.capacity()) {
        m_styles.shrink_to_fit();
        m_uses.shrink_to_fit();
        m_free.shrink_to_fit();
        m_free_words.shrink_to_fit();
    }
    if (m_slots.size() > 64 && m_held * 8 <= m_slots.size())
        reindex(std::max<size_t>(64, std::bit_ceil(m_held * 4)));
}

void StyleTable::unindex(uint16_t id) {
    const size_t mask = m_slots.size() - 1;
    size_t i = style_hash(m_styles[id]) & mask;
    while (m_slots[i] != id + 1u) i = (i + 1) & mask;
    // Backward shift: each later slot of the probe run moves into the hole unless its own start
    // lies after the hole (cyclically), so that every probe still meets its style before an empty
    // slot.
    m_slots[i] = 0;
    for (size_t j = (i + 1) & mask; m_slots[j] != 0; j = (j + 1) & mask) {
        const size_t home = style_hash(m_styles[m_slots[j] - 1u]) & mask;
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        m_slots[i] = m_slots[j];
        m_slots[j] = 0;
        i = j;
    }
}

void StyleTable::reindex(size_t size) {
    std::vector<uint16_t> slots(size, 0);
    const size_t mask = size - 1;
    for (const uint16_t slot : m_slots) {
        if (slot == 0) continue;
        size_t j = style_hash(m_styles[slot - 1u]) & mask;
        while (slots[j] != 0) j = (j + 1) & mask;
        slots[j] = slot;
    }
    m_slots = std::move(slots);
}

void StyleTable::clear() {
    // Made anew: an emptied vector would keep its memory.
    *this = StyleTable();
}

bool StyleTable::consistent() const {
    if (m_uses.size() != m_styles.size() || m_free.size() != (m_styles.size() + 63) / 64) return false;
    if (m_free_words.size() != (m_free.size() + 63) / 64) return false;
    if (!m_uses.empty() && m_uses.back() == 0) return false;
    size_t held = 0;
    for (size_t id = 0; id < m_uses.size(); ++id) {
        const bool free = (m_free[id / 64] >> (id % 64) & 1) != 0;
        if (free != (m_uses[id] == 0)) return false;
        held += m_uses[id] != 0;
    }
    for (size_t w = 0; w < m_free.size(); ++w)
        if (((m_free_words[w / 64] >> (w % 64) & 1) != 0) != (m_free[w] != 0)) return false;
    if (held != m_held || m_held > MOST) return false;
    size_t indexed = 0;
    const size_t mask = m_slots.empty() ? 0 : m_slots.size() - 1;
    for (const uint16_t slot : m_slots) {
        if (slot == 0) continue;
        const uint16_t id = uint16_t(slot - 1u);
        if (id >= m_uses.size() || m_uses[id] == 0) return false;
        // Found from its home slot before any empty one.
        for (size_t j = style_hash(m_styles[id]) & mask; m_slots[j] != slot; j = (j + 1) & mask)
            if (m_slots[j] == 0) return false;
        ++indexed;
    }
    if (indexed != m_held) return false;
    for (size_t i = 0; i < m_recent_count; ++i)
        if (m_recent[i] >= m_uses.size() || m_uses[m_recent[i]] == 0) return false;
    return m_recent_count <= m_recent.size();
}

KeptRow::KeptRow(const Row& row, StyleTable& styles) : m_width(uint16_t(row.size())) {
    const size_t n = std::min<size_t>(used_cells(row), emulator::MAX_COLS);
    if (n == 0) return;
    // One pass into buffers on the stack (a row has at most MAX_COLS cells), then one allocation of
    // the exact size.
    uint8_t text[MAX_ROW_TEXT];
    uint16_t ends[emulator::MAX_COLS];
    const Cell* starts[emulator::MAX_COLS];
    size_t runs = 0;
    uint16_t at = 0;
    // The cell whose style the open run has, and that style as two words: the flags (their unused
    // top bit masked) with the text colour's first three bytes, and its last byte with the
    // background (the padding masked).
    const Cell* styled = nullptr;
    bool narrow_open = false;
    uint64_t key_low = 0;
    uint64_t key_high = 0;
    const Cell* cells = row.data();
    for (size_t i = 0; i < n; ++i) {
        uint64_t w0 = 0;
        uint64_t w1 = 0;
        std::memcpy(&w0, reinterpret_cast<const uint8_t*>(cells + i), 8);
        std::memcpy(&w1, reinterpret_cast<const uint8_t*>(cells + i) + 8, 8);
        const auto ch = char32_t(uint32_t(w0));
        if (ch == 0) continue;
        const uint64_t low = (w0 >> 32) & ~uint64_t(0x80);
        const uint64_t high = w1 & 0xFFFFFFFFFFull;
        const bool narrow = orphaned_lead(cells, i, n);
        if (!styled || low != key_low || high != key_high || narrow || narrow_open) {
            if (styled) ends[runs++] = uint16_t(at | (narrow_open ? NARROW_RUN : 0));
            styled = cells + i;
            starts[runs] = styled;
            key_low = low;
            key_high = high;
            narrow_open = narrow;
        }
        if (ch < 0x80) text[at++] = uint8_t(ch);
        else at = uint16_t(at + put_utf8(text + at, ch));
        if (const auto mark = char32_t(w1 >> 40)) at = uint16_t(at + put_utf8(text + at, mark));
    }
    if (!styled) return;
    ends[runs++] = uint16_t(at | (narrow_open ? NARROW_RUN : 0));
    // The runs' style numbers; a row whose styles do not all fit the table holds them itself.
    uint16_t ids[emulator::MAX_COLS];
    bool own = false;
    for (size_t r = 0; r < runs && !own; ++r) {
        const auto id = styles.intern(starts[r]->style);
        if (id) {
            ids[r] = *id;
        } else {
            // The runs already counted give their uses back: the row names none of them.
            for (size_t k = 0; k < r; ++k) styles.release(ids[k]);
            own = true;
        }
    }
    const size_t run_bytes = runs * (own ? OWN_RUN_BYTES : KEPT_RUN_BYTES);
    m_text = at;
    m_runs = uint16_t(runs | (own ? OWN_STYLES : 0));
    m_data = std::make_unique_for_overwrite<uint8_t[]>(at + run_bytes);
    std::memcpy(m_data.get(), text, at);
    uint8_t* p = m_data.get() + at;
    for (size_t r = 0; r < runs; ++r) {
        std::memcpy(p, &ends[r], sizeof(uint16_t));
        if (own) {
            const TerminalStyle style = plain_flags(starts[r]->style);
            std::memcpy(p + sizeof(uint16_t), &style, sizeof(TerminalStyle));
            p += OWN_RUN_BYTES;
        } else {
            std::memcpy(p + sizeof(uint16_t), &ids[r], sizeof(uint16_t));
            p += KEPT_RUN_BYTES;
        }
    }
}

TerminalLine KeptRow::line(const StyleTable& styles) const {
    TerminalLine line;
    if (!m_data) return line;
    const bool own = (m_runs & OWN_STYLES) != 0;
    const size_t runs = m_runs & ~OWN_STYLES;
    line.runs.reserve(runs);
    const auto* text = reinterpret_cast<const char*>(m_data.get());
    const uint8_t* p = m_data.get() + m_text;
    uint16_t start = 0;
    for (size_t i = 0; i < runs; ++i) {
        uint16_t end = 0;
        emulator::TerminalRun run;
        std::memcpy(&end, p, sizeof end);
        if (own) {
            std::memcpy(&run.style, p + sizeof end, sizeof(TerminalStyle));
            p += OWN_RUN_BYTES;
        } else {
            uint16_t id = 0;
            std::memcpy(&id, p + sizeof end, sizeof id);
            run.style = styles[id];
            p += KEPT_RUN_BYTES;
        }
        run.narrow = (end & NARROW_RUN) != 0;
        end = uint16_t(end & ~NARROW_RUN);
        run.text.assign(text + start, size_t(end - start));
        start = end;
        line.runs.push_back(std::move(run));
    }
    return line;
}

size_t KeptRow::heap_bytes() const {
    if (!m_data) return 0;
    const size_t runs = m_runs & ~OWN_STYLES;
    return m_text + runs * ((m_runs & OWN_STYLES) ? OWN_RUN_BYTES : KEPT_RUN_BYTES);
}

void KeptRow::release(StyleTable& styles) const {
    if (!m_data || (m_runs & OWN_STYLES)) return;
    const uint8_t* p = m_data.get() + m_text;
    for (size_t i = 0; i < m_runs; ++i, p += KEPT_RUN_BYTES) {
        uint16_t id = 0;
        std::memcpy(&id, p + sizeof(uint16_t), sizeof id);
        styles.release(id);
    }
}

void KeptRow::count_uses(std::vector<uint32_t>& uses) const {
    if (!m_data || (m_runs & OWN_STYLES)) return;
    const uint8_t* p = m_data.get() + m_text;
    for (size_t i = 0; i < m_runs; ++i, p += KEPT_RUN_BYTES) {
        uint16_t id = 0;
        std::memcpy(&id, p + sizeof(uint16_t), sizeof id);
        if (id >= uses.size()) uses.resize(size_t(id) + 1, 0);
        ++uses[id];
    }
}

// --- state ---

State::State(uint16_t cols, uint16_t rows, size_t scrollback_limit)
    : m_cols(at_least_one(cols, emulator::MAX_COLS)),
      m_rows(at_least_one(rows, emulator::MAX_ROWS)),
      m_scrollback_limit(std::min<size_t>(scrollback_limit, emulator::MAX_SCROLLBACK)) {
    m_grid.assign(m_rows, Row(m_cols));
    m_scroll_bottom = m_rows - 1u;
}

void State::queue(TerminalEmulatorEvent event) {
    if (m_events.size() >= emulator::MAX_EVENTS) {
        if (!std::exchange(m_events_dropped_logged, true))
            kiv_core::log::warn("kiv_base::term", "more than {} terminal events wait to be read: later ones are dropped",
                                emulator::MAX_EVENTS);
        return;
    }
    m_events.push_back(std::move(event));
}

void State::put(char32_t c, uint8_t width) {
    if (m_wrap_pending && m_autowrap) {
        m_cursor_col = 0;
        linefeed();
    }
    if (width == 2 && m_cursor_col + 1 >= m_cols) {
        if (!m_autowrap) return;
        m_cursor_col = 0;
        linefeed();
    }
    Row& row = at(m_cursor_row);
    CellWords w = cell_words(c, m_pen);
    store_cell(&row[m_cursor_col], w);
    // A wide character on a one-column screen has no second cell.
    if (width == 2 && m_cursor_col + 1 < m_cols) {
        w.low &= ~uint64_t(0xFFFFFFFF);
        store_cell(&row[m_cursor_col + 1], w);
    }
    const size_t t = m_cursor_col + width;
    row.touch(t);
    if (t >= m_cols) {
        m_cursor_col = m_cols - 1u;
        m_wrap_pending = true;
    } else {
        m_cursor_col = t;
        m_wrap_pending = false;
    }
}

void State::print(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return;
    const uint8_t w = cells(c);
    if (w == 0) return join(c);
    put(c, w);
}

void State::join(char32_t mark) {
    // The character before the cursor: the last one printed stays under the cursor while a wrap
    // is pending; a wide character's second cell gives its first.
    size_t col = m_cursor_col;
    if (!m_wrap_pending) {
        if (col == 0) return;
        --col;
    }
    Row& row = at(m_cursor_row);
    if (row[col].ch == 0 && col > 0) --col;
    Cell& cell = row[col];
    if (cell.ch == 0 || cell.joined() != 0) return;
    cell.mark[0] = uint8_t(mark);
    cell.mark[1] = uint8_t(mark >> 8);
    cell.mark[2] = uint8_t(mark >> 16);
    row.touch(col + 1);
}

void State::print_ascii(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (m_wrap_pending) {
            if (m_autowrap) {
                m_cursor_col = 0;
                linefeed();
            } else {
                // Without autowrap every further character lands on the last column.
                Row& last = at(m_cursor_row);
                store_cell(&last[m_cursor_col], cell_words(char32_t(uint8_t(text.back())), m_pen));
                last.touch(m_cursor_col + 1);
                return;
            }
        }
        // As many characters as fit before the last column, then the one that fills it.
        Row& target = at(m_cursor_row);
        Cell* row = target.data();
        const size_t room = m_cols - m_cursor_col;
        const size_t n = std::min(room, text.size() - i);
        target.touch(m_cursor_col + n);
        // Each cell is made whole in two words, the character in the low bytes of the first, and
        // stored once.
        CellWords w = cell_words(0, m_pen);
        const uint64_t styled = w.low;
        Cell* dst = row + m_cursor_col;
        for (size_t k = 0; k < n; ++k) {
            w.low = styled | uint8_t(text[i + k]);
            store_cell(dst + k, w);
        }
        i += n;
        if (n == room) {
            m_cursor_col = m_cols - 1u;
            m_wrap_pending = true;
        } else {
            m_cursor_col += n;
            m_wrap_pending = false;
        }
    }
}

void State::execute(uint8_t control) {
    switch (control) {
        case 0x07: queue(emulator::BellEvent{}); break;
        case 0x08:
            if (m_cursor_col > 0) --m_cursor_col;
            m_wrap_pending = false;
            break;
        case 0x09: m_cursor_col = std::min<size_t>((m_cursor_col / 8) * 8 + 8, m_cols - 1u); break;
        case 0x0A:
        case 0x0B:
        case 0x0C: linefeed(); break;
        case 0x0D:
            m_cursor_col = 0;
            m_wrap_pending = false;
            break;
        default: break;
    }
}

void State::linefeed() {
    m_wrap_pending = false;
    if (m_cursor_row == m_scroll_bottom) {
        if (m_scroll_top == 0) push_scrollback(at(0));
        // The row leaving the top is reused as the blank one entering at the bottom: over the whole
        // screen by turning the ring, within a region by moving the rows between.
        if (m_scroll_top == 0 && m_scroll_bottom + 1 == m_grid.size()) {
            m_first = m_first + 1 == m_grid.size() ? 0 : m_first + 1;
        } else {
            straighten();
            Row leaving = std::move(m_grid[m_scroll_top]);
            for (size_t r = m_scroll_top; r < m_scroll_bottom; ++r) m_grid[r] = std::move(m_grid[r + 1]);
            m_grid[m_scroll_bottom] = std::move(leaving);
        }
        at(m_scroll_bottom).blank(0, m_cols, m_pen.bg);
    } else if (m_cursor_row + 1u < m_rows) {
        ++m_cursor_row;
    }
}

void State::scroll_down(size_t n) {
    straighten();
    const size_t k = std::min(n, m_scroll_bottom + 1 - m_scroll_top);
    const auto first = m_grid.begin() + ptrdiff_t(m_scroll_top);
    const auto last = m_grid.begin() + ptrdiff_t(m_scroll_bottom) + 1;
    std::rotate(first, last - ptrdiff_t(k), last);
    for (size_t i = 0; i < k; ++i) m_grid[m_scroll_top + i].blank(0, m_cols, m_pen.bg);
}

void State::scroll_up_no_scrollback(size_t n) {
    straighten();
    const size_t k = std::min(n, m_scroll_bottom + 1 - m_scroll_top);
    const auto first = m_grid.begin() + ptrdiff_t(m_scroll_top);
    const auto last = m_grid.begin() + ptrdiff_t(m_scroll_bottom) + 1;
    std::rotate(first, first + ptrdiff_t(k), last);
    for (size_t i = 0; i < k; ++i) m_grid[m_scroll_bottom - i].blank(0, m_cols, m_pen.bg);
}

void State::erase(size_t row, size_t from, size_t to) {
    const size_t bound = std::min<size_t>(to, m_cols);
    if (from >= bound || row >= m_grid.size()) return;
    at(row).blank(from, bound, m_pen.bg);
}

void State::push_scrollback(const Row& row) {
    if (m_saved_screen || m_scrollback_limit == 0) return;
    // The oldest row's styles go first, so that a style it alone held leaves its number to the
    // new row.
    if (m_scrollback.size() >= m_scrollback_limit) {
        if (m_retired_rows > 0) {
            m_scrollback.front().release(m_retired_styles);
            if (--m_retired_rows == 0) m_retired_styles.clear();
        } else {
            m_scrollback.front().release(m_styles);
        }
        m_scrollback.pop_front();
    }
    // Styles in use keep their numbers: once the rows that left have made most of them free, the
    // table goes with the rows kept so far and newer rows start a packed one. At most two tables,
    // each switch after at least SPARSE_EXTENT × 3/4 styles went.
    if (m_retired_rows == 0 && m_styles.sparse()) {
        m_retired_styles = std::exchange(m_styles, StyleTable());
        m_retired_rows = m_scrollback.size();
    }
    m_scrollback.emplace_back(row, m_styles);
}

void State::enter_alternate() {
    if (m_saved_screen) return;
    straighten();
    m_saved_screen = std::move(m_grid);
    m_alt = Saved{m_cursor_col, m_cursor_row, m_pen};
    // The rows the alternate screen had last time serve again, blank; only the first switch or one
    // after a resize makes them.
    m_grid = std::move(m_spare_screen);
    m_spare_screen.clear();
    if (m_grid.size() != m_rows || (!m_grid.empty() && m_grid[0].size() != m_cols)) {
        m_grid.assign(m_rows, Row(m_cols));
    } else {
        for (Row& row : m_grid) row.blank(0, m_cols, TerminalColor());
    }
}

void State::leave_alternate(bool restore_cursor) {
    if (!m_saved_screen) return;
    straighten();
    m_spare_screen = std::exchange(m_grid, std::move(*m_saved_screen));
    m_saved_screen.reset();
    if (restore_cursor) {
        m_cursor_col = std::min<size_t>(m_alt.col, m_cols - 1u);
        m_cursor_row = std::min<size_t>(m_alt.row, m_rows - 1u);
        m_wrap_pending = false;
        m_pen = m_alt.pen;
    }
}

void State::full_reset() {
    std::vector<TerminalEmulatorEvent> events = std::move(m_events);
    const bool logged = m_events_dropped_logged;
    *this = State(m_cols, m_rows, m_scrollback_limit);
    m_events = std::move(events);
    m_events_dropped_logged = logged;
}

void State::straighten() {
    if (m_first == 0) return;
    std::rotate(m_grid.begin(), m_grid.begin() + ptrdiff_t(m_first), m_grid.end());
    m_first = 0;
}

void State::clamp_cursor() {
    m_cursor_col = std::min<size_t>(m_cursor_col, m_cols - 1u);
    m_cursor_row = std::min<size_t>(m_cursor_row, m_rows - 1u);
}

void State::resize(uint16_t cols_in, uint16_t rows_in) {
    const uint16_t cols = at_least_one(cols_in, emulator::MAX_COLS);
    const uint16_t rows = at_least_one(rows_in, emulator::MAX_ROWS);
    if (cols == m_cols && rows == m_rows) return;
    straighten();
    for (Row& row : m_grid) row.resize(cols);
    while (m_grid.size() > rows) {
        const size_t bottom = m_grid.size() - 1;
        const Row& last = m_grid.back();
        if (bottom > m_cursor_row && std::all_of(last.begin(), last.end(), [](const Cell& c) { return c.is_default(); })) {
            m_grid.pop_back();
        } else {
            push_scrollback(m_grid.front());
            m_grid.erase(m_grid.begin());
            if (m_cursor_row > 0) --m_cursor_row;
        }
    }
    while (m_grid.size() < rows) m_grid.emplace_back(cols);
    if (m_saved_screen) {
        for (Row& row : *m_saved_screen) row.resize(cols);
        m_saved_screen->resize(rows, Row(cols));
    }
    m_cols = cols;
    m_rows = rows;
    m_scroll_top = 0;
    m_scroll_bottom = rows - 1u;
    clamp_cursor();
    m_wrap_pending = false;
}

// --- reading ---

TerminalLine State::line(size_t index) const {
    if (index < m_scrollback.size())
        return m_scrollback[index].line(index < m_retired_rows ? m_retired_styles : m_styles);
    index -= m_scrollback.size();
    if (index < m_grid.size()) return line_of(at(index));
    return {};
}

std::optional<CursorCell> State::cursor() const {
    if (!m_cursor_visible) return std::nullopt;
    return CursorCell{uint16_t(std::min<size_t>(m_cursor_col, m_cols - 1u)), uint16_t(m_cursor_row)};
}

std::vector<TerminalEmulatorEvent> State::take_events() {
    std::vector<TerminalEmulatorEvent> out = std::move(m_events);
    m_events.clear();
    return out;
}

bool State::consistent() const {
    if (m_cols < 1 || m_rows < 1 || m_cols > emulator::MAX_COLS || m_rows > emulator::MAX_ROWS) return false;
    if (m_grid.size() != m_rows) return false;
    // Past its written bound a row holds only default blanks.
    const auto blank_past_used = [](const Row& row) {
        return std::all_of(row.begin() + ptrdiff_t(row.used()), row.end(), [](const Cell& c) { return c.is_default(); });
    };
    for (const Row& row : m_grid)
        if (row.size() != m_cols || !blank_past_used(row)) return false;
    if (m_saved_screen) {
        if (m_saved_screen->size() != m_rows) return false;
        for (const Row& row : *m_saved_screen)
            if (row.size() != m_cols || !blank_past_used(row)) return false;
    }
    if (m_cursor_col >= m_cols || m_cursor_row >= m_rows) return false;
    if (m_scroll_bottom >= m_rows || m_scroll_top > m_scroll_bottom) return false;
    if (m_rows > 1 && m_scroll_top == m_scroll_bottom) return false;
    if (m_scrollback.size() > m_scrollback_limit) return false;
    // Each table holds a style for each run that names one in it, and nothing more.
    if (m_retired_rows > m_scrollback.size() || (m_retired_rows == 0 && m_retired_styles.extent() != 0)) return false;
    const auto counted = [this](const StyleTable& table, size_t from, size_t to) {
        if (!table.consistent()) return false;
        std::vector<uint32_t> uses;
        for (size_t i = from; i < to; ++i) m_scrollback[i].count_uses(uses);
        if (uses.size() > table.extent()) return false;
        uses.resize(table.extent(), 0);
        for (size_t id = 0; id < uses.size(); ++id)
            if (uses[id] != table.uses(uint16_t(id))) return false;
        return true;
    };
    if (!counted(m_retired_styles, 0, m_retired_rows) || !counted(m_styles, m_retired_rows, m_scrollback.size()))
        return false;
    return m_events.size() <= emulator::MAX_EVENTS;
}

// --- the emulator ---

VtEmulator::VtEmulator(uint16_t cols, uint16_t rows, size_t scrollback) : m_state(cols, rows, scrollback) {}

void VtEmulator::feed(std::string_view bytes) { m_parser.feed(bytes, m_state); }

void VtEmulator::resize(uint16_t cols, uint16_t rows) { m_state.resize(cols, rows); }

size_t VtEmulator::line_count() const { return m_state.line_count(); }

TerminalLine VtEmulator::line(size_t index) const { return m_state.line(index); }

std::optional<CursorCell> VtEmulator::cursor() const { return m_state.cursor(); }

std::vector<TerminalEmulatorEvent> VtEmulator::take_events() { return m_state.take_events(); }

TerminalModes VtEmulator::modes() const { return m_state.modes(); }

}  // namespace kiv_base::term::vt

namespace kiv_base::term::emulator {

std::string TerminalLine::text() const {
    std::string out;
    for (const auto& run : runs) out += run.text;
    return out;
}

}  // namespace kiv_base::term::emulator
