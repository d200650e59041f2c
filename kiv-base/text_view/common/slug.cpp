#include "kiv-base/text_view/common/slug.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::text_view::common {

std::string slug(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            char c = static_cast<char>(byte);
            if (c == ' ')
                out.push_back('-');
            else if (c >= 'A' && c <= 'Z')
                out.push_back(static_cast<char>(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
                out.push_back(c);
            ++i;
            continue;
        }
        auto ch = kiv_core::text::read_utf8(text, i);
        std::string_view piece = text.substr(i, ch.length);
        i += ch.length;
        if (!ch.valid || ch.code_point < 0xAA || !kiv_core::text::is_alphanumeric(ch.code_point)) continue;
        // Each character on its own: the mapping of one character never depends on its neighbours.
        out.append(kiv_core::text::to_lower(piece));
    }
    return out;
}

std::string Slugger::slug(std::string_view text) {
    std::string base = common::slug(kiv_core::text::trim(text));
    std::string candidate = base;
    while (m_counts.contains(candidate)) {
        uint32_t& count = m_counts[base];
        ++count;
        candidate = base + "-" + std::to_string(count);
    }
    m_counts.emplace(candidate, 0);
    return candidate;
}

}  // namespace kiv_base::text_view::common
