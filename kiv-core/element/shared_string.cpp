#include "kiv-core/element/shared_string.h"

#include <cstring>
#include <new>

namespace kiv_core::element::value {

// The block keeps its count in front of the bytes so a shared text is one allocation.
struct SharedString::Block {
    std::atomic<long> count;
    char bytes[1];
};

namespace {

// A packed block holds at most this many bytes of text; a text of more than a quarter of it gets a
// block of its own.
constexpr size_t PACKED_BYTES = 4096;
constexpr size_t PACKED_TEXT = PACKED_BYTES / 4;

}  // namespace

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

void SharedString::pack(SharedString* const* texts, size_t count) {
    size_t first = 0;
    while (first < count) {
        // The texts from `first` on that fit one block together; a long one stands alone.
        size_t end = first;
        size_t bytes = 0;
        long holders = 0;
        while (end < count) {
            const size_t size = texts[end]->size();
            if (size > PACKED_TEXT || bytes + size > PACKED_BYTES) break;
            bytes += size;
            holders += size > 0;
            ++end;
        }
        if (end == first) {
            *texts[first] = SharedString(texts[first]->view());
            ++first;
            continue;
        }
        if (holders > 0) {
            void* memory = ::operator new(offsetof(Block, bytes) + bytes);
            auto* block = static_cast<Block*>(memory);
            new (&block->count) std::atomic<long>(holders);
            char* at = block->bytes;
            for (size_t i = first; i < end; ++i) {
                SharedString& text = *texts[i];
                if (text.empty()) {
                    text = SharedString();
                    continue;
                }
                const size_t size = text.size();
                std::memcpy(at, text.data(), size);
                SharedString packed;
                packed.m_data = at;
                packed.m_size = size;
                packed.m_block = block;
                text = std::move(packed);
                at += size;
            }
        } else {
            for (size_t i = first; i < end; ++i) *texts[i] = SharedString();
        }
        first = end;
    }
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

void SharedString::release() noexcept {
    if (m_block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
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
