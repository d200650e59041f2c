#pragma once
// What the socket and WebSocket tests share: loopback servers written here (blocking sockets, one
// thread per connection), an engine thread of the test's own (a reactive runtime with its executor
// on a manual clock, polled until a future is ready, never sleeping), a runtime context granting
// what a test asks for, and the one-line form of an error.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/testing/waits.h"
#include "kiv-core/time/time.h"

namespace kiv_core::runtime::testing {

using element::Json;
using element::system::JsError;
using element::system::System;

// "Class|message|{fields}" of an error.
inline std::string error_text(const JsError& error) {
    static constexpr const char* CLASSES[] = {"TypeError", "RangeError", "Error"};
    std::string text = std::string(CLASSES[error.error_class()]) + "|" + error.message();
    if (const auto* fields = error.fields()) {
        Json object = Json::object();
        for (const auto& [name, value] : fields->fields) object[std::string(name)] = value;
        text += "|" + object.dump();
    }
    return text;
}

// Reads exactly `n` bytes; fewer only when the peer ended first.
inline std::string read_exact(int fd, size_t n) {
    std::string out;
    out.resize(n);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r <= 0) break;
        got += size_t(r);
    }
    out.resize(got);
    return out;
}

inline bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t w = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (w <= 0) return false;
        data.remove_prefix(size_t(w));
    }
    return true;
}

// Everything until the peer ends its side.
inline std::string read_to_end(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0) return out;
        out.append(buffer, size_t(r));
    }
}

// A TCP server on a loopback address: every accepted connection is served by `serve` on a thread
// of its own. Dropping the server shuts every connection down and joins the threads.
struct ServerOptions {
    bool v6 = false;
    // A receive buffer this small (bytes), so that writes to a peer that does not read wait.
    int receive_buffer = 0;
    // Called when the server is dropped, before its threads are joined: lets handlers that wait on
    // something of the test's own finish.
    std::function<void()> on_stop;
};

class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(int fd)> serve, ServerOptions options = {})
        : m_serve(std::move(serve)), m_on_stop(std::move(options.on_stop)) {
        const bool v6 = options.v6;
        m_listener = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0) throw std::runtime_error("socket failed");
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (options.receive_buffer > 0)
            ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer, sizeof options.receive_buffer);
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
        }
        ::listen(m_listener, 64);
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
        m_port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        m_acceptor = std::thread([this] { accept_loop(); });
    }
    ~LoopbackServer() {
        m_stopping = true;
        if (m_on_stop) m_on_stop();
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        {
            std::lock_guard guard(m_lock);
            for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_threads) t.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return m_port; }
    // How many connections were accepted so far.
    int accepted() const { return m_accepted.load(); }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                if (m_stopping) return;
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++m_accepted;
            std::lock_guard guard(m_lock);
            m_open.push_back(fd);
            m_threads.emplace_back([this, fd] {
                m_serve(fd);
                std::lock_guard inner(m_lock);
                std::erase(m_open, fd);
                ::close(fd);
            });
        }
    }

    std::function<void(int)> m_serve;
    std::function<void()> m_on_stop;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
};

// A gate a test opens once.
using Gate = kiv_core::testing::Gate;

// A loopback port nothing listens on (bound and released at once).
inline uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The test's engine thread: a reactive runtime with an executor, on a manual clock. Futures are
// polled on the test thread; between polls it waits for a wake (of the future or of the executor),
// never for time.
class EngineLoop {
public:
    EngineLoop()
        : m_clock(time::Clock::manual()), m_on_clock(m_clock.enter()), m_entered(m_runtime.enter()),
          m_executor(element::task::Executor::create()), m_signal(std::make_shared<Signal>()) {
        element::ambient::state().executor = m_executor;
        m_executor->set_notify([signal = m_signal] { signal->wake(); });
    }
    ~EngineLoop() {
        // Tasks go before the runtime they were spawned in.
        m_executor->set_notify([] {});
        element::ambient::state().executor = nullptr;
    }
    EngineLoop(const EngineLoop&) = delete;
    EngineLoop& operator=(const EngineLoop&) = delete;

    element::task::Context context() const { return element::task::Context{element::task::Waker(m_signal)}; }

    // One turn: the executor's due timers and woken tasks.
    void turn() {
        m_executor->fire_timers(m_clock.now());
        while (m_executor->poll_ready()) {
        }
    }

    // Polls `future` (anything with `poll(Context&)`, or a pointer to it) until it is ready.
    template <class F>
    auto run(F& future) {
        for (;;) {
            turn();
            auto cx = context();
            auto ready = element::task::poll_of(future, cx);
            if (ready) return std::move(*ready);
            m_signal->wait();
        }
    }

    // Polls `future` until it is ready (its result) or `done` holds (nothing). Whatever makes `done`
    // hold from another thread calls `nudge` afterwards.
    template <class F, class P>
    auto poll_until(F& future, P done) -> decltype(element::task::poll_of(future, std::declval<element::task::Context&>())) {
        for (;;) {
            turn();
            auto cx = context();
            auto ready = element::task::poll_of(future, cx);
            if (ready || done()) return ready;
            m_signal->wait();
        }
    }
    void nudge() const { m_signal->wake(); }
    // A waker for other threads' use.
    element::task::Waker waker() const { return element::task::Waker(m_signal); }

    // Runs the engine until `done` holds.
    template <class P>
    void until(P done) {
        for (;;) {
            turn();
            if (done()) return;
            m_signal->wait();
        }
    }

    void advance(time::Duration d) {
        m_clock.advance_by(d);
        turn();
    }
    const std::shared_ptr<element::task::Executor>& executor() const { return m_executor; }

private:
    struct Signal final : element::task::Waker::Target {
        std::mutex lock;
        std::condition_variable changed;
        bool woken = false;
        void wake() override {
            {
                std::lock_guard guard(lock);
                woken = true;
            }
            changed.notify_all();
        }
        void wait() {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return woken; });
            woken = false;
        }
    };

    time::Clock m_clock;
    time::ClockGuard m_on_clock;
    element::reactive::Runtime m_runtime;
    element::reactive::Entered m_entered;
    std::shared_ptr<element::task::Executor> m_executor;
    std::shared_ptr<Signal> m_signal;
};

// A runtime's context whose rules grant `granted` (and `ceiling`).
inline System system_granting(access::Capabilities granted, std::optional<access::Capabilities> ceiling = std::nullopt) {
    return System(std::make_shared<const access::Access>(std::move(granted), std::move(ceiling)), std::nullopt, {},
                  element::system::Quotas());
}

}  // namespace kiv_core::runtime::testing
