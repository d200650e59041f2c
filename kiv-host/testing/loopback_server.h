#pragma once
// An HTTP(S) server on 127.0.0.1 for network tests. Each path is scripted by a handler that answers
// one request at a time on its own connection thread: it writes a head and body pieces, and may wait at
// named gates that the test opens, so a test steers slow or held responses without sleeping. The HTTPS
// form makes a fresh self-signed certificate for "127.0.0.1" and "localhost" when it starts; clients
// trust it through `certificate_pem()`.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kiv_host::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct LoopbackRequest {
    std::string method;
    // The request target as sent, e.g. "/echo?x=1".
    std::string target;
    Headers headers;
    std::vector<uint8_t> body;
    // Whether the body came in chunked transfer coding (a body of unknown length).
    bool chunked = false;
    // The request's bytes exactly as they came off the connection: the head and the body as its
    // framing delimits it (none for a route that answers on the head alone).
    std::string raw;

    // The first header of that name (compared without regard to ASCII case), or empty.
    std::string header(std::string_view name) const;
};

class LoopbackServer;

// The answer to one request. The connection closes after the handler returns, which ends a body that
// has no Content-Length; a server that keeps connections reads the next request off it instead.
class Reply {
public:
    // Writes the status line and headers ("Connection: close" is added unless the server keeps
    // connections).
    void head(uint16_t status, const Headers& headers = {});
    // Writes a piece of the body; false when the client has gone away.
    bool write(std::string_view bytes);
    // Blocks until the test opens the gate (or the server stops); true when it was opened.
    bool wait(std::string_view gate);
    // Reads and drops what the client still sends until it closes the connection (or the server
    // stops); true when the client closed it, which counts as the client gone.
    bool wait_for_close();

private:
    friend class LoopbackServer;
    class Connection;
    Reply(LoopbackServer& server, Connection& connection) : m_server(server), m_connection(connection) {}
    LoopbackServer& m_server;
    Connection& m_connection;
};

using Handler = std::function<void(const LoopbackRequest&, Reply&)>;

class LoopbackServer {
public:
    enum class Scheme : uint8_t { Http, Https };

    explicit LoopbackServer(Scheme scheme = Scheme::Http);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port><path>" (or https).
    std::string url(std::string_view path) const;
    // The server's certificate in PEM form; empty for plain HTTP.
    const std::string& certificate_pem() const { return m_certificate_pem; }

    // Scripts the answers for a path (the target without its query). Unscripted paths answer 404.
    void route(std::string path, Handler handler);
    // As `route`, with the handler called as soon as the head is in: the body is left unread on the
    // connection while the handler answers, and the connection closes after it.
    void route_on_head(std::string path, Handler handler);
    // Keeps each connection open after an answer and reads the next request off it (the handlers
    // must then frame their bodies with a Content-Length). Set before the first request.
    void keep_connections(bool keep);

    // Opens a gate: handlers waiting at it go on, and later waits at it return at once.
    void open(std::string_view gate);
    // Every request received so far, in order of arrival.
    std::vector<LoopbackRequest> requests() const;
    // How many connections the server has accepted so far.
    size_t connections() const;
    // Blocks until a handler's write found its client gone (or 10 s pass); true when one did.
    bool wait_for_client_gone();

    // What the kernel holds of the open connections to this server (both ends are on this machine),
    // summed over them: bytes written by the handlers that the client's side has not taken in yet,
    // and bytes the client's side took in that the client has not read. Read from /proc/net/tcp.
    struct Queued {
        uint64_t unsent = 0;
        uint64_t unread = 0;
    };
    Queued queued() const;

    // Ready-made handlers.
    static Handler respond(uint16_t status, Headers headers, std::string body);
    // A redirect to `location` (a path or an absolute URL).
    static Handler redirect(uint16_t status, std::string location);
    // 200 with the request's method and body: "<METHOD> <body>".
    static Handler echo();
    // 200 with `size` bytes: the byte at offset i is 'a' + i % 26.
    static Handler large(size_t size, bool with_length = true);
    // 200, then every piece after waiting at gate "<gate><index>" (the first piece too).
    static Handler trickle(std::vector<std::string> pieces, std::string gate);

private:
    friend class Reply;
    struct Tls;
    bool keeps_connections() const;
    void accept_loop();
    void serve(int fd);
    void note_client_gone();

    Scheme m_scheme;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::string m_certificate_pem;
    std::unique_ptr<Tls> m_tls;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_client_gone = false;
    struct Route {
        Handler handler;
        bool on_head = false;
    };
    std::map<std::string, Route, std::less<>> m_routes;
    bool m_keep_connections = false;
    std::set<std::string, std::less<>> m_open_gates;
    std::vector<LoopbackRequest> m_requests;
    std::set<int> m_connections;
    size_t m_accepted = 0;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// A TCP listener on 127.0.0.1 that never accepts: the kernel completes the TCP handshake, but nothing
// answers after it, so a TLS client's connect phase never ends. For connect timeouts.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

}  // namespace kiv_host::testing
