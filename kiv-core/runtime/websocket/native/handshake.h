#pragma once
// The client's opening handshake: the upgrade request for a URL with the caller's headers, and a
// reader of the server's answer that checks everything the client must check before it speaks
// WebSocket (status 101, the upgrade headers, the accept key, no extension or subprotocol it did
// not ask for).

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::url {
struct Url;
}

namespace kiv_core::runtime::websocket::native {

inline constexpr std::string_view USER_AGENT = "kiv/0.5.1";
// The longest answer head the reader takes.
inline constexpr size_t RESPONSE_HEAD_LIMIT = 65536;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string text;
    // The key sent, and the subprotocols the caller asked for.
    std::string key;
    std::vector<std::string> protocols;
};

// A fresh random key: 16 random bytes in base64.
std::string new_key();
// The answer the server must give to `key`.
std::string accept_for(std::string_view key);
// The GET request of `url`'s path and query with the handshake headers, then the caller's headers
// in order (those named like a handshake header are left out, so the generated ones stand), then
// User-Agent "kiv/0.5.1" unless the caller sent one.
Request request_for(const url::Url& url, const Headers& headers, std::string key);

// Why the answer is refused: a description, with the HTTP status when the server answered with
// something other than switching protocols.
struct HandshakeFailure {
    std::string text;
    std::optional<uint16_t> status;
};

class ResponseReader {
public:
    explicit ResponseReader(Request request) : m_request(std::move(request)) {}
    // Adds bytes of the answer: true once the head is complete and accepted (the bytes that
    // followed it are then in `rest`), false while more are needed.
    tl::expected<bool, HandshakeFailure> feed(std::string_view bytes);
    std::string take_rest() { return std::move(m_rest); }

private:
    tl::expected<bool, HandshakeFailure> check(std::string_view head);
    Request m_request;
    std::string m_head;
    std::string m_rest;
};

}  // namespace kiv_core::runtime::websocket::native
