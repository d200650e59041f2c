// The control sequences the built-in emulator understands: the CSI finals, the DEC private modes,
// SGR, the ESC finals and the title OSC. Every other sequence is ignored without trace.
#include "kiv-base/term/vt/vt.h"

#include "kiv-base/term/width.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_base::term::vt {

namespace {

// The first value of parameter `i`, or none when the parameter is missing.
std::optional<uint16_t> first_value(const Params& params, size_t i) {
    if (i >= params.size()) return std::nullopt;
    return params[i][0];
}

}  // namespace

void State::csi_dispatch(const Params& params, std::string_view intermediates, bool ignore, char final) {
    if (ignore) return;
    const bool is_private = !intermediates.empty() && intermediates[0] == '?';
    const size_t n = arg(params, 0, 1);
    const size_t last_col = m_cols - 1u;
    const size_t last_row = m_rows - 1u;
    switch (final) {
        case '@': {
            const size_t k = std::min(n, m_cols - m_cursor_col);
            Row& row = at(m_cursor_row);
            std::move_backward(row.begin() + ptrdiff_t(m_cursor_col), row.end() - ptrdiff_t(k), row.end());
            // What was written moved right by k cells.
            row.touch(row.used() + k);
            row.blank(m_cursor_col, m_cursor_col + k, m_pen.bg);
            break;
        }
        case 'A':
            m_cursor_row = m_cursor_row > n ? m_cursor_row - n : 0;
            clamp_cursor();
            m_wrap_pending = false;
            break;
        case 'B':
        case 'e':
            m_cursor_row = std::min(m_cursor_row + n, last_row);
            clamp_cursor();
            m_wrap_pending = false;
            break;
        case 'C':
        case 'a':
            m_cursor_col = std::min(m_cursor_col + n, last_col);
            m_wrap_pending = false;
            break;
        case 'D':
            m_cursor_col = m_cursor_col > n ? m_cursor_col - n : 0;
            m_wrap_pending = false;
            break;
        case 'E':
            m_cursor_row = std::min(m_cursor_row + n, last_row);
            m_cursor_col = 0;
            m_wrap_pending = false;
            break;
        case 'F':
            m_cursor_row = std::min(m_cursor_row > n ? m_cursor_row - n : 0, last_row);
            m_cursor_col = 0;
            m_wrap_pending = false;
            break;
        case 'G':
        case '`':
            m_cursor_col = std::min(n - 1, last_col);
            m_wrap_pending = false;
            break;
        case 'H':
        case 'f': {
            const size_t col = std::max<size_t>(first_value(params, 1).value_or(0), 1) - 1;
            m_cursor_row = std::min(n - 1, last_row);
            m_cursor_col = std::min(col, last_col);
            m_wrap_pending = false;
            break;
        }
        case 'J':
            switch (arg(params, 0, 0)) {
                case 0:
                    erase(m_cursor_row, m_cursor_col, m_cols);
                    for (size_t r = m_cursor_row + 1; r < m_rows; ++r) erase(r, 0, m_cols);
                    break;
                case 1:
                    for (size_t r = 0; r < m_cursor_row; ++r) erase(r, 0, m_cols);
                    erase(m_cursor_row, 0, m_cursor_col + 1);
                    break;
                case 2:
                    for (size_t r = 0; r < m_rows; ++r) erase(r, 0, m_cols);
                    break;
                case 3:
                    m_scrollback.clear();
                    m_scrollback.shrink_to_fit();
                    m_styles.clear();
                    m_retired_styles.clear();
                    m_retired_rows = 0;
                    break;
                default: break;
            }
            break;
        case 'K':
            switch (arg(params, 0, 0)) {
                case 0: erase(m_cursor_row, m_cursor_col, m_cols); break;
                case 1: erase(m_cursor_row, 0, m_cursor_col + 1); break;
                case 2: erase(m_cursor_row, 0, m_cols); break;
                default: break;
            }
            break;
        case 'L':
        case 'M':
            if (m_scroll_top <= m_cursor_row && m_cursor_row <= m_scroll_bottom) {
                const size_t top = m_scroll_top;
                m_scroll_top = m_cursor_row;
                if (final == 'L') scroll_down(n);
                else scroll_up_no_scrollback(n);
                m_scroll_top = top;
                m_cursor_col = 0;
            }
            break;
        case 'P': {
            const size_t k = std::min(n, m_cols - m_cursor_col);
            Row& row = at(m_cursor_row);
            std::move(row.begin() + ptrdiff_t(m_cursor_col + k), row.end(), row.begin() + ptrdiff_t(m_cursor_col));
            row.blank(m_cols - k, m_cols, m_pen.bg);
            break;
        }
        case 'S': scroll_up_no_scrollback(n); break;
        case 'T': scroll_down(n); break;
        case 'X': erase(m_cursor_row, m_cursor_col, m_cursor_col + n); break;
        case 'c':
            if (intermediates.empty() && arg(params, 0, 0) == 0) queue(emulator::ReplyEvent{"\x1b[?62;22c"});
            break;
        case 'd':
            m_cursor_row = std::min(n - 1, last_row);
            m_wrap_pending = false;
            break;
        case 'h': set_mode(params, is_private, true); break;
        case 'l': set_mode(params, is_private, false); break;
        case 'm':
            if (intermediates.empty()) sgr(params);
            break;
        case 'n':
            if (is_private) break;
            switch (arg(params, 0, 0)) {
                case 6:
                    queue(emulator::ReplyEvent{
                        fmt::format("\x1b[{};{}R", m_cursor_row + 1, std::min(m_cursor_col, last_col) + 1)});
                    break;
                case 5: queue(emulator::ReplyEvent{"\x1b[0n"}); break;
                default: break;
            }
            break;
        case 'r': {
            if (is_private) break;
            const size_t top = arg(params, 0, 1) - 1u;
            const size_t bottom = std::min<size_t>(arg(params, 1, m_rows), m_rows) - 1u;
            if (top < bottom) {
                m_scroll_top = top;
                m_scroll_bottom = bottom;
                m_wrap_pending = false;
                m_cursor_col = 0;
                m_cursor_row = 0;
            }
            break;
        }
        case 's':
            if (!is_private) m_saved = Saved{m_cursor_col, m_cursor_row, m_pen};
            break;
        case 'u':
            if (!is_private) {
                m_cursor_col = m_saved.col;
                m_cursor_row = m_saved.row;
                clamp_cursor();
                m_wrap_pending = false;
                m_pen = m_saved.pen;
            }
            break;
        default: break;
    }
}

void State::set_mode(const Params& params, bool is_private, bool on) {
    if (!is_private) return;
    for (size_t i = 0; i < params.size(); ++i) {
        switch (params[i][0]) {
            case 1: m_application_cursor_keys = on; break;
            case 7: m_autowrap = on; break;
            case 25: m_cursor_visible = on; break;
            case 47:
            case 1047:
                if (on) enter_alternate();
                else leave_alternate(false);
                break;
            case 1049:
                if (on) enter_alternate();
                else leave_alternate(true);
                break;
            case 2004: m_bracketed_paste = on; break;
            default: break;
        }
    }
}

TerminalColor State::extended_color(const Params& params, size_t& i) {
    const Param p = params[i];
    if (p.size() > 1) {
        // The sub-parameter form: 38:5:n, 38:2:cs:r:g:b or 38:2:r:g:b.
        if (p.size() == 2) return TerminalColor::default_color();
        if (p[1] == 5) return TerminalColor::indexed(uint8_t(p[2]));
        if (p.size() == 6 && p[1] == 2) return TerminalColor::rgb(uint8_t(p[3]), uint8_t(p[4]), uint8_t(p[5]));
        if (p.size() >= 5 && p[1] == 2) return TerminalColor::rgb(uint8_t(p[2]), uint8_t(p[3]), uint8_t(p[4]));
        return TerminalColor::default_color();
    }
    // The semicolon form: the following parameters are the colour's.
    uint16_t taken[4] = {};
    size_t count = 0;
    if (i + 1 < params.size()) {
        taken[count++] = params[++i][0];
        const size_t more = taken[0] == 2 ? 3 : 1;
        for (size_t k = 0; k < more && i + 1 < params.size(); ++k) taken[count++] = params[++i][0];
    }
    if (count < 2) return TerminalColor::default_color();
    if (taken[0] == 5) return TerminalColor::indexed(uint8_t(taken[1]));
    if (taken[0] == 2 && count == 4) return TerminalColor::rgb(uint8_t(taken[1]), uint8_t(taken[2]), uint8_t(taken[3]));
    return TerminalColor::default_color();
}

void State::sgr(const Params& params) {
    if (params.empty()) {
        m_pen = TerminalStyle{};
        return;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const Param p = params[i];
        const uint16_t code = p[0];
        switch (code) {
            case 0: m_pen = TerminalStyle{}; break;
            case 1: m_pen.bold = true; break;
            case 2: m_pen.dim = true; break;
            case 3: m_pen.italic = true; break;
            case 4: m_pen.underline = p.size() > 1 ? p[1] != 0 : true; break;
            case 7: m_pen.inverse = true; break;
            case 8: m_pen.hidden = true; break;
            case 9: m_pen.strikethrough = true; break;
            case 21:
            case 22:
                m_pen.bold = false;
                m_pen.dim = false;
                break;
            case 23: m_pen.italic = false; break;
            case 24: m_pen.underline = false; break;
            case 27: m_pen.inverse = false; break;
            case 28: m_pen.hidden = false; break;
            case 29: m_pen.strikethrough = false; break;
            case 38: m_pen.fg = extended_color(params, i); break;
            case 39: m_pen.fg = TerminalColor::default_color(); break;
            case 48: m_pen.bg = extended_color(params, i); break;
            case 49: m_pen.bg = TerminalColor::default_color(); break;
            default:
                if (code >= 30 && code <= 37) m_pen.fg = TerminalColor::indexed(uint8_t(code - 30));
                else if (code >= 40 && code <= 47) m_pen.bg = TerminalColor::indexed(uint8_t(code - 40));
                else if (code >= 90 && code <= 97) m_pen.fg = TerminalColor::indexed(uint8_t(code - 82));
                else if (code >= 100 && code <= 107) m_pen.bg = TerminalColor::indexed(uint8_t(code - 92));
                break;
        }
    }
}

void State::esc_dispatch(std::string_view intermediates, bool ignore, char final) {
    if (ignore || !intermediates.empty()) return;
    switch (final) {
        case '7': m_saved = Saved{m_cursor_col, m_cursor_row, m_pen}; break;
        case '8':
            m_cursor_col = m_saved.col;
            m_cursor_row = m_saved.row;
            clamp_cursor();
            m_wrap_pending = false;
            m_pen = m_saved.pen;
            break;
        case 'D': linefeed(); break;
        case 'E':
            m_cursor_col = 0;
            linefeed();
            break;
        case 'M':
            if (m_cursor_row == m_scroll_top) scroll_down(1);
            else if (m_cursor_row > 0) --m_cursor_row;
            break;
        case 'c': full_reset(); break;
        default: break;
    }
}

void State::osc_dispatch(std::span<const std::string_view> params) {
    if (params.size() < 2) return;
    if (params[0] != "0" && params[0] != "2") return;
    queue(emulator::TitleEvent{valid_utf8(params[1])});
}

}  // namespace kiv_base::term::vt
