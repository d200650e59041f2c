#pragma once
// A table from 32-bit ids to values in pages of 1,024 ids, so that sparse ids cost pages rather
// than a vector as long as the largest id. A page is made when its first id enters and freed when
// its last leaves; trailing empty pages are dropped and the page list gives its room back once it
// is mostly empty. Lookup is two indexings, no hashing. `IdTable<Empty>` is a set of ids.
// A page keeps which of its slots hold a value in a bit set beside bare storage for the values,
// so a page of small values costs their own size and nothing is cleared up front but the bits.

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
        uint32_t p = id >> 10;
        if (p >= m_pages.size() || !m_pages[p]) return nullptr;
        const Page& page = *m_pages[p];
        const uint32_t i = id & (PAGE - 1);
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
        uint32_t p = id >> 10;
        if (p >= m_pages.size()) m_pages.resize(size_t(p) + 1);
        if (!m_pages[p]) m_pages[p] = std::make_unique<Page>();
        Page& page = *m_pages[p];
        const uint32_t i = id & (PAGE - 1);
        if (page.holds(i)) {
            std::optional<T> previous(std::move(*page.at(i)));
            *page.at(i) = std::move(value);
            return previous;
        }
        page.put(i, std::move(value));
        ++m_len;
        return std::nullopt;
    }

    // Takes the value stored under `id` out of the table, if any.
    std::optional<T> remove(uint32_t id) {
        uint32_t p = id >> 10;
        if (p >= m_pages.size() || !m_pages[p]) return std::nullopt;
        Page& page = *m_pages[p];
        const uint32_t i = id & (PAGE - 1);
        if (!page.holds(i)) return std::nullopt;
        std::optional<T> value = page.take(i);
        --m_len;
        if (page.used == 0) {
            m_pages[p].reset();
            while (!m_pages.empty() && !m_pages.back()) m_pages.pop_back();
            if (m_pages.empty()) {
                if (m_pages.capacity() > 64) m_pages = std::vector<std::unique_ptr<Page>>();
            } else if (m_pages.capacity() > 2 * m_pages.size() + 64) {
                m_pages.shrink_to_fit();
            }
        }
        return value;
    }

    // Ids present.
    size_t len() const { return m_len; }
    // Entries of the page list, allocated or not, up to the last allocated page.
    size_t page_count() const { return m_pages.size(); }
    // Whether page `p` is allocated.
    bool has_page(size_t p) const { return p < m_pages.size() && m_pages[p]; }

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
    std::vector<std::unique_ptr<Page>> m_pages;
    size_t m_len = 0;
};

}  // namespace kiv_core::id_table
