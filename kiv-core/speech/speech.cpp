#include "kiv-core/speech/speech.h"

namespace kiv_core::speech {

std::optional<std::string_view> error_name(uint8_t code) {
    static constexpr std::string_view NAMES[] = {"not-allowed", "no-speech",   "audio-capture", "network",
                                                 "language-not-supported", "unavailable", "failed"};
    if (code < std::size(NAMES)) return NAMES[code];
    return std::nullopt;
}

bool SpeechSink::send(SpeechEvent event) const {
    std::optional<element::task::Waker> waker;
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->ended) return false;
        if (event.is_end()) m_channel->ended = true;
        m_channel->queue.push_back(std::move(event));
        waker = std::exchange(m_channel->waker, std::nullopt);
    }
    // Woken once the lock is released, so the consumer can take the event at once.
    if (waker) waker->wake();
    return true;
}

bool SpeechSink::is_ended() const {
    std::lock_guard guard(m_channel->lock);
    return m_channel->ended;
}

std::optional<SpeechEvents::Next> SpeechEvents::poll_next(element::task::Context& cx) const {
    std::lock_guard guard(m_channel->lock);
    if (!m_channel->queue.empty()) {
        SpeechEvent front = std::move(m_channel->queue.front());
        m_channel->queue.pop_front();
        return Next{std::move(front)};
    }
    if (m_channel->ended) return Next{std::nullopt};
    m_channel->waker = cx.waker;
    return std::nullopt;
}

std::pair<SpeechSink, SpeechEvents> channel() {
    auto shared = std::make_shared<Channel>();
    return {SpeechSink(shared), SpeechEvents(shared)};
}

}  // namespace kiv_core::speech
