#include "kiv-core/audio/audio.h"

#include <atomic>
#include <cstring>

namespace kiv_core::audio {

uint32_t AudioCommand::id() const {
    return std::visit([](const auto& c) { return c.id; }, m_command);
}

bool AudioSink::send(AudioEvent event) const {
    std::optional<element::task::Waker> waker;
    {
        std::lock_guard guard(m_channel->lock);
        if (m_channel->closed) return false;
        m_channel->events.push_back(std::move(event));
        waker = std::exchange(m_channel->waker, std::nullopt);
    }
    // Woken after the lock is released, so the reader can take the event at once.
    if (waker) waker->wake();
    return true;
}

void AudioSink::close() const {
    std::optional<element::task::Waker> waker;
    {
        std::lock_guard guard(m_channel->lock);
        m_channel->closed = true;
        waker = std::exchange(m_channel->waker, std::nullopt);
    }
    if (waker) waker->wake();
}

std::optional<AudioEvents::Next> AudioEvents::poll_next(element::task::Context& cx) const {
    std::lock_guard guard(m_channel->lock);
    if (!m_channel->events.empty()) {
        AudioEvent front = std::move(m_channel->events.front());
        m_channel->events.pop_front();
        return Next{std::move(front)};
    }
    if (m_channel->closed) return Next{std::nullopt};
    m_channel->waker = cx.waker;
    return std::nullopt;
}

std::pair<AudioSink, AudioEvents> channel() {
    auto shared = std::make_shared<Channel>();
    return {AudioSink(shared), AudioEvents(shared)};
}

namespace ids {

uint32_t next() {
    static std::atomic<uint32_t> NEXT{1};
    return NEXT.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace ids

std::string_view sniff(std::span<const uint8_t> b) {
    const size_t n = b.size();
    auto at = [&](size_t offset, const char* tag) { return std::memcmp(b.data() + offset, tag, 4) == 0; };
    if (n >= 4) {
        if (n >= 12 && at(0, "RIFF") && at(8, "WAVE")) return "audio/wav";
        if (n >= 12 && at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "audio/aiff";
        if (at(0, "caff")) return "audio/x-caf";
        if (at(0, "fLaC")) return "audio/flac";
        if (at(0, "OggS")) return "audio/ogg";
        if (n >= 8 && at(4, "ftyp")) return "audio/mp4";
    }
    if (n <= 1) return "application/octet-stream";
    if (n >= 3 && b[0] == 0x49 && b[1] == 0x44 && b[2] == 0x33) return "audio/mpeg";
    if (b[0] != 0xFF) return "application/octet-stream";
    if ((b[1] & 0xF6) == 0xF0) return "audio/aac";
    if (b[1] >= 0xE0) return "audio/mpeg";
    return "application/octet-stream";
}

}  // namespace kiv_core::audio
