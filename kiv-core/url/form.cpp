// Form text (application/x-www-form-urlencoded): the pairs of a query or a form body, and back.

#include "kiv-core/url/url.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <cstdint>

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
        const std::string_view chunk = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (chunk.empty()) continue;
        const size_t eq = chunk.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(form_decoded(chunk), std::string());
        else
            pairs.emplace_back(form_decoded(chunk.substr(0, eq)), form_decoded(chunk.substr(eq + 1)));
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

bool utf16_less(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    const size_t i = size_t(std::mismatch(a.begin(), a.begin() + long(common), b.begin()).first - a.begin());
    if (i == common) return a.size() < b.size();
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // An ASCII character comes before every other in both orders.
    if (x < 0x80 || y < 0x80) return x < y;
    // Byte order is code point order; it differs from UTF-16 order only where one character lies
    // above U+FFFF (a surrogate, 0xD800 up) and the other at U+E000 or above. Both differing
    // characters start at the same place, the start of the character holding byte `i`.
    size_t start = i;
    while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0) == 0x80) --start;
    const char32_t ca = text::read_utf8(a, start).code_point;
    const char32_t cb = text::read_utf8(b, start).code_point;
    auto first_unit = [](char32_t c) { return c >= 0x10000 ? char32_t(0xD800 + ((c - 0x10000) >> 10)) : c; };
    const char32_t ua = first_unit(ca), ub = first_unit(cb);
    if (ua != ub) return ua < ub;
    return ca < cb;
}

namespace {

// The first eight bytes of a name as one number, so that most comparisons are one integer compare.
// Bytes from 0xEE up begin or continue characters whose UTF-16 order differs from their byte
// order: the key stops before them, filled with 0xFF (an end of name fills with 0), so that two keys
// that differ always order their names as `utf16_less` does, and equal keys leave it to that.
uint64_t form_sort_key(std::string_view name) {
    uint64_t key = 0;
    size_t i = 0;
    for (; i < 8 && i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b >= 0xEE) break;
        key |= uint64_t(b) << (56 - 8 * i);
    }
    if (i < 8 && i < name.size())
        for (; i < 8; ++i) key |= uint64_t(0xFF) << (56 - 8 * i);
    return key;
}

struct FormSortEntry {
    uint64_t key;
    uint32_t index;
};

}  // namespace

void sort_form(FormList& pairs) {
    // Sorting small entries moves sixteen bytes per step instead of two strings; the pairs move once
    // at the end.
    std::vector<FormSortEntry> order(pairs.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = {form_sort_key(pairs[i].first), i};
    std::stable_sort(order.begin(), order.end(), [&pairs](const FormSortEntry& x, const FormSortEntry& y) {
        if (x.key != y.key) return x.key < y.key;
        return utf16_less(pairs[x.index].first, pairs[y.index].first);
    });
    // The pairs take their places cycle by cycle, in place: no second list of strings is made.
    constexpr uint32_t PLACED = UINT32_MAX;
    for (uint32_t start = 0; start < order.size(); ++start) {
        if (order[start].index == PLACED || order[start].index == start) continue;
        FormPair first = std::move(pairs[start]);
        uint32_t at = start;
        while (order[at].index != start) {
            const uint32_t from = order[at].index;
            pairs[at] = std::move(pairs[from]);
            order[at].index = PLACED;
            at = from;
        }
        pairs[at] = std::move(first);
        order[at].index = PLACED;
    }
}

}  // namespace kiv_core::url
