// Token interning and the runs of a change script.
#include "kiv-base/diff/model/script.h"

#include <xxhash.h>

namespace kiv_base::diff::model {

uint32_t TokenTable::intern(std::string_view text) {
    if ((m_texts.size() + 1) * 2 > m_slots.size()) grow();
    const uint64_t hash = XXH3_64bits(text.data(), text.size());
    const size_t mask = m_slots.size() - 1;
    for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
        const uint32_t slot = m_slots[at];
        if (slot == 0) {
            const auto id = uint32_t(m_texts.size());
            m_slots[at] = id + 1;
            m_texts.push_back(text);
            m_hashes.push_back(hash);
            return id;
        }
        if (m_hashes[slot - 1] == hash && m_texts[slot - 1] == text) return slot - 1;
    }
}

void TokenTable::grow() {
    std::vector<uint32_t> slots(m_slots.empty() ? 64 : m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t id = 0; id < m_texts.size(); ++id) {
        size_t at = size_t(m_hashes[id]) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = id + 1;
    }
    m_slots = std::move(slots);
}

std::vector<TokenHunk> hunks_of(const Marks& marks) {
    std::vector<TokenHunk> out;
    const auto n = uint32_t(marks.old_changed.size()), m = uint32_t(marks.new_changed.size());
    uint32_t i = 0, j = 0;
    while (i < n || j < m) {
        if ((i < n && marks.old_changed[i]) || (j < m && marks.new_changed[j])) {
            TokenHunk h{i, i, j, j};
            while (i < n && marks.old_changed[i]) ++i;
            while (j < m && marks.new_changed[j]) ++j;
            h.old_end = i;
            h.new_end = j;
            out.push_back(h);
            continue;
        }
        // An unchanged token on both sides.
        ++i;
        ++j;
    }
    return out;
}

}  // namespace kiv_base::diff::model
