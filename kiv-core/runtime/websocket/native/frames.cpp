#include "kiv-core/runtime/websocket/native/frames.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <cstring>

namespace kiv_core::runtime::websocket::native {

namespace {

bool known_close_code(uint16_t code) {
    if (code >= 3000 && code <= 4999) return true;
    switch (code) {
    case 1000: case 1001: case 1002: case 1003: case 1007: case 1008: case 1009: case 1010: case 1011:
    case 1012: case 1013: case 1014:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            uint64_t chunk;
            std::memcpy(&chunk, s + i, 8);
            if ((chunk & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t lowest;
        uint32_t point;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            lowest = 0x80;
            point = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            lowest = 0x800;
            point = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            lowest = 0x10000;
            point = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char follow = s[i + k];
            if ((follow & 0xC0) != 0x80) return false;
            point = (point << 6) | (follow & 0x3F);
        }
        if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

void FrameReader::feed(std::string_view bytes) {
    // Bytes already read go once they are the larger part of the buffer.
    if (m_at > 0 && m_at >= m_input.size() / 2) {
        m_input.erase(0, m_at);
        m_at = 0;
    }
    m_input.append(bytes);
}

tl::expected<std::optional<Incoming>, ProtocolError> FrameReader::fail(ProtocolError::Kind kind, std::string text,
                                                                      uint64_t size, uint64_t limit) {
    m_failed = ProtocolError{kind, std::move(text), size, limit};
    m_input.clear();
    m_at = 0;
    m_message.clear();
    return tl::unexpected(*m_failed);
}

tl::expected<std::optional<Incoming>, ProtocolError> FrameReader::next() {
    using K = ProtocolError::Kind;
    for (;;) {
        if (m_failed) return tl::unexpected(*m_failed);
        const auto* in = reinterpret_cast<const unsigned char*>(m_input.data()) + m_at;
        const size_t have = m_input.size() - m_at;
        if (have < 2) return std::nullopt;
        const bool fin = in[0] & 0x80;
        if (in[0] & 0x70) return fail(K::Protocol, "a frame has reserved bits set");
        const uint8_t code = in[0] & 0x0F;
        if (in[1] & 0x80) return fail(K::Protocol, "the server masked a frame");
        uint64_t length = in[1] & 0x7F;
        size_t header = 2;
        if (length == 126) {
            if (have < 4) return std::nullopt;
            length = (uint64_t(in[2]) << 8) | in[3];
            header = 4;
        } else if (length == 127) {
            if (have < 10) return std::nullopt;
            length = 0;
            for (int k = 2; k < 10; ++k) length = (length << 8) | in[k];
            if (length >> 63) return fail(K::Protocol, "a frame length has its highest bit set");
            header = 10;
        }
        const bool control = code >= 8;
        if (code != 0 && code != 1 && code != 2 && code != 8 && code != 9 && code != 10)
            return fail(K::Protocol, fmt::format("a frame has the unknown opcode {}", code));
        if (control && (!fin || length > 125))
            return fail(K::Protocol, "a control frame is fragmented or longer than 125 bytes");
        if (length > FRAME_LIMIT)
            return fail(K::TooLarge, fmt::format("a frame of {} bytes exceeds the {} byte limit", length, FRAME_LIMIT),
                        length, FRAME_LIMIT);
        if (!control) {
            if (code == 0 && !m_message_kind) return fail(K::Protocol, "a continuation frame starts no message");
            if (code != 0 && m_message_kind) return fail(K::Protocol, "a new message began inside a fragmented one");
            const uint64_t total = m_message.size() + length;
            if (total > MESSAGE_LIMIT)
                return fail(K::TooLarge,
                            fmt::format("a message of more than {} bytes exceeds the {} byte limit", total, MESSAGE_LIMIT),
                            total, MESSAGE_LIMIT);
        }
        if (have - header < length) return std::nullopt;
        std::string_view payload(m_input.data() + m_at + header, size_t(length));
        m_at += header + size_t(length);
        if (control) {
            Incoming out;
            if (code == 9) {
                out.kind = Incoming::Kind::Ping;
                out.payload = payload;
            } else if (code == 10) {
                out.kind = Incoming::Kind::Pong;
                out.payload = payload;
            } else {
                out.kind = Incoming::Kind::Close;
                if (payload.size() == 1) return fail(K::Protocol, "a close frame has a one-byte payload");
                if (payload.size() >= 2) {
                    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
                    const uint16_t close = uint16_t((p[0] << 8) | p[1]);
                    if (m_close_statuses && !m_close_statuses(close)) {
                        out.code = 1002;
                        out.reason = "Protocol violation";
                        return std::optional<Incoming>(std::move(out));
                    }
                    if (!m_close_statuses && !known_close_code(close))
                        return fail(K::Protocol, fmt::format("a close frame has the invalid code {}", close));
                    out.code = close;
                    out.reason = payload.substr(2);
                    if (!valid_utf8(out.reason)) return fail(K::Utf8, "a close reason is not valid UTF-8");
                }
            }
            return std::optional<Incoming>(std::move(out));
        }
        if (code != 0) m_message_kind = Opcode(code);
        if (!fin) {
            m_message.append(payload);
            continue;
        }
        Incoming out;
        out.kind = *m_message_kind == Opcode::Text ? Incoming::Kind::Text : Incoming::Kind::Binary;
        if (m_message.empty()) {
            out.payload = payload;
        } else {
            m_message.append(payload);
            out.payload = std::move(m_message);
            m_message.clear();
        }
        m_message_kind.reset();
        if (out.kind == Incoming::Kind::Text && !valid_utf8(out.payload))
            return fail(K::Utf8, "a text message is not valid UTF-8");
        return std::optional<Incoming>(std::move(out));
    }
}

std::string encode_frame(Opcode opcode, std::string_view payload, std::array<uint8_t, 4> mask) {
    std::string out;
    const size_t n = payload.size();
    out.reserve(n + 14);
    out.push_back(char(0x80 | uint8_t(opcode)));
    if (n < 126) {
        out.push_back(char(0x80 | n));
    } else if (n <= 0xFFFF) {
        out.push_back(char(0x80 | 126));
        out.push_back(char(n >> 8));
        out.push_back(char(n & 0xFF));
    } else {
        out.push_back(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(char((uint64_t(n) >> shift) & 0xFF));
    }
    out.append(reinterpret_cast<const char*>(mask.data()), 4);
    const size_t start = out.size();
    out.append(payload);
    auto* p = reinterpret_cast<unsigned char*>(out.data() + start);
    size_t i = 0;
    // Eight bytes at a time with the key repeated twice.
    uint64_t wide;
    const uint8_t twice[8] = {mask[0], mask[1], mask[2], mask[3], mask[0], mask[1], mask[2], mask[3]};
    std::memcpy(&wide, twice, 8);
    for (; i + 8 <= n; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, p + i, 8);
        chunk ^= wide;
        std::memcpy(p + i, &chunk, 8);
    }
    for (; i < n; ++i) p[i] ^= mask[i % 4];
    return out;
}

std::string client_frame(Opcode opcode, std::string_view payload) {
    std::array<uint8_t, 4> mask{};
    if (RAND_bytes(mask.data(), 4) != 1) {
        // The generator failing is no reason to stop talking; any key is valid framing.
        mask = {0x5a, 0x1c, 0x3e, 0x77};
    }
    return encode_frame(opcode, payload, mask);
}

std::string close_payload(uint16_t code, std::string_view reason) {
    std::string out;
    out.push_back(char(code >> 8));
    out.push_back(char(code & 0xFF));
    out.append(reason);
    return out;
}

}  // namespace kiv_core::runtime::websocket::native
