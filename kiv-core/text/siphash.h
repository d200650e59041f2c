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
    void write_u8(uint8_t v) { write(&v, 1); }
    void write_u16(uint16_t v) { write(&v, 2); }
    void write_u32(uint32_t v) { write(&v, 4); }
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

    uint64_t m_v0, m_v1, m_v2, m_v3;
    uint64_t m_tail = 0;
    size_t m_tail_len = 0;
    uint64_t m_length = 0;
};

}  // namespace kiv_core::text
