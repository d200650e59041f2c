#pragma once
// The script module "net": plain TCP connections to the hosts and ports the application's
// capabilities grant (`connect`), read as bytes, written as text and closed by the script (class
// `Socket`). Every connection takes one of the runtime's socket units until it is closed or
// released, and every network step has a deadline.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/element/class.h"
#include "kiv-core/element/later.h"
#include "kiv-core/element/module.h"

namespace kiv_core::runtime::net {

using element::system::JsError;
using element::system::Later;
using element::system::System;

inline constexpr std::string_view SOCKETS = "net.sockets";
inline constexpr uint64_t SOCKET_LIMIT = 32;
inline constexpr uint64_t READ_DEFAULT = 65536;
inline constexpr uint64_t READ_LIMIT = 1048576;
inline constexpr uint64_t WRITE_LIMIT = 1048576;
inline constexpr uint64_t BACKLOG_LIMIT = 4194304;

namespace native {
struct Inner;
}

// An open connection as scripts hold it.
struct Socket {
    static const element::class_::ClassDef DEF;
    std::shared_ptr<native::Inner> inner;
};

// The single argument of `connect`.
struct ConnectOptions {
    std::string host;
    uint16_t port = 0;
};

// "host:port" as grants and refusals name it: the host in lower case, an IPv6 address in brackets.
std::string endpoint_label(std::string_view host, uint16_t port);

// What the module's functions do once their arguments are decoded; refusals come back at once,
// the rest as deferred answers.
tl::expected<Later<Socket>, JsError> connect(const System& system, ConnectOptions options);
// Null at the end of the input, after `close` and for a size of 0.
tl::expected<Later<std::optional<element::value::Bytes>>, JsError> read(const Socket& socket,
                                                                         std::optional<uint64_t> size);
tl::expected<Later<element::task::Unit>, JsError> write(const Socket& socket, std::string data);
void close(const Socket& socket);

struct Net {
    static constexpr std::string_view NAME = "Net";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::net::Net";
    static constexpr std::string_view DOC = "TCP connections to the hosts and ports capabilities.network.sockets grants.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = true;
    static const element::module::Function FUNCTIONS[1];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::net

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::net::ConnectOptions> {
    static Decoded<runtime::net::ConnectOptions> from_js(JsIn v);
};
template <>
struct JsValue<runtime::net::Socket> {
    static Result<JsOwned> to_js(const runtime::net::Socket& socket, const JsHost& host);
};
}  // namespace kiv_core::element::value
