#pragma once
// Network input and output for the engine thread's services. One process-wide thread ("kiv-js-io")
// owns every socket and performs every transfer; the engine thread only starts operations and
// polls their futures, which that thread wakes when they finish. Name lookups run on the worker
// pool's blocking threads. Deadlines are not kept here: a caller races an operation's future
// against its own timer and drops the future when the time is up.
//
// Dropping a connection's handle closes it. Dropping an operation's future before it finished
// abandons it: a read that completes later keeps its bytes for the next read, so an abandoned read
// loses nothing; a write goes on until its data is out or the connection fails.

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/element/system.h"
#include "kiv-core/element/task/future.h"

namespace kiv_core::runtime::io {

using element::system::IoError;
using element::task::BoxFuture;
using element::task::Unit;

// One socket address the resolver gave.
struct Address {
    bool v6 = false;
    std::array<uint8_t, 16> ip{};
    uint16_t port = 0;
    uint32_t scope = 0;

    // "127.0.0.1:80" or "[::1]:80".
    std::string text() const;
    bool operator==(const Address&) const = default;
};

// The addresses of `host` (a name or an address literal; an IPv6 literal may keep its brackets)
// for TCP connections to `port`, in the resolver's order; or the resolver's description of why
// it found none.
BoxFuture<tl::expected<std::vector<Address>, std::string>> resolve(std::string host, uint16_t port);

// Why a transfer failed: an input/output error of the socket, or (without one) a failure of the
// TLS layer described by `text`.
struct Failure {
    std::optional<IoError> io;
    std::string text;

    static Failure of(IoError error) {
        std::string text = error.text();
        return Failure{std::move(error), std::move(text)};
    }
    static Failure tls(std::string text) { return Failure{std::nullopt, std::move(text)}; }
};

// The certificates a TLS client accepts as the roots of a server's chain: the system's trust store,
// or a fixed list that nothing outside the program changes. Immutable; shared by the clients made
// with it.
class TrustAnchors {
public:
    // The system's trust store: whatever OpenSSL's default locations name, which honours
    // SSL_CERT_FILE and SSL_CERT_DIR; read again by every client made with it, so a changed store is
    // seen by the next connection.
    static std::shared_ptr<const TrustAnchors> system();
    // The certificates of a PEM text (text between them is ignored). An error when one of them
    // cannot be read or there is none.
    static tl::expected<std::shared_ptr<const TrustAnchors>, std::string> from_pem(std::string_view pem);
    ~TrustAnchors();
    TrustAnchors(const TrustAnchors&) = delete;
    TrustAnchors& operator=(const TrustAnchors&) = delete;

    // The certificates of a fixed list; 0 for the system's store.
    size_t size() const;

    struct State;
    const State& state() const { return *m_state; }

private:
    explicit TrustAnchors(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The built-in list of root certificates of public certification authorities, embedded in the
// program when it is built (see roots/update_public_roots.sh). Read once, on first use.
std::shared_ptr<const TrustAnchors> public_roots();

// The client side of TLS: versions 1.2 and 1.3, server certificates verified against the given
// trust anchors only, no client certificate.
class TlsClient {
public:
    // The configuration, or the TLS layer's description of why it cannot be made.
    static tl::expected<std::shared_ptr<TlsClient>, std::string> make(std::shared_ptr<const TrustAnchors> anchors);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    struct State;
    std::shared_ptr<State> state() const { return m_state; }

private:
    explicit TlsClient(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// A connected TCP stream, optionally carrying TLS. Engine thread only (its futures may be polled
// by whoever holds them, on one thread at a time).
class Stream {
public:
    // One connection attempt to `address`.
    static BoxFuture<tl::expected<std::shared_ptr<Stream>, IoError>> connect(Address address);

    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Runs the TLS client handshake on the connection; `server_name` is sent as the server name
    // (unless it is an address literal) and the certificate must be valid for it. Every later
    // transfer goes through TLS. Start it before any read or write.
    BoxFuture<tl::expected<Unit, Failure>> start_tls(std::shared_ptr<TlsClient> config, std::string server_name);
    // One read of at most `max` bytes: whatever arrived, without waiting to fill `max`; empty at
    // the end of the input. Reads are served in the order they were first polled.
    BoxFuture<tl::expected<std::string, Failure>> read_some(size_t max);
    // Writes all of `data`; writes go out in the order they were first polled.
    BoxFuture<tl::expected<Unit, Failure>> write_all(std::string data);
    // Shuts both directions of the connection down at once (from any thread): pending and later
    // reads see the end of the input, writes fail.
    void shutdown() const;

    struct State;

private:
    explicit Stream(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

}  // namespace kiv_core::runtime::io
