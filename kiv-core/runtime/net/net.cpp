#include "kiv-core/runtime/net/net.h"

#include <fmt/format.h>

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/runtime/io/io.h"
#include "kiv-core/runtime/io/local.h"

namespace kiv_core::runtime::net {

using element::JsHost;
using element::JsRaw;
using element::Thrown;
using element::system::Held;
using element::task::Async;
using element::task::Unit;
using element::value::Bytes;
namespace class_ = element::class_;
namespace module = element::module;

namespace native {

// One open connection: its stream, one lock for reads and one for writes (turns in call order),
// the notice `close` gives, the bytes of writes not yet finished, and the socket unit.
struct Inner {
    std::shared_ptr<io::Stream> stream;
    io::TurnLock read_lock;
    io::TurnLock write_lock;
    io::Notice closed_notice;
    uint64_t backlog = 0;
    std::optional<Held> slot;
    bool closed = false;
};

}  // namespace native

namespace {

constexpr time::Duration NETWORK_WAIT = time::Duration::from_secs(30);

template <class T>
using Outcome = tl::expected<T, JsError>;

JsError open_error(std::string message, std::string_view code, std::string_view syscall, const std::string& host,
                   uint16_t port) {
    return JsError::error(std::move(message))
        .with_code(code)
        .with("syscall", syscall)
        .with("address", host)
        .with("port", port);
}

Async<Outcome<Socket>> open(std::string host, uint16_t port, Held slot) {
    const std::string label = fmt::format("{}:{}", host, port);
    element::ambient::Delay deadline = element::ambient::timer(NETWORK_WAIT);
    auto resolving = io::resolve(host, port);
    auto resolved = co_await io::first(resolving, deadline);
    if (resolved.index() == 1)
        co_return tl::unexpected(open_error(fmt::format("resolving {} timed out", label), "ETIMEDOUT", "getaddrinfo", host, port));
    auto& found = std::get<0>(resolved);
    if (!found)
        co_return tl::unexpected(open_error(fmt::format("resolving {} failed: {}", label, found.error()), "ENOTFOUND",
                                            "getaddrinfo", host, port));
    std::shared_ptr<io::Stream> stream;
    std::optional<element::system::IoError> last;
    for (const io::Address& address : *found) {
        auto attempt = io::Stream::connect(address);
        auto got = co_await io::first(attempt, deadline);
        if (got.index() == 1)
            co_return tl::unexpected(open_error(fmt::format("connecting to {} timed out", label), "ETIMEDOUT", "connect", host, port));
        auto& connected = std::get<0>(got);
        if (connected) {
            stream = std::move(*connected);
            break;
        }
        last = std::move(connected.error());
    }
    if (!stream) {
        const std::string why = last ? last->text() : std::string("host resolved to no addresses");
        std::optional<std::string_view> code;
        if (last) code = element::system::io_code(*last);
        co_return tl::unexpected(open_error(fmt::format("connecting to {} failed: {}", label, why),
                                            code.value_or("ENOTFOUND"), "connect", host, port));
    }
    auto inner = std::make_shared<native::Inner>();
    inner->stream = std::move(stream);
    inner->slot.emplace(std::move(slot));
    co_return Socket{std::move(inner)};
}

JsError failed_transfer(std::string_view what, const io::Failure& failure, std::string_view syscall) {
    std::optional<std::string_view> code;
    if (failure.io) code = element::system::io_code(*failure.io);
    return JsError::error(fmt::format("socket {} failed: {}", what, failure.text))
        .with_code(code.value_or("EIO"))
        .with("syscall", syscall);
}

JsError socket_closed() { return JsError::error("socket is closed").with_code("ERR_SOCKET_CLOSED"); }

Async<Outcome<std::optional<Bytes>>> read_from(std::shared_ptr<native::Inner> inner, io::TurnLock::Request request,
                                               size_t size) {
    io::TurnLock::Turn turn = co_await request;
    if (size == 0 || inner->closed) co_return std::optional<Bytes>();
    io::NoticeWait closed(inner->closed_notice);
    auto reading = inner->stream->read_some(size);
    element::ambient::Delay limit = element::ambient::timer(NETWORK_WAIT);
    auto got = co_await io::first(closed, reading, limit);
    if (got.index() == 0) co_return std::optional<Bytes>();
    if (got.index() == 2)
        co_return tl::unexpected(
            JsError::error("socket.read(size) timed out").with_code("ETIMEDOUT").with("syscall", "read"));
    auto& read = std::get<1>(got);
    if (!read) co_return tl::unexpected(failed_transfer("read", read.error(), "read"));
    if (read->empty()) co_return std::optional<Bytes>();
    co_return std::optional<Bytes>(Bytes{std::vector<uint8_t>(read->begin(), read->end())});
}

// The bytes of one write, counted in the backlog until the write ends however it ends.
struct Backlogged {
    std::shared_ptr<native::Inner> inner;
    uint64_t length = 0;
    Backlogged(std::shared_ptr<native::Inner> i, uint64_t n) : inner(std::move(i)), length(n) {}
    Backlogged(const Backlogged&) = delete;
    Backlogged& operator=(const Backlogged&) = delete;
    ~Backlogged() { inner->backlog -= length; }
};

Async<Outcome<Unit>> write_to(std::shared_ptr<Backlogged> counted, io::TurnLock::Request request, std::string data) {
    native::Inner& inner = *counted->inner;
    io::NoticeWait closed(inner.closed_notice);
    auto turn_or_closed = co_await io::first(closed, request);
    if (turn_or_closed.index() == 0 || inner.closed) co_return tl::unexpected(socket_closed());
    auto writing = inner.stream->write_all(std::move(data));
    element::ambient::Delay limit = element::ambient::timer(NETWORK_WAIT);
    auto got = co_await io::first(closed, writing, limit);
    if (got.index() == 0) co_return tl::unexpected(socket_closed());
    if (got.index() == 2)
        co_return tl::unexpected(
            JsError::error("socket.write(data) timed out").with_code("ETIMEDOUT").with("syscall", "write"));
    auto& written = std::get<1>(got);
    if (!written) co_return tl::unexpected(failed_transfer("write", written.error(), "write"));
    co_return Unit{};
}

template <class T>
Later<T> later(Async<Outcome<T>> work) {
    return Later<T>(std::move(work).boxed());
}

template <class T>
Later<T> rejected(JsError error) {
    return Later<T>(element::task::poll_fn<Outcome<T>>(
        [error = std::move(error)](element::task::Context&) mutable -> std::optional<Outcome<T>> {
            return Outcome<T>(tl::unexpected(std::move(error)));
        }));
}

}  // namespace

std::string endpoint_label(std::string_view host, uint16_t port) {
    std::string lower(host);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower.find(':') != std::string::npos && !lower.starts_with('[')) return fmt::format("[{}]:{}", lower, port);
    return fmt::format("{}:{}", lower, port);
}

tl::expected<Later<Socket>, JsError> connect(const System& system, ConnectOptions options) {
    const std::string label = endpoint_label(options.host, options.port);
    if (!system.access->allows_socket(options.host, options.port))
        return tl::unexpected(JsError::access_denied(
            fmt::format("a socket to `{}` is not granted; add \"{}\" to capabilities.network.sockets", label, label),
            "network", label));
    if (system.refuse_connections)
        if (auto refused = (*system.refuse_connections)(label)) return tl::unexpected(std::move(*refused));
    auto slot = system.quotas.take(SOCKETS, SOCKET_LIMIT);
    if (!slot)
        return tl::unexpected(JsError::error(fmt::format("At most {} concurrent sockets are allowed per VM", SOCKET_LIMIT))
                                  .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    return later(open(std::move(options.host), options.port, std::move(*slot)));
}

tl::expected<Later<std::optional<Bytes>>, JsError> read(const Socket& socket, std::optional<uint64_t> size) {
    const uint64_t wanted = size.value_or(READ_DEFAULT);
    if (wanted > READ_LIMIT)
        return tl::unexpected(JsError::range_error(fmt::format("socket read exceeded the {} byte limit", READ_LIMIT))
                                  .with_code("ERR_OUT_OF_RANGE"));
    return later(read_from(socket.inner, socket.inner->read_lock.request(), size_t(wanted)));
}

tl::expected<Later<Unit>, JsError> write(const Socket& socket, std::string data) {
    const uint64_t length = data.size();
    if (length > WRITE_LIMIT)
        return tl::unexpected(JsError::range_error(fmt::format("socket write exceeded the {} byte limit", WRITE_LIMIT))
                                  .with_code("ERR_OUT_OF_RANGE"));
    native::Inner& inner = *socket.inner;
    if (inner.backlog + length > BACKLOG_LIMIT)
        return tl::unexpected(
            JsError::error(fmt::format("socket writes waiting to be sent exceeded the {} byte limit", BACKLOG_LIMIT))
                .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    inner.backlog += length;
    auto counted = std::make_shared<Backlogged>(socket.inner, length);
    return later(write_to(std::move(counted), inner.write_lock.request(), std::move(data)));
}

void close(const Socket& socket) {
    native::Inner& inner = *socket.inner;
    inner.closed = true;
    inner.stream->shutdown();
    inner.closed_notice.give();
    inner.slot.reset();
}

namespace {

template <class T>
tl::expected<module::Starter, Thrown> answer(tl::expected<Later<T>, JsError> result) {
    if (!result) return element::system::start(rejected<T>(std::move(result.error())));
    return element::system::start(std::move(*result));
}

tl::expected<module::Starter, Thrown> connect_call(const JsHost& host) {
    auto options = class_::arg<ConnectOptions>(host, 0, "connect", "options");
    if (!options) return answer<Socket>(tl::unexpected(options.error().error()));
    return answer(connect(host.system(), std::move(*options)));
}

// The connection behind `this`, taken out so no borrow of the object is held while the member
// runs.
tl::expected<Socket, Thrown> socket_of(const JsHost& host, std::string_view label) {
    auto cell = class_::this_of<Socket>(host, label);
    if (!cell) return tl::unexpected(std::move(cell.error()));
    return (*cell)->read([](Socket& s) { return s; });
}

tl::expected<module::Starter, Thrown> read_member(const JsHost& host) {
    using Read = std::optional<Bytes>;
    auto size = class_::arg<std::optional<uint64_t>>(host, 0, "Socket.read", "size");
    if (!size) return answer<Read>(tl::unexpected(size.error().error()));
    auto socket = socket_of(host, "Socket.read");
    if (!socket) return answer<Read>(tl::unexpected(socket.error().error()));
    return answer(read(*socket, *size));
}

tl::expected<module::Starter, Thrown> write_member(const JsHost& host) {
    auto data = class_::arg<std::string>(host, 0, "Socket.write", "data");
    if (!data) return answer<Unit>(tl::unexpected(data.error().error()));
    auto socket = socket_of(host, "Socket.write");
    if (!socket) return answer<Unit>(tl::unexpected(socket.error().error()));
    return answer(write(*socket, std::move(*data)));
}

tl::expected<JsRaw, Thrown> close_member(const JsHost& host) {
    auto socket = socket_of(host, "Socket.close");
    if (!socket) return tl::unexpected(std::move(socket.error()));
    close(*socket);
    return host.undefined();
}

void socket_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&Socket::DEF); }

constexpr module::ArgDecl CONNECT_ARGS[] = {{"options"}};
constexpr module::ArgDecl READ_ARGS[] = {{"size", module::no_type, true}};
constexpr module::ArgDecl WRITE_ARGS[] = {{"data"}};

const class_::Member SOCKET_MEMBERS[] = {
    {module::Start{read_member}, "read", "Reads what has arrived: bytes, or null at the end.", READ_ARGS, nullptr, {},
     nullptr, class_::MemberKind::Method},
    {module::Start{write_member}, "write", "Sends text as UTF-8.", WRITE_ARGS, nullptr, {}, nullptr,
     class_::MemberKind::Method},
    {module::Sync{close_member}, "close", "Closes the connection at once.", {}, nullptr, {}, nullptr,
     class_::MemberKind::Method},
};

}  // namespace

const class_::ClassDef Socket::DEF{"Socket", "A TCP connection opened by connect.",
                                   [] { return std::type_index(typeid(Socket)); },
                                   [] { return std::string_view("kiv_core::runtime::net::Socket"); }, SOCKET_MEMBERS};

const module::Function Net::FUNCTIONS[1] = {
    {module::Start{connect_call}, "connect", "Opens a TCP connection to a granted host and port.", CONNECT_ARGS,
     socket_class, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::net

namespace kiv_core::element::value {

Decoded<runtime::net::ConnectOptions> JsValue<runtime::net::ConnectOptions>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    runtime::net::ConnectOptions options;
    auto host = object_field<std::string>(v, "host", false);
    if (!host) return tl::make_unexpected(std::move(host.error()));
    if (!*host) return tl::make_unexpected(missing_field("host"));
    options.host = std::move(**host);
    auto port = object_field<uint16_t>(v, "port", false);
    if (!port) return tl::make_unexpected(std::move(port.error()));
    if (!*port) return tl::make_unexpected(missing_field("port"));
    options.port = **port;
    return options;
}

Result<JsOwned> JsValue<runtime::net::Socket>::to_js(const runtime::net::Socket& socket, const JsHost& host) {
    return class_::class_into_js(runtime::net::Socket{socket.inner}, host);
}

}  // namespace kiv_core::element::value
