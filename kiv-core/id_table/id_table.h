#pragma once
// A table from 32-bit ids to values in pages of 1,024 ids, so that sparse ids cost pages rather
// than a vector as long as the largest id. A page is made when its first id enters and freed when
// its last leaves; trailing empty pages are dropped and the page list gives its room back once it
// is mostly empty. Lookup is two indexings, no hashing. `IdTable<Empty>` is a set of ids.
// A page keeps which of its slots hold a value in a bit set beside bare storage for the values,
// so a page of small values costs their own size and nothing is cleared up front but the bits.
//
// Odd and even ids live in pages of their own (the engine numbers its nodes odd and scripts even),
// so a table of one kind of id fills its pages rather than every other slot of them. The pages the
// table reports (`page_count`, `has_page`) are the ranges of 1,024 consecutive ids that hold one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_core::id_table {

// The value of a table used as a set.
struct Empty {
    bool operator==(const Empty&) const = default;
};

template <class T>
class IdTable {
public:
    static constexpr uint32_t PAGE = 1024;

    const T* find(uint32_t id) const {
        const std::vector<std::unique_ptr<Page>>& pages = m_pages[id & 1];
        const uint32_t p = id >> SHELF_BITS;
        if (p >= pages.size() || !pages[p]) return nullptr;
        const Page& page = *pages[p];
        const uint32_t i = slot_of(id);
        return page.holds(i) ? page.at(i) : nullptr;
    }
    T* find(uint32_t id) { return const_cast<T*>(std::as_const(*this).find(id)); }
    // A copy of the value under `id`, for tables of small values such as keys.
    std::optional<T> get(uint32_t id) const {
        const T* value = find(id);
        return value ? std::optional<T>(*value) : std::nullopt;
    }
    bool contains(uint32_t id) const { return find(id) != nullptr; }
    // Stores `value` under `id`; the value stored there before, if any.
    std::optional<T> insert(uint32_t id, T value) {
        std::vector<std::unique_ptr<Page>>& pages = m_pages[id & 1];
        const uint32_t p = id >> SHELF_BITS;
        if (p >= pages.size()) pages.resize(size_t(p) + 1);
        if (!pages[p]) pages[p] = std::make_unique<Page>();
        Page& page = *pages[p];
        const uint32_t i = slot_of(id);
        if (page.holds(i)) {
            std::optional<T> previous(std::move(*page.at(i)));
            *page.at(i) = std::move(value);
            return previous;
        }
        page.put(i, std::move(value));
        ++m_len;
        const uint32_t range = id >> 10;
        if (range >= m_ranges.size()) m_ranges.resize(size_t(range) + 1);
        ++m_ranges[range];
        return std::nullopt;
    }
    // Takes the value stored under `id` out of the table, if any.
    std::optional<T> remove(uint32_t id) {
        std::vector<std::unique_ptr<Page>>& pages = m_pages[id & 1];
        const uint32_t p = id >> SHELF_BITS;
        if (p >= pages.size() || !pages[p]) return std::nullopt;
        Page& page = *pages[p];
        const uint32_t i = slot_of(id);
        if (!page.holds(i)) return std::nullopt;
        std::optional<T> value = page.take(i);
        --m_len;
        if (page.used == 0) {
            pages[p].reset();
            while (!pages.empty() && !pages.back()) pages.pop_back();
            give_back(pages);
        }
        if (--m_ranges[id >> 10] == 0) {
            while (!m_ranges.empty() && m_ranges.back() == 0) m_ranges.pop_back();
            give_back(m_ranges);
        }
        return value;
    }

    // Ids present.
    size_t len() const { return m_len; }
    // Ranges of 1,024 ids, holding some or not, up to the last that holds one.
    size_t page_count() const { return m_ranges.size(); }
    // Whether range `p` holds an id.
    bool has_page(size_t p) const { return p < m_ranges.size() && m_ranges[p] != 0; }

private:
    class Page {
    public:
        // The storage is left as it is: a slot is written only when a value enters it.
        Page() {}
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;
        ~Page() {
            if constexpr (!std::is_trivially_destructible_v<T>)
                for (uint32_t i = 0; used && i < PAGE; ++i)
                    if (holds(i)) take(i);
        }

        bool holds(uint32_t i) const { return (m_bits[i >> 6] >> (i & 63)) & 1; }
        const T* at(uint32_t i) const { return std::launder(reinterpret_cast<const T*>(m_storage) + i); }
        T* at(uint32_t i) { return std::launder(reinterpret_cast<T*>(m_storage) + i); }
        // Into an empty slot.
        void put(uint32_t i, T&& value) {
            ::new (static_cast<void*>(m_storage + i * sizeof(T))) T(std::move(value));
            m_bits[i >> 6] |= uint64_t(1) << (i & 63);
            ++used;
        }
        // Out of a held slot.
        T take(uint32_t i) {
            T value(std::move(*at(i)));
            at(i)->~T();
            m_bits[i >> 6] &= ~(uint64_t(1) << (i & 63));
            --used;
            return value;
        }

        uint32_t used = 0;

    private:
        std::array<uint64_t, PAGE / 64> m_bits{};
        alignas(T) unsigned char m_storage[PAGE * sizeof(T)];
    };
    // A page holds the ids of one parity that agree above their low 11 bits.
    static constexpr uint32_t SHELF_BITS = 11;
    static uint32_t slot_of(uint32_t id) { return (id >> 1) & (PAGE - 1); }
    // A list that shrank to little of its room gives the room back.
    template <class List>
    static void give_back(List& list) {
        if (list.empty()) {
            if (list.capacity() > 64) list = List();
        } else if (list.capacity() > 2 * list.size() + 64) {
            list.shrink_to_fit();
        }
    }

    // The pages of even ids, then those of odd ids.
    std::array<std::vector<std::unique_ptr<Page>>, 2> m_pages;
    // How many ids each range of 1,024 holds, up to the last that holds one.
    std::vector<uint16_t> m_ranges;
    size_t m_len = 0;
};

}  // namespace kiv_core::id_table
