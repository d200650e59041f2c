#include "kiv-core/text/white_space.h"

#include "kiv-core/text/unicode.h"

namespace kiv_core::text {

bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

size_t white_space_at(std::string_view text) {
    if (text.empty()) return 0;
    // Strictly: an overlong form of a space (C0 A0) is malformed, not White_Space.
    const Utf8Char ch = read_utf8(text, 0);
    return ch.valid && is_white_space(ch.code_point) ? ch.length : 0;
}

size_t white_space_before_end(std::string_view text) {
    if (text.empty()) return 0;
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) {
        --start;
    }
    size_t len = white_space_at(text.substr(start));
    return start + len == text.size() ? len : 0;
}

std::string_view trim(std::string_view text) {
    while (size_t n = white_space_at(text)) text.remove_prefix(n);
    while (size_t n = white_space_before_end(text)) text.remove_suffix(n);
    return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        if (size_t n = white_space_at(text.substr(i))) {
            i += n;
            continue;
        }
        size_t start = i;
        while (i < text.size() && white_space_at(text.substr(i)) == 0) ++i;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace kiv_core::text
