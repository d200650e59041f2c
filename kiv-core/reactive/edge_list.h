#pragma once
// The edge lists of a graph row. Nearly every row reads one source and is read by one observer, so
// the list keeps its first entry inside the row itself: marking and re-running a row then touch the
// row's own cache line and no separate block. Longer lists move to a heap block that doubles as it
// grows and is kept when the list empties, so a row whose edges are dropped and recorded again on
// every run allocates nothing after its first run.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kiv_core::reactive {

template <typename T>
class EdgeList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "entries are moved with plain copies");

public:
    EdgeList() = default;
    EdgeList(const EdgeList& other) { append_all(other); }
    EdgeList(EdgeList&& other) noexcept { take(other); }
    EdgeList& operator=(const EdgeList& other) {
        if (this != &other) {
            clear();
            append_all(other);
        }
        return *this;
    }
    EdgeList& operator=(EdgeList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~EdgeList() { release(); }

    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Entries the list holds room for, the one inside the row included.
    uint32_t capacity() const { return m_capacity; }
    // Bytes of the block outside the row; 0 while the entries fit inside it.
    size_t heap_bytes() const { return on_heap() ? size_t(m_capacity) * sizeof(T) : 0; }

    // A select rather than a branch: lists inside the row and on the heap are both common.
    T* data() { return const_cast<T*>(std::as_const(*this).data()); }
    const T* data() const {
        const T* heap;
        std::memcpy(static_cast<void*>(&heap), &m_heap, sizeof heap);
        const T* own = &m_inline;
        return on_heap() ? heap : own;
    }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[m_size - 1]; }
    const T& back() const { return data()[m_size - 1]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }

    // Whether the list holds exactly one entry, kept inside the row (`front()` is then `only()`):
    // one comparison of count and room together.
    bool one_inside() const {
        uint64_t both;
        static_assert(offsetof(EdgeList, m_capacity) == offsetof(EdgeList, m_size) + 4);
        std::memcpy(&both, &m_size, sizeof both);
        return both == (uint64_t{1} << 32 | 1);
    }
    const T& only() const { return m_inline; }

    void push_back(const T& entry) {
        if (m_size == m_capacity) [[unlikely]]
            grow(entry);
        else
            data()[m_size] = entry;
        ++m_size;
    }
    void pop_back() { --m_size; }
    // Empties the list but keeps its block for the entries recorded next.
    void clear() { m_size = 0; }

private:
    bool on_heap() const { return m_capacity > 1; }

    // Copies `entry` first: it may live in the block being replaced.
    [[gnu::noinline]] void grow(const T& entry) {
        const T copy = entry;
        const uint32_t capacity = m_capacity * 2;
        T* block = static_cast<T*>(::operator new(size_t(capacity) * sizeof(T)));
        std::memcpy(static_cast<void*>(block), data(), size_t(m_size) * sizeof(T));
        release();
        m_heap = block;
        m_capacity = capacity;
        block[m_size] = copy;
    }
    void append_all(const EdgeList& other) {
        for (const T& entry : other) push_back(entry);
    }
    void take(EdgeList& other) {
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        if (other.on_heap())
            m_heap = other.m_heap;
        else
            m_inline = other.m_inline;
        other.m_size = 0;
        other.m_capacity = 1;
    }
    void release() {
        if (on_heap()) ::operator delete(m_heap);
        m_capacity = 1;
    }

    uint32_t m_size = 0;
    uint32_t m_capacity = 1;
    union {
        T m_inline{};
        T* m_heap;
    };
};

}  // namespace kiv_core::reactive
