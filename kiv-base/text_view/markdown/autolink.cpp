#include "kiv-base/text_view/markdown/autolink.h"

#include "kiv-base/text_view/markdown/chars.h"
#include "kiv-base/text_view/markdown/cjk.h"

namespace kiv_base::text_view::markdown::autolink {

namespace {

char autolink_lower(char b) { return (b >= 'A' && b <= 'Z') ? char(b - 'A' + 'a') : b; }

bool autolink_starts_with(std::string_view text, size_t i, std::string_view prefix) {
    if (text.size() - i < prefix.size()) return false;
    for (size_t k = 0; k < prefix.size(); ++k)
        if (autolink_lower(text[i + k]) != prefix[k]) return false;
    return true;
}

bool autolink_is_letter(char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// The length of the URL prefix that starts at `i`, 0 when none counts there.
size_t autolink_prefix_at(std::string_view text, size_t i) {
    size_t length = 0;
    bool www = false;
    if (autolink_starts_with(text, i, "https://"))
        length = 8;
    else if (autolink_starts_with(text, i, "http://"))
        length = 7;
    else if (autolink_starts_with(text, i, "www.")) {
        length = 4;
        www = true;
    } else
        return 0;
    if (i == 0) return length;
    const char prev = text[i - 1];
    if (www) {
        static constexpr std::string_view OPENERS = "\t\n ([*]_~";
        if (OPENERS.find(prev) == std::string_view::npos) return 0;
    } else if (autolink_is_letter(prev))
        return 0;
    if (prev == '<') return 0;
    // A link destination or a definition's URL is the grammar's own business.
    size_t j = i;
    while (j > 0 && chars::is_space_or_tab(text[j - 1])) --j;
    if (j >= 2 && text[j - 2] == ']' && (text[j - 1] == '(' || text[j - 1] == ':')) return 0;
    return length;
}

bool autolink_is_cjk_punctuation(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE6F) ||
           (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

bool autolink_is_curly_quote(char32_t c) { return c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D; }

}  // namespace

std::optional<std::string> end_urls(std::string_view text, std::vector<size_t>& positions) {
    if (chars::is_ascii(text)) return std::nullopt;
    const size_t first = positions.size();
    size_t i = 0;
    while (i < text.size()) {
        const char b = text[i];
        if (b != 'h' && b != 'H' && b != 'w' && b != 'W') {
            ++i;
            continue;
        }
        const size_t prefix = autolink_prefix_at(text, i);
        if (prefix == 0) {
            ++i;
            continue;
        }
        i += prefix;
        bool slash = false;
        while (i < text.size()) {
            const chars::Char ch = chars::at(text, i);
            if (ch.c == '<' || chars::is_white(ch.c)) break;
            if (autolink_is_curly_quote(ch.c) || autolink_is_cjk_punctuation(ch.c) || (!slash && cjk::is_cjk(ch.c))) {
                positions.push_back(i);
                break;
            }
            if (ch.c == '/') slash = true;
            i += ch.length;
        }
    }
    if (positions.size() == first) return std::nullopt;
    return chars::with_marks(text, positions, first, URL_END_MARK);
}

}  // namespace kiv_base::text_view::markdown::autolink
