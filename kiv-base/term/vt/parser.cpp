#include "kiv-base/term/vt/parser.h"

#include <algorithm>

namespace kiv_base::term::vt {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool printable_ascii(uint8_t b) { return b >= 0x20 && b < 0x7F; }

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
        if (m_state == State::Ground && m_need == 0 && printable_ascii(*p)) {
            const auto* run = p;
            while (p < end && printable_ascii(*p)) ++p;
            handler.print_ascii(std::string_view(reinterpret_cast<const char*>(run), size_t(p - run)));
            continue;
        }
        // Parameter bytes of a control sequence, the bulk of most sequences, without the full step.
        if ((m_state == State::CsiEntry || m_state == State::CsiParam) && *p >= '0' && *p <= ';') {
            while (p < end && *p >= '0' && *p <= ';') param_byte(*p++);
            m_state = State::CsiParam;
            continue;
        }
        byte(*p++, handler);
    }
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

void Parser::dispatch_osc(Handler& handler) {
    if (!m_osc_dropped) {
        std::vector<std::string_view> params;
        std::string_view rest = m_osc;
        while (true) {
            const size_t semi = rest.find(';');
            params.push_back(rest.substr(0, semi));
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
        handler.osc_dispatch(params);
    }
    m_osc.clear();
    m_osc.shrink_to_fit();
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
                if (m_in_param) {
                    finish_param();
                    if (!m_ignore) {
                        if (m_params.m_count >= MAX_PARAMS) m_ignore = true;
                        else m_params.m_starts[++m_params.m_count] = uint8_t(m_value_count);
                    }
                }
                handler.csi_dispatch(m_params, std::string_view(m_intermediates.data(), m_intermediate_count),
                                     m_ignore, char(b));
                m_state = State::Ground;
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
                if (m_osc_dropped) return;
                if (m_osc.size() >= MAX_OSC) {
                    m_osc_dropped = true;
                    m_osc.clear();
                    m_osc.shrink_to_fit();
                    return;
                }
                m_osc.push_back(char(b));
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
