#pragma once
// A copy-on-write holder: one pointer, shared between copies until one of them writes.

#include <atomic>
#include <cstdint>

namespace kiv_layout {

// A record kept out of line and shared between copies until one of them changes it. An empty
// handle stands for a default-constructed record, so a style that never sets one of its fields
// holds no block at all; two handles compare by the records they stand for.
template <typename T>
class SharedRecord {
public:
    SharedRecord() = default;
    SharedRecord(const SharedRecord& other) : m_block(other.m_block) {
        if (m_block) m_block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedRecord(SharedRecord&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    SharedRecord& operator=(SharedRecord other) noexcept {
        Block* held = m_block;
        m_block = other.m_block;
        other.m_block = held;
        return *this;
    }
    ~SharedRecord() { release(); }

    const T& get() const { return m_block ? m_block->value : fallback(); }
    // The record for writing: made on first use, copied first while another style shares it. The
    // reference is good until the style is next copied.
    T& edit() {
        if (!m_block) {
            m_block = new Block{};
        } else if (m_block->refs.load(std::memory_order_acquire) != 1) {
            Block* own = new Block{{1}, m_block->value};
            release();
            m_block = own;
        }
        return m_block->value;
    }
    bool allocated() const { return m_block != nullptr; }

    friend bool operator==(const SharedRecord& a, const SharedRecord& b) {
        return a.m_block == b.m_block || a.get() == b.get();
    }

private:
    struct Block {
        std::atomic<uint32_t> refs{1};
        T value;
    };
    static const T& fallback() {
        static const T value{};
        return value;
    }
    void release() {
        if (m_block && m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_block;
        m_block = nullptr;
    }

    Block* m_block = nullptr;
};

}  // namespace kiv_layout
