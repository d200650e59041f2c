#include "kiv-host/testing/loopback_server.h"

#include "kiv-core/fatal.h"

#include <fmt/core.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kiv_host::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view reason(uint16_t status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// A listening socket on 127.0.0.1 with a port the kernel picks.
int listen_on_loopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        kiv_core::fatal(
            fmt::format("The loopback server could not make a socket: {}.", std::strerror(errno)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        int error = errno;
        ::close(fd);
        kiv_core::fatal(fmt::format("The loopback server could not listen: {}.", std::strerror(error)));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

std::string LoopbackRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return {};
}

// The server's key and self-signed certificate, made fresh for every server.
struct LoopbackServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

namespace {

std::string make_certificate(SSL_CTX* context) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) kiv_core::fatal("The loopback server could not make its test key.");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate),
                     long(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("kiv loopback"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, certificate, certificate, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                              std::pair{NID_subject_key_identifier, "hash"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (!extension) kiv_core::fatal("The loopback server could not make its test certificate.");
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    if (!X509_sign(certificate, key, EVP_sha256()))
        kiv_core::fatal("The loopback server could not sign its test certificate.");
    if (SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1)
        kiv_core::fatal("The loopback server could not use its test certificate.");

    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, certificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(out, &data);
    std::string pem(data, size_t(length));
    BIO_free(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return pem;
}

}  // namespace

// One accepted connection, plain or TLS, with blocking reads and writes.
class Reply::Connection {
public:
    Connection(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    ~Connection() {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    // Reads what is there (at least one byte); 0 at the end or on an error.
    size_t read(char* buffer, size_t size) {
        if (m_ssl) {
            int n = SSL_read(m_ssl, buffer, int(size));
            return n > 0 ? size_t(n) : 0;
        }
        for (;;) {
            ssize_t n = ::recv(m_fd, buffer, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 ? size_t(n) : 0;
        }
    }
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            if (m_ssl) {
                int n = SSL_write(m_ssl, bytes.data(), int(bytes.size()));
                if (n <= 0) return false;
                bytes.remove_prefix(size_t(n));
            } else {
                ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                bytes.remove_prefix(size_t(n));
            }
        }
        return true;
    }

    // Reads the head of one request. False when the client closed or sent something this server
    // does not read.
    bool read_head(LoopbackRequest& request) {
        m_raw = &request.raw;
        size_t end;
        while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return false;
        std::string_view head(m_buffer.data(), end);
        size_t line_end = head.find("\r\n");
        std::string_view line = head.substr(0, line_end);
        size_t first = line.find(' '), second = line.rfind(' ');
        if (first == std::string_view::npos || second == first) return false;
        request.method = std::string(line.substr(0, first));
        request.target = std::string(line.substr(first + 1, second - first - 1));
        if (line_end != std::string_view::npos) {
            std::string_view rest = head.substr(line_end + 2);
            while (!rest.empty()) {
                size_t next = rest.find("\r\n");
                std::string_view field = rest.substr(0, next);
                size_t colon = field.find(':');
                if (colon != std::string_view::npos)
                    request.headers.emplace_back(std::string(field.substr(0, colon)),
                                                 std::string(trim(field.substr(colon + 1))));
                if (next == std::string_view::npos) break;
                rest.remove_prefix(next + 2);
            }
        }
        consume(end + 4);
        return true;
    }

    // Reads the body of a request whose head was read: by Content-Length or chunked coding.
    bool read_body(LoopbackRequest& request) {
        m_raw = &request.raw;
        if (iequals(request.header("Expect"), "100-continue") && !write("HTTP/1.1 100 Continue\r\n\r\n"))
            return false;
        if (iequals(request.header("Transfer-Encoding"), "chunked")) {
            request.chunked = true;
            for (;;) {
                std::string size_line;
                if (!read_line(size_line)) return false;
                size_t size = std::strtoul(size_line.c_str(), nullptr, 16);
                if (size == 0) break;
                if (!read_exact(size, request.body)) return false;
                std::string crlf;
                if (!read_line(crlf)) return false;
            }
            std::string trailer;
            do {
                if (!read_line(trailer)) return false;
            } while (!trailer.empty());
        } else if (std::string length = request.header("Content-Length"); !length.empty()) {
            if (!read_exact(std::strtoul(length.c_str(), nullptr, 10), request.body)) return false;
        }
        return true;
    }

private:
    bool fill() {
        char chunk[16384];
        size_t n = read(chunk, sizeof chunk);
        if (n == 0) return false;
        m_buffer.append(chunk, n);
        return true;
    }
    bool read_line(std::string& line) {
        size_t end;
        while ((end = m_buffer.find("\r\n")) == std::string::npos)
            if (!fill()) return false;
        line = m_buffer.substr(0, end);
        consume(end + 2);
        return true;
    }
    bool read_exact(size_t size, std::vector<uint8_t>& out) {
        while (m_buffer.size() < size)
            if (!fill()) return false;
        out.insert(out.end(), m_buffer.begin(), m_buffer.begin() + ptrdiff_t(size));
        consume(size);
        return true;
    }
    // Takes `size` bytes off the front of what was read, into the request's raw bytes.
    void consume(size_t size) {
        if (m_raw) m_raw->append(m_buffer, 0, size);
        m_buffer.erase(0, size);
    }

    int m_fd;
    SSL* m_ssl;
    std::string m_buffer;
    std::string* m_raw = nullptr;
};

void Reply::head(uint16_t status, const Headers& headers) {
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", status, reason(status));
    for (const auto& [name, value] : headers) text += fmt::format("{}: {}\r\n", name, value);
    if (!m_server.keeps_connections()) text += "Connection: close\r\n";
    text += "\r\n";
    write(text);
}

bool Reply::write(std::string_view bytes) {
    if (m_connection.write(bytes)) return true;
    m_server.note_client_gone();
    return false;
}

LoopbackServer::Queued LoopbackServer::queued() const {
    // Each line: "sl local rem st tx_queue:rx_queue ...", addresses as hexadecimal "ADDR:PORT". An
    // established connection whose local port is the server's is the server's end; one whose
    // remote port is the server's is the client's.
    Queued queued;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    const auto port_of = [](const std::string& address) {
        const size_t colon = address.find(':');
        return colon == std::string::npos ? 0ul : std::stoul(address.substr(colon + 1), nullptr, 16);
    };
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues) || state != "01") continue;
        const size_t colon = queues.find(':');
        if (colon == std::string::npos) continue;
        const uint64_t tx = std::stoull(queues.substr(0, colon), nullptr, 16);
        const uint64_t rx = std::stoull(queues.substr(colon + 1), nullptr, 16);
        if (port_of(local) == m_port) queued.unsent += tx;
        if (port_of(remote) == m_port) queued.unread += rx;
    }
    return queued;
}

bool Reply::wait_for_close() {
    char drained[16384];
    while (m_connection.read(drained, sizeof drained) > 0) {
    }
    {
        std::lock_guard lock(m_server.m_lock);
        if (m_server.m_stopping) return false;
    }
    m_server.note_client_gone();
    return true;
}

bool Reply::wait(std::string_view gate) {
    std::unique_lock lock(m_server.m_lock);
    m_server.m_changed.wait(lock,
                            [&] { return m_server.m_stopping || m_server.m_open_gates.count(gate) > 0; });
    return m_server.m_open_gates.count(gate) > 0;
}

LoopbackServer::LoopbackServer(Scheme scheme) : m_scheme(scheme) {
    // A write to a client that went away must fail, not end the test process; TLS writes go through
    // plain write(2), which raises SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (scheme == Scheme::Https) {
        m_tls = std::make_unique<Tls>();
        m_tls->context = SSL_CTX_new(TLS_server_method());
        if (!m_tls->context) kiv_core::fatal("The loopback server could not make its TLS context.");
        m_certificate_pem = make_certificate(m_tls->context);
    }
    m_listener = listen_on_loopback(m_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_lock);
        threads.swap(m_threads);
    }
    for (auto& thread : threads) thread.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", m_scheme == Scheme::Https ? "https" : "http", m_port, path);
}

void LoopbackServer::route(std::string path, Handler handler) {
    std::lock_guard lock(m_lock);
    m_routes[std::move(path)] = Route{std::move(handler), false};
}

void LoopbackServer::route_on_head(std::string path, Handler handler) {
    std::lock_guard lock(m_lock);
    m_routes[std::move(path)] = Route{std::move(handler), true};
}

void LoopbackServer::keep_connections(bool keep) {
    std::lock_guard lock(m_lock);
    m_keep_connections = keep;
}

bool LoopbackServer::keeps_connections() const {
    std::lock_guard lock(m_lock);
    return m_keep_connections;
}

void LoopbackServer::open(std::string_view gate) {
    {
        std::lock_guard lock(m_lock);
        m_open_gates.emplace(gate);
    }
    m_changed.notify_all();
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

size_t LoopbackServer::connections() const {
    std::lock_guard lock(m_lock);
    return m_accepted;
}

bool LoopbackServer::wait_for_client_gone() {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_client_gone; });
}

void LoopbackServer::note_client_gone() {
    {
        std::lock_guard lock(m_lock);
        m_client_gone = true;
    }
    m_changed.notify_all();
}

void LoopbackServer::accept_loop() {
    for (;;) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m_lock);
        if (m_stopping) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // A head and a body written apart must not wait for the client's delayed acknowledgement on
        // a connection that stays open.
        const int no_delay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
        m_connections.insert(fd);
        ++m_accepted;
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    SSL* ssl = nullptr;
    bool ready = true;
    if (m_tls) {
        ssl = SSL_new(m_tls->context);
        SSL_set_fd(ssl, fd);
        // A client that refuses the certificate ends the handshake; that is the test's business.
        ready = SSL_accept(ssl) == 1;
        ERR_clear_error();
    }
    {
        Reply::Connection connection(fd, ssl);
        for (bool more = ready; more;) {
            LoopbackRequest request;
            if (!connection.read_head(request)) break;
            std::string path = request.target.substr(0, request.target.find('?'));
            Route route;
            bool keep = false;
            {
                std::lock_guard lock(m_lock);
                if (auto it = m_routes.find(path); it != m_routes.end()) route = it->second;
                keep = m_keep_connections && !route.on_head;
            }
            if (!route.on_head && !connection.read_body(request)) break;
            {
                std::lock_guard lock(m_lock);
                m_requests.push_back(request);
            }
            m_changed.notify_all();
            if (!route.handler) route.handler = respond(404, {}, "not found");
            Reply reply(*this, connection);
            route.handler(request, reply);
            more = keep;
        }
    }
    std::lock_guard lock(m_lock);
    m_connections.erase(fd);
    ::close(fd);
}

Handler LoopbackServer::respond(uint16_t status, Headers headers, std::string body) {
    return
        [status, headers = std::move(headers), body = std::move(body)](const LoopbackRequest&, Reply& reply) {
            Headers all = headers;
            all.emplace_back("Content-Length", std::to_string(body.size()));
            reply.head(status, all);
            reply.write(body);
        };
}

Handler LoopbackServer::redirect(uint16_t status, std::string location) {
    return respond(status, {{"Location", std::move(location)}}, "moved");
}

Handler LoopbackServer::echo() {
    return [](const LoopbackRequest& request, Reply& reply) {
        std::string body = request.method + " " + std::string(request.body.begin(), request.body.end());
        reply.head(200, {{"Content-Length", std::to_string(body.size())}});
        reply.write(body);
    };
}

Handler LoopbackServer::large(size_t size, bool with_length) {
    return [size, with_length](const LoopbackRequest&, Reply& reply) {
        Headers headers;
        if (with_length) headers.emplace_back("Content-Length", std::to_string(size));
        reply.head(200, headers);
        std::string piece;
        for (size_t offset = 0; offset < size;) {
            piece.clear();
            for (size_t i = 0; i < 8192 && offset < size; ++i, ++offset)
                piece.push_back(char('a' + offset % 26));
            if (!reply.write(piece)) return;
        }
    };
}

Handler LoopbackServer::trickle(std::vector<std::string> pieces, std::string gate) {
    return [pieces = std::move(pieces), gate = std::move(gate)](const LoopbackRequest&, Reply& reply) {
        reply.head(200);
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (!reply.wait(gate + std::to_string(i))) return;
            if (!reply.write(pieces[i])) return;
        }
    };
}

SilentListener::SilentListener() { m_fd = listen_on_loopback(m_port); }

SilentListener::~SilentListener() { ::close(m_fd); }

}  // namespace kiv_host::testing
