#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kiv-grammar/detail/regex.h"

namespace kiv_grammar::detail {

inline void copy_found(const Found& from, Found& to) {
    to.groups = from.groups;
    std::copy_n(from.begins, from.groups, to.begins);
    std::copy_n(from.ends, from.groups, to.ends);
}

// The searches of one scan over one stretch of text, kept while the scan goes on. A search from an
// earlier position that found its first match at or after the current one, or found none, tells what
// a search from here would, so a regex is searched again only once its last match lies behind.
// Regexes with \G are not kept: where they match depends on where the search starts.
class MatchCache {
public:
    // Forgets every search, for a new stretch of text.
    void clear() {
        ++m_generation;
        m_used = 0;
    }

    // The first match of `regex` (a regex without \G; its \A allowed when `allow_a`) in
    // `text[0, end)` that starts at `pos` or after, when it starts before `before`; else nullptr. Tells
    // what a search from `pos` would; the result stays valid until the next call. A pattern that does
    // not compile finds nothing.
    const Found* find(const Regex& regex, bool allow_a, std::string_view text, int end, int pos, int before,
                      Found& scratch) {
        auto& entry = entry_for(regex, regex.uses_a() && !allow_a);
        if (entry.searched && entry.from <= pos) {
            if (entry.found < 0) return nullptr;
            const Found& known = m_results[entry.found];
            if (known.start() >= pos) return known.start() < before ? &known : nullptr;
        }
        entry.searched = true;
        entry.from = pos;
        const int start = regex.may_match(text, pos, end) ? regex.search_start(text, pos, end) : -1;
        if (start < 0) {
            entry.found = -1;
            return nullptr;
        }
        const OnigHandle handle = regex.get(allow_a, false);
        entry.found = handle && search(handle, text, end, start, scratch) ? keep(scratch) : -1;
        if (entry.found < 0) return nullptr;
        const Found& found = m_results[entry.found];
        return found.start() < before ? &found : nullptr;
    }

private:
    struct Entry {
        uint32_t generation = 0;
        bool searched = false;
        int from = 0;    // where the search started
        int found = -1;  // its first match, an index in `m_results`; -1 for none
    };

    Entry& entry_for(const Regex& regex, bool a_disabled) {
        const size_t key = size_t(regex.cache_id()) * 2 + (a_disabled ? 1 : 0);
        if (key >= m_entries.size()) m_entries.resize(std::max(key + 1, m_entries.size() * 2));
        auto& entry = m_entries[key];
        if (entry.generation != m_generation) entry = Entry{m_generation, false, 0, -1};
        return entry;
    }
    int keep(const Found& found) {
        if (m_used == m_results.size()) m_results.emplace_back();
        copy_found(found, m_results[m_used]);
        return static_cast<int>(m_used++);
    }

    std::vector<Entry> m_entries;  // by cache id and \A variant
    std::vector<Found> m_results;
    size_t m_used = 0;
    uint32_t m_generation = 1;
};

}  // namespace kiv_grammar::detail
