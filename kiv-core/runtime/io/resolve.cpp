#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "kiv-core/element/task/workers.h"
#include "kiv-core/runtime/io/io.h"
#include "kiv-core/runtime/io/pending.h"

namespace kiv_core::runtime::io {

std::string Address::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(v6 ? AF_INET6 : AF_INET, ip.data(), buffer, sizeof buffer);
    return v6 ? fmt::format("[{}]:{}", buffer, port) : fmt::format("{}:{}", buffer, port);
}

namespace {

using Resolved = tl::expected<std::vector<Address>, std::string>;

Resolved lookup(const std::string& host, uint16_t port) {
    std::string name = host;
    if (name.size() > 1 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int failed = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (failed) {
        if (failed == EAI_SYSTEM) return tl::unexpected(IoError::os(errno).text());
        return tl::unexpected(std::string(::gai_strerror(failed)));
    }
    std::vector<Address> addresses;
    for (addrinfo* at = found; at; at = at->ai_next) {
        Address a;
        a.port = port;
        if (at->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
            std::memcpy(a.ip.data(), &in->sin_addr, 4);
        } else if (at->ai_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(at->ai_addr);
            a.v6 = true;
            std::memcpy(a.ip.data(), &in->sin6_addr, 16);
            a.scope = in->sin6_scope_id;
        } else {
            continue;
        }
        addresses.push_back(a);
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace

BoxFuture<Resolved> resolve(std::string host, uint16_t port) {
    auto pending = std::make_shared<detail::Pending<Resolved>>();
    auto start = [pending, host = std::move(host), port] {
        // The worker runtime the polling thread works in, else the process-wide one.
        element::task::WorkerRuntime* runtime = element::task::WorkerRuntime::current();
        if (!runtime) runtime = element::task::shared_runtime().get();
        runtime->spawn_blocking([pending, host, port] {
            Resolved found = lookup(host, port);
            pending->deliver(found);
        });
    };
    return std::make_unique<detail::Awaiting<Resolved>>(pending, std::move(start));
}

}  // namespace kiv_core::runtime::io
