#pragma once
// A table from 32-bit ids to 32-bit values in pages of 1,024 ids, so that sparse ids cost pages
// rather than a vector as long as the largest id. A page is made when its first id enters and freed
// when its last leaves; trailing empty pages are dropped.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::core {

class IdTable {
public:
    static constexpr uint32_t PAGE = 1024;

    std::optional<uint32_t> get(uint32_t id) const {
        uint32_t p = id >> 10;
        if (p >= m_pages.size() || !m_pages[p]) return std::nullopt;
        const Slot& s = (*m_pages[p])[id & (PAGE - 1)];
        if (!(s.present & 1u)) return std::nullopt;
        return s.value;
    }
    bool contains(uint32_t id) const { return get(id).has_value(); }
    // The previous value, if the id was present.
    std::optional<uint32_t> insert(uint32_t id, uint32_t value);
    std::optional<uint32_t> remove(uint32_t id);
    // Pages the table holds (allocated or not, up to the last allocated one).
    size_t page_count() const { return m_pages.size(); }

private:
    struct Slot {
        uint32_t present = 0;
        uint32_t value = 0;
    };
    struct Page : std::array<Slot, PAGE> {
        uint32_t used = 0;
    };
    std::vector<std::unique_ptr<Page>> m_pages;
};

}  // namespace kiv_core::core
