#include "kiv-base/term/width.h"

#include <unicode/uchar.h>

#include <array>
#include <memory>

namespace kiv_base::term {

namespace {

uint8_t unicode_cells(char32_t c) {
    if (c > 0x10FFFF) return 1;
    if (c >= 0x1160 && c <= 0x11FF) return 0;
    const auto cp = static_cast<UChar32>(c);
    const int8_t category = u_charType(cp);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    const int eaw = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
    return 1;
}

// The widths of the Basic Multilingual Plane, two bits a character, made on first use.
struct TermWidthTable {
    std::array<uint8_t, 0x10000 / 4> bits{};
    TermWidthTable() {
        for (uint32_t c = 0; c < 0x10000; ++c) bits[c >> 2] |= uint8_t(unicode_cells(c) << ((c & 3) * 2));
    }
    uint8_t at(char32_t c) const { return (bits[c >> 2] >> ((c & 3) * 2)) & 3; }
};

const TermWidthTable& term_width_table() {
    static const auto table = std::make_unique<TermWidthTable>();
    return *table;
}

}  // namespace

uint8_t cells(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return 1;
    if (c < 0xA0) return 0;
    if (c < 0x10000) return term_width_table().at(c);
    return unicode_cells(c);
}

void prepare_cells() { (void)term_width_table(); }

}  // namespace kiv_base::term

namespace kiv_base::term {

char32_t next_char(std::string_view text, size_t& i) {
    const auto at = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = at(i++);
    if (b < 0x80) return b;
    size_t need = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if (b < 0xC0 || b >= 0xF8) return 0xFFFD;
    if (b < 0xE0) need = 1, min = 0x80, code = b & 0x1F;
    else if (b < 0xF0) need = 2, min = 0x800, code = b & 0x0F;
    else need = 3, min = 0x10000, code = b & 0x07;
    for (; need > 0; --need) {
        if (i >= text.size() || (at(i) & 0xC0) != 0x80) return 0xFFFD;
        code = (code << 6) | (at(i++) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
    return code;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) append_utf8(out, next_char(bytes, i));
    return out;
}

}  // namespace kiv_base::term
