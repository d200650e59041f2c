#include "kiv-base/term/vt/parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace kiv_base::term::vt {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool printable_ascii(uint8_t b) { return b >= 0x20 && b < 0x7F; }

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The end of the run of printable ASCII bytes from `p`: eight bytes at a time while all eight are
// printable (no byte below 0x20, none at 0x7F or above), then byte by byte.
const uint8_t* printable_run_end(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t HIGHS = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w = 0;
        std::memcpy(&w, p, 8);
        // A high bit marks a byte below 0x20 (b - 0x20 borrows), one at 0x7F or above (b + 1 reaches
        // 0x80), or one at 0x80 or above; a borrow only ever marks a byte that is itself below 0x20
        // or follows one that is.
        const uint64_t below = w - 0x20 * ONES;
        const uint64_t above = w + 0x01 * ONES;
        if (((below | above | w) & HIGHS) != 0) break;
        p += 8;
    }
    while (p < end && printable_ascii(*p)) ++p;
    return p;
}

// The end of the run of bytes from `p` that are not C0 controls (none below 0x20), the same way.
const uint8_t* control_free_end(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t HIGHS = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w = 0;
        std::memcpy(&w, p, 8);
        // Some byte is below 0x20 exactly when this is not zero: a byte at 0x20 or above borrows
        // nothing, and one whose difference has its high bit set had its own high bit set.
        if (((w - 0x20 * ONES) & ~w & HIGHS) != 0) break;
        p += 8;
    }
    while (p < end && *p >= 0x20) ++p;
    return p;
}

// The size of the well-formed character starting at `p` (not overlong, no surrogate, at most
// U+10FFFF) when all of it is there, else 0.
size_t whole_utf8(const uint8_t* p, const uint8_t* end) {
    const uint8_t b = p[0];
    const auto left = size_t(end - p);
    if (b < 0xE0) return left >= 2 && continuation(p[1]) ? 2 : 0;
    if (b < 0xF0) {
        if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
        if (b == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (b == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (b > 0xF4 || left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return 0;
    if (b == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (b == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return 4;
}

char32_t decode_utf8(const uint8_t* p, size_t n) {
    if (n == 2) return char32_t(p[0] & 0x1F) << 6 | char32_t(p[1] & 0x3F);
    if (n == 3) return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
    return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
           char32_t(p[3] & 0x3F);
}


}  // namespace

void Parser::reset() {
    m_state = State::Ground;
    m_need = 0;
    m_code = 0;
    clear_sequence();
    m_osc.clear();
    m_osc_dropped = false;
}

void Parser::clear_sequence() {
    m_params.m_count = 0;
    m_params.m_starts[0] = 0;
    m_value_count = 0;
    m_value = 0;
    m_in_param = false;
    m_intermediate_count = 0;
    m_ignore = false;
}

void Parser::feed(std::string_view bytes, Handler& handler) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (m_state == State::Ground && m_need == 0) {
            if (printable_ascii(*p)) {
                const auto* run = p;
                p = printable_run_end(p, end);
                handler.print_ascii(std::string_view(reinterpret_cast<const char*>(run), size_t(p - run)));
                continue;
            }
            // The opening of a control sequence in one step; a whole one of plain parameters at once.
            if (*p == 0x1B && end - p >= 2 && p[1] == '[') {
                if (const uint8_t* after = plain_csi(p + 2, end, handler)) {
                    p = after;
                    continue;
                }
                clear_sequence();
                m_state = State::CsiEntry;
                p += 2;
                continue;
            }
            // A whole, well-formed UTF-8 character at once; anything else takes the byte-wise path.
            if (*p >= 0xC2) {
                if (const size_t n = whole_utf8(p, end)) {
                    handler.print(decode_utf8(p, n));
                    p += n;
                    continue;
                }
            }
            // Controls on the ground other than the escape, cancel and substitute run at once.
            if (*p < 0x20 && *p != 0x1B && *p != 0x18 && *p != 0x1A) {
                handler.execute(*p++);
                continue;
            }
        }
        if (m_state == State::CsiEntry || m_state == State::CsiParam) {
            // Parameter bytes of a control sequence, the bulk of most sequences, without the full step.
            if (*p >= '0' && *p <= ';') {
                while (p < end && *p >= '0' && *p <= ';') param_byte(*p++);
                m_state = State::CsiParam;
                if (p < end && *p >= 0x40 && *p < 0x7F) csi_final(*p++, handler);
                continue;
            }
        }
        // The text of an OSC: the bytes up to the next control go in at once, within the bound.
        if (m_state == State::Osc && *p >= 0x20) {
            const auto* run = p;
            p = control_free_end(p, end);
            osc_text(std::string_view(reinterpret_cast<const char*>(run), size_t(p - run)));
            continue;
        }
        // A device control or other string is passed over unkept up to the next control.
        if (m_state == State::String && *p >= 0x20) {
            p = control_free_end(p, end);
            continue;
        }
        byte(*p++, handler);
    }
}

const uint8_t* Parser::plain_csi(const uint8_t* p, const uint8_t* end, Handler& handler) {
    // The same steps as `param_byte`, `finish_param` and `csi_final` on a sequence that starts on the
    // ground, holds only digits and ";" and whose final byte is here, with the counts in locals. The
    // parameter record is written as it goes; when the sequence is not taken the byte-wise path
    // starts it over, so nothing else of the parser's state has changed.
    uint32_t value = 0;
    size_t values = 0;
    size_t count = 0;
    bool in_param = false;
    bool ignore = false;
    const auto finish = [&] {
        const uint32_t v = value;
        value = 0;
        if (ignore) return;
        if (values >= MAX_VALUES) {
            ignore = true;
            return;
        }
        m_params.m_values[values++] = uint16_t(v);
    };
    const auto next_param = [&] {
        if (ignore) return;
        if (count >= MAX_PARAMS) ignore = true;
        else m_params.m_starts[++count] = uint8_t(values);
    };
    for (; p < end; ++p) {
        const uint8_t b = *p;
        if (uint8_t(b - '0') < 10) {
            value = std::min<uint32_t>(value * 10 + (b - '0'), 65535);
            in_param = true;
        } else if (b == ';') {
            in_param = true;
            finish();
            next_param();
        } else {
            break;
        }
    }
    if (p == end || *p < 0x40 || *p >= 0x7F) return nullptr;
    if (in_param) {
        finish();
        next_param();
    }
    m_params.m_starts[0] = 0;
    m_params.m_count = count;
    handler.csi_dispatch(m_params, std::string_view(), ignore, char(*p));
    return p + 1;
}

void Parser::utf8(uint8_t b, Handler& handler) {
    if (b < 0x80) return;
    if (b < 0xC0) {
        handler.print(REPLACEMENT);
        return;
    }
    if (b < 0xE0) {
        m_code = b & 0x1F;
        m_need = 1;
        m_min = 0x80;
    } else if (b < 0xF0) {
        m_code = b & 0x0F;
        m_need = 2;
        m_min = 0x800;
    } else if (b < 0xF8) {
        m_code = b & 0x07;
        m_need = 3;
        m_min = 0x10000;
    } else {
        handler.print(REPLACEMENT);
    }
}

void Parser::collect(uint8_t b) {
    if (m_intermediate_count >= MAX_INTERMEDIATES) {
        m_ignore = true;
        return;
    }
    m_intermediates[m_intermediate_count++] = char(b);
}

void Parser::param_byte(uint8_t b) {
    m_in_param = true;
    if (b >= '0' && b <= '9') {
        m_value = std::min<uint32_t>(m_value * 10 + (b - '0'), 65535);
        return;
    }
    // ':' ends a value within the parameter, ';' ends the parameter too.
    finish_param();
    if (b == ';') {
        if (m_ignore) return;
        if (m_params.m_count >= MAX_PARAMS) {
            m_ignore = true;
            return;
        }
        m_params.m_starts[++m_params.m_count] = uint8_t(m_value_count);
    }
}

void Parser::finish_param() {
    const uint32_t value = m_value;
    m_value = 0;
    if (m_ignore) return;
    if (m_value_count >= MAX_VALUES) {
        m_ignore = true;
        return;
    }
    m_params.m_values[m_value_count++] = uint16_t(value);
}

void Parser::csi_final(uint8_t b, Handler& handler) {
    if (m_in_param) {
        finish_param();
        if (!m_ignore) {
            if (m_params.m_count >= MAX_PARAMS) m_ignore = true;
            else m_params.m_starts[++m_params.m_count] = uint8_t(m_value_count);
        }
    }
    handler.csi_dispatch(m_params, std::string_view(m_intermediates.data(), m_intermediate_count), m_ignore, char(b));
    m_state = State::Ground;
}

void Parser::osc_text(std::string_view text) {
    if (m_osc_dropped) return;
    if (m_osc.size() + text.size() > MAX_OSC) {
        m_osc_dropped = true;
        m_osc.clear();
        m_osc.shrink_to_fit();
        return;
    }
    m_osc.append(text);
}

void Parser::dispatch_osc(Handler& handler) {
    if (!m_osc_dropped) {
        // Most strings have a few parameters: those stay off the heap.
        constexpr size_t FEW = 8;
        std::array<std::string_view, FEW> few;
        std::vector<std::string_view> many;
        size_t count = 0;
        std::string_view rest = m_osc;
        while (true) {
            const size_t semi = rest.find(';');
            const std::string_view param = rest.substr(0, semi);
            if (count < FEW) {
                few[count] = param;
            } else {
                if (many.empty()) many.assign(few.begin(), few.end());
                many.push_back(param);
            }
            ++count;
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
        if (count <= FEW) handler.osc_dispatch(std::span<const std::string_view>(few.data(), count));
        else handler.osc_dispatch(many);
    }
    // The buffer is kept for the next string: it never holds more than MAX_OSC bytes.
    m_osc.clear();
    m_osc_dropped = false;
}

void Parser::byte(uint8_t b, Handler& handler) {
    if (m_need > 0) {
        if ((b & 0xC0) == 0x80) {
            m_code = (m_code << 6) | (b & 0x3F);
            if (--m_need == 0) {
                const bool bad = m_code < m_min || m_code > 0x10FFFF || (m_code >= 0xD800 && m_code <= 0xDFFF);
                handler.print(bad ? REPLACEMENT : char32_t(m_code));
            }
            return;
        }
        // The byte breaks the character off; it is read again on its own.
        m_need = 0;
        handler.print(REPLACEMENT);
    }

    if (b == 0x18 || b == 0x1A) {
        if (m_state == State::Osc || m_state == State::OscEscape) {
            m_osc.clear();
            m_osc_dropped = false;
        }
        m_state = State::Ground;
        return;
    }
    if (b == 0x1B) {
        switch (m_state) {
            case State::Osc: m_state = State::OscEscape; return;
            case State::String: m_state = State::StringEscape; return;
            case State::OscEscape:
                m_osc.clear();
                m_osc_dropped = false;
                break;
            default: break;
        }
        clear_sequence();
        m_state = State::Escape;
        return;
    }

    switch (m_state) {
        case State::Ground:
            if (b < 0x20) handler.execute(b);
            else if (b < 0x7F) handler.print_ascii(std::string_view(reinterpret_cast<const char*>(&b), 1));
            else if (b >= 0x80) utf8(b, handler);
            return;

        case State::Escape:
        case State::EscapeIntermediate:
            if (b < 0x20) {
                handler.execute(b);
            } else if (b < 0x30) {
                collect(b);
                m_state = State::EscapeIntermediate;
            } else if (b < 0x7F) {
                if (m_state == State::Escape && b == '[') {
                    m_state = State::CsiEntry;
                } else if (m_state == State::Escape && b == ']') {
                    m_osc.clear();
                    m_osc_dropped = false;
                    m_state = State::Osc;
                } else if (m_state == State::Escape && (b == 'P' || b == 'X' || b == '^' || b == '_')) {
                    m_state = State::String;
                } else {
                    handler.esc_dispatch(std::string_view(m_intermediates.data(), m_intermediate_count), m_ignore,
                                         char(b));
                    m_state = State::Ground;
                }
            } else if (b >= 0x80) {
                m_state = State::Ground;
                utf8(b, handler);
            }
            return;

        case State::CsiEntry:
        case State::CsiParam:
        case State::CsiIntermediate:
            if (b < 0x20) {
                handler.execute(b);
            } else if (b < 0x30) {
                collect(b);
                m_state = State::CsiIntermediate;
            } else if (b < 0x3C) {
                if (m_state == State::CsiIntermediate) {
                    m_state = State::CsiIgnore;
                } else {
                    param_byte(b);
                    m_state = State::CsiParam;
                }
            } else if (b < 0x40) {
                if (m_state == State::CsiEntry) {
                    collect(b);
                    m_state = State::CsiParam;
                } else {
                    m_state = State::CsiIgnore;
                }
            } else if (b < 0x7F) {
                csi_final(b, handler);
            } else if (b >= 0x80) {
                m_state = State::Ground;
                utf8(b, handler);
            }
            return;

        case State::CsiIgnore:
            if (b < 0x20) handler.execute(b);
            else if (b >= 0x40 && b < 0x7F) m_state = State::Ground;
            return;

        case State::Osc:
            if (b == 0x07) {
                dispatch_osc(handler);
                m_state = State::Ground;
            } else if (b >= 0x20) {
                osc_text(std::string_view(reinterpret_cast<const char*>(&b), 1));
            }
            return;

        case State::OscEscape:
            if (b == '\\') {
                dispatch_osc(handler);
                m_state = State::Ground;
                return;
            }
            // Not a string terminator: the string is dropped and the escape sequence goes on.
            m_osc.clear();
            m_osc_dropped = false;
            clear_sequence();
            m_state = State::Escape;
            byte(b, handler);
            return;

        case State::String:
            return;

        case State::StringEscape:
            if (b == '\\') {
                m_state = State::Ground;
                return;
            }
            clear_sequence();
            m_state = State::Escape;
            byte(b, handler);
            return;
    }
}

}  // namespace kiv_base::term::vt
