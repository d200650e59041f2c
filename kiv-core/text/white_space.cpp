#include "kiv-core/text/white_space.h"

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
    auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
    if ((b0 & 0xE0) == 0xC0 && text.size() >= 2) {
        char32_t c = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[1]) & 0x3Fu);
        return is_white_space(c) ? 2 : 0;
    }
    if ((b0 & 0xF0) == 0xE0 && text.size() >= 3) {
        char32_t c = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[1]) & 0x3Fu) << 6) |
                     (static_cast<unsigned char>(text[2]) & 0x3Fu);
        return is_white_space(c) ? 3 : 0;
    }
    return 0;  // no White_Space character needs four bytes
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
