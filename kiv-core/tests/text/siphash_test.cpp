#include "kiv-core/text/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using kiv_core::text::SipHasher13;

namespace {

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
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

// SipHash-1-3 with the zero key over a whole message, written out from the algorithm's definition:
// the hasher must agree with it however its input is cut into writes.
uint64_t reference(const std::vector<uint8_t>& message) {
    uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
             v3 = 0x7465646279746573ULL;
    const size_t whole = message.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = 0;
        for (size_t k = 0; k < 8; ++k) m |= uint64_t(message[i + k]) << (8 * k);
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    uint64_t b = uint64_t(message.size()) << 56;
    for (size_t k = whole; k < message.size(); ++k) b |= uint64_t(message[k]) << (8 * (k - whole));
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::vector<uint8_t> bytes_of(uint64_t v, size_t size) {
    std::vector<uint8_t> out;
    for (size_t k = 0; k < size; ++k) out.push_back(uint8_t(v >> (8 * k)));
    return out;
}

}  // namespace

// Messages of every length up to several words, written in one piece, then cut at every point:
// whole words, a tail begun by an earlier write and one finished by a later one all hash alike.
TEST(SipHasher13, AgreesWithTheAlgorithmHoweverTheInputIsCut) {
    for (size_t length = 0; length <= 40; ++length) {
        std::vector<uint8_t> message(length);
        for (size_t i = 0; i < length; ++i) message[i] = uint8_t(i * 37 + length * 11 + 1);
        const uint64_t expected = reference(message);
        SipHasher13 whole;
        whole.write(message.data(), message.size());
        EXPECT_EQ(whole.finish(), expected) << length;
        for (size_t cut = 0; cut <= length; ++cut) {
            for (size_t second = cut; second <= length; second += 3) {
                SipHasher13 h;
                h.write(message.data(), cut);
                h.write(message.data() + cut, second - cut);
                h.write(message.data() + second, length - second);
                EXPECT_EQ(h.finish(), expected) << length << " cut at " << cut << " and " << second;
            }
        }
    }
}

// The typed writes put in the value's bytes, least significant first, wherever the word stands.
TEST(SipHasher13, TypedWritesTakeTheValuesBytesInOrder) {
    struct Step {
        int kind;  // 1, 2, 4 or 8 bytes, or 0 for a string
        uint64_t value;
    };
    const std::vector<Step> steps = {
        {1, 0xA5},
        {4, 0x01020304u},
        {2, 0xBEEF},
        {0, 0},
        {8, 0x1122334455667788ULL},
        {1, 1},
        {4, 0xFFFFFFFFu},
        {4, 0x80000001u},
        {2, 0x7FFF},
        {1, 0},
        {0, 5},
        {4, 0x3F800000u},
        {8, 0xFFULL << 56},
        {2, 1},
        {1, 0xFF},
        {4, 0xDEADBEEF},
        {0, 13},
        {1, 7},
        {4, 0x00FF00FFu},
        {2, 0x8000},
    };
    // Every prefix of the steps, so that each write meets the word in every state.
    for (size_t n = 0; n <= steps.size(); ++n) {
        SipHasher13 h;
        std::vector<uint8_t> message;
        for (size_t i = 0; i < n; ++i) {
            const Step& s = steps[i];
            std::vector<uint8_t> b;
            switch (s.kind) {
            case 1: h.write_u8(uint8_t(s.value)); break;
            case 2: h.write_u16(uint16_t(s.value)); break;
            case 4: h.write_u32(uint32_t(s.value)); break;
            case 8: h.write_u64(s.value); break;
            default: {
                const std::string text = std::string("abcdefghijklmnopq").substr(0, size_t(s.value));
                h.write_str(text);
                b.assign(text.begin(), text.end());
            }
            }
            if (s.kind != 0) b = bytes_of(s.value, size_t(s.kind));
            message.insert(message.end(), b.begin(), b.end());
        }
        EXPECT_EQ(h.finish(), reference(message)) << n;
    }
}
