#include "kiv-core/text/siphash.h"

#include <bit>
#include <cstring>

namespace kiv_core::text {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

}  // namespace

// With a zero key the initial state is just the constants.
SipHasher13::SipHasher13()
    : m_v0(0x736f6d6570736575ULL),
      m_v1(0x646f72616e646f6dULL),
      m_v2(0x6c7967656e657261ULL),
      m_v3(0x7465646279746573ULL) {}

void SipHasher13::compress(uint64_t m) {
    m_v3 ^= m;
    round(m_v0, m_v1, m_v2, m_v3);
    m_v0 ^= m;
}

void SipHasher13::write(const void* data, size_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    m_length += size;
    size_t i = 0;
    // The word begun by earlier writes is filled first, a byte at a time.
    for (; i < size && m_tail_len != 0; ++i) {
        m_tail |= uint64_t(bytes[i]) << (8 * m_tail_len);
        if (++m_tail_len == 8) {
            compress(m_tail);
            m_tail = 0;
            m_tail_len = 0;
        }
    }
    // Then whole words, read little-endian as the bytes come.
    for (; i + 8 <= size; i += 8) {
        uint64_t m;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&m, bytes + i, 8);
        } else {
            m = 0;
            for (size_t k = 0; k < 8; ++k) m |= uint64_t(bytes[i + k]) << (8 * k);
        }
        compress(m);
    }
    for (; i < size; ++i) m_tail |= uint64_t(bytes[i]) << (8 * m_tail_len++);
}

uint64_t SipHasher13::finish() const {
    uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3;
    uint64_t b = (m_length << 56) | m_tail;
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace kiv_core::text
