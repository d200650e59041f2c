#pragma once
// A queue of rows that is either open or closed, spelled like an optional list: `if (queue)`,
// `queue->push_back(row)`, `(*queue)[i]`, `queue.has_value()`, `queue.emplace()`, `queue.reset()`.
// Closing keeps the storage for the next opening, so a steady stream of batches allocates nothing
// once the queue has grown to the longest batch, and opening or closing is a flag and a count.

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace kiv_core::reactive {

template <typename T>
class OpenQueue {
public:
    OpenQueue() = default;
    OpenQueue(const OpenQueue&) = delete;
    OpenQueue& operator=(const OpenQueue&) = delete;
    OpenQueue(OpenQueue&& other) noexcept { swap(other); }
    OpenQueue& operator=(OpenQueue&& other) noexcept {
        if (this != &other) {
            OpenQueue(std::move(other)).swap(*this);
        }
        return *this;
    }
    ~OpenQueue() {
        if (m_items) ::operator delete(m_items);
    }

    bool has_value() const { return m_open != 0; }
    explicit operator bool() const { return m_open != 0; }
    OpenQueue* operator->() { return this; }
    const OpenQueue* operator->() const { return this; }
    OpenQueue& operator*() { return *this; }
    const OpenQueue& operator*() const { return *this; }
    // Opens the queue empty (emptying it when it was open already).
    void emplace() {
        m_size = 0;
        m_open = 1;
    }
    // Closes the queue; its storage stays for the next opening.
    void reset() {
        m_size = 0;
        m_open = 0;
    }

    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint32_t capacity() const { return m_capacity; }
    T& operator[](size_t i) { return m_items[i]; }
    const T& operator[](size_t i) const { return m_items[i]; }
    const T& front() const { return m_items[0]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_size; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_size; }
    void clear() { m_size = 0; }
    [[gnu::always_inline]] void push_back(T item) {
        if (m_size == m_capacity) [[unlikely]]
            grow();
        m_items[m_size++] = item;
    }
    // For a loop that appends many entries while it writes through other pointers, which would
    // otherwise have the queue's count and storage loaded again for every entry: the loop holds
    // them itself, writes entries from `begin()` on below `capacity()`, calls `grow_to(count)` when
    // full (and takes storage and capacity again), and sets the count when done.
    void set_size(uint32_t size) { m_size = size; }
    void grow_to(uint32_t size) {
        m_size = size;
        grow();
    }
    // Exchanges the entries (and storage) of two queues; whether each is open stays as it was.
    void swap_entries(OpenQueue& other) noexcept {
        std::swap(m_items, other.m_items);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    void swap(OpenQueue& other) noexcept {
        swap_entries(other);
        std::swap(m_open, other.m_open);
    }

private:
    [[gnu::noinline]] void grow() {
        const uint32_t capacity = m_capacity ? m_capacity * 2 : 16;
        T* items = static_cast<T*>(::operator new(size_t(capacity) * sizeof(T)));
        if (m_size) std::memcpy(static_cast<void*>(items), m_items, size_t(m_size) * sizeof(T));
        ::operator delete(m_items);
        m_items = items;
        m_capacity = capacity;
    }

    // The count and the open mark side by side, a word each: opening or closing writes both at once.
    T* m_items = nullptr;
    uint32_t m_size = 0;
    uint32_t m_open = 0;
    uint32_t m_capacity = 0;
};

}  // namespace kiv_core::reactive
