#pragma once
// The rows of a graph, kept in pages of equal size: growing the arena adds a page and never moves a
// row, so a graph of many rows never holds them twice over while it grows, as a doubling array does,
// and never keeps room for as many rows again as it holds.

#include <cstddef>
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
    T& operator[](size_t i) { return m_pages[i >> PAGE_BITS][i & (PAGE - 1)]; }
    const T& operator[](size_t i) const { return m_pages[i >> PAGE_BITS][i & (PAGE - 1)]; }
    // A fresh row at the end: a page makes its rows when it is added, and none is handed out twice.
    T& emplace_back() {
        if (m_size == capacity()) m_pages.push_back(std::make_unique<T[]>(PAGE));
        return (*this)[m_size++];
    }

private:
    std::vector<std::unique_ptr<T[]>> m_pages;
    size_t m_size = 0;
};

}  // namespace kiv_core::reactive
