#include "kiv-core/element/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

namespace kiv_core::element {

namespace {

bool json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool json_digit(char c) { return c >= '0' && c <= '9'; }

// Whether none of the eight bytes of `w` needs a closer look inside a string: no quote, no
// backslash, no control character and no byte of a multi-byte character. (For each test, a byte
// below n shows as a high bit of (w - n per byte) & ~w; only whether any does is read.)
inline bool plain_word(uint64_t w) {
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    const uint64_t quote = w ^ (ONES * uint8_t('"'));
    const uint64_t backslash = w ^ (ONES * uint8_t('\\'));
    const uint64_t flagged =
        ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) | ((w - ONES * 0x20) & ~w) | w;
    return (flagged & HIGHS) == 0;
}

// The length of the well-formed UTF-8 character at `p` (at least two bytes: `p` holds a byte of
// 0x80 or above), or 0 when it is not one: no overlong form, no surrogate, nothing past U+10FFFF.
size_t utf8_length(const char* p, const char* end) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(p[k]); };
    const auto within = [&](size_t k, unsigned char lo, unsigned char hi) {
        return p + k < end && byte(k) >= lo && byte(k) <= hi;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead == 0xE0) return within(1, 0xA0, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return within(1, 0x80, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xED) return within(1, 0x80, 0x9F) && within(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xF0) return within(1, 0x90, 0xBF) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3)
        return within(1, 0x80, 0xBF) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    if (lead == 0xF4) return within(1, 0x80, 0x8F) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// Moves `p` past the characters of a string that stand for themselves, up to a quote, a backslash
// or the end; false at a control character or a malformed UTF-8 character.
bool plain_run(const char*& p, const char* end) {
    for (;;) {
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (!plain_word(w)) break;
            p += 8;
        }
        if (p == end) return true;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') return true;
        if (c < 0x20) return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        const size_t length = utf8_length(p, end);
        if (length == 0) return false;
        p += length;
    }
}

bool hex4(const char*& p, const char* end, uint32_t& out) {
    if (end - p < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
        const char c = *p++;
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = uint32_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = uint32_t(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = uint32_t(c - 'A' + 10);
        } else {
            return false;
        }
        out = out << 4 | digit;
    }
    return true;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::optional<Json> read_json(std::string_view text) {
    JsonReader in(text);
    Json out;
    bool too_deep = false;
    if (!in.started() || !in.value(out, std::numeric_limits<size_t>::max(), too_deep) || !in.at_end())
        return std::nullopt;
    return out;
}

JsonReader::JsonReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {
    // A byte-order mark is taken only at the very start, and only whole.
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
        m_started = text.size() >= 3 && static_cast<unsigned char>(text[1]) == 0xBB &&
                    static_cast<unsigned char>(text[2]) == 0xBF;
        if (m_started) m_at += 3;
    }
}

void JsonReader::space() {
    while (m_at != m_end && json_space(*m_at)) ++m_at;
}

bool JsonReader::peek(char c) {
    space();
    return m_at != m_end && *m_at == c;
}

bool JsonReader::take(char c) {
    if (!peek(c)) return false;
    ++m_at;
    return true;
}

bool JsonReader::string(std::string& out) {
    if (!take('"')) return false;
    return read_string(out);
}

bool JsonReader::at_end() {
    space();
    // The parser takes a NUL byte where a token would start for the end of the text.
    return m_at == m_end || *m_at == '\0';
}

bool JsonReader::value(Json& out, size_t max_depth, bool& too_deep) {
    too_deep = false;
    return walk(&out, max_depth, too_deep);
}

bool JsonReader::skip() {
    bool too_deep = false;
    return walk(nullptr, 0, too_deep);
}

// Past the opening quote.
bool JsonReader::read_string(std::string& out) {
    const char* const from = m_at;
    const char* p = from;
    if (!plain_run(p, m_end) || p == m_end) return false;
    out.assign(from, p);
    if (*p == '"') {
        m_at = p + 1;
        return true;
    }
    return escaped_string(p, out);
}

// At a backslash, with what came before it in `out`.
bool JsonReader::escaped_string(const char* p, std::string& out) {
    for (;;) {
        ++p;  // the backslash
        if (p == m_end) return false;
        switch (*p++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            uint32_t cp = 0;
            if (!hex4(p, m_end, cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate stands only with a low one right after it.
                uint32_t low = 0;
                if (m_end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
                p += 2;
                if (!hex4(p, m_end, low) || low < 0xDC00 || low > 0xDFFF) return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            }
            append_utf8(out, cp);
            break;
        }
        default: return false;
        }
        const char* run = p;
        if (!plain_run(p, m_end) || p == m_end) return false;
        out.append(run, p);
        if (*p == '"') {
            m_at = p + 1;
            return true;
        }
    }
}

// At a minus sign or a digit. Without `out` the number is only checked, though a number beyond
// the range of floating point is refused either way, as the parser refuses it.
bool JsonReader::number(Json* out) {
    const char* const start = m_at;
    const char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == m_end || !json_digit(*p)) return false;
    uint64_t magnitude = 0;
    bool overflow = false;
    if (*p == '0') {
        ++p;
    } else {
        for (; p != m_end && json_digit(*p); ++p) {
            const auto digit = uint64_t(*p - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
        }
    }
    bool fraction = false;
    if (p != m_end && *p == '.') {
        ++p;
        if (p == m_end || !json_digit(*p)) return false;
        while (p != m_end && json_digit(*p)) ++p;
        fraction = true;
    }
    if (p != m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != m_end && (*p == '+' || *p == '-')) ++p;
        if (p == m_end || !json_digit(*p)) return false;
        while (p != m_end && json_digit(*p)) ++p;
        fraction = true;
    }
    m_at = p;
    if (!fraction && !overflow) {
        if (!negative) {
            if (out) *out = Json(magnitude);
            return true;
        }
        constexpr uint64_t lowest = uint64_t(1) << 63;
        if (magnitude <= lowest) {
            if (out) *out = Json(magnitude == lowest ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude));
            return true;
        }
    }
    // Floating point, also for an integer past the integers' range.
    double d = 0;
    const auto parsed = std::from_chars(start, p, d);
    if (parsed.ec != std::errc() || parsed.ptr != p) {
        // Out of range: the C library gives infinity or the nearest value toward zero.
        const std::string copy(start, p);
        d = std::strtod(copy.c_str(), nullptr);
    }
    if (!std::isfinite(d)) return false;
    if (out) *out = Json(d);
    return true;
}

bool JsonReader::literal(std::string_view word) {
    if (size_t(m_end - m_at) < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0) return false;
    m_at += word.size();
    return true;
}

bool JsonReader::walk(Json* out, size_t max_depth, bool& too_deep) {
    bool build = out != nullptr;
    m_kinds.clear();
    m_starts.clear();
    m_values.clear();
    m_keys.clear();
    constexpr uint8_t ARRAY = 0, OBJECT = 1;

value:
    space();
    if (m_at == m_end) return false;
    if (build && m_kinds.size() > max_depth) {
        // From here on the value is only checked; what was built of it is of no use.
        build = false;
        too_deep = true;
    }
    switch (*m_at) {
    case '{':
        ++m_at;
        if (take('}')) {
            if (build) m_values.emplace_back(Json::value_t::object);
            goto after;
        }
        m_kinds.push_back(OBJECT);
        if (build) m_starts.emplace_back(m_values.size(), m_keys.size());
        goto key;
    case '[':
        ++m_at;
        if (take(']')) {
            if (build) m_values.emplace_back(Json::value_t::array);
            goto after;
        }
        m_kinds.push_back(ARRAY);
        if (build) m_starts.emplace_back(m_values.size(), m_keys.size());
        goto value;
    case '"':
        ++m_at;
        if (build) {
            std::string text;
            if (!read_string(text)) return false;
            m_values.emplace_back(std::move(text));
        } else if (!read_string(m_scratch)) {
            return false;
        }
        goto after;
    case 't':
        if (!literal("true")) return false;
        if (build) m_values.emplace_back(true);
        goto after;
    case 'f':
        if (!literal("false")) return false;
        if (build) m_values.emplace_back(false);
        goto after;
    case 'n':
        if (!literal("null")) return false;
        if (build) m_values.emplace_back(nullptr);
        goto after;
    default:
        if (*m_at != '-' && !json_digit(*m_at)) return false;
        if (!number(build ? &m_values.emplace_back() : nullptr)) return false;
        goto after;
    }

key:
    if (build) {
        m_keys.emplace_back();
        if (!string(m_keys.back())) return false;
    } else if (!string(m_scratch)) {
        return false;
    }
    if (!take(':')) return false;
    goto value;

after:
    if (m_kinds.empty()) {
        if (out) *out = build ? std::move(m_values.back()) : Json();
        m_values.clear();
        return true;
    }
    space();
    if (m_at == m_end) return false;
    {
        const char c = *m_at++;
        const uint8_t kind = m_kinds.back();
        if (c == ',') {
            if (kind == OBJECT) goto key;
            goto value;
        }
        if (c != (kind == OBJECT ? '}' : ']')) return false;
        m_kinds.pop_back();
        if (!build) goto after;
        const auto [values_from, keys_from] = m_starts.back();
        m_starts.pop_back();
        const auto first = m_values.begin() + ptrdiff_t(values_from);
        Json made(kind == OBJECT ? Json::value_t::object : Json::value_t::array);
        if (kind == OBJECT) {
            auto& members = *made.get_ptr<Json::object_t*>();
            members.reserve(m_values.size() - values_from);
            auto key_at = m_keys.begin() + ptrdiff_t(keys_from);
            for (auto it = first; it != m_values.end(); ++it, ++key_at) {
                // A key given again keeps its first place and takes the later value.
                auto placed = members.emplace(std::move(*key_at), std::move(*it));
                if (!placed.second) placed.first->second = std::move(*it);
            }
            m_keys.erase(m_keys.begin() + ptrdiff_t(keys_from), m_keys.end());
        } else {
            made.get_ptr<Json::array_t*>()->assign(std::make_move_iterator(first),
                                                   std::make_move_iterator(m_values.end()));
        }
        m_values.erase(first, m_values.end());
        m_values.push_back(std::move(made));
        goto after;
    }
}

}  // namespace kiv_core::element
