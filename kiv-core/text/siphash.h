#pragma once
// SipHash-1-3 with a fixed all-zero key: a fast, well-mixed 64-bit hash for content keys that only
// need to agree inside one process (measurement cache keys, coarse style hashes).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kiv_core::text {

class SipHasher13 {
public:
    SipHasher13();

    void write(const void* data, size_t size);
    void write_u8(uint8_t v) { write_small(v, 1); }
    void write_u16(uint16_t v) { write_small(v, 2); }
    void write_u32(uint32_t v) { write_small(v, 4); }
    void write_u64(uint64_t v) { write(&v, 8); }
    void write_bool(bool v) { write_u8(v ? 1 : 0); }
    void write_f32_bits(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        write_u32(bits);
    }
    void write_str(std::string_view s) { write(s.data(), s.size()); }

    uint64_t finish() const;

private:
    void compress(uint64_t m);
    // Appends the low `size` bytes (at most 4) of `v`, least significant first: the bytes `write`
    // would take from the value in memory on a little-endian machine.
    void write_small(uint64_t v, size_t size) {
        m_length += size;
        m_tail |= v << (8 * m_tail_len);
        const size_t room = 8 - m_tail_len;
        if (size < room) {
            m_tail_len += size;
            return;
        }
        compress(m_tail);
        // `room` is at most `size`, so at most 4: the shift stays inside the word.
        m_tail = v >> (8 * room);
        m_tail_len = size - room;
    }

    uint64_t m_v0, m_v1, m_v2, m_v3;
    uint64_t m_tail = 0;
    size_t m_tail_len = 0;
    uint64_t m_length = 0;
};

}  // namespace kiv_core::text
