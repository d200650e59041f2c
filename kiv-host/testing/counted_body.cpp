#include "kiv-host/testing/counted_body.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace kiv_host::testing {

uint64_t CountedBody::Stall::held() const {
    const uint64_t kernel = queued.unsent + queued.unread;
    const uint64_t most = written + PIECE;
    return most > kernel ? most - kernel : 0;
}

Handler CountedBody::handler() {
    return [this](const LoopbackRequest&, Reply& reply) {
        reply.head(200,
                   {{"Content-Type", "application/octet-stream"}, {"Content-Length", std::to_string(SIZE)}});
        const std::string piece(PIECE, 'k');
        for (uint64_t at = 0; at < SIZE; at += PIECE) {
            const uint64_t size = std::min(PIECE, SIZE - at);
            const bool sent = reply.write(std::string_view(piece).substr(0, size));
            {
                std::lock_guard held(m_lock);
                if (sent) m_written += size;
                m_client_gone = !sent;
                m_ended = !sent || at + size >= SIZE;
            }
            m_progressed.notify_all();
            if (!sent) return;
        }
    };
}

void CountedBody::reset() {
    std::lock_guard held(m_lock);
    m_written = 0;
    m_ended = false;
    m_client_gone = false;
}

CountedBody::Stall CountedBody::wait_for_stall(const LoopbackServer& server, std::chrono::milliseconds quiet,
                                               std::chrono::seconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    Stall stall;
    {
        std::unique_lock held(m_lock);
        for (;;) {
            const uint64_t seen = m_written;
            const bool moved =
                m_progressed.wait_for(held, quiet, [&] { return m_ended || m_written != seen; });
            if (!moved || m_ended || std::chrono::steady_clock::now() > until) break;
        }
        stall.written = m_written;
        stall.ended = m_ended;
        stall.client_gone = m_client_gone;
    }
    stall.queued = server.queued();
    return stall;
}

}  // namespace kiv_host::testing
