#include "kiv-core/runtime/websocket/native/handshake.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>

#include "kiv-core/url/url.h"

namespace kiv_core::runtime::websocket::native {

namespace {

constexpr std::string_view ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string base64(const unsigned char* bytes, size_t n) {
    std::string out(4 * ((n + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, int(n));
    out.resize(size_t(written));
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The comma-separated tokens of a header value, trimmed, in lower case when asked.
std::vector<std::string> tokens(std::string_view value, bool fold) {
    std::vector<std::string> out;
    while (!value.empty()) {
        const size_t comma = value.find(',');
        std::string_view token = trim(value.substr(0, comma));
        if (!token.empty()) out.push_back(fold ? lower(token) : std::string(token));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return out;
}

bool generated(std::string_view name) {
    const std::string l = lower(name);
    return l == "host" || l == "connection" || l == "upgrade" || l == "sec-websocket-version" || l == "sec-websocket-key";
}

}  // namespace

std::string new_key() {
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(std::rand());
    return base64(bytes, sizeof bytes);
}

std::string accept_for(std::string_view key) {
    std::string joined = std::string(key) + std::string(ACCEPT_GUID);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return base64(digest, sizeof digest);
}

Request request_for(const url::Url& url, const Headers& headers, std::string key) {
    Request request;
    request.key = std::move(key);
    std::string& text = request.text;
    text = fmt::format("GET {}{} HTTP/1.1\r\nHost: {}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {}\r\n",
                       url.pathname(), url.search(), url.host_and_port(), request.key);
    bool agent = false;
    for (const auto& [name, value] : headers) {
        if (generated(name)) continue;
        const std::string l = lower(name);
        if (l == "user-agent") agent = true;
        if (l == "sec-websocket-protocol")
            for (std::string& p : tokens(value, false)) request.protocols.push_back(std::move(p));
        text += name + ": " + value + "\r\n";
    }
    if (!agent) text += fmt::format("User-Agent: {}\r\n", USER_AGENT);
    text += "\r\n";
    return request;
}

tl::expected<bool, HandshakeFailure> ResponseReader::feed(std::string_view bytes) {
    const size_t before = m_head.size();
    m_head.append(bytes);
    // The end of the head may straddle two pieces: look from just before the new bytes.
    const size_t from = before >= 3 ? before - 3 : 0;
    const size_t end = m_head.find("\r\n\r\n", from);
    if (end == std::string::npos) {
        if (m_head.size() > RESPONSE_HEAD_LIMIT)
            return tl::unexpected(HandshakeFailure{
                fmt::format("the server's answer has a head of more than {} bytes", RESPONSE_HEAD_LIMIT), std::nullopt});
        return false;
    }
    if (end + 4 > RESPONSE_HEAD_LIMIT)
        return tl::unexpected(HandshakeFailure{
            fmt::format("the server's answer has a head of more than {} bytes", RESPONSE_HEAD_LIMIT), std::nullopt});
    m_rest = m_head.substr(end + 4);
    m_head.resize(end);
    return check(m_head);
}

tl::expected<bool, HandshakeFailure> ResponseReader::check(std::string_view head) {
    const auto malformed = [](std::string what) { return tl::unexpected(HandshakeFailure{std::move(what), std::nullopt}); };
    const size_t line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    // "HTTP/1.1 101 Switching Protocols"
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ')
        return malformed("the server's answer is not an HTTP response");
    uint16_t status = 0;
    for (size_t i = 9; i < 12; ++i) {
        const char c = status_line[i];
        if (c < '0' || c > '9') return malformed("the server's answer has no valid status");
        status = uint16_t(status * 10 + (c - '0'));
    }
    if (status_line.size() > 12 && status_line[12] != ' ') return malformed("the server's answer has no valid status");
    if (status != 101)
        return tl::unexpected(
            HandshakeFailure{fmt::format("the server answered with status {} instead of switching protocols", status), status});
    std::optional<std::string> upgrade, accept, protocol;
    std::vector<std::string> connection;
    bool extensions = false;
    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return malformed("the server's answer has a malformed header line");
        std::string_view name = line.substr(0, colon);
        if (name.find_first_of(" \t") != std::string_view::npos)
            return malformed("the server's answer has a malformed header line");
        const std::string key = lower(name);
        const std::string_view value = trim(line.substr(colon + 1));
        if (key == "upgrade") upgrade = lower(value);
        else if (key == "connection")
            for (std::string& t : tokens(value, true)) connection.push_back(std::move(t));
        else if (key == "sec-websocket-accept") accept = std::string(value);
        else if (key == "sec-websocket-protocol") protocol = std::string(value);
        else if (key == "sec-websocket-extensions") extensions = true;
    }
    if (upgrade != "websocket") return malformed("the server's answer does not upgrade to websocket");
    if (std::find(connection.begin(), connection.end(), "upgrade") == connection.end())
        return malformed("the server's answer does not name upgrade in its Connection header");
    if (accept != accept_for(m_request.key)) return malformed("the server's Sec-WebSocket-Accept does not match the key");
    if (extensions) return malformed("the server chose an extension that was not offered");
    if (protocol &&
        std::find(m_request.protocols.begin(), m_request.protocols.end(), *protocol) == m_request.protocols.end())
        return malformed("the server chose a subprotocol that was not offered");
    return true;
}

}  // namespace kiv_core::runtime::websocket::native
