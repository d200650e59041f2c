#pragma once
// Test support: a large response body that the loopback server writes piece by piece, counting what
// it got written, so that a test sees how far a client that leaves the body unread lets the server
// run, and how much of it the client itself holds. The server's threads run its handler until the
// server ends: a body outlives the server it was routed on (declared before it).

#include "kiv-host/testing/loopback_server.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kiv_host::testing {

class CountedBody {
public:
    static constexpr uint64_t SIZE = 100'000'000;
    // What one write of the server carries: small, since the figures are exact only to a piece.
    static constexpr uint64_t PIECE = 4 * 1024;

    // Where the server stood once it could write no more.
    struct Stall {
        // Bytes the server's writes had passed to its socket.
        uint64_t written = 0;
        // The server wrote the whole body, or its client went away.
        bool ended = false;
        bool client_gone = false;
        // What the kernel still queued: on the server's side, and on the client's side unread.
        LoopbackServer::Queued queued;
        // What left the socket and the client holds, at most: a piece being written when the server
        // stopped is partly in the kernel's queues already, so one piece is counted besides.
        uint64_t held() const;
    };

    // 200 with SIZE bytes of Content-Length, every byte 'k', in PIECE-sized writes.
    Handler handler();
    // Forgets what was written, for the next request.
    void reset();
    // Waits until the server has written nothing more for `quiet` (its writes block: the client
    // takes nothing more in), or it ended, or `deadline` passed; then reads the kernel's queues.
    Stall wait_for_stall(const LoopbackServer& server, std::chrono::milliseconds quiet,
                         std::chrono::seconds deadline);

private:
    std::mutex m_lock;
    std::condition_variable m_progressed;
    uint64_t m_written = 0;
    bool m_ended = false;
    bool m_client_gone = false;
};

}  // namespace kiv_host::testing
