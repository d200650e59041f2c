#include "kiv-core/core/store/id_table.h"

namespace kiv_core::core {

std::optional<uint32_t> IdTable::insert(uint32_t id, uint32_t value) {
    uint32_t p = id >> 10;
    if (p >= m_pages.size()) m_pages.resize(size_t(p) + 1);
    if (!m_pages[p]) m_pages[p] = std::make_unique<Page>();
    Page& page = *m_pages[p];
    Slot& s = page[id & (PAGE - 1)];
    std::optional<uint32_t> previous;
    if (s.present & 1u)
        previous = s.value;
    else
        ++page.used;
    s.present = 1;
    s.value = value;
    return previous;
}

std::optional<uint32_t> IdTable::remove(uint32_t id) {
    uint32_t p = id >> 10;
    if (p >= m_pages.size() || !m_pages[p]) return std::nullopt;
    Page& page = *m_pages[p];
    Slot& s = page[id & (PAGE - 1)];
    if (!(s.present & 1u)) return std::nullopt;
    uint32_t value = s.value;
    s = Slot{};
    if (--page.used == 0) {
        m_pages[p].reset();
        while (!m_pages.empty() && !m_pages.back()) m_pages.pop_back();
    }
    return value;
}

}  // namespace kiv_core::core
