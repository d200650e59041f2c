#include "kiv-core/text/unicode.h"

#include "kiv-core/fatal.h"

#include <fmt/core.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

namespace kiv_core::text {

size_t utf8_length_at(std::string_view text, size_t i) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(len, text.size() - i);
}

Utf8Char read_utf8(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return {b, 1, true};
    // The length of the sequence and the range of its second byte, which rules out the overlong
    // forms, the surrogates and the values past U+10FFFF.
    uint8_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }
    uint8_t k = 1;
    for (; k < len && i + k < text.size(); ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (next < (k == 1 ? lo : 0x80) || next > (k == 1 ? hi : 0xBF)) break;
        c = (c << 6) | (next & 0x3F);
    }
    if (k < len) return {0xFFFD, k, false};
    return {c, len, true};
}

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Nearly all text is ASCII: skip it a word at a time.
        if (text.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const Utf8Char ch = read_utf8(text, i);
        if (!ch.valid) return false;
        i += ch.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Char ch = read_utf8(text, i);
        if (ch.valid)
            out.append(text.substr(i, ch.length));
        else
            out += "\xEF\xBF\xBD";
        i += ch.length;
    }
    return out;
}

char32_t decode_utf8(std::string_view text) {
    if (text.empty()) return 0xFFFD;
    return read_utf8(text, 0).code_point;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_char_boundary(std::string_view text, size_t i) {
    if (i == 0 || i >= text.size()) return i <= text.size();
    return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

uint32_t utf16_length(std::string_view text) {
    uint32_t n = 0;
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) n += 1;
        else if (b >= 0xF0) n += 2;
        else if (b >= 0xC0) n += 1;
    }
    return n;
}

std::pair<size_t, uint32_t> seek(std::string_view text, size_t byte, uint32_t utf16, uint32_t target) {
    if (!is_char_boundary(text, byte)) {
        fatal(fmt::format("Byte offset {} is not on a character boundary of a text of {} bytes.", byte,
                          text.size()));
    }
    while (byte < text.size()) {
        size_t len = utf8_length_at(text, byte);
        uint32_t units = len == 4 ? 2 : 1;
        if (utf16 + units > target) break;
        byte += len;
        utf16 += units;
    }
    return {byte, utf16};
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    auto category = u_charType(static_cast<UChar32>(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_emoji_presentation(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

uint32_t display_width(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    if (c < 0x7F) return 1;
    const auto u = static_cast<UChar32>(c);
    const auto category = static_cast<UCharCategory>(u_charType(u));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    // Hangul medial vowels and final consonants join the syllable before them.
    if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return 0;
    const auto east = static_cast<UEastAsianWidth>(u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH));
    return east == U_EA_WIDE || east == U_EA_FULLWIDTH ? 2 : 1;
}

namespace {

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t len = utf8_length_at(text, i);
        char32_t c = decode_utf8(text.substr(i, len));
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

std::string from_utf16(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
    return out;
}

template <typename Map>
std::string map_case(std::string_view text, Map map) {
    std::u16string in = to_utf16(text);
    std::u16string out(in.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                    reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n), u'\0');
        status = U_ZERO_ERROR;
        n = map(reinterpret_cast<UChar*>(out.data()), n, reinterpret_cast<const UChar*>(in.data()),
                static_cast<int32_t>(in.size()), "", &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(n));
    return from_utf16(out);
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper); }
std::string to_lower(std::string_view text) { return map_case(text, u_strToLower); }

}  // namespace kiv_core::text

namespace kiv_core::text_edit {
namespace {

bool continues_cluster(char32_t c) {
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range RANGES[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
        {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
        {0x200C, 0x200D}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x3099, 0x309A},
        {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    };
    for (const auto& r : RANGES) {
        if (c >= r.lo && c <= r.hi) return true;
    }
    return false;
}

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace

size_t next_cluster(std::string_view text, size_t byte) {
    if (!text::is_char_boundary(text, byte)) {
        fatal(fmt::format("Byte offset {} is not on a character boundary of a text of {} bytes.", byte,
                          text.size()));
    }
    if (byte >= text.size()) return text.size();
    size_t len = text::utf8_length_at(text, byte);
    char32_t previous = text::decode_utf8(text.substr(byte, len));
    bool open_indicator = is_regional_indicator(previous);
    size_t i = byte + len;
    while (i < text.size()) {
        size_t n = text::utf8_length_at(text, i);
        char32_t c = text::decode_utf8(text.substr(i, n));
        bool pairs = is_regional_indicator(c) && open_indicator;
        if (!(previous == 0x200D || continues_cluster(c) || pairs)) return i;
        if (is_regional_indicator(c)) open_indicator = false;
        previous = c;
        i += n;
    }
    return text.size();
}

}  // namespace kiv_core::text_edit
