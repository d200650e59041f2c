#include "kiv-base/text_view/markdown/offsets.h"

#include "kiv-markdown/markdown.h"

#include <algorithm>

namespace kiv_base::text_view::markdown::offsets {

void Inserted::insert(std::span<const size_t> positions, size_t width) {
    if (positions.empty()) return;
    for (Insertion& pair : pairs) {
        const auto at_or_before = std::upper_bound(positions.begin(), positions.end(), pair.position);
        pair.position += width * size_t(at_or_before - positions.begin());
    }
    pairs.reserve(pairs.size() + positions.size());
    for (size_t i = 0; i < positions.size(); ++i) pairs.push_back({positions[i] + i * width, width});
    std::sort(pairs.begin(), pairs.end(),
              [](const Insertion& a, const Insertion& b) { return a.position < b.position; });
}

void strip(std::string& s) {
    // U+0085 is C2 85 and U+FDD0 is EF B7 90; neither byte sequence occurs inside another character.
    size_t read = 0;
    while (read < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[read]);
        if ((b == 0xC2 || b == 0xEF)) {
            const bool nel = b == 0xC2 && read + 1 < s.size() && static_cast<unsigned char>(s[read + 1]) == 0x85;
            const bool mark = b == 0xEF && read + 2 < s.size() && static_cast<unsigned char>(s[read + 1]) == 0xB7 &&
                              static_cast<unsigned char>(s[read + 2]) == 0x90;
            if (nel || mark) break;
        }
        ++read;
    }
    if (read == s.size()) return;
    size_t write = read;
    while (read < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[read]);
        if (b == 0xC2 && read + 1 < s.size() && static_cast<unsigned char>(s[read + 1]) == 0x85) {
            read += 2;
            continue;
        }
        if (b == 0xEF && read + 2 < s.size() && static_cast<unsigned char>(s[read + 1]) == 0xB7 &&
            static_cast<unsigned char>(s[read + 2]) == 0x90) {
            read += 3;
            continue;
        }
        s[write++] = s[read++];
    }
    s.resize(write);
}

Restorer::Restorer(std::string_view text, const Inserted& record) : m_pairs(record.pairs) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') m_line_starts.push_back(i + 1);
    m_before.reserve(m_pairs.size());
    size_t sum = 0;
    for (const Insertion& pair : m_pairs) {
        m_before.push_back(sum);
        sum += pair.width;
    }
}

size_t Restorer::inserted_before(size_t c) const {
    const auto after = std::lower_bound(m_pairs.begin(), m_pairs.end(), c,
                                        [](const Insertion& pair, size_t v) { return pair.position < v; });
    if (after == m_pairs.begin()) return 0;
    const size_t k = size_t(after - m_pairs.begin()) - 1;
    return m_before[k] + std::min(m_pairs[k].width, c - m_pairs[k].position);
}

Point Restorer::point(Point p) const {
    const size_t g = inserted_before(p.offset);
    if (g == 0) return p;
    const auto next = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), p.offset);
    const size_t line_start = next == m_line_starts.begin() ? 0 : *(next - 1);
    const size_t l = inserted_before(line_start);
    p.offset -= g;
    const size_t own_line = g - l;
    p.column = p.column > own_line ? p.column - own_line : 1;
    return p;
}

namespace {

bool offsets_has_mark(std::string_view s) {
    return s.find("\xC2\x85") != std::string_view::npos || s.find("\xEF\xB7\x90") != std::string_view::npos;
}

void offsets_strip_field(kiv_markdown::Tree& tree, kiv_markdown::Text& field) {
    if (!field.present() || !offsets_has_mark(tree.text(field))) return;
    std::string s(tree.text(field));
    strip(s);
    field = tree.store(s);
}

kiv_markdown::Point offsets_mapped(const Restorer& restorer, kiv_markdown::Point p) {
    const Point mapped = restorer.point({p.line, p.column, p.offset});
    return {uint32_t(mapped.line), uint32_t(mapped.column), uint32_t(mapped.offset)};
}

}  // namespace

void restore(kiv_markdown::Tree& tree, std::string_view text, const Inserted& record, bool strip_marks) {
    const Restorer restorer(text, record);
    for (kiv_markdown::NodeId id = 0; id < tree.nodes.size(); ++id) {
        kiv_markdown::Node& node = tree.nodes[id];
        node.position.start = offsets_mapped(restorer, node.position.start);
        node.position.end = offsets_mapped(restorer, node.position.end);
        if (!strip_marks) continue;
        offsets_strip_field(tree, node.value);
        if (node.extra >= tree.extras.size()) continue;
        // Storing a string grows only the string pool: the reference to the extra stays valid.
        kiv_markdown::Extra& extra = tree.extras[node.extra];
        for (kiv_markdown::Text* field : {&extra.lang, &extra.meta, &extra.url, &extra.title, &extra.alt,
                                          &extra.identifier, &extra.label})
            offsets_strip_field(tree, *field);
        for (uint32_t k = 0; k < extra.attributes_count && extra.attributes_begin + k < tree.attributes.size(); ++k)
            offsets_strip_field(tree, tree.attributes[extra.attributes_begin + k].value);
    }
}

}  // namespace kiv_base::text_view::markdown::offsets
