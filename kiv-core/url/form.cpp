// Form text (application/x-www-form-urlencoded): the pairs of a query or a form body, and back.

#include "kiv-core/url/url.h"
#include "kiv-core/text/unicode.h"

namespace kiv_core::url {

namespace {

int form_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" as a space and "%XX" as its byte; a "%" without two hex digits stays as it is. The bytes are
// then read as UTF-8, each malformed part as U+FFFD.
std::string form_decoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    bool plain = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && form_hex_digit(text[i + 1]) >= 0 && form_hex_digit(text[i + 2]) >= 0) {
            const char byte = char(form_hex_digit(text[i + 1]) * 16 + form_hex_digit(text[i + 2]));
            if (static_cast<unsigned char>(byte) >= 0x80) plain = false;
            bytes.push_back(byte);
            i += 2;
        } else {
            if (static_cast<unsigned char>(c) >= 0x80) plain = false;
            bytes.push_back(c);
        }
    }
    if (plain || text::is_valid_utf8(bytes)) return bytes;
    return text::to_valid_utf8(bytes);
}

}  // namespace

FormList parse_form(std::string_view text) {
    FormList pairs;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        const size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(form_decoded(piece), std::string());
        else
            pairs.emplace_back(form_decoded(piece.substr(0, eq)), form_decoded(piece.substr(eq + 1)));
    }
    return pairs;
}

void append_form_component(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
            b == '.' || b == '_') {
            out.push_back(ch);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 0xF]);
        }
    }
}

std::string serialize_form(const FormList& pairs) {
    std::string out;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i) out.push_back('&');
        append_form_component(out, pairs[i].first);
        out.push_back('=');
        append_form_component(out, pairs[i].second);
    }
    return out;
}

}  // namespace kiv_core::url
