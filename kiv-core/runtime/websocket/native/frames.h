#pragma once
// The WebSocket framing of the client side: a reader that takes the server's bytes as they come and
// gives whole messages and control frames, with the protocol's rules and this system's size limits
// enforced before any payload is kept, and the writer of masked client frames.

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::runtime::websocket::native {

// The largest incoming message, and the largest payload of one incoming frame.
inline constexpr uint64_t MESSAGE_LIMIT = 8'388'608;
inline constexpr uint64_t FRAME_LIMIT = 8'388'608;

enum class Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// One thing the server sent: a whole message, or a control frame.
struct Incoming {
    enum class Kind : uint8_t { Text, Binary, Ping, Pong, Close };
    Kind kind = Kind::Binary;
    // The message, or the payload of a ping or pong.
    std::string payload;
    // A close frame's code (none when it carried no payload) and reason.
    std::optional<uint16_t> code;
    std::string reason;
};

// Why the server's bytes cannot be read further.
struct ProtocolError {
    enum class Kind : uint8_t { Protocol, Utf8, TooLarge };
    Kind kind = Kind::Protocol;
    std::string text;
    // For a message or frame over the limits: its size (of the message so far) and the limit.
    uint64_t size = 0;
    uint64_t limit = 0;
};

class FrameReader {
public:
    // Adds bytes as they arrived.
    void feed(std::string_view bytes);
    // The next message or control frame, none while more bytes are needed. After an error the
    // reader stays failed and answers that error again.
    tl::expected<std::optional<Incoming>, ProtocolError> next();
    // Bytes received and not yet read into a message or frame.
    size_t pending() const { return m_input.size() - m_at; }
    // Judges the status of the server's close frames instead of the protocol's own list: a status
    // it refuses reads as 1002 "Protocol violation" rather than failing the reader.
    void set_close_statuses(bool (*accepted)(uint16_t)) { m_close_statuses = accepted; }

private:
    tl::expected<std::optional<Incoming>, ProtocolError> fail(ProtocolError::Kind kind, std::string text,
                                                              uint64_t size = 0, uint64_t limit = 0);

    std::string m_input;
    size_t m_at = 0;
    // The data message being assembled from fragments.
    std::optional<Opcode> m_message_kind;
    std::string m_message;
    std::optional<ProtocolError> m_failed;
    bool (*m_close_statuses)(uint16_t) = nullptr;
};

// Whether `text` is valid UTF-8.
bool valid_utf8(std::string_view text);

// A client frame: final, masked with `mask`.
std::string encode_frame(Opcode opcode, std::string_view payload, std::array<uint8_t, 4> mask);
// A client frame masked with a fresh random key.
std::string client_frame(Opcode opcode, std::string_view payload);
// The payload of a close frame: the code, then the reason.
std::string close_payload(uint16_t code, std::string_view reason);

}  // namespace kiv_core::runtime::websocket::native
