#pragma once
// The rows of a graph, kept in pages of equal size: growing the arena adds a page and never moves a
// row, so a graph of many rows never holds them twice over while it grows, as a doubling array does,
// and never keeps room for as many rows again as it holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_core::reactive {

template <typename T, size_t PAGE_BITS = 9>
class RowPages {
public:
    static constexpr size_t PAGE = size_t{1} << PAGE_BITS;

    size_t size() const { return m_size; }
    // The rows the pages made so far have room for.
    size_t capacity() const { return m_pages.size() * PAGE; }
    T& operator[](size_t i) { return *reinterpret_cast<T*>(m_bases[i >> PAGE_BITS] + i * sizeof(T)); }
    const T& operator[](size_t i) const {
        return *reinterpret_cast<const T*>(m_bases[i >> PAGE_BITS] + i * sizeof(T));
    }
    // A fresh row at the end: a page makes its rows when it is added, and none is handed out twice.
    T& emplace_back() {
        if (m_size == capacity()) {
            auto page = std::make_unique<T[]>(PAGE);
            const uintptr_t base =
                reinterpret_cast<uintptr_t>(page.get()) - m_pages.size() * PAGE * sizeof(T);
            // A base left over from a page that failed to go in is dropped first.
            m_bases.resize(m_pages.size());
            m_bases.push_back(base);
            m_pages.push_back(std::move(page));
        }
        return (*this)[m_size++];
    }

private:
    std::vector<std::unique_ptr<T[]>> m_pages;
    // For each page, the address its first row would have if row 0 began a single array: a row is
    // then found at its page's base plus its index times the row size, one addition fewer than
    // its place within the page would take. Kept as integers, as those addresses lie outside the page.
    std::vector<uintptr_t> m_bases;
    size_t m_size = 0;
};

}  // namespace kiv_core::reactive
