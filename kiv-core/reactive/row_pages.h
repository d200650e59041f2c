#pragma once
// The rows of a graph, in one stretch of address space reserved when the first row is made and
// backed by memory a page of rows at a time as the graph grows. Growing never moves a row, so a
// graph of many rows never holds them twice over while it grows, as a doubling array does, and
// never keeps room for as many rows again as it holds; and a row is found at the start of the
// stretch plus its index times the row size, with no table of pages to look up first (marking walks
// from row to row, each address waiting on the one before). Once a graph's rows fill a large page
// (2 MiB), the rest of the stretch is backed a large page at a time and asked of the system in large
// pages: a graph of a hundred thousand rows and more then faults its memory in a few hundred times
// rather than tens of thousands, while the many small graphs stay in small pages.

#include "kiv-core/fatal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace kiv_core::reactive {

template <typename T, size_t PAGE_BITS = 9>
class RowPages {
public:
    static constexpr size_t PAGE = size_t{1} << PAGE_BITS;

    RowPages() = default;
    RowPages(const RowPages&) = delete;
    RowPages& operator=(const RowPages&) = delete;
    ~RowPages() {
        if (!m_rows) return;
        for (size_t i = m_size; i-- > 0;) m_rows[i].~T();
        munmap(static_cast<void*>(m_rows), m_reserved * sizeof(T));
    }

    size_t size() const { return m_size; }
    // The rows the memory backed so far has room for, in whole pages.
    size_t capacity() const { return m_committed; }
    T& operator[](size_t i) { return m_rows[i]; }
    const T& operator[](size_t i) const { return m_rows[i]; }
    // A fresh row at the end.
    T& emplace_back() {
        if (m_size == m_committed) [[unlikely]]
            grow();
        T* row = ::new (static_cast<void*>(m_rows + m_size)) T();
        ++m_size;
        return *row;
    }

private:
    // Address space for this many bytes of rows is reserved (not backed) per graph; should the
    // system refuse that much, less is asked for.
    static constexpr size_t RESERVE_BYTES = size_t{8} << 30;
    static constexpr size_t MIN_RESERVE_BYTES = size_t{64} << 20;

    static constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;

    [[gnu::noinline]] void grow() {
        if (!m_rows) reserve();
        if (m_committed + PAGE > m_reserved) fatal("the reactive graph holds too many rows");
        // Backed from the system page holding the page's first byte to the one holding its last,
        // unless that is backed already.
        const auto end = reinterpret_cast<uintptr_t>(m_rows + m_committed + PAGE);
        if (end > m_backed) {
            const auto system_page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
            const auto first = reinterpret_cast<uintptr_t>(m_rows);
            const auto limit = reinterpret_cast<uintptr_t>(m_rows + m_reserved);
            const auto start =
                std::max(m_backed, reinterpret_cast<uintptr_t>(m_rows + m_committed)) & ~(system_page - 1);
            uintptr_t stop = end;
            if (end - first > LARGE_PAGE) {
                const uintptr_t large = (start + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
                if (!m_large && large < limit) {
                    // Only advice: a system without large pages backs the rest as before.
                    madvise(reinterpret_cast<void*>(large), limit - large, MADV_HUGEPAGE);
                    m_large = true;
                }
                stop = std::min((end + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1), limit);
            }
            if (mprotect(reinterpret_cast<void*>(start), stop - start, PROT_READ | PROT_WRITE) != 0)
                throw std::bad_alloc();
            m_backed = stop;
        }
        m_committed += PAGE;
    }
    void reserve() {
        for (size_t bytes = RESERVE_BYTES; bytes >= MIN_RESERVE_BYTES; bytes /= 2) {
            const size_t rows = bytes / sizeof(T) / PAGE * PAGE;
            void* at = mmap(nullptr, rows * sizeof(T), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                            -1, 0);
            if (at == MAP_FAILED) continue;
            m_rows = static_cast<T*>(at);
            m_reserved = rows;
            return;
        }
        throw std::bad_alloc();
    }

    T* m_rows = nullptr;
    size_t m_size = 0;
    size_t m_committed = 0;
    size_t m_reserved = 0;
    // The end of the memory backed so far (a row page's end, or past it to a large page's end).
    uintptr_t m_backed = 0;
    bool m_large = false;
};

}  // namespace kiv_core::reactive
