// Echoing 10,000 WebSocket messages of 1 KiB over loopback through the native transport: the
// module's writes and reads queued for the connection's driver on an engine thread of the
// benchmark's own, the I/O thread moving the bytes, and a blocking echo server in this file. A
// few messages stay in flight (written and not yet read back), as a script that writes ahead of its
// reads by a fixed window would keep them. Goal: under 300 ms.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/runtime/websocket/native/native.h"

namespace {

using namespace kiv_core;
namespace ws = runtime::websocket;

constexpr int MESSAGES = 10'000;
constexpr size_t MESSAGE_BYTES = 1024;
constexpr size_t IN_FLIGHT = 4;

struct Signal final : element::task::Waker::Target {
    std::mutex lock;
    std::condition_variable cv;
    bool woken = false;
    void wake() override {
        {
            std::lock_guard guard(lock);
            woken = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock);
        cv.wait(guard, [&] { return woken; });
        woken = false;
    }
};

std::string read_n(int fd, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r <= 0) return {};
        got += size_t(r);
    }
    return out;
}

// Answers the handshake, then echoes every data frame unmasked until a close.
void echo(int fd) {
    std::string head;
    while (!head.ends_with("\r\n\r\n")) {
        std::string c = read_n(fd, 1);
        if (c.empty()) return;
        head += c;
    }
    const size_t at = head.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = head.substr(at, head.find("\r\n", at) - at) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    unsigned char accept[64] = {};
    const int n = EVP_EncodeBlock(accept, digest, sizeof digest);
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " +
                               std::string(reinterpret_cast<char*>(accept), size_t(n)) + "\r\n\r\n";
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    for (;;) {
        std::string h = read_n(fd, 2);
        if (h.empty()) return;
        const uint8_t opcode = uint8_t(h[0]) & 0x0F;
        uint64_t length = uint8_t(h[1]) & 0x7F;
        if (length == 126) {
            std::string e = read_n(fd, 2);
            length = (uint64_t(uint8_t(e[0])) << 8) | uint8_t(e[1]);
        } else if (length == 127) {
            std::string e = read_n(fd, 8);
            length = 0;
            for (char c : e) length = (length << 8) | uint8_t(c);
        }
        const std::string mask = read_n(fd, 4);
        std::string payload = read_n(fd, size_t(length));
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);
        std::string frame{char(0x80 | opcode)};
        if (length < 126) {
            frame.push_back(char(length));
        } else {
            frame.push_back(char(126));
            frame.push_back(char(length >> 8));
            frame.push_back(char(length & 0xFF));
        }
        frame += payload;
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (opcode == 8) return;
    }
}

struct EchoServer {
    EchoServer() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 8);
        socklen_t length = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listener, nullptr, nullptr);
                if (fd < 0) return;
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                echo(fd);
                ::close(fd);
            }
        });
    }
    ~EchoServer() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
    }
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;
};

void BM_EchoTenThousandMessages(benchmark::State& state) {
    EchoServer server;
    element::reactive::Runtime runtime;
    element::reactive::Entered entered = runtime.enter();
    std::shared_ptr<element::task::Executor> executor = element::task::Executor::create();
    element::ambient::state().executor = executor;
    auto signal = std::make_shared<Signal>();
    executor->set_notify([signal] { signal->wake(); });
    element::task::Context cx{element::task::Waker(signal)};
    const auto turn = [&] {
        while (executor->poll_ready()) {
        }
    };
    access::Capabilities granted;
    granted.network.hosts.push_back(access::HostPattern{"127.0.0.1"});
    element::system::System system(std::make_shared<const access::Access>(granted, std::nullopt), std::nullopt, {},
                                   element::system::Quotas());
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/";
    const std::string message(MESSAGE_BYTES, 'k');
    for (auto _ : state) {
        auto opening = ws::native::connect(url, {}, system);
        if (!opening) {
            state.SkipWithError(opening.error().message().c_str());
            break;
        }
        std::shared_ptr<ws::native::WebSocketConnection> connection;
        for (;;) {
            turn();
            if (auto ready = (*opening)->poll(cx)) {
                if (!*ready) state.SkipWithError(ready->error().message().c_str());
                else connection = std::move(**ready);
                break;
            }
            signal->wait();
        }
        if (!connection) break;
        std::deque<element::task::BoxFuture<ws::Outcome<element::task::Unit>>> writes;
        element::task::BoxFuture<ws::Outcome<std::optional<ws::Data>>> reading;
        int sent = 0;
        int received = 0;
        bool failed = false;
        while (received < MESSAGES && !failed) {
            while (sent < MESSAGES && sent - received < int(IN_FLIGHT)) {
                auto w = ws::native::write(*connection, ws::Data::text(message));
                if (!w) break;
                writes.push_back(std::move(*w));
                ++sent;
            }
            if (!reading) {
                auto r = ws::native::read(*connection);
                if (r) reading = std::move(*r);
            }
            turn();
            bool progressed = false;
            while (!writes.empty()) {
                auto done = writes.front()->poll(cx);
                if (!done) break;
                failed = failed || !*done;
                writes.pop_front();
                progressed = true;
            }
            if (reading) {
                if (auto got = reading->poll(cx)) {
                    failed = failed || !*got || !**got || (**got)->payload.size() != MESSAGE_BYTES;
                    reading.reset();
                    ++received;
                    progressed = true;
                }
            }
            if (!progressed) signal->wait();
        }
        if (failed) state.SkipWithError("the echo failed");
        auto closing = ws::native::close(*connection, 1000, "");
        if (closing) {
            for (;;) {
                turn();
                if ((*closing)->poll(cx)) break;
                signal->wait();
            }
        }
    }
    element::ambient::state().executor = nullptr;
}

}  // namespace

BENCHMARK(BM_EchoTenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
