#include "kiv-package/text.h"

#include <fmt/format.h>

namespace kiv_package {

namespace {

// Decodes one UTF-8 sequence at `i`; an invalid byte stands for U+FFFD.
char32_t next_code_point(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xfffd;
    }
    char32_t c = length == 1 ? b : b & (0xff >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        auto n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        c = (c << 6) | (n & 0x3f);
    }
    i += length;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

bool unprintable(char32_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xd800 && c <= 0xdfff);
}

std::string escaped(std::string_view text, bool single_quotes) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = next_code_point(text, i);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0: out += "\\0"; break;
        case '\'': out += single_quotes ? "\\'" : "'"; break;
        default:
            if (unprintable(c)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
            } else {
                append_utf8(out, c);
            }
        }
    }
    return out;
}

}  // namespace

std::string escape_debug(std::string_view text) { return escaped(text, true); }

std::string debug_string(std::string_view text) { return "\"" + escaped(text, false) + "\""; }

}  // namespace kiv_package

namespace kiv_package {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        char32_t min;
        char32_t c;
        if ((b >> 5) == 0x6) {
            length = 2, min = 0x80, c = b & 0x1f;
        } else if ((b >> 4) == 0xe) {
            length = 3, min = 0x800, c = b & 0x0f;
        } else if ((b >> 3) == 0x1e) {
            length = 4, min = 0x10000, c = b & 0x07;
        } else {
            return false;
        }
        if (i + length > s.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xc0) != 0x80) return false;
            c = (c << 6) | (n & 0x3f);
        }
        if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

}  // namespace kiv_package
