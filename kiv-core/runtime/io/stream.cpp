// The I/O thread and the connections it owns, on standalone Asio with OpenSSL for TLS. Every Asio
// object is touched only on that thread: the engine thread posts work to it and waits on the
// operations' meeting points.

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "kiv-core/log/log.h"
#include "kiv-core/runtime/io/anchors.h"
#include "kiv-core/runtime/io/io.h"
#include "kiv-core/runtime/io/pending.h"

namespace kiv_core::runtime::io {

namespace {

using asio::ip::tcp;
using detail::Awaiting;
using detail::Pending;

// The process-wide I/O thread: made on first use and never stopped, so connections released
// while the process ends still find it.
class IoThread {
public:
    IoThread() : m_guard(asio::make_work_guard(context)) {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "kiv-js-io");
            for (;;) {
                try {
                    context.run();
                    return;
                } catch (const std::exception& e) {
                    kiv_core::log::error("kiv_core::runtime::io", "an I/O handler failed: {}", e.what());
                }
            }
        }).detach();
    }
    asio::io_context context{1};

private:
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
};

IoThread& io_thread() {
    static IoThread* thread = new IoThread();
    return *thread;
}

template <class F>
void on_io_thread(F work) {
    asio::post(io_thread().context, std::move(work));
}

bool is_end_of_input(const asio::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

bool is_os_error(const asio::error_code& ec) {
    return ec.category() == asio::system_category() || ec.category() == std::system_category() ||
           ec.category() == std::generic_category();
}

// Asio reports the system's errors in a category of its own: they are errno values all the same.
IoError io_error_of(const asio::error_code& ec) {
    if (is_os_error(ec)) return IoError::os(ec.value());
    return IoError::from(ec);
}

Failure failure_of(const asio::error_code& ec) {
    if (is_os_error(ec)) return Failure::of(IoError::os(ec.value()));
    return Failure::tls(ec.message());
}

tcp::endpoint endpoint_of(const Address& a) {
    if (a.v6) {
        asio::ip::address_v6::bytes_type bytes;
        std::copy(a.ip.begin(), a.ip.end(), bytes.begin());
        return tcp::endpoint(asio::ip::address_v6(bytes, a.scope), a.port);
    }
    asio::ip::address_v4::bytes_type bytes;
    std::copy(a.ip.begin(), a.ip.begin() + 4, bytes.begin());
    return tcp::endpoint(asio::ip::address_v4(bytes), a.port);
}

using ReadResult = tl::expected<std::string, Failure>;
using WriteResult = tl::expected<Unit, Failure>;

struct ReadOp {
    size_t max = 0;
    std::shared_ptr<Pending<ReadResult>> pending = std::make_shared<Pending<ReadResult>>();
};
struct WriteOp {
    std::string data;
    std::shared_ptr<Pending<WriteResult>> pending = std::make_shared<Pending<WriteResult>>();
};

}  // namespace

struct TlsClient::State {
    asio::ssl::context context{asio::ssl::context::tls_client};
};

TlsClient::~TlsClient() = default;

tl::expected<std::shared_ptr<TlsClient>, std::string> TlsClient::make(std::shared_ptr<const TrustAnchors> anchors) {
    if (!anchors) return tl::unexpected(std::string("no trust anchors were given"));
    auto state = std::make_shared<State>();
    SSL_CTX* ctx = state->context.native_handle();
    ERR_clear_error();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_max_proto_version(ctx, 0) != 1) {
        const unsigned long code = ERR_get_error();
        return tl::unexpected(code ? std::string(ERR_reason_error_string(code))
                                   : std::string("TLS 1.2 and 1.3 are not available"));
    }
    if (X509_STORE* store = anchors->state().store) {
        // A fixed list: the context's own store (which no default location ever fills) is replaced
        // by the shared one.
        SSL_CTX_set1_cert_store(ctx, store);
    } else {
        // The system's trust store: the default locations (or what SSL_CERT_FILE and SSL_CERT_DIR
        // name instead). A store that cannot be read leaves no roots, and every handshake fails its
        // verification rather than trusting anything.
        SSL_CTX_set_default_verify_paths(ctx);
    }
    ERR_clear_error();
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return std::shared_ptr<TlsClient>(new TlsClient(std::move(state)));
}

struct Stream::State : std::enable_shared_from_this<Stream::State> {
    explicit State(asio::io_context& context) : plain(std::in_place, context) {}

    std::optional<tcp::socket> plain;
    std::optional<asio::ssl::stream<tcp::socket>> tls;
    std::shared_ptr<TlsClient::State> tls_config;
    // The descriptor the engine thread shuts the connection down with; owned by the handle.
    int shutdown_fd = -1;

    // Reads, on the I/O thread: waiting readers, bytes read and not yet handed out, how the input
    // ended.
    std::deque<ReadOp> reads;
    bool read_busy = false;
    std::string leftover;
    bool at_end = false;
    std::optional<Failure> read_error;
    std::vector<char> buffer;

    std::deque<WriteOp> writes;
    bool write_busy = false;
    bool closed = false;

    // What the engine thread needs to move bytes itself on a plain connection. It holds the
    // second descriptor above, knows whether TLS was asked for, and counts the reads and writes
    // it handed to the I/O thread that have not finished there; the I/O thread publishes whether
    // anything of the input is held on its side (bytes, the end, a failure, a read in flight).
    // While no write is handed over, a write may go straight to the socket, and while no read is
    // handed over and nothing is held, so may a read: the order of the transfers stays the order
    // they were first polled in, and no hand-off to the I/O thread is needed for them.
    bool secured = false;
    std::atomic<uint32_t> handed_reads{0};
    std::atomic<uint32_t> handed_writes{0};
    std::atomic<bool> input_held{false};
    // The engine thread's room for a read straight from the socket.
    std::vector<char> direct_buffer;

    // The standing read of a plain connection. Once a read straight from the socket finds nothing
    // there, the I/O thread keeps one read outstanding on the socket for as long as what it holds
    // stays under `STANDING_LIMIT`, and the engine thread's reads take the bytes (or the end, or a
    // failure) and leave their wakers here, under one lock: a read that has to wait costs no
    // hand-off to the I/O thread, only the one wake-up when the bytes arrive. Readers wait in
    // line, so reads are still served in the order they were first polled. Set once, on the
    // engine thread; every later read of the connection goes this way.
    static constexpr size_t STANDING_LIMIT = 131072;
    static constexpr size_t STANDING_CHUNK = 65536;
    struct Standing {
        std::mutex lock;
        std::string bytes;
        bool at_end = false;
        std::optional<Failure> error;
        // A read is outstanding on the I/O thread, or asked for.
        bool reading = false;
        // The readers in line (an id each, with the waker of their last poll).
        std::deque<std::pair<uint64_t, std::optional<element::task::Waker>>> line;
        uint64_t next_reader = 0;

        bool held() const { return !bytes.empty() || at_end || error.has_value(); }
        // The waker of the first reader in line, taken, when there is something for it.
        std::optional<element::task::Waker> take_first_waker() {
            if (line.empty() || !held()) return std::nullopt;
            return std::exchange(line.front().second, std::nullopt);
        }
    };
    bool standing = false;
    Standing standing_input;
    // The I/O thread's room for the standing read.
    std::vector<char> standing_buffer;

    // On the I/O thread: one read into the standing input, going on after it while there is room.
    void stand() {
        if (closed) {
            std::optional<element::task::Waker> waker;
            {
                std::lock_guard guard(standing_input.lock);
                standing_input.at_end = true;
                standing_input.reading = false;
                waker = standing_input.take_first_waker();
            }
            if (waker) waker->wake();
            return;
        }
        size_t room;
        {
            std::lock_guard guard(standing_input.lock);
            room = std::min(STANDING_CHUNK, STANDING_LIMIT - std::min(STANDING_LIMIT, standing_input.bytes.size()));
        }
        if (room == 0) room = 1;
        if (standing_buffer.size() < room) standing_buffer.resize(STANDING_CHUNK);
        plain->async_read_some(asio::buffer(standing_buffer.data(), room),
                               [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                                   std::optional<element::task::Waker> waker;
                                   bool again = false;
                                   {
                                       Standing& in = self->standing_input;
                                       std::lock_guard guard(in.lock);
                                       if (n > 0) in.bytes.append(self->standing_buffer.data(), n);
                                       if (ec && n == 0) {
                                           if (self->closed || is_end_of_input(ec))
                                               in.at_end = true;
                                           else
                                               in.error = failure_of(ec);
                                       }
                                       again = !ec && !self->closed && in.bytes.size() < STANDING_LIMIT;
                                       if (!again) in.reading = false;
                                       waker = in.take_first_waker();
                                   }
                                   if (waker) waker->wake();
                                   if (again) self->stand();
                               });
    }

    bool direct() const { return shutdown_fd >= 0 && !secured; }

    tcp::socket& lowest() { return tls ? tls->next_layer() : *plain; }

    template <class Buffer, class Handler>
    void read_into(const Buffer& b, Handler&& h) {
        if (tls)
            tls->async_read_some(b, std::forward<Handler>(h));
        else
            plain->async_read_some(b, std::forward<Handler>(h));
    }
    template <class Buffer, class Handler>
    void write_from(const Buffer& b, Handler&& h) {
        if (tls)
            asio::async_write(*tls, b, std::forward<Handler>(h));
        else
            asio::async_write(*plain, b, std::forward<Handler>(h));
    }

    // Serves the waiting reads, then tells the engine thread what is held here and how many of
    // its reads are finished, in that order, so that it never sees the reads done while the held
    // input is not yet published.
    void pump_reads() {
        const size_t before = reads.size();
        serve_reads();
        input_held.store(read_busy || !leftover.empty() || at_end || read_error.has_value() || closed);
        handed_reads.fetch_sub(uint32_t(before - reads.size()));
    }

    void serve_reads() {
        while (!reads.empty()) {
            ReadOp& op = reads.front();
            if (op.pending->abandoned()) {
                reads.pop_front();
                continue;
            }
            if (!leftover.empty()) {
                ReadResult part = leftover.size() <= op.max ? std::exchange(leftover, {}) : leftover.substr(0, op.max);
                const size_t taken = part->size();
                if (op.pending->deliver(part)) {
                    if (!leftover.empty()) leftover.erase(0, taken);
                } else if (leftover.empty()) {
                    leftover = std::move(*part);  // abandoned meanwhile: the bytes stay for the next read
                }
                reads.pop_front();
                continue;
            }
            if (read_error) {
                ReadResult failed = tl::unexpected(*read_error);
                if (op.pending->deliver(failed)) read_error.reset();
                reads.pop_front();
                continue;
            }
            if (at_end || closed || op.max == 0) {
                op.pending->deliver(ReadResult(std::string()));
                reads.pop_front();
                continue;
            }
            if (read_busy) return;
            read_busy = true;
            buffer.resize(op.max);
            read_into(asio::buffer(buffer.data(), op.max),
                      [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                          self->read_busy = false;
                          if (n > 0) self->leftover.append(self->buffer.data(), n);
                          if (ec && n == 0) {
                              if (is_end_of_input(ec))
                                  self->at_end = true;
                              else
                                  self->read_error = failure_of(ec);
                          }
                          self->pump_reads();
                      });
            return;
        }
    }

    void pump_writes() {
        if (write_busy || writes.empty()) return;
        write_busy = true;
        write_from(asio::buffer(writes.front().data), [self = shared_from_this()](const asio::error_code& ec, size_t) {
            self->write_busy = false;
            WriteOp op = std::move(self->writes.front());
            self->writes.pop_front();
            self->handed_writes.fetch_sub(1);
            op.pending->deliver(ec ? WriteResult(tl::unexpected(failure_of(ec))) : WriteResult(Unit{}));
            self->pump_writes();
        });
    }

    void close() {
        closed = true;
        asio::error_code ignored;
        lowest().close(ignored);
    }
};

BoxFuture<tl::expected<std::shared_ptr<Stream>, IoError>> Stream::connect(Address address) {
    using Connected = tl::expected<int, IoError>;
    auto state = std::make_shared<State>(io_thread().context);
    auto pending = std::make_shared<Pending<Connected>>();
    auto start = [state, pending, address] {
        on_io_thread([state, pending, address] {
            state->plain->async_connect(endpoint_of(address), [state, pending](const asio::error_code& ec) {
                Connected result = ec ? Connected(tl::unexpected(io_error_of(ec)))
                                      : Connected(::dup(state->plain->native_handle()));
                if (result && *result < 0) result = tl::unexpected(IoError::os(errno));
                if (!pending->deliver(result)) {
                    if (result) ::close(*result);
                    state->close();
                }
            });
        });
    };
    auto abandon = [state, pending] {
        // A connection made just before the wait was given up: its second descriptor goes too.
        if (auto made = pending->take(); made && *made) ::close(**made);
        on_io_thread([state] { state->close(); });
    };
    auto inner = std::make_unique<Awaiting<Connected>>(pending, std::move(start), std::move(abandon));
    using Out = tl::expected<std::shared_ptr<Stream>, IoError>;
    return element::task::poll_fn<Out>(
        [inner = std::move(inner), state](element::task::Context& cx) mutable -> std::optional<Out> {
            std::optional<Connected> ready = inner->poll(cx);
            if (!ready) return std::nullopt;
            if (!*ready) {
                on_io_thread([state] { state->close(); });
                return Out(tl::unexpected(std::move(ready->error())));
            }
            state->shutdown_fd = **ready;
            return Out(std::shared_ptr<Stream>(new Stream(state)));
        });
}

Stream::~Stream() {
    if (m_state->shutdown_fd >= 0) ::close(m_state->shutdown_fd);
    m_state->shutdown_fd = -1;
    on_io_thread([state = m_state] { state->close(); });
}

void Stream::shutdown() const {
    if (m_state->shutdown_fd >= 0) ::shutdown(m_state->shutdown_fd, SHUT_RDWR);
}

BoxFuture<tl::expected<Unit, Failure>> Stream::start_tls(std::shared_ptr<TlsClient> config, std::string server_name) {
    using Result = tl::expected<Unit, Failure>;
    auto pending = std::make_shared<Pending<Result>>();
    m_state->secured = true;
    auto start = [state = m_state, pending, config = std::move(config), server_name = std::move(server_name)] {
        on_io_thread([state, pending, config, server_name] {
            state->tls_config = config->state();
            state->tls.emplace(std::move(*state->plain), state->tls_config->context);
            state->plain.reset();
            SSL* ssl = state->tls->native_handle();
            asio::error_code ec;
            asio::ip::make_address(server_name, ec);
            const bool literal = !ec;
            if (literal) {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), server_name.c_str());
            } else {
                // Names only: an address literal is never sent as a server name.
                SSL_set_tlsext_host_name(ssl, server_name.c_str());
                SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                SSL_set1_host(ssl, server_name.c_str());
            }
            state->tls->async_handshake(asio::ssl::stream_base::client, [state, pending](const asio::error_code& ec) {
                if (!ec) {
                    pending->deliver(Result(Unit{}));
                    return;
                }
                const long verified = SSL_get_verify_result(state->tls->native_handle());
                if (verified != X509_V_OK) {
                    pending->deliver(Result(tl::unexpected(Failure::tls(
                        std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified)))));
                    return;
                }
                if (is_end_of_input(ec)) {
                    pending->deliver(Result(tl::unexpected(Failure::tls("the server closed the connection during TLS"))));
                    return;
                }
                pending->deliver(Result(tl::unexpected(failure_of(ec))));
            });
        });
    };
    return std::make_unique<Awaiting<Result>>(pending, std::move(start));
}

namespace {

// The errno of a send or receive that could not go on without waiting.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One read: straight from the socket on the engine thread when the connection allows it and bytes
// (or the end) are there already; else, on a plain connection, from the standing read; else handed
// to the I/O thread.
class ReadSome final : public element::task::Future<ReadResult> {
public:
    ReadSome(std::shared_ptr<Stream::State> state, size_t max) : m_state(std::move(state)), m_max(max) {}
    ~ReadSome() override {
        if (!m_in_line || m_done) return;
        // Leaving the line: what is held goes to the reader after this one.
        std::optional<element::task::Waker> waker;
        {
            Stream::State::Standing& in = m_state->standing_input;
            std::lock_guard guard(in.lock);
            const bool first = !in.line.empty() && in.line.front().first == m_reader;
            std::erase_if(in.line, [this](const auto& entry) { return entry.first == m_reader; });
            if (first) waker = in.take_first_waker();
        }
        if (waker) waker->wake();
    }
    ReadSome(const ReadSome&) = delete;
    ReadSome& operator=(const ReadSome&) = delete;

    std::optional<ReadResult> poll(element::task::Context& cx) override {
        if (!m_handed) {
            if (m_state->standing) return from_standing(cx);
            if (m_max > 0 && m_state->direct() && m_state->handed_reads.load() == 0 && !m_state->input_held.load()) {
                std::vector<char>& room = m_state->direct_buffer;
                if (room.size() < m_max) room.resize(m_max);
                ssize_t n;
                do {
                    n = ::recv(m_state->shutdown_fd, room.data(), m_max, MSG_DONTWAIT);
                } while (n < 0 && errno == EINTR);
                if (n >= 0) return ReadResult(std::string(room.data(), size_t(n)));
                if (!would_block(errno)) return ReadResult(tl::unexpected(Failure::of(IoError::os(errno))));
                // Nothing there yet: from now on the I/O thread keeps a read standing.
                m_state->standing = true;
                return from_standing(cx);
            }
            ReadOp op;
            op.max = m_max;
            auto pending = op.pending;
            m_state->handed_reads.fetch_add(1);
            m_handed.emplace(std::move(pending), [state = m_state, op = std::move(op)]() mutable {
                on_io_thread([state, op = std::move(op)]() mutable {
                    state->reads.push_back(std::move(op));
                    state->pump_reads();
                });
            });
        }
        return m_handed->poll(cx);
    }

private:
    std::optional<ReadResult> from_standing(element::task::Context& cx) {
        Stream::State::Standing& in = m_state->standing_input;
        std::optional<ReadResult> out;
        std::optional<element::task::Waker> next;
        bool ask = false;
        {
            std::lock_guard guard(in.lock);
            if (!m_in_line) {
                m_in_line = true;
                m_reader = in.next_reader++;
                in.line.emplace_back(m_reader, std::nullopt);
            }
            if (in.line.front().first != m_reader) {
                for (auto& entry : in.line)
                    if (entry.first == m_reader) entry.second = cx.waker;
                return std::nullopt;
            }
            if (!in.bytes.empty()) {
                if (m_max == 0) {
                    out = ReadResult(std::string());
                } else if (in.bytes.size() <= m_max) {
                    out = ReadResult(std::exchange(in.bytes, {}));
                } else {
                    out = ReadResult(in.bytes.substr(0, m_max));
                    in.bytes.erase(0, m_max);
                }
            } else if (in.error) {
                out = ReadResult(tl::unexpected(std::move(*in.error)));
                in.error.reset();
            } else if (in.at_end || m_max == 0) {
                out = ReadResult(std::string());
            }
            if (out) {
                in.line.pop_front();
                m_done = true;
                next = in.take_first_waker();
            } else {
                in.line.front().second = cx.waker;
            }
            // The I/O thread stopped reading (its room filled, or a failure was handed out): it
            // starts again while the input has not ended.
            if (!in.reading && !in.at_end && !in.error && in.bytes.size() < Stream::State::STANDING_LIMIT) {
                in.reading = true;
                ask = true;
            }
        }
        if (ask) on_io_thread([state = m_state] { state->stand(); });
        if (next) next->wake();
        return out;
    }

    std::shared_ptr<Stream::State> m_state;
    size_t m_max;
    std::optional<Awaiting<ReadResult>> m_handed;
    bool m_in_line = false;
    bool m_done = false;
    uint64_t m_reader = 0;
};

// One write: as much as the socket takes at once goes straight to it from the engine thread when
// the connection allows it; whatever is left is handed to the I/O thread.
class WriteAll final : public element::task::Future<WriteResult> {
public:
    WriteAll(std::shared_ptr<Stream::State> state, std::string data) : m_state(std::move(state)), m_data(std::move(data)) {}

    std::optional<WriteResult> poll(element::task::Context& cx) override {
        if (!m_handed) {
            size_t sent = 0;
            if (m_state->direct() && m_state->handed_writes.load() == 0) {
                while (sent < m_data.size()) {
                    const ssize_t n = ::send(m_state->shutdown_fd, m_data.data() + sent, m_data.size() - sent,
                                             MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n >= 0) {
                        sent += size_t(n);
                        continue;
                    }
                    if (errno == EINTR) continue;
                    if (would_block(errno)) break;
                    return WriteResult(tl::unexpected(Failure::of(IoError::os(errno))));
                }
                if (sent == m_data.size()) return WriteResult(Unit{});
            }
            WriteOp op;
            op.data = sent == 0 ? std::move(m_data) : m_data.substr(sent);
            m_data = {};
            auto pending = op.pending;
            m_state->handed_writes.fetch_add(1);
            m_handed.emplace(std::move(pending), [state = m_state, op = std::make_shared<WriteOp>(std::move(op))] {
                on_io_thread([state, op] {
                    state->writes.push_back(std::move(*op));
                    state->pump_writes();
                });
            });
        }
        return m_handed->poll(cx);
    }

private:
    std::shared_ptr<Stream::State> m_state;
    std::string m_data;
    std::optional<Awaiting<WriteResult>> m_handed;
};

}  // namespace

BoxFuture<tl::expected<std::string, Failure>> Stream::read_some(size_t max) {
    return std::make_unique<ReadSome>(m_state, max);
}

BoxFuture<tl::expected<Unit, Failure>> Stream::write_all(std::string data) {
    return std::make_unique<WriteAll>(m_state, std::move(data));
}

}  // namespace kiv_core::runtime::io
