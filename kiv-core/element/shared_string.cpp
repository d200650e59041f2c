#include "kiv-core/element/shared_string.h"

#include <cstring>
#include <new>

namespace kiv_core::element::value {

// The block keeps its count in front of the bytes so a shared text is one allocation.
struct SharedString::Block {
    std::atomic<long> count;
    char bytes[1];
};

SharedString::SharedString(std::string_view text) {
    if (text.empty()) return;  // empty text needs no block: the static empty text is equal to it
    void* memory = ::operator new(offsetof(Block, bytes) + text.size());
    auto* block = static_cast<Block*>(memory);
    new (&block->count) std::atomic<long>(1);
    std::memcpy(block->bytes, text.data(), text.size());
    m_block = block;
    m_data = block->bytes;
    m_size = text.size();
}

SharedString::SharedString(const SharedString& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_block(other.m_block) {
    if (m_block) m_block->count.fetch_add(1, std::memory_order_relaxed);
}

SharedString::SharedString(SharedString&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_block(other.m_block) {
    other.m_data = "";
    other.m_size = 0;
    other.m_block = nullptr;
}

SharedString& SharedString::operator=(const SharedString& other) noexcept {
    if (this != &other) {
        SharedString copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SharedString& SharedString::operator=(SharedString&& other) noexcept {
    if (this != &other) {
        this->~SharedString();
        m_data = other.m_data;
        m_size = other.m_size;
        m_block = other.m_block;
        other.m_data = "";
        other.m_size = 0;
        other.m_block = nullptr;
    }
    return *this;
}

SharedString::~SharedString() {
    if (m_block && m_block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->count.~atomic();
        ::operator delete(m_block);
    }
    m_block = nullptr;
}

SharedString SharedString::to_arc() const {
    if (m_block || m_size == 0) return *this;
    return SharedString(view());
}

uint64_t text_hash(std::string_view text) noexcept {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= 0xFF;
    h *= 0x100000001b3ull;
    return h;
}

uint64_t SharedString::hash() const noexcept { return text_hash(view()); }

long SharedString::use_count() const noexcept {
    return m_block ? m_block->count.load(std::memory_order_relaxed) : 0;
}

}  // namespace kiv_core::element::value
